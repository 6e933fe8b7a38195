/*
 * Runs the admin tool's log, period, exceptions and upgrade commands against a new temporary
 * database for each test, and checks their exit codes and their stdout and stderr text exactly.
 * Most tests change data through Recordset, editTime or the test helpers. They then alter the file
 * with plain SQL through TestEngine::execBehindTheProgram and run the tool in this process through
 * runTool to see what verify, show, close or reopen report. init opens mTemp and mDb before each
 * test, and cleanup releases the connection before the file. One test starts the built program as
 * a child process, because only a real process can receive a signal.
 */
#include "rules/latepunch.h"
#include "store/changelog.h"
#include "store/database.h"
#include "store/recordset.h"
#include "tests/support/fakeclock.h"
#include "tests/support/tempdatabase.h"
#include "tools/admintool.h"

#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QTest>
#include <QTextStream>

#include <signal.h>

using namespace Qt::StringLiterals;

namespace {

// What one in-process run of the admin tool leaves behind: its exit code and everything it wrote
// to each of its two streams.
struct Run
{
    // Holds -1 until runTool stores runAdminTool's return value in it.
    int code = -1;
    QString out;
    QString err;
};

// Calls runAdminTool in this process with text streams that write into a new Run, so each test
// reads the tool's output as plain strings without starting the program.
Run runTool(const QStringList &arguments, const QString &programFolder)
{
    Run run;
    QTextStream out(&run.out);
    QTextStream err(&run.err);
    // The lambda returns an empty optional each time it is called, and the fourth member is null.
    // Every test passes mTemp->folder() as programFolder, the same folder where
    // exceptionsListOneOfEach writes horaline.ini for the tool to read.
    AdminToolIo io{out, err, [] { return std::optional<QString>(); }, nullptr, programFolder};
    run.code = runAdminTool(arguments, io);
    // QTextStream buffers its writes. Without these flushes, the last text the tool wrote could
    // still be missing from run.out and run.err when the Run is returned.
    out.flush();
    err.flush();
    return run;
}

// The statement that drops a trigger, as each engine writes it.
QString dropTrigger(const QString &name, const QString &table)
{
    // PostgreSQL ties a trigger to its table and needs ON, while SQLite names triggers for the
    // whole database. Each statement ends in "; " so that calls can be joined and followed by more
    // SQL. For example, dropTrigger("t", "x") gives "DROP TRIGGER t ON x; " on PostgreSQL and
    // "DROP TRIGGER t; " on SQLite.
    return TestEngine::isPostgres() ? u"DROP TRIGGER %1 ON %2; "_s.arg(name, table)
                                    : u"DROP TRIGGER %1; "_s.arg(name);
}

QStringList lines(const QString &text)
{
    // Splits on '\n' only and drops empty pieces, so a trailing newline adds no empty last entry.
    // CSV output from log show ends its rows in "\r\n" and is split on that instead.
    return text.split(u'\n', Qt::SkipEmptyParts);
}

} // namespace

// Each private slot is one QtTest case. A slot ending in _data fills the table for the slot of the
// same name, which then runs once for each row with fresh init and cleanup calls.
class tst_LogCommands : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void verifyCleanChainPrintsHead();
    void verifyNamesTheFirstBadRow_data();
    void verifyNamesTheFirstBadRow();
    void verifyExpectNoticesTruncation();
    void logHeadPrintsTheStoredHeadTimeStamped();
    void logHeadEveryHoursPrintsAtOnceAndEndsCleanly_data();
    void logHeadEveryHoursPrintsAtOnceAndEndsCleanly();
    void showPrintsCsvNewestFirst();
    void showWritesNoFormula();
    void periodCloseHoldsEveryProgram();
    void periodReopenIsLogged();
    void closedPeriodChangesOnlyWithItsLogRow();
    void verifyNamesAGuardMissingOrNotTheProgramsOwn();
    void periodVerifyNamesAClosedDayChangedBehindTheGuards();
    void periodVerifyCallsOlderClosingsNotCovered();
    void periodVerifyNamesTheEmployeeWhenTheLogShows();
    void exceptionsListOneOfEach();
    void exceptionsCleanPeriodListsNothing();
    void lateListedThenAcceptedOrDropped();
    void badArguments_data();
    void badArguments();
    void upgradeAddsTheLogToAnOlderFile();

private:
    // Takes the list by value and appends --database with the temporary file's path, so every run
    // targets this test's own database whatever other arguments it holds.
    QStringList withDatabase(QStringList arguments) const
    {
        return arguments << u"--database"_s << mTemp->path();
    }
    bool
    editTime(const QString &empId, const QDate &day, const QString &slot, const QString &value);

    // Owns the temporary database file for one test. It is created in init and reset in cleanup
    // after mDb.
    std::unique_ptr<TempDatabase> mTemp;
    // The connection the tests write through; changes made with Recordset on it show up as rows in
    // change_log. It is opened on mTemp in init.
    std::unique_ptr<Database> mDb;
};

void tst_LogCommands::init()
{
    mTemp = std::make_unique<TempDatabase>();
    QVERIFY(mTemp->isValid());
    mDb = std::make_unique<Database>(u"tst_logcommands"_s);
    // A failing QVERIFY2 here fails the test about to run, with the driver's error text as the
    // message.
    QVERIFY2(mTemp->open(*mDb), qPrintable(mDb->errorString()));
}

void tst_LogCommands::cleanup()
{
    // The connection is released before the temporary database it uses.
    mDb.reset();
    mTemp.reset();
}

// Sets one slot of one employee's day through a Recordset. If the day already has a row, that row
// is updated; otherwise a row carrying emp_id and rsdate is added first. Returns false if the
// table cannot be opened or the store fails, and reports the store error through qWarning.
bool tst_LogCommands::editTime(const QString &empId,
                               const QDate &day,
                               const QString &slot,
                               const QString &value)
{
    Recordset rs(*mDb);
    if (!rs.openTable(u"timesheet"_s, u"emp_id = ? AND rsdate = ?"_s, {empId, day}))
        return false;
    // Only the first matching row is changed. When a day has several rows, as A4's day has in
    // exceptionsListOneOfEach, the rest stay as they were.
    rs.moveFirst();
    // No current row after moveFirst means this employee has no row for the day yet.
    if (!rs.hasCurrent()) {
        rs.addNew();
        rs.setValue(u"emp_id"_s, empId);
        rs.setValue(u"rsdate"_s, day);
    }
    // slot is a column name such as in1 or out1. The value is stored as the given text, which lets
    // showWritesNoFormula store a slot that is no time of day.
    rs.setValue(slot, value);
    if (!rs.store()) {
        qWarning("store: %s", qPrintable(rs.errorString()));
        return false;
    }
    return true;
}

