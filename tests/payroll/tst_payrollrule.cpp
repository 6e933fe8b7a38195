/*
 * Checks the payroll rules through Qt Test: the rule for one time-in/time-out pair, parsing of
 * times of day, reading a period's records from a temporary database, earnings rounded to cents,
 * money text and CSV export. Each data-driven slot has a matching _data slot that fills a table;
 * the slot fetches one row by column name and compares. Database tests build a fresh TestStore,
 * add employees and timesheets, then run the summary or detailed report and compare the rows
 * handed to the report callback. collectSummary gathers the summary rows into a list so that whole
 * rows can be compared.
 */
#include "rules/payrollcsv.h"
#include "rules/payrollrule.h"
#include "rules/payrollrun.h"
#include "store/database.h"
#include "store/engine.h"
#include "store/periodrecords.h"
#include "store/textforms.h"
#include "tests/support/tempdatabase.h"

#include <QTest>

using namespace Qt::StringLiterals;

// Registers PairOutcome with the meta-type system so it can be a QTest column type and a QFETCH
// target.
Q_DECLARE_METATYPE(PairOutcome)

class TestPayrollRule : public QObject
{
    Q_OBJECT

private slots:
    void pairRule_data();
    void pairRule();
    void secondsOfDay_data();
    void secondsOfDay();
    void periodOfThreePairs();
    void periodBounds_data();
    void periodBounds();
    void incompletePairAddsNothingToSummary();
    void summaryIsTheSameHoweverTheRecordsAreRead();
    void storedEmptyTextIsAFilledSlot();
    void earningsWithNullWages();
    void earningsRoundedToCents_data();
    void earningsRoundedToCents();
    void totalIsTheSumOfTheRoundedLines();
    void moneyText_data();
    void moneyText();
    void csvQuoting();
    void csvMoneyColumns();
    void csvFormulaCells_data();
    void csvFormulaCells();
};

namespace {

// A null QVariant stands for an empty time slot, which is not the same as t(""), a non-null empty
// text.
const QVariant Null;

// Wraps Latin-1 text in a QVariant holding a QString, the form in which times are stored and
// compared.
QVariant t(const char *text)
{
    return QString::fromLatin1(text);
}

// Runs runSummary with a callback that appends every row and returns true so the run goes on. The
// run's outcome is written to *result, so result must point to a RunResult.
QList<QVariantList> collectSummary(
    Database &db, const QList<ReportEmployee> &employees, QDate from, QDate to, RunResult *result)
{
    QList<QVariantList> rows;
    *result = runSummary(db, employees, from, to, [&rows](const QVariantList &row, QString *) {
        rows << row;
        return true;
    });
    return rows;
}

} // namespace

