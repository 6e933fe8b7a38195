#include "payroll/report.h"
#include "payroll/reportlayouts.h"
#include "rules/payrollcsv.h"
#include "rules/payrollrun.h"
#include "rules/payrules.h"
#include "store/database.h"
#include "store/textforms.h"
#include "tests/support/tempdatabase.h"

#include <QTest>

using namespace Qt::StringLiterals;

// The payroll runs under pay rules other than "part", on a real database.
class TestPayRulesReports : public QObject
{
    Q_OBJECT

private slots:
    void summaryWithDoubleTime();
    void summaryUnderPartOnly();
    void summaryPaysTheWeekCutByFrom();
    void detailShowsTheSplitAndWhy();
    void detailStopsAtAnIncompletePair();
    void workedWeekOfAnEmployee();
    void summaryLayoutAndCsvGainDoubleTime();
};

namespace {

// 2 March 2026 is a Monday.
const QDate Monday(2026, 3, 2);

QVariant t(const char *text)
{
    return QString::fromLatin1(text);
}

// Each employee on the set named for them, "part" for anyone else.
class RulesByEmployee final : public PayRulesInForce
{
public:
    RulesByEmployee(QHash<QString, QString> sets, Qt::DayOfWeek weekStart = Qt::Monday)
        : mSets(std::move(sets))
        , mWeekStart(weekStart)
    {}
    PayRuleSet ruleSetFor(const QString &empId, const QDate &) const override
    {
        return PayRuleSet::preset(mSets.value(empId, u"part"_s)).value_or(PayRuleSet::part());
    }
    Qt::DayOfWeek weekStart() const override { return mWeekStart; }

private:
    QHash<QString, QString> mSets;
    Qt::DayOfWeek mWeekStart;
};

struct Collected
{
    RunResult result;
    QList<QVariantList> rows;
};

Collected summary(Database &db,
                  const QStringList &ids,
                  const QDate &from,
                  const QDate &to,
                  const PayRulesInForce &rules)
{
    QList<ReportEmployee> employees;
    for (const QString &id : ids)
        employees << ReportEmployee{id, QString()};
    Collected collected;
    collected.result = runSummary(
        db,
        employees,
        from,
        to,
        [&collected](const QVariantList &row, QString *) {
            collected.rows << row;
            return true;
        },
        &rules);
    return collected;
}

Collected detail(Database &db,
                 const QString &id,
                 const QDate &from,
                 const QDate &to,
                 const PayRulesInForce &rules,
                 DetailTotals *totals)
{
    Collected collected;
    collected.result = runDetail(
        db,
        ReportEmployee{id, QString()},
        from,
        to,
        [&collected](const QVariantList &row, QString *) {
            collected.rows << row;
            return true;
        },
        totals,
        &rules);
    return collected;
}

QVariant column(const QVariantList &row, const QStringList &columns, const QString &name)
{
    return row.value(columns.indexOf(name));
}

QString number(const QVariant &value)
{
    return value.isNull() ? u"NULL"_s : TextForms::number(value.toDouble());
}

} // namespace