void tst_LogCommands::verifyCleanChainPrintsHead()
{
    // On a new database the log has no rows, and verify still exits 0.
    const Run empty = runTool(withDatabase({u"log"_s, u"verify"_s}), mTemp->folder());
    QCOMPARE(empty.code, 0);
    QVERIFY(empty.out.contains(u"Head: the log is empty"_s));

    // Two edits of the same day: the first adds the timesheet row and the second updates it,
    // giving log rows 1 and 2.
    QVERIFY(editTime(u"E1"_s, QDate(2008, 3, 3), u"in1"_s, u"08:00:00"_s));
    QVERIFY(editTime(u"E1"_s, QDate(2008, 3, 3), u"out1"_s, u"17:00:00"_s));
    // The expected head is the hash of the last row, read straight from the table so it can be
    // compared with what the tool prints.
    const QString head
        = queryValue(*mDb, u"SELECT hash FROM change_log WHERE seq = 2"_s).toString();
    const Run run = runTool(withDatabase({u"log"_s, u"verify"_s}), mTemp->folder());
    QCOMPARE(run.code, 0);
    QCOMPARE(run.err, QString());
    // The whole output must be exactly these two lines, so any extra notice, such as a missing
    // guard, fails the test.
    QCOMPARE(lines(run.out),
             (QStringList{u"The change log verifies: 2 rows, each matching the one before."_s,
                          u"Head: row 2, hash %1"_s.arg(head)}));
}

// Each row holds SQL that damages a log of three rows in one way, together with the row number
// verify must report first.
void tst_LogCommands::verifyNamesTheFirstBadRow_data()
{
    QTest::addColumn<QString>("sql");
    QTest::addColumn<int>("firstBad");
    // Both append-only triggers are dropped first; without that, the update and the delete would
    // be refused and the log would stay whole.
    const QString unguard = dropTrigger(u"change_log_no_update"_s, u"change_log"_s)
                            + dropTrigger(u"change_log_no_delete"_s, u"change_log"_s);
    // Changes the stored values of row 2 while leaving its hash, so row 2 no longer agrees with
    // its hash and is named first.
    QTest::newRow("edited")
        << unguard
               + u"UPDATE change_log SET new_values = '{\"out1\":\"18:00:00\"}' "
                 "WHERE seq = 2"_s
        << 2;
    // Removing row 2 is reported at 2, the first place where the rows no longer follow on from
    // each other.
    QTest::newRow("deleted") << unguard + u"DELETE FROM change_log WHERE seq = 2"_s << 2;
    // Where each site keeps a chain of its own, the row goes into the chain, at its place.
    const bool chains = TestEngine::isPostgres();
    // Shifts rows 2 and up by one in two steps, first to their negatives and then to 1 - seq. So
    // seq 2 becomes -2 and then 3, and 3 becomes -3 and then 4, and no row ever takes a seq
    // another row still holds. A new row 2 is then written by hand, with a hash the tool did not
    // compute. On PostgreSQL, chain_seq is moved the same way and the new row takes row 1's chain
    // at chain_seq 2.
    QTest::newRow("inserted")
        << unguard
               + u"UPDATE change_log SET seq = -seq%1 WHERE seq >= 2; "
                 "UPDATE change_log SET seq = 1 - seq%2 WHERE seq < 0; "
                 "INSERT INTO change_log (seq, changed_at, changed_by, action, table_name, "
                 "row_key, emp_id, old_values, new_values, hash%3) VALUES (2, "
                 "'2008-03-03T12:00:00', 'administrator', 'update', 'timesheet', 1, 'E1', '{}', "
                 "'{}', '0000000000000000000000000000000000000000000000000000000000000000'%4)"_s
                     .arg(chains ? u", chain_seq = -chain_seq"_s : QString(),
                          chains ? u", chain_seq = 1 - chain_seq"_s : QString(),
                          chains ? u", chain, chain_seq"_s : QString(),
                          chains ? u", (SELECT chain FROM change_log WHERE seq = 1), 2"_s
                                 : QString())
        << 2;
}

void tst_LogCommands::verifyNamesTheFirstBadRow()
{
    QFETCH(QString, sql);
    QFETCH(int, firstBad);
    QVERIFY(editTime(u"E1"_s, QDate(2008, 3, 3), u"in1"_s, u"08:00:00"_s));
    QVERIFY(editTime(u"E1"_s, QDate(2008, 3, 3), u"out1"_s, u"17:00:00"_s));
    // Three edits give log rows 1 to 3, so in every case row 2 sits between two other rows.
    QVERIFY(editTime(u"E1"_s, QDate(2008, 3, 3), u"in2"_s, u"18:00:00"_s));
    // An empty string from execBehindTheProgram means the SQL ran without error; a refused
    // statement returns its error text instead.
    QCOMPARE(TestEngine::execBehindTheProgram(mTemp->path(), sql), QString());
    const Run run = runTool(withDatabase({u"log"_s, u"verify"_s}), mTemp->folder());
    // A broken chain exits 1 and puts the first bad row at the very start of the output, while the
    // head line still follows it.
    QCOMPARE(run.code, 1);
    QVERIFY2(run.out.startsWith(u"The change log is broken at row %1: "_s.arg(firstBad)),
             qPrintable(run.out));
    QVERIFY(run.out.contains(u"Head: row "_s));
    // stderr carries exactly one line, and that line names the same row.
    QCOMPARE(lines(run.err).size(), 1);
    QVERIFY(run.err.contains(u"the first bad row is %1"_s.arg(firstBad)));
}

void tst_LogCommands::verifyExpectNoticesTruncation()
{
    QVERIFY(editTime(u"E1"_s, QDate(2008, 3, 3), u"in1"_s, u"08:00:00"_s));
    QVERIFY(editTime(u"E1"_s, QDate(2008, 3, 3), u"out1"_s, u"17:00:00"_s));
    const QString head
        = queryValue(*mDb, u"SELECT hash FROM change_log WHERE seq = 2"_s).toString();
    // --expect with the head hash just read passes while the log still ends at that row.
    QCOMPARE(
        runTool(withDatabase({u"log"_s, u"verify"_s, u"--expect"_s, head}), mTemp->folder()).code,
        0);
    // Only the delete guard is dropped, and only the last row is removed, which leaves every
    // earlier row chained as before.
    QCOMPARE(
        TestEngine::execBehindTheProgram(mTemp->path(),
                                         dropTrigger(u"change_log_no_delete"_s, u"change_log"_s)
                                             + u"DELETE FROM change_log WHERE seq = 2"_s),
        QString());
    // The guard gone is named...
    const Run unguarded = runTool(withDatabase({u"log"_s, u"verify"_s}), mTemp->folder());
    QCOMPARE(unguarded.code, 1);
    QVERIFY2(unguarded.out.contains(u"Not guarded: the trigger change_log_no_delete is missing"_s),
             qPrintable(unguarded.out));
    // ...but once it is put back, what is left is a whole chain; only the head written down
    // shows the cut.
    const QString guard
        = TestEngine::isPostgres()
              ? u"CREATE TRIGGER change_log_no_delete BEFORE DELETE ON change_log FOR EACH ROW "
                "EXECUTE FUNCTION horaline_change_log_append_only()"_s
              : u"CREATE TRIGGER change_log_no_delete BEFORE DELETE ON change_log BEGIN SELECT "
                "RAISE(ABORT, 'horaline: the change log is append-only'); END"_s;
    // The trigger is created again in each engine's own syntax. The PostgreSQL form calls a
    // function that must already exist in the database for this statement to return no error.
    QCOMPARE(TestEngine::execBehindTheProgram(mTemp->path(), guard), QString());
    // With the guard back, plain verify exits 0, because a log cut at its end still chains row by
    // row.
    QCOMPARE(runTool(withDatabase({u"log"_s, u"verify"_s}), mTemp->folder()).code, 0);
    const Run run
        = runTool(withDatabase({u"log"_s, u"verify"_s, u"--expect"_s, head}), mTemp->folder());
    // Only the head passed with --expect, which is no longer in the log, reveals that rows were
    // cut, and the tool reports it on stderr.
    QCOMPARE(run.code, 1);
    QVERIFY(run.err.contains(u"rows were removed from its end"_s));
}

