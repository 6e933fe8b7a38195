#include "terminallistener.h"

#include "common/clock.h"
#include "common/journalprotocol.h"
#include "common/protocol.h"
#include "logging.h"
#include "rules/terminalnetworks.h"
#include "rules/terminalservice.h"
#include "servicestate.h"
#include "store/terminaltable.h"

#include <QElapsedTimer>
#include <QLocale>
#include <QScopeGuard>
#include <QTcpServer>
#include <QTcpSocket>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <sys/resource.h>
#include <sys/socket.h>

using namespace Qt::StringLiterals;

namespace {

// Listening is tried again, and accepting resumes after running out of descriptors, after this.
constexpr int DefaultRetryMs = 3000;
// What one read takes at most: a message is whatever one read returns, and a terminal sending
// without end must not grow the server.
constexpr qint64 ReadLimit = 64 * 1024;
// Replies waiting for a terminal that does not read them; beyond this it is closed.
constexpr qint64 UnreadLimit = 64 * 1024;
// Connections waiting to be accepted; the kernel caps it at net.core.somaxconn.
constexpr int ListenBacklog = 1024;
// Addresses named in a gathered notice; the rest are counted.
constexpr int ListedAddresses = 10;
// Refusals are logged together this often, one line per address and reason.
constexpr int RefusalLogMs = 60 * 1000;
// Punches from terminals' journals served in one batch when no typed ID waits.
constexpr size_t DeliveriesPerBatch = 2;
// While people punch at the terminals (an ID typed within LiveTypingMs), the rest after a batch
// of journaled punches is this many times as long as the batch took, and at least
// LivePauseMinMs: a commit of theirs that a typed punch has to wait behind then stays rarer than
// one punch in a hundred. Otherwise the rest is as long as the batch took.
constexpr qint64 LiveTypingMs = 1000;
constexpr qint64 LivePauseFactor = 400;
constexpr qint64 LivePauseMinMs = 200;
constexpr qint64 LongestDeliveryPauseMs = 1000;
// Addresses whose refusals are counted one by one within that time; the rest together.
constexpr int CountedAddresses = 1000;

qint64 steadyMilliseconds()
{
    static const QElapsedTimer started = [] {
        QElapsedTimer timer;
        timer.start();
        return timer;
    }();
    return started.elapsed();
}

bool isOpenConnection(const QTcpSocket *socket)
{
    return socket && socket->state() == QAbstractSocket::ConnectedState;
}

// Sends from this thread, for a connection that has no ReplyChannel.
bool sendText(QTcpSocket *socket, const QString &message)
{
    // A terminal that went while its ID was being served gets nothing. Sent at once rather than
    // on the next turn of the event loop: the terminal is waiting for it.
    if (!isOpenConnection(socket))
        return false;
    QByteArray bytes = Protocol::encode(message);
    // Straight to the connection while nothing of it waits in the socket's buffer, in order:
    // through the buffer every reply would turn the socket's write watch on and off again, a
    // third of what the server spends on a reply. Whatever the kernel does not take now goes
    // through the buffer, and an error is left for the socket to find.
    if (socket->bytesToWrite() == 0) {
        const ssize_t sent = ::send(socket->socketDescriptor(),
                                    bytes.constData(),
                                    size_t(bytes.size()),
                                    MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent == bytes.size())
            return true;
        if (sent > 0)
            bytes.remove(0, sent);
    }
    socket->write(bytes);
    socket->flush();
    return true;
}

} // namespace

QHostAddress dottedAddress(const QHostAddress &address)
{
    bool isV4 = false;
    const quint32 v4 = address.toIPv4Address(&isV4);
    return isV4 ? QHostAddress(v4) : address;
}

