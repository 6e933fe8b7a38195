#include "common/clock.h"
#include "service/databasewatch.h"
#include "service/headless.h"
#include "service/servicestate.h"
#include "service/terminallistener.h"
#include "tests/support/privatecluster.h"
#include "tests/support/tempdatabase.h"

#include <QCoreApplication>
#include <QDir>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;

// A server on a PostgreSQL database that goes away and comes back: a cluster of the test's
// own, restarted and stopped under the server while it serves, without the server being
// restarted.
class tst_Recovery : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void restartDuringPunching_data();
    void restartDuringPunching();
    void serverStartedBeforeItsDatabase();
    void refusedStartSaysWhatToDo_data();
    void refusedStartSaysWhatToDo();

private:
    std::unique_ptr<PrivateCluster> mCluster;
};

namespace {

QStringList gLog;
QtMessageHandler gPreviousHandler = nullptr;

void keepMessage(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    gLog << message;
    if (gPreviousHandler)
        gPreviousHandler(type, context, message);
}

int logged(const QString &part)
{
    return int(gLog.filter(part).size());
}

struct Server
{
    Server(const QString &address, const QString &password)
        : state(clock, settingsFor(address, password))
        , server(state)
    {
        // Tries come quickly here; the order of waits is what is tested, not their length.
        state.databaseWatch().setDelays(100, 500);
    }

    static Settings settingsFor(const QString &address, const QString &password)
    {
        Settings settings;
        settings.databasePath = address;
        settings.dbPassword = password;
        settings.listenPort = 0;
        settings.backupEveryHours = 0;
        // The test punches one employee in and out within seconds.
        settings.repeatPunchSeconds = 0;
        return settings;
    }

    seam::SystemClock clock;
    ServiceState state;
    HeadlessServer server;
};

// A terminal as the terminal program is one: it connects again when its connection is closed.
class Terminal
{
public:
    explicit Terminal(quint16 port)
        : mPort(port)
    {}

    bool connectAndAccept()
    {
        mSocket = std::make_unique<QTcpSocket>();
        mSocket->connectToHost(u"127.0.0.1"_s, mPort);
        if (!mSocket->waitForConnected(10000))
            return false;
        return next() == "CRA";
    }

    // The reply to `id`; empty when the server closed the connection instead (the terminal
    // says "not confirmed"), or nothing came at all within the wait.
    QByteArray punch(const QString &id, bool *closed)
    {
        *closed = false;
        if ((!mSocket || mSocket->state() != QAbstractSocket::ConnectedState)
            && !connectAndAccept())
            return {};
        mSocket->write(id.toLatin1());
        const QByteArray reply = next();
        *closed = reply.isEmpty() && mSocket->state() != QAbstractSocket::ConnectedState;
        return reply;
    }

private:
    QByteArray next()
    {
        if (mSocket->bytesAvailable() == 0) {
            QSignalSpy arrived(mSocket.get(), &QTcpSocket::readyRead);
            QSignalSpy closed(mSocket.get(), &QTcpSocket::disconnected);
            if (!QTest::qWaitFor([&] { return !arrived.isEmpty() || !closed.isEmpty(); }, 20000))
                return {};
        }
        return mSocket->readAll();
    }

    quint16 mPort;
    std::unique_ptr<QTcpSocket> mSocket;
};

int storedPunches(Database &db)
{
    return queryValue(db,
                      u"SELECT coalesce(sum((in1 IS NOT NULL)::int + (out1 IS NOT NULL)::int + "
                      "(in2 IS NOT NULL)::int + (out2 IS NOT NULL)::int + (in3 IS NOT NULL)::int "
                      "+ (out3 IS NOT NULL)::int), 0) FROM timesheet"_s)
        .toInt();
}

} // namespace

void tst_Recovery::initTestCase()
{
    if (!PrivateCluster::available())
        QSKIP("PostgreSQL's server programs are not installed");
    gPreviousHandler = qInstallMessageHandler(keepMessage);
    mCluster = std::make_unique<PrivateCluster>();
    QVERIFY2(mCluster->start(), qPrintable(mCluster->errorString()));
    QString reason;
    QVERIFY2(
        Database::create(
            mCluster->address(), TempDatabase::hashOf(u"secret"_s), &reason, mCluster->password()),
        qPrintable(reason));
    Database db(u"fixture"_s);
    QVERIFY2(db.open(mCluster->address(), mCluster->password()), qPrintable(db.errorString()));
    QVERIFY(addEmployee(db, u"A12"_s, u"Lopez"_s, u"Maria"_s));
}

void tst_Recovery::cleanupTestCase()
{
    mCluster.reset();
    qInstallMessageHandler(gPreviousHandler);
}

void tst_Recovery::init()
{
    gLog.clear();
    QVERIFY(mCluster && mCluster->isValid());
    // A test that failed half-way may have left it stopped.
    Database probe(u"probe"_s);
    if (!probe.open(mCluster->address(), mCluster->password()))
        QVERIFY2(mCluster->startAgain(), qPrintable(mCluster->errorString()));
    probe.close();
    Database db(u"fixture"_s);
    QVERIFY(db.open(mCluster->address(), mCluster->password()));
    QVERIFY(execSql(db, u"DELETE FROM timesheet"_s));
}

