/*
 * Tests the administration tool's commands in two ways. Most tests call runAdminTool in process,
 * feeding standard input, terminal secrets and yes/no answers from lists. Where file permissions,
 * another user or the real output channels matter, they start the built program with QProcess.
 * Each test builds a database through the test-support stores, runs a command, and checks the exit
 * code, that any error is one prefixed line on standard error, and what the database or file holds
 * afterwards, often through SHA-256 digests taken before and after. Tests tied to one engine skip
 * on the other: file, permission and -wal tests on PostgreSQL, and migration and pg_dump tests on
 * SQLite.
 */
#include "rules/password.h"
#include "rules/punch.h"
#include "store/backup.h"
#include "store/changelog.h"
#include "store/closedperiod.h"
#include "store/database.h"
#include "store/recordset.h"
#include "store/serverlock.h"
#include "tests/support/fakeclock.h"
#include "tests/support/tempdatabase.h"
#include "tools/admintool.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QSettings>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTextStream>

#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// Runs the tool as a program would, with standard input given as lines (or as a terminal that
// answers `secrets`).
struct Run
{
    // Stays -1 until runAdminTool returns. The tests read 0 as done, 1 as refused or problems
    // found, and 2 where the tool could not do what was asked, such as a check it cannot run or a
    // time zone it cannot set.
    int code = -1;
    // Everything the tool wrote to its out and err streams, complete once runTool has flushed
    // them.
    QString out;
    QString err;
};

// Each read of standard input takes the next given line and gives nullopt once none are left, as a
// closed pipe would. The lambdas capture locals by reference, which is sound because runAdminTool
// is called before runTool returns.
Run runTool(const QStringList &arguments,
            const QStringList &stdinLines,
            const QString &programFolder,
            std::optional<QStringList> secrets = std::nullopt,
            std::optional<QStringList> answers = std::nullopt)
{
    Run run;
    QTextStream out(&run.out);
    QTextStream err(&run.err);
    QStringList lines = stdinLines;
    AdminToolIo io{out,
                   err,
                   [&lines]() -> std::optional<QString> {
                       if (lines.isEmpty())
                           return std::nullopt;
                       return lines.takeFirst();
                   },
                   nullptr,
                   programFolder};
    // readSecret and ask are set only when secrets or answers are given. Each serves its list in
    // order, and gives nullopt once the list is empty, which the tests use as a terminal closed
    // before answering.
    if (secrets) {
        io.readSecret = [&secrets](const QString &) -> std::optional<QString> {
            if (secrets->isEmpty())
                return std::nullopt;
            return secrets->takeFirst();
        };
    }
    if (answers) {
        io.ask = [&answers](const QString &) -> std::optional<QString> {
            if (answers->isEmpty())
                return std::nullopt;
            return answers->takeFirst();
        };
    }
    run.code = runAdminTool(arguments, io);
    // The streams buffer into the strings; flushing puts the last text into out and err before the
    // Run is returned.
    out.flush();
    err.flush();
    return run;
}

// Returns an empty array when the file cannot be opened, so two missing files compare equal;
// readOnlyCommandsLeaveFileAndFolderAsTheyWere checks for a non-empty digest where that matters.
QByteArray fileDigest(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256);
}

} // namespace

// Qt Test runs each slot as a test; a slot ending in _data gives the rows its test of the same
// name runs once per row.
class tst_AdminTool : public QObject
{
    Q_OBJECT

private slots:
    void initMakesADatabase_data();
    void initMakesADatabase();
    void initRefuses_data();
    void initRefuses();
    void initNeverTouchesAnExistingFile();
    void defaultDatabaseComesFromSettings();
    void settingsFileGivesTheDatabasePassword();
    void migrateCopiesEveryRowExactly();
    void migrateRefuses();
    void migrateRefusedWhileAServerHoldsTheFile();
    void wherePrintsTheAddressWithoutPassword();
    void commandsPrintNoServerNotes();
    void usage();
    void emptyDatabaseOptionIsRefused_data();
    void emptyDatabaseOptionIsRefused();
    void initRefusesWhileAFileOfTheDatabaseRemains_data();
    void initRefusesWhileAFileOfTheDatabaseRemains();
    void exportLeavesAForeignFileAsItWas_data();
    void exportLeavesAForeignFileAsItWas();
    void exportRefusesAPeriodEndingBeforeItBegins();
    void exportReadsAReadOnlyCopy_data();
    void exportReadsAReadOnlyCopy();
    void backupMakesACheckedPrivateCopy();
    void restore_data();
    void restore();
    void restoreRefusedWhileAServerRuns();
    void restoreRefusesABrokenCopy();
    void checkFindsNothingOnASoundDatabase();
    void timeZoneIsShownAndSetOnce();
    void checkListsSharedIds();
    void checkEscapesWhatItPrints();
    void checkListsWhatTheEngineFinds();
    void readOnlyCommandsLeaveFileAndFolderAsTheyWere_data();
    void readOnlyCommandsLeaveFileAndFolderAsTheyWere();
    void checkCannotCheck_data();
    void checkCannotCheck();
    void backupAndRestoreOnPostgres();
    void backupAndRestoreOnPostgresRefuse();
};

void tst_AdminTool::initMakesADatabase_data()
{
    QTest::addColumn<bool>("terminal");
    QTest::newRow("password piped in") << false;
    QTest::newRow("password typed twice") << true;
}

void tst_AdminTool::initMakesADatabase()
{
    QFETCH(bool, terminal);
    QTemporaryDir dir;
    // On PostgreSQL, path is an empty database made by TestEngine; otherwise it is a file in the
    // temporary folder.
    const bool postgres = TestEngine::isPostgres();
    // On PostgreSQL the tables are made in an empty database; its password comes from the
    // settings file named with --settings, never from the command line.
    const QString path = postgres ? TestEngine::createEmptyDatabase() : dir.filePath(u"shop.mdb"_s);
    QVERIFY(!path.isEmpty());
    // The settings file holds the cluster password, which is empty on SQLite, and reaches the tool
    // through --settings.
    const QString settingsFile = dir.filePath(u"site.ini"_s);
    {
        // Scoped so that QSettings writes the file when it is destroyed, before the tool reads it.
        QSettings ini(settingsFile, QSettings::IniFormat);
        ini.setValue(u"DbPassword"_s, TestEngine::clusterPasswordOrEmpty());
    }
    const QStringList arguments{u"init"_s, u"--database"_s, path, u"--settings"_s, settingsFile};
    // With terminal set, nothing is piped and the password is typed twice as secrets; otherwise it
    // is one piped line.
    const Run run
        = terminal
              ? runTool(arguments, {}, dir.path(), QStringList{u"Open Sesame"_s, u"Open Sesame"_s})
              : runTool(arguments, {u"Open Sesame"_s}, dir.path());
    QCOMPARE(run.code, 0);
    QVERIFY2(run.err.isEmpty(), qPrintable(run.err));
    // The chosen password never appears in what the tool prints.
    QVERIFY(!run.out.contains(u"Open Sesame"_s));
    // On SQLite the cluster password is empty, and every text contains the empty string, so only
    // PostgreSQL runs check that half.
    QVERIFY(!run.out.contains(TestEngine::clusterPasswordOrEmpty()) || !postgres);

    Database db(u"check"_s);
    // Opened with the program's own Database class and the cluster password, which is empty on
    // SQLite.
    QVERIFY2(db.open(path, TestEngine::clusterPasswordOrEmpty()), qPrintable(db.errorString()));
    QList<QVariantList> tables;
    if (postgres) {
        tables = queryRows(db,
                           u"SELECT table_name FROM information_schema.tables WHERE "
                           "table_schema = current_schema() ORDER BY table_name"_s);
        // The PostgreSQL list differs from the SQLite one: it has business_clock and lacks
        // backup_copy and change_log_employee, and its terminal table is named in lower case.
        QCOMPARE(tables,
                 (QList<QVariantList>{{u"admin"_s},
                                      {u"business_clock"_s},
                                      {u"change_log"_s},
                                      {u"closed_period"_s},
                                      {u"delivered_punch"_s},
                                      {u"details"_s},
                                      {u"employee"_s},
                                      {u"journal_terminal"_s},
                                      {u"pay_rule_choice"_s},
                                      {u"pay_rule_set"_s},
                                      {u"pay_week"_s},
                                      {u"summary"_s},
                                      {u"terminal"_s},
                                      {u"timesheet"_s}}));
    } else {
        struct stat info
        {
        };
        // The mode masked to its permission bits must be 0600: only the owner may read and write
        // the new file.
        QCOMPARE(::stat(QFile::encodeName(path).constData(), &info), 0);
        QCOMPARE(int(info.st_mode & 0777), 0600);
        // sqlite_sequence is left out because the engine makes it for AUTOINCREMENT tables.
        tables = queryRows(db,
                           u"SELECT name FROM sqlite_master WHERE type = 'table' "
                           "AND name <> 'sqlite_sequence' ORDER BY name"_s);
        QCOMPARE(tables,
                 (QList<QVariantList>{{u"Terminal"_s},
                                      {u"admin"_s},
                                      {u"backup_copy"_s},
                                      {u"change_log"_s},
                                      {u"change_log_employee"_s},
                                      {u"closed_period"_s},
                                      {u"delivered_punch"_s},
                                      {u"details"_s},
                                      {u"employee"_s},
                                      {u"journal_terminal"_s},
                                      {u"pay_rule_choice"_s},
                                      {u"pay_rule_set"_s},
                                      {u"pay_week"_s},
                                      {u"summary"_s},
                                      {u"timesheet"_s}}));
    }
    // Exactly one admin row. It holds a hash, not the password, and the hash verifies the typed
    // password but not one in other letter case.
    const auto admin = queryRows(db, u"SELECT password FROM admin"_s);
    QCOMPARE(admin.size(), 1);
    const QString stored = admin[0][0].toString();
    QVERIFY(isAdminPasswordHash(stored));
    QVERIFY(verifyAdminPassword(stored, u"Open Sesame"_s));
    QVERIFY(!verifyAdminPassword(stored, u"open sesame"_s));
    db.close();
    if (postgres)
        TestEngine::dropDatabase(path);
}

