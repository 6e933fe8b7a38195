#include "common/protocol.h"
#include "desktop/noticeboxes.h"
#include "seams/dialogs.h"
#include "service/terminallistener.h"
#include "tests/support/logcapture.h"
#include "tests/support/testdatabase.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <linux/sockios.h>
#include <memory>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

const QDate Today(2008, 3, 5);

// A terminal as the server sees it: one connection, everything it receives kept in order.
class Terminal : public QObject
{
public:
    Terminal()
    {
        connect(&socket, &QTcpSocket::readyRead, this, [this] { received += socket.readAll(); });
    }

    bool connectTo(quint16 port, const QString &from = QString())
    {
        if (!from.isEmpty() && !socket.bind(QHostAddress(from)))
            return false;
        socket.connectToHost(QHostAddress::LocalHost, port);
        return socket.waitForConnected(5000);
    }
    void send(const QByteArray &bytes) { socket.write(bytes); }

    QTcpSocket socket;
    QByteArray received;
};

// A terminal that reads only when told to: a plain socket whose receive buffer is the smallest
// the kernel allows, so that the replies it leaves unread back up after a few.
class SlowTerminal
{
public:
    SlowTerminal() = default;
    SlowTerminal(const SlowTerminal &) = delete;
    SlowTerminal &operator=(const SlowTerminal &) = delete;
    ~SlowTerminal()
    {
        if (fd >= 0)
            ::close(fd);
    }

    bool connectTo(quint16 port)
    {
        fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // The kernel raises it to its minimum; before connect, so the window is small from the
        // start.
        const int smallest = 1;
        if (fd < 0 || ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &smallest, sizeof smallest) != 0)
            return false;
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // The kernel completes the handshake; the server accepts it on a later turn.
        return ::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0;
    }
    quint16 localPort() const
    {
        sockaddr_in address{};
        socklen_t length = sizeof address;
        if (::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) != 0)
            return 0;
        return ntohs(address.sin_port);
    }
    bool send(const QByteArray &bytes) const
    {
        return ::send(fd, bytes.constData(), size_t(bytes.size()), MSG_NOSIGNAL) == bytes.size();
    }
    // Takes whatever has arrived, without waiting; notes when the server has closed.
    void read()
    {
        char buffer[4096];
        for (;;) {
            const ssize_t got = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
            if (got > 0) {
                received.append(buffer, got);
                continue;
            }
            if (got == 0 || (errno != EAGAIN && errno != EINTR))
                closed = true;
            if (got == 0 || errno != EINTR)
                return;
        }
    }
    // Bytes that have arrived and wait unread in the kernel.
    int unread() const
    {
        int bytes = -1;
        return ::ioctl(fd, SIOCINQ, &bytes) == 0 ? bytes : -1;
    }

    int fd = -1;
    QByteArray received;
    bool closed = false;
};

// How many of this process's descriptors refer to what `descriptor` does.
int descriptorsFor(qintptr descriptor)
{
    const QString target
        = QFile::symLinkTarget(u"/proc/self/fd/%1"_s.arg(QString::number(descriptor)));
    if (target.isEmpty())
        return -1;
    int count = 0;
    const QDir descriptors(u"/proc/self/fd"_s);
    for (const QFileInfo &entry : descriptors.entryInfoList(QDir::System | QDir::NoDotAndDotDot)) {
        if (entry.symLinkTarget() == target)
            ++count;
    }
    return count;
}

// Every free descriptor of this process but `spare` taken, under a soft limit of at most 512 so
// that it does not take long, until released; the limit is put back then.
class DescriptorsTaken
{
public:
    explicit DescriptorsTaken(int spare)
    {
        if (::getrlimit(RLIMIT_NOFILE, &mSaved) != 0)
            return;
        rlimit tight = mSaved;
        tight.rlim_cur = std::min<rlim_t>(mSaved.rlim_cur, 512);
        if (::setrlimit(RLIMIT_NOFILE, &tight) != 0)
            return;
        mLowered = true;
        for (int fd = ::dup(0); fd >= 0; fd = ::dup(0))
            mTaken.push_back(fd);
        mEnough = int(mTaken.size()) > spare;
        for (int i = 0; i < spare && !mTaken.empty(); ++i) {
            ::close(mTaken.back());
            mTaken.pop_back();
        }
    }
    ~DescriptorsTaken() { release(); }
    DescriptorsTaken(const DescriptorsTaken &) = delete;
    DescriptorsTaken &operator=(const DescriptorsTaken &) = delete;

    // The limit was lowered and more than `spare` descriptors were free.
    bool isTaken() const { return mLowered && mEnough; }
    // False when the limit could not be put back.
    bool release()
    {
        for (int fd : mTaken)
            ::close(fd);
        mTaken.clear();
        if (!mLowered)
            return true;
        mLowered = false;
        return ::setrlimit(RLIMIT_NOFILE, &mSaved) == 0;
    }

private:
    rlimit mSaved{};
    bool mLowered = false;
    bool mEnough = false;
    std::vector<int> mTaken;
};

// Limits that no test of something else reaches: many connections from 127.0.0.1, IDs as fast
// as they come.
TerminalGuard::Limits relaxedLimits()
{
    TerminalGuard::Limits limits;
    limits.idsPerSecond = 1e9;
    limits.burst = 1 << 30;
    limits.waitingLimit = 1 << 30;
    limits.nrfInARow = 1 << 30;
    limits.connections = 1 << 30;
    return limits;
}

// Replies long enough that the kernels' buffers fill after a few of them; each one different
// all along, so that a piece lost, repeated or out of place cannot go unnoticed.
QString filler(int index, int length)
{
    QString text(length, Qt::Uninitialized);
    for (int k = 0; k < length; ++k)
        text[k] = QChar(u'a' + (index + k) % 26);
    return text;
}

} // namespace

class tst_Listener : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void startsListeningWithNoTerminal();
    void portTakenIsASocketError();
    void portTakenIsTriedAgainUntilItIsFree();
    void descriptorLimitPausesAcceptingThenRecovers();
    void acceptedOnlyAfterTheBoxIsClosed();
    void noticesGatherAndSendCraToEachCoveredTerminal();
    void noticeOfTerminalsThatLeftClosesWithoutSending();
    void noticeListsManyAddressesBriefly();
    void unattendedNoticesSendCraAtOnceWithoutABox();
    void parseNetwork_data();
    void parseNetwork();
    void addressOutsideTerminalNetworksIsRefused();
    void churnLeavesNothingBehind();
    void churnLeavesNoWidgetBehind();
    void punchServedWhileTheBoxIsOpen();
    void reply_data();
    void reply();
    void signsInThenOut();
    void punchRepeatedWithinTheWindowWritesNothing();
    void punchesTellTheListsRefusalsDoNot();
    void twoIdsInOneReadAreOneId();
    void seventhPunchGetsNoReplyAndChangesNothing();
    void employeeAddedAfterStartIsFoundAtOnce();
    void reconnectingTerminalReusesTheFreedIndex();
    void databaseClosedOrFailingSendsNothing();
    void manyTerminalsAtOnceEachGetTheirOwnReply();
    void failedPunchAmongOthersIsTheOnlyOneUnanswered();
    void connectionsBeyondTheLastIndexAreRefused();
    void burstOfConnectionsThenAPunch();
    void hugeOrBinaryMessage_data();
    void hugeOrBinaryMessage();
    void repliesHeldBackReachASlowReaderWholeAndInOrder_data();
    void repliesHeldBackReachASlowReaderWholeAndInOrder();
    void terminalThatDoesNotReadIsClosedBeyondTheUnreadLimit();
    void repliesWaitingToBeSentKeepTheirOrder();
    void replyToATerminalThatLeftReachesNoOther();
    void terminalAcceptedWithTheLastDescriptorIsServed();
    void enumerationIsSlowedThenClosed();
    void peopleAtTheirPaceAreNeverSlowed();
    void terminalsPerAddressThenAnotherAddressIsServed();
    void refusalsAreOneLinePerAddress();
    void descriptorLimitReachedThroughConnections();
    void listenAddressBindsOneAddress();

private:
    // A terminal that is connected and has had its "CRA".
    std::unique_ptr<Terminal> acceptedTerminal();
    QVariantList todaysSlots(const QString &empId);
    // Waits until the server has logged that it did not answer `id`.
    bool unanswered(const QString &id);
    // Sends an ID no employee has: its "NRF" must be the next thing the terminal receives.
    bool probe(Terminal &terminal);
    // Employees S000, S001, ... with names `nameLength` long; the reply each one's first punch
    // gets, in order.
    QList<QByteArray> addSlowEmployees(int count, int nameLength);
    // A terminal that reads only when told to, past its "CRA". The server's end of it gets the
    // smallest send buffer the kernel allows (it grows to megabytes on loopback by itself), so
    // that a few unread replies fill both ends and the rest must wait in the server.
    std::unique_ptr<SlowTerminal> slowTerminal(QPointer<QTcpSocket> *serverSide);
    // The server's end of `terminal`'s connection.
    QTcpSocket *serverSide(const Terminal &terminal) const;

    std::unique_ptr<LogCapture> mLog;
    std::unique_ptr<TestServer> mServer;
    std::unique_ptr<NoticeBoxes> mNotices;
    UnattendedNotices mUnattended;
    std::unique_ptr<TerminalListener> mListener;
};

void tst_Listener::init()
{
    mLog = std::make_unique<LogCapture>();
    mServer = std::make_unique<TestServer>();
    QVERIFY(mServer->state.database().isOpen());
    QVERIFY(addEmployee(mServer->state.database(), u"A12"_s, u"Lopez"_s, u"Maria"_s));
    mNotices = std::make_unique<NoticeBoxes>(mServer->dialogs, nullptr);
    mListener = std::make_unique<TerminalListener>(mServer->state, *mNotices);
    // The tests of the limits set them; the others are not about them.
    mListener->setLimits(relaxedLimits());
    QVERIFY(mListener->start(0));
}

