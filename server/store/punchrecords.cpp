#include "punchrecords.h"

#include "changelog.h"
#include "closedperiod.h"
#include "database.h"
#include "engine.h"
#include "failure.h"
#include "postgrespunchpath.h"
#include "statement.h"
#include "textforms.h"

#include <QSqlError>
#include <QSqlQuery>

using namespace Qt::StringLiterals;
using Statement::finish;
using Statement::run;

namespace PunchRecords {

namespace {

const QString SlotNames[Schema::SlotCount]
    = {u"in1"_s, u"out1"_s, u"in2"_s, u"out2"_s, u"in3"_s, u"out3"_s};

// Where text cannot hold the NUL character no stored ID equals one holding it (a terminal's
// binary garbage): it is looked up as NULL, which equals nothing, as Recordset does.
QVariant idToFind(const Database &db, const QString &empId)
{
    if (!db.engine().textHoldsNul() && empId.contains(QChar(0)))
        return QVariant();
    return empId;
}

} // namespace

bool findEmployee(Database &db,
                  const QString &empId,
                  std::optional<Employee> *employee,
                  QString *errorString)
{
    employee->reset();
    if (PunchStatements *fast = db.punchStatements()) {
        bool found = false;
        Employee names;
        if (!fast->findEmployee(empId, &found, &names.firstName, &names.lastName, errorString))
            return false;
        if (found)
            *employee = std::move(names);
        return true;
    }
    QSqlQuery *query = run(db,
                           u"SELECT emp_id, emp_fname, emp_lname FROM employee WHERE emp_id = ?"_s,
                           {idToFind(db, empId)},
                           errorString);
    if (!query)
        return false;
    // The query ignores letter case; the ID must match exactly.
    while (query->next()) {
        if (query->value(0).toString() == empId) {
            *employee = Employee{query->value(1).toString(), query->value(2).toString()};
            break;
        }
    }
    return finish(query, errorString);
}

bool readDay(Database &db,
             const QString &empId,
             const QDate &day,
             std::optional<DayRecord> *record,
             QString *errorString)
{
    record->reset();
    if (PunchStatements *fast = db.punchStatements()) {
        DayRecord found;
        if (!fast->readDay(empId,
                           TextForms::storedDay(day),
                           &found.key,
                           &found.filled,
                           &found.times,
                           errorString))
            return false;
        if (found.key != 0)
            *record = found;
        return true;
    }
    QSqlQuery *query = run(db,
                           u"SELECT row_key, emp_id, in1, out1, in2, out2, in3, out3 FROM "
                           "timesheet WHERE emp_id = ? AND rsdate = ?"_s
                               + db.engine().rowOrder(u"row_key"_s),
                           {idToFind(db, empId), TextForms::storedDay(day)},
                           errorString);
    if (!query)
        return false;
    // The query ignores letter case, so rows of "a12" come back for "A12" too.
    while (query->next()) {
        if (query->value(1).toString() != empId)
            continue;
        DayRecord found;
        found.key = query->value(0).toLongLong();
        for (int i = 0; i < Schema::SlotCount; ++i) {
            const QVariant value = query->value(2 + i);
            found.filled[size_t(i)] = !value.isNull();
            found.times[size_t(i)] = value.toString();
        }
        *record = found;
        break;
    }
    return finish(query, errorString);
}

bool fillSlot(Database &db,
              const QString &empId,
              const QDate &day,
              const DayRecord *record,
              int slot,
              const QString &time,
              QString *errorString)
{
    QString ignored;
    if (!errorString)
        errorString = &ignored;
    if (slot < 0 || slot >= Schema::SlotCount || (!record && slot != 0))
        return fail(errorString, u"No such time slot"_s);
    if (!db.isOpen())
        return fail(errorString, u"The database is not open"_s);
    const Engine &engine = db.engine();
    if (!engine.textHoldsNul() && empId.contains(QChar(0)))
        return fail(errorString,
                    u"%1 cannot store a text holding the NUL character"_s.arg(engine.name()));
    // Before the first logged write, as every change takes it.
    if (!engine.holdChangeLog(db, errorString))
        return false;

    const QString &slotName = SlotNames[slot];
    ChangeLog::Fields before;
    ChangeLog::Fields after;
    qint64 key = 0;
    PunchStatements *fast = db.punchStatements();
    if (record) {
        // The slot is written only while it is still empty, so a value stored meanwhile by
        // another connection is not overwritten.
        bool changed = false;
        if (fast) {
            if (!fast->fillSlot(record->key, slot, time, &changed, errorString))
                return fail(errorString, ClosedPeriod::explain(db, *errorString));
        } else {
            QSqlQuery *query = run(
                db,
                u"UPDATE timesheet SET %1 = ? WHERE row_key = ? AND %1 IS NULL"_s.arg(slotName),
                {time, record->key},
                errorString);
            if (!query)
                return fail(errorString, ClosedPeriod::explain(db, *errorString));
            changed = query->numRowsAffected() > 0;
            query->finish();
        }
        if (!changed)
            return fail(errorString,
                        u"The record was changed or deleted elsewhere since it was read; nothing "
                        "was written"_s);
        key = record->key;
        before.append({slotName, QVariant()});
        after.append({slotName, time});
    } else {
        const QString storedDay = TextForms::storedDay(day);
        if (fast) {
            if (!fast->addDay(empId, storedDay, time, &key, errorString))
                return fail(errorString, ClosedPeriod::explain(db, *errorString));
        } else {
            QSqlQuery *query
                = run(db,
                      engine.insert(u"timesheet"_s, {u"emp_id"_s, u"rsdate"_s, u"in1"_s}),
                      {empId, storedDay, time},
                      errorString);
            if (!query)
                return fail(errorString, ClosedPeriod::explain(db, *errorString));
            key = engine.insertedKey(*query);
            query->finish();
        }
        after.append({u"emp_id"_s, empId});
        after.append({u"rsdate"_s, storedDay});
        after.append({u"in1"_s, time});
    }
    return ChangeLog::append(db,
                             record ? u"update"_s : u"insert"_s,
                             u"timesheet"_s,
                             key,
                             empId,
                             before,
                             after,
                             errorString);
}

bool readsInBatches(const Database &db)
{
    return db.isOpen() && db.engine().readsPunchesInBatches();
}

bool databaseNow(Database &db, QDateTime *now, QString *errorString)
{
    if (!readsInBatches(db))
        return fail(errorString, u"This database keeps no clock"_s);
    return PostgresPunchPath::now(db, now, errorString);
}

bool timeZone(Database &db, QString *name, QString *errorString)
{
    name->clear();
    if (!db.isOpen())
        return fail(errorString, u"The database is not open"_s);
    return !readsInBatches(db) || PostgresPunchPath::zone(db, name, errorString);
}

bool setTimeZone(Database &db, const QString &name, QString *errorString)
{
    if (!readsInBatches(db))
        return fail(errorString,
                    u"This database keeps no time zone: punches take the server's clock"_s);
    return PostgresPunchPath::setZone(db, name, errorString);
}

bool readBatch(Database &db,
               const std::vector<QString> &ids,
               const QDate &today,
               Batch *batch,
               QString *errorString,
               bool *oneByOne)
{
    *oneByOne = true;
    if (!readsInBatches(db))
        return fail(errorString, u"This database reads punches one by one"_s);
    return PostgresPunchPath::read(db, ids, today, batch, errorString, oneByOne);
}

bool writeBatch(Database &db,
                const std::vector<SlotWrite> &writes,
                QString *errorString,
                bool *oneByOne)
{
    *oneByOne = true;
    if (!readsInBatches(db))
        return fail(errorString, u"This database writes punches one by one"_s);
    if (writes.empty())
        return true;
    return PostgresPunchPath::write(db, writes, errorString, oneByOne);
}

} // namespace PunchRecords