void tst_AdminTool::initRefuses_data()
{
    QTest::addColumn<QStringList>("stdinLines");
    QTest::addColumn<std::optional<QStringList>>("secrets");
    QTest::addColumn<QString>("reason");

    // Each row gives the piped lines, optional terminal secrets, and a text that the single error
    // line must contain.
    QTest::newRow("nothing piped")
        << QStringList() << std::optional<QStringList>() << u"no password"_s;
    QTest::newRow("empty password")
        << QStringList{QString()} << std::optional<QStringList>() << u"must not be empty"_s;
    QTest::newRow("one letter") << QStringList{u"a"_s} << std::optional<QStringList>()
                                << u"at least 8 characters"_s;
    QTest::newRow("seven characters")
        << QStringList{u"abcdefg"_s} << std::optional<QStringList>() << u"at least 8 characters"_s;
    // A lone blank is reported as only blanks rather than as too short.
    QTest::newRow("one blank") << QStringList{u" "_s} << std::optional<QStringList>()
                               << u"only blanks"_s;
    // Nine blanks typed twice pass the length rule and match each other, yet are still refused as
    // only blanks.
    QTest::newRow("blanks typed twice")
        << QStringList() << std::optional<QStringList>(QStringList{u"         "_s, u"         "_s})
        << u"only blanks"_s;
    // Three letters typed twice in different case: reported as a mismatch, not as too short, since
    // the two entries are compared with case counting.
    QTest::newRow("typed twice differently")
        << QStringList() << std::optional<QStringList>(QStringList{u"one"_s, u"One"_s})
        << u"differ"_s;
    // An empty secrets list means the terminal gives nothing, reported as no password, just like
    // nothing piped.
    QTest::newRow("terminal closed")
        << QStringList() << std::optional<QStringList>(QStringList{}) << u"no password"_s;
}

void tst_AdminTool::initRefuses()
{
    QFETCH(QStringList, stdinLines);
    QFETCH(std::optional<QStringList>, secrets);
    QFETCH(QString, reason);

    QTemporaryDir dir;
    const QString path = dir.filePath(u"shop.mdb"_s);
    const Run run = runTool({u"init"_s, u"--database"_s, path}, stdinLines, dir.path(), secrets);
    QCOMPARE(run.code, 1);
    QVERIFY2(run.err.contains(reason), qPrintable(run.err));
    // One error line, and no database file left behind.
    QCOMPARE(run.err.count(u'\n'), 1);
    QVERIFY(!QFile::exists(path));
}

void tst_AdminTool::initNeverTouchesAnExistingFile()
{
    TestStore server;
    QVERIFY(addEmployee(server.db, u"A12"_s, u"Lopez"_s, u"Maria"_s));
    // On PostgreSQL the path is a database that already holds the tables, so its rows are
    // compared, since there is no file to digest.
    if (TestEngine::isPostgres()) {
        // A database that holds the tables already: refused, nothing in it changed.
        const auto before = queryRows(server.db,
                                      u"SELECT row_key, emp_id FROM employee UNION ALL "
                                      "SELECT row_key, password FROM admin ORDER BY 1, 2"_s);
        const Run run = runTool({u"init"_s, u"--database"_s, server.database.path()},
                                {u"new password"_s},
                                server.database.folder());
        QCOMPARE(run.code, 1);
        QVERIFY2(run.err.contains(u"already holds Horaline tables"_s), qPrintable(run.err));
        QCOMPARE(queryRows(server.db,
                           u"SELECT row_key, emp_id FROM employee UNION ALL "
                           "SELECT row_key, password FROM admin ORDER BY 1, 2"_s),
                 before);
        return;
    }
    // Closed first, so the digest is taken of the file with no connection holding it.
    server.db.close();
    const QByteArray before = fileDigest(server.database.path());

    const Run run = runTool(
        {u"init"_s, u"--database"_s, server.database.path()}, {u"new"_s}, server.database.folder());
    QCOMPARE(run.code, 1);
    // Refused as existing, and byte for byte the same.
    QVERIFY2(run.err.contains(u"already exists"_s), qPrintable(run.err));
    QCOMPARE(fileDigest(server.database.path()), before);
}

void tst_AdminTool::defaultDatabaseComesFromSettings()
{
    QTemporaryDir dir;
    // With no settings file, the default database is punched.mdb in the program folder passed to
    // runTool.
    Run run = runTool({u"where"_s, u"database"_s}, {}, dir.path());
    QCOMPARE(run.code, 0);
    QCOMPARE(run.out, dir.filePath(u"punched.mdb"_s) + u'\n');

    QFile ini(dir.filePath(u"horaline.ini"_s));
    QVERIFY(ini.open(QIODevice::WriteOnly));
    // A relative Database entry in the program folder's settings file is taken from that folder,
    // so init makes data/clock.db inside it.
    ini.write("Database=data/clock.db\n");
    ini.close();
    QVERIFY(QDir(dir.path()).mkdir(u"data"_s));
    run = runTool({u"init"_s}, {u"password1"_s}, dir.path());
    QCOMPARE(run.code, 0);
    QVERIFY(QFile::exists(dir.filePath(u"data/clock.db"_s)));
}

void tst_AdminTool::usage()
{
    QTemporaryDir dir;
    // --help succeeds and names a command and an option on standard output.
    Run run = runTool({u"--help"_s}, {}, dir.path());
    QCOMPARE(run.code, 0);
    QVERIFY(run.out.contains(u"init"_s));
    QVERIFY(run.out.contains(u"--database"_s));

    // Each is refused with one prefixed error line: no command, an unknown one, --database with no
    // value, and a stray argument.
    for (const QStringList &arguments : {QStringList{},
                                         QStringList{u"frobnicate"_s},
                                         QStringList{u"init"_s, u"--database"_s},
                                         QStringList{u"init"_s, u"extra"_s}}) {
        run = runTool(arguments, {u"pw"_s}, dir.path());
        QCOMPARE(run.code, 1);
        QVERIFY(run.err.startsWith(u"horaline-admin: "_s));
        QCOMPARE(run.err.count(u'\n'), 1);
    }
    // None of the refused runs made the default database, even though a password was piped each
    // time.
    QVERIFY(!QFile::exists(dir.filePath(u"punched.mdb"_s)));
}

void tst_AdminTool::emptyDatabaseOptionIsRefused_data()
{
    QTest::addColumn<QStringList>("arguments");
    // The rows cover the joined and the separate forms of an empty --database, across three
    // commands.
    QTest::newRow("init, joined") << QStringList{u"init"_s, u"--database="_s};
    QTest::newRow("init, apart") << QStringList{u"init"_s, u"--database"_s, QString()};
    QTest::newRow("where, joined") << QStringList{u"where"_s, u"--database="_s};
    QTest::newRow("export, joined") << QStringList{u"export"_s,
                                                   u"summary"_s,
                                                   u"--from"_s,
                                                   u"01/03/2008"_s,
                                                   u"--to"_s,
                                                   u"31/03/2008"_s,
                                                   u"--database="_s};
}

void tst_AdminTool::emptyDatabaseOptionIsRefused()
{
    QFETCH(QStringList, arguments);
    QTemporaryDir dir;
    const Run run = runTool(arguments, {u"pw"_s}, dir.path());
    QCOMPARE(run.code, 1);
    // The exact one-line message, the same for every command and form.
    QCOMPARE(run.err, u"horaline-admin: --database needs a file path\n"_s);
    QVERIFY(run.out.isEmpty());
    // The default database was neither made nor named.
    QVERIFY(!QFile::exists(dir.filePath(u"punched.mdb"_s)));
}

void tst_AdminTool::initRefusesWhileAFileOfTheDatabaseRemains_data()
{
    QTest::addColumn<QStringList>("remaining");
    // The suffixes say which files are left at the target path; the empty suffix is the database
    // file itself.
    QTest::newRow("the database") << QStringList{u""_s};
    QTest::newRow("its -wal alone") << QStringList{u"-wal"_s};
    QTest::newRow("its -shm alone") << QStringList{u"-shm"_s};
    QTest::newRow("-wal and -shm") << QStringList{u"-wal"_s, u"-shm"_s};
}

void tst_AdminTool::initRefusesWhileAFileOfTheDatabaseRemains()
{
    if (TestEngine::isPostgres())
        QSKIP("SQLite files only: a PostgreSQL database has no file, -wal or copy of its own");
    QFETCH(QStringList, remaining);
    // A database whose last rows are still only in its -wal file: copied while it is open,
    // before the close folds them into the database.
    QTemporaryDir dir;
    const QString path = dir.filePath(u"punched.mdb"_s);
    QMap<QString, QByteArray> saved;
    {
        TestStore server;
        // With automatic checkpoints off, the added row stays in the -wal file.
        QVERIFY(execSql(server.db, u"PRAGMA wal_autocheckpoint = 0"_s));
        QVERIFY(addEmployee(server.db, u"A12"_s, u"Lopez"_s, u"Maria"_s));
        // All three files are read while the connection is still open, so the saved -wal still
        // holds the row.
        for (const QString &suffix : {u""_s, u"-wal"_s, u"-shm"_s}) {
            QFile file(server.database.path() + suffix);
            QVERIFY(file.open(QIODevice::ReadOnly));
            saved[suffix] = file.readAll();
        }
        // Makes sure the -wal copy really held something.
        QVERIFY(saved[u"-wal"_s].size() > 0);
    }
    // Only the chosen files are written at the new path.
    for (const QString &suffix : remaining) {
        QFile file(path + suffix);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(saved[suffix]);
    }

    const Run run = runTool({u"init"_s, u"--database"_s, path}, {u"pw"_s}, dir.path());
    QCOMPARE(run.code, 1);
    // Refused in one line. Each file that remained keeps its bytes, and none of the missing ones
    // is made.
    QVERIFY2(run.err.contains(u"already exists; it was left as it is"_s), qPrintable(run.err));
    QCOMPARE(run.err.count(u'\n'), 1);
    for (const QString &suffix : {u""_s, u"-wal"_s, u"-shm"_s}) {
        QFile file(path + suffix);
        if (!remaining.contains(suffix)) {
            QVERIFY2(!file.exists(), qPrintable(file.fileName()));
            continue;
        }
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), saved[suffix]);
    }

    // The store refuses the same on its own, for any other caller.
    QString reason;
    // When only -wal or -shm remain, Database::create refuses as well, naming them as left from an
    // earlier database, and makes no database file.
    if (!remaining.contains(u""_s)) {
        QVERIFY(!Database::create(path, u"x"_s, &reason));
        QVERIFY2(reason.contains(u"left from an earlier database"_s), qPrintable(reason));
        QVERIFY(!QFile::exists(path));
    }
}