// "2026-12-17T23:05:00+01:00 " or "...Z ", the moment a head was printed.
const QString Stamp = u"\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d(Z|[+-]\\d\\d:\\d\\d) "_s;

void tst_LogCommands::logHeadPrintsTheStoredHeadTimeStamped()
{
    // The pattern is anchored at both ends and includes a single trailing newline, so head must
    // print exactly one stamped line, even on an empty log.
    const Run empty = runTool(withDatabase({u"log"_s, u"head"_s}), mTemp->folder());
    QCOMPARE(empty.code, 0);
    QVERIFY2(QRegularExpression(u"^"_s + Stamp + u"Head: the log is empty\n$"_s)
                 .match(empty.out)
                 .hasMatch(),
             qPrintable(empty.out));

    QVERIFY(editTime(u"E1"_s, QDate(2008, 3, 3), u"in1"_s, u"08:00:00"_s));
    QVERIFY(editTime(u"E1"_s, QDate(2008, 3, 3), u"out1"_s, u"17:00:00"_s));
    const QString head
        = queryValue(*mDb, u"SELECT hash FROM change_log WHERE seq = 2"_s).toString();
    const Run run = runTool(withDatabase({u"log"_s, u"head"_s}), mTemp->folder());
    QCOMPARE(run.code, 0);
    QCOMPARE(run.err, QString());
    // The stored head matches what verify reports in verifyCleanChainPrintsHead, but here it is
    // printed on one line after the stamp.
    QVERIFY2(QRegularExpression(u"^"_s + Stamp + u"Head: row 2, hash %1\n$"_s.arg(head))
                 .match(run.out)
                 .hasMatch(),
             qPrintable(run.out));
}

// Both signals must end the repeating head in the same clean way.
void tst_LogCommands::logHeadEveryHoursPrintsAtOnceAndEndsCleanly_data()
{
    QTest::addColumn<int>("signal");
    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("SIGINT") << int(SIGINT);
}

// The first heads come at once; the next would come hours later, so the test stops it before.
void tst_LogCommands::logHeadEveryHoursPrintsAtOnceAndEndsCleanly()
{
    QFETCH(int, signal);
    // One edit gives a log of one row, whose hash is the head the first printed line must show.
    QVERIFY(editTime(u"E1"_s, QDate(2008, 3, 3), u"in1"_s, u"08:00:00"_s));
    const QString head
        = queryValue(*mDb, u"SELECT hash FROM change_log WHERE seq = 1"_s).toString();
    // An interval of 24 hours puts the second head a day away, long after the test sends its
    // signal.
    QStringList arguments = withDatabase({u"log"_s, u"head"_s, u"--every-hours"_s, u"24"_s});
    // The database's password comes from a settings file.
    if (TestEngine::isPostgres())
        arguments << u"--settings"_s << QDir(mTemp->folder()).filePath(u"horaline.ini"_s);
    // HORALINE_ADMIN_PROGRAM is a macro naming the built tool. A child process is needed here so
    // that kill can reach it.
    QProcess tool;
    tool.start(QStringLiteral(HORALINE_ADMIN_PROGRAM), arguments);
    QVERIFY(tool.waitForStarted());
    QByteArray out;
    // Reads until a whole line has arrived or the process stops. Each wait returns after at most
    // 60 seconds, and then the loop checks both conditions again.
    while (!out.contains('\n') && tool.state() == QProcess::Running) {
        tool.waitForReadyRead(60000);
        out += tool.readAllStandardOutput();
    }
    // stderr is added to the failure message only, so a failing run shows why no head came.
    QVERIFY2(QRegularExpression(u"^"_s + Stamp + u"Head: row 1, hash %1\n$"_s.arg(head))
                 .match(QString::fromUtf8(out))
                 .hasMatch(),
             qPrintable(QString::fromUtf8(out + tool.readAllStandardError())));
    // A process still running shows that it waits for the next interval instead of ending after
    // the first head.
    QCOMPARE(tool.state(), QProcess::Running);
    // kill returns 0 once the signal has been sent to the child's pid.
    QCOMPARE(::kill(pid_t(tool.processId()), signal), 0);
    QVERIFY(tool.waitForFinished(60000));
    // A normal exit with code 0 and no further output on either stream shows that the tool handled
    // the signal. Had the signal killed it, QProcess would report a crash exit.
    QCOMPARE(tool.exitStatus(), QProcess::NormalExit);
    QCOMPARE(tool.exitCode(), 0);
    QCOMPARE(tool.readAllStandardError(), QByteArray());
    QCOMPARE(tool.readAllStandardOutput(), QByteArray());
}

void tst_LogCommands::showPrintsCsvNewestFirst()
{
    // Three edits on two employees give log rows 1 to 3, and row 3 is E1's change to out1.
    QVERIFY(editTime(u"E1"_s, QDate(2008, 3, 3), u"in1"_s, u"08:00:00"_s));
    QVERIFY(editTime(u"E2"_s, QDate(2008, 3, 3), u"in1"_s, u"09:00:00"_s));
    QVERIFY(editTime(u"E1"_s, QDate(2008, 3, 3), u"out1"_s, u"17:00:00"_s));
    const Run all = runTool(withDatabase({u"log"_s, u"show"_s}), mTemp->folder());
    QCOMPARE(all.code, 0);
    // CSV rows end with "\r\n"; the header plus three rows gives 4.
    const QStringList rows = all.out.split(u"\r\n"_s, Qt::SkipEmptyParts);
    QCOMPARE(rows.size(), 4);
    QCOMPARE(rows[0],
             u"seq,changed_at,changed_by,action,table,row_key,emp_id,old_values,new_values,hash"_s);
    // Newest first: row 3 comes right after the header, and row 1 comes last.
    QVERIFY(rows[1].startsWith(u"3,"_s));
    QVERIFY(rows[3].startsWith(u"1,"_s));
    // JSON cells are quoted with their inner quotes doubled. old_values holds null for the slot
    // that was empty before, and row_key is 1 for this change.
    QVERIFY2(rows[1].contains(u",administrator,update,timesheet,1,E1,\"{\"\"out1\"\":null}\","
                              "\"{\"\"out1\"\":\"\"17:00:00\"\"}\","_s),
             qPrintable(rows[1]));

    // Only E2's single change is listed, plus the header.
    const Run one
        = runTool(withDatabase({u"log"_s, u"show"_s, u"--employee"_s, u"E2"_s}), mTemp->folder());
    QCOMPARE(one.code, 0);
    QCOMPARE(one.out.split(u"\r\n"_s, Qt::SkipEmptyParts).size(), 2);
    // The changes were made today; a period long past holds none.
    const Run past = runTool(
        withDatabase(
            {u"log"_s, u"show"_s, u"--from"_s, u"01/01/2000"_s, u"--to"_s, u"31/12/2000"_s}),
        mTemp->folder());
    // A period with no changes still prints the header line, and exits 0.
    QCOMPARE(past.code, 0);
    QCOMPARE(past.out.split(u"\r\n"_s, Qt::SkipEmptyParts).size(), 1);
}