TerminalListener::TerminalListener(ServiceState &state, TerminalNotices &notices, QObject *parent)
    : QObject(parent)
    , mState(state)
    , mNotices(notices)
    , mServer(new QTcpServer(this))
    , mService(std::make_unique<TerminalService>(state.database(), state.clock()))
    , mSender(std::make_unique<ReplySender>([this](const std::shared_ptr<ReplyChannel> &channel) {
        QMetaObject::invokeMethod(
            this, [this, channel] { onRepliesHeld(channel); }, Qt::QueuedConnection);
    }))
{
    mService->setRepeatPunchSeconds(state.settings().repeatPunchSeconds);
    mService->setPairLimitHours(state.settings().pairLimitHours);
    LatePunchRules late;
    late.maxAgeHours = state.settings().offlinePunchMaxHours;
    late.pairLimitHours = state.settings().pairLimitHours;
    mService->setLatePunchRules(late);
    if (!state.settings().listenAddress.isEmpty())
        mListenAddress = QHostAddress(state.settings().listenAddress);
    mBadListenAddress = state.settings().badListenAddress;
    TerminalGuard::Limits limits;
    limits.connections = state.settings().terminalsPerAddress;
    mGuard.setLimits(limits);
    mSteadyNow = steadyMilliseconds;
    mReleaseTimer.setSingleShot(true);
    connect(&mReleaseTimer, &QTimer::timeout, this, &TerminalListener::releaseWaiting);
    mDeliveryPause.setSingleShot(true);
    connect(&mDeliveryPause, &QTimer::timeout, this, &TerminalListener::servePending);
    mMinute.setInterval(RefusalLogMs);
    connect(&mMinute, &QTimer::timeout, this, [this] {
        logRefusals();
        mGuard.forgetIdle(mSteadyNow());
    });
    mMinute.start();
    // Terminals that all reconnect at once after a restart wait in the kernel's queue, not in
    // SYN cookies that are lost when the queue is full.
    mServer->setListenBacklogSize(ListenBacklog);
    connect(mServer, &QTcpServer::newConnection, this, &TerminalListener::onNewConnection);
    connect(mServer, &QTcpServer::acceptError, this, &TerminalListener::onAcceptError);
    mListenRetry.setSingleShot(true);
    mListenRetry.setInterval(DefaultRetryMs);
    connect(&mListenRetry, &QTimer::timeout, this, &TerminalListener::tryListen);
    mAcceptResume.setSingleShot(true);
    mAcceptResume.setInterval(DefaultRetryMs);
    connect(&mAcceptResume, &QTimer::timeout, mServer, &QTcpServer::resumeAccepting);
}

TerminalListener::~TerminalListener()
{
    if (mNotice && mNotice->shown)
        mNotice->shown->close();
    // What is queued goes out while the connections are still there.
    mSender.reset();
}

void TerminalListener::setRepliesPaused(bool paused)
{
    mSender->setPaused(paused);
}

void TerminalListener::setRetryInterval(int milliseconds)
{
    mListenRetry.setInterval(milliseconds);
    mAcceptResume.setInterval(milliseconds);
}

void TerminalListener::raiseDescriptorLimit()
{
    // Each terminal holds two descriptors; the common soft limit of 1,024 would run out at a
    // few hundred, far below what the hard limit allows.
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max)
        return;
    const rlim_t before = limit.rlim_cur;
    limit.rlim_cur = limit.rlim_max;
    if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) {
        qCWarning(lcListener,
                  "Cannot raise the limit of open files from %llu: %s",
                  static_cast<unsigned long long>(before),
                  std::strerror(errno));
        return;
    }
    qCInfo(lcListener,
           "Raised the limit of open files from %llu to %llu",
           static_cast<unsigned long long>(before),
           static_cast<unsigned long long>(limit.rlim_cur));
}

bool TerminalListener::start(quint16 port)
{
    raiseDescriptorLimit();
    mPort = port;
    mWanted = true;
    return tryListen();
}

bool TerminalListener::tryListen()
{
    if (mServer->isListening())
        return true;
    if (!mBadListenAddress.isEmpty()) {
        // Listening everywhere instead would open the port where it was meant to be closed.
        const QString problem
            = u"ListenAddress \"%1\" is not an address; terminals cannot connect"_s.arg(
                Logging::printable(mBadListenAddress));
        setListenProblem(problem);
        return false;
    }
    const QHostAddress address
        = mListenAddress.isNull() ? QHostAddress(QHostAddress::Any) : mListenAddress;
    if (mServer->listen(address, mPort)) {
        // Listening again after an error takes the same port, also when the first was any free
        // one.
        mPort = mServer->serverPort();
        qCInfo(lcListener, "Listening for terminals on port %u", unsigned(mPort));
        setListenProblem(QString());
        emit listeningChanged(true);
        return true;
    }
    const QString problem
        = mServer->serverError() == QAbstractSocket::AddressInUseError
              ? u"Port %1 is in use by another program; terminals cannot connect"_s.arg(mPort)
              : u"Cannot listen on port %1 (%2); terminals cannot connect"_s.arg(
                  QString::number(mPort), mServer->errorString());
    // The operator learns it from the status bar, which shows it until listening recovers: a
    // box would hide behind the main window and outlive the problem.
    setListenProblem(problem);
    mListenRetry.start();
    return false;
}