void tst_AdminTool::exportLeavesAForeignFileAsItWas_data()
{
    QTest::addColumn<QStringList>("statements");
    // A valid SQLite file with unrelated tables.
    QTest::newRow("other tables") << QStringList{u"CREATE TABLE notes (body TEXT)"_s,
                                                 u"INSERT INTO notes VALUES ('keep me')"_s};
    // The same table names as a Horaline database, with other columns.
    QTest::newRow("same table names")
        << QStringList{u"CREATE TABLE employee (id INTEGER, name TEXT)"_s,
                       u"CREATE TABLE timesheet (id INTEGER, day TEXT)"_s,
                       u"CREATE TABLE admin (password TEXT)"_s,
                       u"INSERT INTO employee VALUES (1, 'Maria')"_s};
    // An empty statement list stands for a file of 8192 'x' bytes, which is not SQLite at all.
    QTest::newRow("not SQLite at all") << QStringList();
}

void tst_AdminTool::exportLeavesAForeignFileAsItWas()
{
    QFETCH(QStringList, statements);
    QTemporaryDir dir;
    const QString path = dir.filePath(u"other.db"_s);
    if (statements.isEmpty()) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(8192, 'x'));
    } else {
        // A named connection of its own, so the program's connections are left alone.
        QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, u"foreign"_s);
        db.setDatabaseName(path);
        QVERIFY(db.open());
        for (const QString &statement : statements) {
            QSqlQuery query(db);
            QVERIFY2(query.exec(statement), qPrintable(query.lastError().text()));
        }
        db.close();
    }
    // Called after the QSqlDatabase handle has left scope, so Qt holds no copy still using the
    // connection when it is removed.
    QSqlDatabase::removeDatabase(u"foreign"_s);
    const QByteArray before = fileDigest(path);

    // Both export kinds fail on each of these files with one line naming the path and nothing on
    // standard output.
    for (const QString &kind : {u"summary"_s, u"details"_s}) {
        const Run run = runTool({u"export"_s,
                                 kind,
                                 u"--from"_s,
                                 u"01/03/2008"_s,
                                 u"--to"_s,
                                 u"31/03/2008"_s,
                                 u"--employee"_s,
                                 u"1"_s,
                                 u"--database"_s,
                                 path},
                                {},
                                dir.path());
        QCOMPARE(run.code, 1);
        QVERIFY(run.out.isEmpty());
        QCOMPARE(run.err.count(u'\n'), 1);
        QVERIFY2(run.err.contains(path), qPrintable(run.err));
    }
    // The file keeps its bytes and no -wal or -shm appears beside it, so nothing was written while
    // it was looked at.
    QCOMPARE(fileDigest(path), before);
    QVERIFY(!QFile::exists(path + u"-wal"_s));
    QVERIFY(!QFile::exists(path + u"-shm"_s));
}

void tst_AdminTool::exportRefusesAPeriodEndingBeforeItBegins()
{
    TestStore server;
    QVERIFY(addEmployee(server.db,
                        u"A12"_s,
                        u"Lopez"_s,
                        u"Maria"_s,
                        {{u"reg_wage"_s, 10.0}, {u"ot_wage"_s, 15.0}}));
    for (const QString &kind : {u"summary"_s, u"details"_s}) {
        const Run run = runTool({u"export"_s,
                                 kind,
                                 u"--from"_s,
                                 u"31/03/2008"_s,
                                 u"--to"_s,
                                 u"01/03/2008"_s,
                                 u"--employee"_s,
                                 u"A12"_s,
                                 u"--database"_s,
                                 server.database.path()},
                                {},
                                server.database.folder());
        QCOMPARE(run.code, 1);
        QVERIFY(run.out.isEmpty());
        // The exact message quotes both days as they were given.
        QCOMPARE(run.err,
                 u"horaline-admin: --from 31/03/2008 is after --to 01/03/2008; the period would "
                 "hold no day\n"_s);
    }
    // One day is a period.
    const Run run = runTool({u"export"_s,
                             u"summary"_s,
                             u"--from"_s,
                             u"05/03/2008"_s,
                             u"--to"_s,
                             u"05/03/2008"_s,
                             u"--database"_s,
                             server.database.path()},
                            {},
                            server.database.folder());
    // QVERIFY2 shows the tool's error text if the one-day export fails.
    QVERIFY2(run.code == 0, qPrintable(run.err));
    QCOMPARE(run.out.count(u'\n'), 2);
}

void tst_AdminTool::exportReadsAReadOnlyCopy_data()
{
    QTest::addColumn<bool>("folderWritable");
    QTest::newRow("read-only file") << true;
    QTest::newRow("read-only file in a read-only folder") << false;
}

// Run as another user when the test runs as root, for whom nothing is read-only.
void tst_AdminTool::exportReadsAReadOnlyCopy()
{
    if (TestEngine::isPostgres())
        QSKIP("SQLite files only: a PostgreSQL database has no file, -wal or copy of its own");
    QFETCH(bool, folderWritable);
    // Running as root, permissions do not stop writes, so the tool is started through setpriv
    // under other ids; without setpriv the test is skipped.
    const bool root = ::geteuid() == 0;
    if (root && QStandardPaths::findExecutable(u"setpriv"_s).isEmpty())
        QSKIP("running as root without setpriv: nothing can be made read-only");

    TestStore server;
    QVERIFY(addEmployee(server.db, u"A12"_s, u"Lopez"_s, u"Maria"_s));
    // Six time slots are given, and only the first two are filled.
    QVERIFY(addTimesheet(
        server.db,
        u"A12"_s,
        QDate(2008, 3, 5),
        {u"08:00:00"_s, u"12:00:00"_s, QVariant(), QVariant(), QVariant(), QVariant()}));
    // Closed so the file copied below holds every row.
    server.db.close();

    QTemporaryDir dir;
    // Others may enter and read the temporary folder, so a tool run under other ids can reach the
    // copy inside it.
    QVERIFY(QFile::setPermissions(dir.path(),
                                  QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                      | QFileDevice::ExeOwner | QFileDevice::ReadOther
                                      | QFileDevice::ExeOther));
    const QString folder = dir.filePath(u"copy"_s);
    QVERIFY(QDir().mkdir(folder));
    const QString copy = folder + u"/punched.mdb"_s;
    QVERIFY(QFile::copy(server.database.path(), copy));
    const QByteArray before = fileDigest(copy);
    // The copy is read-only for everyone.
    QVERIFY(QFile::setPermissions(copy, QFileDevice::ReadOwner | QFileDevice::ReadOther));
    // Without write permission on the folder, no -wal or -shm can be made beside the copy; the
    // writable row grants it to owner and others alike.
    QFileDevice::Permissions folderMode = QFileDevice::ReadOwner | QFileDevice::ExeOwner
                                          | QFileDevice::ReadOther | QFileDevice::ExeOther;
    if (folderWritable)
        folderMode |= QFileDevice::WriteOwner | QFileDevice::WriteOther;
    QVERIFY(QFile::setPermissions(folder, folderMode));

    QProcess tool;
    QStringList arguments{u"export"_s,
                          u"details"_s,
                          u"--from"_s,
                          u"01/03/2008"_s,
                          u"--to"_s,
                          u"31/03/2008"_s,
                          u"--employee"_s,
                          u"A12"_s,
                          u"--database"_s,
                          copy};
    const QString program = QStringLiteral(HORALINE_ADMIN_PROGRAM);
    // Each prepend goes in front, so the final list reads --reuid, --regid, --clear-groups, then
    // the program, then its own arguments.
    if (root) {
        arguments.prepend(program);
        arguments.prepend(u"--clear-groups"_s);
        arguments.prepend(u"--regid=65534"_s);
        arguments.prepend(u"--reuid=65534"_s);
        tool.start(u"setpriv"_s, arguments);
    } else {
        tool.start(program, arguments);
    }
    // Waits one minute at most.
    QVERIFY(tool.waitForFinished(60000));
    const QString err = QString::fromLocal8Bit(tool.readAllStandardError());
    QVERIFY2(tool.exitCode() == 0, qPrintable(err));
    const QStringList lines
        = QString::fromUtf8(tool.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    // Two non-empty lines, the second holding the record's start time.
    QCOMPARE(lines.size(), 2);
    QVERIFY2(lines[1].contains(u"08:00"_s), qPrintable(lines[1]));
    // Owner write is given back to the folder, since removing its files when QTemporaryDir is
    // destroyed needs it.
    QVERIFY(QFile::setPermissions(folder, folderMode | QFileDevice::WriteOwner));
    QCOMPARE(fileDigest(copy), before);
}

void tst_AdminTool::backupMakesACheckedPrivateCopy()
{
    if (TestEngine::isPostgres())
        QSKIP("SQLite files only: a PostgreSQL database has no file, -wal or copy of its own");
    TestStore server;
    QVERIFY(addEmployee(server.db, u"A12"_s, u"Lopez"_s, u"Maria"_s));
    // FakeClock fixes the time the punch gets.
    FakeClock clock;
    clock.set(2008, 3, 5, 8, 0);
    QVERIFY(recordPunch(server.db, clock, u"A12"_s));
    // A non-empty head shows that the punch added to the change log.
    const QString head = ChangeLog::verify(server.db).headHash;
    QVERIFY(!head.isEmpty());
    const QString copy = server.database.folder() + u"/copy.mdb"_s;
    Run run = runTool(
        {u"backup"_s, copy, u"--database"_s, server.database.path()}, {}, server.database.folder());
    QCOMPARE(run.code, 0);
    QVERIFY2(
        run.out.startsWith(u"Backed up %1 to %2 (checked)\n"_s.arg(server.database.path(), copy)),
        qPrintable(run.out));
    // The head is printed so that the copy's log can be checked against it later.
    QVERIFY2(run.out.contains(u"Change log head: %1\n"_s.arg(head)), qPrintable(run.out));
    struct stat info
    {
    };
    // The copy is private too: mode 0600.
    QCOMPARE(::stat(QFile::encodeName(copy).constData(), &info), 0);
    QCOMPARE(int(info.st_mode & 0777), 0600);
    Database db(u"copy"_s);
    // Opened read-only, so checking the copy does not change it.
    QVERIFY(db.open(copy, QString(), Database::Access::ReadOnly));
    QCOMPARE(queryValue(db, u"SELECT emp_id FROM employee"_s), QVariant(u"A12"_s));
    db.close();

    const QByteArray before = fileDigest(copy);
    // Refused are a target that already exists, a missing target and an extra argument. Each
    // refusal is one line, and the existing copy keeps its bytes.
    for (const QStringList &arguments : {QStringList{u"backup"_s, copy},
                                         QStringList{u"backup"_s},
                                         QStringList{u"backup"_s, copy, u"more"_s}}) {
        run = runTool(arguments + QStringList{u"--database"_s, server.database.path()},
                      {},
                      server.database.folder());
        QCOMPARE(run.code, 1);
        QCOMPARE(run.err.count(u'\n'), 1);
    }
    QCOMPARE(fileDigest(copy), before);
}

void tst_AdminTool::restore_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<std::optional<QStringList>>("answers");
    QTest::addColumn<bool>("restored");
    QTest::addColumn<QString>("reason");

    using Answers = std::optional<QStringList>;
    // Columns: options, queued answers (no list means no terminal), whether the restore happens,
    // and the refusal text otherwise.
    QTest::newRow("--yes") << QStringList{u"--yes"_s} << Answers() << true << QString();
    QTest::newRow("asked, yes") << QStringList() << Answers(QStringList{u"y"_s}) << true
                                << QString();
    QTest::newRow("asked, no") << QStringList() << Answers(QStringList{u"n"_s}) << false
                               << u"nothing was replaced"_s;
    // Enter alone counts as no.
    QTest::newRow("asked, just Enter")
        << QStringList() << Answers(QStringList{QString()}) << false << u"nothing was replaced"_s;
    // An empty answer list is a terminal closed before answering.
    QTest::newRow("asked, terminal closed")
        << QStringList() << Answers(QStringList()) << false << u"nothing was replaced"_s;
    // With no terminal to ask, only --yes confirms.
    QTest::newRow("no terminal, no --yes")
        << QStringList() << Answers() << false << u"confirm with --yes"_s;
}

