#include "common/clock.h"
#include "service/backupscheduler.h"
#include "service/databasewatch.h"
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
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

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
    // `path`: another name for the database than its own.
    explicit Headless(const TempDatabase &database, quint16 port = 0, const QString &path = {})
        : state(clock, settingsFor(database, port, path))
        , server(state)
    {}

    static Settings settingsFor(const TempDatabase &database, quint16 port, const QString &path)
    {
        Settings settings;
        settings.programFolder = database.folder();
        settings.databasePath = path.isEmpty() ? database.path() : path;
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
QString programFolder(const TempDatabase &database,
                      bool withHeadless,
                      const QString &moreSettings = QString())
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
        u"Database=%1\nListenPort=0\nBackupEveryHours=0\n%2"_s.arg(database.path(), moreSettings)
            .toUtf8());
    return folder;
}

// The port a server process says it serves on, reading its output meanwhile; 0 when it does
// not say so.
quint16 servingPort(QProcess &server, QString *output)
{
    const QRegularExpression serving(u"Serving the terminals of .* on port (\\d+)"_s);
    while (server.waitForReadyRead(30000)) {
        *output += QString::fromLocal8Bit(server.readAll());
        if (const QRegularExpressionMatch match = serving.match(*output); match.hasMatch())
            return match.captured(1).toUShort();
    }
    return 0;
}

// A terminal of the flood: after "CRA" it sends one ID, waits for its reply, then sends the next.
struct FloodTerminal
{
    QTcpSocket socket;
    QStringList ids;
    qsizetype next = 0;
    QString sent;
    bool welcomed = false;

    void sendNext()
    {
        sent = ids[next++ % ids.size()];
        socket.write(sent.toUtf8());
    }
};

