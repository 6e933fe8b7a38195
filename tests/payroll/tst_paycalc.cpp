#include "rules/paycalc.h"
#include "rules/payrollrule.h"
#include "rules/payrules.h"
#include "store/textforms.h"

#include <QTest>

#include <map>

using namespace Qt::StringLiterals;

class TestPayCalc : public QObject
{
    Q_OBJECT

private slots:
    void workedWeeks_data();
    void workedWeeks();
    void pairRulesGiveThePairRule();
    void roundingHalfway_data();
    void roundingHalfway();
    void roundedPairsShowBothTimes();
    void roundingStaysNeutral_data();
    void roundingStaysNeutral();
    void mealDeduction_data();
    void mealDeduction();
    void incompletePairs();
    void daysSplitInTheOrderWorked();
};

namespace {

// The first Monday of the weeks the tables speak of: 2 March 2026.
const QDate Monday(2026, 3, 2);

// "Mon".."Sun" for that week, "Mon2".."Sun2" for the next, "Sun0" for the Sunday before.
QDate dayOf(const QString &word)
{
    static const QStringList names{
        u"Mon"_s, u"Tue"_s, u"Wed"_s, u"Thu"_s, u"Fri"_s, u"Sat"_s, u"Sun"_s};
    const int index = int(names.indexOf(word.left(3)));
    if (index < 0)
        return QDate();
    const QString week = word.mid(3);
    const int weeks = week.isEmpty() ? 0 : week.toInt() - 1;
    return Monday.addDays(index + 7 * weeks);
}

int secondsOf(const QString &text)
{
    return text.isEmpty() ? EmptySlot : TextForms::secondsOfDay(text);
}

// "Mon 08:00-12:00 12:30-17:00; Tue 22:00-06:00": one record per part, up to three pairs; "08:00-"
// is an in time without an out time.
std::vector<PayRecord> recordsOf(const QString &text)
{
    std::vector<PayRecord> records;
    for (const QString &part : text.split(u';', Qt::SkipEmptyParts)) {
        const QStringList words = part.split(u' ', Qt::SkipEmptyParts);
        PayRecord record;
        record.day = dayOf(words.value(0));
        record.times.fill(EmptySlot);
        for (qsizetype p = 1; p < words.size() && p <= 3; ++p) {
            const QStringList times = words[p].split(u'-');
            record.times[size_t(2 * (p - 1))] = secondsOf(times.value(0));
            record.times[size_t(2 * (p - 1) + 1)] = secondsOf(times.value(1));
        }
        records.push_back(record);
    }
    return records;
}

PayRuleSet ruleSetOf(const QString &text)
{
    const QStringList words = text.split(u' ', Qt::SkipEmptyParts);
    PayRuleSet rules = PayRuleSet::preset(words.value(0)).value_or(PayRuleSet());
    QString error;
    if (!rules.apply(words.mid(1), &error))
        qFatal("bad rules in the table: %s", qPrintable(error));
    return rules;
}

// "us-federal | Thu california": the rules from the first day on, then each "DAY set" from that
// day on.
RulesForDay rulesOf(const QString &text)
{
    std::map<QDate, PayRuleSet> changes;
    const QStringList parts = text.split(u'|');
    changes[QDate(1900, 1, 1)] = ruleSetOf(parts.first());
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const QString part = parts[i].trimmed();
        const qsizetype blank = part.indexOf(u' ');
        changes[dayOf(part.left(blank))] = ruleSetOf(part.mid(blank + 1));
    }
    return [changes](const QDate &day) {
        auto it = changes.upper_bound(day);
        return std::prev(it)->second;
    };
}

QString hoursText(double hours)
{
    return TextForms::number(hours);
}

} // namespace

