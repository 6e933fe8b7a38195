#include "rules/timerecords.h"
#include "store/closedperiod.h"
#include "store/database.h"
#include "store/recordset.h"
#include "tests/support/tempdatabase.h"

#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;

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
    void addWritesBlankSlotsAsMidnight();
    void closedDayIsRefused_data();
    void closedDayIsRefused();
    void updateOfADayThatIsNoDate();
    void updateOfARecordChangedElsewhere();
    void updateOfARecordDeletedElsewhere();
    void withoutCurrentRecord();
    void periodHoldsTheExactIdOnly();
    void findAndDescribe();

private:
    Database &db() { return mStore->db; }
    int records() { return queryValue(db(), u"SELECT count(*) FROM timesheet"_s).toInt(); }

    std::unique_ptr<TestStore> mStore;
};

namespace {

const QDate Today(2008, 3, 10);

TimeEntry entry(const QString &empId, const QString &day, const QString &in1 = u"08:00:00"_s)
{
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
    QTest::addColumn<QString>("stored"); // empty: refused as no date

    QTest::newRow("typed") << u"04/03/2008"_s << u"2008-03-04"_s;
    QTest::newRow("empty is today") << QString() << u"2008-03-10"_s;
    QTest::newRow("blanks are today") << u"  "_s << u"2008-03-10"_s;
    QTest::newRow("placeholder is today") << TimeRecords::dayPlaceholder() << u"2008-03-10"_s;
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
    QVERIFY(times.hasCurrent());
    QCOMPARE(times.text(u"in1"_s), u"08:00:00"_s);
}

void TestTimeRecords::addWritesBlankSlotsAsMidnight()
{
    TimeRecords times(db());
    QVERIFY(times.openAll());
    QVERIFY(times.add(entry(u"A12"_s, u"04/03/2008"_s, QString()), Today).ok());
    QCOMPARE(queryRows(db(), u"SELECT in1, out1, in3, out3 FROM timesheet"_s),
             (QList<QVariantList>{{TimeRecords::blankSlot(),
                                   u"12:00:00"_s,
                                   TimeRecords::blankSlot(),
                                   TimeRecords::blankSlot()}}));
    QCOMPARE(TimeRecords::blankSlot(), u"00:00:00"_s);
}

void TestTimeRecords::closedDayIsRefused_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<QString>("text");

    QTest::newRow("add") << u"add"_s << u"The Time Record Could Not Be Saved"_s;
    QTest::newRow("update") << u"update"_s << u"The Time Record Could Not Be Updated"_s;
    QTest::newRow("move out") << u"move out"_s << u"The Time Record Could Not Be Updated"_s;
    QTest::newRow("delete") << u"delete"_s << u"The Time Record Could Not Be Deleted"_s;
}

void TestTimeRecords::closedDayIsRefused()
{
    QFETCH(QString, change);
    QFETCH(QString, text);

    QVERIFY(addTimesheet(db(), u"A12"_s, QDate(2008, 3, 3), {u"08:00:00"_s, u"17:00:00"_s}));
    QString error;
    QVERIFY(ClosedPeriod::close(db(), QDate(2008, 3, 4), &error));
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
    QCOMPARE(answer.detail, ClosedPeriod::refusal(QDate(2008, 3, 4)));
    QCOMPARE(queryRows(db(), u"SELECT emp_id, rsdate, in1, out1 FROM timesheet"_s), before);
}

void TestTimeRecords::updateOfADayThatIsNoDate()
{
    QVERIFY(addTimesheet(db(), u"A12"_s, QDate(2008, 3, 4), {u"08:00:00"_s}));
    TimeRecords times(db());
    QVERIFY(times.openAll());
    QVERIFY(times.find(u"A12"_s, u"04/03/2008"_s));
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
    QVERIFY(!times.find(u"A12"_s, u"05/03/2008"_s));
    QCOMPARE(times.update(entry(u"A12"_s, u"05/03/2008"_s), Today).outcome,
             TimeAnswer::Outcome::NoRecord);
    QCOMPARE(times.remove().outcome, TimeAnswer::Outcome::NoRecord);
    QCOMPARE(times.describeCurrent(), QString());
    QCOMPARE(records(), 1);

    QVERIFY(times.find(u"A12"_s, u"04/03/2008"_s));
    QVERIFY(times.remove().ok());
    QCOMPARE(records(), 0);
}

