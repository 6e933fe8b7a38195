/*
 * Qt Test cases for desktop startup. Each case builds a ServerState from fake dialogs, desktop,
 * clock and printing plus a Settings value, passes it to startDesktop, then checks the returned
 * window and the state. One data-driven case varies what lies at the database path. Another is
 * skipped unless a PostgreSQL address is given in the environment. The last checks Settings::load,
 * first with no ini file and then with one.
 */
#include "desktop/commands.h"
#include "desktop/corewindows.h"
#include "desktop/mainwindow.h"
#include "desktop/startup.h"
#include "service/terminallistener.h"
#include "tests/support/testdatabase.h"

#include <QFile>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

class tst_Startup : public QObject
{
    Q_OBJECT

private slots:
    void startsWhateverTheDatabase_data();
    void startsWhateverTheDatabase();
    void startPageOpensOnlyWhenSet();
    void settingsFile();
    void refusedDatabaseSaysWhatToDo_data();
    void refusedDatabaseSaysWhatToDo();
};

// Only a real database is expected to open; a missing path, a file of text, and a zero-byte file
// must all start the desktop without an open database.
void tst_Startup::startsWhateverTheDatabase_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("opens");
    QTest::newRow("database") << u"database"_s << true;
    QTest::newRow("absent") << u"absent"_s << false;
    QTest::newRow("not a database") << u"garbage"_s << false;
    QTest::newRow("empty file") << u"empty"_s << false;
}

