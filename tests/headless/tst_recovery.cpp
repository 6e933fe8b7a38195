#include "common/clock.h"
#include "service/databasewatch.h"
#include "service/headless.h"
#include "service/servicestate.h"
#include "service/terminallistener.h"
#include "store/changelog.h"
#include "tests/support/privatecluster.h"
#include "tests/support/tempdatabase.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QProcess>
#include <QRegularExpression>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <memory>
#include <utility>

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
    void cutSiteDoesNotStallAnother();
    void slowReconnectLeavesTheEventLoopRunning();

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
        : Server(settingsFor(address, password))
    {}
    explicit Server(const Settings &settings)
        : state(clock, settings)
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

// A TCP relay between a server and the database whose link the test cuts: frozen, nothing more
// passes either way and neither end hears of it (a cable pulled in between); cut, both ends'
// connections are reset, and new ones pass again.
class Relay : public QObject
{
public:
    explicit Relay(quint16 target)
        : mTarget(target)
    {
        connect(&mServer, &QTcpServer::newConnection, this, &Relay::onNewConnection);
    }

    bool listen() { return mServer.listen(QHostAddress::LocalHost, 0); }
    quint16 port() const { return mServer.serverPort(); }

    // Freezes every link once a server sends bytes holding `sign` (those bytes go no further).
    void freezeAt(const QByteArray &sign) { mSign = sign; }
    bool frozen() const { return mFrozen; }

    void cut()
    {
        for (Link &link : mLinks) {
            link.server->abort();
            link.database->abort();
        }
        mLinks.clear();
        mFrozen = false;
        mSign.clear();
    }

    // Held, new connections are taken but nothing they send goes on until release(): a
    // database server slow to answer. held() counts those still open, givenUp() those the
    // other end closed while waiting.
    void hold() { mHolding = true; }
    void release()
    {
        mHolding = false;
        const QList<Link> waiting = std::exchange(mWaiting, {});
        for (const Link &link : waiting) {
            if (link.server->state() == QAbstractSocket::ConnectedState)
                pass(link);
        }
    }
    int held() const
    {
        return int(std::count_if(mWaiting.begin(), mWaiting.end(), [](const Link &link) {
            return link.server->state() == QAbstractSocket::ConnectedState;
        }));
    }
    int givenUp() const { return mGivenUp; }

private:
    struct Link
    {
        std::shared_ptr<QTcpSocket> server;
        std::shared_ptr<QTcpSocket> database;
    };

    void onNewConnection()
    {
        while (QTcpSocket *accepted = mServer.nextPendingConnection()) {
            Link link{std::shared_ptr<QTcpSocket>(accepted), std::make_shared<QTcpSocket>()};
            if (mHolding) {
                connect(accepted, &QTcpSocket::disconnected, this, [this, accepted] {
                    for (const Link &waiting : std::as_const(mWaiting)) {
                        if (waiting.server.get() == accepted)
                            ++mGivenUp;
                    }
                });
                mWaiting.append(link);
                continue;
            }
            pass(link);
        }
    }

    void pass(const Link &link)
    {
        link.database->connectToHost(QHostAddress::LocalHost, mTarget);
        QTcpSocket *from = link.server.get();
        QTcpSocket *to = link.database.get();
        connect(from, &QTcpSocket::readyRead, this, [this, from, to] { forward(from, to); });
        connect(to, &QTcpSocket::readyRead, this, [this, from, to] {
            if (!mFrozen)
                from->write(to->readAll());
        });
        // A database that ends the session is heard by the server only while the link
        // stands.
        connect(to, &QTcpSocket::disconnected, this, [this, from] {
            if (!mFrozen)
                from->disconnectFromHost();
        });
        connect(from, &QTcpSocket::disconnected, this, [this, to] {
            if (!mFrozen)
                to->disconnectFromHost();
        });
        mLinks.append(link);
        // What came while it was held.
        if (from->bytesAvailable() > 0)
            forward(from, to);
    }

    void forward(QTcpSocket *from, QTcpSocket *to)
    {
        if (mFrozen)
            return;
        const QByteArray bytes = from->readAll();
        if (!mSign.isEmpty() && bytes.contains(mSign)) {
            mFrozen = true;
            return;
        }
        to->write(bytes);
    }

    QTcpServer mServer;
    quint16 mTarget;
    QByteArray mSign;
    bool mFrozen = false;
    QList<Link> mLinks;
    bool mHolding = false;
    QList<Link> mWaiting;
    int mGivenUp = 0;
};

// A relay on a thread of its own: it passes bytes while the test's thread itself waits in a
// connect that goes through it.
class ThreadedRelay
{
public:
    explicit ThreadedRelay(quint16 target)
    {
        QSemaphore ready;
        mThread.reset(QThread::create([this, target, &ready] {
            Relay relay(target);
            QEventLoop loop;
            mRelay = &relay;
            mLoop = &loop;
            mPort = relay.listen() ? relay.port() : 0;
            ready.release();
            loop.exec();
        }));
        mThread->start();
        ready.acquire();
    }
    ~ThreadedRelay()
    {
        QMetaObject::invokeMethod(mLoop, &QEventLoop::quit, Qt::QueuedConnection);
        mThread->wait();
    }