// Each row is worked out by hand from the law's own wording:
// - FLSA: hours beyond 40 in the workweek are overtime (29 U.S.C. 207(a)); the workweek stands
//   alone and is seven consecutive days from a fixed start (29 CFR 778.104, 778.105).
// - California: over 8 h in a day or 40 h in a week is overtime, over 12 h in a day double
//   time; on the seventh day of work in a workweek the first 8 h are overtime and the rest double
//   time (Labor Code 510(a)); weekly overtime counts only the regular hours, so a daily overtime
//   hour is not counted again.
void TestPayCalc::workedWeeks_data()
{
    QTest::addColumn<QString>("records");
    QTest::addColumn<QString>("rules");
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    QTest::addColumn<int>("weekStart");
    QTest::addColumn<double>("regular");
    QTest::addColumn<double>("overtime");
    QTest::addColumn<double>("doubleTime");

    const QString week45 = u"Mon 08:00-18:00; Tue 08:00-18:00; Wed 08:00-18:00; Thu 08:00-18:00;"
                           " Fri 08:00-13:00"_s;
    const int mon = Qt::Monday;

    // 4 x 10 h + 5 h = 45 h: 40 regular, 5 overtime.
    QTest::newRow("45 h week, us-federal")
        << week45 << u"us-federal"_s << u"Mon"_s << u"Sun"_s << mon << 40.0 << 5.0 << 0.0;
    // Per pair: 4 x (4 + 6) + (4 + 1).
    QTest::newRow("45 h week, part")
        << week45 << u"part"_s << u"Mon"_s << u"Sun"_s << mon << 20.0 << 25.0 << 0.0;
    // 2 h over 8 on each of four days; 37 regular hours stay under 40.
    QTest::newRow("45 h week, california")
        << week45 << u"california"_s << u"Mon"_s << u"Sun"_s << mon << 37.0 << 8.0 << 0.0;
    // Mon-Wed make 30 regular hours before From; Thu fills the week to 40, Fri is all overtime.
    QTest::newRow("45 h week cut by From, us-federal")
        << week45 << u"us-federal"_s << u"Thu"_s << u"Sun"_s << mon << 10.0 << 5.0 << 0.0;
    QTest::newRow("45 h week cut by From on its last day")
        << week45 << u"us-federal"_s << u"Fri"_s << u"Fri"_s << mon << 0.0 << 5.0 << 0.0;
    // The same days under part: what came before From changes nothing.
    QTest::newRow("45 h week cut by From, part")
        << week45 << u"part"_s << u"Thu"_s << u"Sun"_s << mon << 8.0 << 7.0 << 0.0;
    // Weeks from Wednesday: Mon-Tue (20 h) and Wed-Fri (25 h) lie in two workweeks.
    QTest::newRow("45 h over two workweeks from Wednesday")
        << week45 << u"us-federal"_s << u"Mon"_s << u"Sun"_s << int(Qt::Wednesday) << 45.0 << 0.0
        << 0.0;

    // 13 h: 8 regular, 4 overtime (8 to 12), 1 double time.
    QTest::newRow("13 h day, california") << u"Mon 06:00-19:00"_s << u"california"_s << u"Mon"_s
                                          << u"Sun"_s << mon << 8.0 << 4.0 << 1.0;
    QTest::newRow("13 h day, us-federal") << u"Mon 06:00-19:00"_s << u"us-federal"_s << u"Mon"_s
                                          << u"Sun"_s << mon << 13.0 << 0.0 << 0.0;
    QTest::newRow("13 h day, part")
        << u"Mon 06:00-19:00"_s << u"part"_s << u"Mon"_s << u"Sun"_s << mon << 4.0 << 9.0 << 0.0;

    const QString sixNines = u"Mon 08:00-17:00; Tue 08:00-17:00; Wed 08:00-17:00;"
                             " Thu 08:00-17:00; Fri 08:00-17:00; Sat 08:00-17:00"_s;
    // Daily: 6 x (8 + 1). Weekly: 48 regular hours, 8 beyond 40 (Saturday's) become overtime.
    // Counting the daily hours again would give 20 overtime hours for 54 worked.
    QTest::newRow("6 x 9 h, california")
        << sixNines << u"california"_s << u"Mon"_s << u"Sun"_s << mon << 40.0 << 14.0 << 0.0;
    QTest::newRow("6 x 9 h, us-federal")
        << sixNines << u"us-federal"_s << u"Mon"_s << u"Sun"_s << mon << 40.0 << 14.0 << 0.0;
    QTest::newRow("6 x 9 h, part")
        << sixNines << u"part"_s << u"Mon"_s << u"Sun"_s << mon << 24.0 << 30.0 << 0.0;

    // As above, and Sunday is the seventh day of work: its first 8 h overtime, the 9th double.
    QTest::newRow("7 x 9 h, california") << sixNines + u"; Sun 08:00-17:00"_s << u"california"_s
                                         << u"Mon"_s << u"Sun"_s << mon << 40.0 << 22.0 << 1.0;
    // 7 x 6 h: no daily or weekly overtime; the seventh day is overtime all the same.
    QTest::newRow("7 x 6 h, california")
        << u"Mon 08:00-14:00; Tue 08:00-14:00; Wed 08:00-14:00; Thu 08:00-14:00;"
           " Fri 08:00-14:00; Sat 08:00-14:00; Sun 08:00-14:00"_s
        << u"california"_s << u"Mon"_s << u"Sun"_s << mon << 36.0 << 6.0 << 0.0;
    // Seven days of work across two workweeks are no seventh day.
    QTest::newRow("7 x 6 h over two workweeks, california")
        << u"Wed 08:00-14:00; Thu 08:00-14:00; Fri 08:00-14:00; Sat 08:00-14:00;"
           " Sun 08:00-14:00; Mon2 08:00-14:00; Tue2 08:00-14:00"_s
        << u"california"_s << u"Mon"_s << u"Sun2"_s << mon << 42.0 << 0.0 << 0.0;

    // 22:00 to 06:00 is 8 h of the day it began.
    QTest::newRow("night shift, us-federal") << u"Mon 22:00-06:00"_s << u"us-federal"_s << u"Mon"_s
                                             << u"Sun"_s << mon << 8.0 << 0.0 << 0.0;
    // The pair rule counts from 06:00 to 22:00.
    QTest::newRow("night shift, part")
        << u"Mon 22:00-06:00"_s << u"part"_s << u"Mon"_s << u"Sun"_s << mon << 4.0 << 12.0 << 0.0;
    // Five nights of 9 h: 1 h over 8 each.
    QTest::newRow("five night shifts, california")
        << u"Mon 22:00-07:00; Tue 22:00-07:00; Wed 22:00-07:00; Thu 22:00-07:00;"
           " Fri 22:00-07:00"_s
        << u"california"_s << u"Mon"_s << u"Sun"_s << mon << 40.0 << 5.0 << 0.0;
    // Sunday's night shift ends in the next workweek but counts toward the first, which already
    // holds 40 h: all 8 h are overtime, in the first week's report.
    const QString boundary = u"Mon 08:00-16:00; Tue 08:00-16:00; Wed 08:00-16:00;"
                             " Thu 08:00-16:00; Fri 08:00-16:00; Sun 22:00-06:00;"
                             " Mon2 08:00-16:00"_s;
    QTest::newRow("night shift across the workweek boundary, us-federal")
        << boundary << u"us-federal"_s << u"Mon"_s << u"Sun"_s << mon << 40.0 << 8.0 << 0.0;
    QTest::newRow("the week after the boundary shift, us-federal")
        << boundary << u"us-federal"_s << u"Mon2"_s << u"Sun2"_s << mon << 8.0 << 0.0 << 0.0;
    QTest::newRow("night shift across the workweek boundary, part")
        << boundary << u"part"_s << u"Mon"_s << u"Sun"_s << mon << 24.0 << 32.0 << 0.0;

    // A change of rules in mid-week: Mon-Wed (us-federal) make 30 regular hours; Thu is split
    // by california's day (8 + 2), filling the week to 38; Friday's 8 daily regular hours give
    // 2 regular and 6 overtime, with its 2 daily overtime hours.
    QTest::newRow("rules change in mid-week")
        << u"Mon 08:00-18:00; Tue 08:00-18:00; Wed 08:00-18:00; Thu 08:00-18:00;"
           " Fri 08:00-18:00"_s
        << u"us-federal | Thu california"_s << u"Mon"_s << u"Sun"_s << mon << 40.0 << 10.0 << 0.0;
    // Several pairs of one day count together: 5 + 5 = 10 h, 2 over 8.
    QTest::newRow("two pairs of a day, california")
        << u"Mon 07:00-12:00 12:30-17:30"_s << u"california"_s << u"Mon"_s << u"Sun"_s << mon << 8.0
        << 2.0 << 0.0;
    // Two records of one day count together as well.
    QTest::newRow("two records of a day, california")
        << u"Mon 07:00-12:00; Mon 12:30-17:30"_s << u"california"_s << u"Mon"_s << u"Sun"_s << mon
        << 8.0 << 2.0 << 0.0;
    // A custom set: daily threshold 7.5 h, double time after 10 h.
    QTest::newRow("custom day thresholds")
        << u"Mon 08:00-19:00"_s << u"part overtime=day day-hours=7.5 double-after=10"_s << u"Mon"_s
        << u"Sun"_s << mon << 7.5 << 2.5 << 1.0;
}