void TestPayRulesReports::summaryWithDoubleTime()
{
    TestStore store;
    Database &db = store.db;
    // E1 follows california without a double-time wage of its own: twice 10.
    QVERIFY(addEmployee(
        db, u"E1"_s, u"Lee"_s, u"Ann"_s, {{u"reg_wage"_s, 10.0}, {u"ot_wage"_s, 15.0}}));
    // 13 h: 8 regular, 4 overtime, 1 double time; 9 h: 8 and 1.
    QVERIFY(addTimesheet(db, u"E1"_s, Monday, {t("06:00:00"), t("19:00:00")}));
    QVERIFY(addTimesheet(db, u"E1"_s, Monday.addDays(1), {t("08:00:00"), t("17:00:00")}));
    // E2 stays on part, with a double-time wage that it has no use for.
    QVERIFY(addEmployee(db,
                        u"E2"_s,
                        u"Park"_s,
                        u"Bo"_s,
                        {{u"reg_wage"_s, 12.0}, {u"ot_wage"_s, 18.0}, {u"dt_wage"_s, 30.0}}));
    QVERIFY(addTimesheet(db, u"E2"_s, Monday, {t("08:00:00"), t("17:30:00")}));
    // E3 follows california with a double-time wage of its own: 14 h is 8, 4 and 2.
    QVERIFY(addEmployee(db,
                        u"E3"_s,
                        u"Cruz"_s,
                        u"Di"_s,
                        {{u"reg_wage"_s, 10.333}, {u"ot_wage"_s, 15.0}, {u"dt_wage"_s, 25.0}}));
    QVERIFY(addTimesheet(db, u"E3"_s, Monday, {t("06:00:00"), t("20:00:00")}));

    const RulesByEmployee rules({{u"E1"_s, u"california"_s}, {u"E3"_s, u"california"_s}});
    const Collected run
        = summary(db, {u"E1"_s, u"E2"_s, u"E3"_s}, Monday, Monday.addDays(6), rules);
    QVERIFY2(run.result.ok(), qPrintable(run.result.reason()));
    QVERIFY(run.result.doubleTime);
    QCOMPARE(run.rows.size(), 3);

    const QStringList columns = summaryColumns(true);
    QCOMPARE(columns.mid(columns.size() - 3),
             QStringList({u"dt"_s, u"dt_wage"_s, u"dt_earnings"_s}));
    QCOMPARE(columns.mid(0, columns.size() - 3), summaryColumns());
    const auto row = [&](int r, const char *name) {
        return number(column(run.rows[r], columns, QString::fromLatin1(name)));
    };
    QCOMPARE(row(0, "work_hours"), u"22"_s);
    QCOMPARE(row(0, "regular"), u"16"_s);
    QCOMPARE(row(0, "ot"), u"5"_s);
    QCOMPARE(row(0, "dt"), u"1"_s);
    QCOMPARE(row(0, "dt_wage"), u"20"_s);
    QCOMPARE(row(0, "reg_earnings"), u"160"_s);
    QCOMPARE(row(0, "ot_earnings"), u"75"_s);
    QCOMPARE(row(0, "dt_earnings"), u"20"_s);
    QCOMPARE(row(0, "tot_earnings"), u"255"_s);

    // Part's figures, as the pair rule gives them, and no double time.
    QCOMPARE(row(1, "regular"), u"4"_s);
    QCOMPARE(row(1, "ot"), u"5.5"_s);
    QCOMPARE(row(1, "dt"), u"0"_s);
    QCOMPARE(row(1, "dt_wage"), u"30"_s);
    QCOMPARE(row(1, "dt_earnings"), u"0"_s);
    QCOMPARE(row(1, "tot_earnings"), u"147"_s);

    // 8 x 10.333 = 82.664 -> 82.66; 4 x 15 = 60; 2 x 25 = 50: 192.66.
    QCOMPARE(row(2, "reg_earnings"), u"82.66"_s);
    QCOMPARE(row(2, "dt"), u"2"_s);
    QCOMPARE(row(2, "dt_earnings"), u"50"_s);
    QCOMPARE(row(2, "tot_earnings"), u"192.66"_s);

    // The same rows through the work table, as the window stores them.
    WorkTable table(db, u"summary"_s);
    QVERIFY(table.clear());
    for (const QVariantList &values : run.rows)
        QVERIFY2(table.append(values), qPrintable(table.errorString()));
    QCOMPARE(number(queryValue(db, u"SELECT dt_earnings FROM summary WHERE emp_id = 'E1'"_s)),
             u"20"_s);
}