// The employee ID and the slot value both begin with a character a spreadsheet would read as the
// start of a formula.
void tst_LogCommands::showWritesNoFormula()
{
    // The editor stores a slot as typed, and an ID may be any text.
    QVERIFY(editTime(u"=cmd|' /C calc'!A0"_s, QDate(2008, 3, 3), u"in1"_s, u"@SUM(1+1)"_s));
    const Run run = runTool(withDatabase({u"log"_s, u"show"_s}), mTemp->folder());
    QCOMPARE(run.code, 0);
    const QStringList rows = run.out.split(u"\r\n"_s, Qt::SkipEmptyParts);
    // One edit gives one log row after the header.
    QCOMPARE(rows.size(), 2);
    QVERIFY2(rows[1].startsWith(u"1,"_s), qPrintable(rows[1]));
    // The ID that would begin with = is written with a leading apostrophe, so a spreadsheet reads
    // it as text.
    QVERIFY2(rows[1].contains(u",timesheet,1,'=cmd|' /C calc'!A0,"_s), qPrintable(rows[1]));
    // Splitting on commas also cuts through quoted JSON cells. Every piece, whether a whole field
    // or a fragment, is checked for a leading = or @.
    const QStringList cells = rows[1].split(u',');
    for (const QString &cell : cells)
        QVERIFY2(!cell.startsWith(u'=') && !cell.startsWith(u'@'), qPrintable(rows[1]));
}

void tst_LogCommands::periodCloseHoldsEveryProgram()
{
    // One day inside the period about to be closed, and one day after it.
    QVERIFY(addTimesheet(*mDb, u"E1"_s, QDate(2008, 3, 3), {u"08:00:00"_s, u"12:00:00"_s}));
    QVERIFY(addTimesheet(*mDb, u"E1"_s, QDate(2008, 4, 1), {u"08:00:00"_s}));
    // Closing through 31/03/2008 covers 03/03 but not 01/04.
    const Run close = runTool(
        withDatabase({u"period"_s, u"close"_s, u"--through"_s, u"31/03/2008"_s}), mTemp->folder());
    QCOMPARE(close.code, 0);
    QCOMPARE(close.out, u"Time records are closed through 31/03/2008\n"_s);
    // period with no subcommand prints the current closing in the same words close used.
    const Run show = runTool(withDatabase({u"period"_s}), mTemp->folder());
    QCOMPARE(show.out, u"Time records are closed through 31/03/2008\n"_s);

    // Plain SQL, as an old copy of the program or any other tool would write.
    QVERIFY(
        TestEngine::execBehindTheProgram(
            mTemp->path(), u"UPDATE timesheet SET out1 = '17:00:00' WHERE rsdate = '2008-03-03'"_s)
            .contains(u"pay period is closed"_s));
    QVERIFY(TestEngine::execBehindTheProgram(mTemp->path(),
                                             u"DELETE FROM timesheet WHERE rsdate = '2008-03-03'"_s)
                .contains(u"pay period is closed"_s));
    // Adding a row on a closed day is refused, just like changing or deleting one.
    QVERIFY(
        TestEngine::execBehindTheProgram(
            mTemp->path(), u"INSERT INTO timesheet (emp_id, rsdate) VALUES ('E1', '2008-03-31')"_s)
            .contains(u"pay period is closed"_s));
    // Moving a row from an open day into the closed period is refused too, so the guard checks the
    // new date and not only the old one.
    QVERIFY(TestEngine::execBehindTheProgram(
                mTemp->path(),
                u"UPDATE timesheet SET rsdate = '2008-03-30' WHERE rsdate = '2008-04-01'"_s)
                .contains(u"pay period is closed"_s));
    // A change to the day after the closing still goes through.
    QCOMPARE(
        TestEngine::execBehindTheProgram(
            mTemp->path(), u"UPDATE timesheet SET out1 = '17:00:00' WHERE rsdate = '2008-04-01'"_s),
        QString());
    // Both rows are still there, and the closed day kept out1 12:00:00 through every refused
    // statement.
    QCOMPARE(queryValue(*mDb, u"SELECT count(*) FROM timesheet"_s).toInt(), 2);
    QCOMPARE(queryValue(*mDb, u"SELECT out1 FROM timesheet WHERE rsdate = '2008-03-03'"_s),
             QVariant(u"12:00:00"_s));

    // Reports of the closed period still run.
    QVERIFY(addEmployee(
        *mDb, u"E1"_s, u"Reyes"_s, u"Ana"_s, {{u"reg_wage"_s, 10.0}, {u"ot_wage"_s, 15.0}}));
    // The summary is only read, so a closed period does not stop it. The 4 after the name matches
    // the pair from 08:00:00 to 12:00:00.
    const Run report = runTool(
        withDatabase(
            {u"export"_s, u"summary"_s, u"--from"_s, u"01/03/2008"_s, u"--to"_s, u"31/03/2008"_s}),
        mTemp->folder());
    QVERIFY2(report.code == 0, qPrintable(report.err));
    QVERIFY2(report.out.contains(u"E1,Ana Reyes,4,"_s), qPrintable(report.out));
}

// The closed period itself is guarded like the log: plain SQL can neither empty it nor delete
// it, and one that appends a log row of its own to get past that breaks the log's chain.
void tst_LogCommands::closedPeriodChangesOnlyWithItsLogRow()
{
    QVERIFY(addTimesheet(*mDb, u"E1"_s, QDate(2008, 3, 3), {u"08:00:00"_s}));
    // The --through=DATE form is accepted as well as the two-word form.
    QCOMPARE(
        runTool(withDatabase({u"period"_s, u"close"_s, u"--through=31/03/2008"_s}), mTemp->folder())
            .code,
        0);
    // The part of the message the guard raises for each refused change.
    const QString refused = u"changes only by closing or reopening it"_s;
    QStringList attempts{u"UPDATE closed_period SET closed_through = NULL"_s,
                         u"UPDATE closed_period SET closed_through = '2008-02-28'"_s,
                         u"DELETE FROM closed_period"_s};
    // SQLite has no TRUNCATE, so that attempt is made only on PostgreSQL.
    if (TestEngine::isPostgres())
        attempts << u"TRUNCATE closed_period"_s;
    for (const QString &sql : std::as_const(attempts)) {
        const QString error = TestEngine::execBehindTheProgram(mTemp->path(), sql);
        QVERIFY2(error.contains(refused), qPrintable(sql + u": "_s + error));
    }
    // After every refused attempt, the closing and the log are both unchanged.
    const Run show = runTool(withDatabase({u"period"_s}), mTemp->folder());
    QCOMPARE(show.out, u"Time records are closed through 31/03/2008\n"_s);
    const Run intact = runTool(withDatabase({u"log"_s, u"verify"_s}), mTemp->folder());
    QCOMPARE(intact.code, 0);

    // A log row put in by hand lets the change through, and the log names that row.
    const qint64 head = queryValue(*mDb, u"SELECT max(seq) FROM change_log"_s).toLongLong();
    // The hand-made reopen row takes the next seq after the head, so it ends the chain, and the
    // guard then lets closed_through be cleared. Its hash is written by hand, so verify names this
    // row.
    QCOMPARE(TestEngine::execBehindTheProgram(
                 mTemp->path(),
                 u"INSERT INTO change_log (seq, changed_at, changed_by, action, table_name, "
                 "row_key, emp_id, old_values, new_values, hash) VALUES (%1, "
                 "'2008-04-02T00:00:00', 'administrator', 'reopen', 'closed_period', 1, NULL, "
                 "'{\"closed_through\":\"2008-03-31\"}', '{\"closed_through\":null}', "
                 "'0000'); UPDATE closed_period SET closed_through = NULL"_s.arg(head + 1)),
             QString());
    const Run broken = runTool(withDatabase({u"log"_s, u"verify"_s}), mTemp->folder());
    QCOMPARE(broken.code, 1);
    // verify names the hand-made row as where the chain breaks.
    QVERIFY2(broken.out.contains(u"row %1"_s.arg(head + 1)), qPrintable(broken.out));
}

