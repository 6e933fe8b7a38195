/*
 * Tests how a tap is recorded in the timesheet: which of the six in and out slots of an employee's
 * day record it fills, when a tap inside the repeat window is answered as the earlier punch
 * without writing, how a punch after midnight closes yesterday's open shift under cross-midnight
 * pay rules, and that terminal batches answer, store and log as single punches would. Each test
 * builds its own TestStore with a settable clock, seeds employees and rows through helpers,
 * punches through recordPunch, punch, punchInTransaction or TerminalService, and reads the tables
 * and change log back. Several tests branch on the engine: PostgreSQL with advisory locks and a
 * database-side clock, or SQLite with file locks and the server's own clock.
 */
#include "common/protocol.h"
#include "rules/payrulerecords.h"
#include "rules/punch.h"
#include "rules/terminalservice.h"
#include "store/changelog.h"
#include "store/closedperiod.h"
#include "store/database.h"
#include "store/postgres.h"
#include "store/punchrecords.h"
#include "store/recordset.h"
#include "store/textforms.h"
#include "tests/support/tempdatabase.h"
#include "tests/support/tripcounter.h"

#include <QTest>

using namespace Qt::StringLiterals;

// Registered so PunchResult and its optional can be data-table columns and QCOMPARE arguments.
Q_DECLARE_METATYPE(PunchResult)
Q_DECLARE_METATYPE(std::optional<PunchResult>)

namespace {

// The fixed day the tests punch on; yesterday's rows are derived from it with addDays(-1).
const QDate Today(2008, 3, 5);
// Written in the same HH:mm:ss text the slots hold, so a stored cell compares with it directly.
const QString Now = u"07:05:00"_s;
const QString Id = u"A12"_s;
// The slot columns in order; the rows in punch_data show a punch filling the first NULL one, so
// even indexes are sign-ins and odd ones sign-outs.
const QStringList SlotNames = {u"in1"_s, u"out1"_s, u"in2"_s, u"out2"_s, u"in3"_s, u"out3"_s};

// A row as the test writes it: a day and six cells, "-" for NULL.
struct Row
{
    // Kept per row so tests can seed other employees' rows, including an ID that differs only in
    // case.
    QString empId;
    QDate day;
    // Six texts, one per slot in SlotNames order.
    QStringList cells;
};

// "-" becomes a null QVariant, so the slot is stored as SQL NULL; any other text, even an empty
// one, is stored as text.
QVariantList slotValues(const QStringList &texts)
{
    QVariantList values;
    for (const QString &text : texts)
        values << (text == u"-"_s ? QVariant() : QVariant(text));
    return values;
}

// The inverse of slotValues, so a row read back compares with the cells a test wrote; an empty
// string stays empty and is not "-".
QStringList slotTexts(const QVariantList &values)
{
    QStringList texts;
    for (const QVariant &value : values)
        texts << (value.isNull() ? u"-"_s : value.toString());
    return texts;
}

// The punch of `empId` as a terminal's batch makes it where the database takes batches in one
// go, in a transaction of its own.
std::optional<PunchOutcome> punchInOneGo(Database &db,
                                         const seam::Clock &clock,
                                         const QString &empId,
                                         int repeatSeconds,
                                         QString *error,
                                         double pairLimitHours = DefaultPairLimitHours)
{
    // Opened before the batch so the read, the write and the commit belong to one transaction; a
    // failure to begin returns nullopt with the transaction's error.
    Transaction transaction(db);
    if (!transaction.isActive()) {
        *error = transaction.errorString();
        return std::nullopt;
    }
    // punchBatch fills one BatchPunch per ID it is given; with a single ID the front entry is this
    // employee's.
    std::vector<BatchPunch> punches;
    bool oneByOne = false;
    Q_UNUSED(clock);
    if (!punchBatch(db,
                    {empId},
                    {u"terminal"_s},
                    repeatSeconds,
                    pairLimitHours,
                    &punches,
                    error,
                    &oneByOne))
        return std::nullopt;
    // An ID with no employee gives found false, reported as an error so callers' has_value checks
    // fail instead of reading an outcome.
    if (!punches.front().found) {
        *error = u"no such employee"_s;
        return std::nullopt;
    }
    // The outcome is returned only once the commit succeeds, so a caller never sees a punch that
    // was rolled back.
    if (!transaction.commit()) {
        *error = transaction.errorString();
        return std::nullopt;
    }
    return punches.front().outcome;
}

} // namespace

// Registered so a list of Row values can be a data-table column read back with QFETCH.
Q_DECLARE_METATYPE(QList<Row>)

class tst_Punch : public QObject
{
    Q_OBJECT

private slots:
    void punch_data();
    void punch();
    void sixPunchesFillTheDayInOrder();
    void writesTodayAndNowInTextForm();
    void databaseFailureIsNoPunch();
    void failedPunchInABatchTakesBackOnlyItself();
    void slotFilledSinceReadIsRefused();
    void terminalPunchesKeepTheLogsEmployeeIndexUp();
    void repeatedPunch_data();
    void repeatedPunch();
    void acrossMidnight_data();
    void acrossMidnight();
    void acrossMidnightRepeated();
    void batchAnswersAsOneByOne();
    void refusedWriteInABatchTakesBackOnlyItself();
    void batchCostsTheSameRoundTripsWhateverItsSize();
    void punchTakesTheDatabasesClock();
    void timeZoneIsOneTheDatabaseKnows();

private:
    // Runs one acrossMidnight data row against the given store, through ::punch or through
    // punchInOneGo; kept separate so a failing QVERIFY returns from this pass only and the caller
    // can check currentTestFailed.
    void acrossMidnightOnce(TestStore &server,
                            const QString &rules,
                            double pairLimitHours,
                            bool yesterdayClosed,
                            const QList<Row> &before,
                            PunchResult result,
                            const QList<Row> &after,
                            bool inOneGo);
};