void tst_Listener::cleanup()
{
    mListener.reset();
    mNotices.reset();
    mServer.reset();
    mLog.reset();
}

bool tst_Listener::unanswered(const QString &id)
{
    return QTest::qWaitFor([&] { return mLog->count(u"No reply to ID \"%1\""_s.arg(id)) > 0; },
                           5000);
}

bool tst_Listener::probe(Terminal &terminal)
{
    const QByteArray before = terminal.received;
    terminal.send("PROBE");
    if (!QTest::qWaitFor([&] { return terminal.received.size() >= before.size() + 3; }, 5000))
        return false;
    return terminal.received == before + "NRF";
}

std::unique_ptr<Terminal> tst_Listener::acceptedTerminal()
{
    auto terminal = std::make_unique<Terminal>();
    if (!terminal->connectTo(mListener->port()))
        return nullptr;
    if (!QTest::qWaitFor([&] { return terminal->received == "CRA"; }, 5000))
        return nullptr;
    terminal->received.clear();
    return terminal;
}

QList<QByteArray> tst_Listener::addSlowEmployees(int count, int nameLength)
{
    QList<QByteArray> replies;
    for (int i = 0; i < count; ++i) {
        const QString id = u"S%1"_s.arg(i, 3, 10, QLatin1Char('0'));
        const QString first = u"First%1"_s.arg(i);
        const QString last = u"Last%1-"_s.arg(i) + filler(i, nameLength);
        if (!addEmployee(mServer->state.database(), id, last, first))
            return {};
        replies << "RIN" + first.toLatin1() + ' ' + last.toLatin1();
    }
    return replies;
}

std::unique_ptr<SlowTerminal> tst_Listener::slowTerminal(QPointer<QTcpSocket> *serverSide)
{
    auto terminal = std::make_unique<SlowTerminal>();
    if (!terminal->connectTo(mListener->port()))
        return nullptr;
    const bool accepted = QTest::qWaitFor(
        [&] {
            terminal->read();
            return terminal->received == "CRA";
        },
        5000);
    if (!accepted)
        return nullptr;
    terminal->received.clear();
    for (QTcpSocket *socket : mListener->findChildren<QTcpSocket *>()) {
        if (socket->peerPort() == terminal->localPort())
            *serverSide = socket;
    }
    const int smallest = 1;
    if (!*serverSide
        || ::setsockopt(int((*serverSide)->socketDescriptor()),
                        SOL_SOCKET,
                        SO_SNDBUF,
                        &smallest,
                        sizeof smallest)
               != 0)
        return nullptr;
    return terminal;
}

QTcpSocket *tst_Listener::serverSide(const Terminal &terminal) const
{
    for (QTcpSocket *socket : mListener->findChildren<QTcpSocket *>()) {
        if (socket->peerPort() == terminal.socket.localPort()
            && socket->state() == QAbstractSocket::ConnectedState)
            return socket;
    }
    return nullptr;
}

QVariantList tst_Listener::todaysSlots(const QString &empId)
{
    const QList<QVariantList> rows = queryRows(
        mServer->state.database(),
        u"SELECT in1, out1, in2, out2, in3, out3 FROM timesheet WHERE emp_id = ? AND rsdate = ?"_s,
        {empId, Today});
    return rows.size() == 1 ? rows.first() : QVariantList();
}

void tst_Listener::startsListeningWithNoTerminal()
{
    QVERIFY(mListener->isListening());
    QVERIFY(mListener->port() != 0);
    QCOMPARE(mListener->sockCount(), 0);
    QVERIFY(!mListener->isConnected(0));
    QVERIFY(!mListener->isConnected(1));
}

// A port taken is no box: the main window's status bar shows the listener's problem until it
// listens again (see tst_mainwindow), and a box would hide behind the main window.
void tst_Listener::portTakenIsASocketError()
{
    NoticeBoxes notices(mServer->dialogs, nullptr);
    TerminalListener second(mServer->state, notices);
    QVERIFY(!second.start(mListener->port()));
    QVERIFY(!second.isListening());
    QCOMPARE(
        second.listenProblem(),
        u"Port %1 is in use by another program; terminals cannot connect"_s.arg(mListener->port()));
    QVERIFY(mServer->dialogs.boxes.isEmpty());
    // The first goes on listening.
    QVERIFY(mListener->isListening());
}

void tst_Listener::portTakenIsTriedAgainUntilItIsFree()
{
    auto holder = std::make_unique<QTcpServer>();
    QVERIFY(holder->listen(QHostAddress::Any, 0));
    const quint16 port = holder->serverPort();

    NoticeBoxes notices(mServer->dialogs, nullptr);
    TerminalListener second(mServer->state, notices);
    second.setRetryInterval(50);
    QSignalSpy listening(&second, &TerminalListener::listeningChanged);
    QSignalSpy problems(&second, &TerminalListener::listenProblemChanged);
    QVERIFY(!second.start(port));
    const QString problem
        = u"Port %1 is in use by another program; terminals cannot connect"_s.arg(port);
    QCOMPARE(second.listenProblem(), problem);
    QCOMPARE(problems.size(), 1);
    QCOMPARE(problems.first().first().toString(), problem);
    QVERIFY(mLog->count(problem) == 1);
    // Some retries fail while the port is held: still one problem, and never a box.
    QTRY_VERIFY(mLog->count(u"Socket error"_s) == 0 && !second.isListening());
    QVERIFY(mServer->dialogs.boxes.isEmpty());

    holder.reset();
    QTRY_VERIFY(second.isListening());
    QCOMPARE(second.port(), port);
    QCOMPARE(second.listenProblem(), QString());
    QCOMPARE(listening.size(), 1);
    QCOMPARE(listening.first().first().toBool(), true);
    QCOMPARE(problems.last().first().toString(), QString());
    QCOMPARE(problems.size(), 2);
    QVERIFY(mServer->dialogs.boxes.isEmpty());

    Terminal terminal;
    QVERIFY(terminal.connectTo(port));
    QTRY_COMPARE(terminal.received, QByteArray("CRA"));
    terminal.send("A12");
    QTRY_COMPARE(terminal.received, QByteArray("CRARINMaria Lopez"));
}

void tst_Listener::descriptorLimitPausesAcceptingThenRecovers()
{
    const quint16 port = mListener->port();
    constexpr int PauseMs = 200;
    mListener->setRetryInterval(PauseMs);
    auto terminal = std::make_unique<Terminal>();

    // With no descriptor left for the server, accepting the terminal's connection fails: take
    // every free one but the terminal's.
    DescriptorsTaken taken(1);
    QVERIFY(taken.isTaken());
    terminal->socket.connectToHost(QHostAddress::LocalHost, port);
    QElapsedTimer held;
    held.start();
    const bool failed = QTest::qWaitFor([this] { return mListener->acceptFailures() > 0; }, 5000);
    // Held out of descriptors for a few pauses: a listener that keeps trying at once would fail
    // thousands of times meanwhile.
    if (failed)
        QTest::qWait(4 * PauseMs);
    const qint64 heldMs = held.elapsed();
    const int failures = mListener->acceptFailures();
    QVERIFY(taken.release());
    QVERIFY(failed);
    QVERIFY2(failures <= 2 + heldMs / PauseMs,
             qPrintable(u"%1 failed accepts in %2 ms"_s.arg(failures).arg(heldMs)));
    // Said once, in the log; no box for each attempt.
    QCOMPARE(mLog->count(u"Cannot accept a terminal"_s), 1);
    QVERIFY(mServer->dialogs.boxes.isEmpty());
    QVERIFY(mListener->isListening());
    QCOMPARE(mListener->port(), port);

    // Descriptors free again: the terminal that waited in the queue is served.
    QTRY_COMPARE(terminal->received, QByteArray("CRA"));
    terminal->send("A12");
    QTRY_COMPARE(terminal->received, QByteArray("CRARINMaria Lopez"));
    QCOMPARE(mListener->terminalCount(), 1);
}

void tst_Listener::acceptedOnlyAfterTheBoxIsClosed()
{
    mServer->dialogs.holdOpenBoxes = true;
    Terminal terminal;
    QVERIFY(terminal.connectTo(mListener->port()));
    QTRY_COMPARE(mServer->dialogs.pendingCount(), 1);
    QCOMPARE(mServer->dialogs.last(),
             (seam::Box{u"Connected with 127.0.0.1"_s,
                        u"Client Accepted"_s,
                        seam::Icon::Information,
                        seam::Buttons::Ok}));
    QCOMPARE(mListener->sockCount(), 1);
    QCOMPARE(mListener->terminalCount(), 1);
    QVERIFY(mListener->isConnected(1));
    QCOMPARE(mListener->peerAddress(1), QHostAddress(QHostAddress::LocalHost));
    QCOMPARE(mListener->connectedSince(1), mServer->clock.now());

    // Served meanwhile, and no "CRA" ahead of the reply.
    QVERIFY(probe(terminal));

    mServer->dialogs.closePending();
    QTRY_COMPARE(terminal.received, QByteArray("NRFCRA"));
}