// With every employee on part the run is as it always was: no double time, the old columns.
void TestPayRulesReports::summaryUnderPartOnly()
{
    TestStore store;
    Database &db = store.db;
    QVERIFY(addEmployee(
        db, u"E1"_s, u"Lee"_s, u"Ann"_s, {{u"reg_wage"_s, 10.0}, {u"ot_wage"_s, 15.0}}));
    QVERIFY(addTimesheet(db, u"E1"_s, Monday, {t("06:00:00"), t("19:00:00")}));

    const PartRulesOnly part;
    const Collected run = summary(db, {u"E1"_s}, Monday, Monday.addDays(6), part);
    QVERIFY(run.result.ok());
    QVERIFY(!run.result.doubleTime);
    const QStringList columns = summaryColumns(run.result.doubleTime);
    QCOMPARE(columns,
             QStringList({u"emp_id"_s,
                          u"emp_name"_s,
                          u"work_hours"_s,
                          u"wage"_s,
                          u"ot_wage"_s,
                          u"regular"_s,
                          u"ot"_s,
                          u"tot_earnings"_s,
                          u"ot_earnings"_s,
                          u"reg_earnings"_s}));
    QCOMPARE(number(column(run.rows[0], columns, u"regular"_s)), u"4"_s);
    QCOMPARE(number(column(run.rows[0], columns, u"ot"_s)), u"9"_s);
    QCOMPARE(number(column(run.rows[0], columns, u"tot_earnings"_s)), u"175"_s);
    QCOMPARE(detailColumns(false).size(), 7);

    // The rules the database holds are part until it keeps others.
    QString error;
    const std::unique_ptr<PayRulesInForce> held = loadPayRules(db, &error);
    QVERIFY2(held, qPrintable(error));
    QVERIFY(held->partOnly(u"E1"_s, Monday, Monday.addDays(6)));
}

// A report from Thursday pays the overtime the whole week would: Monday to Wednesday, outside
// the report, make 30 of the week's 40 regular hours.
void TestPayRulesReports::summaryPaysTheWeekCutByFrom()
{
    TestStore store;
    Database &db = store.db;
    QVERIFY(addEmployee(
        db, u"E1"_s, u"Lee"_s, u"Ann"_s, {{u"reg_wage"_s, 10.0}, {u"ot_wage"_s, 15.0}}));
    for (int day = 0; day < 4; ++day)
        QVERIFY(addTimesheet(db, u"E1"_s, Monday.addDays(day), {t("08:00:00"), t("18:00:00")}));
    QVERIFY(addTimesheet(db, u"E1"_s, Monday.addDays(4), {t("08:00:00"), t("13:00:00")}));

    const RulesByEmployee rules({{u"E1"_s, u"us-federal"_s}});
    const QStringList columns = summaryColumns(true);
    Collected run = summary(db, {u"E1"_s}, Monday.addDays(3), Monday.addDays(6), rules);
    QVERIFY(run.result.ok());
    QCOMPARE(number(column(run.rows[0], columns, u"work_hours"_s)), u"15"_s);
    QCOMPARE(number(column(run.rows[0], columns, u"regular"_s)), u"10"_s);
    QCOMPARE(number(column(run.rows[0], columns, u"ot"_s)), u"5"_s);

    // With workweeks from Thursday the same days start a week of their own.
    const RulesByEmployee fromThursday({{u"E1"_s, u"us-federal"_s}}, Qt::Thursday);
    run = summary(db, {u"E1"_s}, Monday.addDays(3), Monday.addDays(6), fromThursday);
    QVERIFY(run.result.ok());
    QCOMPARE(number(column(run.rows[0], columns, u"regular"_s)), u"15"_s);
    QCOMPARE(number(column(run.rows[0], columns, u"ot"_s)), u"0"_s);
}