// The log's chain shows a change; the triggers are what refuse one. Verify says when one of
// them is gone, turned off, or (SQLite) replaced by one of the same name that lets more through.
void tst_LogCommands::verifyNamesAGuardMissingOrNotTheProgramsOwn()
{
    QVERIFY(editTime(u"E1"_s, QDate(2008, 3, 3), u"in1"_s, u"08:00:00"_s));
    // SQL that turns off one guard, and the words verify must print about it.
    struct Case
    {
        QString sql;
        QString named;
    };
    QList<Case> cases{
        {dropTrigger(u"closed_period_logged"_s, u"closed_period"_s),
         u"the trigger closed_period_logged is missing"_s},
        {dropTrigger(u"change_log_no_delete"_s, u"change_log"_s),
         u"the trigger change_log_no_delete is missing"_s},
    };
    // PostgreSQL can turn a trigger off while keeping it defined. SQLite instead gets a trigger of
    // the same name whose WHEN 0 never fires.
    if (TestEngine::isPostgres()) {
        cases.append({u"ALTER TABLE change_log DISABLE TRIGGER change_log_no_update"_s,
                      u"the trigger change_log_no_update is turned off"_s});
    } else {
        cases.append({u"DROP TRIGGER timesheet_closed_delete; CREATE TRIGGER "
                      "timesheet_closed_delete BEFORE DELETE ON timesheet WHEN 0 BEGIN SELECT "
                      "RAISE(ABORT, 'no'); END"_s,
                      u"the trigger timesheet_closed_delete is not the one this program makes"_s});
    }
    // The cases run one after another on the same database, so each later run also sees the
    // earlier guards gone. Each check only needs its own line to appear in the output.
    for (const Case &c : std::as_const(cases)) {
        QCOMPARE(TestEngine::execBehindTheProgram(mTemp->path(), c.sql, true), QString());
        const Run run = runTool(withDatabase({u"log"_s, u"verify"_s}), mTemp->folder());
        QCOMPARE(run.code, 1);
        // The full stop is part of the match, so a name cannot pass as the prefix of a longer one.
        QVERIFY2(run.out.contains(u"Not guarded: "_s + c.named + u'.'), qPrintable(run.out));
    }
}

// Someone who can write the file can drop the triggers and change a closed day; the log's chain
// stays whole, and the digest its closing kept names the day.
void tst_LogCommands::periodVerifyNamesAClosedDayChangedBehindTheGuards()
{
    // With nothing closed there is nothing to compare, and verify exits 0.
    const Run none = runTool(withDatabase({u"period"_s, u"verify"_s}), mTemp->folder());
    QCOMPARE(none.code, 0);
    QCOMPARE(none.out, u"No pay period is closed; there is nothing to check\n"_s);

    // Three days for two employees: 03/03, 10/03 and 20/03.
    QVERIFY(addTimesheet(*mDb, u"E1"_s, QDate(2008, 3, 3), {u"08:00:00"_s, u"12:00:00"_s}));
    QVERIFY(addTimesheet(*mDb, u"E2"_s, QDate(2008, 3, 10), {u"08:00:00"_s, u"12:00:00"_s}));
    QVERIFY(addTimesheet(*mDb, u"E2"_s, QDate(2008, 3, 20), {u"08:00:00"_s, u"12:00:00"_s}));
    QCOMPARE(
        runTool(withDatabase({u"period"_s, u"close"_s, u"--through=31/03/2008"_s}), mTemp->folder())
            .code,
        0);
    // period verify must print this exact line, and log verify must print it among its other
    // lines.
    const QString clean = u"The closed days verify: the time records of every day through "
                          "31/03/2008 are as they were when they were closed."_s;
    const Run verified = runTool(withDatabase({u"period"_s, u"verify"_s}), mTemp->folder());
    QCOMPARE(verified.code, 0);
    QCOMPARE(verified.err, QString());
    QCOMPARE(lines(verified.out), QStringList{clean});
    const Run logVerified = runTool(withDatabase({u"log"_s, u"verify"_s}), mTemp->folder());
    QCOMPARE(logVerified.code, 0);
    QVERIFY2(lines(logVerified.out).contains(clean), qPrintable(logVerified.out));

    // Only the update guard is dropped. Both later days get a new out1, so 10/03 is the first day
    // that differs.
    QCOMPARE(TestEngine::execBehindTheProgram(
                 mTemp->path(),
                 dropTrigger(u"timesheet_closed_update"_s, u"timesheet"_s)
                     + u"UPDATE timesheet SET out1 = '16:00:00' WHERE rsdate >= '2008-03-10'"_s),
             QString());
    // The day still has one record, but that record no longer matches the digest kept when the
    // period was closed.
    const QString named = u"The closed days do not verify: the first day that differs is "
                          "10/03/2008: it had 1 time record when it was closed and has as many "
                          "now, but not the same."_s;
    const Run changed = runTool(withDatabase({u"period"_s, u"verify"_s}), mTemp->folder());
    QCOMPARE(changed.code, 1);
    QCOMPARE(lines(changed.out), QStringList{named});
    QCOMPARE(changed.err,
             u"horaline-admin: the closed days do not verify; the first day that differs is "
             "10/03/2008\n"_s);
    // The chain itself verifies; the closed days and the missing trigger do not.
    const Run logChanged = runTool(withDatabase({u"log"_s, u"verify"_s}), mTemp->folder());
    QCOMPARE(logChanged.code, 1);
    const QStringList out = lines(logChanged.out);
    // The chain line comes first and counts 1 row. The addTimesheet calls leave no log rows, so
    // only the closing is in the log.
    QVERIFY2(out.value(0).startsWith(u"The change log verifies: 1 rows"_s),
             qPrintable(logChanged.out));
    QVERIFY2(out.contains(named), qPrintable(logChanged.out));
    QVERIFY2(out.contains(u"Not guarded: the trigger timesheet_closed_update is missing."_s),
             qPrintable(logChanged.out));
    QVERIFY2(logChanged.err.contains(u"the first day that differs is 10/03/2008"_s),
             qPrintable(logChanged.err));
}

void tst_LogCommands::periodVerifyNamesTheEmployeeWhenTheLogShows()
{
    // These days are entered through editTime, so the log holds each employee's change; this is
    // what lets verify name the employee.
    QVERIFY(editTime(u"E1"_s, QDate(2008, 3, 3), u"in1"_s, u"08:00:00"_s));
    QVERIFY(editTime(u"E2"_s, QDate(2008, 3, 3), u"in1"_s, u"09:00:00"_s));
    QCOMPARE(
        runTool(withDatabase({u"period"_s, u"close"_s, u"--through=31/03/2008"_s}), mTemp->folder())
            .code,
        0);
    // Only E2's record is changed behind the guards, and the report names E2 along with the day.
    QCOMPARE(TestEngine::execBehindTheProgram(
                 mTemp->path(),
                 dropTrigger(u"timesheet_closed_update"_s, u"timesheet"_s)
                     + u"UPDATE timesheet SET in1 = '07:00:00' WHERE emp_id = 'E2'"_s),
             QString());
    const Run run = runTool(withDatabase({u"period"_s, u"verify"_s}), mTemp->folder());
    QCOMPARE(run.code, 1);
    QCOMPARE(lines(run.out),
             QStringList{u"The closed days do not verify: the first day that differs is "
                         "03/03/2008: it had 2 time records when it was closed and has as many "
                         "now, but not the same (employee \"E2\")."_s});
}