void tst_Listener::noticesGatherAndSendCraToEachCoveredTerminal()
{
    mServer->dialogs.holdOpenBoxes = true;
    Terminal first;
    QVERIFY(first.connectTo(mListener->port(), u"127.0.0.2"_s));
    QTRY_COMPARE(mServer->dialogs.pendingCount(), 1);
    Terminal second;
    QVERIFY(second.connectTo(mListener->port(), u"127.0.0.3"_s));
    Terminal third;
    QVERIFY(third.connectTo(mListener->port(), u"127.0.0.3"_s));
    Terminal leaving;
    QVERIFY(leaving.connectTo(mListener->port(), u"127.0.0.4"_s));
    QTRY_COMPARE(mListener->terminalCount(), 4);

    // One notice, listing the addresses.
    QCOMPARE(mServer->dialogs.boxes.size(), 1);
    QCOMPARE(mServer->dialogs.pendingCount(), 1);
    QCOMPARE(mServer->dialogs.last(),
             (seam::Box{u"Connected with 127.0.0.2, 127.0.0.3 (2 connections), 127.0.0.4"_s,
                        u"Client Accepted"_s,
                        seam::Icon::Information,
                        seam::Buttons::Ok}));

    // A terminal that left is dropped from it.
    leaving.socket.disconnectFromHost();
    QTRY_COMPARE(mListener->terminalCount(), 3);
    QCOMPARE(mServer->dialogs.last().text,
             u"Connected with 127.0.0.2, 127.0.0.3 (2 connections)"_s);

    mServer->dialogs.closePending();
    QTRY_COMPARE(first.received, QByteArray("CRA"));
    QTRY_COMPARE(second.received, QByteArray("CRA"));
    QTRY_COMPARE(third.received, QByteArray("CRA"));
    QCOMPARE(mServer->dialogs.pendingCount(), 0);

    // The next terminal gets a notice of its own.
    Terminal fourth;
    QVERIFY(fourth.connectTo(mListener->port(), u"127.0.0.5"_s));
    QTRY_COMPARE(mServer->dialogs.pendingCount(), 1);
    QCOMPARE(mServer->dialogs.boxes.size(), 2);
    QCOMPARE(mServer->dialogs.last().text, u"Connected with 127.0.0.5"_s);
    mServer->dialogs.closePending();
    QTRY_COMPARE(fourth.received, QByteArray("CRA"));
    // "CRA" went once to each: what follows on the first is the reply to its probe.
    QVERIFY(probe(first));
}

void tst_Listener::noticeOfTerminalsThatLeftClosesWithoutSending()
{
    mServer->dialogs.holdOpenBoxes = true;
    auto gone = std::make_unique<Terminal>();
    QVERIFY(gone->connectTo(mListener->port()));
    QTRY_COMPARE(mServer->dialogs.pendingCount(), 1);
    gone->socket.abort();
    gone.reset();
    QTRY_COMPARE(mServer->dialogs.pendingCount(), 0);
    QCOMPARE(mServer->dialogs.closedByCode, 1);
    QCOMPARE(mListener->terminalCount(), 0);
    QCOMPARE(mListener->sockCount(), 0);

    // The next terminal gets its own notice and its "CRA" when that is closed.
    Terminal next;
    QVERIFY(next.connectTo(mListener->port()));
    QTRY_COMPARE(mServer->dialogs.pendingCount(), 1);
    QCOMPARE(mServer->dialogs.last().text, u"Connected with 127.0.0.1"_s);
    mServer->dialogs.closePending();
    QTRY_COMPARE(next.received, QByteArray("CRA"));
}

void tst_Listener::noticeListsManyAddressesBriefly()
{
    mServer->dialogs.holdOpenBoxes = true;
    std::vector<std::unique_ptr<Terminal>> terminals;
    QStringList listed;
    for (int i = 1; i <= 14; ++i) {
        terminals.push_back(std::make_unique<Terminal>());
        const QString address = u"127.0.1.%1"_s.arg(i);
        QVERIFY(terminals.back()->connectTo(mListener->port(), address));
        if (i <= 10)
            listed << address;
    }
    QTRY_COMPARE(mListener->terminalCount(), 14);
    QCOMPARE(mServer->dialogs.boxes.size(), 1);
    QCOMPARE(mServer->dialogs.last().text,
             u"Connected with "_s + listed.join(u", "_s) + u", and 4 more addresses"_s);
}

void tst_Listener::unattendedNoticesSendCraAtOnceWithoutABox()
{
    mListener = std::make_unique<TerminalListener>(mServer->state, mUnattended);
    mListener->setLimits(relaxedLimits());
    QVERIFY(mListener->start(0));
    mServer->dialogs.holdOpenBoxes = true;
    Terminal terminal;
    QVERIFY(terminal.connectTo(mListener->port()));
    QTRY_COMPARE(terminal.received, QByteArray("CRA"));
    QVERIFY(mServer->dialogs.boxes.isEmpty());
    QCOMPARE(mLog->count(u"horaline.listener: Connected with 127.0.0.1 (socket 1)"_s), 1);
    terminal.send("A12");
    QTRY_COMPARE(terminal.received, QByteArray("CRARINMaria Lopez"));
}

void tst_Listener::parseNetwork_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("address"); // empty: not a network
    QTest::addColumn<int>("prefix");
    QTest::newRow("IPv4 network") << u"192.168.0.0/16"_s << u"192.168.0.0"_s << 16;
    QTest::newRow("blanks around") << u" 10.0.0.0/8 "_s << u"10.0.0.0"_s << 8;
    QTest::newRow("one IPv4 address") << u"10.1.2.3"_s << u"10.1.2.3"_s << 32;
    QTest::newRow("IPv6 network") << u"fe80::/10"_s << u"fe80::"_s << 10;
    QTest::newRow("one IPv6 address") << u"::1"_s << u"::1"_s << 128;
    QTest::newRow("prefix too long") << u"10.0.0.0/33"_s << QString() << 0;
    QTest::newRow("not an address") << u"shop.example/24"_s << QString() << 0;
    QTest::newRow("empty") << QString() << QString() << 0;
}

void tst_Listener::parseNetwork()
{
    QFETCH(QString, text);
    QFETCH(QString, address);
    QFETCH(int, prefix);
    const auto network = TerminalListener::parseNetwork(text);
    if (address.isEmpty()) {
        QVERIFY(!network);
        return;
    }
    QVERIFY(network);
    QCOMPARE(network->first, QHostAddress(address));
    QCOMPARE(network->second, prefix);
}

void tst_Listener::addressOutsideTerminalNetworksIsRefused()
{
    // The default: loopback and the private ranges, no other address.
    for (const char *inside :
         {"127.0.0.1", "10.9.8.7", "172.31.0.1", "192.168.1.20", "::1", "fd12::5"})
        QVERIFY2(mListener->isTerminalAddress(QHostAddress(QLatin1String(inside))), inside);
    // Not link-local either: every host on the wire has such an address.
    for (const char *outside :
         {"8.8.8.8", "172.32.0.1", "192.169.0.1", "2001:db8::1", "169.254.3.4", "fe80::1"})
        QVERIFY2(!mListener->isTerminalAddress(QHostAddress(QLatin1String(outside))), outside);

    mListener->setTerminalNetworks({*TerminalListener::parseNetwork(u"127.0.0.2"_s)});
    mListener->setRefusalLogInterval(50);
    Terminal stranger;
    QVERIFY(stranger.connectTo(mListener->port(), u"127.0.0.3"_s));
    QTRY_COMPARE(stranger.socket.state(), QAbstractSocket::UnconnectedState);
    QCOMPARE(stranger.received, QByteArray());
    QTRY_COMPARE(
        mLog->count(
            u"Refused 1 connection from 127.0.0.3 in the last 50 ms: not in TerminalNetworks"_s),
        1);
    QVERIFY(mServer->dialogs.boxes.isEmpty());
    QCOMPARE(mListener->terminalCount(), 0);
    QCOMPARE(mListener->sockCount(), 0);

    Terminal known;
    QVERIFY(known.connectTo(mListener->port(), u"127.0.0.2"_s));
    QTRY_COMPARE(known.received, QByteArray("CRA"));
    QCOMPARE(mListener->peerAddress(1), QHostAddress(u"127.0.0.2"_s));
}

void tst_Listener::churnLeavesNothingBehind()
{
    mServer->dialogs.holdOpenBoxes = true;
    const auto terminal = std::make_unique<Terminal>();
    QVERIFY(terminal->connectTo(mListener->port()));
    QTRY_COMPARE(mServer->dialogs.pendingCount(), 1);
    mServer->dialogs.closePending();
    QTRY_COMPARE(terminal->received, QByteArray("CRA"));
    const qsizetype children = mListener->children().size();

    // Rounds of connections opened and dropped, the notice open throughout some of them.
    for (int round = 0; round < 4; ++round) {
        std::vector<std::unique_ptr<QTcpSocket>> sockets;
        for (int i = 0; i < 150; ++i) {
            sockets.push_back(std::make_unique<QTcpSocket>());
            sockets.back()->connectToHost(QHostAddress::LocalHost, mListener->port());
        }
        QTRY_VERIFY_WITH_TIMEOUT(mListener->terminalCount() == 151, 30000);
        if (round % 2 == 1)
            mServer->dialogs.closePending();
        sockets.clear();
        QTRY_VERIFY_WITH_TIMEOUT(mListener->terminalCount() == 1, 30000);
    }
    // Sockets go on a later turn of the event loop.
    QTRY_COMPARE(mListener->children().size(), children);
    QCOMPARE(mListener->sockCount(), 1);
    QCOMPARE(mServer->dialogs.pendingCount(), 0);
    QVERIFY(probe(*terminal));
}

