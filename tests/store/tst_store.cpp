/*
 * Qt Test cases for the storage layer, each run against a fresh temporary database that init()
 * opens through mDb and cleanup() drops, on SQLite or on a PostgreSQL server as TestEngine
 * reports. They drive Database connections, Recordset snapshots read whole at open or lazily in
 * reads of keys, transactions and savepoints, the text forms of days, times and numbers, the
 * period readers, the terminal list and the fallback used when Qt's SQLite is not the linked one.
 * Rows are set up with helpers such as addEmployee, addTimesheet and execSql, and checked by
 * reading them back with queryValue and queryRows. Several tests run once per fetch mode by
 * sharing one data function.
 */
#include "store/changelog.h"
#include "store/database.h"
#include "store/engine.h"
#include "store/periodrecords.h"
#include "store/punchrecords.h"
#include "store/recordset.h"
#include "store/sqlitelink.h"
#include "store/terminaltable.h"
#include "store/textforms.h"
#include "tests/support/logcapture.h"
#include "tests/support/tempdatabase.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSqlDriver>
#include <QSqlQuery>
#include <QTest>

#include <algorithm>
#include <sqlite3.h>
#include <sys/stat.h>

using namespace Qt::StringLiterals;

// Registers the fetch mode with Qt's meta-type system, which QTest::addColumn and QFETCH need
// before an enum can be a column of test data.
Q_DECLARE_METATYPE(Recordset::Fetch)

class tst_Store : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void openNeedsAnExistingDatabase();
    void failedRollbackLeavesAUsableConnection_data();
    void failedRollbackLeavesAUsableConnection();
    void createdFileIsPrivateAndDurable();
    void nullIsNotEmptyText();
    void boundQueryIgnoresLetterCase();
    void sameTextAnyCaseFoldsEveryScript_data();
    void sameTextAnyCaseFoldsEveryScript();
    void integrityCheckOfASoundFile();
    void overwrittenSecretLeavesTheTableFile();
    void refreshReadsTheRowAgain();
    void findIsExact();
    void snapshotIsStatic();
    void refusedValueWritesNothing_data();
    void refusedValueWritesNothing();
    void acceptedValuesAreConverted();
    void dayFoundByPeriodAndByText();
    void storeAndRemoveTouchOnlyTheCurrentRow_data();
    void storeAndRemoveTouchOnlyTheCurrentRow();
    void walkingAndDeletingSkipsDeletedRows_data();
    void walkingAndDeletingSkipsDeletedRows();
    void boundaries_data();
    void boundaries();
    void lazySnapshotHoldsTheRowsOfItsOpenAndItsOwn();
    void lazyFindReadsAcrossKeyReads();
    void lazyReadThatFailsIsKept();
    void findOnSeveralColumns_data();
    void findOnSeveralColumns();
    void lazyRowDeletedElsewhereBeforeItIsReached();
    void readOnlyQuery();
    void parseDay_data();
    void parseDay();
    void numberInGeneralForm_data();
    void numberInGeneralForm();
    void storedDay_data();
    void storedDay();
    void timeText_data();
    void timeText();
    void savepointTakesBackOnlyItsOwnWrites();
    void periodRecordsOfOneEmployeeAndPeriod();
    void periodRecordsReadAheadAreTheSame();
    void periodRecordsInOnePassAreTheSame();
    void onePassFindsEachOfManyEmployees();
    void terminalsReplacedWhole();
    void terminalsKeptWhenTheRewriteFails();
    void fastPathsOnlyOnTheDriversOwnSqlite();

private:
    // The temporary database outlives mDb; cleanup() resets mDb first so the connection is closed
    // before the database it points at is removed.
    std::unique_ptr<TempDatabase> mTemp;
    std::unique_ptr<Database> mDb;
};

void tst_Store::init()
{
    // The text given here is the admin password the new database is made with, as the later checks
    // of SELECT password FROM admin against "plain" show.
    mTemp = std::make_unique<TempDatabase>(u"plain"_s);
    QVERIFY(mTemp->isValid());
    mDb = std::make_unique<Database>(u"tst_store"_s);
    // Every test starts with mDb open; a test that closes it leaves cleanup() to drop it, and the
    // next init() makes a new one.
    QVERIFY(mTemp->open(*mDb));
}

void tst_Store::cleanup()
{
    mDb.reset();
    mTemp.reset();
}

// Opening must fail and leave the connection closed for anything that is not a database made by
// the program, on either engine, and must never create what it did not find.
void tst_Store::openNeedsAnExistingDatabase()
{
    Database db(u"other"_s);
    if (TestEngine::isPostgres()) {
        // A database without the program's tables, a wrong password, a server that is not
        // there: each leaves the connection closed, as an absent file does.
        const QString empty = TestEngine::createEmptyDatabase();
        QVERIFY(!empty.isEmpty());
        QVERIFY(!db.open(empty, mTemp->password()));
        QVERIFY(!db.isOpen());
        QVERIFY2(db.errorString().contains(u"not a Horaline database"_s),
                 qPrintable(db.errorString()));
        TestEngine::dropDatabase(empty);

        // A wrong password is refused, and the error text must not repeat the password that was
        // tried.
        QVERIFY(!db.open(mTemp->path(), u"wrong"_s));
        QVERIFY(!db.isOpen());
        QVERIFY(!db.errorString().contains(u"wrong"_s));
        QVERIFY(!db.open(mTemp->path(), QString()));
        QVERIFY(!db.isOpen());

        QString unreachable = mTemp->path();
        // The path is a URL with ":port/" before the database name; putting port 1 there gives a
        // server that cannot be reached while the rest of the address stays the same.
        unreachable.replace(u":%1/"_s.arg(TestEngine::clusterPort()), u":1/"_s);
        QVERIFY(unreachable != mTemp->path());
        QVERIFY(!db.open(unreachable, mTemp->password()));
        QVERIFY(!db.isOpen());

        // The socket folder may stand for the host.
        const QString viaSocket
            = u"postgresql://horaline@%1:%2/%3"_s.arg(TestEngine::clusterSocketFolder())
                  .arg(TestEngine::clusterPort())
                  .arg(mTemp->path().mid(mTemp->path().lastIndexOf(u'/') + 1));
        QVERIFY2(db.open(viaSocket, mTemp->password()), qPrintable(db.errorString()));
        QCOMPARE(queryValue(db, u"SELECT password FROM admin"_s).toString(), u"plain"_s);
        return;
    }
    const QString absent = mTemp->folder() + u"/absent.mdb"_s;
    QVERIFY(!db.open(absent));
    QVERIFY(!db.isOpen());
    QVERIFY(!QFile::exists(absent)); // opening never creates a file

    const QString garbage = mTemp->folder() + u"/garbage.mdb"_s;
    QFile file(garbage);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // Four kilobytes of 'x' carry no SQLite header, so the file must be refused as not a database
    // at all.
    file.write(QByteArray(4096, 'x'));
    file.close();
    QVERIFY(!db.open(garbage));
    QVERIFY(!db.isOpen());

    // An SQLite file that is not ours.
    const QString foreign = mTemp->folder() + u"/foreign.mdb"_s;
    {
        // A plain Qt connection under its own name, so it cannot clash with the connection names
        // the store uses.
        QSqlDatabase raw = QSqlDatabase::addDatabase(u"QSQLITE"_s, u"foreign"_s);
        raw.setDatabaseName(foreign);
        QVERIFY(raw.open());
        QSqlQuery(raw).exec(u"CREATE TABLE t (x)"_s);
        raw.close();
    }
    // Called after the block ends, when no QSqlDatabase copy of the connection is left, which Qt
    // expects before a connection is removed.
    QSqlDatabase::removeDatabase(u"foreign"_s);
    // A real SQLite file that lacks the program's tables is refused just like the garbage file.
    QVERIFY(!db.open(foreign));
    QVERIFY(!db.isOpen());
}

// A file made by Database::create is readable by its owner only and written in WAL mode with full
// syncing; creating again over it is refused and leaves the admin row as it was.
void tst_Store::createdFileIsPrivateAndDurable()
{
    if (TestEngine::isPostgres()) {
        // Made again on a database that holds the tables: refused, nothing touched.
        QString reason;
        QVERIFY(!Database::create(mTemp->path(), u"x"_s, &reason, mTemp->password()));
        QVERIFY2(reason.contains(u"already holds Horaline tables"_s), qPrintable(reason));
        QCOMPARE(queryValue(*mDb, u"SELECT password FROM admin"_s).toString(), u"plain"_s);
        return;
    }
    struct stat info
    {
    };
    QCOMPARE(::stat(QFile::encodeName(mTemp->path()).constData(), &info), 0);
    // Mode bits 0600: read and write for the owner, nothing for group or others.
    QCOMPARE(int(info.st_mode & 0777), 0600);

    QCOMPARE(queryValue(*mDb, u"PRAGMA journal_mode"_s).toString(), u"wal"_s);
    QCOMPARE(queryValue(*mDb, u"PRAGMA synchronous"_s).toInt(), 2); // FULL

    QString reason;
    // With no password argument the SQLite form of create is used; the reason must name the
    // existing file rather than overwrite it.
    QVERIFY(!Database::create(mTemp->path(), u"x"_s, &reason));
    QVERIFY(reason.contains(u"already exists"_s));
    QCOMPARE(queryValue(*mDb, u"SELECT password FROM admin"_s).toString(), u"plain"_s);
}

void tst_Store::nullIsNotEmptyText()
{
    // The helper's last two arguments are the last and first name: a NULL last name and an empty
    // first name.
    QVERIFY(addEmployee(*mDb, u"A12"_s, QVariant(), u""_s));
    Recordset rs(*mDb);
    QVERIFY2(rs.openTable(u"employee"_s), qPrintable(rs.errorString()));
    QCOMPARE(rs.count(), 1);
    QVERIFY(rs.value(u"emp_lname"_s).isNull());
    QVERIFY(!rs.value(u"emp_fname"_s).isNull());
    // Column names are looked up regardless of letter case, and the empty first name reads as an
    // empty QString.
    QCOMPARE(rs.value(u"EMP_FNAME"_s).toString(), QString());
    // A column never written reads as NULL, not as zero.
    QVERIFY(rs.value(u"reg_wage"_s).isNull());

    // And both survive a write back.
    rs.setValue(u"emp_lname"_s, QVariant());
    // One column set to NULL and one to empty text, to check that store() writes each kind back
    // unchanged.
    rs.setValue(u"emp_mname"_s, u""_s);
    QVERIFY(rs.store());
    QVERIFY(queryValue(*mDb, u"SELECT emp_lname FROM employee"_s).isNull());
    const QVariant middle = queryValue(*mDb, u"SELECT emp_mname FROM employee"_s);
    QVERIFY(!middle.isNull());
    QCOMPARE(middle.toString(), QString());
}