void TerminalListener::setListenProblem(const QString &problem)
{
    if (problem == mListenProblem)
        return;
    mListenProblem = problem;
    if (!problem.isEmpty())
        qCWarning(lcListener,
                  "%s; trying again every %d s",
                  qUtf8Printable(problem),
                  mListenRetry.interval() / 1000);
    emit listenProblemChanged(problem);
}

bool TerminalListener::isListening() const
{
    return mServer->isListening();
}

quint16 TerminalListener::port() const
{
    return mServer->serverPort();
}

QList<TerminalListener::Network> TerminalListener::defaultTerminalNetworks()
{
    return TerminalNetworks::defaults();
}

std::optional<TerminalListener::Network> TerminalListener::parseNetwork(const QString &text)
{
    return TerminalNetworks::parse(text);
}

bool TerminalListener::isTerminalAddress(const QHostAddress &address) const
{
    return TerminalNetworks::contains(mNetworks, address);
}

QTcpSocket *TerminalListener::socketAt(int index) const
{
    if (index < 1 || index > int(mConnections.size()))
        return nullptr;
    return mConnections[size_t(index - 1)].socket.data();
}

bool TerminalListener::isConnected(int index) const
{
    const QTcpSocket *socket = socketAt(index);
    return socket && socket->state() == QAbstractSocket::ConnectedState;
}

QString TerminalListener::terminalId(int index) const
{
    return socketAt(index) ? mConnections[size_t(index - 1)].terminalId : QString();
}

QString TerminalListener::terminalName(int index) const
{
    return socketAt(index) ? mConnections[size_t(index - 1)].terminalName : QString();
}

QDateTime TerminalListener::lastHeard(int index) const
{
    return socketAt(index) ? mConnections[size_t(index - 1)].lastHeard : QDateTime();
}

void TerminalListener::noteContact(const Connection &connection)
{
    if (connection.terminalId.isEmpty() || !mState.database().isOpen())
        return;
    QString reason;
    if (JournalTerminals::noteContact(mState.database(),
                                      {connection.terminalId,
                                       connection.terminalName,
                                       mState.settings().siteName,
                                       connection.lastHeard},
                                      &reason)) {
        mContactUnnoted = false;
        return;
    }
    // Punches go on; only the list of terminals and the warning on closing a period miss it.
    if (!mContactUnnoted)
        qCWarning(lcListener,
                  "When terminal %s was last heard from is not kept: %s",
                  qUtf8Printable(connection.terminalId),
                  qUtf8Printable(reason));
    mContactUnnoted = true;
}

QHostAddress TerminalListener::peerAddress(int index) const
{
    return socketAt(index) ? mConnections[size_t(index - 1)].address : QHostAddress();
}

QDateTime TerminalListener::connectedSince(int index) const
{
    return socketAt(index) ? mConnections[size_t(index - 1)].since : QDateTime();
}

void TerminalListener::onNewConnection()
{
    while (QTcpSocket *socket = mServer->nextPendingConnection()) {
        if (mAcceptPaused) {
            mAcceptPaused = false;
            qCInfo(lcListener, "Accepting terminals again (%d connected)", mLiveCount);
        }
        accept(socket);
    }
}

void TerminalListener::accept(QTcpSocket *socket)
{
    const QHostAddress address = dottedAddress(socket->peerAddress());
    const QString addressText = address.toString();
    if (!isTerminalAddress(address)) {
        // Replies would tell a stranger which IDs exist and whose they are.
        refuse(socket, addressText, u"not in TerminalNetworks"_s);
        return;
    }
    // Idle connections from one host must not take every descriptor from the terminals.
    if (!mGuard.openConnection(addressText)) {
        refuse(
            socket,
            addressText,
            u"it has %1 connections open (TerminalsPerAddress)"_s.arg(mGuard.limits().connections));
        return;
    }
    const int index = takeIndex();
    if (index == 0) {
        // No index left to hand out: the terminal sees its connection closed.
        mGuard.closeConnection(addressText);
        refuse(socket, addressText, u"%1 terminals are connected already"_s.arg(mLiveCount));
        return;
    }
    socket->setParent(this);
    socket->setReadBufferSize(ReadLimit);
    Connection &connection = mConnections[size_t(index - 1)];
    connection.socket = socket;
    connection.address = address;
    connection.since = mState.clock().now();
    connection.addressText = addressText;
    connection.guarded = true;
    connection.source = u"terminal %1 socket %2"_s.arg(connection.addressText).arg(index);
    // Out of descriptors, the terminal is still served; its replies go out from this thread.
    auto channel = std::make_shared<ReplyChannel>(socket->socketDescriptor(), index);
    if (channel->isOpen())
        connection.channel = std::move(channel);
    ++mLiveCount;
    connect(socket, &QTcpSocket::readyRead, this, [this, index] { onDataArrived(index); });
    connect(socket,
            &QTcpSocket::errorOccurred,
            this,
            [this, index](QAbstractSocket::SocketError error) { onSocketError(index, error); });
    connect(
        socket, &QTcpSocket::disconnected, this, [this, index, socket] { release(index, socket); });
    connect(socket, &QTcpSocket::bytesWritten, this, [this, index] { onRepliesWritten(index); });
    emit terminalCountChanged(mLiveCount);
    notifyConnected(index);
}