bool punchReply(const QByteArray &reply)
{
    return reply.startsWith("RIN") || reply.startsWith("OUT");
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
    void secondServerThroughAHardLinkStops();
    void databaseFileGoneUnderTheServer_data();
    void databaseFileGoneUnderTheServer();
    void fileOrFolderItCannotSafelyWriteStops_data();
    void fileOrFolderItCannotSafelyWriteStops();
    void stopSignalUnderAFloodKeepsEveryAnsweredPunch_data();
    void stopSignalUnderAFloodKeepsEveryAnsweredPunch();
    void horalineHeadlessWithoutItsProgramSaysSo();
    void passwordReadableByOthersIsWarnedOnceAtStart_data();
    void passwordReadableByOthersIsWarnedOnceAtStart();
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

// The lock is the file's, not its name's: a second name for the same file (a hard link in
// another folder) is refused as the same name is, and told which process has it and by what name.
void tst_Headless::secondServerThroughAHardLinkStops()
{
    TempDatabase database;
    QTemporaryDir elsewhere;
    const QString link = elsewhere.filePath(u"other-name.mdb"_s);
    QCOMPARE(
        ::link(QFile::encodeName(database.path()).constData(), QFile::encodeName(link).constData()),
        0);
    Headless first(database);
    QCOMPARE(first.server.start(), 0);

    Headless second(database, 0, link);
    QCOMPARE(second.server.start(), HeadlessServer::AlreadyServed);
    const QString error = second.server.errorString();
    QVERIFY2(
        error.startsWith(u"Another Horaline server already serves the terminals of %1"_s.arg(link)),
        qPrintable(error));
    QVERIFY2(error.contains(u"process %1"_s.arg(QCoreApplication::applicationPid())),
             qPrintable(error));
    QVERIFY2(error.contains(u"as "_s + QFileInfo(database.path()).canonicalFilePath()),
             qPrintable(error));
    QVERIFY(!second.server.listener().isListening());
    // Let go, the file is free under either name.
    first.server.stop();
    Headless third(database, 0, link);
    QCOMPARE(third.server.start(), 0);
}

void tst_Headless::databaseFileGoneUnderTheServer_data()
{
    QTest::addColumn<bool>("replaced");
    QTest::newRow("deleted") << false;
    QTest::newRow("replaced by another file") << true;
}

// A database file deleted or replaced while the server runs: the next punch is not confirmed
// (the terminal's connection closes at once), nothing goes into the new file, and the log and
// the database watch say why; it stays so.
void tst_Headless::databaseFileGoneUnderTheServer()
{
    QFETCH(bool, replaced);
    TempDatabase database;
    {
        Database db(u"fixture"_s);
        QVERIFY(db.open(database.path()));
        QVERIFY(addEmployee(db, u"A12"_s, u"Lopez"_s, u"Maria"_s));
        QVERIFY(addEmployee(db, u"B7"_s, u"Chen"_s, u"Li"_s));
    }
    const QString spare = database.path() + u".spare"_s;
    QVERIFY(QFile::copy(database.path(), spare));
    Headless headless(database);
    QCOMPARE(headless.server.start(), 0);
    QTcpSocket terminal;
    terminal.connectToHost(QHostAddress::LocalHost, headless.server.listener().port());
    QVERIFY(terminal.waitForConnected(10000));
    QCOMPARE(nextMessage(terminal), QByteArray("CRA"));
    terminal.write("A12");
    QCOMPARE(nextMessage(terminal), QByteArray("RINMaria Lopez"));

    if (replaced)
        QVERIFY(::rename(QFile::encodeName(spare).constData(),
                         QFile::encodeName(database.path()).constData())
                == 0);
    else
        QVERIFY(QFile::remove(database.path()));

    QSignalSpy down(&headless.state.databaseWatch(), &DatabaseWatch::downChanged);
    QSignalSpy closed(&terminal, &QTcpSocket::disconnected);
    terminal.write("B7");
    // No reply: the connection closes, which the terminal takes as "not confirmed".
    QVERIFY(closed.wait(10000));
    QVERIFY(terminal.readAll().isEmpty());
    QCOMPARE(down.size(), 1);
    QVERIFY(headless.state.databaseWatch().isDown());
    const QString why = replaced ? u"was replaced by another file"_s : u"was deleted"_s;
    QVERIFY2(headless.state.databaseWatch().problem().contains(why),
             qPrintable(headless.state.databaseWatch().problem()));
    QVERIFY2(!gLog.filter(why).isEmpty(), qPrintable(gLog.join(u'\n')));

    // A terminal that comes again is refused again.
    QTcpSocket again;
    again.connectToHost(QHostAddress::LocalHost, headless.server.listener().port());
    QVERIFY(again.waitForConnected(10000));
    QCOMPARE(nextMessage(again), QByteArray("CRA"));
    QSignalSpy againClosed(&again, &QTcpSocket::disconnected);
    again.write("A12");
    QVERIFY(againClosed.wait(10000));
    QVERIFY(again.readAll().isEmpty());

    // Nothing of the refused punches was written, neither into the file gone nor into the one
    // now at its name.
    headless.server.stop();
    if (replaced) {
        Database db(u"check"_s);
        QVERIFY(db.open(database.path(), QString(), Database::Access::ReadOnly));
        QCOMPARE(queryValue(db, u"SELECT count(*) FROM timesheet WHERE emp_id = 'B7'"_s),
                 QVariant(0));
    }
}

void tst_Headless::fileOrFolderItCannotSafelyWriteStops_data()
{
    QTest::addColumn<int>("fileMode");
    QTest::addColumn<int>("folderMode");
    QTest::addColumn<QString>("reason");
    QTest::newRow("read-only file") << 0400 << 0700 << u"cannot be written by this user"_s;
    QTest::newRow("read-only folder") << 0600 << 0500 << u"cannot be written by this user"_s;
    QTest::newRow("folder others may write") << 0600 << 0777 << u"chmod go-w"_s;
    QTest::newRow("folder the group may write") << 0600 << 0770 << u"chmod go-w"_s;
}

// Refused at start with the reason, before any terminal is told it is served. Root may write
// any file, so as root the server is run as the user "nobody", who owns the files.
void tst_Headless::fileOrFolderItCannotSafelyWriteStops()
{
    QFETCH(int, fileMode);
    QFETCH(int, folderMode);
    QFETCH(QString, reason);
    const bool asNobody = ::geteuid() == 0 && reason != u"chmod go-w"_s;
    TempDatabase database;
    const QString folder = QFileInfo(database.path()).absolutePath();
    QString programs;
    if (asNobody) {
        programs = programFolder(database, true);
        QVERIFY(!programs.isEmpty());
        QProcess chown;
        chown.start(u"chown"_s, {u"-R"_s, u"65534:65534"_s, folder});
        QVERIFY(chown.waitForFinished(30000));
        QCOMPARE(chown.exitCode(), 0);
    }
    QCOMPARE(::chmod(QFile::encodeName(database.path()).constData(), mode_t(fileMode)), 0);
    QCOMPARE(::chmod(QFile::encodeName(folder).constData(), mode_t(folderMode)), 0);
    const auto listing = [&folder]() {
        return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    };
    const QStringList before = listing();
    int code = 0;
    QString error;
    if (asNobody) {
        QProcess server;
        server.setProcessChannelMode(QProcess::MergedChannels);
        server.start(u"setpriv"_s,
                     {u"--reuid=65534"_s,
                      u"--regid=65534"_s,
                      u"--clear-groups"_s,
                      programs + u"/horaline-headless"_s});
        QVERIFY(server.waitForFinished(30000));
        QCOMPARE(server.exitStatus(), QProcess::NormalExit);
        code = server.exitCode();
        error = QString::fromLocal8Bit(server.readAll());
    } else {
        Headless headless(database);
        code = headless.server.start();
        error = headless.server.errorString();
        QVERIFY(!headless.server.listener().isListening());
    }
    QCOMPARE(listing(), before);
    ::chmod(QFile::encodeName(folder).constData(), 0700);
    QCOMPARE(code, HeadlessServer::NoDatabase);
    QVERIFY2(error.contains(reason), qPrintable(error));
    QVERIFY2(error.contains(reason == u"chmod go-w"_s ? folder : database.path()),
             qPrintable(error));
    QVERIFY2(!error.contains(u"Serving the terminals"_s), qPrintable(error));
}

void tst_Headless::stopSignalUnderAFloodKeepsEveryAnsweredPunch_data()
{
    QTest::addColumn<int>("signalNumber");
    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("SIGINT") << int(SIGINT);
}

// The service manager stops the server with SIGTERM, in the middle of punching: it ends with
// code 0, every punch a terminal was told of is in the database, and neither its lock file nor
// a -wal file is left.
void tst_Headless::stopSignalUnderAFloodKeepsEveryAnsweredPunch()
{
    QFETCH(int, signalNumber);
    constexpr int Employees = 60;
    constexpr int Addresses = 6;
    TempDatabase database;
    QStringList ids;
    {
        Database db(u"fixture"_s);
        QVERIFY(db.open(database.path()));
        for (int i = 0; i < Employees; ++i) {
            ids << u"E%1"_s.arg(i, 2, 10, QChar(u'0'));
            QVERIFY(addEmployee(db, ids.last(), ids.last(), u"N"_s));
        }
    }
    const QString folder = programFolder(database, true, u"RepeatPunchSeconds=0\n"_s);
    QVERIFY(!folder.isEmpty());
    QProcess server;
    server.setProcessChannelMode(QProcess::MergedChannels);
    server.start(folder + u"/horaline-headless"_s, QStringList());
    QVERIFY(server.waitForStarted(10000));
    QString output;
    const quint16 port = servingPort(server, &output);
    QVERIFY2(port != 0, qPrintable(output));
    QVERIFY(QFile::exists(ServerLock::lockPath(database.path())));

    // Two terminals from each of several loopback addresses, each with IDs of its own.
    std::vector<std::unique_ptr<FloodTerminal>> terminals;
    QHash<QString, int> answered;
    int answeredTotal = 0;
    for (int t = 0; t < 2 * Addresses; ++t) {
        auto terminal = std::make_unique<FloodTerminal>();
        for (int i = t; i < Employees; i += 2 * Addresses)
            terminal->ids << ids[i];
        FloodTerminal *raw = terminal.get();
        QObject::connect(
            &raw->socket, &QTcpSocket::readyRead, &raw->socket, [raw, &answered, &answeredTotal]() {
                QByteArray data = raw->socket.readAll();
                if (!raw->welcomed && data.startsWith("CRA")) {
                    raw->welcomed = true;
                    data.remove(0, 3);
                    if (data.isEmpty()) {
                        raw->sendNext();
                        return;
                    }
                }
                if (punchReply(data)) {
                    answered[raw->sent] += 1;
                    ++answeredTotal;
                }
                raw->sendNext();
            });
        QVERIFY(raw->socket.bind(QHostAddress(u"127.0.0.%1"_s.arg(2 + t % Addresses))));
        raw->socket.connectToHost(QHostAddress::LocalHost, port);
        terminals.push_back(std::move(terminal));
    }
    QTRY_VERIFY_WITH_TIMEOUT(answeredTotal >= 40, 60000);
    QCOMPARE(::kill(pid_t(server.processId()), signalNumber), 0);
    // The terminals go on sending until the server has gone.
    QTRY_VERIFY_WITH_TIMEOUT(server.state() == QProcess::NotRunning, 60000);
    output += QString::fromLocal8Bit(server.readAll());
    QCOMPARE(server.exitStatus(), QProcess::NormalExit);
    QVERIFY2(server.exitCode() == 0, qPrintable(output));
    QVERIFY2(output.contains(u"Stopping on signal %1"_s.arg(signalNumber)), qPrintable(output));
    const int answeredAtStop = answeredTotal;
    QCoreApplication::processEvents();
    QCOMPARE(answeredTotal, answeredAtStop);

    QVERIFY(!QFile::exists(ServerLock::lockPath(database.path())));
    QVERIFY(!QFile::exists(database.path() + u"-wal"_s));
    Database db(u"after"_s);
    QVERIFY(db.open(database.path(), QString(), Database::Access::ReadOnly));
    QStringList problems;
    QVERIFY(db.checkIntegrity(&problems));
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join(u'\n')));
    const auto rows = queryRows(db,
                                u"SELECT emp_id, (in1 IS NOT NULL) + (out1 IS NOT NULL) "
                                "+ (in2 IS NOT NULL) + (out2 IS NOT NULL) + (in3 IS NOT NULL) "
                                "+ (out3 IS NOT NULL) FROM timesheet"_s);
    QHash<QString, int> stored;
    for (const QVariantList &row : rows)
        stored[row[0].toString()] += row[1].toInt();
    for (auto it = answered.cbegin(); it != answered.cend(); ++it)
        QVERIFY2(stored.value(it.key()) >= it.value(),
                 qPrintable(u"%1: %2 answered, %3 stored"_s.arg(it.key())
                                .arg(it.value())
                                .arg(stored.value(it.key()))));
    // And it starts again on the same file at once: nothing stale is in the way.
    QProcess next;
    next.setProcessChannelMode(QProcess::MergedChannels);
    next.start(folder + u"/horaline-headless"_s, QStringList());
    QVERIFY(next.waitForStarted(10000));
    QString nextOutput;
    QVERIFY2(servingPort(next, &nextOutput) != 0, qPrintable(nextOutput));
    next.terminate();
    QVERIFY(next.waitForFinished(30000));
    QCOMPARE(next.exitCode(), 0);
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