void TestPayCalc::workedWeeks()
{
    QFETCH(QString, records);
    QFETCH(QString, rules);
    QFETCH(QString, from);
    QFETCH(QString, to);
    QFETCH(int, weekStart);
    QFETCH(double, regular);
    QFETCH(double, overtime);
    QFETCH(double, doubleTime);

    const std::vector<PayRecord> input = recordsOf(records);
    const PayComputation pay
        = computePay(input, dayOf(from), dayOf(to), rulesOf(rules), Qt::DayOfWeek(weekStart), true);
    QVERIFY(pay.incomplete.empty());
    QCOMPARE(hoursText(pay.paid.regular), hoursText(regular));
    QCOMPARE(hoursText(pay.paid.overtime), hoursText(overtime));
    QCOMPARE(hoursText(pay.paid.doubleTime), hoursText(doubleTime));
    QCOMPARE(hoursText(pay.paid.hours), hoursText(regular + overtime + doubleTime));

    // Each day adds up, and the paid sums are the paid days'.
    PayHours days;
    for (const PaidDay &day : pay.days) {
        QCOMPARE(
            hoursText(day.hours.hours),
            hoursText(roundHours(day.hours.regular + day.hours.overtime + day.hours.doubleTime)));
        if (day.paid) {
            QVERIFY(day.day >= dayOf(from) && day.day <= dayOf(to));
            days.add(day.hours);
        }
    }
    days = days.rounded();
    QCOMPARE(hoursText(days.regular), hoursText(regular));
    QCOMPARE(hoursText(days.overtime), hoursText(overtime));
    QCOMPARE(hoursText(days.doubleTime), hoursText(doubleTime));
}