// Each row gives the rows seeded before, the one result recordPunch must return, and every row of
// the table afterwards, other employees' and other days' included.
void tst_Punch::punch_data()
{
    QTest::addColumn<QList<Row>>("before");
    QTest::addColumn<PunchResult>("result");
    // Every row of the table afterwards, in table order.
    QTest::addColumn<QList<Row>>("after");

    const QDate yesterday = Today.addDays(-1);
    const QStringList empty(6, u"-"_s);
    // filled(count, time) puts the same time in the first count slots; withNow(cells, index)
    // writes Now into one slot.
    auto filled = [](int count, const QString &time) {
        QStringList cells(6, u"-"_s);
        for (int i = 0; i < count; ++i)
            cells[i] = time;
        return cells;
    };
    auto withNow = [](QStringList cells, int index) {
        cells[index] = Now;
        return cells;
    };

    QTest::newRow("first punch ever")
        << QList<Row>{} << PunchResult::SignedIn << QList<Row>{{Id, Today, withNow(empty, 0)}};
    // Indexed by the number of filled slots: with one filled the next slot is out1, giving
    // SignedOut; with two it is in2, giving SignedIn.
    const PunchResult results[] = {PunchResult::SignedIn,
                                   PunchResult::SignedOut,
                                   PunchResult::SignedIn,
                                   PunchResult::SignedOut,
                                   PunchResult::SignedIn,
                                   PunchResult::SignedOut};
    for (int count = 1; count < 6; ++count) {
        QTest::addRow("%d cells filled", count)
            << QList<Row>{{Id, Today, filled(count, u"06:00:00"_s)}} << results[count]
            << QList<Row>{{Id, Today, withNow(filled(count, u"06:00:00"_s), count)}};
    }
    // With all six slots filled nothing is written and the row stays as it was.
    QTest::newRow("full day") << QList<Row>{{Id, Today, filled(6, u"06:00:00"_s)}}
                              << PunchResult::DayFull
                              << QList<Row>{{Id, Today, filled(6, u"06:00:00"_s)}};
    // The first empty slot wins even when a later one holds a time: out1 is NULL, so the punch
    // signs out there and in2 stays as seeded.
    QTest::newRow("gap before in2")
        << QList<Row>{{Id, Today, {u"06:00:00"_s, u"-"_s, u"06:30:00"_s, u"-"_s, u"-"_s, u"-"_s}}}
        << PunchResult::SignedOut
        << QList<Row>{{Id, Today, {u"06:00:00"_s, Now, u"06:30:00"_s, u"-"_s, u"-"_s, u"-"_s}}};
    // Only NULL counts as empty; an empty string in in1 makes out1 the next slot.
    QTest::newRow("empty text counts as filled")
        << QList<Row>{{Id, Today, {u""_s, u"-"_s, u"-"_s, u"-"_s, u"-"_s, u"-"_s}}}
        << PunchResult::SignedOut
        << QList<Row>{{Id, Today, {u""_s, Now, u"-"_s, u"-"_s, u"-"_s, u"-"_s}}};
    // Six midnight times are still six filled slots, so the result is DayFull and nothing changes.
    QTest::newRow("editor's blank cells count as filled")
        << QList<Row>{{Id, Today, QStringList(6, u"00:00:00"_s)}} << PunchResult::DayFull
        << QList<Row>{{Id, Today, QStringList(6, u"00:00:00"_s)}};
    // No pay rules are assigned in these rows, so yesterday's open in1 is left alone and today
    // gets a new row.
    QTest::newRow("new day after an open in-slot")
        << QList<Row>{{Id, yesterday, filled(1, u"22:00:00"_s)}} << PunchResult::SignedIn
        << QList<Row>{{Id, yesterday, filled(1, u"22:00:00"_s)}, {Id, Today, withNow(empty, 0)}};
    // With two rows for today the first in row_key order is continued; the second stays empty.
    QTest::newRow("two rows today: the first gets it")
        << QList<Row>{{Id, Today, filled(1, u"06:00:00"_s)}, {Id, Today, empty}}
        << PunchResult::SignedOut
        << QList<Row>{{Id, Today, withNow(filled(1, u"06:00:00"_s), 1)}, {Id, Today, empty}};
    QTest::newRow("other employees' rows untouched")
        << QList<Row>{{u"B7"_s, Today, filled(1, u"06:00:00"_s)}} << PunchResult::SignedIn
        << QList<Row>{{u"B7"_s, Today, filled(1, u"06:00:00"_s)}, {Id, Today, withNow(empty, 0)}};
    // IDs match case-sensitively: the a12 row is not A12's, so A12 starts a row of its own.
    QTest::newRow("a row of an ID differing in case is not ours")
        << QList<Row>{{u"a12"_s, Today, filled(1, u"06:00:00"_s)}} << PunchResult::SignedIn
        << QList<Row>{{u"a12"_s, Today, filled(1, u"06:00:00"_s)}, {Id, Today, withNow(empty, 0)}};
}

void tst_Punch::punch()
{
    QFETCH(QList<Row>, before);
    QFETCH(PunchResult, result);
    QFETCH(QList<Row>, after);

    TestStore server;
    // The punch takes its day and time of day from this clock, which is why Now appears as written
    // in the expected cells.
    server.clock.set(QDateTime(Today, QTime::fromString(Now)));
    QVERIFY(addEmployee(server.db, Id, u"Lopez"_s, u"Maria"_s));
    for (const Row &row : before)
        QVERIFY(addTimesheet(server.db, row.empId, row.day, slotValues(row.cells)));

    QString error;
    // nullopt means the database failed; error then says why.
    const std::optional<PunchResult> got = recordPunch(server.db, server.clock, Id, &error);
    QVERIFY2(got.has_value(), qPrintable(error));
    QCOMPARE(*got, result);

    // Ordered by row_key, which the expected lists follow, so a new row shows up after the seeded
    // ones.
    const auto rows = queryRows(server.db,
                                u"SELECT emp_id, rsdate, in1, out1, in2, out2, in3, out3 "
                                "FROM timesheet ORDER BY row_key"_s);
    QCOMPARE(rows.size(), after.size());
    for (int i = 0; i < rows.size(); ++i) {
        QCOMPARE(rows[i][0].toString(), after[i].empId);
        QCOMPARE(rows[i][1].toString(), after[i].day.toString(Qt::ISODate));
        // Columns from index 2 on are the six slots.
        QCOMPARE(slotTexts(rows[i].mid(2)), after[i].cells);
    }
}

// Eight punches an hour apart: the first six fill in1 to out3 in order, and the seventh and eighth
// return DayFull without touching the row.
void tst_Punch::sixPunchesFillTheDayInOrder()
{
    TestStore server;
    QVERIFY(addEmployee(server.db, Id, u"Lopez"_s, u"Maria"_s));
    const QList<std::optional<PunchResult>> expected = {PunchResult::SignedIn,
                                                        PunchResult::SignedOut,
                                                        PunchResult::SignedIn,
                                                        PunchResult::SignedOut,
                                                        PunchResult::SignedIn,
                                                        PunchResult::SignedOut,
                                                        PunchResult::DayFull,
                                                        PunchResult::DayFull};
    QStringList times;
    for (int i = 0; i < expected.size(); ++i) {
        // Hours run 08:00 for the first punch to 15:00 for the eighth.
        server.clock.set(QDateTime(Today, QTime(8 + i, 0)));
        QCOMPARE(recordPunch(server.db, server.clock, Id), expected[i]);
        // Only the first six times are expected in the row; the DayFull punches add none.
        if (i < 6)
            times << TextForms::time(QTime(8 + i, 0));
    }
    const auto rows
        = queryRows(server.db, u"SELECT in1, out1, in2, out2, in3, out3 FROM timesheet"_s);
    QCOMPARE(rows.size(), 1);
    QCOMPARE(slotTexts(rows[0]), times);

    // One second before midnight and the next second are two days.
    server.clock.set(QDateTime(Today, QTime(23, 59, 59)));
    // B7 has no employee row in this test, and its punches are still recorded.
    QCOMPARE(recordPunch(server.db, server.clock, u"B7"_s), PunchResult::SignedIn);
    // The 23:59:59 punch and the 00:00:00 punch fall on different days, so the second opens a new
    // row instead of signing out: B7 ends with two rows.
    server.clock.set(QDateTime(Today.addDays(1), QTime(0, 0, 0)));
    QCOMPARE(recordPunch(server.db, server.clock, u"B7"_s), PunchResult::SignedIn);
    QCOMPARE(queryValue(server.db, u"SELECT count(*) FROM timesheet WHERE emp_id = 'B7'"_s).toInt(),
             2);
}

void tst_Punch::writesTodayAndNowInTextForm()
{
    TestStore server;
    server.clock.set(QDateTime(QDate(2008, 3, 5), QTime(7, 5)));
    QVERIFY(addEmployee(server.db, Id, u"Lopez"_s, u"Maria"_s));
    QCOMPARE(recordPunch(server.db, server.clock, Id), PunchResult::SignedIn);

    Recordset rs(server.db);
    QVERIFY(rs.openTable(u"timesheet"_s));
    // rsdate read back as a date and printed with TextForms::day gives the day-first text form.
    QCOMPARE(TextForms::day(rs.value(u"rsdate"_s).toDate()), u"05/03/2008"_s);
    QCOMPARE(rs.value(u"in1"_s).toString(), u"07:05:00"_s);

    // On disk for anyone else who opens the file.
    Database other(u"other"_s);
    // A second connection opened from the same store sees the row, so the punch was committed, not
    // held open in a transaction.
    QVERIFY(server.database.open(other));
    QCOMPARE(queryValue(other, u"SELECT in1 FROM timesheet"_s).toString(), u"07:05:00"_s);
}