// The rows show the rule: at most 4 hours of a pair are regular and the rest is overtime. For
// example, 08:00 to 17:30 is 9.5 h, giving 4 regular and 5.5 overtime. A NULL time-in is
// NotCounted, while a time-in with a NULL or unreadable time-out is Incomplete.
void TestPayrollRule::pairRule_data()
{
    QTest::addColumn<QVariant>("in");
    QTest::addColumn<QVariant>("out");
    QTest::addColumn<PairOutcome>("outcome");
    QTest::addColumn<double>("hours");
    QTest::addColumn<double>("regular");
    QTest::addColumn<double>("overtime");

    const auto counted = PairOutcome::Counted;
    QTest::newRow("4 h, all regular")
        << t("08:00:00") << t("12:00:00") << counted << 4.0 << 4.0 << 0.0;
    QTest::newRow("4 h 1 min") << t("08:00:00") << t("12:01:00") << counted << 4.0167 << 4.0
                               << 0.0167;
    QTest::newRow("9 h 30 min") << t("08:00:00") << t("17:30:00") << counted << 9.5 << 4.0 << 5.5;
    // The seconds are dropped, so 16:59:59 counts as 8 h 59 min: 539 / 60 = 8.98333, shown as
    // 8.9833, of which 4.9833 is overtime.
    QTest::newRow("seconds dropped")
        << t("08:00:00") << t("16:59:59") << counted << 8.9833 << 4.0 << 4.9833;
    QTest::newRow("8 h 29 min 59 s")
        << t("00:00:00") << t("08:29:59") << counted << 8.4833 << 4.0 << 4.4833;
    QTest::newRow("8 h 20 min") << t("08:00:00") << t("16:20:00") << counted << 8.3333 << 4.0
                                << 4.3333;
    QTest::newRow("8 h 40 min") << t("08:00:00") << t("16:40:00") << counted << 8.6667 << 4.0
                                << 4.6667;
    // No wrap past midnight: 22:00 to 06:00 gives the 16 h difference in magnitude, not 8 h.
    QTest::newRow("out before in: magnitude")
        << t("22:00:00") << t("06:00:00") << counted << 16.0 << 4.0 << 12.0;
    // 00:00:00 is midnight, zero seconds, so from 08:00 it gives the 8 h magnitude.
    QTest::newRow("out saved blank")
        << t("08:00:00") << t("00:00:00") << counted << 8.0 << 4.0 << 4.0;
    QTest::newRow("both saved blank")
        << t("00:00:00") << t("00:00:00") << counted << 0.0 << 0.0 << 0.0;
    QTest::newRow("3 h") << t("09:00:00") << t("12:00:00") << counted << 3.0 << 3.0 << 0.0;
    QTest::newRow("typed h:mm:ss") << t("8:00:00") << t("12:30:00") << counted << 4.5 << 4.0 << 0.5;
    QTest::newRow("typed hh:mm") << t("08:00") << t("12:15") << counted << 4.25 << 4.0 << 0.25;
    // A NULL time-in makes the pair NotCounted whatever the time-out holds.
    QTest::newRow("in NULL") << Null << t("17:00:00") << PairOutcome::NotCounted << 0.0 << 0.0
                             << 0.0;
    QTest::newRow("both NULL") << Null << Null << PairOutcome::NotCounted << 0.0 << 0.0 << 0.0;
    QTest::newRow("out NULL") << t("08:00:00") << Null << PairOutcome::Incomplete << 0.0 << 0.0
                              << 0.0;
    QTest::newRow("out not a time")
        << t("08:00:00") << t("late") << PairOutcome::Incomplete << 0.0 << 0.0 << 0.0;
    QTest::newRow("in not a time")
        << t("8 o'clock") << t("12:00:00") << PairOutcome::Incomplete << 0.0 << 0.0 << 0.0;
    // Empty text is Incomplete, unlike NULL, because the slot is filled but is not a time.
    QTest::newRow("out empty text")
        << t("08:00:00") << t("") << PairOutcome::Incomplete << 0.0 << 0.0 << 0.0;
    QTest::newRow("hour out of range")
        << t("08:00:00") << t("25:00:00") << PairOutcome::Incomplete << 0.0 << 0.0 << 0.0;
}

// Hours are checked only for Counted pairs; for other outcomes the table's zeros are never
// compared.
void TestPayrollRule::pairRule()
{
    QFETCH(QVariant, in);
    QFETCH(QVariant, out);
    QFETCH(PairOutcome, outcome);
    QFETCH(double, hours);
    QFETCH(double, regular);
    QFETCH(double, overtime);

    const WorkPair pair = ::pairRule(in, out);
    QCOMPARE(pair.outcome, outcome);
    if (outcome != PairOutcome::Counted)
        return;
    // Exact: the values are rounded to four places, as the reports show them.
    QCOMPARE(TextForms::number(pair.hours.hours), TextForms::number(hours));
    QCOMPARE(TextForms::number(pair.hours.regular), TextForms::number(regular));
    QCOMPARE(TextForms::number(pair.hours.overtime), TextForms::number(overtime));
    // QCOMPARE on doubles is fuzzy, so the text comparisons above are the ones that pin the four
    // decimal places.
    QCOMPARE(pair.hours.hours, hours);
    QCOMPARE(pair.hours.regular, regular);
    QCOMPARE(pair.hours.overtime, overtime);
}