// A pair rule of 4 hours, without rounding or meals, is the reports' pair rule to the last
// decimal, whatever the times: the seconds dropped, an out before the in counted backwards.
void TestPayCalc::pairRulesGiveThePairRule()
{
    const RulesForDay part = [](const QDate &) {
        return PayRuleSet::part();
    };
    int checked = 0;
    for (int in = 0; in < 86400; in += 7 * 60 + 13) {
        for (int out = 0; out < 86400; out += 11 * 60 + 29) {
            PayRecord record{Monday, {}};
            record.times = {in, out, EmptySlot, EmptySlot, EmptySlot, EmptySlot};
            const PayComputation pay = computePay({record}, Monday, Monday, part, Qt::Monday);
            const WorkPair expected = pairRule(in, out);
            QCOMPARE(expected.outcome, PairOutcome::Counted);
            QCOMPARE(pay.pairs.size(), size_t(1));
            const PayHours &got = pay.pairs.front().hours;
            if (got.hours != expected.hours.hours || got.regular != expected.hours.regular
                || got.overtime != expected.hours.overtime || got.doubleTime != 0)
                QFAIL(qPrintable(u"in %1 out %2: %3/%4/%5, the pair rule gives %6/%7/%8"_s.arg(
                    QString::number(in),
                    QString::number(out),
                    hoursText(got.hours),
                    hoursText(got.regular),
                    hoursText(got.overtime),
                    hoursText(expected.hours.hours),
                    hoursText(expected.hours.regular),
                    hoursText(expected.hours.overtime))));
            ++checked;
        }
    }
    QVERIFY(checked > 10000);
}

void TestPayCalc::roundingHalfway_data()
{
    QTest::addColumn<QString>("time");
    QTest::addColumn<int>("minutes");
    QTest::addColumn<QString>("rounded");

    QTest::newRow("15: exactly halfway rounds up") << u"08:07:30"_s << 15 << u"08:15:00"_s;
    QTest::newRow("15: a second short of halfway") << u"08:07:29"_s << 15 << u"08:00:00"_s;
    QTest::newRow("15: past halfway") << u"08:08:00"_s << 15 << u"08:15:00"_s;
    QTest::newRow("15: on the mark") << u"08:15:00"_s << 15 << u"08:15:00"_s;
    QTest::newRow("5: halfway") << u"16:02:30"_s << 5 << u"16:05:00"_s;
    QTest::newRow("5: below halfway") << u"16:02:29"_s << 5 << u"16:00:00"_s;
    QTest::newRow("6: halfway") << u"16:03:00"_s << 6 << u"16:06:00"_s;
    QTest::newRow("6: below halfway") << u"16:02:59"_s << 6 << u"16:00:00"_s;
    QTest::newRow("10: halfway") << u"16:05:00"_s << 10 << u"16:10:00"_s;
    QTest::newRow("10: below halfway") << u"16:04:59"_s << 10 << u"16:00:00"_s;
    QTest::newRow("0: as it is") << u"16:04:59"_s << 0 << u"16:04:59"_s;
}