void tst_LogCommands::periodVerifyCallsOlderClosingsNotCovered()
{
    QVERIFY(addTimesheet(*mDb, u"E1"_s, QDate(2008, 2, 4), {u"08:00:00"_s}));
    QVERIFY(addTimesheet(*mDb, u"E1"_s, QDate(2008, 3, 3), {u"08:00:00"_s}));
    // A closing as an older version wrote it: the day alone.
    {
        // The log row and the closed_period update are written inside one write scope that is
        // committed only if both succeed. The log row holds closed_through alone, with no digest.
        WriteScope scope(*mDb);
        QVERIFY(scope.isActive());
        QString error;
        QVERIFY2(ChangeLog::append(*mDb,
                                   u"close"_s,
                                   u"closed_period"_s,
                                   1,
                                   QVariant(),
                                   {{u"closed_through"_s, QVariant()}},
                                   {{u"closed_through"_s, u"2008-02-29"_s}},
                                   &error),
                 qPrintable(error));
        QVERIFY(execSql(*mDb, u"UPDATE closed_period SET closed_through = '2008-02-29'"_s));
        QVERIFY(scope.commit());
    }
    // The new closing extends the older one through 31/03/2008 and keeps a digest only for the
    // days it adds.
    QCOMPARE(
        runTool(withDatabase({u"period"_s, u"close"_s, u"--through=31/03/2008"_s}), mTemp->folder())
            .code,
        0);
    const Run run = runTool(withDatabase({u"period"_s, u"verify"_s}), mTemp->folder());
    QCOMPARE(run.code, 0);
    // Days up to 29/02 are reported as not covered, yet the exit code is 0, and only 01/03 onward
    // are checked.
    QCOMPARE(lines(run.out),
             (QStringList{u"Not covered: every day through 29/02/2008 was closed by an older "
                          "version, which kept no digest of its time records."_s,
                          u"The closed days verify: the time records of 01/03/2008 to 31/03/2008 "
                          "are as they were when they were closed."_s}));
}

void tst_LogCommands::periodReopenIsLogged()
{
    QVERIFY(addTimesheet(*mDb, u"E1"_s, QDate(2008, 3, 3), {u"08:00:00"_s}));
    QCOMPARE(
        runTool(withDatabase({u"period"_s, u"close"_s, u"--through=31/03/2008"_s}), mTemp->folder())
            .code,
        0);
    // reopen clears the closing and prints the state it leaves.
    const Run reopen = runTool(withDatabase({u"period"_s, u"reopen"_s}), mTemp->folder());
    QCOMPARE(reopen.code, 0);
    QCOMPARE(reopen.out, u"No pay period is closed\n"_s);
    // After the reopen, plain SQL can delete the once-closed day.
    QCOMPARE(TestEngine::execBehindTheProgram(
                 mTemp->path(), u"DELETE FROM timesheet WHERE rsdate = '2008-03-03'"_s),
             QString());
    // The delete behind the program adds no log row, so only the close row and the reopen row are
    // there.
    QList<QVariantList> rows = queryRows(*mDb,
                                         u"SELECT changed_by, action, table_name, old_values, "
                                         "new_values FROM change_log ORDER BY seq"_s);
    QCOMPARE(rows.size(), 2);
    // The closing also holds the digest of the day it closed.
    const QString closing = rows[0].takeLast().toString();
    // After the closing date comes record_days, which begins with the one day that had records.
    QVERIFY2(
        closing.startsWith(uR"({"closed_through":"2008-03-31","record_days":"2008-03-03:1:)"_s),
        qPrintable(closing));
    // Both rows carry "command line" as the author the tool records for its own changes.
    QCOMPARE(
        rows,
        (QList<QVariantList>{
            {u"command line"_s, u"close"_s, u"closed_period"_s, uR"({"closed_through":null})"_s},
            {u"command line"_s,
             u"reopen"_s,
             u"closed_period"_s,
             uR"({"closed_through":"2008-03-31"})"_s,
             uR"({"closed_through":null})"_s}}));
}

void tst_LogCommands::exceptionsListOneOfEach()
{
    // A null slot, used for a pair that has no out1.
    const QVariant none;
    // In 2008 every day is over.
    QVERIFY(addTimesheet(*mDb, u"A1"_s, QDate(2008, 3, 3), {u"08:00:00"_s}));
    // Each employee's days set up kinds of exceptions listed in the same order below. A1 has an in
    // with no out and a slot that is no time of day.
    QVERIFY(addTimesheet(*mDb, u"A1"_s, QDate(2008, 3, 4), {u"8h"_s, u"17:00:00"_s}));
    // 06:00 to 23:30 is 17.5 hours, more than the 16 hours the list uses before the settings
    // change it.
    QVERIFY(addTimesheet(*mDb, u"A2"_s, QDate(2008, 3, 3), {u"06:00:00"_s, u"23:30:00"_s}));
    // An out earlier than its in is not carried over midnight: it is counted as 17 - 8 = 9 hours.
    QVERIFY(addTimesheet(*mDb, u"A2"_s, QDate(2008, 3, 4), {u"17:00:00"_s, u"08:00:00"_s}));
    // Six slots whose last four hold 00:00:00 are reported together in one line as blanks saved by
    // the editor.
    QVERIFY(addTimesheet(*mDb,
                         u"A3"_s,
                         QDate(2008, 3, 3),
                         {u"08:00:00"_s,
                          u"12:00:00"_s,
                          u"00:00:00"_s,
                          u"00:00:00"_s,
                          u"00:00:00"_s,
                          u"00:00:00"_s}));
    // A3's second day is added without out1, and out1 is then set through editTime, which counts
    // as one change by hand.
    QVERIFY(addTimesheet(*mDb, u"A3"_s, QDate(2008, 3, 4), {u"08:00:00"_s, none}));
    QVERIFY(editTime(u"A3"_s, QDate(2008, 3, 4), u"out1"_s, u"16:00:00"_s));
    // Two rows for the same employee and day; the list says only the first is used.
    QVERIFY(addTimesheet(*mDb, u"A4"_s, QDate(2008, 3, 3), {u"08:00:00"_s, u"12:00:00"_s}));
    QVERIFY(addTimesheet(*mDb, u"A4"_s, QDate(2008, 3, 3), {u"13:00:00"_s, u"17:00:00"_s}));
    // A punch is no change by hand; nor is a day in order.
    {
        // Inside this scope the logged changes carry a terminal as their author, and A5's edits
        // make a whole pair, so nothing is listed for A5.
        ChangeAuthor terminal(*mDb, u"terminal 10.0.0.7 socket 2"_s);
        QVERIFY(editTime(u"A5"_s, QDate(2008, 3, 3), u"in1"_s, u"08:00:00"_s));
        QVERIFY(editTime(u"A5"_s, QDate(2008, 3, 3), u"out1"_s, u"16:00:00"_s));
    }
    // Outside the period.
    QVERIFY(addTimesheet(*mDb, u"A1"_s, QDate(2008, 4, 1), {u"08:00:00"_s}));

    // Only March is checked, so A1's day on 01/04 is not listed.
    const Run run = runTool(
        withDatabase({u"exceptions"_s, u"--from"_s, u"01/03/2008"_s, u"--to"_s, u"31/03/2008"_s}),
        mTemp->folder());
    QCOMPARE(run.code, 0);
    QCOMPARE(run.err, QString());
    // The lines come out by employee and then by day, one line for each exception.
    QCOMPARE(lines(run.out),
             (QStringList{
                 u"A1 03/03/2008 in1 08:00:00 has no out1"_s,
                 u"A1 04/03/2008 in1 \"8h\" is not a time of day; the pair is not counted"_s,
                 u"A2 03/03/2008 in1 to out1 lasts 17.5 hours, more than 16"_s,
                 u"A2 04/03/2008 out1 08:00:00 is earlier than in1 17:00:00; it is counted as "
                 "the 9 hours between them"_s,
                 u"A3 03/03/2008 in2, out2, in3, out3 hold 00:00:00, as the editor saves a blank"_s,
                 u"A3 04/03/2008 changed by hand once (see the change log)"_s,
                 u"A4 03/03/2008 2 time records for one day; the punch and the editor use the "
                 "first"_s,
             }));

    // The limit comes from the settings (beside the database's own, on PostgreSQL).
    {
        // QSettings writes the file when ini goes out of scope at the closing brace, before the
        // tool runs and reads it.
        QSettings ini(mTemp->folder() + u"/horaline.ini"_s, QSettings::IniFormat);
        ini.setValue(u"PairLimitHours"_s, 18);
    }
    // Only 03/03 is checked. With the limit at 18 hours, A2's 17.5-hour pair is no longer listed,
    // while A1's open pair still is.
    const Run longer = runTool(
        withDatabase({u"exceptions"_s, u"--from"_s, u"03/03/2008"_s, u"--to"_s, u"03/03/2008"_s}),
        mTemp->folder());
    QCOMPARE(longer.code, 0);
    QVERIFY(!longer.out.contains(u"lasts"_s));
    QVERIFY(longer.out.contains(u"A1 03/03/2008 in1 08:00:00 has no out1"_s));
}