void tst_Punch::databaseFailureIsNoPunch()
{
    TestStore server;
    QVERIFY(addEmployee(server.db, Id, u"Lopez"_s, u"Maria"_s));

    // Another writer holds the file (on PostgreSQL: another server is punching the same
    // employee and holds its lock): the punch fails rather than claiming success.
    Database other(u"other"_s);
    QVERIFY(server.database.open(other));
    if (TestEngine::isPostgres()) {
        // Keeps the punch's wait for the employee lock short, so the call fails soon instead of
        // blocking.
        QVERIFY(execSql(server.db, u"SET lock_timeout = '200ms'"_s));
        QVERIFY(execSql(other, u"BEGIN"_s));
        // The other connection holds the employee's advisory lock in its open transaction, so the
        // punch's lock on the same key times out.
        QVERIFY(execSql(other,
                        u"SELECT pg_advisory_xact_lock(?, ?)"_s,
                        {Postgres::LockClass, Postgres::employeeLockKey(Id)}));
    } else {
        // A zero busy timeout on both connections makes SQLite fail at once instead of waiting for
        // the lock.
        QVERIFY(execSql(other, u"PRAGMA busy_timeout = 0"_s));
        QVERIFY(execSql(server.db, u"PRAGMA busy_timeout = 0"_s));
        // BEGIN IMMEDIATE takes the write lock on the file, so the punch's write cannot start.
        QVERIFY(execSql(other, u"BEGIN IMMEDIATE"_s));
    }
    QString error;
    // An empty optional with an error is the only acceptable answer; a result here would claim a
    // punch that was never stored.
    QCOMPARE(recordPunch(server.db, server.clock, Id, &error), std::optional<PunchResult>());
    QVERIFY(!error.isEmpty());
    // Releases the lock so the count below can be read.
    QVERIFY(execSql(other, u"ROLLBACK"_s));

    // With the connection closed, recordPunch must fail with an error as well.
    server.db.close();
    QCOMPARE(recordPunch(server.db, server.clock, Id, &error), std::optional<PunchResult>());
    QVERIFY(!error.isEmpty());

    // Reopened, the table shows that neither attempt wrote a row.
    QVERIFY(server.database.open(server.db));
    QCOMPARE(queryValue(server.db, u"SELECT count(*) FROM timesheet"_s).toInt(), 0);
}

void tst_Punch::terminalPunchesKeepTheLogsEmployeeIndexUp()
{
    if (TestEngine::isPostgres())
        QSKIP("PostgreSQL indexes the log's emp_id column itself");
    TestStore server;
    server.clock.set(QDateTime(Today, QTime::fromString(Now)));
    QVERIFY(addEmployee(server.db, Id, u"Lopez"_s, u"Maria"_s));
    // Counts the rows of change_log_employee, the log's employee index kept for SQLite.
    auto indexed = [&server] {
        return queryValue(server.db, u"SELECT count(*) FROM change_log_employee"_s).toLongLong();
    };
    // A log just short of what the index may fall behind by, and a punch that completes it.
    {
        Transaction transaction(server.db);
        QVERIFY(transaction.isActive());
        QString error;
        // Fills the log to just below the point where the index must catch up; the first punch
        // below leaves the index empty, and the second makes it catch up.
        for (qint64 i = 0; i < ChangeLog::IndexStep - 2; ++i) {
            QVERIFY2(ChangeLog::append(server.db,
                                       u"update"_s,
                                       u"employee"_s,
                                       1,
                                       Id,
                                       {{u"emp_lname"_s, u"Lopez"_s}},
                                       {{u"emp_lname"_s, u"Lopez"_s}},
                                       &error),
                     qPrintable(error));
        }
        QVERIFY(transaction.commit());
    }
    // The index is only checked after afterReplies, which runs once the batch's answers are out.
    TerminalService service(server.db, server.clock);
    QString error;
    QVERIFY(service.serve({Id}).front().punched);
    QVERIFY2(service.afterReplies(&error), qPrintable(error));
    QCOMPARE(indexed(), 0);
    QVERIFY(service.serve({Id}).front().punched);
    QVERIFY2(service.afterReplies(&error), qPrintable(error));
    // The index catches up in a whole step: IndexStep rows, the last with seq IndexStep.
    QCOMPARE(indexed(), ChangeLog::IndexStep);
    QCOMPARE(queryValue(server.db, u"SELECT max(seq) FROM change_log_employee"_s).toLongLong(),
             ChangeLog::IndexStep);
}

QTEST_GUILESS_MAIN(tst_Punch)
void tst_Punch::failedPunchInABatchTakesBackOnlyItself()
{
    // No employees are added here; the punches below still get new rows, as the final table shows.
    TestStore server;
    server.clock.set(QDateTime(Today, QTime::fromString(Now)));
    // The database refuses any write of one employee's row, as a full disk or a broken file
    // would refuse a write.
    if (TestEngine::isPostgres()) {
        // Raises for X9 only, so the same trigger lets every other employee's update through.
        QVERIFY(execSql(server.db,
                        u"CREATE FUNCTION refuse_x9() RETURNS trigger LANGUAGE plpgsql AS $$ "
                        "BEGIN IF NEW.emp_id = 'X9' THEN RAISE EXCEPTION 'refused for the test'; "
                        "END IF; RETURN NEW; END $$"_s));
        // Fires on UPDATE only, so X9's row can still be seeded below; only X9's punch, which
        // fills a slot of that row, is refused.
        QVERIFY(execSql(server.db,
                        u"CREATE TRIGGER refuse_x9 BEFORE UPDATE ON timesheet FOR EACH ROW "
                        "EXECUTE FUNCTION refuse_x9()"_s));
        // The same for the log row of another one's change: the change must go with it.
        QVERIFY(execSql(server.db,
                        u"CREATE FUNCTION refuse_l5() RETURNS trigger LANGUAGE plpgsql AS $$ "
                        "BEGIN IF NEW.emp_id = 'L5' THEN RAISE EXCEPTION 'log refused for the "
                        "test'; END IF; RETURN NEW; END $$"_s));
        // Refuses the change_log insert for L5, so L5's slot update must be taken back together
        // with its log row.
        QVERIFY(execSql(server.db,
                        u"CREATE TRIGGER refuse_l5 BEFORE INSERT ON change_log FOR EACH ROW "
                        "EXECUTE FUNCTION refuse_l5()"_s));
    } else {
        QVERIFY(execSql(server.db,
                        u"CREATE TRIGGER refuse_x9 BEFORE UPDATE ON timesheet WHEN NEW.emp_id = "
                        "'X9' BEGIN SELECT RAISE(ABORT, 'refused for the test'); END"_s));
        QVERIFY(execSql(server.db,
                        u"CREATE TRIGGER refuse_l5 BEFORE INSERT ON change_log WHEN NEW.emp_id = "
                        "'L5' BEGIN SELECT RAISE(ABORT, 'log refused for the test'); END"_s));
    }
    // Seeded after the triggers exist; these inserts pass, and X9 and L5 each have one open
    // sign-in for their punches to update.
    QVERIFY(addTimesheet(server.db, u"X9"_s, Today, {u"06:00:00"_s}));
    QVERIFY(addTimesheet(server.db, u"L5"_s, Today, {u"06:00:00"_s}));
    // F1's day is full, so its punch writes nothing and logs nothing.
    QVERIFY(addTimesheet(server.db, u"F1"_s, Today, QVariantList(6, u"06:00:00"_s)));

    // One transaction around all five punches: each recordPunchInTransaction must undo its own
    // work on failure without spoiling the others'.
    Transaction transaction(server.db);
    QVERIFY2(transaction.isActive(), qPrintable(transaction.errorString()));
    QString error;
    // A12 has no row today and signs in on a new one.
    QCOMPARE(recordPunchInTransaction(server.db, server.clock, Id, &error),
             std::optional<PunchResult>(PunchResult::SignedIn));
    QCOMPARE(recordPunchInTransaction(server.db, server.clock, u"X9"_s, &error),
             std::optional<PunchResult>());
    QVERIFY2(error.contains(u"refused for the test"_s), qPrintable(error));
    QCOMPARE(recordPunchInTransaction(server.db, server.clock, u"L5"_s, &error),
             std::optional<PunchResult>());
    QVERIFY2(error.contains(u"log refused for the test"_s), qPrintable(error));
    QCOMPARE(recordPunchInTransaction(server.db, server.clock, u"F1"_s, &error),
             std::optional<PunchResult>(PunchResult::DayFull));
    // After two refusals inside the same transaction B7's punch still succeeds, so the transaction
    // was left usable.
    QCOMPARE(recordPunchInTransaction(server.db, server.clock, u"B7"_s, &error),
             std::optional<PunchResult>(PunchResult::SignedIn));
    QVERIFY2(transaction.commit(), qPrintable(transaction.errorString()));

    // Both good punches are on disk; the refused one left its row as it was.
    Database other(u"other"_s);
    QVERIFY(server.database.open(other));
    const auto rows
        = queryRows(other, u"SELECT emp_id, in1, out1 FROM timesheet ORDER BY row_key"_s);
    // X9 and L5 keep only their seeded in1 and F1 its full row, while A12 and B7 have new rows
    // holding Now.
    QCOMPARE(rows,
             (QList<QVariantList>{{u"X9"_s, u"06:00:00"_s, QVariant()},
                                  {u"L5"_s, u"06:00:00"_s, QVariant()},
                                  {u"F1"_s, u"06:00:00"_s, u"06:00:00"_s},
                                  {Id, Now, QVariant()},
                                  {u"B7"_s, Now, QVariant()}}));
    // One log row for each punch that was stored, none for the others, in one unbroken chain
    // (where sites keep chains of their own, numbered by the place in the chain; seq only
    // orders, and may skip the numbers of changes taken back).
    const QString place = TestEngine::isPostgres() ? u"chain_seq"_s : u"seq"_s;
    // Exactly two log rows, in punch order and placed 1 and 2 in the chain, so the refused punches
    // left no gap in it.
    QCOMPARE(
        queryRows(other, u"SELECT %1, emp_id, action FROM change_log ORDER BY seq"_s.arg(place)),
        (QList<QVariantList>{{1, Id, u"insert"_s}, {2, u"B7"_s, u"insert"_s}}));
    // The chain check runs over the committed rows through the second connection.
    QVERIFY(ChangeLog::verify(other).intact());
}