void tst_Recovery::restartDuringPunching_data()
{
    QTest::addColumn<QString>("mode");
    // Fast: the server tells its sessions it goes. Immediate: they are cut off as in a crash.
    QTest::newRow("fast") << u"fast"_s;
    QTest::newRow("immediate") << u"immediate"_s;
}

void tst_Recovery::restartDuringPunching()
{
    QFETCH(QString, mode);
    Server server(mCluster->address(), mCluster->password());
    QCOMPARE(server.server.start(), 0);
    Terminal terminal(server.server.listener().port());
    QVERIFY(terminal.connectAndAccept());
    bool closed = false;
    QCOMPARE(terminal.punch(u"A12"_s, &closed), QByteArray("RINMaria Lopez"));
    int acknowledged = 1;

    QVERIFY2(mCluster->restart(mode), qPrintable(mCluster->errorString()));
    // Punches go on until one is confirmed again; each one before that is refused out loud
    // (the connection closed), never left without an answer.
    QByteArray reply;
    int refused = 0;
    for (int attempt = 0; attempt < 100 && reply.isEmpty(); ++attempt) {
        reply = terminal.punch(u"A12"_s, &closed);
        if (reply.isEmpty()) {
            QVERIFY2(closed, "a punch got no answer at all");
            ++refused;
            QTest::qWait(100);
        }
    }
    QCOMPARE(reply, QByteArray("OUTMaria Lopez"));
    ++acknowledged;
    QCOMPARE(terminal.punch(u"A12"_s, &closed), QByteArray("RINMaria Lopez"));
    ++acknowledged;
    QVERIFY(!server.state.databaseWatch().isDown());

    // Every confirmed punch is stored once; none of the refused ones is.
    QCOMPARE(storedPunches(server.state.database()), acknowledged);
    // One outage, said once when it began and once when it ended, whatever the punches
    // refused meanwhile (and a loss found only by a punch counts the same).
    QCOMPARE(logged(u"cannot be reached"_s), 1);
    QCOMPARE(logged(u"is reachable again"_s), 1);
    Q_UNUSED(refused);
}

void tst_Recovery::serverStartedBeforeItsDatabase()
{
    QVERIFY2(mCluster->stop(), qPrintable(mCluster->errorString()));
    Server server(mCluster->address(), mCluster->password());
    // It starts and listens, and says that it waits.
    QCOMPARE(server.server.start(), 0);
    QVERIFY(server.server.listener().isListening());
    QVERIFY(server.state.databaseWatch().isDown());
    QVERIFY2(server.state.databaseWatch().problem().startsWith(
                 u"The database cannot be reached since "_s),
             qPrintable(server.state.databaseWatch().problem()));
    QCOMPARE(logged(u"cannot be reached"_s), 1);

    // Meanwhile a punch is answered at once: the terminal's connection closes (its "not
    // confirmed"), where silence would leave it waiting.
    Terminal terminal(server.server.listener().port());
    QVERIFY(terminal.connectAndAccept());
    bool closed = false;
    QCOMPARE(terminal.punch(u"A12"_s, &closed), QByteArray());
    QVERIFY(closed);
    QVERIFY(logged(u"No reply to ID \"A12\""_s) >= 1);

    QVERIFY2(mCluster->startAgain(), qPrintable(mCluster->errorString()));
    QTRY_VERIFY_WITH_TIMEOUT(!server.state.databaseWatch().isDown(), 30000);
    QVERIFY(server.state.databaseWatch().problem().isEmpty());
    QCOMPARE(terminal.punch(u"A12"_s, &closed), QByteArray("RINMaria Lopez"));
    QCOMPARE(storedPunches(server.state.database()), 1);
    QCOMPARE(logged(u"cannot be reached"_s), 1);
    QCOMPARE(logged(u"is reachable again"_s), 1);
}

void tst_Recovery::refusedStartSaysWhatToDo_data()
{
    QTest::addColumn<bool>("wrongPassword");
    QTest::addColumn<QString>("says");
    QTest::newRow("wrong password") << true << u"refused the password"_s;
    QTest::newRow("no such database") << false << u"does not exist on its server"_s;
}

void tst_Recovery::refusedStartSaysWhatToDo()
{
    QFETCH(bool, wrongPassword);
    QFETCH(QString, says);
    QString address = mCluster->address();
    if (!wrongPassword)
        address = address.left(address.lastIndexOf(u'/') + 1) + u"horaline_nowhere"_s;
    Server server(address, wrongPassword ? u"not-the-password"_s : mCluster->password());
    // Waiting would not help: it stops, and says what to do.
    QCOMPARE(server.server.start(), HeadlessServer::NoDatabase);
    const QString text = server.server.errorString();
    QVERIFY2(text.contains(says), qPrintable(text));
    QVERIFY2(!text.contains(u"Make it with horaline-admin init"_s), qPrintable(text));
    QVERIFY2(wrongPassword ? text.contains(u"Set DbPassword"_s) : text.contains(u"createdb"_s),
             qPrintable(text));
    QVERIFY(!text.contains(mCluster->password()));
    QVERIFY(!server.state.databaseWatch().isDown());
}

QTEST_GUILESS_MAIN(tst_Recovery)
#include "tst_recovery.moc"