void TestPayRulesReports::detailShowsTheSplitAndWhy()
{
    TestStore store;
    Database &db = store.db;
    QVERIFY(addEmployee(
        db, u"E1"_s, u"Lee"_s, u"Ann"_s, {{u"reg_wage"_s, 10.0}, {u"ot_wage"_s, 15.0}}));
    // Typed afternoon first: the rows come in the order worked.
    QVERIFY(addTimesheet(
        db, u"E1"_s, Monday, {t("13:00:00"), t("20:00:00"), t("06:00:00"), t("12:00:00")}));
    // A night shift, 8 h of Tuesday.
    QVERIFY(addTimesheet(db, u"E1"_s, Monday.addDays(1), {t("22:00:00"), t("06:00:00")}));

    const RulesByEmployee rules({{u"E1"_s, u"california"_s}});
    DetailTotals totals;
    const Collected run = detail(db, u"E1"_s, Monday, Monday.addDays(6), rules, &totals);
    QVERIFY2(run.result.ok(), qPrintable(run.result.reason()));
    QVERIFY(run.result.doubleTime);
    QCOMPARE(run.rows.size(), 3);

    const QStringList columns = detailColumns(true);
    QCOMPARE(columns.mid(columns.size() - 2), QStringList({u"dt"_s, u"reasons"_s}));
    const auto cell = [&](int r, const QString &name) {
        return column(run.rows[r], columns, name);
    };
    QCOMPARE(cell(0, u"in1"_s).toString(), u"06:00:00"_s);
    QCOMPARE(number(cell(0, u"regular"_s)), u"6"_s);
    QCOMPARE(cell(0, u"reasons"_s).toString(), QString());
    QCOMPARE(cell(1, u"in1"_s).toString(), u"13:00:00"_s);
    QCOMPARE(number(cell(1, u"regular"_s)), u"2"_s);
    QCOMPARE(number(cell(1, u"rsot"_s)), u"4"_s);
    QCOMPARE(number(cell(1, u"dt"_s)), u"1"_s);
    QCOMPARE(cell(1, u"reasons"_s).toString(), u"day over 8 h; double time over 12 h"_s);
    QCOMPARE(cell(2, u"rsdate"_s).toDate(), Monday.addDays(1));
    QCOMPARE(number(cell(2, u"work_hours"_s)), u"8"_s);
    QCOMPARE(cell(2, u"reasons"_s).toString(), u"ends next day"_s);

    QVERIFY(totals.doubleTime);
    QCOMPARE(number(totals.hours.work), u"21"_s);
    QCOMPARE(number(totals.hours.regular), u"16"_s);
    QCOMPARE(number(totals.hours.overtime), u"4"_s);
    QCOMPARE(number(totals.hours.doubleTime), u"1"_s);
    QCOMPARE(number(totals.dtWage), u"20"_s);
    // 160 + 60 + 20.
    QCOMPARE(number(totals.earnings.total), u"240"_s);
}

// The rows before the day of the incomplete pair are handed on; the run stops there.
void TestPayRulesReports::detailStopsAtAnIncompletePair()
{
    TestStore store;
    Database &db = store.db;
    QVERIFY(addEmployee(
        db, u"E1"_s, u"Lee"_s, u"Ann"_s, {{u"reg_wage"_s, 10.0}, {u"ot_wage"_s, 15.0}}));
    QVERIFY(addTimesheet(db, u"E1"_s, Monday, {t("08:00:00"), t("16:00:00")}));
    QVERIFY(addTimesheet(db, u"E1"_s, Monday.addDays(1), {t("08:00:00"), QVariant()}));
    QVERIFY(addTimesheet(db, u"E1"_s, Monday.addDays(2), {t("08:00:00"), t("16:00:00")}));

    const RulesByEmployee rules({{u"E1"_s, u"us-federal"_s}});
    const Collected run = detail(db, u"E1"_s, Monday, Monday.addDays(6), rules, nullptr);
    QCOMPARE(run.result.status, RunStatus::IncompletePair);
    QCOMPARE(run.result.day, Monday.addDays(1));
    QCOMPARE(run.rows.size(), 1);

    // The summary goes on without it.
    const Collected sums = summary(db, {u"E1"_s}, Monday, Monday.addDays(6), rules);
    QVERIFY(sums.result.ok());
    QCOMPARE(number(column(sums.rows[0], summaryColumns(true), u"work_hours"_s)), u"16"_s);
}

// What the pay rules window shows for an employee's week under a set not yet saved.
void TestPayRulesReports::workedWeekOfAnEmployee()
{
    TestStore store;
    Database &db = store.db;
    QVERIFY(addEmployee(db, u"E1"_s, u"Lee"_s, u"Ann"_s));
    for (int day = 0; day < 6; ++day)
        QVERIFY(addTimesheet(db, u"E1"_s, Monday.addDays(day), {t("08:00:00"), t("17:00:00")}));
    // Another week and another employee stay out of it.
    QVERIFY(addTimesheet(db, u"E1"_s, Monday.addDays(7), {t("08:00:00"), t("17:00:00")}));
    QVERIFY(addEmployee(db, u"E2"_s, u"Park"_s, u"Bo"_s));
    QVERIFY(addTimesheet(db, u"E2"_s, Monday, {t("08:00:00"), t("17:00:00")}));

    PayComputation week;
    QString error;
    QVERIFY2(workedWeek(db,
                        u"E1"_s,
                        Monday.addDays(3),
                        *PayRuleSet::preset(u"california"_s),
                        Qt::Monday,
                        &week,
                        &error),
             qPrintable(error));
    QCOMPARE(week.days.size(), size_t(6));
    QCOMPARE(week.days.front().day, Monday);
    QCOMPARE(number(week.days.front().hours.regular), u"8"_s);
    QCOMPARE(number(week.days.front().hours.overtime), u"1"_s);
    // Saturday's regular hours are beyond the week's 40.
    QCOMPARE(number(week.days.back().hours.regular), u"0"_s);
    QCOMPARE(number(week.days.back().hours.overtime), u"9"_s);
    QCOMPARE(number(week.paid.overtime), u"14"_s);

    QVERIFY(workedWeek(db, u"E1"_s, Monday, PayRuleSet::part(), Qt::Monday, &week, &error));
    QCOMPARE(number(week.paid.regular), u"24"_s);
    QCOMPARE(number(week.paid.overtime), u"30"_s);
}

