#include "workedweek.h"

#include "rules/paycalc.h"
#include "rules/payrollrun.h"
#include "rules/payrules.h"

bool payrollWorkedWeek(Database &db,
                       const QString &empId,
                       const QDate &firstDay,
                       const PayRulesInForce &rules,
                       QList<WorkedDay> *days,
                       QString *errorString)
{
    days->clear();
    PayComputation week;
    if (!workedWeek(db, empId, firstDay, rules, &week, errorString))
        return false;
    // Every day of the week, those without work too.
    for (int d = 0; d < 7; ++d)
        days->append(WorkedDay{firstDay.addDays(d)});
    for (const PaidDay &paid : week.days) {
        const qint64 d = firstDay.daysTo(paid.day);
        if (d < 0 || d >= 7)
            continue;
        WorkedDay &worked = (*days)[d];
        worked.regular = paid.hours.regular;
        worked.overtime = paid.hours.overtime;
        worked.doubleTime = paid.hours.doubleTime;
    }
    return true;
}
