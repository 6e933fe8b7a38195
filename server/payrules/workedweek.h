#pragma once

#include <QDate>
#include <QList>
#include <QString>

#include <functional>

class Database;
class PayRulesInForce;

// One day of a worked week as the Pay Rules window shows it.
struct WorkedDay
{
    QDate day;
    double regular = 0;
    double overtime = 0;
    double doubleTime = 0;
};

// Works out the week of `empId` that begins on `firstDay` (seven days) under `rules`: one entry
// per day, days without work included. False with the reason when the records cannot be read.
// The window takes any such function, so the payroll's own computation can be handed in.
using WorkedWeekProvider = std::function<bool(Database &db,
                                              const QString &empId,
                                              const QDate &firstDay,
                                              const PayRulesInForce &rules,
                                              QList<WorkedDay> *days,
                                              QString *errorString)>;

// The worked week as the payroll works it out: the rules in force each day, their workweek,
// rounding, meal breaks and the seventh day included.
bool payrollWorkedWeek(Database &db,
                       const QString &empId,
                       const QDate &firstDay,
                       const PayRulesInForce &rules,
                       QList<WorkedDay> *days,
                       QString *errorString);