void tst_AdminTool::restore()
{
    if (TestEngine::isPostgres())
        QSKIP("SQLite files only: a PostgreSQL database has no file, -wal or copy of its own");
    QFETCH(QStringList, options);
    QFETCH(std::optional<QStringList>, answers);
    QFETCH(bool, restored);
    QFETCH(QString, reason);

    TestStore server;
    QVERIFY(addEmployee(server.db, u"A12"_s, u"Lopez"_s, u"Maria"_s));
    const QString copy = server.database.folder() + u"/copy.mdb"_s;
    // The copy is made while the database holds one employee.
    QCOMPARE(runTool({u"backup"_s, copy, u"--database"_s, server.database.path()},
                     {},
                     server.database.folder())
                 .code,
             0);
    // The live database gets a second employee, so the count afterwards shows which contents are
    // in place.
    QVERIFY(addEmployee(server.db, u"B7"_s, u"Chen"_s, u"Li"_s));
    server.db.close();
    // Digest of the live file as it is before the restore, to be compared with the file restore
    // keeps.
    const QByteArray before = fileDigest(server.database.path());

    // A piped y is given in every row, yet the no-terminal row is still refused, so piped input
    // never confirms.
    const Run run = runTool(QStringList{u"restore"_s, copy, u"--database"_s, server.database.path()}
                                + options,
                            {u"y"_s},
                            server.database.folder(),
                            std::nullopt,
                            answers);
    // A restore keeps the replaced file beside it, under a name that starts with
    // punched.mdb.before-restore-.
    const QStringList kept = QDir(server.database.folder())
                                 .entryList({u"punched.mdb.before-restore-*"_s}, QDir::Files);
    Database db(u"after"_s);
    QVERIFY(db.open(server.database.path()));
    if (restored) {
        QVERIFY2(run.code == 0, qPrintable(run.err));
        QVERIFY2(run.out.startsWith(u"Restored "_s), qPrintable(run.out));
        QCOMPARE(queryValue(db, u"SELECT count(*) FROM employee"_s), QVariant(1));
        QCOMPARE(kept.size(), 1);
        QVERIFY(run.out.contains(kept.first()));
        // The kept file has the live file's bytes from before the restore.
        QCOMPARE(fileDigest(server.database.folder() + u'/' + kept.first()), before);
    } else {
        QCOMPARE(run.code, 1);
        QVERIFY2(run.err.contains(reason), qPrintable(run.err));
        QCOMPARE(run.err.count(u'\n'), 1);
        QVERIFY(kept.isEmpty());
        // Refused: nothing kept, and both employees still there.
        QCOMPARE(queryValue(db, u"SELECT count(*) FROM employee"_s), QVariant(2));
    }
}

void tst_AdminTool::restoreRefusedWhileAServerRuns()
{
    if (TestEngine::isPostgres())
        QSKIP("SQLite files only: a PostgreSQL database has no file, -wal or copy of its own");
    TestStore server;
    QVERIFY(addEmployee(server.db, u"A12"_s, u"Lopez"_s, u"Maria"_s));
    const QString copy = server.database.folder() + u"/copy.mdb"_s;
    QCOMPARE(runTool({u"backup"_s, copy, u"--database"_s, server.database.path()},
                     {},
                     server.database.folder())
                 .code,
             0);
    QVERIFY(addEmployee(server.db, u"B7"_s, u"Chen"_s, u"Li"_s));
    // As a running server does: the lock beside the file, the connection open.
    ServerLock serving(server.database.path());
    // The lock is taken by this process, so the tool sees a running server with this process id.
    QVERIFY(serving.tryLock());

    const Run run
        = runTool({u"restore"_s, copy, u"--yes"_s, u"--database"_s, server.database.path()},
                  {},
                  server.database.folder());
    QCOMPARE(run.code, 1);
    QVERIFY2(run.err.contains(u"is open in a running server"_s), qPrintable(run.err));
    // The refusal names the id of the process that holds the lock.
    QVERIFY2(run.err.contains(QString::number(QCoreApplication::applicationPid())),
             qPrintable(run.err));
    // The open connection still sees both employees, and no kept file was made.
    QCOMPARE(queryValue(server.db, u"SELECT count(*) FROM employee"_s), QVariant(2));
    QVERIFY(QDir(server.database.folder())
                .entryList({u"punched.mdb.before-restore-*"_s}, QDir::Files)
                .isEmpty());
}

void tst_AdminTool::restoreRefusesABrokenCopy()
{
    if (TestEngine::isPostgres())
        QSKIP("SQLite files only: a PostgreSQL database has no file, -wal or copy of its own");
    TestStore server;
    QVERIFY(addEmployee(server.db, u"A12"_s, u"Lopez"_s, u"Maria"_s));
    server.db.close();
    const QString copy = server.database.folder() + u"/copy.mdb"_s;
    QVERIFY(QFile::copy(server.database.path(), copy));
    // Damage the copy's pages past its header.
    QFile file(copy);
    QVERIFY(file.open(QIODevice::ReadWrite));
    // Over 8192 bytes, so overwriting from 4096 to the end damages pages past the first 4096
    // bytes.
    QVERIFY(file.size() > 8192);
    // Every byte from offset 4096 to the end becomes 0xff.
    file.seek(4096);
    file.write(QByteArray(file.size() - 4096, '\xff'));
    file.close();
    const QByteArray before = fileDigest(server.database.path());

    const Run run
        = runTool({u"restore"_s, copy, u"--yes"_s, u"--database"_s, server.database.path()},
                  {},
                  server.database.folder());
    QCOMPARE(run.code, 1);
    QVERIFY2(run.err.contains(u"the backup is not usable"_s), qPrintable(run.err));
    // The live file is unchanged: the broken copy is found out before anything is replaced.
    QCOMPARE(fileDigest(server.database.path()), before);
}

void tst_AdminTool::settingsFileGivesTheDatabasePassword()
{
    TestStore server;
    QVERIFY(addEmployee(server.db, u"A12"_s, u"Lopez"_s, u"Maria"_s, {{u"reg_wage"_s, 10.0}}));
    QTemporaryDir dir;
    const QString settingsFile = dir.filePath(u"other.ini"_s);
    // Each call rewrites the file; the QSettings object writes it when destroyed at the end of the
    // lambda.
    auto writeSettings = [&](const QString &password) {
        QSettings ini(settingsFile, QSettings::IniFormat);
        ini.setValue(u"Database"_s, server.database.path());
        ini.setValue(u"DbPassword"_s, password);
    };
    const QStringList arguments{u"export"_s,
                                u"summary"_s,
                                u"--from"_s,
                                u"01/03/2008"_s,
                                u"--to"_s,
                                u"31/03/2008"_s,
                                u"--settings"_s,
                                settingsFile};
    // The right password: export finds A12 through the settings file alone, with no --database.
    writeSettings(server.database.password());
    Run run = runTool(arguments, {}, dir.path());
    QVERIFY2(run.code == 0, qPrintable(run.err));
    QVERIFY2(run.out.contains(u"A12"_s), qPrintable(run.out + run.err));

    // A --settings file that does not exist is refused, not ignored.
    run = runTool({u"where"_s, u"--settings"_s, dir.filePath(u"absent.ini"_s)}, {}, dir.path());
    QCOMPARE(run.code, 1);
    QVERIFY(run.err.contains(u"no settings file"_s));

    if (!TestEngine::isPostgres())
        return; // SQLite has no password to get wrong
    // A wrong password: one line with the server's reason, the password itself nowhere.
    const QString wrong = u"not-the-password,42"_s;
    writeSettings(wrong);
    run = runTool(arguments, {}, dir.path());
    QCOMPARE(run.code, 1);
    QCOMPARE(run.err.count(u'\n'), 1);
    QVERIFY2(run.err.contains(u"password authentication failed"_s), qPrintable(run.err));
    QVERIFY(!run.err.contains(wrong) && !run.out.contains(wrong));
    // The part before the comma must not show up either.
    QVERIFY(!run.err.contains(u"not-the-password"_s));
}