void tst_Punch::slotFilledSinceReadIsRefused()
{
    TestStore server;
    QVERIFY(addTimesheet(server.db, Id, Today, {u"06:00:00"_s}));
    Transaction transaction(server.db);
    QVERIFY2(transaction.isActive(), qPrintable(transaction.errorString()));
    std::optional<PunchRecords::DayRecord> record;
    QString error;
    // readDay returns the record and which slots are filled; here only in1.
    QVERIFY2(PunchRecords::readDay(server.db, Id, Today, &record, &error), qPrintable(error));
    QVERIFY(record);
    QCOMPARE(record->filled, (std::array<bool, 6>{true, false, false, false, false, false}));

    // Someone else's write between the read and the write (on PostgreSQL another connection
    // can; SQLite's write transaction shuts it out, so it is made through this one).
    QVERIFY(execSql(server.db, u"UPDATE timesheet SET out1 = '12:00:00'"_s));
    // fillSlot gets the record read before the other write, which still says out1 is empty; it
    // must refuse rather than overwrite the 12:00:00 sign-out.
    QVERIFY(!PunchRecords::fillSlot(server.db, Id, Today, &*record, 1, Now, &error));
    QVERIFY2(error.contains(u"changed or deleted elsewhere"_s), qPrintable(error));
    // The transaction still commits: the refused fill wrote nothing, so out1 keeps the other write
    // and the change log has no row.
    QVERIFY2(transaction.commit(), qPrintable(transaction.errorString()));
    QCOMPARE(queryValue(server.db, u"SELECT out1 FROM timesheet"_s).toString(), u"12:00:00"_s);
    QCOMPARE(queryValue(server.db, u"SELECT count(*) FROM change_log"_s).toInt(), 0);
}

#include "tst_punch.moc"

void tst_Punch::repeatedPunch_data()
{
    QTest::addColumn<QList<Row>>("before");
    QTest::addColumn<QDateTime>("now");
    QTest::addColumn<int>("repeatSeconds");
    QTest::addColumn<PunchResult>("result");
    // The time the outcome names: the earlier punch's when repeated, now's otherwise.
    QTest::addColumn<QString>("time");
    // True when the tap is answered as the earlier punch and nothing is written.
    QTest::addColumn<bool>("repeated");

    // With a 60 s window and now at 07:05:00, a last punch at 07:04:01 or later counts as a
    // repeat.
    const QDateTime at7 = QDateTime(Today, QTime(7, 5));
    const QDate yesterday = Today.addDays(-1);
    auto cells = [](std::initializer_list<QString> filled) {
        QStringList row(6, u"-"_s);
        int i = 0;
        for (const QString &text : filled)
            row[i++] = text;
        return row;
    };

    // 07:04:30 is 30 s before 07:05:00, inside 60 s, so the answer is the earlier sign-in with its
    // time.
    QTest::newRow("sign-in 30 s ago") << QList<Row>{{Id, Today, cells({u"07:04:30"_s})}} << at7
                                      << 60 << PunchResult::SignedIn << u"07:04:30"_s << true;
    QTest::newRow("sign-out 59 s ago")
        << QList<Row>{{Id, Today, cells({u"06:00:00"_s, u"07:04:01"_s})}} << at7 << 60
        << PunchResult::SignedOut << u"07:04:01"_s << true;
    QTest::newRow("same second") << QList<Row>{{Id, Today, cells({u"07:05:00"_s})}} << at7 << 60
                                 << PunchResult::SignedIn << u"07:05:00"_s << true;
    // 07:04:00 is exactly 60 s back; the window leaves out its end, so out1 gets a new punch at
    // 07:05:00.
    QTest::newRow("exactly the window ago is a new punch")
        << QList<Row>{{Id, Today, cells({u"07:04:00"_s})}} << at7 << 60 << PunchResult::SignedOut
        << u"07:05:00"_s << false;
    // A window of 0 turns repeat detection off, even for a punch in the same second.
    QTest::newRow("window off") << QList<Row>{{Id, Today, cells({u"07:05:00"_s})}} << at7 << 0
                                << PunchResult::SignedOut << u"07:05:00"_s << false;
    // 07:00:00 is 300 s back, inside a 600 s window.
    QTest::newRow("a longer window") << QList<Row>{{Id, Today, cells({u"07:00:00"_s})}} << at7
                                     << 600 << PunchResult::SignedIn << u"07:00:00"_s << true;
    // The last slot was filled 10 s ago; the repeat check comes before the day-full one, so the
    // answer is the earlier sign-out, not DayFull.
    QTest::newRow("full day, last punch a moment ago: repeated, not day full")
        << QList<Row>{{Id,
                       Today,
                       cells({u"06:00:00"_s,
                              u"06:10:00"_s,
                              u"06:20:00"_s,
                              u"06:30:00"_s,
                              u"06:40:00"_s,
                              u"07:04:50"_s})}}
        << at7 << 60 << PunchResult::SignedOut << u"07:04:50"_s << true;
    // With every slot filled long ago no time is named: the outcome's time is invalid and shows as
    // empty.
    QTest::newRow("full day, last punch long ago")
        << QList<Row>{{Id, Today, QStringList(6, u"06:00:00"_s)}} << at7 << 60
        << PunchResult::DayFull << QString() << false;
    // A last punch 30 s after now does not count: the window only looks back.
    QTest::newRow("a punch later than now (the clock was set back) is not repeated")
        << QList<Row>{{Id, Today, cells({u"07:05:30"_s})}} << at7 << 60 << PunchResult::SignedOut
        << u"07:05:00"_s << false;
    // Text that does not parse as a time still fills in1 but cannot be repeated, so the punch goes
    // to out1.
    QTest::newRow("a slot that holds no time is no punch to repeat")
        << QList<Row>{{Id, Today, cells({u"soon"_s})}} << at7 << 60 << PunchResult::SignedOut
        << u"07:05:00"_s << false;
    // Repeats are per employee: B7's punch 10 s ago leaves A12 to sign in on a new row.
    QTest::newRow("another employee's punch a moment ago")
        << QList<Row>{{u"B7"_s, Today, cells({u"07:04:50"_s})}} << at7 << 60
        << PunchResult::SignedIn << u"07:05:00"_s << false;
    // Now is 00:00:20 and yesterday's out1 is 23:59:40, 40 s back across midnight, so the tap
    // repeats that sign-out.
    QTest::newRow("yesterday's punch just before midnight")
        << QList<Row>{{Id, yesterday, cells({u"08:00:00"_s, u"23:59:40"_s})}}
        << QDateTime(Today, QTime(0, 0, 20)) << 60 << PunchResult::SignedOut << u"23:59:40"_s
        << true;
    // 23:58:00 is 140 s back, outside the window, and no pay rules are assigned, so today starts
    // with a sign-in at 00:00:20.
    QTest::newRow("yesterday's punch long before midnight")
        << QList<Row>{{Id, yesterday, cells({u"08:00:00"_s, u"23:58:00"_s})}}
        << QDateTime(Today, QTime(0, 0, 20)) << 60 << PunchResult::SignedIn << u"00:00:20"_s
        << false;
}