void TerminalListener::refuse(QTcpSocket *socket, const QString &address, const QString &reason)
{
    socket->abort();
    socket->deleteLater();
    // A flood of connections leaves one line a minute, not one each.
    QString key = address + u'\n' + reason;
    if (!mRefusals.contains(key) && mRefusals.size() >= CountedAddresses)
        key = u"\n"_s + reason;
    Refusals &refusals = mRefusals[key];
    if (refusals.count++ == 0) {
        refusals.address = key.startsWith(u'\n') ? u"other addresses"_s : address;
        refusals.reason = reason;
    }
}

void TerminalListener::setRefusalLogInterval(int milliseconds)
{
    mMinute.setInterval(milliseconds);
    mMinute.start();
}

void TerminalListener::logRefusals()
{
    const QLocale numbers(QLocale::English);
    for (const Refusals &refusals : std::as_const(mRefusals)) {
        const QString period = mMinute.interval() == RefusalLogMs
                                   ? u"the last minute"_s
                                   : u"the last %1 ms"_s.arg(mMinute.interval());
        qCWarning(lcListener,
                  "Refused %s %s from %s in %s: %s",
                  qUtf8Printable(numbers.toString(refusals.count)),
                  refusals.count == 1 ? "connection" : "connections",
                  qUtf8Printable(refusals.address),
                  qUtf8Printable(period),
                  qUtf8Printable(refusals.reason));
    }
    mRefusals.clear();
}

int TerminalListener::takeIndex()
{
    if (!mFreeIndexes.empty()) {
        const int index = *mFreeIndexes.begin();
        mFreeIndexes.erase(mFreeIndexes.begin());
        return index;
    }
    if (int(mConnections.size()) >= mSockLimit)
        return 0;
    mConnections.emplace_back();
    return int(mConnections.size());
}

void TerminalListener::release(int index, QTcpSocket *socket)
{
    if (socketAt(index) != socket || !socket)
        return;
    // Replies still on their way to it are dropped; the descriptor number may be reused at once.
    Connection &connection = mConnections[size_t(index - 1)];
    noteContact(connection);
    if (connection.channel)
        connection.channel->close();
    if (connection.guarded) {
        mGuard.closeConnection(connection.addressText);
        dropWaiting(connection.addressText, socket);
    }
    connection = Connection();
    socket->disconnect(this);
    socket->deleteLater();
    --mLiveCount;
    // The index goes back into use; free ones at the end are dropped, so that what is kept is
    // bounded by the connections open now.
    mFreeIndexes.insert(index);
    while (!mConnections.empty() && !mConnections.back().socket) {
        mFreeIndexes.erase(int(mConnections.size()));
        mConnections.pop_back();
    }
    uncover(index);
    emit terminalCountChanged(mLiveCount);
}

void TerminalListener::notifyConnected(int index)
{
    const QString address = mConnections[size_t(index - 1)].address.toString();
    qCInfo(lcListener, "Connected with %s (socket %d)", qUtf8Printable(address), index);
    const bool gathering = mNotice && mNotice->shown && mNotice->shown->isOpen();
    if (!gathering)
        mNotice = std::make_unique<Notice>();
    mNotice->covered.insert(index);
    if (mNotice->counts[address]++ == 0)
        mNotice->addresses << address;
    if (gathering) {
        mNotice->shown->setText(noticeText());
        return;
    }
    // The operator's notice does not hold up this handler: "CRA" follows when it is closed,
    // and the terminals' punches are served meanwhile.
    const QPointer<TerminalListener> self(this);
    Notice *notice = mNotice.get();
    auto shown = mNotices.terminalsAccepted(noticeText(), [self] {
        if (self)
            self->onNoticeClosed();
    });
    // A notice closed at once has already ended.
    if (mNotice.get() == notice)
        mNotice->shown = std::move(shown);
}