void tst_Headless::passwordReadableByOthersIsWarnedOnceAtStart_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("warned");
    QTest::newRow("every user may read it") << 0644 << true;
    QTest::newRow("its owner alone") << 0600 << false;
}

// The database password in a settings file anyone may read is named once when the server starts,
// with how to mend it, never repeated and never with the password itself.
void tst_Headless::passwordReadableByOthersIsWarnedOnceAtStart()
{
    QFETCH(int, mode);
    QFETCH(bool, warned);
    TempDatabase database;
    const QString secret = u"n0t-for-the-log"_s;
    const QString folder = programFolder(database, true, u"DbPassword=%1\n"_s.arg(secret));
    QVERIFY(!folder.isEmpty());
    const QString ini = folder + u"/horaline.ini"_s;
    QCOMPARE(::chmod(QFile::encodeName(ini).constData(), mode_t(mode)), 0);
    QProcess server;
    server.setProcessChannelMode(QProcess::MergedChannels);
    server.start(folder + u"/horaline-headless"_s, {});
    QVERIFY(server.waitForStarted(10000));
    QString output;
    QVERIFY2(servingPort(server, &output) != 0, qPrintable(output));
    server.terminate();
    QVERIFY(server.waitForFinished(30000));
    output += QString::fromLocal8Bit(server.readAll());
    const QString warning = u"%1 holds DbPassword and every user may read it"_s.arg(ini);
    QCOMPARE(output.count(warning), warned ? 1 : 0);
    if (warned)
        QVERIFY2(output.contains(u"chmod 600 "_s + ini), qPrintable(output));
    QVERIFY(!output.contains(secret));
}

QTEST_GUILESS_MAIN(tst_Headless)
#include "tst_headless.moc"
