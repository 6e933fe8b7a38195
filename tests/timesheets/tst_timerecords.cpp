/*
 * Tests the time record rules through TimeRecords alone: add, update and remove return a
 * TimeAnswer whose outcome, text and detail the tests check, and the table is then read with plain
 * SQL to see what was, or was not, written. Each test gets a new TestStore from init and loses it
 * in cleanup, so no rows carry over between tests. Today is fixed, so an empty day always resolves
 * to 2008-03-10. The cases cover parsing of typed days and times, closed periods, records changed
 * or deleted by another writer, period lists limited to one exact ID, the payroll reports'
 * handling of an unfinished pair, and the text describeCurrent builds.
 */
#include "rules/payrollrun.h"
#include "rules/timerecords.h"
#include "store/closedperiod.h"
#include "store/database.h"
#include "store/recordset.h"
#include "tests/support/tempdatabase.h"

#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;

// Registers TimeAnswer::Outcome with Qt's meta-type system.
Q_DECLARE_METATYPE(TimeAnswer::Outcome)

// The time record rules without a window: what the editor, the browser and any other front end
// share.
class TestTimeRecords : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void addDay_data();
    void addDay();
    void addWritesBlankSlotsEmpty();
    void blankOutIsAnIncompletePairInBothReports();
    void typedTimes_data();
    void typedTimes();
    void closedDayIsRefused_data();
    void closedDayIsRefused();
    void updateOfADayThatIsNoDate();
    void updateOfARecordChangedElsewhere();
    void updateOfARecordDeletedElsewhere();
    void withoutCurrentRecord();
    void periodHoldsTheExactIdOnly();
    void findAndDescribe();

private:
    // Valid only between init and cleanup, while mStore exists.
    Database &db() { return mStore->db; }
    // Counts rows in SQL directly, not through TimeRecords, so the check does not depend on the
    // code being tested.
    int records() { return queryValue(db(), u"SELECT count(*) FROM timesheet"_s).toInt(); }

    // Recreated in init for every test function and every data row.
    std::unique_ptr<TestStore> mStore;
};

namespace {

// Passed to add and update as the day to use when none is typed.
const QDate Today(2008, 3, 10);

TimeEntry entry(const QString &empId, const QString &day, const QString &in1 = u"08:00:00"_s)
{
    // The six slots are In 1, Out 1, In 2, Out 2, In 3 and Out 3 in that order, so index 3 is Out
    // 2 and index 4 is In 3; this entry leaves In 3 and Out 3 empty.
    return TimeEntry{empId, day, {in1, u"12:00:00"_s, u"13:00:00"_s, u"17:00:00"_s, {}, {}}};
}

} // namespace

void TestTimeRecords::init()
{
    mStore = std::make_unique<TestStore>();
    QVERIFY(db().isOpen());
}

void TestTimeRecords::cleanup()
{
    mStore.reset();
}

void TestTimeRecords::addDay_data()
{
    QTest::addColumn<QString>("typed");
    // The day is typed as DD/MM/YYYY and stored as ISO, so "04/03/2008" becomes 2008-03-04.
    QTest::addColumn<QString>("stored"); // empty: refused as no date

    QTest::newRow("typed") << u"04/03/2008"_s << u"2008-03-04"_s;
    QTest::newRow("empty is today") << QString() << u"2008-03-10"_s;
    QTest::newRow("blanks are today") << u"  "_s << u"2008-03-10"_s;
    // The placeholder text is handled the same as an empty day.
    QTest::newRow("placeholder is today") << TimeRecords::dayPlaceholder() << u"2008-03-10"_s;
    // Both numbers are in range, but February has no 31st, so the date is refused.
    QTest::newRow("no such day") << u"31/02/2008"_s << QString();
    QTest::newRow("words") << u"yesterday"_s << QString();
}