void TerminalListener::onNoticeClosed()
{
    if (!mNotice)
        return;
    const std::unique_ptr<Notice> notice = std::move(mNotice);
    for (const int index : notice->covered)
        reply(index, QLatin1String(Protocol::ConnectionAccepted));
}

void TerminalListener::uncover(int index)
{
    if (!mNotice || mNotice->covered.erase(index) == 0)
        return;
    // The address left is not known here any more; recount from what is still covered.
    mNotice->counts.clear();
    QStringList addresses;
    for (const int covered : mNotice->covered) {
        const QString address = mConnections[size_t(covered - 1)].address.toString();
        if (mNotice->counts[address]++ == 0)
            addresses << address;
    }
    mNotice->addresses = addresses;
    if (mNotice->covered.empty()) {
        // Nobody is left to accept: the notice goes without a word.
        if (mNotice->shown)
            mNotice->shown->close();
        mNotice.reset();
        return;
    }
    if (mNotice->shown)
        mNotice->shown->setText(noticeText());
}

QString TerminalListener::noticeText() const
{
    QStringList shown;
    for (const QString &address : mNotice->addresses.mid(0, ListedAddresses)) {
        const int count = mNotice->counts.value(address);
        shown << (count > 1 ? u"%1 (%2 connections)"_s.arg(address).arg(count) : address);
    }
    QString text = u"Connected with "_s + shown.join(u", "_s);
    if (mNotice->addresses.size() > ListedAddresses)
        text += u", and %1 more addresses"_s.arg(mNotice->addresses.size() - ListedAddresses);
    return text;
}

void TerminalListener::onDataArrived(int index)
{
    QTcpSocket *socket = socketAt(index);
    if (!socket)
        return;
    const QByteArray data = socket->readAll();
    Connection &connection = mConnections[size_t(index - 1)];
    // A terminal with a journal says so first, with a NUL no typed ID holds.
    if (connection.journal || data.startsWith(JournalProtocol::announcementPrefix())) {
        onJournalData(index, data);
        return;
    }
    // Whatever this read returns is one ID, used exactly as it came.
    const QString id = Protocol::decode(data);
    if (id.isEmpty())
        return;
    const qint64 unread
        = socket->bytesToWrite() + (connection.channel ? connection.channel->heldBytes() : 0);
    if (unread > UnreadLimit) {
        // A terminal that sends without reading its replies would grow the server without end.
        qCWarning(lcListener,
                  "Closed socket %d (%s): it does not read its replies",
                  index,
                  qUtf8Printable(mConnections[size_t(index - 1)].address.toString()));
        socket->abort();
        return;
    }
    queueId({socket,
             connection.channel,
             index,
             connection.addressText,
             connection.source,
             id,
             std::nullopt});
}

void TerminalListener::onJournalData(int index, const QByteArray &data)
{
    Connection &connection = mConnections[size_t(index - 1)];
    QTcpSocket *socket = connection.socket;
    const bool announcing = !connection.journal;
    connection.journal = true;
    connection.lines += announcing ? data.mid(1) : data;
    const std::optional<QList<QByteArray>> lines = JournalProtocol::takeLines(&connection.lines);
    if (!lines) {
        qCWarning(lcListener,
                  "Closed socket %d (%s): a line longer than %d bytes",
                  index,
                  qUtf8Printable(connection.addressText),
                  JournalProtocol::MaxLineLength);
        socket->abort();
        return;
    }
    if (!lines->isEmpty())
        connection.lastHeard = mState.clock().now();
    for (const QByteArray &line : *lines) {
        if (connection.terminalId.isEmpty()) {
            const std::optional<JournalProtocol::Announcement> hello
                = JournalProtocol::parseAnnouncement(line);
            if (!hello) {
                qCWarning(lcListener,
                          "Closed socket %d (%s): its journal announcement cannot be read",
                          index,
                          qUtf8Printable(connection.addressText));
                socket->abort();
                return;
            }
            connection.terminalId = hello->terminalId;
            connection.terminalName = hello->name;
            noteContact(connection);
            connection.source = u"terminal %1 socket %2, journal %3"_s.arg(
                connection.addressText, QString::number(index), connection.terminalId);
            reply(index,
                  QString::fromLatin1(
                      JournalProtocol::welcome(mState.clock().now().toMSecsSinceEpoch())));
            continue;
        }
        const JournalProtocol::Request request = JournalProtocol::parseRequest(line);
        switch (request.kind) {
        case JournalProtocol::Request::Time:
            reply(index,
                  QString::fromLatin1(
                      JournalProtocol::time(mState.clock().now().toMSecsSinceEpoch())));
            noteContact(connection);
            break;
        case JournalProtocol::Request::Name:
            connection.terminalName = request.name;
            noteContact(connection);
            break;
        case JournalProtocol::Request::Offset:
            connection.measuredOffsetMs = request.offsetMs;
            break;
        case JournalProtocol::Request::Punch: {
            const JournalProtocol::Punch &punch = request.punch;
            Message message{socket,
                            connection.channel,
                            index,
                            connection.addressText,
                            connection.source,
                            punch.empId,
                            DeliveredPunch{punch.punchId,
                                           connection.terminalId,
                                           punch.sequence,
                                           punch.empId,
                                           punch.terminalMs,
                                           punch.offsetMs,
                                           connection.measuredOffsetMs}};
            queueId(std::move(message));
            // Queuing may have closed it (too many waiting).
            if (!isOpenConnection(socketAt(index)))
                return;
            break;
        }
        case JournalProtocol::Request::Bad:
            qCWarning(lcListener,
                      "A line from %s (socket %d) was not understood: %s",
                      qUtf8Printable(connection.addressText),
                      index,
                      qUtf8Printable(request.problem));
            reply(index,
                  QString::fromLatin1(JournalProtocol::line(
                      {QByteArrayLiteral("ERR"), JournalProtocol::text(request.problem)})));
            break;
        }
    }
}

