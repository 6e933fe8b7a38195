/*
 * Stores and reads the delivered_punch rows through Statement::run, moving values between Entry
 * and the eleven columns named in Columns, in one order that add binds and readEntry reads.
 * Terminal-sent text passes through storable before it reaches the database, and times are written
 * as UTC ISO text with milliseconds. The readers clear their output first, read every row, then
 * report any driver error through fail. changeOutcome and writeDay first need the engine's
 * holdChangeLog to succeed, then change a row and append a ChangeLog entry with the old and new
 * values, all inside the transaction the caller holds.
 */
#include "deliveredpunches.h"

#include "changelog.h"
#include "closedperiod.h"
#include "database.h"
#include "engine.h"
#include "failure.h"
#include "statement.h"
#include "textforms.h"

#include <QSqlError>
#include <QSqlQuery>

using namespace Qt::StringLiterals;
using Statement::run;

namespace DeliveredPunches {

namespace {

// Column names of the timesheet slots in slot order: writeDay pairs times[slot] and
// record->filled[slot] with SlotNames[slot].
const QString SlotNames[Schema::SlotCount]
    = {u"in1"_s, u"out1"_s, u"in2"_s, u"out2"_s, u"in3"_s, u"out3"_s};

// The order here is the order of the values add binds and of the indexes readEntry reads (0 is
// punch_id, 10 is reason), so adding or moving a column means changing all three together.
const QString Columns = u"punch_id, terminal_id, seq, emp_id, terminal_time, offset_ms, "
                        "arrived_at, outcome, reply_name, reply_time, reason"_s;

// A text the engine can store: PostgreSQL's text holds no NUL, which a terminal may send.
QString storable(const Database &db, const QString &text)
{
    // Texts pass unchanged when the engine's text can hold NUL or when they have none. Otherwise
    // each NUL becomes U+FFFD, so a three-character text A, NUL, B is stored as A, U+FFFD, B.
    if (db.engine().textHoldsNul() || !text.contains(QChar(0)))
        return text;
    QString copy = text;
    copy.replace(QChar(0), QChar(0xfffd));
    return copy;
}

// NOT NULL columns: a text never set is stored empty.
QVariant filled(const QString &text)
{
    // Only a null QString becomes an empty string; an empty text that is not null passes as it is.
    return text.isNull() ? QVariant(u""_s) : QVariant(text);
}

QString moment(const QDateTime &time)
{
    // Every moment is turned to UTC first, so add stores it in this one text form and arrivedSince
    // compares against the same form.
    return time.toUTC().toString(Qt::ISODateWithMs);
}

Entry readEntry(const QSqlQuery &query)
{
    Entry found;
    found.punchId = query.value(0).toString();
    found.terminalId = query.value(1).toString();
    found.sequence = query.value(2).toLongLong();
    found.empId = query.value(3).toString();
    // A stored value that does not parse gives an invalid QDateTime, not an error.
    found.terminalTime = QDateTime::fromString(query.value(4).toString(), Qt::ISODateWithMs);
    found.offsetMs = query.value(5).toLongLong();
    found.arrivedAt = QDateTime::fromString(query.value(6).toString(), Qt::ISODateWithMs);
    found.outcome = query.value(7).toString();
    found.name = query.value(8).toString();
    found.time = query.value(9).toString();
    found.reason = query.value(10).toString();
    return found;
}

} // namespace

bool find(Database &db,
          const QString &punchId,
          const QString &terminalId,
          qint64 sequence,
          std::optional<Entry> *entry,
          QString *errorString)
{
    // Cleared first, so a miss or a failure leaves no entry from an earlier call.
    entry->reset();
    // One query matches either key. With no ORDER BY, if the two keys match different rows, only
    // the first row the engine returns is read.
    QSqlQuery *query = run(db,
                           u"SELECT "_s + Columns
                               + u" FROM delivered_punch WHERE punch_id = ? OR (terminal_id = ? "
                                 "AND seq = ?)"_s,
                           {storable(db, punchId), storable(db, terminalId), sequence},
                           errorString);
    if (!query)
        return false;
    if (query->next())
        *entry = readEntry(*query);
    const QSqlError error = query->lastError();
    query->finish();
    // True when the driver reported no error; otherwise its text goes to fail, whose result is
    // returned.
    return !error.isValid() || fail(errorString, error.text());
}

bool add(Database &db, const Entry &entry, QString *errorString)
{
    // Values are bound in Columns order. Only the IDs, empId and name go through storable, and the
    // four reply columns go through filled.
    QSqlQuery *query = run(db,
                           u"INSERT INTO delivered_punch ("_s + Columns
                               + u") VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"_s,
                           {storable(db, entry.punchId),
                            storable(db, entry.terminalId),
                            entry.sequence,
                            storable(db, entry.empId),
                            moment(entry.terminalTime),
                            entry.offsetMs,
                            moment(entry.arrivedAt),
                            filled(entry.outcome),
                            filled(storable(db, entry.name)),
                            filled(entry.time),
                            filled(entry.reason)},
                           errorString);
    if (!query)
        return false;
    // Success rests on run returning a query; nothing is read back.
    query->finish();
    return true;
}

bool withOutcome(Database &db,
                 const QString &outcome,
                 std::vector<Entry> *entries,
                 QString *errorString)
{
    // Cleared first, so a failure leaves no rows from an earlier call.
    entries->clear();
    // Ties on arrived_at fall back to terminal and sequence, so the result order is the same on
    // every call.
    QSqlQuery *query = run(db,
                           u"SELECT "_s + Columns
                               + u" FROM delivered_punch WHERE outcome = ? ORDER BY arrived_at, "
                                 "terminal_id, seq"_s,
                           {outcome},
                           errorString);
    if (!query)
        return false;
    while (query->next())
        entries->push_back(readEntry(*query));
    const QSqlError error = query->lastError();
    query->finish();
    return !error.isValid() || fail(errorString, error.text());
}

bool arrivedSince(Database &db,
                  const QDateTime &since,
                  std::vector<Entry> *entries,
                  QString *errorString)
{
    entries->clear();
    // Ordered by arrived_at alone, so entries that arrived at the same moment have no set order
    // among themselves.
    QSqlQuery *query = run(db,
                           u"SELECT "_s + Columns
                               + u" FROM delivered_punch WHERE arrived_at >= ? ORDER BY "
                                 "arrived_at"_s,
                           {moment(since)},
                           errorString);
    if (!query)
        return false;
    while (query->next())
        entries->push_back(readEntry(*query));
    return Statement::finish(query, errorString);
}

bool changeOutcome(Database &db,
                   const QString &punchId,
                   const QString &empId,
                   const QString &from,
                   const QString &to,
                   const QString &time,
                   QString *errorString)
{
    // Must succeed before any row changes, since the change-log entry is appended at the end.
    if (!db.engine().holdChangeLog(db, errorString))
        return false;
    // The outcome = from condition makes the update conditional, so a punch whose outcome another
    // caller already changed matches no row.
    QSqlQuery *query = run(db,
                           u"UPDATE delivered_punch SET outcome = ?, reply_time = ? WHERE "
                           "punch_id = ? AND outcome = ?"_s,
                           {to, filled(time), punchId, from},
                           errorString);
    if (!query)
        return false;
    // Zero affected rows covers both an unknown punchId and a punch no longer at from, e.g. from
    // REVIEW when the row already holds RIN.
    const bool changed = query->numRowsAffected() > 0;
    query->finish();
    if (!changed)
        return fail(errorString, u"No late punch %1 waits for review"_s.arg(punchId));
    // The punch itself names no time record: the log row carries its ID instead of a key.
    ChangeLog::Fields before;
    ChangeLog::Fields after;
    before.append({u"outcome"_s, from});
    before.append({u"punch_id"_s, punchId});
    after.append({u"outcome"_s, to});
    after.append({u"punch_id"_s, punchId});
    return ChangeLog::append(
        db, u"update"_s, u"delivered_punch"_s, QVariant(), empId, before, after, errorString);
}

bool writeDay(Database &db,
              const QString &empId,
              const QDate &day,
              const PunchRecords::DayRecord *record,
              const std::array<QString, Schema::SlotCount> &times,
              QString *errorString)
{
    const Engine &engine = db.engine();
    if (!engine.holdChangeLog(db, errorString))
        return false;
    ChangeLog::Fields before;
    ChangeLog::Fields after;
    qint64 key = 0;
    // For an existing record, only slots whose value changes are set and logged. E.g. in1 filled
    // with 08:00 and times[0] null gives in1 = NULL, with before in1 08:00 and after in1 null.
    if (record) {
        QStringList sets;
        QVariantList values;
        for (int slot = 0; slot < Schema::SlotCount; ++slot) {
            // A slot not marked filled counts as null, whatever record->times holds for it.
            const QVariant old
                = record->filled[size_t(slot)] ? QVariant(record->times[size_t(slot)]) : QVariant();
            const QVariant now
                = times[size_t(slot)].isNull() ? QVariant() : QVariant(times[size_t(slot)]);
            if (ChangeLog::sameValue(old, now))
                continue;
            sets << SlotNames[slot] + u" = ?"_s;
            values << now;
            before.append({SlotNames[slot], old});
            after.append({SlotNames[slot], now});
        }
        // Nothing differs: no statement runs and no change-log entry is appended, yet the call
        // succeeds.
        if (sets.isEmpty())
            return true;
        // The key binds the last placeholder, after the slot values in the order sets lists them.
        values << record->key;
        QSqlQuery *query
            = run(db,
                  u"UPDATE timesheet SET "_s + sets.join(u", "_s) + u" WHERE row_key = ?"_s,
                  values,
                  errorString);
        // A failed write has its reason passed through ClosedPeriod::explain before it is
        // reported.
        if (!query)
            return fail(errorString, ClosedPeriod::explain(db, *errorString));
        const bool changed = query->numRowsAffected() > 0;
        query->finish();
        // row_key matched nothing: no change-log entry is appended.
        if (!changed)
            return fail(errorString,
                        u"The record was deleted elsewhere since it was read; nothing was "
                        "written"_s);
        key = record->key;
    } else {
        // For a new record, emp_id and rsdate are always inserted, plus only the non-null slots;
        // null slots are left out of the INSERT.
        const QString storedDay = TextForms::storedDay(day);
        QStringList columns{u"emp_id"_s, u"rsdate"_s};
        QVariantList values{empId, storedDay};
        after.append({u"emp_id"_s, empId});
        after.append({u"rsdate"_s, storedDay});
        for (int slot = 0; slot < Schema::SlotCount; ++slot) {
            if (times[size_t(slot)].isNull())
                continue;
            columns << SlotNames[slot];
            values << times[size_t(slot)];
            after.append({SlotNames[slot], times[size_t(slot)]});
        }
        QSqlQuery *query = run(db, engine.insert(u"timesheet"_s, columns), values, errorString);
        if (!query)
            return fail(errorString, ClosedPeriod::explain(db, *errorString));
        // The new row's key is read before finish and becomes the change-log key.
        key = engine.insertedKey(*query);
        query->finish();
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

} // namespace DeliveredPunches