void tst_Punch::repeatedPunch()
{
    QFETCH(QList<Row>, before);
    QFETCH(QDateTime, now);
    QFETCH(int, repeatSeconds);
    QFETCH(PunchResult, result);
    QFETCH(QString, time);
    QFETCH(bool, repeated);

    TestStore server;
    server.clock.set(now);
    QVERIFY(addEmployee(server.db, Id, u"Lopez"_s, u"Maria"_s));
    // B7 is added as an employee for the row where its punch is seeded.
    QVERIFY(addEmployee(server.db, u"B7"_s, u"Wu"_s, u"Ben"_s));
    for (const Row &row : before)
        QVERIFY(addTimesheet(server.db, row.empId, row.day, slotValues(row.cells)));
    const QString sql = u"SELECT emp_id, rsdate, in1, out1, in2, out2, in3, out3 FROM timesheet "
                        "ORDER BY row_key"_s;
    // Snapshot of every row and of the change-log count, to show that a repeated or day-full tap
    // writes nothing.
    const auto rowsBefore = queryRows(server.db, sql);
    const int changesBefore = queryValue(server.db, u"SELECT count(*) FROM change_log"_s).toInt();

    // Alone, in a batch as the terminals' punches are, and where the database takes a batch
    // in one go, so.
    const int modes = PunchRecords::readsInBatches(server.db) ? 3 : 2;
    // Mode 0 punches alone, mode 1 inside an explicit transaction with the employee locked as
    // terminal batches do, and mode 2 through punchInOneGo, run only where readsInBatches is true.
    for (int mode = 0; mode < modes; ++mode) {
        const bool inBatch = mode == 1;
        QString error;
        std::optional<PunchOutcome> outcome;
        if (mode == 2) {
            outcome = punchInOneGo(server.db, server.clock, Id, repeatSeconds, &error);
        } else if (inBatch) {
            Transaction transaction(server.db);
            QVERIFY(transaction.isActive());
            // Locked before punchInTransaction, as a terminal batch locks its employees first.
            QVERIFY(server.db.lockEmployees({Id}));
            outcome = punchInTransaction(server.db, server.clock, Id, repeatSeconds, &error);
            QVERIFY(transaction.commit());
        } else {
            outcome = ::punch(server.db, server.clock, Id, repeatSeconds, &error);
        }
        QVERIFY2(outcome.has_value(), qPrintable(error));
        QCOMPARE(outcome->result, result);
        QCOMPARE(outcome->repeated, repeated);
        QCOMPARE(outcome->time.isValid() ? TextForms::time(outcome->time) : QString(), time);
        // A punch that writes changes the day, so the next mode would see it as a repeat; the loop
        // stops after the first write.
        if (!repeated && result != PunchResult::DayFull)
            break; // the second would be a repeat of the first
        // Nothing written, not even to the change log.
        QCOMPARE(queryRows(server.db, sql), rowsBefore);
        QCOMPARE(queryValue(server.db, u"SELECT count(*) FROM change_log"_s).toInt(),
                 changesBefore);
    }
    // A written punch adds one row only when it is a sign-in, since a sign-out fills an existing
    // row, and one log row either way.
    if (!repeated && result != PunchResult::DayFull) {
        // A sign-in in these cases starts today's record.
        QCOMPARE(queryRows(server.db, sql).size(),
                 rowsBefore.size() + (result == PunchResult::SignedIn ? 1 : 0));
        QCOMPARE(queryValue(server.db, u"SELECT count(*) FROM change_log"_s).toInt(),
                 changesBefore + 1);
    }
}

// Where the employee's rules of yesterday let a shift cross midnight, the first punch of the
// day signs out yesterday's open shift; everything else keeps the usual rule.
void tst_Punch::acrossMidnight_data()
{
    QTest::addColumn<QString>("rules"); // yesterday's set: "night", "part", or "night, then part"
    QTest::addColumn<double>("pairLimitHours");
    QTest::addColumn<bool>("yesterdayClosed");
    QTest::addColumn<QList<Row>>("before");
    QTest::addColumn<PunchResult>("result");
    QTest::addColumn<QList<Row>>("after");

    const QDate yesterday = Today.addDays(-1);
    auto cells = [](const QStringList &filled) {
        QStringList all(6, u"-"_s);
        for (int i = 0; i < filled.size(); ++i)
            all[i] = filled[i];
        return all;
    };
    const QString night = u"night"_s;
    const QString in = u"22:00:00"_s;
    // With the cross-midnight set and a 16 h limit, the 22:00 sign-in is 9 h 5 min before 07:05,
    // so the punch fills yesterday's out1.
    QTest::newRow("a night shift signs out")
        << night << 16.0 << false << QList<Row>{{Id, yesterday, cells({in})}}
        << PunchResult::SignedOut << QList<Row>{{Id, yesterday, cells({in, Now})}};
    // The open slot is in3, so the punch fills out3 of yesterday's row.
    QTest::newRow("the third pair's sign-out")
        << night << 16.0 << false
        << QList<Row>{{Id,
                       yesterday,
                       cells({u"06:00:00"_s, u"10:00:00"_s, u"12:00:00"_s, u"16:00:00"_s, in})}}
        << PunchResult::SignedOut
        << QList<Row>{
               {Id,
                yesterday,
                cells({u"06:00:00"_s, u"10:00:00"_s, u"12:00:00"_s, u"16:00:00"_s, in, Now})}};
    // From Today A12 has the "-" set, but the shift began under yesterday's night set, so it is
    // still closed across midnight.
    QTest::newRow("the rules of the day the shift began count")
        << u"night, then part"_s << 16.0 << false << QList<Row>{{Id, yesterday, cells({in})}}
        << PunchResult::SignedOut << QList<Row>{{Id, yesterday, cells({in, Now})}};
    // 15:05:01 to 07:05:00 the next day is 15 h 59 min 59 s, under 16 h.
    QTest::newRow("just under the pair limit")
        << night << 16.0 << false << QList<Row>{{Id, yesterday, cells({u"15:05:01"_s})}}
        << PunchResult::SignedOut << QList<Row>{{Id, yesterday, cells({u"15:05:01"_s, Now})}};
    // 15:05:00 to 07:05:00 is exactly 16 h; the limit leaves out its end, so today gets a new row.
    QTest::newRow("exactly the pair limit: a new day")
        << night << 16.0 << false << QList<Row>{{Id, yesterday, cells({u"15:05:00"_s})}}
        << PunchResult::SignedIn
        << QList<Row>{{Id, yesterday, cells({u"15:05:00"_s})}, {Id, Today, cells({Now})}};
    // 22:00 to 07:05 is 9 h 5 min, over an 8 h limit.
    QTest::newRow("a shorter pair limit: a new day")
        << night << 8.0 << false << QList<Row>{{Id, yesterday, cells({in})}}
        << PunchResult::SignedIn
        << QList<Row>{{Id, yesterday, cells({in})}, {Id, Today, cells({Now})}};
    // With "part" nobody is assigned a set, so no shift crosses midnight.
    QTest::newRow("part: a new day")
        << u"part"_s << 16.0 << false << QList<Row>{{Id, yesterday, cells({in})}}
        << PunchResult::SignedIn
        << QList<Row>{{Id, yesterday, cells({in})}, {Id, Today, cells({Now})}};
    QTest::newRow("yesterday signed out: a new day")
        << night << 16.0 << false << QList<Row>{{Id, yesterday, cells({in, u"23:00:00"_s})}}
        << PunchResult::SignedIn
        << QList<Row>{{Id, yesterday, cells({in, u"23:00:00"_s})}, {Id, Today, cells({Now})}};
    // in1 is open but out1 is NULL with a time in in2 after it, so yesterday's row is not taken as
    // one open shift.
    QTest::newRow("the open sign-in is not the last filled slot")
        << night << 16.0 << false << QList<Row>{{Id, yesterday, cells({in, u"-"_s, u"23:00:00"_s})}}
        << PunchResult::SignedIn
        << QList<Row>{{Id, yesterday, cells({in, u"-"_s, u"23:00:00"_s})},
                      {Id, Today, cells({Now})}};
    // An in1 that holds no time gives no span to measure against the limit, so today gets a new
    // row.
    QTest::newRow("an open sign-in that is no time")
        << night << 16.0 << false << QList<Row>{{Id, yesterday, cells({u"late"_s})}}
        << PunchResult::SignedIn
        << QList<Row>{{Id, yesterday, cells({u"late"_s})}, {Id, Today, cells({Now})}};
    // Once today has a row, that row is continued and yesterday's in1 stays open.
    QTest::newRow("today punched already: today's record")
        << night << 16.0 << false
        << QList<Row>{{Id, yesterday, cells({in})}, {Id, Today, cells({u"06:00:00"_s})}}
        << PunchResult::SignedOut
        << QList<Row>{{Id, yesterday, cells({in})}, {Id, Today, cells({u"06:00:00"_s, Now})}};
    // With yesterday's period closed its row is not written, so the punch opens today instead.
    QTest::newRow("yesterday closed: a new day")
        << night << 16.0 << true << QList<Row>{{Id, yesterday, cells({in})}}
        << PunchResult::SignedIn
        << QList<Row>{{Id, yesterday, cells({in})}, {Id, Today, cells({Now})}};
    // B7 has the night set as well, but its open shift is not A12's.
    QTest::newRow("another employee's open shift is not ours")
        << night << 16.0 << false << QList<Row>{{u"B7"_s, yesterday, cells({in})}}
        << PunchResult::SignedIn
        << QList<Row>{{u"B7"_s, yesterday, cells({in})}, {Id, Today, cells({Now})}};
}