void TestTimeRecords::addDay()
{
    QFETCH(QString, typed);
    QFETCH(QString, stored);

    TimeRecords times(db());
    QVERIFY(times.openAll());
    const TimeAnswer answer = times.add(entry(u"A12"_s, typed), Today);
    // On refusal, the text quotes the day exactly as typed and no row is written.
    if (stored.isEmpty()) {
        QCOMPARE(answer.outcome, TimeAnswer::Outcome::BadDay);
        QCOMPARE(answer.text, u"\"%1\" is not a valid date."_s.arg(typed));
        QCOMPARE(answer.detail, u"Please Enter the Date as DD/MM/YYYY"_s);
        QCOMPARE(records(), 0);
        return;
    }
    QVERIFY2(answer.ok(), qPrintable(answer.text + answer.detail));
    QCOMPARE(queryRows(db(), u"SELECT emp_id, rsdate FROM timesheet"_s),
             (QList<QVariantList>{{u"A12"_s, stored}}));
    // After a successful add the new record is current, so text() reads its In 1.
    QVERIFY(times.hasCurrent());
    QCOMPARE(times.text(u"in1"_s), u"08:00:00"_s);
}

void TestTimeRecords::addWritesBlankSlotsEmpty()
{
    TimeRecords times(db());
    QVERIFY(times.openAll());
    TimeEntry typed = entry(u"A12"_s, u"04/03/2008"_s, QString());
    // A slot holding only blanks counts as empty.
    typed.times[4] = u"   "_s;
    QVERIFY(times.add(typed, Today).ok());
    // Empty, not midnight: a slot nobody filled is no punch.
    QCOMPARE(queryRows(db(), u"SELECT in1, out1, in3, out3 FROM timesheet"_s),
             (QList<QVariantList>{{QVariant(), u"12:00:00"_s, QVariant(), QVariant()}}));
}

void TestTimeRecords::blankOutIsAnIncompletePairInBothReports()
{
    QVERIFY(addEmployee(db(), u"A12"_s, u"Doe"_s, u"Jane"_s));
    QVERIFY(execSql(db(), u"UPDATE employee SET reg_wage = 10, ot_wage = 15"_s));
    TimeRecords times(db());
    QVERIFY(times.openAll());
    // "08:00" is stored as 08:00:00, and Out 1 stays NULL, which leaves In 1 without its partner.
    QVERIFY(times.add(TimeEntry{u"A12"_s, u"04/03/2008"_s, {u"08:00"_s, {}, {}, {}, {}, {}}}, Today)
                .ok());
    QCOMPARE(queryRows(db(), u"SELECT in1, out1 FROM timesheet"_s),
             (QList<QVariantList>{{u"08:00:00"_s, QVariant()}}));

    const QDate from(2008, 3, 1);
    const QDate to(2008, 3, 31);
    QList<QVariantList> rows;
    // Collects every row a report hands over and always returns true.
    const RowSink keep = [&rows](const QVariantList &row, QString *) {
        rows << row;
        return true;
    };
    const RunResult detail
        = runDetail(db(), ReportEmployee{u"A12"_s, u"Jane Doe"_s}, from, to, keep, nullptr);
    // The detail report stops at the unfinished pair, names its day, and passes no rows.
    QCOMPARE(detail.status, RunStatus::IncompletePair);
    QCOMPARE(detail.day, QDate(2008, 3, 4));
    QVERIFY(rows.isEmpty());

    // The summary leaves the pair out: no hours, and none paid.
    const RunResult summary = runSummary(db(), {{u"A12"_s, u"Jane Doe"_s}}, from, to, keep);
    QVERIFY(summary.ok());
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows[0][2].toDouble(), 0.0); // work hours
    QCOMPARE(rows[0][7].toDouble(), 0.0); // total earnings
}