void TerminalListener::queueId(Message message)
{
    // A copy: the message is moved away below, its address with it.
    const QString address = message.address;
    const qint64 now = mSteadyNow();
    const auto waiting = mWaiting.find(address);
    if (waiting == mWaiting.end() && mGuard.nextServe(address, now) <= now) {
        mGuard.serve(address, now);
        if (mPending.empty())
            QMetaObject::invokeMethod(this, &TerminalListener::servePending, Qt::QueuedConnection);
        mPending.push_back(std::move(message));
        return;
    }
    // Faster than people punch: it waits its turn, and a host that keeps sending regardless is
    // cut off.
    const int count = mGuard.waiting(address);
    if (count >= mGuard.limits().waitingLimit) {
        if (QTcpSocket *socket = message.socket) {
            qCWarning(lcListener,
                      "Closed socket %d (%s): more than %d IDs wait to be served",
                      message.index,
                      qUtf8Printable(address),
                      count);
            socket->abort();
        }
        return;
    }
    mWaiting[address].push_back(std::move(message));
    mGuard.setWaiting(address, count + 1);
    if (!mReleaseTimer.isActive())
        releaseWaiting();
}

void TerminalListener::releaseWaiting()
{
    const qint64 now = mSteadyNow();
    qint64 next = -1;
    for (auto it = mWaiting.begin(); it != mWaiting.end();) {
        const QString &address = it.key();
        std::deque<Message> &queue = it.value();
        qint64 at = now;
        while (!queue.empty() && (at = mGuard.nextServe(address, now)) <= now) {
            Message message = std::move(queue.front());
            queue.pop_front();
            if (!isOpenConnection(message.socket))
                continue;
            mGuard.serve(address, now);
            if (mPending.empty())
                QMetaObject::invokeMethod(
                    this, &TerminalListener::servePending, Qt::QueuedConnection);
            mPending.push_back(std::move(message));
        }
        mGuard.setWaiting(address, int(queue.size()));
        if (queue.empty()) {
            it = mWaiting.erase(it);
            continue;
        }
        next = next < 0 ? at : std::min(next, at);
        ++it;
    }
    // Looked at again when the first can go; at least now and then, as the steady clock of a
    // test may move by itself.
    if (next >= 0)
        mReleaseTimer.start(int(std::clamp<qint64>(next - now, 1, 250)));
}

void TerminalListener::dropWaiting(const QString &address, const QTcpSocket *socket)
{
    const auto found = mWaiting.find(address);
    if (found == mWaiting.end())
        return;
    std::deque<Message> &queue = found.value();
    queue.erase(std::remove_if(queue.begin(),
                               queue.end(),
                               [socket](const Message &message) {
                                   return !message.socket || message.socket == socket;
                               }),
                queue.end());
    mGuard.setWaiting(address, int(queue.size()));
    if (queue.empty())
        mWaiting.erase(found);
}