namespace {

// An SQLite database holding what a copy must keep: names beyond ASCII, IDs that differ only
// in letter case, notes of several lines, NULL beside the empty text, wages that are not round
// in binary, and a deleted last row (its key must never come back).
QString makeSourceFile(const QTemporaryDir &dir)
{
    const QString path = dir.filePath(u"shop.mdb"_s);
    QString reason;
    // Database::create makes the file with an admin password hash. On failure the reason is
    // printed and an empty path returned, which every caller checks.
    if (!Database::create(path, TempDatabase::hashOf(u"secret"_s), &reason)) {
        qWarning("%s", qPrintable(reason));
        return QString();
    }
    Database db(u"source"_s);
    if (!db.open(path))
        return QString();
    // ok chains each step with &&, so the first failure skips the rest and the function returns an
    // empty path.
    bool ok = addEmployee(db,
                          u"A12"_s,
                          u"Søren-Łukasz"_s,
                          u"Zoë"_s,
                          {{u"reg_wage"_s, 12.345678901234567},
                           {u"ot_wage"_s, 0.1},
                           {u"status"_s, 1},
                           {u"emp_dob"_s, QDate(1970, 1, 31)},
                           {u"Notes"_s, u"first line\nsecond line\r\nthird \"quoted\" 'line'"_s}})
              && addEmployee(db, u"a12"_s, u"日本"_s, QVariant(), {{u"emp_mname"_s, u""_s}})
              && addEmployee(db, u"GONE"_s, u"Deleted"_s, u"Later"_s)
              && addTimesheet(db,
                              u"A12"_s,
                              QDate(2008, 3, 5),
                              {u"07:05:00"_s, u""_s, u"00:00:00"_s, QVariant(), u"x"_s})
              && addTimesheet(db, u"a12"_s, QDate(2008, 3, 5), {u"08:00:00"_s})
              && execSql(db, u"INSERT INTO details (in1, work_hours) VALUES ('07:00:00', 1.2345)"_s)
              && execSql(db, u"DELETE FROM employee WHERE emp_id = 'GONE'"_s)
              // Punches terminals delivered from their journals: what keeps a punch delivered
              // again from being stored twice.
              && execSql(db,
                         u"INSERT INTO delivered_punch (punch_id, terminal_id, seq, emp_id, "
                         "terminal_time, offset_ms, arrived_at, outcome, reply_name, reply_time, "
                         "reason) VALUES ('T1-000007', 'T1', 7, 'A12', '2008-03-05T07:05:00', "
                         "-1500, '2008-03-05T09:00:00', 'stored', 'Zoë Søren-Łukasz', "
                         "'07:05:00', ''), ('T1-000008', 'T1', 8, 'a12', '2008-03-05T07:06:00', "
                         "0, '2008-03-05T09:00:01', 'review', '', '', 'no pair')"_s)
              && execSql(db,
                         u"INSERT INTO journal_terminal (terminal_id, name, site, last_contact) "
                         "VALUES ('T1', 'Back door', 'Northside', '2008-03-05T09:00:01')"_s);
    // Changes the log holds (names beyond ASCII, a secret it never shows), and a closed period
    // that holds the time records above.
    Recordset rs(db);
    // A12 is changed through Recordset, the program's own store, so that the change reaches the
    // change log.
    ok = ok && rs.openTable(u"employee"_s, u"emp_id = ?"_s, {u"A12"_s});
    for (rs.moveFirst(); ok && !rs.eof(); rs.moveNext()) {
        // Adds a line beyond ASCII to the notes.
        rs.setValue(u"Notes"_s, rs.value(u"Notes"_s).toString() + u"\nÆble «ĳ» 🙂"_s);
        ok = rs.store();
    }
    Recordset admin(db);
    ok = ok && admin.openTable(u"admin"_s);
    admin.moveFirst();
    // The admin password is changed to another hash, one more logged change.
    admin.setValue(u"password"_s, TempDatabase::hashOf(u"other"_s));
    // ClosedPeriod::close closes the period through the given day, which holds the time records
    // above; no reason is asked for.
    ok = ok && admin.store() && ClosedPeriod::close(db, QDate(2008, 3, 31), nullptr);
    return ok ? path : QString();
}

// A settings file beside the test's files that holds the cluster's password, for --settings.
QString writeClusterPassword(const QTemporaryDir &dir)
{
    // QSettings writes the file when it is destroyed as the function returns.
    const QString settingsFile = dir.filePath(u"site.ini"_s);
    QSettings ini(settingsFile, QSettings::IniFormat);
    ini.setValue(u"DbPassword"_s, TestEngine::clusterPassword());
    return settingsFile;
}

} // namespace

void tst_AdminTool::migrateCopiesEveryRowExactly()
{
    if (!TestEngine::isPostgres())
        QSKIP("migrate copies into PostgreSQL: its test runs with the PostgreSQL cluster");
    QTemporaryDir dir;
    const QString source = makeSourceFile(dir);
    QVERIFY(!source.isEmpty());
    const QString target = TestEngine::createEmptyDatabase();
    QVERIFY(!target.isEmpty());
    const QString settingsFile = writeClusterPassword(dir);

    // Source file, target database and settings file are all passed explicitly.
    Run run = runTool(
        {u"migrate"_s, u"--from"_s, source, u"--to"_s, target, u"--settings"_s, settingsFile},
        {},
        dir.path());
    QVERIFY2(run.code == 0, qPrintable(run.out + run.err));
    // The cluster password never appears in the output.
    QVERIFY(!run.out.contains(TestEngine::clusterPassword()));
    // One comparison line per table, each finding every row the same.
    for (const QString &table : {u"employee"_s, u"timesheet"_s, u"admin"_s, u"details"_s})
        QVERIFY2(run.out.contains(table + u": "_s), qPrintable(run.out));
    // The tool prints one comparison line per table; this many of them must report every row key
    // and value the same.
    QCOMPARE(run.out.count(u"every row key and value the same"_s), 13);
    QVERIFY2(run.out.contains(u"delivered_punch: 2 rows in the file, 2 in PostgreSQL"_s),
             qPrintable(run.out));
    QVERIFY2(run.out.contains(u"journal_terminal: 1 rows in the file, 1 in PostgreSQL"_s),
             qPrintable(run.out));
    // The file's pay rules in place of the new database's own default and workweek.
    QVERIFY(run.out.contains(u"pay_rule_choice: 1 rows in the file, 1 in PostgreSQL"_s));
    QVERIFY(run.out.contains(u"pay_week: 1 rows in the file, 1 in PostgreSQL"_s));
    QVERIFY(run.out.contains(u"change_log: 4 rows in the file, 4 in PostgreSQL"_s));
    QVERIFY(run.out.contains(u"closed_period: 1 rows in the file, 1 in PostgreSQL"_s));
    QVERIFY(run.out.contains(u"employee: 2 rows in the file, 2 in PostgreSQL"_s));

    // Checked apart from the tool's own comparison, through the program's own reading.
    Database from(u"from"_s);
    Database to(u"to"_s);
    QVERIFY(from.open(source));
    QVERIFY2(to.open(target, TestEngine::clusterPassword()), qPrintable(to.errorString()));
    // Each table is read through Recordset on both sides, so the comparison goes through the
    // program's own reading.
    for (const QString &table : {u"employee"_s, u"timesheet"_s, u"admin"_s, u"details"_s}) {
        Recordset a(from);
        Recordset b(to);
        QVERIFY(a.openTable(table));
        QVERIFY(b.openTable(table));
        QCOMPARE(b.count(), a.count());
        // Rows are paired in the order each Recordset reads them; the counts were checked equal
        // first.
        for (a.moveFirst(), b.moveFirst(); !a.eof(); a.moveNext(), b.moveNext()) {
            for (const QString &column : a.columns()) {
                const QVariant x = a.value(column);
                const QVariant y = b.value(column);
                // Nullness is compared as well as value, so a NULL copied as an empty text, or the
                // reverse, fails.
                QVERIFY2(x.isNull() == y.isNull() && x == y,
                         qPrintable(table + u"."_s + column + u": "_s + x.toString() + u" / "_s
                                    + y.toString()));
            }
        }
    }
    // Row keys, with the gap left by the deleted employee, are the same on both sides.
    QCOMPARE(queryRows(to, u"SELECT row_key FROM employee ORDER BY row_key"_s),
             queryRows(from, u"SELECT row_key FROM employee ORDER BY row_key"_s));
    // Compared as text column by column, so values that the two engines return as different types
    // still pass when they read the same.
    const QString delivered
        = u"SELECT punch_id, terminal_id, seq, emp_id, terminal_time, offset_ms, arrived_at, "
          "outcome, reply_name, reply_time, reason FROM delivered_punch ORDER BY punch_id"_s;
    QCOMPARE(queryRows(to, delivered).size(), 2);
    const QList<QVariantList> fileRows = queryRows(from, delivered);
    const QList<QVariantList> copiedRows = queryRows(to, delivered);
    for (qsizetype r = 0; r < fileRows.size(); ++r) {
        for (qsizetype c = 0; c < fileRows[r].size(); ++c)
            QCOMPARE(copiedRows[r][c].toString(), fileRows[r][c].toString());
    }

    QCOMPARE(
        queryRows(to, u"SELECT terminal_id, name, site, last_contact FROM journal_terminal"_s),
        queryRows(from, u"SELECT terminal_id, name, site, last_contact FROM journal_terminal"_s));

    // The wage must come back as exactly the double written into the file.
    QCOMPARE(queryValue(
                 to, u"SELECT reg_wage FROM employee WHERE emp_id = 'A12' AND emp_fname = 'Zoë'"_s)
                 .toDouble(),
             12.345678901234567);
    // Letter case still does not count in queries, for every script.
    QCOMPARE(
        queryValue(to, u"SELECT count(*) FROM employee WHERE emp_lname = ?"_s, {u"SØREN-łUKASZ"_s})
            .toInt(),
        1);
    // The copied log verifies to the same head, and the closed period still holds.
    const ChangeLog::Verdict fileLog = ChangeLog::verify(from);
    // Both logs must be intact. The copy holds four rows and reaches the same head hash.
    const ChangeLog::Verdict copiedLog = ChangeLog::verify(to);
    QVERIFY(fileLog.intact() && copiedLog.intact());
    QCOMPARE(copiedLog.rows, 4);
    QCOMPARE(copiedLog.headHash, fileLog.headHash);
    // Changing a time record inside the closed period is refused in the copy, with the same
    // message ClosedPeriod gives.
    Recordset closed(to);
    QVERIFY(closed.openTable(u"timesheet"_s));
    closed.moveFirst();
    closed.setValue(u"in1"_s, u"06:00:00"_s);
    QVERIFY(!closed.store());
    QCOMPARE(closed.errorString(), ClosedPeriod::refusal(QDate(2008, 3, 31)));

    // The key of the deleted row is not handed out again.
    const qint64 deletedKey = 3;
    Recordset added(to);
    QVERIFY(added.openTable(u"employee"_s));
    added.addNew();
    added.setValue(u"emp_id"_s, u"NEW"_s);
    QVERIFY2(added.store(), qPrintable(added.errorString()));
    // The new employee's key lies above the deleted one's, so that key was not reused.
    QVERIFY(queryValue(to, u"SELECT row_key FROM employee WHERE emp_id = 'NEW'"_s).toLongLong()
            > deletedKey);
    // The copied rows stay the first chain, whole; the change made since starts its site's own.
    const ChangeLog::Verdict grown = ChangeLog::verify(to);
    QVERIFY2(grown.intact(), qPrintable(grown.problem));
    QCOMPARE(grown.rows, 5);
    // Two chains: the copied one, unnamed and ending at the file's head, and a new one holding the
    // single change made since.
    QCOMPARE(grown.chains.size(), 2);
    QVERIFY(grown.chains[0].name.isNull());
    QCOMPARE(grown.chains[0].headHash, fileLog.headHash);
    QCOMPARE(grown.chains[1].rows, 1);

    // A second copy into the same database is refused and changes nothing.
    const auto before = queryRows(to, u"SELECT row_key, emp_id FROM employee ORDER BY row_key"_s);
    // The same command again is refused as finding the tables already there, and the employee rows
    // stay as they were.
    run = runTool(
        {u"migrate"_s, u"--from"_s, source, u"--to"_s, target, u"--settings"_s, settingsFile},
        {},
        dir.path());
    QCOMPARE(run.code, 1);
    QVERIFY2(run.err.contains(u"already holds Horaline tables"_s), qPrintable(run.err));
    QCOMPARE(queryRows(to, u"SELECT row_key, emp_id FROM employee ORDER BY row_key"_s), before);
    to.close();
    TestEngine::dropDatabase(target);
}