void tst_Listener::churnLeavesNoWidgetBehind()
{
    // The real boxes, on the offscreen desktop. No database: nothing is punched here.
    mListener.reset();
    mServer.reset();
    seam::QtDialogs dialogs;
    FakeDesktop desktop;
    FakeClock clock;
    FakePrinting printing;
    ServerState state(dialogs, desktop, clock, printing, Settings());
    QWidget window;
    NoticeBoxes notices(dialogs, &window);
    TerminalListener listener(state, notices);
    listener.setLimits(relaxedLimits());
    QVERIFY(listener.start(0));
    const qsizetype widgets = QApplication::allWidgets().size();

    std::vector<std::unique_ptr<QTcpSocket>> sockets;
    for (int i = 0; i < 100; ++i) {
        sockets.push_back(std::make_unique<QTcpSocket>());
        sockets.back()->connectToHost(QHostAddress::LocalHost, listener.port());
    }
    QTRY_VERIFY_WITH_TIMEOUT(listener.terminalCount() == 100, 30000);
    // One notice for all of them, not a hundred.
    const auto boxes = window.findChildren<QWidget *>(Qt::FindDirectChildrenOnly);
    QCOMPARE(std::count_if(boxes.begin(), boxes.end(), [](QWidget *w) { return w->isWindow(); }),
             1);
    sockets.clear();
    QTRY_VERIFY_WITH_TIMEOUT(listener.terminalCount() == 0, 30000);
    QTRY_COMPARE(QApplication::allWidgets().size(), widgets);
}

void tst_Listener::punchServedWhileTheBoxIsOpen()
{
    mServer->dialogs.holdOpenBoxes = true;
    Terminal terminal;
    QVERIFY(terminal.connectTo(mListener->port()));
    QTRY_COMPARE(mServer->dialogs.pendingCount(), 1);

    terminal.send("A12");
    QTRY_COMPARE(terminal.received, QByteArray("RINMaria Lopez"));
    QCOMPARE(todaysSlots(u"A12"_s).value(0).toString(), u"07:05:00"_s);

    mServer->dialogs.closePending();
    QTRY_COMPARE(terminal.received, QByteArray("RINMaria LopezCRA"));
}

void tst_Listener::reply_data()
{
    QTest::addColumn<QVariantList>("employee"); // id, last name, first name
    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QString>("punched"); // whose row today got in1; empty: no row at all

    const QVariant null;
    QTest::newRow("unknown ID") << QVariantList{u"B1"_s, u"Cruz"_s, u"Ana"_s} << QByteArray("A13")
                                << QByteArray("NRF") << QString();
    QTest::newRow("other letter case") << QVariantList{u"B1"_s, u"Cruz"_s, u"Ana"_s}
                                       << QByteArray("a12") << QByteArray("NRF") << QString();
    QTest::newRow("CR LF after the ID") << QVariantList{u"B1"_s, u"Cruz"_s, u"Ana"_s}
                                        << QByteArray("A12\r\n") << QByteArray("NRF") << QString();
    QTest::newRow("trailing blank") << QVariantList{u"B1"_s, u"Cruz"_s, u"Ana"_s}
                                    << QByteArray("A12 ") << QByteArray("NRF") << QString();
    QTest::newRow("known ID") << QVariantList{u"B1"_s, u"Cruz"_s, u"Ana"_s} << QByteArray("B1")
                              << QByteArray("RINAna Cruz") << u"B1"_s;
    QTest::newRow("NULL first name") << QVariantList{u"B1"_s, u"Cruz"_s, null} << QByteArray("B1")
                                     << QByteArray("RIN Cruz") << u"B1"_s;
    QTest::newRow("NULL last name") << QVariantList{u"B1"_s, null, u"Ana"_s} << QByteArray("B1")
                                    << QByteArray("RINAna ") << u"B1"_s;
    QTest::newRow("no names") << QVariantList{u"B1"_s, null, null} << QByteArray("B1")
                              << QByteArray("RIN ") << u"B1"_s;
    QTest::newRow("Latin-1 ID and names")
        << QVariantList{u"J\u00e9"_s, u"N\u00fa\u00f1ez"_s, u"Jos\u00e9"_s} << QByteArray("J\xe9")
        << QByteArray("RINJos\xe9 N\xfa\xf1"
                      "ez")
        << u"J\u00e9"_s;
}

void tst_Listener::reply()
{
    QFETCH(QVariantList, employee);
    QFETCH(QByteArray, message);
    QFETCH(QByteArray, reply);
    QFETCH(QString, punched);

    QVERIFY(addEmployee(mServer->state.database(), employee[0], employee[1], employee[2]));
    const auto terminal = acceptedTerminal();
    QVERIFY(terminal);
    terminal->send(message);
    QTRY_COMPARE(terminal->received, reply);

    const QList<QVariantList> rows
        = queryRows(mServer->state.database(), u"SELECT emp_id, in1, out1 FROM timesheet"_s);
    if (punched.isEmpty()) {
        QCOMPARE(rows.size(), 0);
    } else {
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows[0][0].toString(), punched);
        QCOMPARE(rows[0][1].toString(), u"07:05:00"_s);
        QVERIFY(rows[0][2].isNull());
    }
}

void tst_Listener::signsInThenOut()
{
    const auto terminal = acceptedTerminal();
    QVERIFY(terminal);
    terminal->send("A12");
    QTRY_COMPARE(terminal->received, QByteArray("RINMaria Lopez"));
    terminal->received.clear();

    mServer->clock.set(2008, 3, 5, 12, 30, 15);
    terminal->send("A12");
    QTRY_COMPARE(terminal->received, QByteArray("OUTMaria Lopez"));
    const QVariantList row = todaysSlots(u"A12"_s);
    QCOMPARE(row.value(0).toString(), u"07:05:00"_s);
    QCOMPARE(row.value(1).toString(), u"12:30:15"_s);
    QVERIFY(row.value(2).isNull());
}

void tst_Listener::punchRepeatedWithinTheWindowWritesNothing()
{
    QCOMPARE(mServer->state.settings().repeatPunchSeconds, 60);
    const auto first = acceptedTerminal();
    const auto second = acceptedTerminal();
    QVERIFY(first && second);
    QSignalSpy changed(&mServer->state, &ServerState::recordsChanged);
    first->send("A12");
    QTRY_COMPARE(first->received, QByteArray("RINMaria Lopez"));
    QCOMPARE(changed.size(), 1);

    // A double tap at the same terminal, and the same ID at another: the same answer, no punch.
    mServer->clock.set(2008, 3, 5, 7, 5, 30);
    first->send("A12");
    QTRY_COMPARE(first->received,
                 QByteArray("RINMaria Lopez"
                            "RINMaria Lopez"));
    mServer->clock.set(2008, 3, 5, 7, 5, 59);
    second->send("A12");
    QTRY_COMPARE(second->received, QByteArray("RINMaria Lopez"));
    QVERIFY(probe(*second));
    QCOMPARE(
        todaysSlots(u"A12"_s),
        (QVariantList{u"07:05:00"_s, QVariant(), QVariant(), QVariant(), QVariant(), QVariant()}));
    QCOMPARE(changed.size(), 1);

    // A minute after the punch it is a new one.
    mServer->clock.set(2008, 3, 5, 7, 6, 0);
    second->send("A12");
    QTRY_COMPARE(second->received, QByteArray("RINMaria LopezNRFOUTMaria Lopez"));
    QCOMPARE(todaysSlots(u"A12"_s).value(1).toString(), u"07:06:00"_s);
    QCOMPARE(changed.size(), 2);
}

void tst_Listener::punchesTellTheListsRefusalsDoNot()
{
    QSignalSpy changed(&mServer->state, &ServerState::recordsChanged);
    const auto terminal = acceptedTerminal();
    QVERIFY(terminal);
    // An unknown ID stores nothing: nothing to read again.
    terminal->send("B7");
    QTRY_COMPARE(terminal->received, QByteArray("NRF"));
    QCOMPARE(changed.size(), 0);

    terminal->send("A12");
    QTRY_COMPARE(terminal->received, QByteArray("NRFRINMaria Lopez"));
    QCOMPARE(changed.size(), 1);
    QCOMPARE(changed.first().first().toString(), u"timesheet"_s);
}

void tst_Listener::twoIdsInOneReadAreOneId()
{
    QVERIFY(addEmployee(mServer->state.database(), u"1234"_s, u"One"_s, u"Ann"_s));
    QVERIFY(addEmployee(mServer->state.database(), u"5678"_s, u"Two"_s, u"Ben"_s));
    const auto terminal = acceptedTerminal();
    QVERIFY(terminal);
    // Two sends with no event processing between them leave in one segment.
    terminal->send("1234");
    terminal->send("5678");
    QTRY_COMPARE(terminal->received, QByteArray("NRF"));
    QCOMPARE(queryValue(mServer->state.database(), u"SELECT count(*) FROM timesheet"_s).toInt(), 0);
}

void tst_Listener::seventhPunchGetsNoReplyAndChangesNothing()
{
    const QVariantList full{
        u"07:00:00"_s, u"10:00:00"_s, u"10:15:00"_s, u"12:00:00"_s, u"13:00:00"_s, u"17:00:00"_s};
    QVERIFY(addTimesheet(mServer->state.database(), u"A12"_s, Today, full));
    const auto terminal = acceptedTerminal();
    QVERIFY(terminal);

    terminal->send("A12");
    // The server says why it did not answer; the next reply the terminal gets is its probe's.
    QVERIFY(unanswered(u"A12"_s));
    QCOMPARE(mLog->count(u"No reply to ID \"A12\" from 127.0.0.1 (socket 1): the day is full"_s),
             1);
    QVERIFY(probe(*terminal));
    QCOMPARE(todaysSlots(u"A12"_s), full);
    QCOMPARE(queryValue(mServer->state.database(), u"SELECT count(*) FROM timesheet"_s).toInt(), 1);
}

void tst_Listener::employeeAddedAfterStartIsFoundAtOnce()
{
    const auto terminal = acceptedTerminal();
    QVERIFY(terminal);
    terminal->send("B7");
    QTRY_COMPARE(terminal->received, QByteArray("NRF"));
    terminal->received.clear();

    QVERIFY(addEmployee(mServer->state.database(), u"B7"_s, u"Reyes"_s, u"Jun"_s));
    terminal->send("B7");
    QTRY_COMPARE(terminal->received, QByteArray("RINJun Reyes"));
}