void TestTimeRecords::periodHoldsTheExactIdOnly()
{
    QVERIFY(addTimesheet(db(), u"A12"_s, QDate(2008, 2, 29), {u"06:00:00"_s}));
    QVERIFY(addTimesheet(db(), u"A12"_s, QDate(2008, 3, 1), {u"07:00:00"_s}));
    QVERIFY(addTimesheet(db(), u"a12"_s, QDate(2008, 3, 2), {u"08:00:00"_s}));
    QVERIFY(addTimesheet(db(), u"A12"_s, QDate(2008, 3, 31), {u"09:00:00"_s}));
    QVERIFY(addTimesheet(db(), u"a12"_s, QDate(2008, 3, 31), {u"10:00:00"_s}));
    QVERIFY(addTimesheet(db(), u"A12"_s, QDate(2008, 4, 1), {u"11:00:00"_s}));

    TimeRecords times(db());
    QVERIFY(times.openPeriod(u"A12"_s, QDate(2008, 3, 1), QDate(2008, 3, 31)));
    QStringList seen;
    for (times.moveFirst(); !times.eof(); times.moveNext())
        seen << times.text(u"in1"_s);
    QCOMPARE(seen, (QStringList{u"07:00:00"_s, u"09:00:00"_s}));

    // A delete in the list takes that record and no other employee's.
    times.moveFirst();
    times.moveNext();
    QVERIFY(times.remove().ok());
    QCOMPARE(queryRows(db(),
                       u"SELECT emp_id, in1 FROM timesheet WHERE rsdate = ?"_s,
                       {QDate(2008, 3, 31)}),
             (QList<QVariantList>{{u"a12"_s, u"10:00:00"_s}}));
}

void TestTimeRecords::findAndDescribe()
{
    QVERIFY(addEmployee(db(), u"A12"_s, u"Cruz"_s, u"Juan"_s));
    QVERIFY(addEmployee(db(), u"N1"_s, u"Solo"_s, QString()));
    QVERIFY(addTimesheet(db(), u"a12"_s, QDate(2008, 3, 4), {u"06:00:00"_s}));
    QVERIFY(addTimesheet(db(), u"A12"_s, QDate(2008, 3, 4), {u"07:00:00"_s}));
    QVERIFY(addTimesheet(db(), u"N1"_s, QDate(2008, 3, 4), {u"08:00:00"_s}));
    QVERIFY(addTimesheet(db(), u"X9"_s, QDate(2008, 3, 4), {u"09:00:00"_s}));

    TimeRecords times(db());
    QVERIFY(times.openAll());
    QVERIFY(times.find(u"A12"_s, u"04/03/2008"_s));
    QCOMPARE(times.text(u"in1"_s), u"07:00:00"_s);
    QCOMPARE(times.describeCurrent(), u"Employee ID: A12\rName: Cruz, Juan\rDate: 04/03/2008"_s);
    QVERIFY(times.find(u"N1"_s, u"04/03/2008"_s));
    QCOMPARE(times.describeCurrent(), u"Employee ID: N1\rName: Solo\rDate: 04/03/2008"_s);
    // No employee of that ID: no name.
    QVERIFY(times.find(u"X9"_s, u"04/03/2008"_s));
    QCOMPARE(times.describeCurrent(), u"Employee ID: X9\rDate: 04/03/2008"_s);
    QVERIFY(!times.find(u"A12"_s, u"4/3/2008"_s));
}

QTEST_GUILESS_MAIN(TestTimeRecords)
#include "tst_timerecords.moc"