void tst_LogCommands::exceptionsCleanPeriodListsNothing()
{
    // Two whole pairs on one day raise nothing.
    QVERIFY(addTimesheet(*mDb,
                         u"A1"_s,
                         QDate(2008, 4, 1),
                         {u"08:00:00"_s, u"12:00:00"_s, u"13:00:00"_s, u"17:00:00"_s}));
    {
        // 08:00:00 to 23:59:59 is one second short of 16 hours. These edits carry a clock window
        // as their author, so no change by hand is listed.
        ChangeAuthor clock(*mDb, u"clock window"_s);
        QVERIFY(editTime(u"A2"_s, QDate(2008, 4, 2), u"in1"_s, u"08:00:00"_s));
        QVERIFY(editTime(u"A2"_s, QDate(2008, 4, 2), u"out1"_s, u"23:59:59"_s));
    }
    const Run run = runTool(
        withDatabase({u"exceptions"_s, u"--from"_s, u"01/04/2008"_s, u"--to"_s, u"30/04/2008"_s}),
        mTemp->folder());
    QCOMPARE(run.code, 0);
    // A period with no exceptions prints nothing at all, not even a header.
    QCOMPARE(run.out, QString());
    QCOMPARE(run.err, QString());
}

void tst_LogCommands::lateListedThenAcceptedOrDropped()
{
    QVERIFY(addEmployee(*mDb, u"A1"_s, u"Lopez"_s, u"Maria"_s));
    // Two punches a terminal kept three days: too old to be recorded by themselves.
    const FakeClock clock(QDateTime(QDate(2008, 3, 6), QTime(15, 0)));
    const QString terminal = u"0123456789abcdef0123456789abcdef"_s;
    const QString first = u"11111111111111111111111111111111"_s;
    const QString second = u"22222222222222222222222222222222"_s;
    {
        // Both punches are delivered inside one transaction with A1 locked, and it is committed
        // only after both have been held.
        Transaction transaction(*mDb);
        QVERIFY(transaction.isActive());
        QVERIFY(mDb->lockEmployees({u"A1"_s}));
        // Each punch carries the next number from this terminal: 1 for the first and 2 for the
        // second.
        int sequence = 0;
        for (const auto &[id, time] :
             {std::pair(first, QTime(9, 0)), std::pair(second, QTime(17, 0))}) {
            QString error;
            const std::optional<Delivery> delivery
                = deliverInTransaction(*mDb,
                                       clock,
                                       {id,
                                        terminal,
                                        ++sequence,
                                        u"A1"_s,
                                        QDateTime(QDate(2008, 3, 3), time).toMSecsSinceEpoch(),
                                        0,
                                        std::nullopt},
                                       LatePunchRules(),
                                       u"terminal 127.0.0.1 socket 1"_s,
                                       &error);
            QVERIFY2(delivery, qPrintable(error));
            // REVIEW means the punch was held instead of recorded, because it is older than the
            // default rules allow.
            QCOMPARE(delivery->outcome, u"REVIEW"_s);
        }
        QVERIFY(transaction.commit());
    }
    // Each waiting punch is listed with its id, employee, day and time, followed by the reason it
    // waits.
    Run run = runTool(withDatabase({u"exceptions"_s, u"late"_s}), mTemp->folder());
    QCOMPARE(run.code, 0);
    QCOMPARE(run.out,
             first + u" A1 03/03/2008 09:00:00 it is older than 48 hours\n"_s + second
                 + u" A1 03/03/2008 17:00:00 it is older than 48 hours\n"_s);

    // Accepting and dropping each name the punch they acted on.
    run = runTool(withDatabase({u"exceptions"_s, u"late"_s, u"accept"_s, first}), mTemp->folder());
    QCOMPARE(run.code, 0);
    QCOMPARE(run.out, u"accepted "_s + first + u'\n');
    run = runTool(withDatabase({u"exceptions"_s, u"late"_s, u"drop"_s, second}), mTemp->folder());
    QCOMPARE(run.code, 0);
    QCOMPARE(run.out, u"dropped "_s + second + u'\n');
    // Each once only.
    run = runTool(withDatabase({u"exceptions"_s, u"late"_s, u"drop"_s, second}), mTemp->folder());
    QVERIFY(run.code != 0);
    QVERIFY2(run.err.contains(u"No late punch %1 waits for review"_s.arg(second)),
             qPrintable(run.err));
    // An id that matches no waiting punch fails as well.
    run = runTool(withDatabase({u"exceptions"_s, u"late"_s, u"accept"_s, u"nonsense"_s}),
                  mTemp->folder());
    QVERIFY(run.code != 0);
    // No punch waits any more, so the list is empty.
    run = runTool(withDatabase({u"exceptions"_s, u"late"_s}), mTemp->folder());
    QCOMPARE(run.out, QString());

    // The accepted 09:00 punch became in1, and the dropped 17:00 punch left out1 null.
    QCOMPARE(queryRows(*mDb,
                       u"SELECT in1, out1 FROM timesheet WHERE emp_id = 'A1' AND rsdate = ?"_s,
                       {QDate(2008, 3, 3)}),
             (QList<QVariantList>{{u"09:00:00"_s, QVariant()}}));
    // log[0] is the drop, recorded on delivered_punch with the terminal in its author, and log[2]
    // carries the accept's author; log[1] is not checked.
    const QList<QVariantList> log = queryRows(
        *mDb, u"SELECT changed_by, table_name FROM change_log ORDER BY seq DESC LIMIT 3"_s);
    QCOMPARE(log.size(), 3);
    QCOMPARE(log[0],
             (QVariantList{u"command line, dropped a late punch from terminal "_s + terminal,
                           u"delivered_punch"_s}));
    QVERIFY(log[2][0].toString().startsWith(u"command line, accepted a late punch"_s));
}