void TestTimeRecords::typedTimes_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QVariant>("stored"); // invalid: refused

    // A default QVariant is invalid, which marks the case as refused.
    const QVariant refused;
    QTest::newRow("h:mm") << u"8:05"_s << QVariant(u"08:05:00"_s);
    QTest::newRow("hh:mm") << u"17:30"_s << QVariant(u"17:30:00"_s);
    QTest::newRow("hh:mm:ss") << u"07:55:12"_s << QVariant(u"07:55:12"_s);
    QTest::newRow("midnight") << u"0:00"_s << QVariant(u"00:00:00"_s);
    QTest::newRow("last second") << u"23:59:59"_s << QVariant(u"23:59:59"_s);
    QTest::newRow("blanks around") << u" 9:15 "_s << QVariant(u"09:15:00"_s);
    // Unlike refused, this QVariant is valid: it holds an empty QString, and the check below turns
    // that into an expected NULL.
    QTest::newRow("empty") << QString() << QVariant(QMetaType::fromType<QString>());
    QTest::newRow("8am") << u"8am"_s << refused;
    // Hours run from 0 to 23, so 24:00 is refused and midnight must be typed as 0:00.
    QTest::newRow("hour 24") << u"24:00"_s << refused;
    QTest::newRow("hour 25") << u"25:00:00"_s << refused;
    QTest::newRow("minute 60") << u"10:60"_s << refused;
    QTest::newRow("second 60") << u"10:00:60"_s << refused;
    // Minutes and seconds need two digits, while the hour may have one or two.
    QTest::newRow("one-digit minute") << u"10:5"_s << refused;
    QTest::newRow("hour only") << u"8"_s << refused;
    QTest::newRow("three digit hour") << u"008:00"_s << refused;
    QTest::newRow("dot") << u"8.30"_s << refused;
    QTest::newRow("negative") << u"-1:00"_s << refused;
    QTest::newRow("sign") << u"+8:00"_s << refused;
    QTest::newRow("four parts") << u"1:00:00:00"_s << refused;
    QTest::newRow("words") << u"noon"_s << refused;
}

void TestTimeRecords::typedTimes()
{
    QFETCH(QString, typed);
    QFETCH(QVariant, stored);

    // The single existing record, on 2008-03-03, which the update below changes.
    QVERIFY(addTimesheet(db(), u"A12"_s, QDate(2008, 3, 3), {u"08:00:00"_s, u"17:00:00"_s}));
    TimeRecords times(db());
    QVERIFY(times.openAll());
    times.moveFirst();
    QVERIFY(times.hasCurrent());

    // Typed into Out 2, at Save and at Update alike.
    TimeEntry added = entry(u"A12"_s, u"04/03/2008"_s);
    added.times[3] = typed;
    // Adds a second record, on 04/03, unless the typed time is refused.
    const TimeAnswer addAnswer = times.add(added, Today);
    TimeEntry changed = entry(u"A12"_s, u"03/03/2008"_s);
    changed.times[3] = typed;
    // Makes the 03/03 record current again after the add, because the final check expects the
    // update to have changed its Out 2.
    times.moveFirst();
    const TimeAnswer updateAnswer = times.update(changed, Today);

    if (!stored.isValid()) {
        // Both paths must reject the time the same way, naming slot 3 as Out 2 and listing the
        // accepted forms.
        for (const TimeAnswer &answer : {addAnswer, updateAnswer}) {
            QCOMPARE(answer.outcome, TimeAnswer::Outcome::BadTime);
            QCOMPARE(answer.slot, 3);
            QCOMPARE(answer.text, u"\"%1\" in Out 2 is not a time of day."_s.arg(typed));
            QVERIFY2(answer.detail.contains(u"h:mm, hh:mm or hh:mm:ss"_s),
                     qPrintable(answer.detail));
        }
        // Nothing written: the one record is as it was.
        QCOMPARE(queryRows(db(), u"SELECT rsdate, in1, out1, in2, out2 FROM timesheet"_s),
                 (QList<QVariantList>{
                     {u"2008-03-03"_s, u"08:00:00"_s, u"17:00:00"_s, QVariant(), QVariant()}}));
        return;
    }
    QVERIFY2(addAnswer.ok(), qPrintable(addAnswer.text));
    QVERIFY2(updateAnswer.ok(), qPrintable(updateAnswer.text));
    // An empty typed time is stored as NULL in both rows; any accepted time is stored in its
    // hh:mm:ss form.
    const QVariant expected = stored.toString().isEmpty() ? QVariant() : stored;
    QCOMPARE(queryRows(db(), u"SELECT out2 FROM timesheet ORDER BY rsdate"_s),
             (QList<QVariantList>{{expected}, {expected}}));
}