void TestPayCalc::roundingHalfway()
{
    QFETCH(QString, time);
    QFETCH(int, minutes);
    QFETCH(QString, rounded);
    QCOMPARE(roundTimeOfDay(TextForms::secondsOfDay(time), minutes),
             TextForms::secondsOfDay(rounded));
    // The last minutes of a day round to its end.
    QCOMPARE(roundTimeOfDay(TextForms::secondsOfDay(u"23:57:30"_s), 5), 86400);
}

// The times are rounded before the pair is worked out, each on its own, and the detailed report
// gets both.
void TestPayCalc::roundedPairsShowBothTimes()
{
    const RulesForDay rules = rulesOf(u"us-federal round=15"_s);
    // In rounds up (halfway), out rounds down: 08:15 to 16:00.
    PayComputation pay = computePay(
        recordsOf(u"Mon 08:07:30-16:07:29"_s), Monday, Monday, rules, Qt::Monday, true);
    QCOMPARE(pay.pairs.size(), size_t(1));
    QCOMPARE(hoursText(pay.paid.hours), u"7.75"_s);
    QCOMPARE(pay.pairs[0].roundedIn, 8 * 3600 + 15 * 60);
    QCOMPARE(pay.pairs[0].roundedOut, 16 * 3600);
    QVERIFY(pay.pairs[0].rounded);
    QCOMPARE(pay.pairs[0].reasons.value(0), u"08:07:30-16:07:29 rounded to 08:15-16:00"_s);

    // The other way: in rounds down, out up (halfway): 08:00 to 16:15.
    pay = computePay(
        recordsOf(u"Mon 08:07:29-16:07:30"_s), Monday, Monday, rules, Qt::Monday, true);
    QCOMPARE(hoursText(pay.paid.hours), u"8.25"_s);
    QCOMPARE(pay.pairs[0].reasons.value(0), u"08:07:29-16:07:30 rounded to 08:00-16:15"_s);

    // Times already on the mark are not said to be rounded.
    pay = computePay(recordsOf(u"Mon 08:00-16:15"_s), Monday, Monday, rules, Qt::Monday, true);
    QVERIFY(!pay.pairs[0].rounded);
    QVERIFY(pay.pairs[0].reasons.isEmpty());
    QCOMPARE(hoursText(pay.paid.hours), u"8.25"_s);
}

void TestPayCalc::roundingStaysNeutral_data()
{
    QTest::addColumn<int>("minutes");
    for (int minutes : {5, 6, 10, 15})
        QTest::addRow("%d minutes", minutes) << minutes;
}

