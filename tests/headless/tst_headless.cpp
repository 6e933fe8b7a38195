#include "common/clock.h"
#include "desktop/serverstate.h"
#include "service/backupscheduler.h"
#include "service/headless.h"
#include "service/terminallistener.h"
#include "store/serverlock.h"
#include "tests/support/testdatabase.h"

#include <QCoreApplication>
#include <QDir>
#include <QMutex>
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
        : state(dialogs, desktop, clock, printing, settingsFor(database, port))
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

    LogDialogs dialogs;
    LogDesktop desktop;
    LogPrinting printing;
    seam::SystemClock clock;
    ServerState state;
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
    void questionsAreAnsweredNo();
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

void tst_Headless::questionsAreAnsweredNo()
{
    LogDialogs dialogs;
    QCOMPARE(
        dialogs.show(nullptr,
                     {u"Delete?"_s, u"Question"_s, seam::Icon::Question, seam::Buttons::YesNo}),
        seam::Answer::No);
    QCOMPARE(dialogs.input(nullptr, u"Address"_s, u"Server"_s, QString()), std::nullopt);
    bool answered = false;
    dialogs.open(nullptr,
                 {u"first"_s + u"\r\r"_s + u"second"_s,
                  u"Note"_s,
                  seam::Icon::Information,
                  seam::Buttons::Ok},
                 [&answered](seam::Answer answer) { answered = answer == seam::Answer::Ok; });
    QVERIFY(answered);
    QVERIFY2(gLog.contains(u"Note: first second"_s), qPrintable(gLog.join(u'\n')));
}

QTEST_GUILESS_MAIN(tst_Headless)
#include "tst_headless.moc"