    quint16 port() const { return mPort; }
    // Runs `work` on the relay's thread and waits for it.
    void with(const std::function<void(Relay &)> &work)
    {
        QMetaObject::invokeMethod(
            mRelay, [this, &work] { work(*mRelay); }, Qt::BlockingQueuedConnection);
    }

private:
    std::unique_ptr<QThread> mThread;
    Relay *mRelay = nullptr;
    QEventLoop *mLoop = nullptr;
    quint16 mPort = 0;
};

// `horaline-headless` run as a shop runs it, from a folder of its own with its horaline.ini.
class HeadlessProcess
{
public:
    ~HeadlessProcess()
    {
        if (mProcess.state() != QProcess::NotRunning) {
            mProcess.terminate();
            if (!mProcess.waitForFinished(10000))
                mProcess.kill();
            mProcess.waitForFinished(10000);
        }
    }

    // Starts it and waits until it says on which port it serves; 0 when it does not.
    quint16 start(const QString &settings)
    {
        const QString program = QStringLiteral(HORALINE_HEADLESS_PROGRAM);
        const QString copy = mFolder.filePath(QFileInfo(program).fileName());
        QFile ini(mFolder.filePath(u"horaline.ini"_s));
        if (!QFile::copy(program, copy) || !ini.open(QIODevice::WriteOnly | QIODevice::Text))
            return 0;
        ini.write(settings.toUtf8());
        ini.close();
        ini.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        mProcess.setProcessChannelMode(QProcess::MergedChannels);
        mProcess.start(copy, {});
        const QRegularExpression serving(u"Serving the terminals of .* on port (\\d+)"_s);
        quint16 port = 0;
        // The event loop runs meanwhile: the relay it connects through is served by it.
        const bool done = QTest::qWaitFor(
            [&] {
                mOutput += QString::fromLocal8Bit(mProcess.readAll());
                if (const QRegularExpressionMatch match = serving.match(mOutput); match.hasMatch())
                    port = match.captured(1).toUShort();
                return port != 0 || mProcess.state() == QProcess::NotRunning;
            },
            30000);
        return done ? port : 0;
    }
    QString output()
    {
        mOutput += QString::fromLocal8Bit(mProcess.readAll());
        return mOutput;
    }

private:
    QTemporaryDir mFolder;
    QProcess mProcess;
    QString mOutput;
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
    QVERIFY(addEmployee(db, u"N7"_s, u"Cruz"_s, u"Ana"_s));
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

// One site's link to the database is cut in the middle of a punch, its transaction left open
// on the database with its locks; another site goes on punching meanwhile, not after the
// database has ended the dead site's session.
void tst_Recovery::cutSiteDoesNotStallAnother()
{
    Relay relay(QUrl(mCluster->address()).port());
    QVERIFY(relay.listen());
    QString northAddress = mCluster->address();
    northAddress.replace(u":%1/"_s.arg(QUrl(mCluster->address()).port()),
                         u":%1/"_s.arg(relay.port()));
    HeadlessProcess north;
    const quint16 northPort = north.start(
        u"Database=%1\nDbPassword=%2\nSiteName=North\nListenPort=0\nBackupEveryHours=0\n"
        "RepeatPunchSeconds=0\n"_s.arg(northAddress, mCluster->password()));
    QVERIFY2(northPort != 0, qPrintable(north.output()));

    Database watch(u"watch"_s);
    QVERIFY(watch.open(mCluster->address(), mCluster->password()));
    QTRY_VERIFY_WITH_TIMEOUT(
        queryValue(watch,
                   u"SELECT count(*) FROM pg_stat_activity WHERE application_name = 'North'"_s)
                .toInt()
            > 0,
        30000);

    Settings southSettings = Server::settingsFor(mCluster->address(), mCluster->password());
    southSettings.siteName = u"South"_s;
    Server south(southSettings);
    QCOMPARE(south.server.start(), 0);

    Terminal northTerminal(northPort);
    QVERIFY(northTerminal.connectAndAccept());
    Terminal southTerminal(south.server.listener().port());
    QVERIFY(southTerminal.connectAndAccept());

    // The link goes dead as North writes the time record: by then its transaction holds the
    // employee's lock.
    relay.freezeAt("horaline_punch_write");
    bool closed = false;
    std::unique_ptr<QTcpSocket> pending = std::make_unique<QTcpSocket>();
    pending->connectToHost(u"127.0.0.1"_s, northPort);
    QVERIFY(pending->waitForConnected(10000));
    QTRY_VERIFY_WITH_TIMEOUT(pending->bytesAvailable() >= 3, 10000); // "CRA"
    pending->readAll();
    pending->write("N7");
    QTRY_VERIFY2_WITH_TIMEOUT(relay.frozen(), qPrintable(north.output()), 10000);
    const QString northHolds
        = u"SELECT a.pid FROM pg_stat_activity a JOIN pg_locks l ON l.pid = a.pid WHERE "
          "a.application_name = 'North' AND a.state = 'idle in transaction' AND "
          "l.locktype = 'advisory' AND l.granted LIMIT 1"_s;
    QTRY_VERIFY_WITH_TIMEOUT(queryValue(watch, northHolds).isValid(), 10000);
    const QVariant northSession = queryValue(watch, northHolds);

    // South punches in and out while North's session still holds its locks.
    QCOMPARE(southTerminal.punch(u"A12"_s, &closed), QByteArray("RINMaria Lopez"));
    QCOMPARE(southTerminal.punch(u"A12"_s, &closed), QByteArray("OUTMaria Lopez"));
    QCOMPARE(queryValue(watch, northHolds), northSession);
    QCOMPARE(storedPunches(watch), 2);

    // The link back, North's punch is not confirmed and is punched again; nothing of the first
    // try is stored.
    relay.cut();
    QTRY_VERIFY2_WITH_TIMEOUT(
        pending->state() != QAbstractSocket::ConnectedState, qPrintable(north.output()), 30000);
    QCOMPARE(pending->readAll(), QByteArray());
    QByteArray reply;
    for (int attempt = 0; attempt < 100 && reply.isEmpty(); ++attempt) {
        reply = northTerminal.punch(u"N7"_s, &closed);
        if (reply.isEmpty()) {
            QVERIFY2(closed, "a punch got no answer at all");
            QTest::qWait(200);
        }
    }
    QCOMPARE(reply, QByteArray("RINAna Cruz"));
    // Where sites' logs meet, each line says whose it is.
    QVERIFY2(north.output().contains(u"horaline.listener [North]: Connected with 127.0.0.1"_s),
             qPrintable(north.output()));
    QCOMPARE(storedPunches(watch), 3);
    QCOMPARE(queryValue(watch, u"SELECT count(*) FROM timesheet WHERE emp_id = 'N7'"_s),
             QVariant(1));

    // Each site's changes are in a chain of its own, and every chain holds.
    const ChangeLog::Verdict log = ChangeLog::verify(watch);
    QVERIFY2(log.intact(), qPrintable(log.problem + log.errorString));
    QStringList sites;
    for (const ChangeLog::Verdict::Chain &chain : log.chains)
        sites << chain.name;
    QVERIFY2(sites.contains(u"North"_s) && sites.contains(u"South"_s),
             qPrintable(sites.join(u',')));
}

// While the connection is being opened again, and the database server takes its time to answer,
// the thread that serves the terminals and the windows goes on with other work: the try that
// was under way meanwhile is the one that gets through, never one given up for the wait.
void tst_Recovery::slowReconnectLeavesTheEventLoopRunning()
{
    const quint16 databasePort = QUrl(mCluster->address()).port();
    ThreadedRelay relay(databasePort);
    QVERIFY(relay.port() != 0);
    QString address = mCluster->address();
    address.replace(u":%1/"_s.arg(databasePort), u":%1/"_s.arg(relay.port()));
    // A try waits long for an answer, far longer than this test holds one.
    address += (address.contains(u'?') ? u"&"_s : u"?"_s) + u"connect_timeout=30"_s;
    Database db(u"watched"_s);
    QVERIFY2(db.open(address, mCluster->password()), qPrintable(db.errorString()));
    DatabaseWatch watch(db);
    watch.setDelays(20, 100);
    watch.watch();

    relay.with([](Relay &r) {
        r.hold();
        r.cut();
    });
    QTRY_VERIFY_WITH_TIMEOUT(watch.isDown(), 10000);
    auto held = [&relay] {
        int count = 0;
        relay.with([&count](Relay &r) { count = r.held(); });
        return count;
    };
    // By the clock, not by rounds of the loop: a round that waits in the connect must count
    // for the whole of its wait.
    QVERIFY(QTest::qWaitFor([&held] { return held() > 0; }, 10000));

    // Work that comes while the try waits is done before it ends.
    bool done = false;
    QTimer::singleShot(0, this, [&done] { done = true; });
    QVERIFY(QTest::qWaitFor([&done] { return done; }, 10000));
    QVERIFY(watch.isDown());
    QVERIFY(held() > 0);

    relay.with([](Relay &r) { r.release(); });
    QTRY_VERIFY_WITH_TIMEOUT(!watch.isDown(), 30000);
    int givenUp = -1;
    relay.with([&givenUp](Relay &r) { givenUp = r.givenUp(); });
    QCOMPARE(givenUp, 0);
    QCOMPARE(queryValue(db, u"SELECT count(*) FROM employee WHERE emp_id = 'A12'"_s), QVariant(1));
    QCOMPARE(logged(u"cannot be reached"_s), 1);
    QCOMPARE(logged(u"is reachable again"_s), 1);
    db.close();
}

QTEST_GUILESS_MAIN(tst_Recovery)
#include "tst_recovery.moc"