// A month of two pairs a day whose in and out times each fall once on every minute of the hour
// (and on varied seconds): the rounded total stays within a few minutes of the time actually
// worked, as rounding to the nearest mark averages out over time.
void TestPayCalc::roundingStaysNeutral()
{
    QFETCH(int, minutes);
    std::vector<PayRecord> records;
    const QDate first(2026, 3, 1);
    for (int day = 0; day < 30; ++day) {
        PayRecord record{first.addDays(day), {}};
        for (int pair = 0; pair < 2; ++pair) {
            const int i = 2 * day + pair;
            // 7 and 11 are prime to 60: each minute of the hour comes once for ins and outs.
            const int in = (pair == 0 ? 7 : 13) * 3600 + (i * 7 % 60) * 60 + i * 13 % 60;
            const int out = (pair == 0 ? 11 : 17) * 3600 + (i * 11 % 60) * 60 + i * 17 % 60;
            record.times[size_t(2 * pair)] = in;
            record.times[size_t(2 * pair + 1)] = out;
        }
        record.times[4] = EmptySlot;
        record.times[5] = EmptySlot;
        records.push_back(record);
    }
    const QDate last = first.addDays(29);
    // The time actually worked, to the second.
    qint64 workedSeconds = 0;
    for (const PayRecord &record : records)
        workedSeconds += record.times[1] - record.times[0] + record.times[3] - record.times[2];
    const PayComputation rounded = computePay(
        records, first, last, rulesOf(u"us-federal round=%1"_s.arg(minutes)), Qt::Monday);
    QCOMPARE(rounded.pairs.size(), size_t(60));

    int changed = 0;
    for (const PaidPair &pair : rounded.pairs) {
        QCOMPARE(pair.roundedIn % (minutes * 60), 0);
        QCOMPARE(pair.roundedOut % (minutes * 60), 0);
        QVERIFY(std::abs(pair.roundedIn - pair.in) * 2 <= minutes * 60);
        if (pair.roundedIn != pair.in || pair.roundedOut != pair.out)
            ++changed;
    }
    QVERIFY(changed > 50);
    const double exact = double(workedSeconds) / 3600;
    const double difference = std::abs(rounded.paid.hours - exact) * 60;
    QVERIFY2(difference <= 5,
             qPrintable(u"worked %1 h, rounded %2 h"_s.arg(hoursText(exact),
                                                           hoursText(rounded.paid.hours))));
}

void TestPayCalc::mealDeduction_data()
{
    QTest::addColumn<QString>("records");
    QTest::addColumn<QString>("rules");
    QTest::addColumn<double>("hours");
    QTest::addColumn<double>("regular");
    QTest::addColumn<double>("overtime");
    QTest::addColumn<double>("doubleTime");
    QTest::addColumn<bool>("deducted");

    const QString meal = u"part overtime=day day-hours=8 meal-after=6 meal-minutes=30"_s;
    QTest::newRow("exactly 6 h: nothing taken off")
        << u"Mon 08:00-14:00"_s << meal << 6.0 << 6.0 << 0.0 << 0.0 << false;
    QTest::newRow("6 h 1 min: 30 min off")
        << u"Mon 08:00-14:01"_s << meal << 5.5167 << 5.5167 << 0.0 << 0.0 << true;
    // Taken off before overtime: 9 h is 8.5 h worked, half an hour over 8.
    QTest::newRow("9 h in one pair")
        << u"Mon 08:00-17:00"_s << meal << 8.5 << 8.0 << 0.5 << 0.0 << true;
    QTest::newRow("a gap of exactly the break")
        << u"Mon 08:00-12:00 12:30-17:00"_s << meal << 8.5 << 8.0 << 0.5 << 0.0 << false;
    QTest::newRow("a gap a minute short")
        << u"Mon 08:00-12:00 12:29-17:29"_s << meal << 8.5 << 8.0 << 0.5 << 0.0 << true;
    // The gap may lie between the pairs of two records of the day.
    QTest::newRow("the gap between two records")
        << u"Mon 08:00-12:00; Mon 13:00-17:00"_s << meal << 8.0 << 8.0 << 0.0 << 0.0 << false;
    QTest::newRow("pairs in any slot order")
        << u"Mon 13:00-17:00 08:00-12:00"_s << meal << 8.0 << 8.0 << 0.0 << 0.0 << false;
    // Split pairs with short gaps: the day's work still exceeds 6 h.
    QTest::newRow("short gaps only") << u"Mon 08:00-10:15 10:25-12:40 12:50-15:05"_s << meal << 6.25
                                     << 6.25 << 0.0 << 0.0 << true;
    QTest::newRow("no deduction set")
        << u"Mon 08:00-17:00"_s << u"california"_s << 9.0 << 8.0 << 1.0 << 0.0 << false;
    QTest::newRow("meal-after without minutes")
        << u"Mon 08:00-17:00"_s << u"california meal-after=6"_s << 9.0 << 8.0 << 1.0 << 0.0
        << false;
    // 13 h less the break is 12.5 h: half an hour of double time, not one.
    QTest::newRow("before double time")
        << u"Mon 06:00-19:00"_s << u"california meal-after=6 meal-minutes=30"_s << 12.5 << 8.0
        << 4.0 << 0.5 << true;
    // A shift across midnight counts whole toward the day it began.
    QTest::newRow("a night shift")
        << u"Mon 20:00-04:30"_s << u"california meal-after=6 meal-minutes=30"_s << 8.0 << 8.0 << 0.0
        << 0.0 << true;
}