void tst_AdminTool::migrateRefuses()
{
    QTemporaryDir dir;
    const QString file = dir.filePath(u"none.mdb"_s);
    const QString address = u"postgresql://horaline@127.0.0.1:1/none"_s;
    // Inputs: nothing given, no --to, a --from file that does not exist, two file paths, a --to
    // with a password written into it, and a stray argument.
    const QList<QStringList> cases = {
        {u"migrate"_s},
        {u"migrate"_s, u"--from"_s, file},
        {u"migrate"_s, u"--from"_s, file, u"--to"_s, address},
        {u"migrate"_s, u"--from"_s, dir.filePath(u"x"_s), u"--to"_s, dir.filePath(u"y.mdb"_s)},
        {u"migrate"_s, u"--from"_s, file, u"--to"_s, u"postgresql://u:secret@h/db"_s},
        {u"migrate"_s, u"--from"_s, file, u"--to"_s, address, u"extra"_s},
    };
    for (const QStringList &arguments : cases) {
        const Run run = runTool(arguments, {}, dir.path());
        QCOMPARE(run.code, 1);
        QVERIFY2(run.err.startsWith(u"horaline-admin: "_s), qPrintable(run.err));
        QCOMPARE(run.err.count(u'\n'), 1);
        // No refusal repeats the password written into the address.
        QVERIFY(!run.err.contains(u"secret"_s));
    }
}

void tst_AdminTool::migrateRefusedWhileAServerHoldsTheFile()
{
    if (!TestEngine::isPostgres())
        QSKIP("migrate copies into PostgreSQL: its test runs with the PostgreSQL cluster");
    QTemporaryDir dir;
    const QString source = makeSourceFile(dir);
    QVERIFY(!source.isEmpty());
    const QString target = TestEngine::createEmptyDatabase();
    QVERIFY(!target.isEmpty());
    const QString settingsFile = writeClusterPassword(dir);
    const QStringList arguments
        = {u"migrate"_s, u"--from"_s, source, u"--to"_s, target, u"--settings"_s, settingsFile};
    {
        // As a running server holds it: its punches after the read would be lost.
        ServerLock serving(source);
        // Held by this process, as a running server would hold it.
        QVERIFY(serving.tryLock());
        const Run run = runTool(arguments, {}, dir.path());
        QCOMPARE(run.code, 1);
        QVERIFY2(run.err.contains(u"%1 is open in a running server"_s.arg(source)),
                 qPrintable(run.err));
        QVERIFY2(run.err.contains(QString::number(QCoreApplication::applicationPid())),
                 qPrintable(run.err));
        QVERIFY2(run.err.contains(u"nothing was copied"_s), qPrintable(run.err));
        // Nothing was made in the target either.
        Database to(u"to"_s);
        // Opening the target still fails as not a database of the program: migrate made no tables.
        QVERIFY(!to.open(target, TestEngine::clusterPassword()));
        QVERIFY2(to.errorString().contains(u"not a Horaline database"_s),
                 qPrintable(to.errorString()));
    }
    // Once the server has stopped, the same command copies.
    const Run run = runTool(arguments, {}, dir.path());
    QVERIFY2(run.code == 0, qPrintable(run.out + run.err));
    TestEngine::dropDatabase(target);
}

void tst_AdminTool::wherePrintsTheAddressWithoutPassword()
{
    QTemporaryDir dir;
    const QString address
        = u"postgresql://horaline@db.example.com:5432/horaline?sslmode=verify-full"_s;
    // An address with no password is printed as it was given.
    Run run = runTool({u"where"_s, u"--database"_s, address}, {}, dir.path());
    QCOMPARE(run.code, 0);
    QVERIFY2(run.out.startsWith(u"Database: "_s + address + u'\n'), qPrintable(run.out));
    // No folder made from the address: a database server is backed up by its own tools.
    QVERIFY2(run.out.contains(u"Backups: none scheduled by the server; \"horaline-admin backup "
                              "FILE\" makes a pg_dump copy"_s),
             qPrintable(run.out));
    // No backup folder path is made from the address.
    QVERIFY(!run.out.contains(u"db.example.com:5432/horaline/"_s));

    // A password written into the address against the rules is not repeated.
    for (const QString &written : {u"postgresql://horaline:hunter2@db/horaline"_s,
                                   u"postgresql://horaline@db/horaline?password=hunter2"_s}) {
        // Both ways of writing a password into an address, in the user part and as a query option,
        // come out masked with asterisks.
        run = runTool({u"where"_s, u"--database"_s, written}, {}, dir.path());
        QVERIFY2(!run.out.contains(u"hunter2"_s), qPrintable(run.out));
        QVERIFY2(run.out.contains(u"***"_s), qPrintable(run.out));
        // The form that prints the database alone masks the password too.
        run = runTool({u"where"_s, u"database"_s, u"--database"_s, written}, {}, dir.path());
        QVERIFY2(!run.out.contains(u"hunter2"_s), qPrintable(run.out));
    }
}

void tst_AdminTool::timeZoneIsShownAndSetOnce()
{
    TempDatabase database;
    QVERIFY(database.isValid());
    const QStringList at{u"--database"_s, database.path()};
    Run run = runTool(QStringList{u"time-zone"_s} + at, {}, database.folder());
    QCOMPARE(run.code, 0);
    if (!TestEngine::isPostgres()) {
        // On SQLite, punches use the server's own clock, and setting a zone fails with code 2.
        QCOMPARE(run.out, u"Punches take the server's own clock and time zone\n"_s);
        run = runTool(QStringList{u"time-zone"_s, u"Europe/Berlin"_s} + at, {}, database.folder());
        QCOMPARE(run.code, 2);
        QVERIFY2(run.err.contains(u"keeps no time zone"_s), qPrintable(run.err));
        return;
    }
    QVERIFY2(run.out.startsWith(u"Punches take the database's clock, in the time zone "_s),
             qPrintable(run.out));
    // On PostgreSQL a zone is set and read back in the same words.
    run = runTool(QStringList{u"time-zone"_s, u"Europe/Berlin"_s} + at, {}, database.folder());
    QCOMPARE(run.code, 0);
    QCOMPARE(run.out, u"Punches take the database's clock, in the time zone Europe/Berlin\n"_s);
    // An unknown zone fails with code 2, and the zone set before is kept, as the last run shows.
    run = runTool(QStringList{u"time-zone"_s, u"Mars/Olympus"_s} + at, {}, database.folder());
    QCOMPARE(run.code, 2);
    QVERIFY2(run.err.contains(u"\"Mars/Olympus\" is not a time zone the database knows"_s),
             qPrintable(run.err));
    run = runTool(QStringList{u"time-zone"_s} + at, {}, database.folder());
    QCOMPARE(run.out, u"Punches take the database's clock, in the time zone Europe/Berlin\n"_s);
}

// The database server's notes ("... already exists, skipping") are not the program's to print:
// the program itself, run as a shop runs it, prints its own lines and nothing else.
void tst_AdminTool::commandsPrintNoServerNotes()
{
    if (!TestEngine::isPostgres())
        QSKIP("the notes come from a PostgreSQL server");
    QTemporaryDir dir;
    const QString source = makeSourceFile(dir);
    QVERIFY(!source.isEmpty());
    const QString settingsFile = writeClusterPassword(dir);
    const QString made = TestEngine::createEmptyDatabase();
    const QString migrated = TestEngine::createEmptyDatabase();
    QVERIFY(!made.isEmpty() && !migrated.isEmpty());
    // Runs the built tool as its own process with both channels merged, so a notice on either one
    // shows in the one text. Writing the input and then closing the channel ends any read of
    // standard input.
    auto run = [&](const QStringList &arguments, const QByteArray &input) {
        QProcess tool;
        tool.setProcessChannelMode(QProcess::MergedChannels);
        tool.start(QStringLiteral(HORALINE_ADMIN_PROGRAM),
                   arguments + QStringList{u"--settings"_s, settingsFile});
        tool.write(input);
        tool.closeWriteChannel();
        // Waits two minutes at most.
        tool.waitForFinished(120000);
        return std::make_pair(tool.exitCode(), QString::fromLocal8Bit(tool.readAll()));
    };
    // init on a new database with its password piped as one line, an upgrade of it, a migrate into
    // another database, then a log verify and a backup of the migrated one.
    const QList<std::pair<QStringList, QByteArray>> commands = {
        {{u"init"_s, u"--database"_s, made}, "Correct-Horse-42\n"},
        {{u"upgrade"_s, u"--database"_s, made}, {}},
        {{u"migrate"_s, u"--from"_s, source, u"--to"_s, migrated}, {}},
        {{u"log"_s, u"verify"_s, u"--database"_s, migrated}, {}},
        {{u"backup"_s, dir.filePath(u"copy.dump"_s), u"--database"_s, migrated}, {}},
    };
    for (const auto &[arguments, input] : commands) {
        const auto [code, output] = run(arguments, input);
        QVERIFY2(code == 0, qPrintable(arguments.first() + u": "_s + output));
        // Notices are matched in any letter case, warnings only in capitals.
        QVERIFY2(!output.contains(u"NOTICE"_s, Qt::CaseInsensitive),
                 qPrintable(arguments.first() + u": "_s + output));
        QVERIFY2(!output.contains(u"WARNING"_s), qPrintable(arguments.first() + u": "_s + output));
    }
    TestEngine::dropDatabase(made);
    TestEngine::dropDatabase(migrated);
}

void tst_AdminTool::checkFindsNothingOnASoundDatabase()
{
    TempDatabase database;
    {
        // The filling connection closes at the end of the block, before the tool opens the file.
        Database db(u"fill"_s);
        QVERIFY(database.open(db));
        QVERIFY(addEmployee(db, u"P1"_s, u"Upper"_s, u"Pat"_s));
        QVERIFY(addEmployee(db, u"P2"_s, u"Lower"_s, u"Pia"_s));
        QVERIFY(addTimesheet(db, u"P1"_s, QDate(2008, 3, 5), {u"08:00:00"_s}));
    }
    const Run run = runTool({u"check"_s, u"--database"_s, database.path()}, {}, database.folder());
    // A sound database gives no output at all and code 0.
    QCOMPARE(run.err, QString());
    QCOMPARE(run.out, QString());
    QCOMPARE(run.code, 0);
}