void tst_Listener::reconnectingTerminalReusesTheFreedIndex()
{
    auto first = acceptedTerminal();
    QVERIFY(first);
    const auto second = acceptedTerminal();
    QVERIFY(second);
    QCOMPARE(mListener->sockCount(), 2);
    first->socket.disconnectFromHost();
    QTRY_VERIFY(!mListener->isConnected(1));
    QCOMPARE(mListener->terminalCount(), 1);
    first.reset();

    // The lowest free index goes back into use.
    const auto third = acceptedTerminal();
    QVERIFY(third);
    QCOMPARE(mListener->sockCount(), 2);
    QCOMPARE(mListener->terminalCount(), 2);
    QVERIFY(mListener->isConnected(1));
    QVERIFY(mListener->isConnected(2));
    QCOMPARE(mListener->peerAddress(1).toString(), u"127.0.0.1"_s);
    third->send("A12");
    QTRY_COMPARE(third->received, QByteArray("RINMaria Lopez"));
    QVERIFY(probe(*second));

    // A terminal closing its end is no error: only the three "Client Accepted" boxes were shown.
    QCOMPARE(mServer->dialogs.boxes.size(), 3);
    for (const seam::Box &box : std::as_const(mServer->dialogs.boxes))
        QCOMPARE(box.title, u"Client Accepted"_s);
}

void tst_Listener::databaseClosedOrFailingSendsNothing()
{
    const auto terminal = acceptedTerminal();
    QVERIFY(terminal);

    // A failing write: the employee is found, the punch cannot be stored.
    QVERIFY(
        execSql(mServer->state.database(), u"ALTER TABLE timesheet RENAME TO timesheet_away"_s));
    terminal->send("A12");
    QVERIFY(unanswered(u"A12"_s));
    QVERIFY2(mLog->lines()
                 .filter(u"No reply to ID \"A12\""_s)
                 .first()
                 .contains(u"the database failed: "_s),
             qPrintable(mLog->lines().join(u'\n')));
    QVERIFY(probe(*terminal));
    terminal->received.clear();
    QVERIFY(
        execSql(mServer->state.database(), u"ALTER TABLE timesheet_away RENAME TO timesheet"_s));

    mLog->clear();
    mServer->state.database().close();
    terminal->send("A12");
    QVERIFY(unanswered(u"A12"_s));
    QCOMPARE(mLog->count(
                 u"No reply to ID \"A12\" from 127.0.0.1 (socket 1): the database is not open"_s),
             1);
    // Nothing is sent while the database is closed, and the terminal is not left waiting
    // either: its connection closes at once, which it shows as "not confirmed".
    QTRY_COMPARE(terminal->socket.state(), QAbstractSocket::UnconnectedState);
    QCOMPARE(terminal->received, QByteArray());
    // Not even "NRF": a probe on a new connection closes it the same way.
    const auto again = acceptedTerminal();
    QVERIFY(again);
    again->send("PROBE");
    QVERIFY(unanswered(u"PROBE"_s));
    QTRY_COMPARE(again->socket.state(), QAbstractSocket::UnconnectedState);
    QCOMPARE(again->received, QByteArray());
    QVERIFY(mListener->isListening());

    // Still running: with the database back a terminal connecting again is served.
    QVERIFY(mServer->database.open(mServer->state.database()));
    const auto back = acceptedTerminal();
    QVERIFY(back);
    back->send("A12");
    QTRY_COMPARE(back->received, QByteArray("RINMaria Lopez"));
    QCOMPARE(queryValue(mServer->state.database(), u"SELECT count(*) FROM timesheet"_s).toInt(), 1);
    QCOMPARE(mServer->dialogs.boxes.size(), 3);
}

void tst_Listener::manyTerminalsAtOnceEachGetTheirOwnReply()
{
    constexpr int Count = 20;
    std::vector<std::unique_ptr<Terminal>> terminals;
    for (int i = 0; i < Count; ++i) {
        QVERIFY(addEmployee(
            mServer->state.database(), u"T%1"_s.arg(i), u"Last%1"_s.arg(i), u"First%1"_s.arg(i)));
        terminals.push_back(acceptedTerminal());
        QVERIFY(terminals.back());
    }
    // All sent before the server gets to run, so they are served together.
    for (int i = 0; i < Count; ++i)
        terminals[i]->send(u"T%1"_s.arg(i).toLatin1());
    for (int i = 0; i < Count; ++i)
        QTRY_COMPARE(terminals[i]->received, u"RINFirst%1 Last%1"_s.arg(i).toLatin1());
    QCOMPARE(queryValue(mServer->state.database(),
                        u"SELECT count(*) FROM timesheet WHERE in1 = '07:05:00'"_s)
                 .toInt(),
             Count);
}

void tst_Listener::failedPunchAmongOthersIsTheOnlyOneUnanswered()
{
    QVERIFY(addEmployee(mServer->state.database(), u"B1"_s, u"Cruz"_s, u"Ana"_s));
    QVERIFY(addEmployee(mServer->state.database(), u"C3"_s, u"Diaz"_s, u"Luz"_s));
    // The database refuses B1's punch only.
    if (TestEngine::isPostgres()) {
        QVERIFY(execSql(mServer->state.database(),
                        u"CREATE FUNCTION refuse_b1() RETURNS trigger LANGUAGE plpgsql AS $$ "
                        "BEGIN IF NEW.emp_id = 'B1' THEN RAISE EXCEPTION 'refused'; END IF; "
                        "RETURN NEW; END $$"_s));
        QVERIFY(execSql(mServer->state.database(),
                        u"CREATE TRIGGER refuse_b1 BEFORE INSERT ON timesheet FOR EACH ROW "
                        "EXECUTE FUNCTION refuse_b1()"_s));
    } else {
        QVERIFY(execSql(mServer->state.database(),
                        u"CREATE TRIGGER refuse_b1 BEFORE INSERT ON timesheet WHEN NEW.emp_id = "
                        "'B1' BEGIN SELECT RAISE(ABORT, 'refused'); END"_s));
    }
    const auto first = acceptedTerminal();
    const auto second = acceptedTerminal();
    const auto third = acceptedTerminal();
    QVERIFY(first && second && third);
    first->send("A12");
    second->send("B1");
    third->send("C3");
    QTRY_COMPARE(first->received, QByteArray("RINMaria Lopez"));
    QTRY_COMPARE(third->received, QByteArray("RINLuz Diaz"));
    QVERIFY(unanswered(u"B1"_s));
    QVERIFY(probe(*second));

    const QList<QVariantList> rows = queryRows(
        mServer->state.database(), u"SELECT emp_id, in1 FROM timesheet ORDER BY row_key"_s);
    QCOMPARE(rows.size(), 2);
    QCOMPARE(rows[0][0].toString(), u"A12"_s);
    QCOMPARE(rows[1][0].toString(), u"C3"_s);
}

void tst_Listener::connectionsBeyondTheLastIndexAreRefused()
{
    mListener->setSockLimit(2);
    mListener->setRefusalLogInterval(50);
    auto first = acceptedTerminal();
    QVERIFY(first);
    const auto second = acceptedTerminal();
    QVERIFY(second);

    Terminal third;
    QVERIFY(third.connectTo(mListener->port()));
    QTRY_COMPARE(third.socket.state(), QAbstractSocket::UnconnectedState);
    QCOMPARE(third.received, QByteArray());
    QCOMPARE(mListener->sockCount(), 2);
    QCOMPARE(mServer->dialogs.boxes.size(), 2);
    QTRY_COMPARE(mLog->count(u"Refused 1 connection from 127.0.0.1 in the last 50 ms: 2 "
                             "terminals are connected already"_s),
                 1);

    QVERIFY(mListener->isListening());
    second->send("A12");
    QTRY_COMPARE(second->received, QByteArray("RINMaria Lopez"));

    // The limit counts terminals connected now: once one has gone, another is served.
    first->socket.disconnectFromHost();
    QTRY_COMPARE(mListener->terminalCount(), 1);
    const auto fourth = acceptedTerminal();
    QVERIFY(fourth);
    QVERIFY(mListener->isConnected(1));
    QVERIFY(probe(*fourth));
}

void tst_Listener::burstOfConnectionsThenAPunch()
{
    constexpr int Count = 500;
    std::vector<std::unique_ptr<QTcpSocket>> sockets;
    for (int i = 0; i < Count; ++i) {
        sockets.push_back(std::make_unique<QTcpSocket>());
        sockets.back()->connectToHost(QHostAddress::LocalHost, mListener->port());
        // Half of them go again before the server has even seen them.
        if (i % 2 == 1)
            sockets.back()->abort();
    }
    // The server accepts while the event loop runs; the kernel's queue holds the rest meanwhile.
    auto settled = [&sockets] {
        return std::all_of(sockets.begin(), sockets.end(), [](const auto &socket) {
            return socket->state() == QAbstractSocket::ConnectedState
                   || socket->state() == QAbstractSocket::UnconnectedState;
        });
    };
    QTRY_VERIFY_WITH_TIMEOUT(settled(), 30000);
    const auto connected = std::count_if(sockets.begin(), sockets.end(), [](const auto &socket) {
        return socket->state() == QAbstractSocket::ConnectedState;
    });
    QCOMPARE(connected, Count / 2);
    sockets.clear();
    // Every connection of the burst has gone from the server too.
    QTRY_VERIFY_WITH_TIMEOUT(mListener->terminalCount() == 0 && mListener->sockCount() == 0, 30000);

    const int before = mListener->terminalCount();
    const auto terminal = acceptedTerminal();
    QVERIFY(terminal);
    QVERIFY(mListener->terminalCount() > before);
    terminal->send("A12");
    QTRY_COMPARE(terminal->received, QByteArray("RINMaria Lopez"));
}