void TestTimeRecords::closedDayIsRefused_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<QString>("text");

    // Each kind of change gives its own title, and moving a record out of the closed range counts
    // as an update.
    QTest::newRow("add") << u"add"_s << u"The Time Record Could Not Be Saved"_s;
    QTest::newRow("update") << u"update"_s << u"The Time Record Could Not Be Updated"_s;
    QTest::newRow("move out") << u"move out"_s << u"The Time Record Could Not Be Updated"_s;
    QTest::newRow("delete") << u"delete"_s << u"The Time Record Could Not Be Deleted"_s;
}

void TestTimeRecords::closedDayIsRefused()
{
    QFETCH(QString, change);
    QFETCH(QString, text);

    // The record on 03/03 falls inside the period closed through 04/03; an add on 04/03 is refused
    // too.
    QVERIFY(addTimesheet(db(), u"A12"_s, QDate(2008, 3, 3), {u"08:00:00"_s, u"17:00:00"_s}));
    QString error;
    QVERIFY(ClosedPeriod::close(db(), QDate(2008, 3, 4), &error));
    // Taken before any change, so the last check can prove that nothing was written.
    const QList<QVariantList> before
        = queryRows(db(), u"SELECT emp_id, rsdate, in1, out1 FROM timesheet"_s);

    TimeRecords times(db());
    QVERIFY(times.openAll());
    TimeAnswer answer;
    if (change == u"add"_s) {
        answer = times.add(entry(u"A12"_s, u"04/03/2008"_s), Today);
    } else {
        QVERIFY(times.find(u"A12"_s, u"03/03/2008"_s));
        if (change == u"update"_s)
            answer = times.update(entry(u"A12"_s, u"03/03/2008"_s, u"09:00:00"_s), Today);
        else if (change == u"move out"_s)
            answer = times.update(entry(u"A12"_s, u"05/03/2008"_s), Today);
        else
            answer = times.remove();
    }
    QCOMPARE(answer.outcome, TimeAnswer::Outcome::Refused);
    QCOMPARE(answer.text, text);
    // The detail is the exact refusal text ClosedPeriod gives for the closing date.
    QCOMPARE(answer.detail, ClosedPeriod::refusal(QDate(2008, 3, 4)));
    QCOMPARE(queryRows(db(), u"SELECT emp_id, rsdate, in1, out1 FROM timesheet"_s), before);
}

void TestTimeRecords::updateOfADayThatIsNoDate()
{
    QVERIFY(addTimesheet(db(), u"A12"_s, QDate(2008, 3, 4), {u"08:00:00"_s}));
    TimeRecords times(db());
    QVERIFY(times.openAll());
    QVERIFY(times.find(u"A12"_s, u"04/03/2008"_s));
    // After the refusal the row keeps its stored day and In 1.
    const TimeAnswer answer = times.update(entry(u"A12"_s, u"4th March"_s, u"09:00:00"_s), Today);
    QCOMPARE(answer.outcome, TimeAnswer::Outcome::BadDay);
    QCOMPARE(answer.text, u"\"4th March\" is not a valid date."_s);
    QCOMPARE(queryRows(db(), u"SELECT rsdate, in1 FROM timesheet"_s),
             (QList<QVariantList>{{u"2008-03-04"_s, u"08:00:00"_s}}));

    // The same record then takes a correct day; an empty day is today.
    QVERIFY(times.update(entry(u"A12"_s, QString(), u"09:00:00"_s), Today).ok());
    QCOMPARE(queryRows(db(), u"SELECT rsdate, in1 FROM timesheet"_s),
             (QList<QVariantList>{{u"2008-03-10"_s, u"09:00:00"_s}}));
}

