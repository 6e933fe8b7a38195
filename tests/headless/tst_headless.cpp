#include "common/clock.h"
#include "service/backupscheduler.h"
#include "service/headless.h"
#include "service/servicestate.h"
#include "service/terminallistener.h"
#include "store/serverlock.h"
#include "tests/support/tempdatabase.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QMutex>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// What the server logged while a test ran.
QStringList gLog;
QtMessageHandler gPreviousHandler = nullptr;

void keepMessage(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    gLog << message;
    if (gPreviousHandler)
        gPreviousHandler(type, context, message);
}

// A server without windows on a fresh database, as `horaline --headless` makes it.
struct Headless
{
    explicit Headless(const TempDatabase &database, quint16 port = 0)
        : state(clock, settingsFor(database, port))
        , server(state)
    {}

    static Settings settingsFor(const TempDatabase &database, quint16 port)
    {
        Settings settings;
        settings.programFolder = database.folder();
        settings.databasePath = database.path();
        settings.listenPort = port;
        settings.backupFolder = QDir(database.folder()).filePath(u"backups"_s);
        return settings;
    }

    seam::SystemClock clock;
    ServiceState state;
    HeadlessServer server;
};

// Reads what the server sends next on `socket`, serving the server's events meanwhile.
QByteArray nextMessage(QTcpSocket &socket)
{
    if (socket.bytesAvailable() == 0) {
        QSignalSpy arrived(&socket, &QTcpSocket::readyRead);
        if (!arrived.wait(10000))
            return {};
    }
    return socket.readAll();
}

// A program folder as a shop has it: `horaline` and, when `withHeadless`, the program it runs
// for --headless, beside a horaline.ini naming `database`. Empty when it cannot be made.
QString programFolder(const TempDatabase &database, bool withHeadless)
{
    const QString folder = QDir(database.folder()).filePath(u"programs"_s);
    if (!QDir().mkpath(folder))
        return {};
    QStringList programs{QStringLiteral(HORALINE_PROGRAM)};
    if (withHeadless)
        programs << QStringLiteral(HORALINE_HEADLESS_PROGRAM);
    for (const QString &program : std::as_const(programs)) {
        if (!QFile::copy(program, QDir(folder).filePath(QFileInfo(program).fileName())))
            return {};
    }
    QFile settings(QDir(folder).filePath(u"horaline.ini"_s));
    if (!settings.open(QIODevice::WriteOnly | QIODevice::Text))
        return {};
    settings.write(
        u"Database=%1\nListenPort=0\nBackupEveryHours=0\n"_s.arg(database.path()).toUtf8());
    return folder;
}

} // namespace

class tst_Headless : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void answersATerminalWithoutAnyWindow();
    void secondServerOnOneDatabaseStops();
    void portTakenByAnotherProgramStops();
    void missingDatabaseStops();
    void horalineHeadlessLoadsNoDisplayLibrary();
    void horalineHeadlessWithoutItsProgramSaysSo();
};

void tst_Headless::initTestCase()
{
    gPreviousHandler = qInstallMessageHandler(keepMessage);
}

void tst_Headless::cleanupTestCase()
{
    qInstallMessageHandler(gPreviousHandler);
}

void tst_Headless::init()
{
    gLog.clear();
}

void tst_Headless::answersATerminalWithoutAnyWindow()
{
    // A core application: a widget made anywhere on this road would abort the test.
    QVERIFY(!QCoreApplication::instance()->inherits("QGuiApplication"));
    TempDatabase database;
    {
        Database db(u"fixture"_s);
        QVERIFY(db.open(database.path()));
        QVERIFY(addEmployee(db, u"A12"_s, u"Lopez"_s, u"Maria"_s));
    }
    Headless headless(database);
    QCOMPARE(headless.server.start(), 0);
    QVERIFY(headless.server.listener().isListening());

    QTcpSocket terminal;
    terminal.connectToHost(QHostAddress::LocalHost, headless.server.listener().port());
    QVERIFY(terminal.waitForConnected(10000));
    // Nobody is there to close a box: "CRA" comes at once, the notice goes to the log.
    QCOMPARE(nextMessage(terminal), QByteArray("CRA"));
    QVERIFY2(gLog.filter(u"Connected with 127.0.0.1 (socket 1)"_s).size() == 1,
             qPrintable(gLog.join(u'\n')));

    terminal.write("A12");
    QCOMPARE(nextMessage(terminal), QByteArray("RINMaria Lopez"));
    terminal.write("B99");
    QCOMPARE(nextMessage(terminal), QByteArray("NRF"));
    QCOMPARE(queryValue(headless.state.database(),
                        u"SELECT count(*) FROM timesheet WHERE emp_id = 'A12' AND in1 IS NOT "
                        "NULL"_s),
             QVariant(1));
}