void tst_Store::boundQueryIgnoresLetterCase()
{
    QVERIFY(addEmployee(*mDb, u"A12"_s, u"O'Brien"_s, u"Pat"_s));
    QVERIFY(addEmployee(*mDb, u"B7"_s, u"Lee"_s, u"Ann"_s));
    Recordset rs(*mDb);
    // Plain "=" on emp_id finds "A12" from "a12", so this comparison ignores ASCII letter case.
    QVERIFY(rs.openTable(u"employee"_s, u"emp_id = ?"_s, {u"a12"_s}));
    QCOMPARE(rs.count(), 1);
    QCOMPARE(rs.value(u"emp_id"_s).toString(), u"A12"_s);

    // A value with a quote is a value, not SQL.
    QVERIFY(rs.openTable(u"employee"_s, u"emp_lname = ?"_s, {u"O'BRIEN"_s}));
    QCOMPARE(rs.count(), 1);
    // The classic injection text is bound as a parameter, so it is compared as one value and
    // matches no row.
    QVERIFY(rs.openTable(u"employee"_s, u"emp_lname = ?"_s, {u"x' OR '1'='1"_s}));
    QCOMPARE(rs.count(), 0);
}

void tst_Store::sameTextAnyCaseFoldsEveryScript_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QStringList>("found");
    QTest::newRow("ASCII") << u"LEE"_s << QStringList{u"L1"_s};
    QTest::newRow("accents in capitals") << u"NÚÑEZ"_s << QStringList{u"N1"_s, u"N2"_s};
    QTest::newRow("accents in small letters") << u"núñez"_s << QStringList{u"N1"_s, u"N2"_s};
    QTest::newRow("Cyrillic") << u"иванов"_s << QStringList{u"C1"_s};
    // Letters without their accents are other letters, so the unaccented spelling finds neither
    // accented row.
    QTest::newRow("no accent is another name") << u"NUNEZ"_s << QStringList{};
    QTest::newRow("quote is a value") << u"x' OR '1'='1"_s << QStringList{};
}

// The comparison users see ignores letter case for all of Unicode; NOCASE alone folds only A-Z.
void tst_Store::sameTextAnyCaseFoldsEveryScript()
{
    QFETCH(QString, key);
    QFETCH(QStringList, found);
    QVERIFY(addEmployee(*mDb, u"L1"_s, u"Lee"_s, u"Ann"_s));
    QVERIFY(addEmployee(*mDb, u"N1"_s, u"Núñez"_s, u"Ana"_s));
    QVERIFY(addEmployee(*mDb, u"N2"_s, u"NÚÑEZ"_s, u"Bo"_s));
    QVERIFY(addEmployee(*mDb, u"C1"_s, u"Иванов"_s, u"Ivan"_s));
    // An employee with a NULL last name, which no key may match.
    QVERIFY(addEmployee(*mDb, u"X1"_s, QVariant(), u"Nobody"_s));

    Recordset rs(*mDb);
    // sameTextAnyCase gives a condition on the column with one placeholder, which the key is bound
    // to.
    QVERIFY2(rs.openTable(u"employee"_s, mDb->sameTextAnyCase(u"emp_lname"_s), {key}),
             qPrintable(rs.errorString()));
    QStringList ids;
    for (rs.moveFirst(); !rs.eof(); rs.moveNext())
        ids << rs.value(u"emp_id"_s).toString();
    QCOMPARE(ids, found);
    // Capitals with precomposed accents fold to the same text as small letters followed by
    // combining accents, so folding also brings both spellings to one form.
    QCOMPARE(TextForms::foldCase(u"NÚÑEZ"_s), TextForms::foldCase(u"nu\u0301n\u0303ez"_s));
}

void tst_Store::integrityCheckOfASoundFile()
{
    QVERIFY(addEmployee(*mDb, u"L1"_s, u"Lee"_s, u"Ann"_s));
    // The list starts non-empty to show that a sound check clears it rather than appending to it.
    QStringList problems{u"left from before"_s};
    QVERIFY2(mDb->checkIntegrity(&problems), qPrintable(mDb->errorString()));
    QCOMPARE(problems, QStringList());
    mDb->close();
    // On a closed connection the check reports failure and leaves a reason in errorString().
    QVERIFY(!mDb->checkIntegrity(&problems));
    QVERIFY(!mDb->errorString().isEmpty());
}

