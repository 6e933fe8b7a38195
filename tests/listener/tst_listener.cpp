#include "protocol.h"
#include "terminallistener.h"
#include "testdatabase.h"

#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTest>

#include <algorithm>
#include <memory>
#include <sys/resource.h>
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

    bool connectTo(quint16 port)
    {
        socket.connectToHost(QHostAddress::LocalHost, port);
        return socket.waitForConnected(5000);
    }
    void send(const QByteArray &bytes) { socket.write(bytes); }

    QTcpSocket socket;
    QByteArray received;
};

} // namespace

class tst_Listener : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void startsListeningWithNoTerminal();
    void portTakenIsASocketError();
    void listenerListensAgainAfterItsOwnError();
    void acceptedOnlyAfterTheBoxIsClosed();
    void punchServedWhileTheBoxIsOpen();
    void reply_data();
    void reply();
    void signsInThenOut();
    void twoIdsInOneReadAreOneId();
    void seventhPunchGetsNoReplyAndChangesNothing();
    void employeeAddedAfterStartIsFoundAtOnce();
    void reconnectingTerminalGetsTheNextIndex();
    void databaseClosedOrFailingSendsNothing();
    void manyTerminalsAtOnceEachGetTheirOwnReply();
    void failedPunchAmongOthersIsTheOnlyOneUnanswered();
    void connectionsBeyondTheLastIndexAreRefused();
    void burstOfConnectionsThenAPunch();
    void hugeOrBinaryMessage_data();
    void hugeOrBinaryMessage();

private:
    // A terminal that is connected and has had its "CRA".
    std::unique_ptr<Terminal> acceptedTerminal();
    QVariantList todaysSlots(const QString &empId);

    std::unique_ptr<TestServer> mServer;
    std::unique_ptr<TerminalListener> mListener;
};

void tst_Listener::init()
{
    mServer = std::make_unique<TestServer>();
    QVERIFY(mServer->state.Db.isOpen());
    QVERIFY(addEmployee(mServer->state.Db, u"A12"_s, u"Lopez"_s, u"Maria"_s));
    mListener = std::make_unique<TerminalListener>(mServer->state, nullptr);
    QVERIFY(mListener->start(0));
}