void tst_Listener::hugeOrBinaryMessage_data()
{
    QTest::addColumn<QByteArray>("message");
    QTest::newRow("1 MiB") << QByteArray(1 << 20, 'A');
    QByteArray garbage(256 * 1024, '\0');
    QRandomGenerator generator(20080305);
    for (char &c : garbage)
        c = char(generator.bounded(256));
    QTest::newRow("binary garbage") << garbage;
    QTest::newRow("NUL bytes around an ID") << QByteArray("\0A12\0", 5);
}

void tst_Listener::hugeOrBinaryMessage()
{
    QFETCH(QByteArray, message);
    const auto sender = acceptedTerminal();
    QVERIFY(sender);
    sender->send(message);

    // Until the server has read everything sent: nothing left on the terminal's side, in the
    // kernel between them, or in the server's socket.
    QTcpSocket *serverSide = nullptr;
    for (QTcpSocket *socket : mListener->findChildren<QTcpSocket *>()) {
        if (socket->peerPort() == sender->socket.localPort())
            serverSide = socket;
    }
    QVERIFY(serverSide);
    auto queued = [](qintptr descriptor, unsigned long request) {
        int bytes = -1;
        return ::ioctl(int(descriptor), request, &bytes) == 0 ? bytes : -1;
    };
    QTRY_VERIFY_WITH_TIMEOUT(sender->socket.bytesToWrite() == 0
                                 && queued(sender->socket.socketDescriptor(), SIOCOUTQ) == 0
                                 && queued(serverSide->socketDescriptor(), FIONREAD) == 0
                                 && serverSide->bytesAvailable() == 0,
                             30000);

    // So this ID is read on its own, and its reply comes after those to every read before it.
    sender->send("A12");
    QTRY_VERIFY(sender->received.endsWith("RINMaria Lopez"));
    // However the server split the data into reads, each one was answered "NRF".
    const QByteArray before = sender->received.chopped(qsizetype(sizeof("RINMaria Lopez") - 1));
    QVERIFY(!before.isEmpty());
    QCOMPARE(before.size() % 3, 0);
    QCOMPARE(before, QByteArray("NRF").repeated(before.size() / 3));
    QCOMPARE(queryValue(mServer->state.database(), u"SELECT count(*) FROM timesheet"_s).toInt(), 1);

    // The server goes on serving, that terminal and others.
    QVERIFY(probe(*sender));
    const auto other = acceptedTerminal();
    QVERIFY(other);
    // Past the minute in which a punch repeats the last one.
    mServer->clock.set(2008, 3, 5, 12, 0, 0);
    other->send("A12");
    QTRY_COMPARE(other->received, QByteArray("OUTMaria Lopez"));
}

void tst_Listener::repliesHeldBackReachASlowReaderWholeAndInOrder_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("nameLength");
    QTest::addColumn<bool>("alongsideAnother");
    // On loopback the kernels hold about 5 KiB of this terminal's replies, some 10 of the long
    // ones and some 19 of the shorter ones; the rest wait in the server. The kernel takes part of
    // the long reply that no longer fits and none of the shorter one, so both ways into the
    // server's buffer are taken. Four times that in all, well under the limit at which a
    // terminal that does not read is closed.
    QTest::newRow("long replies") << 40 << 500 << false;
    QTest::newRow("shorter replies") << 80 << 250 << false;
    // Each ID served together with another terminal's, their replies left to wait for the
    // sender's thread: there the kernel stops taking them.
    QTest::newRow("long replies, sent with others") << 40 << 500 << true;
}

void tst_Listener::repliesHeldBackReachASlowReaderWholeAndInOrder()
{
    QFETCH(int, count);
    QFETCH(int, nameLength);
    QFETCH(bool, alongsideAnother);
    const QList<QByteArray> replies = addSlowEmployees(count, nameLength);
    QCOMPARE(replies.size(), count);
    QPointer<QTcpSocket> serverSide;
    const auto terminal = slowTerminal(&serverSide);
    QVERIFY(terminal);
    const auto other = alongsideAnother ? acceptedTerminal() : nullptr;
    QVERIFY(other || !alongsideAnother);
    if (alongsideAnother)
        mListener->setRepliesPaused(true);

    // One ID at a time, each served before the next is sent, so each is a read of its own; the
    // terminal reads nothing meanwhile.
    QByteArray expected;
    QSignalSpy punched(&mServer->state, &ServerState::recordsChanged);
    for (int i = 0; i < count; ++i) {
        // Both arrive before the server runs, and are served together.
        if (other) {
            other->send("NOBODY");
            QVERIFY(other->socket.flush());
        }
        QVERIFY(terminal->send(u"S%1"_s.arg(i, 3, 10, QLatin1Char('0')).toLatin1()));
        QVERIFY(punched.wait(5000));
        QCOMPARE(queryValue(mServer->state.database(), u"SELECT count(*) FROM timesheet"_s).toInt(),
                 i + 1);
        expected += replies[i];
    }
    QVERIFY(serverSide);
    QCOMPARE(mListener->terminalCount(), alongsideAnother ? 2 : 1);
    mListener->setRepliesPaused(false);
    if (other)
        QTRY_COMPARE(other->received, QByteArray("NRF").repeated(count));

    // What neither the terminal's kernel has received nor the server's kernel holds to send is
    // held by the server itself. (The server's kernel counts what it sent and the terminal has
    // not acknowledged yet as well: if anything, this is less than the server holds.)
    const int unread = terminal->unread();
    int kernelHolds = -1;
    QVERIFY(::ioctl(int(serverSide->socketDescriptor()), SIOCOUTQ, &kernelHolds) == 0);
    QVERIFY(unread >= 0 && kernelHolds >= 0);
    const qsizetype heldByServer = expected.size() - unread - kernelHolds;
    QVERIFY2(heldByServer > expected.size() / 4,
             qPrintable(u"replies %1 bytes: %2 unread by the terminal, %3 in the server's kernel"_s
                            .arg(expected.size())
                            .arg(unread)
                            .arg(kernelHolds)));

    // The terminal reads again: every reply, whole, once, in order, and then the reply to an ID
    // sent after them all.
    QVERIFY(terminal->send("PROBE"));
    QVERIFY(QTest::qWaitFor(
        [&] {
            terminal->read();
            return terminal->received.endsWith("NRF") || terminal->closed;
        },
        10000));
    QVERIFY(!terminal->closed);
    QCOMPARE(terminal->received.size(), expected.size() + 3);
    QCOMPARE(terminal->received, expected + "NRF");

    // Nothing waits any more, and the next reply comes on its own.
    terminal->received.clear();
    mServer->clock.set(2008, 3, 5, 12, 0, 0);
    QVERIFY(terminal->send("S000"));
    const QByteArray next = "OUT" + replies[0].mid(3);
    QVERIFY(QTest::qWaitFor(
        [&] {
            terminal->read();
            return terminal->received.size() >= next.size() || terminal->closed;
        },
        5000));
    QCOMPARE(terminal->received, next);
    QCOMPARE(serverSide->bytesToWrite(), 0);
    QCOMPARE(queryValue(mServer->state.database(),
                        u"SELECT count(*) FROM timesheet WHERE out1 IS NOT NULL"_s)
                 .toInt(),
             1);
}

void tst_Listener::terminalThatDoesNotReadIsClosedBeyondTheUnreadLimit()
{
    constexpr qsizetype UnreadLimit = 64 * 1024;
    // About 1 KiB a reply: the server holds more than the limit after some 70 of them.
    constexpr int Count = 140;
    const QList<QByteArray> replies = addSlowEmployees(Count, 1000);
    QCOMPARE(replies.size(), Count);
    QPointer<QTcpSocket> serverSide;
    const auto terminal = slowTerminal(&serverSide);
    QVERIFY(terminal);

    const QString closedLine = u"Closed socket 1 (127.0.0.1): it does not read its replies"_s;
    QSignalSpy punched(&mServer->state, &ServerState::recordsChanged);
    QByteArray expected;
    int served = 0;
    bool closed = false;
    // Bounded: at about twice the limit a terminal that has not been closed never will be.
    while (!closed && served < Count) {
        const qsizetype before = punched.size();
        QVERIFY(terminal->send(u"S%1"_s.arg(served, 3, 10, QLatin1Char('0')).toLatin1()));
        QVERIFY(QTest::qWaitFor(
            [&] { return punched.size() > before || mLog->count(closedLine) > 0; }, 5000));
        closed = mLog->count(closedLine) > 0;
        if (punched.size() > before)
            expected += replies[served++];
    }
    // Closed once the replies it left unread were more than the limit, not before; the ID that
    // came then was not punched, and every one before it was.
    QVERIFY(closed);
    QCOMPARE(mLog->count(closedLine), 1);
    QVERIFY2(expected.size() > UnreadLimit, qPrintable(QString::number(expected.size())));
    QCOMPARE(queryValue(mServer->state.database(), u"SELECT count(*) FROM timesheet"_s).toInt(),
             served);
    QTRY_COMPARE(mListener->terminalCount(), 0);
    QVERIFY(!mListener->isConnected(1));

    // The terminal sees its connection end; what reached it is the start of its replies, in
    // order, and nothing else.
    QVERIFY(QTest::qWaitFor(
        [&] {
            terminal->read();
            return terminal->closed;
        },
        5000));
    QVERIFY(expected.startsWith(terminal->received));

    // Others are served as before.
    QVERIFY(mListener->isListening());
    const auto other = acceptedTerminal();
    QVERIFY(other);
    other->send("A12");
    QTRY_COMPARE(other->received, QByteArray("RINMaria Lopez"));
}