// SQLite's files are looked at by the login window's test; here PostgreSQL's: an updated row's
// old version stays in the table's file until forgetOverwritten() has it rewritten.
void tst_Store::overwrittenSecretLeavesTheTableFile()
{
    if (!TestEngine::isPostgres())
        QSKIP("PostgreSQL's table files (SQLite's: the login window's test)");
    // A distinctive byte string that can be searched for in the raw table file.
    const QByteArray plain = "plain-secret-4711";
    QVERIFY(execSql(*mDb, u"UPDATE admin SET password = ?"_s, {QString::fromLatin1(plain)}));
    // Overwrites the secret so that only the row's old version can still hold it.
    QVERIFY(execSql(*mDb, u"UPDATE admin SET password = 'its hash'"_s));
    // The table's file as the server has written it out.
    auto tableFile = [&]() {
        // CHECKPOINT, which needs a superuser, makes the server write its dirty pages out, so the
        // file on disk shows the current state.
        if (!TestEngine::execAsSuperuser(mTemp->path(), u"CHECKPOINT"_s))
            return QByteArray();
        QFile file(
            QDir(TestEngine::clusterDataFolder())
                .filePath(queryValue(*mDb, u"SELECT pg_relation_filepath('admin')"_s).toString()));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    const QByteArray before = tableFile();
    QVERIFY(!before.isEmpty());
    // Proves the search can see the secret at all, so its absence afterwards means something.
    QVERIFY(before.contains(plain)); // what is looked for can be seen
    // A snapshot another connection of the cluster still holds keeps the old version for a
    // moment (the server must keep what someone may still read); once none does, it goes.
    QByteArray after;
    // QTRY retries the whole expression for up to 30000 ms; the assignment keeps the last file
    // read for the check that follows.
    QTRY_VERIFY2_WITH_TIMEOUT(mDb->forgetOverwritten() && !(after = tableFile()).contains(plain),
                              qPrintable(mDb->errorString()),
                              30000);
    // The current version of the row must still be in the file.
    QVERIFY(after.contains("its hash"));
}

void tst_Store::refreshReadsTheRowAgain()
{
    QVERIFY(addTimesheet(*mDb, u"A1"_s, QDate(2008, 3, 5), {u"08:00:00"_s}));
    Recordset rs(*mDb);
    QVERIFY(rs.openTable(u"timesheet"_s));
    rs.moveFirst();
    // Two pending edits; neither is written until store().
    rs.setValue(u"in1"_s, u"07:55:00"_s);
    rs.setValue(u"out1"_s, u"12:00:00"_s);
    // A punch fills the slot meanwhile.
    QVERIFY(execSql(*mDb, u"UPDATE timesheet SET out1 = '17:00:00'"_s));
    // The other write changed out1 after this snapshot read the row, so store() refuses the whole
    // row instead of overwriting that punch.
    QVERIFY(!rs.store());
    QVERIFY(rs.storeConflicted());

    // refresh() reads the row again and drops the pending edits: both columns now hold what the
    // table holds.
    QVERIFY(rs.refresh());
    QCOMPARE(rs.value(u"in1"_s), QVariant(u"08:00:00"_s));
    QCOMPARE(rs.value(u"out1"_s), QVariant(u"17:00:00"_s));
    rs.setValue(u"in1"_s, u"07:55:00"_s);
    // With only in1 changed on a freshly read row the store goes through and the other write's
    // out1 stays.
    QVERIFY2(rs.store(), qPrintable(rs.errorString()));
    QVERIFY(!rs.storeConflicted());
    QCOMPARE(queryRows(*mDb, u"SELECT in1, out1 FROM timesheet"_s),
             (QList<QVariantList>{{u"07:55:00"_s, u"17:00:00"_s}}));

    // A refusal for another reason is no conflict.
    rs.setValue(u"rsdate"_s, u"not a day"_s);
    QVERIFY(!rs.store());
    QVERIFY(!rs.storeConflicted());
    // Drops the bad pending value so it does not linger into the next step.
    rs.cancelUpdate();

    // Deleted elsewhere: the row leaves the snapshot too.
    QVERIFY(execSql(*mDb, u"DELETE FROM timesheet"_s));
    // Refreshing a row that is gone fails, takes the row out of the snapshot and leaves no current
    // row.
    QVERIFY(!rs.refresh());
    QVERIFY(!rs.hasCurrent());
    QCOMPARE(rs.count(), 0);
}

void tst_Store::findIsExact()
{
    QVERIFY(addEmployee(*mDb, u"a12"_s, u"Low"_s, u"x"_s));
    QVERIFY(addEmployee(*mDb, u"A12"_s, u"High"_s, u"y"_s));
    // Three IDs that differ only in letter case or a trailing blank; find must tell them apart.
    QVERIFY(addEmployee(*mDb, u"A12 "_s, u"Blank"_s, u"z"_s));
    Recordset rs(*mDb);
    QVERIFY(rs.openTable(u"employee"_s));
    QVERIFY(rs.find(u"emp_id"_s, u"A12"_s));
    QCOMPARE(rs.value(u"emp_lname"_s).toString(), u"High"_s);
    // From the current row on, itself included.
    QVERIFY(rs.find(u"emp_id"_s, u"A12"_s));
    QCOMPARE(rs.value(u"emp_lname"_s).toString(), u"High"_s);
    rs.moveNext();
    // From the row after the match nothing further matches, and a failed find leaves the snapshot
    // past its end.
    QVERIFY(!rs.find(u"emp_id"_s, u"A12"_s));
    QVERIFY(rs.eof());
    rs.moveFirst();
    // A trailing blank is part of the value: "a12 " matches neither "a12" nor "A12 ".
    QVERIFY(!rs.find(u"emp_id"_s, u"a12 "_s));
    QVERIFY(rs.eof());
}

// Each open takes a snapshot of its own: writes made elsewhere later are not seen, while a
// snapshot's own stores are.
void tst_Store::snapshotIsStatic()
{
    QVERIFY(addEmployee(*mDb, u"A12"_s, u"Lopez"_s, u"Maria"_s));
    Recordset first(*mDb);
    Recordset second(*mDb);
    QVERIFY(first.openTable(u"employee"_s));
    QVERIFY(second.openTable(u"employee"_s));

    // openTable leaves the first row current, so setValue here changes the existing employee.
    second.setValue(u"emp_lname"_s, u"Garcia"_s);
    QVERIFY(second.store());
    second.addNew();
    second.setValue(u"emp_id"_s, u"B7"_s);
    QVERIFY(second.store());
    // Written around both snapshots, so neither of them may see it.
    QVERIFY(addEmployee(*mDb, u"C3"_s, u"Other"_s, u"Writer"_s));

    // first saw neither the rename nor the new rows; second sees its two rows but not C3.
    QCOMPARE(first.count(), 1);
    QCOMPARE(first.value(u"emp_lname"_s).toString(), u"Lopez"_s);
    QCOMPARE(second.count(), 2);

    Recordset fresh(*mDb);
    QVERIFY(fresh.openTable(u"employee"_s));
    // A new open sees everything: the original row renamed plus the two new ones.
    QCOMPARE(fresh.count(), 3);
    QCOMPARE(fresh.value(u"emp_lname"_s).toString(), u"Garcia"_s);
}

void tst_Store::refusedValueWritesNothing_data()
{
    QTest::addColumn<QString>("column");
    QTest::addColumn<QVariant>("value");
    // Whether the engine itself refuses the text too (the ISO form is how it stores days).
    QTest::addColumn<bool>("engineRefuses");

    QTest::newRow("wage as letters") << u"reg_wage"_s << QVariant(u"abc"_s) << true;
    QTest::newRow("wage with a comma") << u"ot_wage"_s << QVariant(u"12,50"_s) << true;
    QTest::newRow("wage with two points") << u"reg_wage"_s << QVariant(u"1.2.3"_s) << true;
    QTest::newRow("no such day") << u"emp_dob"_s << QVariant(u"31/02/2008"_s) << true;
    // Recordset takes days only in the dd/mm/yyyy form, so the ISO text is refused there even
    // though the table itself accepts it.
    QTest::newRow("day in another form") << u"date_hired"_s << QVariant(u"2008-03-05"_s) << false;
    QTest::newRow("status as text") << u"status"_s << QVariant(u"yes"_s) << true;
}

void tst_Store::refusedValueWritesNothing()
{
    QFETCH(QString, column);
    QFETCH(QVariant, value);
    QFETCH(bool, engineRefuses);

    QVERIFY(addEmployee(*mDb, u"A12"_s, u"Lopez"_s, u"Maria"_s, {{u"reg_wage"_s, 10.0}}));
    Recordset rs(*mDb);
    QVERIFY(rs.openTable(u"employee"_s));

    // A new row: nothing is inserted.
    rs.addNew();
    rs.setValue(u"emp_id"_s, u"B7"_s);
    rs.setValue(column, value);
    QVERIFY(!rs.store());
    // The refusal names the column at fault, both in failedColumn() and in the error text.
    QCOMPARE(rs.failedColumn(), column);
    QVERIFY2(rs.errorString().contains(column), qPrintable(rs.errorString()));
    QCOMPARE(queryValue(*mDb, u"SELECT count(*) FROM employee"_s).toInt(), 1);

    // A change: the row keeps every old value, the good ones set alongside included.
    rs.moveFirst();
    rs.setValue(u"emp_lname"_s, u"Changed"_s);
    rs.setValue(column, value);
    QVERIFY(!rs.store());
    QCOMPARE(queryValue(*mDb, u"SELECT emp_lname FROM employee"_s).toString(), u"Lopez"_s);
    QCOMPARE(queryValue(*mDb, u"SELECT reg_wage FROM employee"_s).toDouble(), 10.0);

    if (engineRefuses) {
        // execSql logs a warning starting with the statement when it fails; marking it as expected
        // keeps it from counting against the test.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"^UPDATE employee"_s));
        // Writing the same value past Recordset shows the table's own rules refuse it as well.
        QVERIFY(!execSql(*mDb, u"UPDATE employee SET %1 = ?"_s.arg(column), {value}));
    }
}

void tst_Store::acceptedValuesAreConverted()
{
    Recordset rs(*mDb);
    QVERIFY(rs.openTable(u"employee"_s));
    rs.addNew();
    rs.setValue(u"emp_id"_s, u"A12"_s);
    // Blanks around a number are dropped: " 12.5 " becomes the number 12.5.
    rs.setValue(u"reg_wage"_s, u" 12.5 "_s);
    // Empty text in a number column is stored as NULL.
    rs.setValue(u"ot_wage"_s, u""_s);
    // Days are read day first, so "5/3/1980" is the fifth of March, and one-digit parts are
    // accepted.
    rs.setValue(u"emp_dob"_s, u"5/3/1980"_s);
    rs.setValue(u"date_hired"_s, QDate(2008, 3, 5));
    rs.setValue(u"status"_s, 1);
    QVERIFY2(rs.store(), qPrintable(rs.errorString()));

    QCOMPARE(rs.value(u"reg_wage"_s), QVariant(12.5));
    QVERIFY(rs.value(u"ot_wage"_s).isNull());
    QCOMPARE(rs.value(u"emp_dob"_s), QVariant(QDate(1980, 3, 5)));
    QCOMPARE(rs.value(u"status"_s), QVariant(1));
    // The table holds the day as ISO text, while the snapshot hands back a QDate.
    QCOMPARE(queryValue(*mDb, u"SELECT emp_dob FROM employee"_s).toString(), u"1980-03-05"_s);

    Recordset again(*mDb);
    QVERIFY(again.openTable(u"employee"_s));
    QCOMPARE(again.value(u"date_hired"_s), QVariant(QDate(2008, 3, 5)));
    // A wage read back prints in general form, "12.5" without trailing zeros.
    QCOMPARE(TextForms::number(again.value(u"reg_wage"_s).toDouble()), u"12.5"_s);
}

void tst_Store::dayFoundByPeriodAndByText()
{
    QVERIFY(addTimesheet(*mDb, u"A12"_s, QDate(2008, 3, 5), {u"08:00:00"_s}));
    QVERIFY(addTimesheet(*mDb, u"A12"_s, QDate(2008, 2, 29), {u"08:00:00"_s}));
    QVERIFY(addTimesheet(*mDb, u"A12"_s, QDate(2008, 4, 1), {u"08:00:00"_s}));
    QVERIFY(addTimesheet(*mDb, u"A12"_s, QDate(2007, 3, 31), {u"08:00:00"_s}));

    // Both bounds are inclusive and the ID is bound like any value, so letter case is ignored as
    // in plain equality.
    const QString period = u"emp_id = ? AND rsdate >= ? AND rsdate <= ?"_s;
    Recordset rs(*mDb);
    QVERIFY(
        rs.openTable(u"timesheet"_s, period, {u"A12"_s, QDate(2008, 3, 1), QDate(2008, 3, 31)}));
    QCOMPARE(rs.count(), 1);
    QCOMPARE(rs.value(u"rsdate"_s), QVariant(QDate(2008, 3, 5)));

    // Both bounds inclusive; compared as days, not as "dd/mm/yyyy" texts.
    QVERIFY(
        rs.openTable(u"timesheet"_s, period, {u"a12"_s, QDate(2008, 2, 29), QDate(2008, 4, 1)}));
    QCOMPARE(rs.count(), 3);
    // Bounds in the wrong order give an empty result, not an error.
    QVERIFY(rs.openTable(u"timesheet"_s, period, {u"A12"_s, QDate(2008, 4, 1), QDate(2008, 3, 1)}));
    QCOMPARE(rs.count(), 0);

    QVERIFY(rs.openTable(u"timesheet"_s));
    // find on a day column compares the day's text form exactly: the two-digit form matches and
    // the one-digit form does not.
    QVERIFY(rs.find(u"rsdate"_s, u"05/03/2008"_s));
    QCOMPARE(TextForms::day(rs.value(u"rsdate"_s).toDate()), u"05/03/2008"_s);
    rs.moveFirst();
    QVERIFY(!rs.find(u"rsdate"_s, u"5/3/2008"_s));
}

void tst_Store::storeAndRemoveTouchOnlyTheCurrentRow_data()
{
    QTest::addColumn<Recordset::Fetch>("fetch");
    QTest::newRow("all at open") << Recordset::Fetch::All;
    QTest::newRow("lazy") << Recordset::Fetch::Lazy;
}

void tst_Store::storeAndRemoveTouchOnlyTheCurrentRow()
{
    // Run once with all rows read at open and once read lazily; every check must hold for both.
    QFETCH(Recordset::Fetch, fetch);
    for (int i = 0; i < 3; ++i)
        QVERIFY(addTimesheet(*mDb, u"A12"_s, QDate(2008, 3, 5), {u"08:00:00"_s}));

    Recordset rs(*mDb);
    QVERIFY(rs.openTable(u"timesheet"_s, QString(), {}, fetch));
    QCOMPARE(rs.count(), 3);
    // Three identical rows, so only the row key can tell which one store() must change: the second
    // here.
    rs.moveNext();
    rs.setValue(u"out1"_s, u"12:00:00"_s);
    QVERIFY(rs.store());
    QCOMPARE(queryRows(*mDb, u"SELECT out1 FROM timesheet ORDER BY row_key"_s),
             (QList<QVariantList>{{QVariant()}, {u"12:00:00"_s}, {QVariant()}}));

    rs.moveLast();
    // Removes the last row only and shrinks the snapshot to two.
    QVERIFY(rs.remove());
    QCOMPARE(rs.count(), 2);
    QCOMPARE(queryRows(*mDb, u"SELECT out1 FROM timesheet ORDER BY row_key"_s),
             (QList<QVariantList>{{QVariant()}, {u"12:00:00"_s}}));

    // An appended row is stored once and then changed in place.
    rs.addNew();
    rs.setValue(u"emp_id"_s, u"B7"_s);
    rs.setValue(u"rsdate"_s, u"06/03/2008"_s);
    QVERIFY(rs.store());
    rs.setValue(u"in1"_s, u"09:00:00"_s);
    // The second store of the appended row updates it, as the single B7 row read back shows.
    QVERIFY(rs.store());
    QCOMPARE(queryRows(*mDb, u"SELECT emp_id, rsdate, in1 FROM timesheet WHERE emp_id = 'B7'"_s),
             (QList<QVariantList>{{u"B7"_s, u"2008-03-06"_s, u"09:00:00"_s}}));

    // A row deleted elsewhere is not silently recreated or mistaken for another.
    rs.moveFirst();
    // Deletes the first row, which is current in the snapshot, behind its back.
    QVERIFY(execSql(
        *mDb, u"DELETE FROM timesheet WHERE row_key = (SELECT min(row_key) FROM timesheet)"_s));
    rs.setValue(u"in1"_s, u"10:00:00"_s);
    // The store fails because the row is gone, and no row with the new value is inserted in its
    // place.
    QVERIFY(!rs.store());
    QCOMPARE(queryValue(*mDb, u"SELECT count(*) FROM timesheet WHERE in1 = '10:00:00'"_s).toInt(),
             0);
}

void tst_Store::walkingAndDeletingSkipsDeletedRows_data()
{
    storeAndRemoveTouchOnlyTheCurrentRow_data();
}

void tst_Store::walkingAndDeletingSkipsDeletedRows()
{
    QFETCH(Recordset::Fetch, fetch);
    // Three exact "A12" rows among a different-case ID and another ID.
    const QStringList ids = {u"A12"_s, u"A12"_s, u"a12"_s, u"B7"_s, u"A12"_s};
    for (const QString &id : ids)
        QVERIFY(addEmployee(*mDb, id, u"x"_s, u"y"_s));

    Recordset rs(*mDb);
    QVERIFY(rs.openTable(u"employee"_s, QString(), {}, fetch));
    // Walk to the end deleting the exact matches; the deleted row stays current until the move.
    for (rs.moveFirst(); !rs.eof(); rs.moveNext()) {
        if (rs.value(u"emp_id"_s).toString() == u"A12"_s) {
            QVERIFY(rs.remove());
            // After remove() the row is no longer current and reads as NULL, but moveNext() still
            // continues from its place.
            QVERIFY(!rs.hasCurrent());
            QVERIFY(rs.value(u"emp_id"_s).isNull());
        }
    }
    // Only the exact matches went; "a12" and "B7" remain in the table and in the snapshot.
    QCOMPARE(rs.count(), 2);
    QCOMPARE(queryRows(*mDb, u"SELECT emp_id FROM employee ORDER BY row_key"_s),
             (QList<QVariantList>{{u"a12"_s}, {u"B7"_s}}));

    QStringList seen;
    // Walking backwards skips the removed rows as well.
    for (rs.moveLast(); !rs.bof(); rs.movePrevious())
        seen << rs.value(u"emp_id"_s).toString();
    QCOMPARE(seen, (QStringList{u"B7"_s, u"a12"_s}));
}

void tst_Store::boundaries_data()
{
    storeAndRemoveTouchOnlyTheCurrentRow_data();
}

void tst_Store::boundaries()
{
    QFETCH(Recordset::Fetch, fetch);
    Recordset rs(*mDb);
    QVERIFY(rs.openTable(u"employee"_s, QString(), {}, fetch));
    // An empty snapshot is before its first and past its last row at once; moves, store and remove
    // do nothing.
    QVERIFY(rs.bof());
    QVERIFY(rs.eof());
    rs.moveNext();
    rs.movePrevious();
    QVERIFY(!rs.hasCurrent());
    QVERIFY(!rs.store());
    QVERIFY(!rs.remove());

    QVERIFY(addEmployee(*mDb, u"A12"_s, u"x"_s, u"y"_s));
    QVERIFY(rs.openTable(u"employee"_s, QString(), {}, fetch));
    QVERIFY(!rs.bof());
    QVERIFY(!rs.eof());
    // With one row, movePrevious() from it reaches the before-first position.
    rs.movePrevious();
    QVERIFY(rs.bof());
    rs.movePrevious(); // stays before the first
    QVERIFY(rs.bof());
    rs.moveNext();
    QCOMPARE(rs.value(u"emp_id"_s).toString(), u"A12"_s);
    rs.moveNext();
    QVERIFY(rs.eof());
    // Moving past either end is a no-op that stays at that end.
    rs.moveNext(); // stays past the last
    QVERIFY(rs.eof());
    rs.movePrevious();
    QCOMPARE(rs.value(u"emp_id"_s).toString(), u"A12"_s);

    // A new row that is left before it is stored goes away.
    rs.addNew();
    rs.setValue(u"emp_id"_s, u"B7"_s);
    // The new row counts from addNew() on, before anything is written.
    QCOMPARE(rs.count(), 2);
    rs.moveFirst();
    // Leaving the new row unstored discards it; the table never saw it.
    QCOMPARE(rs.count(), 1);
    QCOMPARE(queryValue(*mDb, u"SELECT count(*) FROM employee"_s).toInt(), 1);
}

namespace {

// Collects the emp_id of each row, front to back or back to front, using the same loop forms as
// the tests.
QStringList walk(Recordset &rs, bool forward)
{
    QStringList ids;
    if (forward) {
        for (rs.moveFirst(); !rs.eof(); rs.moveNext())
            ids << rs.value(u"emp_id"_s).toString();
    } else {
        for (rs.moveLast(); !rs.bof(); rs.movePrevious())
            ids << rs.value(u"emp_id"_s).toString();
    }
    return ids;
}

// Rows E0, E1, ... in key order; more than one read of keys brings, so that moves and
// searches cross from one read to the next.
bool addRows(Database &db, int count)
{
    // The recursive query counts i from 0 up to the bound value, so addRows(db, 300) binds 299 and
    // inserts E0 to E299, all on one day with one punch.
    return execSql(db,
                   u"INSERT INTO timesheet (emp_id, rsdate, in1) "
                   "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < ?) "
                   "SELECT 'E' || i, '2008-03-05', '08:00:00' FROM n"_s,
                   {count - 1});
}

} // namespace

void tst_Store::lazySnapshotHoldsTheRowsOfItsOpenAndItsOwn()
{
    // 300 rows are more than one read of keys brings, so the lazy snapshot has to read keys again
    // as it moves.
    QVERIFY(addRows(*mDb, 300));
    Recordset all(*mDb);
    Recordset lazy(*mDb);
    QVERIFY(all.openTable(u"timesheet"_s));
    QVERIFY(lazy.openTable(u"timesheet"_s, QString(), {}, Recordset::Fetch::Lazy));
    // Right after open the lazy snapshot has its first row current and its values read.
    QCOMPARE(lazy.value(u"emp_id"_s).toString(), u"E0"_s);

    // Stored elsewhere after the open: in neither snapshot.
    QVERIFY(addTimesheet(*mDb, u"LATE"_s, QDate(2008, 3, 6), {}));
    // Each deletes a row of its own and appends one, which follows the rows of the open.
    for (Recordset *rs : {&lazy, &all}) {
        rs->moveFirst();
        QVERIFY(rs->find(u"emp_id"_s, u"E150"_s));
        QVERIFY(rs->remove());
        rs->addNew();
        rs->setValue(u"emp_id"_s, rs == &lazy ? u"NEW-LAZY"_s : u"NEW-ALL"_s);
        rs->setValue(u"rsdate"_s, u"06/03/2008"_s);
        QVERIFY2(rs->store(), qPrintable(rs->errorString()));
    }

    const QStringList forward = walk(all, true);
    // 300 rows read at open, one removed, one appended: 300 again, with the appended row last.
    QCOMPARE(forward.size(), 300);
    QCOMPARE(forward.last(), u"NEW-ALL"_s);
    QVERIFY(!forward.contains(u"E150"_s));
    QStringList expected = forward;
    expected.last() = u"NEW-LAZY"_s;
    // The lazy walk must match row for row except for its own appended row.
    QCOMPARE(walk(lazy, true), expected);
    std::reverse(expected.begin(), expected.end());
    QCOMPARE(walk(lazy, false), expected);
    QCOMPARE(lazy.count(), 300);

    // From past the last row back to the last row of the open, across the appended one.
    lazy.moveLast();
    QCOMPARE(lazy.value(u"emp_id"_s).toString(), u"NEW-LAZY"_s);
    lazy.movePrevious();
    QCOMPARE(lazy.value(u"emp_id"_s).toString(), u"E299"_s);
    lazy.moveNext();
    lazy.moveNext();
    QVERIFY(lazy.eof());
    // Two steps forward from the appended row: past the end, with no current row.
    QVERIFY(!lazy.hasCurrent());
}

void tst_Store::lazyReadThatFailsIsKept()
{
    QVERIFY(addRows(*mDb, 300));
    Recordset lazy(*mDb);
    QVERIFY(lazy.openTable(u"timesheet"_s, QString(), {}, Recordset::Fetch::Lazy));
    lazy.moveFirst();
    QCOMPARE(lazy.value(u"emp_id"_s).toString(), u"E0"_s);
    QVERIFY(lazy.readError().isEmpty());

    // The connection goes away while the rows are walked: the walk ends early, and the
    // snapshot says why rather than pass for a table of fewer rows.
    mDb->close();
    int walked = 1;
    for (lazy.moveNext(); !lazy.eof(); lazy.moveNext())
        ++walked;
    QVERIFY(walked < 300);
    // readError() tells a failed read apart from a real end of table.
    QVERIFY(!lazy.readError().isEmpty());
    const QString reason = lazy.readError();
    // It stays until the next open.
    lazy.moveFirst();
    // Moving back to the first row does not clear the reason; only a new open does.
    QCOMPARE(lazy.readError(), reason);
    QVERIFY(mTemp->open(*mDb));
    QVERIFY(lazy.openTable(u"timesheet"_s, QString(), {}, Recordset::Fetch::Lazy));
    QVERIFY(lazy.readError().isEmpty());
    walked = 0;
    for (lazy.moveFirst(); !lazy.eof(); lazy.moveNext())
        ++walked;
    // After reopening, a full walk reaches all 300 rows with no error.
    QCOMPARE(walked, 300);
    QVERIFY(lazy.readError().isEmpty());
}

void tst_Store::lazyFindReadsAcrossKeyReads()
{
    QVERIFY(addRows(*mDb, 300));
    // E3 and E250 become "X" and E200 becomes "x", spreading the matches over more than one read
    // of keys.
    QVERIFY(execSql(*mDb, u"UPDATE timesheet SET emp_id = 'X' WHERE emp_id IN ('E3', 'E250')"_s));
    QVERIFY(execSql(*mDb, u"UPDATE timesheet SET emp_id = 'x' WHERE emp_id = 'E200'"_s));
    Recordset lazy(*mDb);
    QVERIFY(lazy.openTable(u"timesheet"_s, QString(), {}, Recordset::Fetch::Lazy));

    // Read here while it still held "E100", then changed elsewhere: searched as held.
    QVERIFY(lazy.find(u"emp_id"_s, u"E100"_s));
    QVERIFY(execSql(*mDb, u"UPDATE timesheet SET emp_id = 'X' WHERE emp_id = 'E100'"_s));

    QList<qint64> found;
    lazy.moveFirst();
    while (lazy.find(u"emp_id"_s, u"X"_s)) {
        // The length of in1 is collected only to touch the row's values; the test counts entries,
        // not lengths.
        found << lazy.value(u"in1"_s).toString().size(); // on a row: its values are there
        lazy.moveNext();
    }
    QVERIFY(lazy.eof());
    // E3 and E250 (exact letter case: not the "x" of E200); not E100, as held here.
    QCOMPARE(found.size(), 2);
    lazy.moveFirst();
    QVERIFY(lazy.find(u"emp_id"_s, u"X"_s));
    lazy.moveNext();
    // The first "X" found from the start is the row that was E3, so the next row is E4.
    QCOMPARE(lazy.value(u"emp_id"_s).toString(), u"E4"_s);
    QVERIFY(lazy.find(u"emp_id"_s, u"E100"_s));
    QVERIFY(lazy.find(u"emp_id"_s, u"X"_s));
    lazy.movePrevious();
    // From E100 the next "X" is the row that was E250, so one step back is E249.
    QCOMPARE(lazy.value(u"emp_id"_s).toString(), u"E249"_s);
}

void tst_Store::findOnSeveralColumns_data()
{
    storeAndRemoveTouchOnlyTheCurrentRow_data();
}

// The first row, from the current one on, where every column holds its value exactly; on a lazy
// snapshot also across its reads of keys, and among its own new rows.
void tst_Store::findOnSeveralColumns()
{
    QFETCH(Recordset::Fetch, fetch);
    QVERIFY(addRows(*mDb, 200));
    // The E7 rows the period adds are on the fifth; these are on the fourth, with one "e7" in
    // between to test exact case.
    QVERIFY(addTimesheet(*mDb, u"E7"_s, QDate(2008, 3, 4), {u"07:00:00"_s}));
    QVERIFY(addTimesheet(*mDb, u"e7"_s, QDate(2008, 3, 4), {u"06:00:00"_s}));
    QVERIFY(addTimesheet(*mDb, u"E7"_s, QDate(2008, 3, 4), {u"09:00:00"_s}));
    // Inserted directly so the day is NULL, which Recordset would not make from the helper.
    QVERIFY(execSql(
        *mDb, u"INSERT INTO timesheet (emp_id, rsdate, in1) VALUES ('E7', NULL, '10:00:00')"_s));
    Recordset rs(*mDb);
    QVERIFY(rs.openTable(u"timesheet"_s, QString(), {}, fetch));
    const QString day = u"04/03/2008"_s;
    auto in1 = [&] {
        return rs.value(u"in1"_s).toString();
    };

    // The first match from the first row is the 07:00 record; the E7 from addRows is on another
    // day.
    QVERIFY(rs.find({{u"emp_id"_s, u"E7"_s}, {u"rsdate"_s, day}}));
    QCOMPARE(in1(), u"07:00:00"_s);
    QVERIFY(rs.find({{u"emp_id"_s, u"E7"_s}, {u"rsdate"_s, day}}));
    QCOMPARE(in1(), u"07:00:00"_s);
    rs.moveNext();
    // Past the current match, the next E7 on that day is the 09:00 record, skipping "e7".
    QVERIFY(rs.find({{u"emp_id"_s, u"E7"_s}, {u"rsdate"_s, day}}));
    QCOMPARE(in1(), u"09:00:00"_s);
    rs.moveNext();
    QVERIFY(!rs.find({{u"emp_id"_s, u"E7"_s}, {u"rsdate"_s, day}}));
    QVERIFY(rs.eof());

    rs.moveFirst();
    // The order of the pairs does not matter, a QDate matches a day column, and "e7" matches only
    // itself.
    QVERIFY(rs.find({{u"rsdate"_s, QDate(2008, 3, 4)}, {u"emp_id"_s, u"e7"_s}}));
    QCOMPARE(in1(), u"06:00:00"_s);
    rs.moveFirst();
    QVERIFY(rs.find({{u"emp_id"_s, u"E7"_s}, {u"rsdate"_s, QDate(2008, 3, 5)}}));
    QCOMPARE(in1(), u"08:00:00"_s);
    QCOMPARE(rs.value(u"rsdate"_s).toDate(), QDate(2008, 3, 5));
    // No day: a record without one.
    rs.moveFirst();
    // A null value matches a NULL day only: the record inserted without one.
    QVERIFY(rs.find({{u"emp_id"_s, u"E7"_s}, {u"rsdate"_s, QVariant()}}));
    QCOMPARE(in1(), u"10:00:00"_s);
    // A day matches its own text only; a column the table does not have matches nothing.
    rs.moveFirst();
    // A day value given as text must be the exact dd/mm/yyyy form; unpadded text matches nothing.
    QVERIFY(!rs.find({{u"emp_id"_s, u"E7"_s}, {u"rsdate"_s, u"4/3/2008"_s}}));
    rs.moveFirst();
    QVERIFY(!rs.find({{u"emp_id"_s, u"E7"_s}, {u"no_such_column"_s, day}}));

    rs.addNew();
    rs.setValue(u"emp_id"_s, u"N1"_s);
    rs.setValue(u"rsdate"_s, day);
    rs.setValue(u"in1"_s, u"11:00:00"_s);
    // The new row lives in the snapshot's own new rows, which find must search as well.
    QVERIFY(rs.store());
    rs.moveFirst();
    QVERIFY(rs.find({{u"emp_id"_s, u"N1"_s}, {u"rsdate"_s, day}}));
    QCOMPARE(in1(), u"11:00:00"_s);
}

void tst_Store::lazyRowDeletedElsewhereBeforeItIsReached()
{
    QVERIFY(addRows(*mDb, 300));
    Recordset lazy(*mDb);
    QVERIFY(lazy.openTable(u"timesheet"_s, QString(), {}, Recordset::Fetch::Lazy));
    // E1 is within the keys the open already read; E200 is among those read later.
    QVERIFY(execSql(*mDb, u"DELETE FROM timesheet WHERE emp_id IN ('E1', 'E200')"_s));
    // Near rows already known read as NULLs; rows farther on are read after the delete and
    // are not there.
    lazy.moveNext();
    // The moved-to row is the deleted E1: still current but with all values NULL.
    QVERIFY(lazy.hasCurrent());
    QVERIFY(lazy.value(u"emp_id"_s).isNull());
    QVERIFY(lazy.find(u"emp_id"_s, u"E199"_s));
    lazy.moveNext();
    // E200 was gone when its keys were read, so the row after E199 is E201.
    QCOMPARE(lazy.value(u"emp_id"_s).toString(), u"E201"_s);
    // The count is 298, the 300 rows less both deleted ones.
    QCOMPARE(lazy.count(), 298);
}

void tst_Store::readOnlyQuery()
{
    QVERIFY(addEmployee(*mDb, u"A12"_s, u"Lopez"_s, u"Maria"_s));
    Recordset rs(*mDb);
    // A free query with quoted aliases of mixed case and spaces, and the table name spelt
    // differently from the schema.
    QVERIFY2(
        rs.openQuery(
            u"Select emp_id as \"Employee ID\", emp_lname as \"Last Name\", emp_fname from Employee "_s),
        qPrintable(rs.errorString()));
    // A column of a table keeps its spelling on every engine (PostgreSQL folds it).
    QCOMPARE(rs.columns(), (QStringList{u"Employee ID"_s, u"Last Name"_s, u"emp_fname"_s}));
    // Columns are looked up regardless of letter case, aliases included.
    QCOMPARE(rs.value(u"employee id"_s).toString(), u"A12"_s);
    rs.setValue(u"Last Name"_s, u"Changed"_s);
    // Rows of a free query cannot be written back; store() refuses and the table is unchanged.
    QVERIFY(!rs.store());
    QCOMPARE(queryValue(*mDb, u"SELECT emp_lname FROM employee"_s).toString(), u"Lopez"_s);

    // A Database never opened: opening a snapshot on it fails and leaves a reason.
    Database closed(u"closed"_s);
    Recordset none(closed);
    QVERIFY(!none.openTable(u"employee"_s));
    QVERIFY(!none.isOpen());
    QVERIFY(!none.errorString().isEmpty());
}

void tst_Store::parseDay_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QDate>("day");
    QTest::newRow("two digits") << u"05/03/2008"_s << QDate(2008, 3, 5);
    QTest::newRow("one digit") << u"5/3/2008"_s << QDate(2008, 3, 5);
    // Blanks around the text are tolerated.
    QTest::newRow("blanks around") << u" 5/3/2008 "_s << QDate(2008, 3, 5);
    QTest::newRow("leap day") << u"29/02/2008"_s << QDate(2008, 2, 29);
    // 2007 is not a leap year, so the 29th of February does not exist and the result is a null
    // QDate.
    QTest::newRow("no leap day") << u"29/02/2007"_s << QDate();
    QTest::newRow("month 13") << u"01/13/2008"_s << QDate();
    // Two-digit years are refused rather than guessed.
    QTest::newRow("two-digit year") << u"05/03/08"_s << QDate();
    QTest::newRow("placeholder") << u"DD/MM/YYYY"_s << QDate();
    QTest::newRow("dashes") << u"05-03-2008"_s << QDate();
    QTest::newRow("empty") << QString() << QDate();
    // A sign in front of a part is not accepted as a number.
    QTest::newRow("sign") << u"+5/3/2008"_s << QDate();
}