// A valid text gives the seconds since midnight and an invalid one gives -1. Hour 24 and minute or
// second 60 are rejected, and a one-digit hour is accepted.
void TestPayrollRule::secondsOfDay_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("seconds");
    QTest::newRow("punch form") << u"07:05:09"_s << 7 * 3600 + 5 * 60 + 9;
    QTest::newRow("last second") << u"23:59:59"_s << 86399;
    QTest::newRow("one-digit hour") << u"7:05:00"_s << 7 * 3600 + 300;
    QTest::newRow("24 h") << u"24:00:00"_s << -1;
    QTest::newRow("minute 60") << u"08:60:00"_s << -1;
    QTest::newRow("second 60") << u"08:00:60"_s << -1;
    QTest::newRow("letters in place") << u"ab:cd:ef"_s << -1;
    QTest::newRow("dots") << u"08.00.00"_s << -1;
    QTest::newRow("blank") << u" "_s << -1;
    // Eight characters but more than eight bytes, and the other way round.
    QTest::newRow("wide digits") << u"\uFF10\uFF18:00:00"_s << -1;
    QTest::newRow("accent") << u"08:00:0\u00e9"_s << -1;
    QTest::newRow("typed, one-digit hour and an accent") << u"\u00e9:00:00"_s << -1;
}

// Both overloads must agree, so the UTF-8 path must reject the multi-byte rows as the QString path
// does.
void TestPayrollRule::secondsOfDay()
{
    QFETCH(QString, text);
    QFETCH(int, seconds);
    QCOMPARE(::secondsOfDay(text), seconds);
    // As the database hands it over.
    const QByteArray utf8 = text.toUtf8();
    QCOMPARE(TextForms::secondsOfDay(QUtf8StringView(utf8)), seconds);
}

// 5 March has two pairs of 4.75 h, each split 4 regular and 0.75 overtime, and 6 March has 9.5 h,
// split 4 and 5.5. The totals are 19 h, 12 regular and 7 overtime, so 12 × 10 = 120 and 7 × 15 =
// 105, giving 225. The 4 h cap applies to each pair: 5 March has 9.5 h but 8 of them are regular.
void TestPayrollRule::periodOfThreePairs()
{
    TestStore server;
    Database &db = server.db;
    QVERIFY(addEmployee(
        db, u"E1"_s, u"Lee"_s, u"Ann"_s, {{u"reg_wage"_s, 10.0}, {u"ot_wage"_s, 15.0}}));
    QVERIFY(addTimesheet(db,
                         u"E1"_s,
                         QDate(2008, 3, 5),
                         {t("08:00:00"), t("12:45:00"), t("13:00:00"), t("17:45:00")}));
    QVERIFY(addTimesheet(db, u"E1"_s, QDate(2008, 3, 6), {t("08:00:00"), t("17:30:00")}));

    RunResult result;
    const QList<QVariantList> rows = collectSummary(
        db, {{u"E1"_s, u"Ann Lee"_s}}, QDate(2008, 3, 1), QDate(2008, 3, 31), &result);
    QVERIFY(result.ok());
    // One summary row for each employee asked for.
    QCOMPARE(rows.size(), 1);
    // emp_id, emp_name, work_hours, wage, ot_wage, regular, ot, tot_earnings, ot_earnings,
    // reg_earnings
    QCOMPARE(
        rows[0],
        (QVariantList{u"E1"_s, u"Ann Lee"_s, 19.0, 10.0, 15.0, 12.0, 7.0, 225.0, 105.0, 120.0}));

    // The detailed report's rows and totals from the same records.
    QList<QVariantList> details;
    DetailTotals totals;
    result = runDetail(
        db,
        ReportEmployee{u"E1"_s, u"Ann Lee"_s},
        QDate(2008, 3, 1),
        QDate(2008, 3, 31),
        [&details](const QVariantList &row, QString *) {
            details << row;
            return true;
        },
        &totals);
    QVERIFY(result.ok());
    QCOMPARE(details.size(), 3);
    // The second pair of 5 March; the hours columns come as total, overtime, regular.
    QCOMPARE(
        details[1],
        (QVariantList{u"13:00:00"_s, u"17:45:00"_s, QDate(2008, 3, 5), u"E1"_s, 4.75, 0.75, 4.0}));
    QCOMPARE(totals.hours.work, 19.0);
    QCOMPARE(totals.hours.regular, 12.0);
    QCOMPARE(totals.hours.overtime, 7.0);
    // Earnings are QVariants so that a missing wage can leave them null.
    QCOMPARE(totals.earnings.regular, QVariant(120.0));
    QCOMPARE(totals.earnings.overtime, QVariant(105.0));
    QCOMPARE(totals.earnings.total, QVariant(225.0));
}