void tst_AdminTool::readOnlyCommandsLeaveFileAndFolderAsTheyWere_data()
{
    QTest::addColumn<QString>("what");        // "backup" or "database"
    QTest::addColumn<bool>("readOnlyFolder"); // as on read-only media
    QTest::addColumn<QStringList>("command");
    // The commands that only read.
    const QList<QStringList> commands = {
        {u"check"_s},
        {u"log"_s, u"verify"_s},
        {u"log"_s, u"show"_s},
        {u"period"_s},
        {u"exceptions"_s, u"--from"_s, u"01/03/2008"_s, u"--to"_s, u"31/03/2008"_s},
    };
    // Each command runs on a database and on a backup, each with and without a read-only folder: 2
    // × 2 × 5 = 20 rows.
    for (const QString &what : {u"backup"_s, u"database"_s}) {
        for (const bool readOnly : {false, true}) {
            for (const QStringList &command : commands) {
                QTest::addRow("%s %s%s",
                              qPrintable(command.join(u' ')),
                              qPrintable(what),
                              readOnly ? " on read-only media" : "")
                    << what << readOnly << command;
            }
        }
    }
}

// The commands that only read leave what they read exactly as it was: the same bytes (a backup
// kept with its checksum still matches) and no file made or removed beside it (no -wal, no
// -shm), also where the folder cannot be written.
void tst_AdminTool::readOnlyCommandsLeaveFileAndFolderAsTheyWere()
{
    QFETCH(QString, what);
    QFETCH(bool, readOnlyFolder);
    QFETCH(QStringList, command);
    if (TestEngine::isPostgres())
        QSKIP("a file's bytes");
    if (readOnlyFolder && ::geteuid() == 0)
        QSKIP("root writes any folder");
    TempDatabase database;
    {
        Database db(u"fill"_s);
        QVERIFY(database.open(db));
        QVERIFY(addEmployee(db, u"P1"_s, u"Upper"_s, u"Pat"_s));
        QVERIFY(addTimesheet(db, u"P1"_s, QDate(2008, 3, 5), {u"08:00:00"_s}));
    }
    QString path = database.path();
    if (what == u"backup"_s) {
        const QString folder = QDir(database.folder()).filePath(u"kept"_s);
        QVERIFY(QDir().mkpath(folder));
        // The backup goes into a folder of its own, so the listing sees only it.
        path = QDir(folder).filePath(u"horaline-20080305-120000.mdb"_s);
        QVERIFY(Backup::make(database.path(), path).ok);
    }
    const QString folder = QFileInfo(path).absolutePath();
    // Name, size and modification time of every entry, hidden ones included, so a file made beside
    // it, or one whose bytes or time changed, shows up as a difference.
    const auto listing = [&folder]() {
        QStringList entries;
        const QFileInfoList found = QDir(folder).entryInfoList(
            QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
        for (const QFileInfo &entry : found) {
            entries << u"%1 %2 %3"_s.arg(entry.fileName())
                           .arg(entry.size())
                           .arg(entry.lastModified().toMSecsSinceEpoch());
        }
        return entries;
    };
    const QByteArray before = fileDigest(path);
    const QStringList beforeListing = listing();
    QVERIFY(!before.isEmpty());
    // 0500 lets the owner read and enter but not write, as on read-only media. The folder is set
    // back to 0700 right after the run, before any check can fail.
    if (readOnlyFolder)
        QCOMPARE(::chmod(QFile::encodeName(folder).constData(), 0500), 0);
    // The program folder is the database's own folder.
    const Run run = runTool(command + QStringList{u"--database"_s, path}, {}, database.folder());
    if (readOnlyFolder)
        QCOMPARE(::chmod(QFile::encodeName(folder).constData(), 0700), 0);
    QVERIFY2(run.code == 0, qPrintable(run.err + run.out));
    QCOMPARE(fileDigest(path), before);
    QCOMPARE(listing(), beforeListing);
}

void tst_AdminTool::checkListsSharedIds()
{
    TempDatabase database;
    Database db(u"fill"_s);
    QVERIFY(database.open(db));
    QVERIFY(addEmployee(db, u"P1"_s, u"Upper"_s, u"Pat"_s));
    QVERIFY(addEmployee(db, u"A7"_s, u"Alone"_s, u"Al"_s));
    QVERIFY(addEmployee(db, u"p1"_s, u"Lower"_s, u"Pia"_s));
    // An employee with null names.
    QVERIFY(addEmployee(db, u"ÉMILE"_s, QVariant(), QVariant()));
    QVERIFY(addEmployee(db, u"P1"_s, u"Third"_s, u"Pol"_s));
    QVERIFY(addEmployee(db, u"émile"_s, u"Small"_s, u"Em"_s));
    // Two rows without an ID are not reported as sharing one.
    QVERIFY(addEmployee(db, QVariant(), u"No"_s, u"Id"_s));
    QVERIFY(addEmployee(db, QVariant(), u"Also"_s, u"None"_s));

    const Run run = runTool({u"check"_s, u"--database"_s, database.path()}, {}, database.folder());
    QCOMPARE(run.err, QString());
    // IDs that differ only in letter case, including ones beyond ASCII, form one group, printed as
    // one line naming each holder with first and last name. A holder without names is shown by ID
    // alone.
    QCOMPARE(run.out.split(u'\n', Qt::SkipEmptyParts),
             (QStringList{u"employee ID \"P1\" is held by 3 employees: \"P1\" (Pat Upper), "
                          "\"p1\" (Pia Lower), \"P1\" (Pol Third)"_s,
                          u"employee ID \"ÉMILE\" is held by 2 employees: \"ÉMILE\", "
                          "\"émile\" (Em Small)"_s}));
    QCOMPARE(run.code, 1);

    // Mended, the check is clean again.
    QVERIFY(execSql(db, u"UPDATE employee SET emp_id = 'P3' WHERE emp_fname = 'Pol'"_s));
    QVERIFY(execSql(db, u"UPDATE employee SET emp_id = 'P4' WHERE emp_fname = 'Pia'"_s));
    QVERIFY(execSql(db, u"DELETE FROM employee WHERE emp_fname = 'Em'"_s));
    // Once each ID has one holder, the check prints nothing and returns 0.
    const Run again
        = runTool({u"check"_s, u"--database"_s, database.path()}, {}, database.folder());
    QCOMPARE(again.out, QString());
    QCOMPARE(again.code, 0);
}

// Names written behind the program's back carry terminal escape sequences: printed, they are
// shown as text, never obeyed by the terminal.
void tst_AdminTool::checkEscapesWhatItPrints()
{
    TempDatabase database;
    Database db(u"fill"_s);
    QVERIFY(database.open(db));
    // Names with control characters, written straight into the table.
    QVERIFY(addEmployee(db, u"P1"_s, u"\x1b]0;owned\x07Lee"_s, u"\x1b[2JAnn"_s));
    QVERIFY(addEmployee(db, u"p1"_s, u"Back\\slash\rX"_s, u"Bo\u202e\u009b"_s));

    const Run run = runTool({u"check"_s, u"--database"_s, database.path()}, {}, database.folder());
    QCOMPARE(run.code, 1);
    // Each control character is printed as \x with its hex code, and a backslash is doubled; for
    // example, a carriage return becomes \x0d, while letters stay as they are.
    QCOMPARE(run.out,
             u"employee ID \"P1\" is held by 2 employees: \"P1\" (\\x1b[2JAnn "
             "\\x1b]0;owned\\x07Lee), \"p1\" (Bo\\x202e\\x9b Back\\\\slash\\x0dX)\n"_s);
    // Every printed character other than the newline is at or above 0x20 and is not 0x7f.
    for (const QChar c : run.out) {
        QVERIFY2(c == u'\n' || (c.unicode() >= 0x20 && c.unicode() != 0x7f),
                 qPrintable(QString::number(c.unicode(), 16)));
    }
}

// An index that no longer matches its table, as a damaged file would have it: the engine's own
// check finds it, and each fault it reports is one line.
void tst_AdminTool::checkListsWhatTheEngineFinds()
{
    TempDatabase database;
    // On PostgreSQL: text indexes made under another ICU version than the server's now, as
    // after an upgrade of the operating system (only the cluster's superuser can pretend so).
    const QString fault = TestEngine::isPostgres() ? u"horaline_nocase"_s : u"employee_emp_id"_s;
    {
        // The faults are made in their own connection, closed at the end of the block before the
        // tool runs.
        Database db(u"damage"_s);
        QVERIFY(database.open(db));
        QVERIFY(addEmployee(db, u"P1"_s, u"Upper"_s, u"Pat"_s));
        QVERIFY(addEmployee(db, u"P2"_s, u"Lower"_s, u"Pia"_s));
        if (TestEngine::isPostgres()) {
            // Marks the collation as made under another version; this needs the cluster's
            // superuser.
            QVERIFY(TestEngine::execAsSuperuser(database.path(),
                                                u"UPDATE pg_collation SET collversion = '0.1' "
                                                "WHERE collname = 'horaline_nocase'"_s));
        } else {
            // writable_schema lets the stored index definition be rewritten to a column the index
            // was not built from, so the index no longer matches its table.
            QVERIFY(execSql(db, u"PRAGMA writable_schema = ON"_s));
            QVERIFY(execSql(db,
                            u"UPDATE sqlite_master SET sql = 'CREATE INDEX employee_emp_id ON "
                            "employee (emp_lname)' WHERE name = 'employee_emp_id'"_s));
        }
    }
    const Run run = runTool({u"check"_s, u"--database"_s, database.path()}, {}, database.folder());
    QCOMPARE(run.err, QString());
    const QStringList lines = run.out.split(u'\n', Qt::SkipEmptyParts);
    QVERIFY2(!lines.isEmpty(), qPrintable(run.out));
    // Each line starts with the same prefix and names the faulty object.
    for (const QString &line : lines) {
        QVERIFY2(line.startsWith(u"database integrity: "_s), qPrintable(line));
        QVERIFY2(line.contains(fault), qPrintable(line));
    }
    QCOMPARE(run.code, 1);
}

// A PostgreSQL database is copied by pg_dump while it is in use, and the copy goes by pg_restore
// into a new, empty database only: the same rows and the same change log, every chain of it.
void tst_AdminTool::backupAndRestoreOnPostgres()
{
    if (!TestEngine::isPostgres())
        QSKIP("a PostgreSQL database only");
    TestStore server;
    FakeClock clock;
    clock.set(2008, 3, 5, 8, 0);
    QVERIFY(addEmployee(server.db, u"A12"_s, u"Lopez"_s, u"Maria"_s));
    QVERIFY(recordPunch(server.db, clock, u"A12"_s));
    // A second site, with its own chain of the log.
    Database north(u"north"_s);
    north.setSiteName(u"North"_s);
    QVERIFY(north.open(server.database.path(), server.database.password()));
    QVERIFY(addEmployee(north, u"N7"_s, u"Cruz"_s, u"Ana"_s));
    clock.set(2008, 3, 5, 9, 0);
    QVERIFY(recordPunch(north, clock, u"N7"_s));
    north.close();
    // The source log is intact, with one chain per site.
    const ChangeLog::Verdict source = ChangeLog::verify(server.db);
    QVERIFY(source.intact());
    QCOMPARE(source.chains.size(), 2);

    const QString folder = server.database.folder();
    const QString copy = folder + u"/shop.dump"_s;
    // No --database: the database comes from the settings of the program folder, which is the test
    // server's own.
    Run run = runTool({u"backup"_s, copy}, {}, folder);
    QVERIFY2(run.code == 0, qPrintable(run.out + run.err));
    QVERIFY2(run.out.startsWith(u"Backed up %1 to %2 (pg_dump custom format, checked)\n"_s.arg(
                 server.database.path(), copy)),
             qPrintable(run.out));
    // Each chain's head, to be kept with the copy.
    for (const ChangeLog::Verdict::Chain &chain : source.chains)
        QVERIFY2(run.out.contains(u"Change log head of %1: %2\n"_s.arg(chain.name, chain.headHash)),
                 qPrintable(run.out));
    // The database password appears in neither output stream.
    QVERIFY(!run.out.contains(server.database.password())
            && !run.err.contains(server.database.password()));
    struct stat info
    {
    };
    // The copy is private: mode 0600.
    QCOMPARE(::stat(QFile::encodeName(copy).constData(), &info), 0);
    QCOMPARE(int(info.st_mode & 0777), 0600);
    // Nothing is left beside it.
    QCOMPARE(QDir(folder).entryList({u".horaline-backup-*"_s}, QDir::AllEntries | QDir::Hidden),
             QStringList());

    // A name that is taken is never written over.
    const QByteArray before = fileDigest(copy);
    // A second backup to the same name is refused, and the existing copy keeps its bytes.
    run = runTool({u"backup"_s, copy}, {}, folder);
    QCOMPARE(run.code, 1);
    QVERIFY2(run.err.contains(u"already exists"_s), qPrintable(run.err));
    QCOMPARE(fileDigest(copy), before);

    // Into a new, empty database: the same rows, the same log, which verifies.
    const QString target = TestEngine::createEmptyDatabase();
    QVERIFY(!target.isEmpty());
    // Restores into the new, empty database; log verify must then succeed on it.
    run = runTool({u"restore"_s, copy, u"--database"_s, target}, {}, folder);
    QVERIFY2(run.code == 0, qPrintable(run.out + run.err));
    QVERIFY2(run.out.startsWith(u"Restored %1 from %2\n"_s.arg(target, copy)), qPrintable(run.out));
    run = runTool({u"log"_s, u"verify"_s, u"--database"_s, target}, {}, folder);
    QVERIFY2(run.code == 0, qPrintable(run.out + run.err));
    {
        Database restored(u"restored"_s);
        QVERIFY2(restored.open(target, server.database.password()),
                 qPrintable(restored.errorString()));
        // Rows of four tables, including the log with its chain fields and hashes, must equal the
        // source's.
        for (const QString &sql :
             {u"SELECT row_key, emp_id, emp_lname, emp_fname FROM employee ORDER BY row_key"_s,
              u"SELECT row_key, emp_id, rsdate, in1, out1 FROM timesheet ORDER BY row_key"_s,
              u"SELECT seq, chain, chain_seq, changed_by, hash FROM change_log ORDER BY seq"_s,
              u"SELECT id, closed_through FROM closed_period"_s})
            QCOMPARE(queryRows(restored, sql), queryRows(server.db, sql));
        // The copied log is intact and every chain ends at the same head hash as the source's.
        const ChangeLog::Verdict copied = ChangeLog::verify(restored);
        QVERIFY2(copied.intact(), qPrintable(copied.problem + copied.errorString));
        QCOMPARE(copied.chains.size(), source.chains.size());
        for (qsizetype i = 0; i < source.chains.size(); ++i)
            QCOMPARE(copied.chains[i].headHash, source.chains[i].headHash);
        // It works as a database: keys go on after the copied ones, the log goes on.
        QVERIFY(addEmployee(restored, u"B3"_s, u"Diaz"_s, u"Luis"_s));
        QVERIFY(ChangeLog::verify(restored).intact());
        // The new key lies above the source's largest, so keys continue after the copied ones.
        QVERIFY(
            queryValue(restored, u"SELECT row_key FROM employee WHERE emp_id = 'B3'"_s).toLongLong()
            > queryValue(server.db, u"SELECT max(row_key) FROM employee"_s).toLongLong());

        // A database that holds anything is refused, and left as it was.
        const auto rows = queryRows(restored, u"SELECT row_key, emp_id FROM employee"_s);
        // A restore into the now non-empty target is refused in one line, and its rows stay as
        // they were.
        run = runTool({u"restore"_s, copy, u"--database"_s, target}, {}, folder);
        QCOMPARE(run.code, 1);
        QCOMPARE(run.err.count(u'\n'), 1);
        QVERIFY2(run.err.contains(u"%1 is not empty"_s.arg(target))
                     && run.err.contains(u"nothing was changed"_s),
                 qPrintable(run.err));
        QCOMPARE(queryRows(restored, u"SELECT row_key, emp_id FROM employee"_s), rows);
        restored.close();
    }
    TestEngine::dropDatabase(target);
}

// What is not a copy of a PostgreSQL database never reaches one, and without the client
// programs the commands say what to install.
void tst_AdminTool::backupAndRestoreOnPostgresRefuse()
{
    if (!TestEngine::isPostgres())
        QSKIP("a PostgreSQL database only");
    TestStore server;
    QVERIFY(addEmployee(server.db, u"A12"_s, u"Lopez"_s, u"Maria"_s));
    const QString folder = server.database.folder();
    const QString empty = TestEngine::createEmptyDatabase();
    QVERIFY(!empty.isEmpty());
    // Nothing was made in it: it is still no Horaline database.
    auto stillEmpty = [&empty] {
        // True only while opening fails with the not-a-database message, that is, while nothing
        // has been written.
        Database db(u"look"_s);
        return !db.open(empty, TestEngine::clusterPassword())
               && db.errorString().contains(u"not a Horaline database"_s);
    };
    QVERIFY(stillEmpty());

    // An SQLite file, and a file of nothing, are no pg_dump copies.
    QTemporaryDir dir;
    const QString file = dir.filePath(u"shop.mdb"_s);
    QString reason;
    QVERIFY2(Database::create(file, TempDatabase::hashOf(u"secret"_s), &reason),
             qPrintable(reason));
    const QString junk = dir.filePath(u"junk.dump"_s);
    QFile junkFile(junk);
    QVERIFY(junkFile.open(QIODevice::WriteOnly));
    // Text that begins the way a custom-format dump does, followed by nothing usable.
    junkFile.write("PGDMP but not really");
    junkFile.close();
    // An SQLite file, the junk file and a path with no file: each is refused in one line naming
    // it, and the target stays empty.
    for (const QString &notADump : {file, junk, dir.filePath(u"missing.dump"_s)}) {
        const Run run = runTool({u"restore"_s, notADump, u"--database"_s, empty}, {}, folder);
        QCOMPARE(run.code, 1);
        QCOMPARE(run.err.count(u'\n'), 1);
        QVERIFY2(run.err.contains(notADump), qPrintable(run.err));
        QVERIFY(stillEmpty());
    }

    // The copy would be written by pg_dump: without it, what to install.
    const QByteArray path = qgetenv("PATH");
    // PATH points at the temporary folder, which holds no client programs; it is put back before
    // any check can fail.
    qputenv("PATH", QFile::encodeName(dir.path()));
    const QString copy = folder + u"/shop.dump"_s;
    const Run backup = runTool({u"backup"_s, copy}, {}, folder);
    const Run restore = runTool({u"restore"_s, junk, u"--database"_s, empty}, {}, folder);
    qputenv("PATH", path);
    QCOMPARE(backup.code, 1);
    QVERIFY2(backup.err.contains(u"pg_dump is not installed"_s)
                 && backup.err.contains(u"postgresql-client"_s),
             qPrintable(backup.err));
    // The failed backup left no file behind.
    QVERIFY(!QFileInfo::exists(copy));
    QCOMPARE(restore.code, 1);
    QVERIFY2(restore.err.contains(u"pg_restore is not installed"_s), qPrintable(restore.err));

    // The folder of copies the server would use is not made from the address.
    const Run where = runTool({u"where"_s}, {}, folder);
    // The output names the database and the backup command, with no backup folder made from the
    // address.
    QCOMPARE(where.code, 0);
    QVERIFY2(where.out.contains(u"Database: "_s + server.database.path() + u'\n'),
             qPrintable(where.out));
    QVERIFY2(where.out.contains(u"horaline-admin backup FILE"_s), qPrintable(where.out));
    TestEngine::dropDatabase(empty);
}

void tst_AdminTool::checkCannotCheck_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("reason");
    QTest::newRow("no file") << u"missing.mdb"_s << QByteArray() << u"there is no database"_s;
    QTest::newRow("not a database")
        << u"notes.txt"_s << QByteArray("just some notes\n") << u"could not be opened"_s;
}

void tst_AdminTool::checkCannotCheck()
{
    QFETCH(QString, file);
    QFETCH(QByteArray, content);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    const QString path = dir.filePath(file);
    // Empty content stands for no file at all.
    if (!content.isEmpty()) {
        QFile out(path);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(content);
    }
    const Run run = runTool({u"check"_s, u"--database"_s, path}, {}, dir.path());
    QCOMPARE(run.out, QString());
    QVERIFY2(run.err.startsWith(u"horaline-admin: "_s) && run.err.contains(reason),
             qPrintable(run.err));
    // Code 2 means the check could not run, unlike 1 for problems found.
    QCOMPARE(run.code, 2);
}

QTEST_GUILESS_MAIN(tst_AdminTool)
#include "tst_admintool.moc"