void tst_Punch::acrossMidnight()
{
    QFETCH(QString, rules);
    QFETCH(double, pairLimitHours);
    QFETCH(bool, yesterdayClosed);
    QFETCH(QList<Row>, before);
    QFETCH(PunchResult, result);
    QFETCH(QList<Row>, after);

    // One by one, and where the database takes a batch in one go, so.
    for (const bool inOneGo : {false, true}) {
        // A fresh store for each pass, so the one-go pass never sees the first pass's punch.
        TestStore server;
        // Engines that do not read in batches run the one-by-one pass only.
        if (inOneGo && !PunchRecords::readsInBatches(server.db))
            break;
        acrossMidnightOnce(
            server, rules, pairLimitHours, yesterdayClosed, before, result, after, inOneGo);
        // Stops after a failed pass so the second pass does not add failures for the same row.
        if (QTest::currentTestFailed())
            return;
    }
}

void tst_Punch::acrossMidnightOnce(TestStore &server,
                                   const QString &rules,
                                   double pairLimitHours,
                                   bool yesterdayClosed,
                                   const QList<Row> &before,
                                   PunchResult result,
                                   const QList<Row> &after,
                                   bool inOneGo)
{
    server.clock.set(QDateTime(Today, QTime::fromString(Now)));
    // The change log stamps its rows from the same fake clock as the punch.
    server.db.setChangeClock([&server] { return server.clock.now(); });
    QVERIFY(addEmployee(server.db, Id, u"Lopez"_s, u"Maria"_s));
    QVERIFY(addEmployee(server.db, u"B7"_s, u"Wu"_s, u"Ben"_s));
    QString error;
    // A set with cross-midnight on, in force from a day before Today.
    QVERIFY2(PayRuleRecords::saveSet(
                 server.db, u"night"_s, {u"cross-midnight=on"_s}, QDate(2008, 1, 1), &error),
             qPrintable(error));
    // With "part" nobody gets the set; otherwise both A12 and B7 do, so B7's open shift is told
    // apart by its ID, not its rules.
    if (rules != u"part"_s) {
        for (const QString &emp : {Id, u"B7"_s})
            QVERIFY(PayRuleRecords::assign(server.db, emp, u"night"_s, QDate(2008, 1, 1), &error));
    }
    // Gives A12 the "-" set from Today, so only yesterday's set allows the crossing.
    if (rules == u"night, then part"_s)
        QVERIFY(PayRuleRecords::assign(server.db, Id, u"-"_s, Today, &error));
    for (const Row &row : before)
        QVERIFY(addTimesheet(server.db, row.empId, row.day, slotValues(row.cells)));
    if (yesterdayClosed)
        QVERIFY2(ClosedPeriod::close(server.db, Today.addDays(-1), &error), qPrintable(error));
    const int changesBefore = queryValue(server.db, u"SELECT count(*) FROM change_log"_s).toInt();

    const std::optional<PunchOutcome> outcome
        = inOneGo ? punchInOneGo(server.db, server.clock, Id, 60, &error, pairLimitHours)
                  : ::punch(server.db, server.clock, Id, 60, &error, pairLimitHours);
    QVERIFY2(outcome.has_value(), qPrintable(error));
    QCOMPARE(outcome->result, result);
    QVERIFY(!outcome->repeated);
    // The outcome names Now whether it closes yesterday's shift or opens today's.
    QCOMPARE(TextForms::time(outcome->time), Now);

    const auto rows = queryRows(server.db,
                                u"SELECT emp_id, rsdate, in1, out1, in2, out2, in3, out3 "
                                "FROM timesheet ORDER BY row_key"_s);
    QCOMPARE(rows.size(), after.size());
    for (int i = 0; i < rows.size(); ++i) {
        QCOMPARE(rows[i][0].toString(), after[i].empId);
        QCOMPARE(rows[i][1].toString(), after[i].day.toString(Qt::ISODate));
        QCOMPARE(slotTexts(rows[i].mid(2)), after[i].cells);
    }
    // One change, in the log with the punch.
    QCOMPARE(queryValue(server.db, u"SELECT count(*) FROM change_log"_s).toInt(),
             changesBefore + 1);
}

// The sign-out after midnight is the punch a second tap repeats; a later punch opens today.
void tst_Punch::acrossMidnightRepeated()
{
    TestStore server;
    server.db.setChangeClock([&server] { return server.clock.now(); });
    server.clock.set(QDateTime(Today, QTime(5, 59, 50)));
    QVERIFY(addEmployee(server.db, Id, u"Lopez"_s, u"Maria"_s));
    QString error;
    // The test relies on this set letting yesterday's 21:00 sign-in close after midnight, as the
    // first punch's SignedOut shows.
    QVERIFY(PayRuleRecords::assign(server.db, Id, u"california"_s, QDate(2008, 1, 1), &error));
    QVERIFY(addTimesheet(server.db, Id, Today.addDays(-1), slotValues({u"21:00:00"_s})));

    // 21:00 to 05:59:50 is 8 h 59 min 50 s; the punch fills yesterday's out1.
    const std::optional<PunchOutcome> first = ::punch(server.db, server.clock, Id, 60, &error);
    QVERIFY2(first, qPrintable(error));
    QCOMPARE(first->result, PunchResult::SignedOut);
    // 40 s after the sign-out, inside the 60 s window.
    server.clock.set(QDateTime(Today, QTime(6, 0, 30)));
    // Alone, and in a batch as the terminals' punches are.
    for (const bool inBatch : {false, true}) {
        std::optional<PunchOutcome> again;
        if (inBatch) {
            Transaction transaction(server.db);
            QVERIFY(server.db.lockEmployees({Id}));
            again = punchInTransaction(server.db, server.clock, Id, 60, &error);
            QVERIFY(transaction.commit());
        } else {
            again = ::punch(server.db, server.clock, Id, 60, &error);
        }
        QVERIFY2(again, qPrintable(error));
        QCOMPARE(again->result, PunchResult::SignedOut);
        QVERIFY(again->repeated);
        // The repeat names the earlier sign-out's time across midnight, and no new row is made.
        QCOMPARE(TextForms::time(again->time), u"05:59:50"_s);
    }
    QCOMPARE(queryValue(server.db, u"SELECT count(*) FROM timesheet"_s).toInt(), 1);

    // 70 s after the sign-out, outside the window, so today gets a new row signed in at 06:01:00.
    server.clock.set(QDateTime(Today, QTime(6, 1, 0)));
    const std::optional<PunchOutcome> later = ::punch(server.db, server.clock, Id, 60, &error);
    QVERIFY2(later, qPrintable(error));
    QCOMPARE(later->result, PunchResult::SignedIn);
    QVERIFY(!later->repeated);
    QCOMPARE(queryRows(server.db, u"SELECT rsdate, in1, out1 FROM timesheet ORDER BY row_key"_s),
             (QList<QVariantList>{{u"2008-03-04"_s, u"21:00:00"_s, u"05:59:50"_s},
                                  {u"2008-03-05"_s, u"06:01:00"_s, QVariant()}}));
}