// Both bounds are inclusive. From after To gives zero hours, not an error, and across the month
// adds 4 h on 31 March and 8 h on 1 April.
void TestPayrollRule::periodBounds_data()
{
    QTest::addColumn<QDate>("from");
    QTest::addColumn<QDate>("to");
    QTest::addColumn<double>("work");

    // E1 has 1 h on 1 March, 2 h on 15 March, 4 h on 31 March and 8 h on 1 April.
    QTest::newRow("whole March: both bounds included")
        << QDate(2008, 3, 1) << QDate(2008, 3, 31) << 7.0;
    QTest::newRow("one day, the From and To day")
        << QDate(2008, 3, 15) << QDate(2008, 3, 15) << 2.0;
    QTest::newRow("across the month") << QDate(2008, 3, 31) << QDate(2008, 4, 1) << 12.0;
    QTest::newRow("From after To") << QDate(2008, 3, 31) << QDate(2008, 3, 1) << 0.0;
    QTest::newRow("no records") << QDate(2009, 1, 1) << QDate(2009, 12, 31) << 0.0;
}

void TestPayrollRule::periodBounds()
{
    QFETCH(QDate, from);
    QFETCH(QDate, to);
    QFETCH(double, work);

    TestStore server;
    Database &db = server.db;
    QVERIFY(addEmployee(
        db, u"E1"_s, u"Lee"_s, u"Ann"_s, {{u"reg_wage"_s, 10.0}, {u"ot_wage"_s, 15.0}}));
    QVERIFY(addTimesheet(db, u"E1"_s, QDate(2008, 3, 1), {t("08:00:00"), t("09:00:00")}));
    QVERIFY(addTimesheet(db, u"E1"_s, QDate(2008, 3, 15), {t("08:00:00"), t("10:00:00")}));
    QVERIFY(addTimesheet(db, u"E1"_s, QDate(2008, 3, 31), {t("08:00:00"), t("12:00:00")}));
    QVERIFY(addTimesheet(db, u"E1"_s, QDate(2008, 4, 1), {t("08:00:00"), t("16:00:00")}));
    // Another employee's records never count, whatever their dates, even with a longer ID.
    QVERIFY(addTimesheet(db, u"E10"_s, QDate(2008, 3, 15), {t("08:00:00"), t("18:00:00")}));
    QVERIFY(addTimesheet(db, u"E2"_s, QDate(2008, 3, 1), {t("08:00:00"), t("18:00:00")}));

    std::vector<TimeRecord> records;
    QString error;
    QVERIFY2(PeriodRecords(db).read(u"E1"_s, from, to, &records, &error), qPrintable(error));
    for (const TimeRecord &record : records) {
        QCOMPARE(record.empId, u"E1"_s);
        QVERIFY(record.day >= from && record.day <= to);
    }

    RunResult result;
    // An empty name still yields a row for the employee.
    const QList<QVariantList> rows = collectSummary(db, {{u"E1"_s, QString()}}, from, to, &result);
    QVERIFY(result.ok());
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows[0][2].toDouble(), work);
    // With wages set, no hours means earnings of 0.0, not null.
    if (work == 0) {
        QCOMPARE(rows[0][7], QVariant(0.0));
        QCOMPARE(rows[0][9], QVariant(0.0));
    }
}