void TestPayCalc::mealDeduction()
{
    QFETCH(QString, records);
    QFETCH(QString, rules);
    QFETCH(double, hours);
    QFETCH(double, regular);
    QFETCH(double, overtime);
    QFETCH(double, doubleTime);
    QFETCH(bool, deducted);

    const PayComputation pay
        = computePay(recordsOf(records), Monday, Monday, rulesOf(rules), Qt::Monday, true);
    QCOMPARE(pay.days.size(), size_t(1));
    const PaidDay &day = pay.days.front();
    QCOMPARE(hoursText(day.hours.hours), hoursText(hours));
    QCOMPARE(hoursText(day.hours.regular), hoursText(regular));
    QCOMPARE(hoursText(day.hours.overtime), hoursText(overtime));
    QCOMPARE(hoursText(day.hours.doubleTime), hoursText(doubleTime));
    QCOMPARE(day.reasons.contains(u"meal 30 min"_s), deducted);
}

// An in time without an out time is reported on a paid day; before From it only counts for
// nothing.
void TestPayCalc::incompletePairs()
{
    const PayComputation pay = computePay(recordsOf(u"Mon 08:00-; Wed 08:00-16:00 17:00-"_s),
                                          dayOf(u"Tue"_s),
                                          dayOf(u"Sun"_s),
                                          rulesOf(u"us-federal"_s),
                                          Qt::Monday);
    QCOMPARE(pay.incomplete.size(), size_t(1));
    QCOMPARE(pay.incomplete.front().day, dayOf(u"Wed"_s));
    QCOMPARE(pay.incomplete.front().pair, 1);
    QCOMPARE(hoursText(pay.paid.hours), u"8"_s);
}

// The later hours of a day are the overtime ones, and the reasons say why, per pair and per day.
void TestPayCalc::daysSplitInTheOrderWorked()
{
    const PayComputation pay = computePay(recordsOf(u"Mon 13:00-20:00 06:00-12:00"_s),
                                          Monday,
                                          Monday,
                                          rulesOf(u"california"_s),
                                          Qt::Monday,
                                          true);
    QCOMPARE(pay.pairs.size(), size_t(2));
    // 06:00-12:00 first: 6 regular; then 13:00-20:00: 2 regular, 4 overtime, 1 double time.
    QCOMPARE(pay.pairs[0].pair, 1);
    QCOMPARE(hoursText(pay.pairs[0].hours.regular), u"6"_s);
    QVERIFY(pay.pairs[0].reasons.isEmpty());
    QCOMPARE(pay.pairs[1].pair, 0);
    QCOMPARE(hoursText(pay.pairs[1].hours.regular), u"2"_s);
    QCOMPARE(hoursText(pay.pairs[1].hours.overtime), u"4"_s);
    QCOMPARE(hoursText(pay.pairs[1].hours.doubleTime), u"1"_s);
    QCOMPARE(pay.pairs[1].reasons, QStringList({u"day over 8 h"_s, u"double time over 12 h"_s}));
    QCOMPARE(pay.days.front().reasons, pay.pairs[1].reasons);

    const PayComputation week = computePay(
        recordsOf(u"Mon 08:00-18:00; Tue 08:00-18:00; Wed 08:00-18:00; Thu 08:00-18:00;"
                  " Fri 08:00-13:00; Sat 08:00-12:00; Sun 08:00-12:00"_s),
        Monday,
        dayOf(u"Sun"_s),
        rulesOf(u"california"_s),
        Qt::Monday,
        true);
    QCOMPARE(week.days.size(), size_t(7));
    QCOMPARE(week.days[0].reasons, QStringList{u"day over 8 h"_s});
    // 37 regular hours by Friday: Saturday's 4 go 3 regular, 1 over the week.
    QCOMPARE(hoursText(week.days[5].hours.regular), u"3"_s);
    QCOMPARE(week.days[5].reasons, QStringList{u"week over 40 h"_s});
    QCOMPARE(week.days[6].reasons, QStringList{u"7th day"_s});
    QCOMPARE(hoursText(week.days[6].hours.overtime), u"4"_s);
}

QTEST_GUILESS_MAIN(TestPayCalc)
#include "tst_paycalc.moc"