void TestTimeRecords::updateOfARecordChangedElsewhere()
{
    QVERIFY(addTimesheet(db(), u"A12"_s, QDate(2008, 3, 4), {u"08:00:00"_s}));
    TimeRecords times(db());
    QVERIFY(times.openAll());
    QVERIFY(times.find(u"A12"_s, u"04/03/2008"_s));
    // A punch meanwhile.
    QVERIFY(execSql(db(), u"UPDATE timesheet SET out1 = '12:00:00'"_s));

    const TimeAnswer answer = times.update(entry(u"A12"_s, u"04/03/2008"_s, u"07:00:00"_s), Today);
    QCOMPARE(answer.outcome, TimeAnswer::Outcome::ChangedElsewhere);
    QCOMPARE(answer.text, u"This Time Record Was Changed While You Were Editing It"_s);
    // Nothing written over the punch, which the record now shows.
    QCOMPARE(queryRows(db(), u"SELECT in1, out1 FROM timesheet"_s),
             (QList<QVariantList>{{u"08:00:00"_s, u"12:00:00"_s}}));
    // After refusing, TimeRecords has reloaded the current record, so it now shows the punch made
    // elsewhere.
    QCOMPARE(times.text(u"out1"_s), u"12:00:00"_s);

    // Made again on what is stored now, the correction goes through.
    QVERIFY(times.update(entry(u"A12"_s, u"04/03/2008"_s, u"07:00:00"_s), Today).ok());
    QCOMPARE(queryValue(db(), u"SELECT in1 FROM timesheet"_s).toString(), u"07:00:00"_s);
}

void TestTimeRecords::updateOfARecordDeletedElsewhere()
{
    QVERIFY(addTimesheet(db(), u"A12"_s, QDate(2008, 3, 4), {u"08:00:00"_s}));
    TimeRecords times(db());
    QVERIFY(times.openAll());
    QVERIFY(times.find(u"A12"_s, u"04/03/2008"_s));
    QVERIFY(execSql(db(), u"DELETE FROM timesheet"_s));

    // The update finds its row gone and does not recreate it.
    const TimeAnswer answer = times.update(entry(u"A12"_s, u"04/03/2008"_s), Today);
    QCOMPARE(answer.outcome, TimeAnswer::Outcome::DeletedElsewhere);
    QCOMPARE(answer.detail, u"Nothing was written."_s);
    QCOMPARE(records(), 0);
}

void TestTimeRecords::withoutCurrentRecord()
{
    QVERIFY(addTimesheet(db(), u"A12"_s, QDate(2008, 3, 4), {u"08:00:00"_s}));
    TimeRecords times(db());
    QVERIFY(times.openAll());
    // A failed find leaves no current record, so update, remove and describeCurrent have nothing
    // to act on.
    QVERIFY(!times.find(u"A12"_s, u"05/03/2008"_s));
    QCOMPARE(times.update(entry(u"A12"_s, u"05/03/2008"_s), Today).outcome,
             TimeAnswer::Outcome::NoRecord);
    QCOMPARE(times.remove().outcome, TimeAnswer::Outcome::NoRecord);
    QCOMPARE(times.describeCurrent(), QString());
    QCOMPARE(records(), 1);

    // A successful find makes the record current, and remove then deletes it.
    QVERIFY(times.find(u"A12"_s, u"04/03/2008"_s));
    QVERIFY(times.remove().ok());
    QCOMPARE(records(), 0);
}

