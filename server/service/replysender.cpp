#include "replysender.h"

#include "logging.h"

#include <fcntl.h>
#include <iterator>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>
#include <utility>

ReplyChannel::ReplyChannel(qintptr descriptor, int index)
    : mIndex(index)
    , mDescriptor(descriptor >= 0 ? ::fcntl(int(descriptor), F_DUPFD_CLOEXEC, 0) : -1)
{}

ReplyChannel::~ReplyChannel()
{
    close();
}

bool ReplyChannel::isOpen() const
{
    const std::lock_guard lock(mMutex);
    return mDescriptor >= 0;
}

void ReplyChannel::close()
{
    const std::lock_guard lock(mMutex);
    if (mDescriptor >= 0)
        ::close(mDescriptor);
    mDescriptor = -1;
    mHeld.clear();
}

QByteArray ReplyChannel::takeHeld()
{
    const std::lock_guard lock(mMutex);
    return std::exchange(mHeld, QByteArray());
}

qint64 ReplyChannel::heldBytes() const
{
    const std::lock_guard lock(mMutex);
    return mHeld.size();
}

void ReplyChannel::bufferEmptied()
{
    const std::lock_guard lock(mMutex);
    // Held bytes still to be taken come before anything sent now.
    if (mHeld.isEmpty())
        mHeldBack = false;
}

ReplyChannel::Outcome ReplyChannel::sendNow(QByteArray bytes)
{
    const std::lock_guard lock(mMutex);
    if (mQueued.load() > 0)
        return Outcome::Busy;
    return write(std::move(bytes));
}

ReplyChannel::Outcome ReplyChannel::sendQueued(QByteArray bytes)
{
    const std::lock_guard lock(mMutex);
    const Outcome outcome = write(std::move(bytes));
    // Under the lock: sendNow() sees it only once this reply has gone or is held.
    --mQueued;
    return outcome;
}

ReplyChannel::Outcome ReplyChannel::write(QByteArray bytes)
{
    // Under the lock throughout: the descriptor is not closed while it is written to.
    if (mDescriptor < 0)
        return Outcome::Closed;
    if (!mHeldBack) {
        const ssize_t sent = ::send(
            mDescriptor, bytes.constData(), size_t(bytes.size()), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent == bytes.size())
            return Outcome::Sent;
        // Whatever the connection did not take goes through the socket's buffer, and so does
        // an error, for the socket to find.
        if (sent > 0)
            bytes.remove(0, sent);
        mHeldBack = true;
    }
    const bool first = mHeld.isEmpty();
    mHeld += bytes;
    return first ? Outcome::HeldFirst : Outcome::Held;
}

ReplySender::ReplySender(std::function<void(const std::shared_ptr<ReplyChannel> &)> held)
    : mHeld(std::move(held))
    , mThread([this] { run(); })
{
    pthread_setname_np(mThread.native_handle(), "replies");
}

ReplySender::~ReplySender()
{
    {
        const std::lock_guard lock(mMutex);
        mStopping = true;
    }
    mWake.notify_one();
    mThread.join();
}

void ReplySender::post(std::vector<Reply> replies)
{
    if (replies.empty())
        return;
    for (const Reply &reply : replies)
        ++reply.channel->mQueued;
    bool wake = false;
    {
        const std::lock_guard lock(mMutex);
        wake = mQueue.empty();
        if (wake)
            mQueue = std::move(replies);
        else
            std::move(replies.begin(), replies.end(), std::back_inserter(mQueue));
    }
    if (wake)
        mWake.notify_one();
}

void ReplySender::noteUnsent(const QString &id, int socketIndex, bool punched)
{
    if (punched)
        qCWarning(lcListener,
                  "ID \"%s\" was punched, but socket %d closed before the reply",
                  qUtf8Printable(Logging::printable(id)),
                  socketIndex);
}

void ReplySender::setPaused(bool paused)
{
    {
        const std::lock_guard lock(mMutex);
        mPaused = paused;
    }
    mWake.notify_one();
}

void ReplySender::run()
{
    std::vector<Reply> batch;
    for (;;) {
        batch.clear();
        {
            std::unique_lock lock(mMutex);
            mWake.wait(lock, [this] { return mStopping || (!mPaused && !mQueue.empty()); });
            if (mQueue.empty())
                return;
            batch.swap(mQueue);
        }
        for (Reply &reply : batch) {
            switch (reply.channel->sendQueued(std::move(reply.bytes))) {
            case ReplyChannel::Outcome::Sent:
            case ReplyChannel::Outcome::Held:
            case ReplyChannel::Outcome::Busy:
                break;
            case ReplyChannel::Outcome::HeldFirst:
                mHeld(reply.channel);
                break;
            case ReplyChannel::Outcome::Closed:
                // A terminal that went while its ID was being served gets nothing.
                noteUnsent(reply.id, reply.channel->index(), reply.punched);
                break;
            }
        }
    }
}