// On 5 March, 08:00-12:00 (4 h) and 14:00-15:00 (1 h) count, and the 13:00/NULL pair adds nothing.
// 6 March's unreadable time-out adds nothing either, so the total is 5 h, all regular, and 5 × 10
// = 50.
void TestPayrollRule::incompletePairAddsNothingToSummary()
{
    TestStore server;
    Database &db = server.db;
    QVERIFY(addEmployee(
        db, u"E1"_s, u"Lee"_s, u"Ann"_s, {{u"reg_wage"_s, 10.0}, {u"ot_wage"_s, 15.0}}));
    QVERIFY(addTimesheet(
        db,
        u"E1"_s,
        QDate(2008, 3, 5),
        {t("08:00:00"), t("12:00:00"), t("13:00:00"), Null, t("14:00:00"), t("15:00:00")}));
    QVERIFY(addTimesheet(db, u"E1"_s, QDate(2008, 3, 6), {t("08:00:00"), t("not a time")}));

    RunResult result;
    const QList<QVariantList> rows = collectSummary(
        db, {{u"E1"_s, QString()}}, QDate(2008, 3, 1), QDate(2008, 3, 31), &result);
    QVERIFY(result.ok());
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows[0][2], QVariant(5.0)); // pairs 1 and 3 of the first day
    QCOMPARE(rows[0][9], QVariant(50.0));

    // The detailed report stops at it, naming the day.
    int stored = 0;
    // A null totals pointer is accepted. The callback is called once, for 08:00-12:00, before the
    // run stops at the incomplete pair.
    result = runDetail(
        db,
        ReportEmployee{u"E1"_s, u"Ann Lee"_s},
        QDate(2008, 3, 1),
        QDate(2008, 3, 31),
        [&stored](const QVariantList &, QString *) { return ++stored, true; },
        nullptr);
    QCOMPARE(result.status, RunStatus::IncompletePair);
    QCOMPARE(stored, 1);
    QCOMPARE(result.day, QDate(2008, 3, 5));
    // The day is written as dd/MM/yyyy and the employee as ID followed by the name in parentheses.
    QCOMPARE(
        result.reason(),
        u"the time record of 05/03/2008 of employee E1 (Ann Lee) has a time-in without a time-out"_s);
}

// IDs that differ only in letter case are separate employees, and an empty ID is a valid employee.
// The rows must not change when the reader switches from one pass over the table to a read for
// each employee.
void TestPayrollRule::summaryIsTheSameHoweverTheRecordsAreRead()
{
    TestStore server;
    Database &db = server.db;
    // Two employees whose IDs differ in letter case only, one with an empty ID and one asked
    // for twice.
    const QStringList ids{u"E1"_s, u"e1"_s, u"E2"_s, u""_s};
    for (const QString &id : ids) {
        QVERIFY(
            addEmployee(db, id, u"Lee"_s, u"Ann"_s, {{u"reg_wage"_s, 10.0}, {u"ot_wage"_s, 15.0}}));
    }
    const QDate from(2008, 3, 1);
    const QDate to(2008, 3, 31);
    for (QDate day = from; day <= to; day = day.addDays(1)) {
        for (int e = 0; e < ids.size(); ++e) {
            // Adds 0 to 299 minutes after 11:00, so each pair lasts from 4 h to just under 9 h and
            // differs by day and employee. For example, on day 1 employee 0 gets 17 minutes (out
            // at 11:17) and employee 1 gets 46.
            const int minutes = (day.day() * 17 + e * 29) % 300;
            QVariantList values{t("07:00:00"),
                                QTime(11, 0).addSecs(minutes * 60).toString(u"HH:mm:ss"_s)};
            // Employee e gets an extra incomplete pair on the days whose number mod 4 equals e, so
            // each of the four gets some.
            if (day.day() % 4 == e)
                values << t("13:00:00") << Null; // an incomplete pair adds nothing
            QVERIFY(addTimesheet(db, ids[e], day, values));
        }
    }
    QList<ReportEmployee> employees;
    // E2 is added a second time, making five entries, so together[4] is the repeat of together[2].
    for (const QString &id : ids + QStringList{u"E2"_s})
        employees << ReportEmployee{id, QString()};

    RunResult result;
    const QList<QVariantList> together = collectSummary(db, employees, from, to, &result);
    QVERIFY2(result.ok(), qPrintable(result.reason()));
    QCOMPARE(together.size(), employees.size());
    QCOMPARE(together[4], together[2]);
    QVERIFY(together[0][2] != together[1][2]);

    // Years of records outside the period: now the period is a small part of the table, and
    // SQLite reads it employee by employee instead of in one pass over the table.
    PeriodReader *reader = db.periodReader();
    const auto onePass = [&] {
        QStringList asked;
        for (const ReportEmployee &employee : employees)
            asked << employee.id;
        return reader
               && reader->onePassIsCheaper(
                   std::span<const QString>(asked.constData(), size_t(asked.size())),
                   TextForms::storedDay(from),
                   TextForms::storedDay(to));
    };
    // With only the period's records, one pass is expected to be cheaper on SQLite and not on
    // PostgreSQL.
    const bool sqlite = !TestEngine::isPostgres();
    QCOMPARE(onePass(), sqlite);
    {
        // Adds a year of 12 h records for every ID before the period, in one transaction that must
        // commit.
        Transaction fill(db);
        for (QDate day = from.addYears(-1); day < from; day = day.addDays(1)) {
            for (const QString &id : ids)
                QVERIFY(addTimesheet(db, id, day, {t("06:00:00"), t("18:00:00")}));
        }
        QVERIFY(fill.commit());
    }
    // Once the rows are added, neither engine picks one pass, so this summary takes the
    // per-employee path and must match the first result.
    QVERIFY(!onePass());
    QCOMPARE(collectSummary(db, employees, from, to, &result), together);
    QVERIFY2(result.ok(), qPrintable(result.reason()));
}