void tst_Listener::cleanup()
{
    mListener.reset();
    mServer.reset();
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

QVariantList tst_Listener::todaysSlots(const QString &empId)
{
    const QList<QVariantList> rows = queryRows(
        mServer->state.Db,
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

void tst_Listener::portTakenIsASocketError()
{
    TerminalListener second(mServer->state, nullptr);
    QVERIFY(!second.start(mListener->port()));
    QVERIFY(!second.isListening());
    QCOMPARE(mServer->dialogs.boxes.size(), 1);
    const seam::Box box = mServer->dialogs.last();
    QVERIFY2(
        box.text.startsWith(u"Socket Error %1: "_s.arg(int(QAbstractSocket::AddressInUseError))),
        qPrintable(box.text));
    QVERIFY(box.text.size() > u"Socket Error 8: "_s.size());
    QCOMPARE(box.title, u"Horaline Server"_s);
    QCOMPARE(box.icon, seam::Icon::None);
    QCOMPARE(box.buttons, seam::Buttons::Ok);
    // The first goes on listening.
    QVERIFY(mListener->isListening());
}

void tst_Listener::listenerListensAgainAfterItsOwnError()
{
    const quint16 port = mListener->port();
    auto terminal = std::make_unique<Terminal>();

    // With no descriptor left for the server, accepting the terminal's connection fails: take
    // every free one but the terminal's.
    rlimit saved{};
    QVERIFY(::getrlimit(RLIMIT_NOFILE, &saved) == 0);
    rlimit tight = saved;
    tight.rlim_cur = std::min<rlim_t>(saved.rlim_cur, 512);
    QVERIFY(::setrlimit(RLIMIT_NOFILE, &tight) == 0);
    std::vector<int> taken;
    for (int fd = ::dup(0); fd >= 0; fd = ::dup(0))
        taken.push_back(fd);
    QVERIFY(!taken.empty());
    ::close(taken.back());
    taken.pop_back();
    terminal->socket.connectToHost(QHostAddress::LocalHost, port);
    const bool sawError
        = QTest::qWaitFor([this] { return !mServer->dialogs.boxes.isEmpty(); }, 5000);
    for (int fd : taken)
        ::close(fd);
    QVERIFY(::setrlimit(RLIMIT_NOFILE, &saved) == 0);
    QVERIFY(sawError);

    const seam::Box box = mServer->dialogs.boxes.first();
    QVERIFY2(box.text.startsWith(u"Socket Error "_s) && box.text.contains(u": "_s),
             qPrintable(box.text));
    QCOMPARE(box.title, u"Horaline Server"_s);
    QCOMPARE(box.icon, seam::Icon::None);
    QCOMPARE(mListener->sockCount(), 0);

    // Listening again on the same port: the next terminal is served.
    QVERIFY(mListener->isListening());
    QCOMPARE(mListener->port(), port);
    terminal.reset();
    const auto next = acceptedTerminal();
    QVERIFY(next);
    next->send("A12");
    QTRY_COMPARE(next->received, QByteArray("RINMaria Lopez"));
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
    QVERIFY(mListener->isConnected(1));
    QCOMPARE(mListener->peerAddress(1), QHostAddress(QHostAddress::LocalHost));

    QTest::qWait(100);
    QCOMPARE(terminal.received, QByteArray());

    mServer->dialogs.closePending();
    QTRY_COMPARE(terminal.received, QByteArray("CRA"));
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

    QVERIFY(addEmployee(mServer->state.Db, employee[0], employee[1], employee[2]));
    const auto terminal = acceptedTerminal();
    QVERIFY(terminal);
    terminal->send(message);
    QTRY_COMPARE(terminal->received, reply);

    const QList<QVariantList> rows
        = queryRows(mServer->state.Db, u"SELECT emp_id, in1, out1 FROM timesheet"_s);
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

void tst_Listener::twoIdsInOneReadAreOneId()
{
    QVERIFY(addEmployee(mServer->state.Db, u"1234"_s, u"One"_s, u"Ann"_s));
    QVERIFY(addEmployee(mServer->state.Db, u"5678"_s, u"Two"_s, u"Ben"_s));
    const auto terminal = acceptedTerminal();
    QVERIFY(terminal);
    // Two sends with no event processing between them leave in one segment.
    terminal->send("1234");
    terminal->send("5678");
    QTRY_COMPARE(terminal->received, QByteArray("NRF"));
    QCOMPARE(queryValue(mServer->state.Db, u"SELECT count(*) FROM timesheet"_s).toInt(), 0);
}

void tst_Listener::seventhPunchGetsNoReplyAndChangesNothing()
{
    const QVariantList full{
        u"07:00:00"_s, u"10:00:00"_s, u"10:15:00"_s, u"12:00:00"_s, u"13:00:00"_s, u"17:00:00"_s};
    QVERIFY(addTimesheet(mServer->state.Db, u"A12"_s, Today, full));
    const auto terminal = acceptedTerminal();
    QVERIFY(terminal);

    terminal->send("A12");
    QTest::qWait(200);
    QCOMPARE(terminal->received, QByteArray());
    QCOMPARE(todaysSlots(u"A12"_s), full);
    QCOMPARE(queryValue(mServer->state.Db, u"SELECT count(*) FROM timesheet"_s).toInt(), 1);

    // The connection is still served, and nothing of the full day's punch follows.
    terminal->send("A13");
    QTRY_COMPARE(terminal->received, QByteArray("NRF"));
}

void tst_Listener::employeeAddedAfterStartIsFoundAtOnce()
{
    const auto terminal = acceptedTerminal();
    QVERIFY(terminal);
    terminal->send("B7");
    QTRY_COMPARE(terminal->received, QByteArray("NRF"));
    terminal->received.clear();

    QVERIFY(addEmployee(mServer->state.Db, u"B7"_s, u"Reyes"_s, u"Jun"_s));
    terminal->send("B7");
    QTRY_COMPARE(terminal->received, QByteArray("RINJun Reyes"));
}

void tst_Listener::reconnectingTerminalGetsTheNextIndex()
{
    auto first = acceptedTerminal();
    QVERIFY(first);
    QCOMPARE(mListener->sockCount(), 1);
    first->socket.disconnectFromHost();
    QTRY_VERIFY(!mListener->isConnected(1));
    first.reset();

    const auto second = acceptedTerminal();
    QVERIFY(second);
    QCOMPARE(mListener->sockCount(), 2);
    QVERIFY(!mListener->isConnected(1));
    QVERIFY(mListener->isConnected(2));
    QCOMPARE(mListener->peerAddress(2).toString(), u"127.0.0.1"_s);
    second->send("A12");
    QTRY_COMPARE(second->received, QByteArray("RINMaria Lopez"));

    // A terminal closing its end is no error: only the two "Client Accepted" boxes were shown.
    QCOMPARE(mServer->dialogs.boxes.size(), 2);
    for (const seam::Box &box : std::as_const(mServer->dialogs.boxes))
        QCOMPARE(box.title, u"Client Accepted"_s);
}

void tst_Listener::databaseClosedOrFailingSendsNothing()
{
    const auto terminal = acceptedTerminal();
    QVERIFY(terminal);

    // A failing write: the employee is found, the punch cannot be stored.
    QVERIFY(execSql(mServer->state.Db, u"ALTER TABLE timesheet RENAME TO timesheet_away"_s));
    terminal->send("A12");
    QTest::qWait(200);
    QCOMPARE(terminal->received, QByteArray());
    QVERIFY(execSql(mServer->state.Db, u"ALTER TABLE timesheet_away RENAME TO timesheet"_s));

    mServer->state.Db.close();
    terminal->send("A12");
    QTest::qWait(200);
    QCOMPARE(terminal->received, QByteArray());
    QVERIFY(mListener->isListening());
    QVERIFY(mListener->isConnected(1));

    // Still running: with the database back the same connection is served.
    QVERIFY(mServer->state.Db.open(mServer->database.path()));
    terminal->send("A12");
    QTRY_COMPARE(terminal->received, QByteArray("RINMaria Lopez"));
    QCOMPARE(queryValue(mServer->state.Db, u"SELECT count(*) FROM timesheet"_s).toInt(), 1);
    QCOMPARE(mServer->dialogs.boxes.size(), 1);
}

void tst_Listener::manyTerminalsAtOnceEachGetTheirOwnReply()
{
    constexpr int Count = 20;
    std::vector<std::unique_ptr<Terminal>> terminals;
    for (int i = 0; i < Count; ++i) {
        QVERIFY(addEmployee(
            mServer->state.Db, u"T%1"_s.arg(i), u"Last%1"_s.arg(i), u"First%1"_s.arg(i)));
        terminals.push_back(acceptedTerminal());
        QVERIFY(terminals.back());
    }
    // All sent before the server gets to run, so they are served together.
    for (int i = 0; i < Count; ++i)
        terminals[i]->send(u"T%1"_s.arg(i).toLatin1());
    for (int i = 0; i < Count; ++i)
        QTRY_COMPARE(terminals[i]->received, u"RINFirst%1 Last%1"_s.arg(i).toLatin1());
    QCOMPARE(
        queryValue(mServer->state.Db, u"SELECT count(*) FROM timesheet WHERE in1 = '07:05:00'"_s)
            .toInt(),
        Count);
}

void tst_Listener::failedPunchAmongOthersIsTheOnlyOneUnanswered()
{
    QVERIFY(addEmployee(mServer->state.Db, u"B1"_s, u"Cruz"_s, u"Ana"_s));
    QVERIFY(addEmployee(mServer->state.Db, u"C3"_s, u"Diaz"_s, u"Luz"_s));
    // The database refuses B1's punch only.
    QVERIFY(execSql(mServer->state.Db,
                    u"CREATE TRIGGER refuse_b1 BEFORE INSERT ON timesheet WHEN NEW.emp_id = 'B1' "
                    "BEGIN SELECT RAISE(ABORT, 'refused'); END"_s));
    const auto first = acceptedTerminal();
    const auto second = acceptedTerminal();
    const auto third = acceptedTerminal();
    QVERIFY(first && second && third);
    first->send("A12");
    second->send("B1");
    third->send("C3");
    QTRY_COMPARE(first->received, QByteArray("RINMaria Lopez"));
    QTRY_COMPARE(third->received, QByteArray("RINLuz Diaz"));
    QTest::qWait(200);
    QCOMPARE(second->received, QByteArray());

    const QList<QVariantList> rows
        = queryRows(mServer->state.Db, u"SELECT emp_id, in1 FROM timesheet"_s);
    QCOMPARE(rows.size(), 2);
    QCOMPARE(rows[0][0].toString(), u"A12"_s);
    QCOMPARE(rows[1][0].toString(), u"C3"_s);
}

void tst_Listener::connectionsBeyondTheLastIndexAreRefused()
{
    mListener->setSockLimit(2);
    const auto first = acceptedTerminal();
    QVERIFY(first);
    const auto second = acceptedTerminal();
    QVERIFY(second);

    Terminal third;
    QVERIFY(third.connectTo(mListener->port()));
    QTRY_COMPARE(third.socket.state(), QAbstractSocket::UnconnectedState);
    QCOMPARE(third.received, QByteArray());
    QCOMPARE(mListener->sockCount(), 2);
    QCOMPARE(mServer->dialogs.boxes.size(), 2);

    QVERIFY(mListener->isListening());
    second->send("A12");
    QTRY_COMPARE(second->received, QByteArray("RINMaria Lopez"));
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
    QTRY_VERIFY_WITH_TIMEOUT(mListener->sockCount() >= Count / 2, 30000);
    QVERIFY(mListener->sockCount() <= Count);
    QTRY_VERIFY_WITH_TIMEOUT(
        [this] {
            for (int i = 1; i <= mListener->sockCount(); ++i) {
                if (mListener->isConnected(i))
                    return false;
            }
            return true;
        }(),
        30000);

    const int before = mListener->sockCount();
    const auto terminal = acceptedTerminal();
    QVERIFY(terminal);
    QCOMPARE(mListener->sockCount(), before + 1);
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
    QVERIFY(sender->socket.waitForBytesWritten(5000) || sender->socket.bytesToWrite() == 0);
    QTRY_VERIFY(!sender->received.isEmpty());

    // However the server split the data into reads, each one was answered "NRF".
    QTest::qWait(200);
    QCOMPARE(sender->received.size() % 3, 0);
    QCOMPARE(sender->received, QByteArray("NRF").repeated(sender->received.size() / 3));
    QCOMPARE(queryValue(mServer->state.Db, u"SELECT count(*) FROM timesheet"_s).toInt(), 0);

    // The server goes on serving, that terminal and others.
    sender->received.clear();
    sender->send("A13");
    QTRY_COMPARE(sender->received, QByteArray("NRF"));
    const auto other = acceptedTerminal();
    QVERIFY(other);
    other->send("A12");
    QTRY_COMPARE(other->received, QByteArray("RINMaria Lopez"));
}

QTEST_MAIN(tst_Listener)
#include "tst_listener.moc"