void TerminalListener::servePending()
{
    // IDs typed at the terminals go first, in a batch of their own. Punches from journals follow
    // a few at a time, with as long a pause after each batch of them as it took, so that a
    // terminal delivering thousands leaves the server free for the people at the others most of
    // the time.
    std::vector<Message> batch;
    for (Message &message : mPending) {
        if (message.delivery)
            mDeliveries.push_back(std::move(message));
        else
            batch.push_back(std::move(message));
    }
    mPending.clear();
    if (batch.empty() && !mDeliveryPause.isActive()) {
        for (size_t taken = 0; taken < DeliveriesPerBatch && !mDeliveries.empty(); ++taken) {
            batch.push_back(std::move(mDeliveries.front()));
            mDeliveries.pop_front();
        }
    }
    if (batch.empty())
        return;
    QElapsedTimer served;
    served.start();
    const bool delivering = batch.front().delivery.has_value();
    if (!delivering)
        mLastTypedMs = mSteadyNow();
    const auto pauseDeliveries = qScopeGuard([this, &served, delivering] {
        if (mDeliveries.empty() || mDeliveryPause.isActive())
            return;
        qint64 pause = 0;
        if (delivering) {
            const qint64 took = (served.nsecsElapsed() + 999999) / 1000000;
            pause = mSteadyNow() - mLastTypedMs < LiveTypingMs
                        ? std::max(took * LivePauseFactor, LivePauseMinMs)
                        : took;
        }
        mDeliveryPause.start(int(std::min(pause, LongestDeliveryPauseMs)));
    });
    std::vector<QString> ids;
    std::vector<QString> sources;
    std::vector<std::optional<DeliveredPunch>> deliveries;
    ids.reserve(batch.size());
    sources.reserve(batch.size());
    deliveries.reserve(batch.size());
    for (const Message &message : batch) {
        ids.push_back(message.id);
        sources.push_back(message.source);
        deliveries.push_back(message.delivery);
    }

    const std::vector<TerminalService::Answer> answers = mService->serve(ids, sources, deliveries);
    // Lists of time records show the punches as they come.
    if (std::any_of(answers.begin(), answers.end(), [](const TerminalService::Answer &answer) {
            return answer.punched;
        }))
        mState.notifyChanged(u"timesheet"_s);
    if (mService->foundDatabaseDown()) {
        const QString reason = answers.empty() ? QString() : answers.front().reason;
        mState.databaseWatch().check(reason);
    }
    if (!mService->commitError().isEmpty())
        qCCritical(lcListener,
                   "The punches of %zu terminals could not be committed: %s",
                   batch.size(),
                   qUtf8Printable(mService->commitError()));
    std::vector<ReplySender::Reply> replies;
    replies.reserve(batch.size());
    const qint64 now = mSteadyNow();
    for (size_t i = 0; i < batch.size(); ++i) {
        Message &message = batch[i];
        const TerminalService::Answer &answer = answers[i];
        if (!answer.reply.isEmpty()) {
            if (mGuard.answered(message.address, answer.noRecord, now))
                qCWarning(lcListener,
                          "Slowing down %s: %d IDs in a row matched no employee; its IDs are "
                          "served one at a time, up to %lld s apart, until one is found",
                          qUtf8Printable(message.address),
                          mGuard.limits().nrfInARow,
                          mGuard.limits().longestPauseMs / 1000);
        }
        if (answer.reply.isEmpty()) {
            qCWarning(lcListener,
                      "No reply to ID \"%s\" from %s (socket %d): %s",
                      qUtf8Printable(Logging::printable(message.id)),
                      qUtf8Printable(message.address),
                      message.index,
                      qUtf8Printable(answer.reason));
            // A terminal waiting for a reply takes its connection closing as "not confirmed",
            // at once, and connects again; a journal terminal then sends its punch again.
            if (answer.databaseDown || message.delivery)
                closeUnconfirmed(message.index, message.socket);
            continue;
        }
        if (answer.delivery && !answer.delivery->duplicate
            && (answer.noRecord || answer.delivery->outcome == u"REVIEW"_s))
            qCWarning(lcListener,
                      "Punch %s of ID \"%s\" from %s: %s%s",
                      qUtf8Printable(message.delivery->punchId),
                      qUtf8Printable(Logging::printable(message.id)),
                      qUtf8Printable(message.source),
                      answer.noRecord ? "no employee has this ID" : "kept for review: ",
                      qUtf8Printable(answer.noRecord ? QString() : answer.delivery->reason));
        if (message.channel && isOpenConnection(message.socket)) {
            replies.push_back({std::move(message.channel),
                               Protocol::encode(answer.reply),
                               message.id,
                               answer.punched});
            continue;
        }
        if (!sendText(message.socket, answer.reply))
            ReplySender::noteUnsent(message.id, message.index, answer.punched);
    }
    sendReplies(std::move(replies));
    QString reason;
    if (!mService->afterReplies(&reason))
        qCWarning(lcListener,
                  "The change log's employee index could not be brought up to date: %s",
                  qUtf8Printable(reason));
}