void tst_Headless::secondServerOnOneDatabaseStops()
{
    TempDatabase database;
    Headless first(database);
    QCOMPARE(first.server.start(), 0);

    // Another port, the same database: its terminals would be split between two servers.
    Headless second(database);
    QCOMPARE(second.server.start(), HeadlessServer::AlreadyServed);
    QVERIFY2(
        second.server.errorString().startsWith(
            u"Another Horaline server already serves the terminals of %1"_s.arg(database.path())),
        qPrintable(second.server.errorString()));
    QVERIFY2(
        second.server.errorString().contains(QString::number(QCoreApplication::applicationPid())),
        qPrintable(second.server.errorString()));
    QVERIFY(!second.server.listener().isListening());
    QVERIFY(gLog.contains(second.server.errorString()));
    // The first goes on serving.
    QTcpSocket terminal;
    terminal.connectToHost(QHostAddress::LocalHost, first.server.listener().port());
    QVERIFY(terminal.waitForConnected(10000));
    QCOMPARE(nextMessage(terminal), QByteArray("CRA"));
}

void tst_Headless::portTakenByAnotherProgramStops()
{
    QTcpServer other;
    QVERIFY(other.listen(QHostAddress::Any, 0));
    TempDatabase database;
    Headless headless(database, other.serverPort());
    QCOMPARE(headless.server.start(), HeadlessServer::AlreadyServed);
    QVERIFY2(headless.server.errorString().contains(
                 u"Port %1 is in use by another program"_s.arg(other.serverPort())),
             qPrintable(headless.server.errorString()));
}

void tst_Headless::missingDatabaseStops()
{
    TempDatabase database;
    QVERIFY(QFile::remove(database.path()));
    Headless headless(database);
    QCOMPARE(headless.server.start(), HeadlessServer::NoDatabase);
    QVERIFY2(headless.server.errorString().contains(u"horaline-admin init"_s),
             qPrintable(headless.server.errorString()));
    QVERIFY(!headless.server.listener().isListening());
}

void tst_Headless::horalineHeadlessLoadsNoDisplayLibrary()
{
    TempDatabase database;
    const QString folder = programFolder(database, true);
    QVERIFY(!folder.isEmpty());
    QProcess server;
    server.setProcessChannelMode(QProcess::MergedChannels);
    server.start(folder + u"/horaline"_s, {u"--headless"_s});
    QVERIFY(server.waitForStarted(10000));
    // Any free port: the server says which.
    const QRegularExpression serving(u"Serving the terminals of .* on port (\\d+)"_s);
    QString output;
    quint16 port = 0;
    while (port == 0 && server.waitForReadyRead(30000)) {
        output += QString::fromLocal8Bit(server.readAll());
        if (const QRegularExpressionMatch match = serving.match(output); match.hasMatch())
            port = match.captured(1).toUShort();
    }
    QVERIFY2(port != 0, qPrintable(output));

    QTcpSocket terminal;
    terminal.connectToHost(QHostAddress::LocalHost, port);
    QVERIFY(terminal.waitForConnected(10000));
    QCOMPARE(nextMessage(terminal), QByteArray("CRA"));

    // The process that serves is the one started, now running the program without windows.
    const QString process = u"/proc/%1/"_s.arg(server.processId());
    QCOMPARE(QFileInfo(QFile::symLinkTarget(process + u"exe"_s)).fileName(),
             u"horaline-headless"_s);
    QFile maps(process + u"maps"_s);
    QVERIFY(maps.open(QIODevice::ReadOnly));
    const QByteArray loaded = maps.readAll();
    QVERIFY2(loaded.contains("libQt6Network"), loaded.constData());
    for (const char *display : {"libQt6Widgets", "libQt6Gui", "libQt6PrintSupport"})
        QVERIFY2(!loaded.contains(display), display);

    // No core file, whatever limit it was started with: it may hold a typed password.
    QFile limits(process + u"limits"_s);
    QVERIFY(limits.open(QIODevice::ReadOnly));
    const QString coreLimit = QString::fromLatin1(limits.readAll())
                                  .split(u'\n')
                                  .filter(u"Max core file size"_s)
                                  .value(0)
                                  .simplified();
    QCOMPARE(coreLimit, u"Max core file size 0 0 bytes"_s);

    server.terminate();
    QVERIFY(server.waitForFinished(30000));
}

void tst_Headless::horalineHeadlessWithoutItsProgramSaysSo()
{
    TempDatabase database;
    const QString folder = programFolder(database, false);
    QVERIFY(!folder.isEmpty());
    QProcess server;
    server.setProcessChannelMode(QProcess::MergedChannels);
    server.start(folder + u"/horaline"_s, {u"--headless"_s});
    QVERIFY(server.waitForFinished(30000));
    const QString output = QString::fromLocal8Bit(server.readAll());
    QCOMPARE(server.exitStatus(), QProcess::NormalExit);
    QCOMPARE(server.exitCode(), 1);
    QVERIFY2(output.contains(u"horaline: cannot run %1/horaline-headless: "_s.arg(folder)),
             qPrintable(output));
}

QTEST_GUILESS_MAIN(tst_Headless)
#include "tst_headless.moc"