void tst_Store::parseDay()
{
    QFETCH(QString, text);
    QFETCH(QDate, day);
    QCOMPARE(TextForms::parseDay(text), day);
}

void tst_Store::numberInGeneralForm_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("text");
    QTest::newRow("whole") << 120.0 << u"120"_s;
    QTest::newRow("zero") << 0.0 << u"0"_s;
    // Negative zero prints as "0", without a minus sign.
    QTest::newRow("negative zero") << -0.0 << u"0"_s;
    QTest::newRow("half") << 12.5 << u"12.5"_s;
    QTest::newRow("four decimals") << 4.0167 << u"4.0167"_s;
    // 0.1 + 0.2 is 0.30000000000000004 in binary floating point; the general form prints it as
    // "0.3".
    QTest::newRow("binary noise") << 0.1 + 0.2 << u"0.3"_s;
    QTest::newRow("large") << 1234567.0 << u"1234567"_s;
}

void tst_Store::numberInGeneralForm()
{
    QFETCH(double, value);
    QFETCH(QString, text);
    QCOMPARE(TextForms::number(value), text);
}

void tst_Store::failedRollbackLeavesAUsableConnection_data()
{
    QTest::addColumn<QString>("scope");
    QTest::newRow("transaction") << u"transaction"_s;
    QTest::newRow("write scope") << u"write scope"_s;
}