void tst_Startup::startsWhateverTheDatabase()
{
    QFETCH(QString, kind);
    QFETCH(bool, opens);

    TempDatabase database;
    QVERIFY(database.isValid());
    QString path = database.path();
    // Other kinds point at other.mdb beside the test database. "absent" creates nothing; "empty"
    // opens for writing and writes nothing, so the file exists with zero bytes once QFile closes
    // it at scope end.
    if (kind != u"database"_s) {
        path = database.folder() + u"/other.mdb"_s;
        QFile file(path);
        if (kind == u"garbage"_s) {
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("this is a letter, not a database\n");
        } else if (kind == u"empty"_s) {
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
    }
    FakeDialogs dialogs;
    FakeDesktop desktop;
    FakeClock clock;
    FakePrinting printing;
    Settings settings;
    settings.programFolder = database.folder();
    settings.databasePath = path;
    settings.listenPort = 0;
    ServerState state(dialogs, desktop, clock, printing, settings);
    // Admin is unlocked first, so the later isAdminLocked check shows that startDesktop itself
    // locks it.
    state.setAdminLocked(false);

    const auto window = startDesktop(state);
    QCOMPARE(state.database().isOpen(), opens);
    // A bad database must not raise a box at startup; the failure appears only when a window that
    // needs the database is opened.
    QVERIFY(dialogs.boxes.isEmpty());
    QVERIFY(state.isAdminLocked());
    QVERIFY(window->isVisible());
    QCOMPARE(window->windowTitle(), u"Horaline Clock System"_s);
    QVERIFY(window->listener().isListening());
    QVERIFY(desktop.opened.isEmpty());
    // Startup must not create a file at a missing database path.
    if (kind == u"absent"_s)
        QVERIFY(!QFile::exists(path));

    // A window that needs the database says so when it opens, and closes.
    registerCoreWindows(state.windows());
    // With no open database, the Clock window is not registered and exactly one box with this
    // text, title and icon is recorded. The absent file must still not exist afterwards.
    window->execute(CommandId::Clock);
    if (opens) {
        QVERIFY(state.windows().find(u"Clock"_s));
        QVERIFY(dialogs.boxes.isEmpty());
    } else {
        QVERIFY(!state.windows().find(u"Clock"_s));
        const seam::Box failed{
            u"Could not open database ..."_s, u"Connection Failed"_s, seam::Icon::Exclamation};
        QCOMPARE(dialogs.boxes, QList<seam::Box>{failed});
    }
    if (kind == u"absent"_s)
        QVERIFY(!QFile::exists(path));
}

void tst_Startup::refusedDatabaseSaysWhatToDo_data()
{
    QTest::addColumn<bool>("wrongPassword");
    QTest::addColumn<QStringList>("says");
    QTest::newRow("wrong password")
        << true << QStringList{u"refused the password"_s, u"Set DbPassword"_s};
    QTest::newRow("no such database")
        << false << QStringList{u"does not exist on its server"_s, u"createdb"_s};
}

// A database server that refuses the password, or has no such database, is not waited for: the
// status bar says so with what to do, and no box is shown.
void tst_Startup::refusedDatabaseSaysWhatToDo()
{
    QFETCH(bool, wrongPassword);
    QFETCH(QStringList, says);
    // The address keeps everything up to and including its last '/', and the database name is
    // replaced, so a path ending in "/x" becomes one ending in "/horaline_nowhere".
    QString address = qEnvironmentVariable("HORALINE_TEST_POSTGRESQL");
    if (address.isEmpty())
        QSKIP("needs the PostgreSQL cluster the test command starts");
    if (!wrongPassword)
        address = address.left(address.lastIndexOf(u'/') + 1) + u"horaline_nowhere"_s;
    QTemporaryDir folder;
    FakeDialogs dialogs;
    FakeDesktop desktop;
    FakeClock clock;
    FakePrinting printing;
    Settings settings;
    settings.programFolder = folder.path();
    settings.databasePath = address;
    // That row gets the real password, so the only refusal comes from the missing database.
    settings.dbPassword = wrongPassword ? u"not-the-password"_s
                                        : qEnvironmentVariable("HORALINE_TEST_POSTGRESQL_PASSWORD");
    settings.listenPort = 0;
    settings.backupEveryHours = 0;
    ServerState state(dialogs, desktop, clock, printing, settings);
    const auto window = startDesktop(state);
    QVERIFY(!state.database().isOpen());
    // The status label is found by object name. It must be visible, hold every expected phrase,
    // and never echo the rejected password.
    auto *shown = window->findChild<QLabel *>(u"DatabaseStatus"_s);
    QVERIFY(shown);
    QVERIFY(!shown->isHidden());
    for (const QString &part : std::as_const(says))
        QVERIFY2(shown->text().contains(part), qPrintable(shown->text()));
    QVERIFY(!shown->text().contains(u"not-the-password"_s));
    QVERIFY(dialogs.boxes.isEmpty());
    QVERIFY(state.databaseWatch().isDown());
}

void tst_Startup::startPageOpensOnlyWhenSet()
{
    // Only a set start page is opened. The first test, with none set, expects desktop.opened to
    // stay empty.
    TestServer server;
    Settings settings = server.settings();
    settings.startPageAddress = u"https://example.com/news"_s;
    ServerState state(server.dialogs, server.desktop, server.clock, server.printing, settings);
    const auto window = startDesktop(state);
    QCOMPARE(server.desktop.opened, (QList<QUrl>{QUrl(u"https://example.com/news"_s)}));
}

void tst_Startup::settingsFile()
{
    // With no ini file present, the defaults apply, and the database path falls back to
    // punched.mdb inside the given folder.
    TempDatabase database;
    Settings defaults = Settings::load(database.folder());
    QCOMPARE(defaults.dbPassword, u"qlorv"_s);
    QCOMPARE(defaults.startPageAddress, QString());
    QCOMPARE(defaults.databasePath, database.folder() + u"/punched.mdb"_s);
    QCOMPARE(defaults.listenPort, quint16(50505));

    // Each key overrides one field: DbPassword, StartPageAddress, Database (the database path) and
    // ListenPort, which is parsed as a quint16.
    QFile ini(database.folder() + u"/horaline.ini"_s);
    QVERIFY(ini.open(QIODevice::WriteOnly));
    ini.write("DbPassword=other\nStartPageAddress=http://intranet/\nDatabase=/srv/clock.db\n"
              "ListenPort=6000\n");
    ini.close();
    const Settings read = Settings::load(database.folder());
    QCOMPARE(read.dbPassword, u"other"_s);
    QCOMPARE(read.startPageAddress, u"http://intranet/"_s);
    QCOMPARE(read.databasePath, u"/srv/clock.db"_s);
    QCOMPARE(read.listenPort, quint16(6000));
}

QTEST_MAIN(tst_Startup)
#include "tst_startup.moc"