// A terminals' batch gets the answers, the records and the log rows that its punches one by one
// would get, whichever way the database takes it.
void tst_Punch::batchAnswersAsOneByOne()
{
    TestStore server;
    server.clock.set(QDateTime(Today, QTime::fromString(Now)));
    // Four employees exist; a12 and Z0 have no employee row.
    for (const QString &id : {Id, u"B7"_s, u"F1"_s, u"R3"_s})
        QVERIFY(addEmployee(server.db, id, u"Last "_s + id, u"First "_s + id));
    // B7 has an open in1 and signs out; F1's day is full; R3's in1 is 10 s before Now.
    QVERIFY(addTimesheet(server.db, u"B7"_s, Today, {u"06:00:00"_s}));
    QVERIFY(addTimesheet(server.db, u"F1"_s, Today, QVariantList(6, u"06:00:00"_s)));
    QVERIFY(addTimesheet(server.db, u"R3"_s, Today, {u"07:04:50"_s}));
    const int changesBefore = queryValue(server.db, u"SELECT count(*) FROM change_log"_s).toInt();

    TerminalService service(server.db, server.clock);
    // A 60 s window makes R3's tap a repeat of its 07:04:50 sign-in.
    service.setRepeatPunchSeconds(60);
    // "a12" is not "A12"; "Z0" is nobody.
    const std::vector<QString> ids{Id, u"B7"_s, u"F1"_s, u"R3"_s, u"a12"_s, u"Z0"_s};
    // One source per ID, logged as changed_by for that ID's change.
    const std::vector<QString> sources{u"terminal 10.0.0.1 socket 1"_s,
                                       u"terminal 10.0.0.2 socket 2"_s,
                                       u"terminal 10.0.0.3 socket 3"_s,
                                       u"terminal 10.0.0.4 socket 4"_s,
                                       u"terminal 10.0.0.5 socket 5"_s,
                                       u"terminal 10.0.0.6 socket 6"_s};
    // One answer per ID, in the order given.
    const std::vector<TerminalService::Answer> answers = service.serve(ids, sources);
    QVERIFY2(service.commitError().isEmpty(), qPrintable(service.commitError()));
    QCOMPARE(answers.size(), ids.size());
    struct Expected
    {
        QString reply;
        bool punched;
        bool repeated;
        bool noRecord;
        // True only where a non-empty reason is expected: F1's day-full answer.
        bool reason;
    };
    const QString signedIn
        = Protocol::punchReply(Protocol::SignedInKind, u"First A12"_s, u"Last A12"_s);
    const QString signedOut
        = Protocol::punchReply(Protocol::SignedOutKind, u"First B7"_s, u"Last B7"_s);
    // R3's repeat answers with a sign-in reply, the kind of its earlier punch.
    const QString repeated
        = Protocol::punchReply(Protocol::SignedInKind, u"First R3"_s, u"Last R3"_s);
    const QString nrf = QLatin1String(Protocol::NoRecordFound);
    // F1 gets no reply text, only a reason, and is neither punched nor repeated; both unknown IDs
    // get the NoRecordFound text with noRecord set.
    const QList<Expected> expected{{signedIn, true, false, false, false},
                                   {signedOut, true, false, false, false},
                                   {QString(), false, false, false, true},
                                   {repeated, false, true, false, false},
                                   {nrf, false, false, true, false},
                                   {nrf, false, false, true, false}};
    for (size_t i = 0; i < ids.size(); ++i) {
        const TerminalService::Answer &got = answers[i];
        QVERIFY2(got.reply == expected[i].reply, qPrintable(ids[i] + u": "_s + got.reply));
        QCOMPARE(got.punched, expected[i].punched);
        QCOMPARE(got.repeated, expected[i].repeated);
        QCOMPARE(got.noRecord, expected[i].noRecord);
        QCOMPARE(!got.reason.isEmpty(), expected[i].reason);
        // None of these outcomes comes from a database failure.
        QVERIFY(!got.databaseDown);
    }

    // Only A12 gets a new row, placed last; B7's out1 is filled while F1 and R3 stay as seeded.
    QCOMPARE(queryRows(server.db,
                       u"SELECT emp_id, rsdate, in1, out1, in2 FROM timesheet ORDER BY row_key"_s),
             (QList<QVariantList>{
                 {u"B7"_s, u"2008-03-05"_s, u"06:00:00"_s, Now, QVariant()},
                 {u"F1"_s, u"2008-03-05"_s, u"06:00:00"_s, u"06:00:00"_s, u"06:00:00"_s},
                 {u"R3"_s, u"2008-03-05"_s, u"07:04:50"_s, QVariant(), QVariant()},
                 {Id, u"2008-03-05"_s, Now, QVariant(), QVariant()}}));
    // The log rows in the batch's order, each naming its terminal and the punch's moment.
    const QString at = u"2008-03-05T"_s + Now;
    // mid(changesBefore) drops the rows logged while seeding, leaving the batch's own rows in seq
    // order.
    const auto logged = queryRows(server.db,
                                  u"SELECT emp_id, action, changed_at, changed_by, old_values, "
                                  "new_values FROM change_log ORDER BY seq"_s)
                            .mid(changesBefore);
    // Two rows: A12's insert with empty old values, and B7's update naming only out1, each stamped
    // at the punch's moment and credited to its terminal; day-full, repeated and unknown IDs log
    // nothing.
    QCOMPARE(logged,
             (QList<QVariantList>{
                 {Id,
                  u"insert"_s,
                  at,
                  sources[0],
                  u"{}"_s,
                  u"{\"emp_id\":\"A12\",\"in1\":\"07:05:00\",\"rsdate\":\"2008-03-05\"}"_s},
                 {u"B7"_s,
                  u"update"_s,
                  at,
                  sources[1],
                  u"{\"out1\":null}"_s,
                  u"{\"out1\":\"07:05:00\"}"_s}}));
    QVERIFY(ChangeLog::verify(server.db).intact());
}

// A write the database refuses in a batch costs that punch alone: the others are answered and
// stored as one by one.
void tst_Punch::refusedWriteInABatchTakesBackOnlyItself()
{
    TestStore server;
    server.clock.set(QDateTime(Today, QTime::fromString(Now)));
    for (const QString &id : {Id, u"X9"_s, u"B7"_s})
        QVERIFY(addEmployee(server.db, id, u"Last"_s, u"First"_s));
    if (TestEngine::isPostgres()) {
        QVERIFY(execSql(server.db,
                        u"CREATE FUNCTION refuse_x9() RETURNS trigger LANGUAGE plpgsql AS $$ "
                        "BEGIN IF NEW.emp_id = 'X9' THEN RAISE EXCEPTION 'refused for the test'; "
                        "END IF; RETURN NEW; END $$"_s));
        QVERIFY(execSql(server.db,
                        u"CREATE TRIGGER refuse_x9 BEFORE UPDATE ON timesheet FOR EACH ROW "
                        "EXECUTE FUNCTION refuse_x9()"_s));
    } else {
        QVERIFY(execSql(server.db,
                        u"CREATE TRIGGER refuse_x9 BEFORE UPDATE ON timesheet WHEN NEW.emp_id = "
                        "'X9' BEGIN SELECT RAISE(ABORT, 'refused for the test'); END"_s));
    }
    QVERIFY(addTimesheet(server.db, u"X9"_s, Today, {u"06:00:00"_s}));

    TerminalService service(server.db, server.clock);
    // No sources are passed, so the punches are logged as by "terminal", as the query below
    // expects.
    const std::vector<TerminalService::Answer> answers = service.serve({Id, u"X9"_s, u"B7"_s});
    // An empty commitError shows that the batch committed despite X9's refusal.
    QVERIFY2(service.commitError().isEmpty(), qPrintable(service.commitError()));
    QCOMPARE(answers.size(), size_t(3));
    QVERIFY(answers[0].punched);
    QVERIFY(!answers[1].punched);
    // The refused punch has no reply, a reason carrying the database's message, and databaseDown
    // false: a refused write does not count as the database being down.
    QVERIFY(answers[1].reply.isEmpty());
    QVERIFY2(answers[1].reason.contains(u"refused for the test"_s), qPrintable(answers[1].reason));
    QVERIFY(!answers[1].databaseDown);
    QVERIFY(answers[2].punched);
    QCOMPARE(queryRows(server.db, u"SELECT emp_id, in1, out1 FROM timesheet ORDER BY row_key"_s),
             (QList<QVariantList>{{u"X9"_s, u"06:00:00"_s, QVariant()},
                                  {Id, Now, QVariant()},
                                  {u"B7"_s, Now, QVariant()}}));
    // Only the stored punches are logged, in batch order.
    QCOMPARE(queryRows(server.db,
                       u"SELECT emp_id FROM change_log WHERE table_name = 'timesheet' "
                       "AND changed_by = 'terminal' ORDER BY seq"_s),
             (QList<QVariantList>{{Id}, {u"B7"_s}}));
    QVERIFY(ChangeLog::verify(server.db).intact());
}