// The connection is cut behind the program's back inside a write, so its ROLLBACK fails: the
// connection must not stay as it was (inside the transaction, or lost), but be opened again.
void tst_Store::failedRollbackLeavesAUsableConnection()
{
    // A rollback that fails while the server is reachable cannot be arranged on SQLite, so the
    // test needs a server.
    if (!TestEngine::isPostgres())
        QSKIP("Only a database server can cut a connection from outside");
    QFETCH(QString, scope);
    Database &db = *mDb;
    {
        std::unique_ptr<Transaction> transaction;
        std::unique_ptr<WriteScope> write;
        if (scope == u"transaction"_s)
            transaction = std::make_unique<Transaction>(db);
        else
            write = std::make_unique<WriteScope>(db);
        QVERIFY(db.inTransaction());
        QVERIFY(execSql(db, u"INSERT INTO employee (emp_id) VALUES ('GONE')"_s));
        // As superuser, every other session on this database is ended, the program's own included;
        // an empty returned text means the statement ran.
        QCOMPARE(TestEngine::execBehindTheProgram(
                     mTemp->path(),
                     u"SELECT pg_terminate_backend(pid) FROM pg_stat_activity "
                     "WHERE datname = current_database() AND pid <> pg_backend_pid()"_s,
                     true),
                 QString());
        // Expected before the scope ends, since the destructor logs the warning when its rollback
        // fails.
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(u"A rollback failed .*opened again"_s,
                                                QRegularExpression::DotMatchesEverythingOption));
    } // rolled back here, and that fails
    // After the failed rollback the connection is open again and outside any transaction.
    QVERIFY(db.isOpen());
    QVERIFY(!db.inTransaction());
    {
        Transaction again(db);
        QVERIFY2(again.isActive(), qPrintable(again.errorString()));
        QVERIFY(execSql(db, u"INSERT INTO employee (emp_id) VALUES ('KEPT')"_s));
        QVERIFY2(again.commit(), qPrintable(again.errorString()));
    }
    // The first insert went with the cut connection; only the row written after reopening remains.
    QCOMPARE(queryRows(db, u"SELECT emp_id FROM employee"_s), (QList<QVariantList>{{u"KEPT"_s}}));
}