void tst_LogCommands::badArguments_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("reason");
    // Each row gives arguments that must be refused, together with the reason the tool must print.
    QTest::newRow("exceptions without dates")
        << QStringList{u"exceptions"_s} << u"exceptions needs --from and --to"_s;
    // 31/02 does not exist, so a date in the right format is still refused.
    QTest::newRow("exceptions bad day")
        << QStringList{u"exceptions"_s, u"--from"_s, u"31/02/2008"_s, u"--to"_s, u"01/03/2008"_s}
        << u"--from \"31/02/2008\" is not a date written DD/MM/YYYY"_s;
    QTest::newRow("exceptions reversed")
        << QStringList{u"exceptions"_s, u"--from"_s, u"02/03/2008"_s, u"--to"_s, u"01/03/2008"_s}
        << u"--from is after --to"_s;
    QTest::newRow("exceptions unknown option") << QStringList{u"exceptions"_s,
                                                              u"--from"_s,
                                                              u"01/03/2008"_s,
                                                              u"--to"_s,
                                                              u"02/03/2008"_s,
                                                              u"--all"_s}
                                               << u"exceptions does not know \"--all\""_s;
    QTest::newRow("log nothing") << QStringList{u"log"_s}
                                 << u"log needs \"verify\", \"show\" or \"head\""_s;
    QTest::newRow("log unknown") << QStringList{u"log"_s, u"tail"_s}
                                 << u"unknown log command \"tail\"; use \"verify\", \"show\" "
                                    "or \"head\""_s;
    const QString hours = u"--every-hours needs a number of hours greater than 0 and at most "
                          "8784, not \"%1\""_s;
    // Zero, a negative, non-numeric text, nan, inf, one past the maximum and an empty value each
    // get a row of their own.
    for (const QString &bad : {u"0"_s, u"-1"_s, u"abc"_s, u"nan"_s, u"inf"_s, u"8785"_s, u""_s}) {
        QTest::addRow("log head every %s hours", qPrintable(bad))
            << QStringList{u"log"_s, u"head"_s, u"--every-hours="_s + bad} << hours.arg(bad);
    }
    // --every-hours with no value at all gives a different message from an empty value after =.
    QTest::newRow("log head every without hours")
        << QStringList{u"log"_s, u"head"_s, u"--every-hours"_s} << u"--every-hours needs a value"_s;
    QTest::newRow("log head unknown option")
        << QStringList{u"log"_s, u"head"_s, u"--every"_s, u"2"_s}
        << u"log head does not know \"--every\""_s;
    QTest::newRow("log show bad day") << QStringList{u"log"_s, u"show"_s, u"--to"_s, u"tomorrow"_s}
                                      << u"--to \"tomorrow\" is not a date written DD/MM/YYYY"_s;
    QTest::newRow("period close without day")
        << QStringList{u"period"_s, u"close"_s} << u"period close needs --through DD/MM/YYYY"_s;
    // Today's date is read when the table is built, so this row stays right on whatever day the
    // test runs.
    QTest::newRow("period close today")
        << QStringList{u"period"_s,
                       u"close"_s,
                       u"--through"_s,
                       QDate::currentDate().toString(u"dd/MM/yyyy"_s)}
        << u"Only days before today can be closed; %1 is not"_s.arg(
               QDate::currentDate().toString(u"dd/MM/yyyy"_s));
    QTest::newRow("period unknown") << QStringList{u"period"_s, u"open"_s}
                                    << u"unknown period command \"open\"; use \"close\", "
                                       "\"reopen\", \"show\" or \"verify\""_s;
    QTest::newRow("period verify with more")
        << QStringList{u"period"_s, u"verify"_s, u"--through=31/03/2008"_s}
        << u"period verify takes no argument \"--through=31/03/2008\""_s;
}

void tst_LogCommands::badArguments()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, reason);
    const Run run = runTool(withDatabase(arguments), mTemp->folder());
    // A refused command exits non-zero, writes nothing to stdout, writes exactly one prefixed line
    // to stderr, and adds no log row.
    QVERIFY(run.code != 0);
    QCOMPARE(run.out, QString());
    QCOMPARE(run.err, u"horaline-admin: %1\n"_s.arg(reason));
    QCOMPARE(queryValue(*mDb, u"SELECT count(*) FROM change_log"_s).toInt(), 0);
}

void tst_LogCommands::upgradeAddsTheLogToAnOlderFile()
{
    QVERIFY(addEmployee(*mDb, u"E1"_s, u"Reyes"_s, u"Ana"_s));
    // The test connection is closed before the tables are dropped behind it.
    mDb->close();
    // Drops the log, the closing table and the three timesheet triggers, leaving the employee data
    // in place.
    QCOMPARE(TestEngine::execBehindTheProgram(
                 mTemp->path(),
                 u"DROP TABLE change_log; DROP TABLE closed_period; "_s
                     + dropTrigger(u"timesheet_closed_insert"_s, u"timesheet"_s)
                     + dropTrigger(u"timesheet_closed_update"_s, u"timesheet"_s)
                     + dropTrigger(u"timesheet_closed_delete"_s, u"timesheet"_s)),
             QString());
    // Without the log the tool refuses and names the upgrade command.
    const Run refused = runTool(withDatabase({u"log"_s, u"verify"_s}), mTemp->folder());
    QVERIFY(refused.code != 0);
    QVERIFY2(refused.err.contains(u"horaline-admin upgrade"_s), qPrintable(refused.err));

    const Run upgrade = runTool(withDatabase({u"upgrade"_s}), mTemp->folder());
    QCOMPARE(upgrade.code, 0);
    QVERIFY(upgrade.out.contains(u"change_log"_s));
    // A second upgrade finds nothing to add, reports that, and still exits 0.
    const Run again = runTool(withDatabase({u"upgrade"_s}), mTemp->folder());
    QCOMPARE(again.code, 0);
    QVERIFY(again.out.contains(u"nothing was changed"_s));
    // The log the upgrade created verifies.
    QCOMPARE(runTool(withDatabase({u"log"_s, u"verify"_s}), mTemp->folder()).code, 0);
    // The employee added before the tables were dropped is still there after the upgrade.
    QVERIFY(mTemp->open(*mDb));
    QCOMPARE(queryValue(*mDb, u"SELECT emp_lname FROM employee"_s).toString(), u"Reyes"_s);
}

// Runs the tests without a GUI application object. The moc include supplies the Q_OBJECT code for
// a class declared in a .cpp file.
QTEST_GUILESS_MAIN(tst_LogCommands)
#include "tst_logcommands.moc"