// Where every statement is a round trip to the database, a batch of forty terminals' punches
// waits for the database as often as one punch does.
void tst_Punch::batchCostsTheSameRoundTripsWhateverItsSize()
{
    if (!TestEngine::isPostgres())
        QSKIP("SQLite runs in the server's own process: a statement is no round trip");
    TestStore server;
    server.clock.set(QDateTime(Today, QTime::fromString(Now)));
    std::vector<QString> ids;
    // 41 employees: E0 primes the connection and E1 to E40 form the batch of forty.
    for (int i = 0; i < 41; ++i) {
        ids.push_back(u"E%1"_s.arg(i));
        QVERIFY(addEmployee(server.db, ids.back(), u"Last"_s, u"First"_s));
    }
    // The service talks through the counter's relay, so only its statements are counted; the
    // checks through server.db bypass it.
    TripCounter counter(TestEngine::clusterPort());
    QVERIFY(counter.isListening());
    Database relayed(u"relayed"_s);
    QVERIFY2(relayed.open(counter.relayed(server.database.path()), server.database.password()),
             qPrintable(relayed.errorString()));
    TerminalService service(relayed, server.clock);

    // The first batch prepares the statements the connection keeps.
    QVERIFY(service.serve({ids[0]}).front().punched);
    // Returns -1 if any punch in the batch was not made, so a failing batch can never match the
    // expected count.
    auto tripsOf = [&](const std::vector<QString> &batch) {
        counter.reset();
        const std::vector<TerminalService::Answer> answers = service.serve(batch);
        const int trips = counter.trips();
        for (const TerminalService::Answer &answer : answers) {
            if (!answer.punched)
                return -1;
        }
        return trips;
    };
    const std::vector<QString> forty(ids.begin() + 1, ids.end());
    // E0's second tap signs out on its existing row.
    const int one = tripsOf({ids[0]});
    // Begin, read, write, commit.
    QCOMPARE(one, 4);
    // Sign-ins (new records) and sign-outs (filled slots) alike.
    QCOMPARE(tripsOf(forty), one);
    // The first batch of forty signed in and made rows; this second one signs out, so both kinds
    // cost the same four trips.
    QCOMPARE(tripsOf(forty), one);
    // E0 and all forty have signed in and out, so all 41 rows have out1.
    QCOMPARE(
        queryValue(server.db, u"SELECT count(*) FROM timesheet WHERE out1 IS NOT NULL"_s).toInt(),
        41);
}

// On a database shared by sites a punch is stamped by the database's clock, in the business's
// time zone, however wrong the server's own clock is: by a terminal, and at the clock window.
void tst_Punch::punchTakesTheDatabasesClock()
{
    if (!TestEngine::isPostgres())
        QSKIP("SQLite punches take the server's own clock");
    // A database of its own, opened directly rather than through a TestStore.
    TempDatabase temp;
    QVERIFY(temp.isValid());
    Database db(u"clock-test"_s);
    QVERIFY2(temp.open(db), qPrintable(db.errorString()));
    QVERIFY(addEmployee(db, Id, u"Lopez"_s, u"Maria"_s));
    QVERIFY(addEmployee(db, u"B7"_s, u"Wu"_s, u"Ben"_s));
    // Far from the machine's zone, so that a time of the machine's zone cannot pass for it.
    const QString zone = u"Pacific/Kiritimati"_s;
    QString error;
    // The zone in which the database stamps punches.
    QVERIFY2(PunchRecords::setTimeZone(db, zone, &error), qPrintable(error));
    // The server's clock is hours and days off.
    FakeClock clock(QDateTime::currentDateTime().addDays(-3).addSecs(5 * 3600));
    // Reads the database's clock_timestamp in the zone, to the second, as a local date and time.
    auto databaseNow = [&] {
        return QDateTime::fromString(queryValue(db,
                                                u"SELECT to_char(clock_timestamp() AT TIME ZONE ?, "
                                                "'YYYY-MM-DD\"T\"HH24:MI:SS')"_s,
                                                {zone})
                                         .toString(),
                                     Qt::ISODate);
    };
    // A12 punches through a terminal batch, B7 through ::punch with a window of 0 under the
    // clock-window author.
    for (const QString &id : {Id, u"B7"_s}) {
        const QDateTime before = databaseNow();
        if (id == Id) {
            TerminalService service(db, clock);
            QVERIFY(service.serve({id}).front().punched);
        } else {
            const ChangeAuthor author(db, u"clock window"_s);
            QVERIFY2(::punch(db, clock, id, 0, &error), qPrintable(error));
        }
        const QDateTime after = databaseNow();
        const QVariantList row
            = queryRows(db, u"SELECT rsdate, in1 FROM timesheet WHERE emp_id = ?"_s, {id}).value(0);
        QCOMPARE(row.size(), 2);
        const QDateTime stamped(QDate::fromString(row[0].toString(), Qt::ISODate),
                                QTime::fromString(row[1].toString(), u"HH:mm:ss"_s));
        // Stamps are whole seconds, so a stamp equal to either end passes.
        QVERIFY2(before <= stamped && stamped <= after,
                 qPrintable(u"%1 is not between %2 and %3"_s.arg(stamped.toString(Qt::ISODate),
                                                                 before.toString(Qt::ISODate),
                                                                 after.toString(Qt::ISODate))));
        // The change log dates it so too.
        QCOMPARE(queryValue(db,
                            u"SELECT changed_at FROM change_log WHERE emp_id = ? AND table_name = "
                            "'timesheet'"_s,
                            {id})
                     .toString(),
                 stamped.toString(u"yyyy-MM-dd'T'HH:mm:ss"_s));
    }
}

void tst_Punch::timeZoneIsOneTheDatabaseKnows()
{
    TestStore server;
    QString zone;
    QString error;
    QVERIFY2(PunchRecords::timeZone(server.db, &zone, &error), qPrintable(error));
    // On SQLite the zone is empty, and setting one is refused with a message naming the server's
    // clock.
    if (!TestEngine::isPostgres()) {
        // Kept by the server's machine itself.
        QCOMPARE(zone, QString());
        QVERIFY(!PunchRecords::setTimeZone(server.db, u"Europe/Berlin"_s, &error));
        QVERIFY2(error.contains(u"server's clock"_s), qPrintable(error));
        return;
    }
    // A new database takes a zone the database knows.
    QVERIFY(!zone.isEmpty());
    // Exactly one row of pg_timezone_names has that name.
    QVERIFY(
        queryValue(server.db, u"SELECT count(*) FROM pg_timezone_names WHERE name = ?"_s, {zone})
            .toInt()
        == 1);
    // A known zone name is accepted and read back below.
    QVERIFY2(PunchRecords::setTimeZone(server.db, u"America/New_York"_s, &error),
             qPrintable(error));
    // Not a name: an offset would not follow the zone's summer time.
    for (const QString &wrong :
         {u"Mars/Olympus"_s, u"UTC+3"_s, u"america/new york"_s, u"'; DROP TABLE x; --"_s}) {
        // Each is refused: an unknown region, a fixed offset, wrong case with a space, and text
        // holding SQL.
        QVERIFY2(!PunchRecords::setTimeZone(server.db, wrong, &error), qPrintable(wrong));
        QVERIFY2(error.contains(u"is not a time zone the database knows"_s), qPrintable(error));
    }
    // After the refusals the stored zone is still the one last accepted.
    QVERIFY(PunchRecords::timeZone(server.db, &zone, &error));
    QCOMPARE(zone, u"America/New_York"_s);
}