void TestPayrollRule::storedEmptyTextIsAFilledSlot()
{
    // Read back from the table, an empty text is a filled slot that is not a time, and NULL
    // is an empty slot: the first stops the detailed report, the second adds nothing.
    TestStore server;
    Database &db = server.db;
    QVERIFY(addEmployee(
        db, u"E1"_s, u"Lee"_s, u"Ann"_s, {{u"reg_wage"_s, 10.0}, {u"ot_wage"_s, 15.0}}));
    QVERIFY(addTimesheet(
        db, u"E1"_s, QDate(2008, 3, 5), {Null, t("17:00:00"), t("08:00:00"), t("09:00:00")}));
    QVERIFY(addTimesheet(db, u"E1"_s, QDate(2008, 3, 6), {t(""), t("12:00:00")}));

    std::vector<TimeRecord> records;
    QString error;
    QVERIFY2(
        PeriodRecords(db).read(u"E1"_s, QDate(2008, 3, 1), QDate(2008, 3, 31), &records, &error),
        qPrintable(error));
    QCOMPARE(records.size(), size_t(2));
    for (const TimeRecord &record : records) {
        if (record.day == QDate(2008, 3, 5)) {
            QVERIFY(record.times[0].isNull());
        } else {
            QVERIFY(!record.times[0].isNull());
            QCOMPARE(record.times[0].toString(), QString());
            // Only two values were given for 6 March, so the third slot reads back as NULL.
            QVERIFY(record.times[2].isNull());
        }
    }

    int stored = 0;
    const RunResult result = runDetail(
        db,
        ReportEmployee{u"E1"_s, u"Ann Lee"_s},
        QDate(2008, 3, 1),
        QDate(2008, 3, 31),
        [&stored](const QVariantList &, QString *) { return ++stored, true; },
        nullptr);
    QCOMPARE(result.status, RunStatus::IncompletePair);
    QCOMPARE(result.day, QDate(2008, 3, 6));
    QCOMPARE(stored, 1);
}

// A null wage makes its own line null and the total null, while the other line is still computed:
// 12 × 10.5 = 126. In the last case 4 × 7.25 = 29.00 plus 0.18 gives 29.18.
void TestPayrollRule::earningsWithNullWages()
{
    const PeriodHours hours{19, 12, 7};
    Earnings e = computeEarnings(hours, 10.5, QVariant());
    QCOMPARE(e.regular, QVariant(126.0));
    QVERIFY(e.overtime.isNull());
    QVERIFY(e.total.isNull());
    e = computeEarnings(hours, QVariant(), 15.0);
    QVERIFY(e.regular.isNull());
    QCOMPARE(e.overtime, QVariant(105.0));
    QVERIFY(e.total.isNull());
    // Rounded to cents: 0.0167 × 10.875 = 0.1816125.
    e = computeEarnings(PeriodHours{4.0167, 4, 0.0167}, 7.25, 10.875);
    QCOMPARE(TextForms::number(e.overtime.toDouble()), u"0.18"_s);
    QCOMPARE(TextForms::number(e.total.toDouble()), u"29.18"_s);
}