// Defines main() running the tests with a QCoreApplication; the member functions defined after it
// are declared in the class, so the position is allowed.
QTEST_GUILESS_MAIN(tst_Store)
void tst_Store::storedDay_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QDate>("day");
    QTest::newRow("stored form") << u"2008-03-05"_s << QDate(2008, 3, 5);
    QTest::newRow("leap day") << u"2008-02-29"_s << QDate(2008, 2, 29);
    // A year below 1000 is written with a leading zero, keeping the four-digit form.
    QTest::newRow("year of three digits") << u"0987-01-09"_s << QDate(987, 1, 9);
    // The largest day the four-digit form can hold still parses.
    QTest::newRow("last day of the form") << u"9999-12-31"_s << QDate(9999, 12, 31);
    QTest::newRow("no such day") << u"2007-02-29"_s << QDate();
    QTest::newRow("month 13") << u"2008-13-01"_s << QDate();
    QTest::newRow("letter in it") << u"2008-0x-05"_s << QDate();
    // The dd/mm/yyyy form used for people is not the stored form and is refused here.
    QTest::newRow("person's form") << u"05/03/2008"_s << QDate();
    // Ten characters but more than ten bytes, and the other way round.
    QTest::newRow("wide digits") << u"\uFF12008-03-05"_s << QDate();
    QTest::newRow("accent") << u"2008-03-0\u00e9"_s << QDate();
    QTest::newRow("empty") << QString() << QDate();
}

void tst_Store::storedDay()
{
    QFETCH(QString, text);
    QFETCH(QDate, day);
    QCOMPARE(TextForms::parseStoredDay(text), day);
    // As the database hands it over.
    const QByteArray utf8 = text.toUtf8();
    // Parsed again from UTF-8 bytes, as a database result hands text over.
    QCOMPARE(TextForms::parseStoredDay(QUtf8StringView(utf8)), day);
    // Where the text is a valid day, writing that day back gives the same text.
    if (day.isValid())
        QCOMPARE(TextForms::storedDay(day), text);
}

void tst_Store::timeText_data()
{
    QTest::addColumn<QTime>("time");
    QTest::addColumn<QString>("text");
    QTest::newRow("midnight") << QTime(0, 0) << u"00:00:00"_s;
    QTest::newRow("single digits") << QTime(7, 5, 9) << u"07:05:09"_s;
    QTest::newRow("last second") << QTime(23, 59, 59) << u"23:59:59"_s;
    // Milliseconds are dropped, not rounded: 15.999 seconds writes as 15.
    QTest::newRow("milliseconds are not written") << QTime(12, 30, 15, 999) << u"12:30:15"_s;
    // A null QTime writes as an empty text.
    QTest::newRow("no time") << QTime() << QString();
}

void tst_Store::timeText()
{
    QFETCH(QTime, time);
    QFETCH(QString, text);
    QCOMPARE(TextForms::time(time), text);
}

void tst_Store::savepointTakesBackOnlyItsOwnWrites()
{
    Transaction transaction(*mDb);
    QVERIFY2(transaction.isActive(), qPrintable(transaction.errorString()));
    QVERIFY(addEmployee(*mDb, u"A1"_s, u"Kept"_s, u"Before"_s));
    {
        Savepoint kept(*mDb, u"kept"_s);
        QVERIFY2(kept.isActive(), qPrintable(kept.errorString()));
        QVERIFY(addEmployee(*mDb, u"A2"_s, u"Kept"_s, u"Released"_s));
        // Released into the outer transaction, so A2 is kept when it commits.
        QVERIFY2(kept.release(), qPrintable(kept.errorString()));
        QVERIFY(!kept.isActive());
    }
    {
        Savepoint dropped(*mDb, u"dropped"_s);
        QVERIFY(dropped.isActive());
        QVERIFY(addEmployee(*mDb, u"A3"_s, u"Gone"_s, u"RolledBack"_s));
        // Rolls back to the savepoint: A3 goes, while A1 and A2 written before stay.
        dropped.rollback();
    }
    {
        // Going out of scope unreleased takes its writes back too.
        Savepoint abandoned(*mDb, u"abandoned"_s);
        QVERIFY(abandoned.isActive());
        // The savepoint's destructor rolls back A4 because it was never released.
        QVERIFY(addEmployee(*mDb, u"A4"_s, u"Gone"_s, u"Abandoned"_s));
    }
    QVERIFY2(transaction.commit(), qPrintable(transaction.errorString()));

    Database other(u"other"_s);
    // A second connection sees only committed rows, so this checks what the commit really kept.
    QVERIFY(mTemp->open(other));
    QCOMPARE(queryRows(other, u"SELECT emp_id FROM employee ORDER BY emp_id"_s),
             (QList<QVariantList>{{u"A1"_s}, {u"A2"_s}}));
}

void tst_Store::periodRecordsOfOneEmployeeAndPeriod()
{
    QVERIFY(addTimesheet(*mDb, u"A1"_s, QDate(2008, 2, 29), {u"08:00:00"_s}));
    QVERIFY(addTimesheet(*mDb, u"A1"_s, QDate(2008, 3, 1), {u"08:00:00"_s, u"12:30:00"_s}));
    // One slot NULL and one empty text, and an hour with one digit.
    QVERIFY(addTimesheet(*mDb, u"A1"_s, QDate(2008, 3, 31), {u"9:00:00"_s, QVariant(), u""_s}));
    QVERIFY(addTimesheet(*mDb, u"A1"_s, QDate(2008, 4, 1), {u"08:00:00"_s}));
    QVERIFY(addTimesheet(*mDb, u"B2"_s, QDate(2008, 3, 2), {u"08:00:00"_s}));
    // Another employee's ID in other letter case.
    QVERIFY(addTimesheet(*mDb, u"a1"_s, QDate(2008, 3, 3), {u"07:00:00"_s}));

    PeriodRecords reader(*mDb);
    std::vector<TimeRecord> records;
    QString error;
    // Read twice through the same reader: the kept statement is used again.
    for (int pass = 0; pass < 2; ++pass) {
        QVERIFY2(reader.read(u"A1"_s, QDate(2008, 3, 1), QDate(2008, 3, 31), &records, &error),
                 qPrintable(error));
        QCOMPARE(records.size(), size_t(2));
        // Sorted by day so the checks do not rely on the order rows come back in.
        std::sort(records.begin(), records.end(), [](const TimeRecord &a, const TimeRecord &b) {
            return a.day < b.day;
        });
        QCOMPARE(records[0].day, QDate(2008, 3, 1));
        QCOMPARE(records[0].times[0], QVariant(u"08:00:00"_s));
        QCOMPARE(records[0].times[1], QVariant(u"12:30:00"_s));
        QVERIFY(records[0].times[2].isNull());
        QCOMPARE(records[1].day, QDate(2008, 3, 31));
        QCOMPARE(records[1].times[0], QVariant(u"9:00:00"_s));
        QVERIFY(records[1].times[1].isNull());
        // An empty text is a value, not an empty slot.
        QVERIFY(!records[1].times[2].isNull());
    }

    // The same records as seconds since midnight, through the same kept statement.
    std::vector<SlotSeconds> seconds;
    QVERIFY2(reader.readSeconds(u"A1"_s, QDate(2008, 3, 1), QDate(2008, 3, 31), &seconds, &error),
             qPrintable(error));
    QCOMPARE(seconds.size(), size_t(2));
    std::sort(seconds.begin(), seconds.end());
    QCOMPARE(seconds[0],
             (SlotSeconds{8 * 3600, 12 * 3600 + 1800, EmptySlot, EmptySlot, EmptySlot, EmptySlot}));
    QCOMPARE(seconds[1],
             (SlotSeconds{9 * 3600, EmptySlot, NotATime, EmptySlot, EmptySlot, EmptySlot}));
    // Asking for "a1" gives only that employee's one record, at 7 × 3600.
    QVERIFY2(reader.readSeconds(u"a1"_s, QDate(2008, 3, 1), QDate(2008, 3, 31), &seconds, &error),
             qPrintable(error));
    QCOMPARE(seconds,
             (std::vector<SlotSeconds>{
                 {7 * 3600, EmptySlot, EmptySlot, EmptySlot, EmptySlot, EmptySlot}}));

    // Between reads the kept statement holds no snapshot: another connection can empty the
    // write-ahead log, which waits for no reader only when there is none.
    {
        Database other(u"other"_s);
        QVERIFY(other.open(mTemp->path(), mTemp->password()));
        QVERIFY(addTimesheet(other, u"A1"_s, QDate(2008, 3, 20), {u"10:00:00"_s}));
        // forgetOverwritten() must succeed here, which it can only do while the reader holds no
        // open read.
        QVERIFY2(other.forgetOverwritten(), qPrintable(other.errorString()));
    }
    // ... and the next read sees what was written meanwhile.
    QVERIFY2(reader.read(u"A1"_s, QDate(2008, 3, 1), QDate(2008, 3, 31), &records, &error),
             qPrintable(error));
    // The record written by the other connection is now the third.
    QCOMPARE(records.size(), size_t(3));

    mDb->close();
    QVERIFY(!reader.read(u"A1"_s, QDate(2008, 3, 1), QDate(2008, 3, 31), &records, &error));
    QVERIFY(!error.isEmpty());
    // A failed read empties the output rather than leaving the previous records in it.
    QVERIFY(records.empty());
    QVERIFY(!reader.readSeconds(u"A1"_s, QDate(2008, 3, 1), QDate(2008, 3, 31), &seconds, &error));
    QVERIFY(seconds.empty());

    // Opened again, the connection gets a reader of its own.
    QVERIFY2(mDb->open(mTemp->path(), mTemp->password()), qPrintable(mDb->errorString()));
    QVERIFY2(reader.read(u"A1"_s, QDate(2008, 3, 1), QDate(2008, 3, 31), &records, &error),
             qPrintable(error));
    QCOMPARE(records.size(), size_t(3));
}

namespace {

// Two days before `from` to two days after `to`, a day's records of every employee one after the
// other, as punches make them, so that neighbouring rows belong to neighbouring employees: what
// a summary reads. "Nobody" has no records; "D4" has none in the period's last week. Among them
// are ins without outs and texts that are not times of day.
bool addDaysOfEveryEmployee(Database &db, const QStringList &ids, QDate from, QDate to)
{
    Transaction fill(db);
    // All days go in one transaction, so a failure part way leaves nothing behind.
    if (!fill.isActive())
        return false;
    for (QDate day = from.addDays(-2); day <= to.addDays(2); day = day.addDays(1)) {
        for (int e = 0; e < ids.size(); ++e) {
            // For March, D4 is skipped from the 25th on, giving it 24 days in the period.
            if (ids[e] == u"Nobody"_s || (ids[e] == u"D4"_s && day > to.addDays(-7)))
                continue;
            // Minutes vary by day and employee so each record differs: day 5 and employee 2 give
            // (35 + 26) % 60 = 1, so "08:01:00" and "12:01:30".
            const int minute = (day.day() * 7 + e * 13) % 60;
            QVariantList values{u"08:%1:00"_s.arg(minute, 2, 10, QChar(u'0')),
                                u"12:%1:30"_s.arg(minute, 2, 10, QChar(u'0'))};
            if (day.day() % 3 == 0)
                values << u"13:00:00"_s << QVariant(); // an in without its out
            // Only indices 0 to 4 can equal day % 5, so D4 at index 5 never gets the text.
            if (day.day() % 5 == e)
                values << u"late"_s; // not a time of day
            if (!addTimesheet(db, ids[e], day, values))
                return false;
        }
    }
    // Nothing is kept unless the commit succeeds.
    return fill.commit();
}

} // namespace