void TestTimeRecords::periodHoldsTheExactIdOnly()
{
    // 02/29 and 04/01 lie just outside the period, and a12 is a different ID from A12, so only the
    // 03/01 and 03/31 A12 rows fall inside.
    QVERIFY(addTimesheet(db(), u"A12"_s, QDate(2008, 2, 29), {u"06:00:00"_s}));
    QVERIFY(addTimesheet(db(), u"A12"_s, QDate(2008, 3, 1), {u"07:00:00"_s}));
    QVERIFY(addTimesheet(db(), u"a12"_s, QDate(2008, 3, 2), {u"08:00:00"_s}));
    QVERIFY(addTimesheet(db(), u"A12"_s, QDate(2008, 3, 31), {u"09:00:00"_s}));
    QVERIFY(addTimesheet(db(), u"a12"_s, QDate(2008, 3, 31), {u"10:00:00"_s}));
    QVERIFY(addTimesheet(db(), u"A12"_s, QDate(2008, 4, 1), {u"11:00:00"_s}));

    TimeRecords times(db());
    // Both ends of the period are included.
    QVERIFY(times.openPeriod(u"A12"_s, QDate(2008, 3, 1), QDate(2008, 3, 31)));
    QStringList seen;
    for (times.moveFirst(); !times.eof(); times.moveNext())
        seen << times.text(u"in1"_s);
    QCOMPARE(seen, (QStringList{u"07:00:00"_s, u"09:00:00"_s}));

    // A delete in the list takes that record and no other employee's.
    times.moveFirst();
    // The second record in the list is A12 on 03/31, with In 1 at 09:00.
    times.moveNext();
    QVERIFY(times.remove().ok());
    // Only the a12 row on that day remains, so the delete matched the exact ID.
    QCOMPARE(queryRows(db(),
                       u"SELECT emp_id, in1 FROM timesheet WHERE rsdate = ?"_s,
                       {QDate(2008, 3, 31)}),
             (QList<QVariantList>{{u"a12"_s, u"10:00:00"_s}}));
}

void TestTimeRecords::findAndDescribe()
{
    QVERIFY(addEmployee(db(), u"A12"_s, u"Cruz"_s, u"Juan"_s));
    QVERIFY(addEmployee(db(), u"N1"_s, u"Solo"_s, QString()));
    // Same day, different ID case; the find below must pick A12's 07:00, not a12's 06:00.
    QVERIFY(addTimesheet(db(), u"a12"_s, QDate(2008, 3, 4), {u"06:00:00"_s}));
    QVERIFY(addTimesheet(db(), u"A12"_s, QDate(2008, 3, 4), {u"07:00:00"_s}));
    QVERIFY(addTimesheet(db(), u"N1"_s, QDate(2008, 3, 4), {u"08:00:00"_s}));
    QVERIFY(addTimesheet(db(), u"X9"_s, QDate(2008, 3, 4), {u"09:00:00"_s}));

    TimeRecords times(db());
    QVERIFY(times.openAll());
    QVERIFY(times.find(u"A12"_s, u"04/03/2008"_s));
    QCOMPARE(times.text(u"in1"_s), u"07:00:00"_s);
    // Lines are joined with \r, and the name is written as "last, first".
    QCOMPARE(times.describeCurrent(), u"Employee ID: A12\rName: Cruz, Juan\rDate: 04/03/2008"_s);
    QVERIFY(times.find(u"N1"_s, u"04/03/2008"_s));
    // With no first name there is no comma after the last name.
    QCOMPARE(times.describeCurrent(), u"Employee ID: N1\rName: Solo\rDate: 04/03/2008"_s);
    // No employee of that ID: no name.
    QVERIFY(times.find(u"X9"_s, u"04/03/2008"_s));
    QCOMPARE(times.describeCurrent(), u"Employee ID: X9\rDate: 04/03/2008"_s);
    // 4/3/2008 without leading zeros finds nothing, even though A12 has a record on that day.
    QVERIFY(!times.find(u"A12"_s, u"4/3/2008"_s));
}

// No windows are used, so no GUI application is needed.
QTEST_GUILESS_MAIN(TestTimeRecords)
#include "tst_timerecords.moc"