void tst_Listener::repliesWaitingToBeSentKeepTheirOrder()
{
    QVERIFY(addEmployee(mServer->state.database(), u"B1"_s, u"Cruz"_s, u"Ana"_s));
    mServer->dialogs.holdOpenBoxes = true;
    Terminal first;
    Terminal second;
    QVERIFY(first.connectTo(mListener->port()));
    QVERIFY(second.connectTo(mListener->port()));
    QTRY_COMPARE(mListener->terminalCount(), 2);
    QCOMPARE(mServer->dialogs.pendingCount(), 1);

    // The replies of a batch wait to be sent; then a reply of a batch of its own, which would
    // otherwise go at once, and the notice's "CRA" come after them.
    mListener->setRepliesPaused(true);
    QSignalSpy punched(&mServer->state, &ServerState::recordsChanged);
    first.send("A12");
    second.send("B1");
    QVERIFY(punched.wait(5000));
    QCOMPARE(queryValue(mServer->state.database(), u"SELECT count(*) FROM timesheet"_s).toInt(), 2);
    mServer->clock.set(2008, 3, 5, 12, 0, 0);
    first.send("A12");
    QVERIFY(punched.wait(5000));
    QCOMPARE(todaysSlots(u"A12"_s).value(1).toString(), u"12:00:00"_s);
    mServer->dialogs.closePending();

    mListener->setRepliesPaused(false);
    QTRY_COMPARE(first.received, QByteArray("RINMaria LopezOUTMaria LopezCRA"));
    QTRY_COMPARE(second.received, QByteArray("RINAna CruzCRA"));
    QVERIFY(probe(first));
    QVERIFY(probe(second));
}

void tst_Listener::replyToATerminalThatLeftReachesNoOther()
{
    QVERIFY(addEmployee(mServer->state.database(), u"B1"_s, u"Cruz"_s, u"Ana"_s));
    auto leaving = acceptedTerminal();
    const auto staying = acceptedTerminal();
    QVERIFY(leaving && staying);
    const QTcpSocket *leavingEnd = serverSide(*leaving);
    QVERIFY(leavingEnd);
    const qintptr leavingDescriptor = leavingEnd->socketDescriptor();

    // Both punched in one batch, their replies waiting to be sent; meanwhile the terminal
    // leaves, and the next one to connect gets its socket index and its descriptor.
    mListener->setRepliesPaused(true);
    QSignalSpy punched(&mServer->state, &ServerState::recordsChanged);
    leaving->send("A12");
    staying->send("B1");
    QVERIFY(punched.wait(5000));
    QCOMPARE(queryValue(mServer->state.database(), u"SELECT count(*) FROM timesheet"_s).toInt(), 2);
    leaving->socket.abort();
    leaving.reset();
    QTRY_COMPARE(mListener->terminalCount(), 1);
    const auto next = acceptedTerminal();
    QVERIFY(next);
    QVERIFY(mListener->isConnected(1));
    const QTcpSocket *nextEnd = serverSide(*next);
    QVERIFY(nextEnd);
    QCOMPARE(nextEnd->socketDescriptor(), leavingDescriptor);

    // The reply to the terminal that left goes nowhere; the punch stands, and the log says so.
    mListener->setRepliesPaused(false);
    QTRY_COMPARE(staying->received, QByteArray("RINAna Cruz"));
    QVERIFY(probe(*next));
    QCOMPARE(next->received, QByteArray("NRF"));
    QTRY_COMPARE(mLog->count(u"ID \"A12\" was punched, but socket 1 closed before the reply"_s), 1);
    QCOMPARE(todaysSlots(u"A12"_s).value(0).toString(), u"07:05:00"_s);
}

void tst_Listener::terminalAcceptedWithTheLastDescriptorIsServed()
{
    QVERIFY(addEmployee(mServer->state.database(), u"B1"_s, u"Cruz"_s, u"Ana"_s));
    // Accepting the next connection fails meanwhile, and pauses.
    mListener->setRetryInterval(200);
    // Two descriptors left: the terminal's own socket and the server's end of it; none for the
    // server's second one, through which replies go out from the sender's thread.
    DescriptorsTaken taken(2);
    QVERIFY(taken.isTaken());
    const auto last = std::make_unique<Terminal>();
    const bool connected = last->connectTo(mListener->port());
    const bool accepted
        = connected && QTest::qWaitFor([this] { return mListener->terminalCount() == 1; }, 5000);
    QVERIFY(taken.release());
    QVERIFY(accepted);
    QTRY_COMPARE(last->received, QByteArray("CRA"));
    last->received.clear();
    const QTcpSocket *lastEnd = serverSide(*last);
    QVERIFY(lastEnd);
    QCOMPARE(descriptorsFor(lastEnd->socketDescriptor()), 1);

    // Its replies go out from the serving thread, alone and in a batch with another terminal's.
    const auto other = acceptedTerminal();
    QVERIFY(other);
    const QTcpSocket *otherEnd = serverSide(*other);
    QVERIFY(otherEnd);
    QCOMPARE(descriptorsFor(otherEnd->socketDescriptor()), 2);
    last->send("A12");
    QTRY_COMPARE(last->received, QByteArray("RINMaria Lopez"));
    mServer->clock.set(2008, 3, 5, 12, 0, 0);
    last->send("A12");
    QVERIFY(last->socket.flush());
    other->send("B1");
    QVERIFY(other->socket.flush());
    QTRY_COMPARE(last->received, QByteArray("RINMaria LopezOUTMaria Lopez"));
    QTRY_COMPARE(other->received, QByteArray("RINAna Cruz"));
    QVERIFY(probe(*last));
}

QTEST_MAIN(tst_Listener)
void tst_Listener::enumerationIsSlowedThenClosed()
{
    qint64 now = 1000;
    mListener->setSteadyClock([&now] { return now; });
    mListener->setLimits(TerminalGuard::Limits());
    const TerminalGuard::Limits limits = mListener->limits();
    const QString from = u"127.0.0.2"_s;

    for (int i = 0; i <= limits.burst; ++i)
        QVERIFY(addEmployee(mServer->state.database(), u"R%1"_s.arg(i), u"Last"_s, u"First"_s));
    Terminal prober;
    QVERIFY(prober.connectTo(mListener->port(), from));
    QTRY_COMPARE(prober.received, QByteArray("CRA"));
    prober.received.clear();
    // IDs one after another, each once the last is answered: a burst is served at once, then
    // they wait for the steady clock to move (it stands still here).
    for (int i = 0; i < limits.burst; ++i) {
        prober.send(u"R%1"_s.arg(i).toLatin1());
        QTRY_COMPARE(prober.received, QByteArray("RINFirst Last").repeated(i + 1));
    }
    prober.send(u"R%1"_s.arg(limits.burst).toLatin1());
    QTRY_COMPARE(mListener->waitingIds(from), 1);
    now += qint64(1000 / limits.idsPerSecond);
    QTRY_COMPARE(prober.received, QByteArray("RINFirst Last").repeated(limits.burst + 1));
    QCOMPARE(mListener->waitingIds(from), 0);

    // IDs that match nobody, at the rate: after a few in a row the address is slowed down, and
    // that is said once.
    now += 10000;
    prober.received.clear();
    for (int i = 0; i < limits.nrfInARow; ++i) {
        prober.send(QByteArray::number(9000 + i));
        QTRY_COMPARE(prober.received, QByteArray("NRF").repeated(i + 1));
    }
    QCOMPARE(mLog->count(u"Slowing down 127.0.0.2: %1 IDs in a row matched no employee"_s.arg(
                 limits.nrfInARow)),
             1);
    prober.send("9100");
    QTRY_COMPARE(mListener->waitingIds(from), 1);

    // Meanwhile a terminal at another address is served at once.
    Terminal person;
    QVERIFY(person.connectTo(mListener->port(), u"127.0.0.3"_s));
    QTRY_COMPARE(person.received, QByteArray("CRA"));
    person.send("A12");
    QTRY_COMPARE(person.received, QByteArray("CRARINMaria Lopez"));

    // Once the pause is over the waiting ID is served, and the next pause is longer.
    now += limits.firstPauseMs;
    QTRY_COMPARE(prober.received, QByteArray("NRF").repeated(limits.nrfInARow + 1));
    QCOMPARE(mListener->waitingIds(from), 0);
    now += limits.firstPauseMs;
    prober.send("9101");
    QTRY_COMPARE(mListener->waitingIds(from), 1);

    // Sending on without waiting fills what may wait; one more closes the connection.
    for (int waiting = 2; waiting <= limits.waitingLimit; ++waiting) {
        prober.send(QByteArray::number(9100 + waiting));
        QTRY_COMPARE(mListener->waitingIds(from), waiting);
    }
    prober.send("9999");
    QTRY_COMPARE(prober.socket.state(), QAbstractSocket::UnconnectedState);
    QCOMPARE(mListener->waitingIds(from), 0);
    QCOMPARE(mLog->count(u"Closed socket 1 (127.0.0.2): more than %1 IDs wait to be served"_s.arg(
                 limits.waitingLimit)),
             1);
    // Said once, however many IDs it tried.
    QCOMPARE(mLog->count(u"Slowing down 127.0.0.2"_s), 1);
    // None of what waited was looked up.
    QCOMPARE(prober.received, QByteArray("NRF").repeated(limits.nrfInARow + 1));
    person.send("A12");
    QTRY_COMPARE(person.received,
                 QByteArray("CRARINMaria Lopez"
                            "RINMaria Lopez"));
}