void tst_Store::periodRecordsReadAheadAreTheSame()
{
    const QStringList ids{u"A1"_s, u"a1"_s, u"B2"_s, u"C3"_s, u"Nobody"_s, u"D4"_s};
    const QDate from(2008, 3, 1);
    const QDate to(2008, 3, 31);
    QVERIFY(addDaysOfEveryEmployee(*mDb, ids, from, to));

    // Each employee one at a time: what the records must be.
    std::vector<std::vector<SlotSeconds>> alone;
    QString error;
    {
        PeriodRecords reader(*mDb);
        for (const QString &id : ids) {
            std::vector<SlotSeconds> records;
            QVERIFY2(reader.readSeconds(id, from, to, &records, &error), qPrintable(error));
            alone.push_back(records);
        }
    }
    // A1 has a record for each of March's 31 days; "Nobody" has none; D4 has 24.
    QCOMPARE(alone[0].size(), size_t(31));
    QVERIFY(alone[4].empty());
    QCOMPARE(alone[5].size(), size_t(24));

    // Announced, inside the transaction a payroll run holds, and outside one.
    for (const bool inTransaction : {true, false}) {
        Transaction transaction(*mDb);
        // Rolling back at once ends the transaction, so the reader runs outside one.
        if (!inTransaction)
            transaction.rollback();
        PeriodRecords reader(*mDb);
        // expect() announces which IDs and period will be asked for, letting the reader fetch
        // ahead.
        reader.expect(ids, from, to);
        for (qsizetype i = 0; i < ids.size(); ++i) {
            std::vector<SlotSeconds> records;
            QVERIFY2(reader.readSeconds(ids[i], from, to, &records, &error), qPrintable(error));
            QCOMPARE(records, alone[size_t(i)]);
        }
    }

    // Asked for in another order or period than announced, each still gets its own.
    {
        Transaction transaction(*mDb);
        PeriodRecords reader(*mDb);
        reader.expect(ids, from, to);
        std::vector<SlotSeconds> records;
        QVERIFY2(reader.readSeconds(ids[0], from, to, &records, &error), qPrintable(error));
        QCOMPARE(records, alone[0]);
        QVERIFY2(reader.readSeconds(ids[2], from, to, &records, &error), qPrintable(error));
        QCOMPARE(records, alone[2]);
        QVERIFY2(reader.readSeconds(ids[3], from, to.addDays(-1), &records, &error),
                 qPrintable(error));
        // A period one day shorter than announced gives one record fewer.
        QCOMPARE(records.size(), alone[3].size() - 1);
    }

    // Employee after employee with their days, read ahead inside a transaction and one at a
    // time outside one: the same records, each with the day read() gives it.
    for (const bool inTransaction : {true, false}) {
        Transaction transaction(*mDb);
        if (!inTransaction)
            transaction.rollback();
        PeriodRecords reader(*mDb);
        PeriodRecords oneByOne(*mDb);
        qsizetype next = 0;
        const bool read = reader.forEachEmployee(
            ids,
            from,
            to,
            [&](qsizetype i, const std::vector<DatedSeconds> &records, QString *why) {
                std::vector<TimeRecord> stored;
                // Employees must arrive in the order given, each checked against a plain read() on
                // a second reader.
                if (i != next++ || !oneByOne.read(ids[i], from, to, &stored, why)) {
                    *why = u"employee %1 out of turn or unread"_s.arg(i);
                    return false;
                }
                std::vector<SlotSeconds> seconds;
                for (size_t r = 0; r < records.size(); ++r) {
                    seconds.push_back(records[r].times);
                    // Each record's day must be the day read() gives the record at the same place.
                    if (r >= stored.size() || records[r].day != stored[r].day) {
                        *why = u"%1: record %2 has another day"_s.arg(ids[i]).arg(r);
                        return false;
                    }
                }
                // The seconds must equal the reference read alone, and there must be as many
                // records as read() found.
                if (seconds != alone[size_t(i)] || stored.size() != records.size()) {
                    *why = u"%1: other records"_s.arg(ids[i]);
                    return false;
                }
                return true;
            },
            &error);
        QVERIFY2(read, qPrintable(error));
        QCOMPARE(next, ids.size());
    }
    // A stop asked for by the one taking them ends the reading with its reason.
    {
        Transaction transaction(*mDb);
        PeriodRecords reader(*mDb);
        int taken = 0;
        QVERIFY(!reader.forEachEmployee(
            ids,
            from,
            to,
            [&taken](qsizetype, const std::vector<DatedSeconds> &, QString *why) {
                *why = u"enough"_s;
                // The first call returns true and the second false, so reading stops after two
                // employees with the callback's reason as the error.
                return ++taken < 2;
            },
            &error));
        QCOMPARE(taken, 2);
        QCOMPARE(error, u"enough"_s);
    }

    // SQLite reads the announced employees ahead in one go, and only inside a transaction,
    // where the index and the rows it reads separately agree.
    if (PeriodReader *engineReader = mDb->periodReader()) {
        const QStringList stored{TextForms::storedDay(from), TextForms::storedDay(to)};
        std::vector<SlotSeconds> records;
        std::vector<size_t> ends;
        // Outside a transaction reading ahead is refused.
        QVERIFY(
            !engineReader->readSecondsAhead(ids, stored[0], stored[1], &records, &ends, &error));
        Transaction transaction(*mDb);
        records.clear();
        ends.clear();
        QVERIFY2(engineReader->readSecondsAhead(ids, stored[0], stored[1], &records, &ends, &error),
                 qPrintable(error));
        QCOMPARE(ends.size(), size_t(ids.size()));
        for (size_t i = 0; i < ends.size(); ++i) {
            // ends holds where each ID's records stop, so ID i owns records from ends[i - 1] up to
            // ends[i]; with 31 and 31 records for the first two, ends starts 31, 62.
            const size_t begin = i == 0 ? 0 : ends[i - 1];
            QCOMPARE(std::vector<SlotSeconds>(records.begin() + qsizetype(begin),
                                              records.begin() + qsizetype(ends[i])),
                     alone[i]);
        }
    }

    // The pages read for it are let go when the reading ends, even inside the transaction.
    if (!TestEngine::isPostgres()) {
        sqlite3 *handle
            = *static_cast<sqlite3 *const *>(mDb->connection().driver()->handle().constData());
        const auto cacheBytes = [handle] {
            int used = 0;
            int highest = 0;
            // SQLITE_DBSTATUS_CACHE_USED gives the bytes the page cache of this connection uses
            // now.
            sqlite3_db_status(handle, SQLITE_DBSTATUS_CACHE_USED, &used, &highest, 0);
            return used;
        };
        Transaction transaction(*mDb);
        int whileReading = 0;
        {
            PeriodRecords reader(*mDb);
            reader.expect(ids, from, to);
            std::vector<SlotSeconds> records;
            for (const QString &id : ids)
                QVERIFY2(reader.readSeconds(id, from, to, &records, &error), qPrintable(error));
            whileReading = cacheBytes();
        }
        // After the reader is destroyed the cache must be smaller than during the reads, with the
        // transaction still open.
        QVERIFY2(
            cacheBytes() < whileReading,
            qPrintable(
                u"%1 bytes of pages kept, %2 while reading"_s.arg(cacheBytes()).arg(whileReading)));
    }
}

void tst_Store::periodRecordsInOnePassAreTheSame()
{
    const QStringList ids{u"A1"_s, u"a1"_s, u"B2"_s, u"C3"_s, u"Nobody"_s, u"D4"_s};
    const QDate from(2008, 3, 1);
    const QDate to(2008, 3, 31);
    QVERIFY(addDaysOfEveryEmployee(*mDb, ids, from, to));
    // An empty ID is an ID; a null one matches nothing.
    QVERIFY(addTimesheet(*mDb, u""_s, QDate(2008, 3, 30), {u"09:00:00"_s, u"10:00:00"_s}));
    // Asked for twice, in other letter case, with no records, empty and null.
    const QStringList asked = ids + QStringList{u"A1"_s, u""_s, QString()};

    using PerPlace = std::vector<std::vector<SlotSeconds>>;
    // Takes a copy and sorts each place's records, since neither kind of reading promises an
    // order.
    const auto sorted = [](PerPlace records) {
        for (auto &each : records)
            std::sort(each.begin(), each.end());
        return records;
    };
    QString error;
    // Most of the table, which SQLite reads in one pass; and three days, employee by employee.
    const QList<std::pair<QDate, QDate>> periods{{from, to}, {to.addDays(-2), to}};
    for (const auto &[first, last] : periods) {
        PerPlace alone;
        {
            PeriodRecords reader(*mDb);
            for (const QString &id : asked) {
                std::vector<SlotSeconds> records;
                QVERIFY2(reader.readSeconds(id, first, last, &records, &error), qPrintable(error));
                alone.push_back(records);
            }
        }
        alone = sorted(alone);
        QVERIFY(!alone[0].empty());
        // The repeated A1 gets the same records as the first; "a1" gets others, since IDs are
        // compared exactly.
        QCOMPARE(alone[6], alone[0]);
        QVERIFY(alone[4].empty());
        QCOMPARE(alone[7].size(), size_t(1));
        // The null ID matches no record, not even the empty one.
        QVERIFY(alone[8].empty());
        QVERIFY(alone[1] != alone[0]);

        // Inside the transaction a payroll run holds, and outside one.
        for (const bool inTransaction : {true, false}) {
            Transaction transaction(*mDb);
            if (!inTransaction)
                transaction.rollback();
            PeriodRecords reader(*mDb);
            PerPlace together(size_t(asked.size()));
            QVERIFY2(reader.forEachSeconds(
                         asked,
                         first,
                         last,
                         [&together](qsizetype i, const SlotSeconds &record) {
                             together[size_t(i)].push_back(record);
                         },
                         &error),
                     qPrintable(error));
            QCOMPARE(sorted(together), alone);
        }

        // SQLite's pass itself keeps to the period, whichever way it would choose.
        if (PeriodReader *engineReader = mDb->periodReader()) {
            const QString storedFrom = TextForms::storedDay(first);
            const QString storedTo = TextForms::storedDay(last);
            const std::span<const QString> span(asked.constData(), size_t(asked.size()));
            if (!TestEngine::isPostgres()) {
                // SQLite prefers one pass only for the whole month, not for three days.
                QCOMPARE(engineReader->onePassIsCheaper(span, storedFrom, storedTo), first == from);
            }
            PerPlace together(size_t(asked.size()));
            const bool read = engineReader->readSecondsInOnePass(
                span,
                storedFrom,
                storedTo,
                [&together](size_t i, const SlotSeconds &record) { together[i].push_back(record); },
                &error);
            // PostgreSQL has no one-pass reading: the call fails and says why.
            if (TestEngine::isPostgres()) {
                QVERIFY(!read);
                QVERIFY(!error.isEmpty());
            } else {
                QVERIFY2(read, qPrintable(error));
                QCOMPARE(sorted(together), alone);
            }
        }
    }

    mDb->close();
    PeriodRecords reader(*mDb);
    error.clear();
    // On a closed connection reading fails with a reason.
    QVERIFY(!reader.forEachSeconds(
        asked, from, to, [](qsizetype, const SlotSeconds &) {}, &error));
    QVERIFY(!error.isEmpty());
}

