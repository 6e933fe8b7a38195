#include "payrulestore.h"

#include "changelog.h"
#include "closedperiod.h"
#include "database.h"
#include "failure.h"
#include "statement.h"
#include "textforms.h"

#include <QSqlError>
#include <QSqlQuery>

using namespace Qt::StringLiterals;
using Statement::execute;
using Statement::finish;
using Statement::run;

namespace PayRuleStore {

namespace {

QVariant storedDay(const QDate &day)
{
    return day.isValid() ? QVariant(TextForms::storedDay(day)) : QVariant();
}

QVariant orNull(const QString &text)
{
    return text.isEmpty() ? QVariant() : QVariant(text);
}

QDate dayOf(const QVariant &value)
{
    return value.isNull() ? QDate() : TextForms::parseStoredDay(value.toString());
}

bool nextId(Database &db, const QString &table, qint64 *id, QString *errorString)
{
    // Inside the write lock: no other writer picks the same key meanwhile. Table names are the
    // constants above.
    QSqlQuery *query = run(db, u"SELECT max(id) FROM "_s + table, {}, errorString);
    if (!query)
        return false;
    *id = query->next() ? query->value(0).toLongLong() + 1 : 1;
    return finish(query, errorString);
}

bool refuseClosed(Database &db, const QDate &effective, QString *errorString)
{
    QDate closed;
    if (!ClosedPeriod::closedThrough(db, &closed, errorString))
        return false;
    // A change from the first day reaches every closed day as well.
    if (closed.isValid() && (!effective.isValid() || effective <= closed))
        return fail(errorString, closedRefusal(effective, closed));
    return true;
}

} // namespace

QString closedRefusal(const QDate &day, const QDate &closedThrough)
{
    const QString when = day.isValid() ? TextForms::day(day) : u"the first day"_s;
    return u"The pay period is closed through %1, so a pay rule change cannot take effect on "
           "%2. Choose a day after %1."_s.arg(TextForms::day(closedThrough), when);
}

bool read(Database &db, Stored *stored, QString *errorString)
{
    *stored = Stored();
    QSqlQuery *sets
        = run(db, u"SELECT id, name, effective, keys FROM pay_rule_set"_s, {}, errorString);
    if (!sets)
        return false;
    while (sets->next()) {
        stored->sets.append({sets->value(0).toLongLong(),
                             sets->value(1).toString(),
                             dayOf(sets->value(2)),
                             sets->value(3).toString()});
    }
    if (!finish(sets, errorString))
        return false;
    QSqlQuery *choices = run(
        db, u"SELECT id, emp_id, effective, rule_set FROM pay_rule_choice"_s, {}, errorString);
    if (!choices)
        return false;
    while (choices->next()) {
        stored->choices.append({choices->value(0).toLongLong(),
                                choices->value(1).toString(),
                                dayOf(choices->value(2)),
                                choices->value(3).toString()});
    }
    if (!finish(choices, errorString))
        return false;
    QSqlQuery *week = run(db, u"SELECT week_start FROM pay_week WHERE id = 1"_s, {}, errorString);
    if (!week)
        return false;
    if (week->next())
        stored->weekStart = week->value(0).toInt();
    return finish(week, errorString);
}

bool writeSet(Database &db,
              const QString &name,
              const QDate &effective,
              const QString &keys,
              QString *errorString)
{
    if (name.isEmpty())
        return fail(errorString, u"A rule set needs a name"_s);
    WriteScope scope(db);
    if (!scope.isActive())
        return fail(errorString, scope.errorString());
    if (!refuseClosed(db, effective, errorString))
        return false;
    Stored stored;
    if (!read(db, &stored, errorString))
        return false;
    const SetVersion *same = nullptr;
    for (const SetVersion &version : std::as_const(stored.sets)) {
        if (version.name == name && version.effective == effective)
            same = &version;
    }
    const QString table = QLatin1String(SetTable);
    if (same) {
        if (same->keys == keys)
            return true;
        if (!execute(db,
                     u"UPDATE pay_rule_set SET keys = ? WHERE id = ?"_s,
                     {keys, same->id},
                     errorString))
            return false;
        if (!ChangeLog::append(db,
                               u"update"_s,
                               table,
                               same->id,
                               QVariant(),
                               {{u"keys"_s, same->keys}},
                               {{u"keys"_s, keys}},
                               errorString))
            return false;
    } else {
        qint64 id = 0;
        if (!nextId(db, table, &id, errorString))
            return false;
        if (!execute(db,
                     u"INSERT INTO pay_rule_set (id, name, effective, keys) VALUES (?, ?, ?, ?)"_s,
                     {id, name, storedDay(effective), keys},
                     errorString))
            return false;
        if (!ChangeLog::append(
                db,
                u"insert"_s,
                table,
                id,
                QVariant(),
                {},
                {{u"name"_s, name}, {u"effective"_s, storedDay(effective)}, {u"keys"_s, keys}},
                errorString))
            return false;
    }
    return scope.commit() || fail(errorString, scope.errorString());
}

bool writeChoice(Database &db,
                 const QString &empId,
                 const QDate &effective,
                 const QString &ruleSet,
                 QString *errorString)
{
    if (empId.isEmpty() && ruleSet.isEmpty())
        return fail(errorString, u"The business default needs a rule set"_s);
    WriteScope scope(db);
    if (!scope.isActive())
        return fail(errorString, scope.errorString());
    if (!refuseClosed(db, effective, errorString))
        return false;
    Stored stored;
    if (!read(db, &stored, errorString))
        return false;
    const QString folded = TextForms::foldCase(empId);
    const Choice *same = nullptr;
    for (const Choice &choice : std::as_const(stored.choices)) {
        if (TextForms::foldCase(choice.empId) == folded && choice.effective == effective)
            same = &choice;
    }
    const QString table = QLatin1String(ChoiceTable);
    if (same) {
        if (same->ruleSet == ruleSet)
            return true;
        if (!execute(db,
                     u"UPDATE pay_rule_choice SET rule_set = ? WHERE id = ?"_s,
                     {orNull(ruleSet), same->id},
                     errorString))
            return false;
        if (!ChangeLog::append(db,
                               u"update"_s,
                               table,
                               same->id,
                               orNull(empId),
                               {{u"rule_set"_s, orNull(same->ruleSet)}},
                               {{u"rule_set"_s, orNull(ruleSet)}},
                               errorString))
            return false;
    } else {
        qint64 id = 0;
        if (!nextId(db, table, &id, errorString))
            return false;
        if (!execute(db,
                     u"INSERT INTO pay_rule_choice (id, emp_id, effective, rule_set) "
                     "VALUES (?, ?, ?, ?)"_s,
                     {id, orNull(empId), storedDay(effective), orNull(ruleSet)},
                     errorString))
            return false;
        if (!ChangeLog::append(db,
                               u"insert"_s,
                               table,
                               id,
                               orNull(empId),
                               {},
                               {{u"emp_id"_s, orNull(empId)},
                                {u"effective"_s, storedDay(effective)},
                                {u"rule_set"_s, orNull(ruleSet)}},
                               errorString))
            return false;
    }
    return scope.commit() || fail(errorString, scope.errorString());
}

bool writeWeekStart(Database &db, int weekStart, QString *errorString)
{
    if (weekStart < 1 || weekStart > 7)
        return fail(errorString, u"The workweek starts on a day from Monday to Sunday"_s);
    WriteScope scope(db);
    if (!scope.isActive())
        return fail(errorString, scope.errorString());
    Stored stored;
    if (!read(db, &stored, errorString))
        return false;
    if (stored.weekStart == weekStart)
        return true;
    QSqlQuery *update
        = run(db, u"UPDATE pay_week SET week_start = ? WHERE id = 1"_s, {weekStart}, errorString);
    if (!update)
        return false;
    const bool written = update->numRowsAffected() == 1;
    if (!finish(update, errorString))
        return false;
    if (!written)
        return fail(errorString, u"The database has no workweek row; run horaline-admin upgrade"_s);
    if (!ChangeLog::append(db,
                           u"update"_s,
                           QLatin1String(WeekTable),
                           1,
                           QVariant(),
                           {{u"week_start"_s, stored.weekStart}},
                           {{u"week_start"_s, weekStart}},
                           errorString))
        return false;
    return scope.commit() || fail(errorString, scope.errorString());
}

} // namespace PayRuleStore