// Rounding is half away from zero on the exact product, so 5 × 10.333 = 51.665 gives 5167. Other
// rows: 0.25 × 15.55 = 3.8875 gives 389, and 8.3333 × 18.75 = 156.249375 gives 15625.
void TestPayrollRule::earningsRoundedToCents_data()
{
    QTest::addColumn<double>("hours");
    QTest::addColumn<double>("rate");
    QTest::addColumn<qint64>("cents");

    // Exact halves, which a double holds just below or above the half.
    QTest::newRow("51.665 rounds up") << 5.0 << 10.333 << qint64(5167);
    QTest::newRow("0.125 rounds up") << 0.5 << 0.25 << qint64(13);
    QTest::newRow("1.005 rounds up") << 1.0 << 1.005 << qint64(101);
    QTest::newRow("2.675 rounds up") << 2.5 << 1.07 << qint64(268);
    QTest::newRow("43.68165 rounds down") << 4.0167 << 10.875 << qint64(4368);
    QTest::newRow("51.6649 rounds down") << 0.0001 << 516649.0 << qint64(5166);
    QTest::newRow("a quarter of an hour at 15.55") << 0.25 << 15.55 << qint64(389);
    QTest::newRow("whole amounts stay") << 12.0 << 10.0 << qint64(12000);
    QTest::newRow("no hours") << 0.0 << 17.35 << qint64(0);
    QTest::newRow("four-decimal hours") << 8.3333 << 18.75 << qint64(15625);
    // The negative half also rounds away from zero: -51.665 gives -5167.
    QTest::newRow("negative half away from zero") << 5.0 << -10.333 << qint64(-5167);
    // 9999.9999 × 0.01 = 99.999999, which rounds up to 10000 cents.
    QTest::newRow("many hours at a small rate") << 9999.9999 << 0.01 << qint64(10000);
}

void TestPayrollRule::earningsRoundedToCents()
{
    QFETCH(double, hours);
    QFETCH(double, rate);
    QFETCH(qint64, cents);
    QCOMPARE(Money::earningsCents(hours, rate), cents);
}

void TestPayrollRule::totalIsTheSumOfTheRoundedLines()
{
    // 5 × 8.267 = 41.335 and 0.5 × 46.49 = 23.245: the unrounded total 64.58 would not be the
    // sum of the two lines as shown.
    const Earnings e = computeEarnings(PeriodHours{5.5, 5, 0.5}, 8.267, 46.49);
    QCOMPARE(Money::display(e.regular), u"41.34"_s);
    QCOMPARE(Money::display(e.overtime), u"23.25"_s);
    QCOMPARE(Money::display(e.total), u"64.59"_s);
    // The rule under test: the total's cents equal the sum of the lines' cents.
    QCOMPARE(Money::cents(e.total.toDouble()),
             Money::cents(e.regular.toDouble()) + Money::cents(e.overtime.toDouble()));

    // A run's totals add the rounded lines of every employee the same way.
    qint64 sum = 0;
    // Three lines rounded on their own come to 3 cents.
    for (int i = 0; i < 3; ++i)
        sum += Money::earningsCents(1.0, 0.005); // 0.005 → 0.01 each
    QCOMPARE(Money::centsText(sum), u"0.03"_s);
}

// Money shows at least two decimals and keeps more when the value has them (10.333). An integer
// gains .00, and null gives a null QString.
void TestPayrollRule::moneyText_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QString>("text");

    QTest::newRow("wage 15.5") << QVariant(15.5) << u"15.50"_s;
    QTest::newRow("whole wage") << QVariant(10.0) << u"10.00"_s;
    QTest::newRow("two decimals") << QVariant(18.75) << u"18.75"_s;
    QTest::newRow("a rate with three decimals shows them") << QVariant(10.333) << u"10.333"_s;
    QTest::newRow("cents") << QVariant(0.05) << u"0.05"_s;
    QTest::newRow("zero") << QVariant(0.0) << u"0.00"_s;
    QTest::newRow("negative") << QVariant(-3.5) << u"-3.50"_s;
    QTest::newRow("large") << QVariant(1234567.8) << u"1234567.80"_s;
    QTest::newRow("an integer column") << QVariant(qlonglong(12)) << u"12.00"_s;
    QTest::newRow("null is empty") << QVariant() << QString();
}