void tst_Store::onePassFindsEachOfManyEmployees()
{
    // Enough IDs of every length up to a few words that their places share the lookup's slots;
    // each record says whose it is by its minutes and seconds.
    const int count = 3000;
    QStringList ids;
    for (int e = 0; e < count; ++e)
        ids << u"%1-%2"_s.arg(e).arg(QString(e % 23, QChar(u'x')));
    const QDate day(2008, 3, 3);
    {
        Transaction fill(*mDb);
        for (int e = 0; e < count; ++e) {
            // Employee e punches e seconds after midnight, so a record's first slot tells whose it
            // is.
            const QString time = QTime(0, 0).addSecs(e).toString(u"HH:mm:ss"_s);
            QVERIFY(addTimesheet(*mDb, ids[e], day, {time}));
        }
        QVERIFY2(fill.commit(), qPrintable(fill.errorString()));
    }
    PeriodReader *engineReader = mDb->periodReader();
    if (!engineReader || TestEngine::isPostgres())
        QSKIP("Only SQLite reads in one pass");
    // Asked for in another order than the table's, one of them twice and one not there.
    QStringList asked = ids;
    // Reversed, so asked[i] is ids[count - 1 - i]: place 0 must find 2999 seconds.
    std::reverse(asked.begin(), asked.end());
    // Place 3000 asks for ids[7] again and must find 7; the last place asks for an ID with no
    // records.
    asked << ids[7] << u"nobody"_s;
    std::vector<std::vector<int>> found(size_t(asked.size()));
    QString error;
    QVERIFY2(engineReader->readSecondsInOnePass(
                 std::span<const QString>(asked.constData(), size_t(asked.size())),
                 TextForms::storedDay(day),
                 TextForms::storedDay(day),
                 [&found](size_t i, const SlotSeconds &record) { found[i].push_back(record[0]); },
                 &error),
             qPrintable(error));
    for (qsizetype i = 0; i < count; ++i)
        QCOMPARE(found[size_t(i)], std::vector<int>{int(count - 1 - i)});
    QCOMPARE(found[size_t(count)], std::vector<int>{7});
    QVERIFY(found.back().empty());
}

void tst_Store::terminalsReplacedWhole()
{
    // Existing terminals, all of which the replacement must remove.
    QVERIFY(execSql(*mDb, u"INSERT INTO Terminal (ip) VALUES ('10.0.0.9'), ('10.0.0.8')"_s));
    QString error;
    QVERIFY2(replaceTerminals(*mDb, {u"127.0.0.1"_s, u"192.168.1.20"_s}, &error),
             qPrintable(error));
    QCOMPARE(queryRows(*mDb, u"SELECT ip FROM Terminal ORDER BY ip"_s),
             (QList<QVariantList>{{u"127.0.0.1"_s}, {u"192.168.1.20"_s}}));
    // An empty list empties the table.
    QVERIFY2(replaceTerminals(*mDb, {}, &error), qPrintable(error));
    QCOMPARE(queryValue(*mDb, u"SELECT count(*) FROM Terminal"_s).toInt(), 0);
}

void tst_Store::terminalsKeptWhenTheRewriteFails()
{
    QVERIFY(execSql(*mDb, u"INSERT INTO Terminal (ip) VALUES ('10.0.0.9')"_s));
    // Another writer holds the file: the rewrite fails with a reason and changes nothing.
    // (On PostgreSQL: another server holds the table.)
    Database other(u"other"_s);
    QVERIFY(mTemp->open(other));
    if (TestEngine::isPostgres()) {
        // Without a limit the rewrite would wait for the lock; 100 ms makes it fail soon.
        QVERIFY(execSql(*mDb, u"SET lock_timeout = '100ms'"_s));
        QVERIFY(execSql(other, u"BEGIN"_s));
        // LOCK TABLE takes its strongest mode by default, so the other session keeps this
        // connection from the table.
        QVERIFY(execSql(other, u"LOCK TABLE terminal"_s));
    } else {
        // A busy timeout of zero makes SQLite fail at once while another connection holds the
        // write lock.
        QVERIFY(execSql(*mDb, u"PRAGMA busy_timeout = 0"_s));
        // BEGIN IMMEDIATE takes SQLite's write lock at once.
        QVERIFY(execSql(other, u"BEGIN IMMEDIATE"_s));
    }
    QString error;
    QVERIFY(!replaceTerminals(*mDb, {u"127.0.0.1"_s}, &error));
    QVERIFY(!error.isEmpty());
    // Ends the other transaction; the original terminal must still be there.
    QVERIFY(execSql(other, u"ROLLBACK"_s));
    QCOMPARE(queryRows(*mDb, u"SELECT ip FROM Terminal"_s), (QList<QVariantList>{{u"10.0.0.9"_s}}));

    mDb->close();
    error.clear();
    // On a closed connection the rewrite fails with a reason.
    QVERIFY(!replaceTerminals(*mDb, {u"127.0.0.1"_s}, &error));
    QVERIFY(!error.isEmpty());
}

void tst_Store::fastPathsOnlyOnTheDriversOwnSqlite()
{
    if (TestEngine::isPostgres())
        QSKIP("The SQLite library is checked on SQLite connections only");
    // Here the driver runs the SQLite linked into the program: the raw fast paths are on.
    QVERIFY(mDb->punchStatements());
    QVERIFY(mDb->periodReader());
    QVERIFY(mDb->logWriter());
    QVERIFY(!SqliteLink::mismatched());

    // A driver on another SQLite: the store goes through Qt SQL alone, says so once, and still
    // punches, logs and reads as before.
    LogCapture log;
    // Makes the check report a mismatch as if the driver ran another SQLite.
    SqliteLink::pretendMismatch(true);
    struct Checked
    {
        // The destructor undoes the pretence even when a failed QVERIFY returns from the test
        // early.
        ~Checked() { SqliteLink::pretendMismatch(false); }
    } checkedAgainAtTheEnd;
    Database db(u"mismatch"_s);
    QVERIFY2(mTemp->open(db), qPrintable(db.errorString()));
    Database second(u"mismatch2"_s);
    QVERIFY2(mTemp->open(second), qPrintable(second.errorString()));
    QVERIFY(SqliteLink::mismatched());
    QVERIFY(!db.punchStatements());
    QVERIFY(!db.periodReader());
    QVERIFY(!db.logWriter());
    QVERIFY(!second.punchStatements());
    // Two connections opened under the mismatch, but the message is logged only once.
    QCOMPARE(log.count(u"made to differ for a test"_s), 1);

    QVERIFY(addEmployee(db, u"E1"_s, u"Lee"_s, u"Ann"_s));
    QString error;
    std::optional<PunchRecords::Employee> employee;
    QVERIFY2(PunchRecords::findEmployee(db, u"E1"_s, &employee, &error), qPrintable(error));
    QVERIFY(employee);
    QCOMPARE(employee->lastName, u"Lee"_s);
    // Looking up an employee compares IDs exactly, so "e1" finds nobody.
    QVERIFY2(PunchRecords::findEmployee(db, u"e1"_s, &employee, &error), qPrintable(error));
    QVERIFY(!employee);

    const QDate day(2008, 3, 5);
    const QStringList times{u"08:00:00"_s, u"12:00:00"_s};
    for (int slot = 0; slot < int(times.size()); ++slot) {
        QVERIFY(!db.inTransaction());
        Transaction transaction(db);
        QVERIFY2(transaction.isActive(), qPrintable(transaction.errorString()));
        QVERIFY(db.inTransaction());
        std::optional<PunchRecords::DayRecord> record;
        QVERIFY2(PunchRecords::readDay(db, u"E1"_s, day, &record, &error), qPrintable(error));
        // The first slot finds no day record yet; the second finds the one the first punch made.
        QCOMPARE(record.has_value(), slot > 0);
        QVERIFY2(PunchRecords::fillSlot(
                     db, u"E1"_s, day, record ? &*record : nullptr, slot, times[slot], &error),
                 qPrintable(error));
        QVERIFY2(transaction.commit(), qPrintable(transaction.errorString()));
    }
    // Each punch's transaction has ended by the time the loop finishes.
    QVERIFY(!db.inTransaction());

    std::vector<TimeRecord> records;
    PeriodRecords reader(db);
    QVERIFY2(reader.read(u"E1"_s, day, day, &records, &error), qPrintable(error));
    QCOMPARE(records.size(), size_t(1));
    QCOMPARE(records[0].times[0].toString(), times[0]);
    QCOMPARE(records[0].times[1].toString(), times[1]);
    // Slots after the two punched ones are still empty.
    QVERIFY(records[0].times[2].isNull());
    int seen = 0;
    QVERIFY2(reader.forEachSeconds(
                 {u"E1"_s},
                 day,
                 day,
                 [&](qsizetype i, const SlotSeconds &read) {
                     QCOMPARE(i, qsizetype(0));
                     QCOMPARE(read[0], 8 * 3600);
                     QCOMPARE(read[1], 12 * 3600);
                     ++seen;
                 },
                 &error),
             qPrintable(error));
    QCOMPARE(seen, 1);

    // The log rows written through Qt SQL chain on as the fast path writes them.
    const ChangeLog::Verdict verdict = ChangeLog::verify(db);
    QVERIFY2(verdict.intact(), qPrintable(verdict.errorString + verdict.problem));
    // At least the two punches left log rows.
    QVERIFY(verdict.rows >= 2);

    // Letter case is still ignored where windows ask for it.
    Recordset rs(db);
    // The fallback still offers case-insensitive comparison, so "e1" finds "E1".
    QVERIFY2(rs.openTable(u"employee"_s, db.sameTextAnyCase(u"emp_id"_s), {u"e1"_s}),
             qPrintable(rs.errorString()));
    QCOMPARE(rs.count(), 1);
    // Still one message: nothing after the opens logged it again.
    QCOMPARE(log.count(u"made to differ for a test"_s), 1);
}

#include "tst_store.moc"