void tst_Listener::peopleAtTheirPaceAreNeverSlowed()
{
    qint64 now = 1000;
    mListener->setSteadyClock([&now] { return now; });
    mListener->setLimits(TerminalGuard::Limits());
    const int terminals = mListener->limits().connections;
    QCOMPARE(terminals, mServer->state.settings().terminalsPerAddress);
    // As many terminals as one address may have, each used by people one after another: an ID
    // every three seconds at each, a mistyped one among them now and then.
    std::vector<std::unique_ptr<Terminal>> pool;
    for (int t = 0; t < terminals; ++t) {
        QVERIFY(addEmployee(mServer->state.database(), u"P%1"_s.arg(t), u"Last"_s, u"First"_s));
        pool.push_back(acceptedTerminal());
        QVERIFY(pool.back());
    }
    std::vector<int> punches(size_t(terminals), 0);
    for (int round = 0; round < 6; ++round) {
        now += 3000;
        mServer->clock.set(QDateTime(Today, QTime(8, round * 2)));
        std::vector<QByteArray> expected;
        for (int t = 0; t < terminals; ++t) {
            Terminal &terminal = *pool[size_t(t)];
            terminal.received.clear();
            const bool typo = (round + t) % 4 == 0;
            terminal.send(typo ? "P99" : u"P%1"_s.arg(t).toLatin1());
            if (typo)
                expected.push_back("NRF");
            else
                expected.push_back(punches[size_t(t)]++ % 2 == 0 ? "RINFirst Last"
                                                                 : "OUTFirst Last");
        }
        for (int t = 0; t < terminals; ++t)
            QTRY_COMPARE(pool[size_t(t)]->received, expected[size_t(t)]);
        QCOMPARE(mListener->waitingIds(u"127.0.0.1"_s), 0);
    }
    QCOMPARE(mLog->count(u"Slowing down"_s), 0);
}

void tst_Listener::terminalsPerAddressThenAnotherAddressIsServed()
{
    TerminalGuard::Limits limits;
    limits.connections = mServer->state.settings().terminalsPerAddress;
    QCOMPARE(limits.connections, 8);
    mListener->setLimits(limits);
    mListener->setRefusalLogInterval(50);
    std::vector<std::unique_ptr<Terminal>> held;
    for (int i = 0; i < limits.connections; ++i) {
        held.push_back(std::make_unique<Terminal>());
        QVERIFY(held.back()->connectTo(mListener->port(), u"127.0.0.2"_s));
        QTRY_COMPARE(held.back()->received, QByteArray("CRA"));
    }
    // One more from there is closed at once; the others stay.
    Terminal extra;
    QVERIFY(extra.connectTo(mListener->port(), u"127.0.0.2"_s));
    QTRY_COMPARE(extra.socket.state(), QAbstractSocket::UnconnectedState);
    QCOMPARE(extra.received, QByteArray());
    QCOMPARE(mListener->terminalCount(), limits.connections);
    QTRY_COMPARE(mLog->count(u"Refused 1 connection from 127.0.0.2 in the last 50 ms: it has 8 "
                             "connections open (TerminalsPerAddress)"_s),
                 1);

    // Another address is served.
    Terminal other;
    QVERIFY(other.connectTo(mListener->port(), u"127.0.0.3"_s));
    QTRY_COMPARE(other.received, QByteArray("CRA"));
    other.send("A12");
    QTRY_COMPARE(other.received, QByteArray("CRARINMaria Lopez"));

    // One gone, one more may come.
    held.front()->socket.disconnectFromHost();
    QTRY_COMPARE(mListener->terminalCount(), limits.connections);
    Terminal again;
    QVERIFY(again.connectTo(mListener->port(), u"127.0.0.2"_s));
    QTRY_COMPARE(again.received, QByteArray("CRA"));
    QVERIFY(probe(again));
}

void tst_Listener::refusalsAreOneLinePerAddress()
{
    mListener->setTerminalNetworks({*TerminalListener::parseNetwork(u"127.0.0.1"_s)});
    // Longer than the burst takes: each address's count comes in one line.
    mListener->setRefusalLogInterval(60000);
    const QList<QPair<QString, int>> bursts = {{u"127.0.0.5"_s, 300}, {u"127.0.0.6"_s, 40}};
    for (const auto &[from, count] : bursts) {
        for (int i = 0; i < count; ++i) {
            Terminal stranger;
            QVERIFY(stranger.connectTo(mListener->port(), from));
            QTRY_COMPARE(stranger.socket.state(), QAbstractSocket::UnconnectedState);
        }
    }
    QCOMPARE(mLog->count(u"Refused"_s), 0);
    mListener->setRefusalLogInterval(1);
    QTRY_COMPARE(mLog->count(u"Refused"_s), 2);
    QCOMPARE(
        mLog->count(
            u"Refused 300 connections from 127.0.0.5 in the last 1 ms: not in TerminalNetworks"_s),
        1);
    QCOMPARE(
        mLog->count(
            u"Refused 40 connections from 127.0.0.6 in the last 1 ms: not in TerminalNetworks"_s),
        1);
    // Nothing new, nothing logged.
    QTest::qWait(20);
    QCOMPARE(mLog->count(u"Refused"_s), 2);
}

void tst_Listener::descriptorLimitReachedThroughConnections()
{
    constexpr int PauseMs = 200;
    constexpr int Waiting = 60;
    mListener->setRetryInterval(PauseMs);
    // Connections made before the limit is lowered: their own ends are open already, and the
    // server's wait in the listening queue until it accepts them.
    std::vector<std::unique_ptr<QTcpSocket>> terminals;
    for (int i = 0; i < Waiting; ++i) {
        terminals.push_back(std::make_unique<QTcpSocket>());
        terminals.back()->connectToHost(QHostAddress::LocalHost, mListener->port());
    }
    for (const auto &terminal : terminals)
        QVERIFY(terminal->waitForConnected(5000));
    rlimit saved{};
    QVERIFY(::getrlimit(RLIMIT_NOFILE, &saved) == 0);
    const auto restore = qScopeGuard([&saved] { ::setrlimit(RLIMIT_NOFILE, &saved); });
    // Room for a few of them: each takes two descriptors in the server.
    int highest = 0;
    const QStringList open
        = QDir(u"/proc/self/fd"_s)
              .entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot);
    for (const QString &name : open)
        highest = std::max(highest, name.toInt());
    QVERIFY(highest >= Waiting);
    // Descriptors closed earlier leave gaps below the highest, which new ones would take first:
    // they are filled, so that the room is the few numbers above it.
    std::vector<int> gaps;
    for (;;) {
        const int fd = ::dup(0);
        if (fd < 0)
            break;
        if (fd > highest) {
            ::close(fd);
            break;
        }
        gaps.push_back(fd);
    }
    const auto closeGaps = qScopeGuard([&gaps] {
        for (const int fd : gaps)
            ::close(fd);
    });
    rlimit tight = saved;
    tight.rlim_cur = rlim_t(highest + 1 + 8);
    QVERIFY(::setrlimit(RLIMIT_NOFILE, &tight) == 0);

    // The listener accepts what it can, then runs out and waits: it does not keep trying.
    QTRY_VERIFY(mListener->acceptFailures() > 0);
    const int acceptedAtLimit = mListener->terminalCount();
    QVERIFY(acceptedAtLimit > 0 && acceptedAtLimit < Waiting);
    timespec cpuBefore{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpuBefore);
    const int failuresBefore = mListener->acceptFailures();
    constexpr int Pauses = 5;
    QTest::qWait(Pauses * PauseMs);
    timespec cpuAfter{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpuAfter);
    const double cpuMs = double(cpuAfter.tv_sec - cpuBefore.tv_sec) * 1e3
                         + double(cpuAfter.tv_nsec - cpuBefore.tv_nsec) / 1e6;
    const int failures = mListener->acceptFailures() - failuresBefore;
    // One failed accept a pause at most (a spinning listener fails thousands of times), and
    // the process nearly idle meanwhile.
    QVERIFY2(failures <= Pauses + 1, qPrintable(u"%1 failed accepts"_s.arg(failures)));
    QVERIFY2(cpuMs < Pauses * PauseMs / 4.0, qPrintable(u"%1 ms of CPU time"_s.arg(cpuMs)));
    QCOMPARE(mListener->terminalCount(), acceptedAtLimit);
    QCOMPARE(mLog->count(u"Cannot accept a terminal"_s), 1);
    QVERIFY(mListener->isListening());

    // Connections that close give their descriptors back: as many others are accepted in
    // their place, still under the lowered limit.
    for (int i = 0; i < acceptedAtLimit; ++i)
        terminals[size_t(i)]->abort();
    QTRY_VERIFY_WITH_TIMEOUT(mListener->sockCount() > acceptedAtLimit
                                 || mListener->terminalCount() == acceptedAtLimit,
                             10000);
    QTRY_COMPARE_WITH_TIMEOUT(mListener->terminalCount(), acceptedAtLimit, 10000);
    // The limit back where it was, every one of the rest is.
    QCOMPARE(::setrlimit(RLIMIT_NOFILE, &saved), 0);
    QTRY_COMPARE_WITH_TIMEOUT(mListener->terminalCount(), Waiting - acceptedAtLimit, 10000);
    QVERIFY(mLog->count(u"Accepting terminals again"_s) >= 1);
}

void tst_Listener::listenAddressBindsOneAddress()
{
    TerminalListener listener(mServer->state, mUnattended);
    listener.setListenAddress(QHostAddress(u"127.0.0.2"_s));
    QVERIFY(listener.start(0));
    QTcpSocket elsewhere;
    elsewhere.connectToHost(QHostAddress(u"127.0.0.1"_s), listener.port());
    QVERIFY(!elsewhere.waitForConnected(5000));
    QCOMPARE(elsewhere.error(), QAbstractSocket::ConnectionRefusedError);
    QTcpSocket there;
    there.connectToHost(QHostAddress(u"127.0.0.2"_s), listener.port());
    QVERIFY(there.waitForConnected(5000));
    QTRY_COMPARE(listener.terminalCount(), 1);
}

#include "tst_listener.moc"
