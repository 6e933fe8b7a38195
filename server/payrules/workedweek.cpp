#include "workedweek.h"

#include "rules/payrules.h"
#include "store/periodrecords.h"
#include "store/textforms.h"

#include <algorithm>

bool plainWorkedWeek(Database &db,
                     const QString &empId,
                     const QDate &firstDay,
                     const PayRulesInForce &rules,
                     QList<WorkedDay> *days,
                     QString *errorString)
{
    days->clear();
    PeriodRecords reader(db);
    std::vector<TimeRecord> records;
    if (!reader.read(empId, firstDay, firstDay.addDays(6), &records, errorString))
        return false;
    double weekRegular = 0;
    for (int d = 0; d < 7; ++d) {
        const QDate day = firstDay.addDays(d);
        const PayRuleSet set = rules.ruleSetFor(empId, day);
        QList<double> pairs;
        for (const TimeRecord &record : records) {
            if (record.day != day)
                continue;
            for (int p = 0; p < 3; ++p) {
                const int in = TextForms::secondsOfDay(record.times[size_t(2 * p)].toString());
                const int out = TextForms::secondsOfDay(record.times[size_t(2 * p + 1)].toString());
                if (in < 0 || out < 0)
                    continue;
                int seconds = out - in;
                if (seconds < 0)
                    seconds = set.crossMidnight ? seconds + 24 * 3600 : -seconds;
                pairs << (seconds / 60) / 60.0;
            }
        }
        WorkedDay worked{day};
        double total = 0;
        for (double hours : std::as_const(pairs))
            total += hours;
        if (set.overtime == PayRuleSet::Overtime::Pair) {
            for (double hours : std::as_const(pairs)) {
                worked.regular += std::min(hours, set.pairHours);
                worked.overtime += std::max(0.0, hours - set.pairHours);
            }
        } else {
            const bool byDay = set.overtime != PayRuleSet::Overtime::Week;
            const double doubleFrom = set.doubleAfter > 0 ? set.doubleAfter : total;
            worked.doubleTime = std::max(0.0, total - doubleFrom);
            const double single = total - worked.doubleTime;
            worked.regular = byDay ? std::min(single, set.dayHours) : single;
            worked.overtime = single - worked.regular;
            if (set.overtime != PayRuleSet::Overtime::Day) {
                // Only regular hours count toward the week, so no hour is overtime twice.
                const double room = std::max(0.0, set.weekHours - weekRegular);
                const double over = std::max(0.0, worked.regular - room);
                worked.regular -= over;
                worked.overtime += over;
            }
        }
        weekRegular += worked.regular;
        days->append(worked);
    }
    return true;
}