void TerminalListener::closeUnconfirmed(int index, const QPointer<QTcpSocket> &socket)
{
    if (!socket || socketAt(index) != socket)
        return;
    // Replies to it still on their way go first: one may confirm an earlier punch.
    const auto &channel = mConnections[size_t(index - 1)].channel;
    if (channel && (channel->hasQueued() || channel->heldBytes() > 0)) {
        QTimer::singleShot(20, this, [this, index, socket] { closeUnconfirmed(index, socket); });
        return;
    }
    socket->disconnectFromHost();
}

bool TerminalListener::reply(int index, const QString &text)
{
    QTcpSocket *socket = socketAt(index);
    if (!isOpenConnection(socket))
        return false;
    if (const auto &channel = mConnections[size_t(index - 1)].channel) {
        std::vector<ReplySender::Reply> replies;
        replies.push_back({channel, Protocol::encode(text), QString(), false});
        sendReplies(std::move(replies));
        return true;
    }
    return sendText(socket, text);
}

void TerminalListener::sendReplies(std::vector<ReplySender::Reply> replies)
{
    // A reply alone goes from here: the sender's thread would only add the time it takes to wake
    // to the terminal's wait. Many go from there, while the next IDs are served here.
    if (replies.size() == 1) {
        ReplySender::Reply &reply = replies.front();
        switch (reply.channel->sendNow(reply.bytes)) {
        case ReplyChannel::Outcome::Sent:
        case ReplyChannel::Outcome::Held:
            return;
        case ReplyChannel::Outcome::HeldFirst:
            onRepliesHeld(reply.channel);
            return;
        case ReplyChannel::Outcome::Closed:
            ReplySender::noteUnsent(reply.id, reply.channel->index(), reply.punched);
            return;
        case ReplyChannel::Outcome::Busy:
            break;
        }
    }
    mSender->post(std::move(replies));
}

void TerminalListener::onRepliesHeld(const std::shared_ptr<ReplyChannel> &channel)
{
    // A connection that has gone since has had its channel closed, and what it held dropped.
    const int index = channel->index();
    QTcpSocket *socket = socketAt(index);
    if (!socket || mConnections[size_t(index - 1)].channel != channel)
        return;
    const QByteArray held = channel->takeHeld();
    if (held.isEmpty())
        return;
    // In the order they were sent, behind what the buffer holds already; the socket sends them
    // as the terminal reads and finds an error itself.
    socket->write(held);
    socket->flush();
    onRepliesWritten(index);
}

void TerminalListener::onRepliesWritten(int index)
{
    QTcpSocket *socket = socketAt(index);
    if (!socket || socket->bytesToWrite() > 0)
        return;
    if (const auto &channel = mConnections[size_t(index - 1)].channel)
        channel->bufferEmptied();
}

void TerminalListener::onSocketError(int index, QAbstractSocket::SocketError error)
{
    QTcpSocket *socket = socketAt(index);
    if (!socket)
        return;
    // The terminal closing its end is a close, not an error: its socket just goes.
    if (error == QAbstractSocket::RemoteHostClosedError) {
        release(index, socket);
        return;
    }
    qCWarning(lcListener,
              "Socket error %d on socket %d (%s): %s",
              int(error),
              index,
              qUtf8Printable(mConnections[size_t(index - 1)].address.toString()),
              qUtf8Printable(socket->errorString()));
    mNotices.socketError(int(error), socket->errorString());
    // Closed for good; its index goes back into use.
    socket->abort();
    release(index, socket);
}

void TerminalListener::onAcceptError(QAbstractSocket::SocketError error)
{
    if (error == QAbstractSocket::SocketResourceError) {
        // Out of descriptors: the connection waits in the kernel's queue. The server socket has
        // stopped accepting; trying again at once would only fail again, as fast as it can.
        ++mAcceptFailures;
        if (!mAcceptPaused)
            qCWarning(lcListener,
                      "Cannot accept a terminal (%s) with %d connected; trying again in %d ms",
                      qUtf8Printable(mServer->errorString()),
                      mLiveCount,
                      mAcceptResume.interval());
        mAcceptPaused = true;
        mAcceptResume.start();
        return;
    }
    qCWarning(lcListener,
              "Socket error %d on the listening socket: %s",
              int(error),
              qUtf8Printable(mServer->errorString()));
    mNotices.socketError(int(error), mServer->errorString());
    mServer->close();
    emit listeningChanged(false);
    tryListen();
}