void TestPayRulesReports::summaryLayoutAndCsvGainDoubleTime()
{
    const auto texts = [](const Report::Layout &layout) {
        QStringList all;
        for (const Report::Section &section : layout.sections) {
            for (const Report::Item &item : section.items)
                all << item.text << item.field;
        }
        return all;
    };
    const QStringList plain = texts(summaryLayout());
    QVERIFY(!plain.contains(u"Double Time Hours"_s));
    QVERIFY(!plain.contains(u"dt"_s));
    const QStringList withDoubleTime = texts(summaryLayout(true));
    QVERIFY(withDoubleTime.contains(u"Double Time Hours"_s));
    QVERIFY(withDoubleTime.contains(u"Double Time Earnings"_s));
    QVERIFY(withDoubleTime.contains(u"dt"_s));
    QVERIFY(withDoubleTime.contains(u"dt_earnings"_s));
    QVERIFY(texts(detailLayout(true)).contains(u"reasons"_s));
    QVERIFY(!texts(detailLayout()).contains(u"reasons"_s));

    // The columns moved or added for double time overlap nothing.
    const QStringList placed{u"Label11"_s,
                             u"Label12"_s,
                             u"LabelDt"_s,
                             u"Text3"_s,
                             u"Text4"_s,
                             u"Text5"_s,
                             u"Text6"_s,
                             u"Text7"_s,
                             u"Text8"_s,
                             u"Text9"_s,
                             u"Text10"_s,
                             u"TextDt1"_s,
                             u"TextDt2"_s,
                             u"TextDtWage"_s,
                             u"TextDtEarnings"_s,
                             u"LabelDtEarnings"_s,
                             u"TotalsRegular"_s,
                             u"TotalsOvertime"_s,
                             u"TotalsDoubleTime"_s,
                             u"TotalsRegEarnings"_s,
                             u"TotalsOtEarnings"_s,
                             u"TotalsDtEarnings"_s};
    int checked = 0;
    for (const Report::Section &section : summaryLayout(true).sections) {
        for (const Report::Item &a : section.items) {
            if (!placed.contains(a.name))
                continue;
            ++checked;
            for (const Report::Item &b : section.items) {
                if (&a == &b || b.kind == Report::ItemKind::Line
                    || b.kind == Report::ItemKind::Shape)
                    continue;
                QVERIFY2(!a.rect.intersects(b.rect),
                         qPrintable(u"%1 overlaps %2"_s.arg(a.name, b.name)));
            }
        }
    }
    QCOMPARE(checked, placed.size());

    const QStringList columns = summaryColumns(true);
    const QString csv = payrollCsv(
        columns,
        {{u"E1"_s, u"Ann Lee"_s, 22.0, 10.0, 15.0, 16.0, 5.0, 255.0, 75.0, 160.0, 1.0, 20.0, 20.0}},
        columnHeadings(columns));
    const QStringList lines = csv.split(u"\r\n"_s);
    QVERIFY(lines[0].endsWith(
        u",Total Earnings,Overtime Earnings,Regular Earnings,Double Time Hours,Double Time Wage,"
        "Double Time Earnings"_s));
    QVERIFY(lines[1].endsWith(u",255.00,75.00,160.00,1,20.00,20.00"_s));
}

QTEST_MAIN(TestPayRulesReports)
#include "tst_payrulesreports.moc"
