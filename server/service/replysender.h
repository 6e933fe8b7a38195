#pragma once

#include <QByteArray>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// One terminal's connection as the reply sender sees it. It has a descriptor of its own for the
// connection's socket: the socket may be closed on the UI thread, and its number handed to
// another connection, while a reply is on its way, and a reply must never reach another
// terminal. Made, closed and emptied on the UI thread; written on the sender's thread, or on the
// UI thread while none of its replies waits for the sender.
class ReplyChannel
{
public:
    // A duplicate of `descriptor`, for socket `index`; isOpen() is false when the process has no
    // descriptor left for it.
    ReplyChannel(qintptr descriptor, int index);
    ~ReplyChannel();
    ReplyChannel(const ReplyChannel &) = delete;
    ReplyChannel &operator=(const ReplyChannel &) = delete;

    int index() const { return mIndex; }
    // Whether replies to it wait in the sender's queue.
    bool hasQueued() const { return mQueued > 0; }
    bool isOpen() const;
    // Nothing goes out on it any more; what it holds is dropped.
    void close();

    // Replies the connection did not take whole when they were sent, and every one after them:
    // they go through the socket's own buffer, which sends them as the terminal reads. The sender
    // says when the first of them comes (ReplySender's `held`).
    QByteArray takeHeld();
    qint64 heldBytes() const;
    // The socket's buffer has sent everything: replies go straight to the connection again,
    // unless more are held meanwhile.
    void bufferEmptied();

    enum class Outcome {
        Sent,
        // Held; the first since the held bytes were last taken.
        HeldFirst,
        Held,
        Closed,
        // Not sent: replies to it wait in the sender's queue, and this one goes after them.
        Busy,
    };
    // On the UI thread, while none of its replies waits in the sender's queue.
    Outcome sendNow(QByteArray bytes);

private:
    friend class ReplySender;
    // On the sender's thread: one of the replies it was queued for.
    Outcome sendQueued(QByteArray bytes);
    // The lock held.
    Outcome write(QByteArray bytes);

    const int mIndex;
    // Replies posted to the sender and not sent by it yet.
    std::atomic<int> mQueued = 0;
    mutable std::mutex mMutex;
    int mDescriptor = -1;
    // Replies go through the socket's buffer until it has sent everything.
    bool mHeldBack = false;
    QByteArray mHeld;
};

// Sends terminals' replies from a thread of its own, in the order they are posted, so that the
// thread that serves the punches does not also spend its time handing every reply to the
// terminal (on loopback the kernel does the terminal's side of it too). Replies are posted once
// their punches are committed; what a connection does not take at once is held for the UI thread
// to put in the socket's buffer. Created and posted to from the UI thread.
class ReplySender
{
public:
    struct Reply
    {
        std::shared_ptr<ReplyChannel> channel;
        QByteArray bytes;
        // For the log, when the terminal has gone before its punch's reply could be sent.
        QString id;
        bool punched = false;
    };

    // `held` is called on the sender's thread when a channel starts holding replies.
    explicit ReplySender(std::function<void(const std::shared_ptr<ReplyChannel> &)> held);
    // Sends what is still queued, then ends the thread.
    ~ReplySender();
    ReplySender(const ReplySender &) = delete;
    ReplySender &operator=(const ReplySender &) = delete;

    // After every reply posted before.
    void post(std::vector<Reply> replies);
    // Logs that the reply to `id` found the terminal at `socketIndex` gone, when it answered a
    // punch.
    static void noteUnsent(const QString &id, int socketIndex, bool punched);

    // While paused, replies wait in the queue (tests: a terminal leaving while its reply is on
    // its way).
    void setPaused(bool paused);

private:
    void run();

    std::function<void(const std::shared_ptr<ReplyChannel> &)> mHeld;
    std::mutex mMutex;
    std::condition_variable mWake;
    std::vector<Reply> mQueue;
    bool mPaused = false;
    bool mStopping = false;
    std::thread mThread;
};