void TestPayrollRule::moneyText()
{
    QFETCH(QVariant, value);
    QFETCH(QString, text);
    QCOMPARE(Money::display(value), text);
}

// Fields with a comma, quote or newline are quoted and inner quotes doubled; the newline inside a
// field stays LF. Rows end in CRLF, dates are dd/MM/yyyy, null is empty, ot_wage gets two decimals
// and 120.0 hours is written 120.
void TestPayrollRule::csvQuoting()
{
    const QString csv
        = payrollCsv({u"emp_id"_s, u"emp_name"_s, u"work_hours"_s, u"rsdate"_s, u"ot_wage"_s},
                     {{u"A1"_s, u"Lee, Ann"_s, 4.0167, QDate(2008, 3, 5), QVariant()},
                      {u"B\"2"_s, u"two\nlines"_s, 120.0, QVariant(), 12.5}});
    QCOMPARE(csv,
             u"emp_id,emp_name,work_hours,rsdate,ot_wage\r\n"
             "A1,\"Lee, Ann\",4.0167,05/03/2008,\r\n"
             "\"B\"\"2\",\"two\nlines\",120,,12.50\r\n"_s);
}

// Money columns are known by their header name: wage and tot_earnings get two decimals, while
// regular, an hours column, is written in general form.
void TestPayrollRule::csvMoneyColumns()
{
    // Money columns with two decimals, hours in general form, whatever else as it is.
    const QString csv
        = payrollCsv({u"emp_id"_s, u"wage"_s, u"regular"_s, u"tot_earnings"_s},
                     {{u"A1"_s, 15.5, 12.0, 51.67}, {u"A2"_s, 10.0, 4.0167, QVariant()}});
    QCOMPARE(csv,
             u"emp_id,wage,regular,tot_earnings\r\n"
             "A1,15.50,12,51.67\r\n"
             "A2,10.00,4.0167,\r\n"_s);
}

// Text starting with =, +, -, @, tab or carriage return gets a leading apostrophe, and the usual
// quoting then applies to the result. Numbers are never prefixed, even negative ones.
void TestPayrollRule::csvFormulaCells_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<bool>("money");
    QTest::addColumn<QString>("written");

    QTest::newRow("=") << t("=HYPERLINK(\"http://x\")") << false
                       << u"\"'=HYPERLINK(\"\"http://x\"\")\""_s;
    QTest::newRow("+") << t("+1+1") << false << u"'+1+1"_s;
    QTest::newRow("-") << t("-2+3") << false << u"'-2+3"_s;
    QTest::newRow("@") << t("@SUM(A1)") << false << u"'@SUM(A1)"_s;
    QTest::newRow("tab") << t("\t=1") << false << u"'\t=1"_s;
    QTest::newRow("carriage return") << t("\r=1") << false << u"\"'\r=1\""_s;
    QTest::newRow("inside is harmless") << t("Lee=Ann") << false << u"Lee=Ann"_s;
    QTest::newRow("plain text") << t("Ann") << false << u"Ann"_s;
    QTest::newRow("negative number") << QVariant(-3.5) << false << u"-3.5"_s;
    QTest::newRow("negative money") << QVariant(-3.5) << true << u"-3.50"_s;
    QTest::newRow("whole number") << QVariant(qlonglong(-7)) << false << u"-7"_s;
    QTest::newRow("empty text") << t("") << false << QString();
}

// The money flag picks a money column (wage) or a text column (emp_name). The expected output is
// the header line and the single cell, each ending in CRLF.
void TestPayrollRule::csvFormulaCells()
{
    QFETCH(QVariant, value);
    QFETCH(bool, money);
    QFETCH(QString, written);
    const QString column = money ? u"wage"_s : u"emp_name"_s;
    QCOMPARE(payrollCsv({column}, {{value}}), column + u"\r\n"_s + written + u"\r\n"_s);
}

// Builds a main that runs every private slot without a GUI application. The moc include is needed
// because the Q_OBJECT class is declared in this .cpp.
QTEST_GUILESS_MAIN(TestPayrollRule)
#include "tst_payrollrule.moc"
