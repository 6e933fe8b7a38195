#pragma once

#include <QDate>
#include <QList>
#include <QString>

class Database;

// Where the pay rules are kept, each change with the day it takes effect from:
//   pay_rule_set     a named rule set's keys ("overtime=day day-hours=8 ..."), one row per
//                    version; a version holds from its day until the set's next version.
//   pay_rule_choice  the business default (emp_id NULL) and each employee's own set, one row per
//                    change; rule_set NULL sends the employee back to the default. Every
//                    database starts with the default "part" from its first day.
//   pay_week         one row: the first day of the workweek, 1 = Monday ... 7 = Sunday.
// A day NULL means "from the first day". The presets are no rows: they are the program's own.
// Every write is refused on a closed day and appended to the change log in the same
// transaction. All functions are to be called from the thread that opened the database.
namespace PayRuleStore {

inline constexpr char SetTable[] = "pay_rule_set";
inline constexpr char ChoiceTable[] = "pay_rule_choice";
inline constexpr char WeekTable[] = "pay_week";

struct SetVersion
{
    qint64 id = 0;
    QString name;
    QDate effective; // null: from the first day
    QString keys;
};

struct Choice
{
    qint64 id = 0;
    QString empId; // empty: the business default
    QDate effective;
    QString ruleSet; // empty: back to the business default
};

struct Stored
{
    QList<SetVersion> sets;
    QList<Choice> choices;
    int weekStart = 1;
};

// Everything kept, in no particular order.
bool read(Database &db, Stored *stored, QString *errorString);

// The reason a change taking effect on `day` is refused when every day through `closedThrough`
// is closed.
QString closedRefusal(const QDate &day, const QDate &closedThrough);

// Keeps `keys` as the version of the set `name` from `effective` on: the version of that very
// day is overwritten, any other day's kept. Refused (closedRefusal) when `effective` is closed.
// A write that changes nothing writes and logs nothing.
bool writeSet(Database &db,
              const QString &name,
              const QDate &effective,
              const QString &keys,
              QString *errorString);

// The same for a choice: `empId` empty for the business default; `ruleSet` empty sends the
// employee back to the default (never empty for the default itself).
bool writeChoice(Database &db,
                 const QString &empId,
                 const QDate &effective,
                 const QString &ruleSet,
                 QString *errorString);

// The first day of every workweek (1 = Monday ... 7 = Sunday).
bool writeWeekStart(Database &db, int weekStart, QString *errorString);

} // namespace PayRuleStore
