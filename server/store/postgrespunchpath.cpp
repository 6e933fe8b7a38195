#include "postgrespunchpath.h"

#include "database.h"
#include "failure.h"
#include "schema.h"
#include "statement.h"
#include "textforms.h"

#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QTimeZone>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace PostgresPunchPath {

namespace {

// The slots of a record as the functions return them, in1 to out3.
QString slotColumns(const QString &prefix, const QString &table)
{
    QStringList columns;
    for (const char *name : {"in1", "out1", "in2", "out2", "in3", "out3"})
        columns << table + u'.' + QLatin1String(name) + u"::text AS "_s + prefix
                       + QLatin1String(name);
    return columns.join(u", "_s);
}

// The first record (in key order) of the employee exactly, on a day: the index compares IDs
// without letter case, "C" tells "a12" from "A12".
QString dayRecord(const QString &alias, const QString &day)
{
    return u"LEFT JOIN LATERAL (SELECT x.row_key, %1 FROM timesheet x WHERE x.emp_id = i.emp_id "
           "AND x.rsdate = %2 AND x.emp_id COLLATE \"C\" = i.emp_id COLLATE \"C\" ORDER BY "
           "x.row_key LIMIT 1) %3 ON true"_s.arg(slotColumns(u"s_"_s, u"x"_s), day, alias);
}

QString readFunction()
{
    QStringList slotsOut;
    for (const QString &day : {u"t"_s, u"y"_s}) {
        QStringList columns{u"o_%1_key bigint"_s.arg(day)};
        for (const char *name : {"in1", "out1", "in2", "out2", "in3", "out3"})
            columns << u"o_%1_%2 text"_s.arg(day, QLatin1String(name));
        slotsOut << columns.join(u", "_s);
    }
    QStringList slotsSelected;
    for (const QString &day : {u"t"_s, u"y"_s}) {
        QStringList columns{day + u".row_key"_s};
        for (const char *name : {"in1", "out1", "in2", "out2", "in3", "out3"})
            columns << day + u".s_"_s + QLatin1String(name);
        slotsSelected << columns.join(u", "_s);
    }
    // The locks first, in the order the caller sorted them, as Database::lockEmployees takes
    // them; the time after them, so that a punch that waited for another site's punch of the
    // same employee is stamped after it.
    return u"CREATE OR REPLACE FUNCTION horaline_punch_read(p_ids text[], p_keys integer[], "
           "p_today text) RETURNS TABLE (o_pos bigint, o_found boolean, o_first text, o_last "
           "text, %1, %2, o_now text, o_today text, o_closed text) LANGUAGE plpgsql AS $$ "
           "DECLARE k integer; v_moment timestamp; v_day text; v_previous text; "
           "v_closed text; "
           "BEGIN "
           "FOREACH k IN ARRAY p_keys LOOP PERFORM pg_advisory_xact_lock(%3, k); END LOOP; "
           "v_moment := horaline_now(); "
           "v_day := coalesce(p_today, to_char(v_moment, 'YYYY-MM-DD')); "
           "v_previous := to_char(v_day::date - 1, 'YYYY-MM-DD'); "
           "SELECT c.closed_through INTO v_closed FROM closed_period c WHERE c.id = 1; "
           "RETURN QUERY SELECT i.pos, e.row_key IS NOT NULL, e.emp_fname::text, "
           "e.emp_lname::text, %4, %5, to_char(v_moment, 'YYYY-MM-DD\"T\"HH24:MI:SS.MS'), v_day, "
           "v_closed FROM unnest(p_ids) WITH ORDINALITY AS i(emp_id, pos) "
           "LEFT JOIN LATERAL (SELECT x.row_key, x.emp_fname, x.emp_lname FROM employee x WHERE "
           "x.emp_id = i.emp_id AND x.emp_id COLLATE \"C\" = i.emp_id COLLATE \"C\" ORDER BY "
           "x.row_key LIMIT 1) e ON true %6 %7 ORDER BY i.pos; "
           "END $$"_s.arg(slotsOut[0], slotsOut[1])
               .arg(Postgres::LockClass)
               .arg(slotsSelected[0],
                    slotsSelected[1],
                    dayRecord(u"t"_s, u"v_day"_s),
                    dayRecord(u"y"_s, u"v_previous"_s));
}

QString writeFunction()
{
    QString fills;
    for (int slot = 0; slot < Schema::SlotCount; ++slot) {
        static const char *const names[] = {"in1", "out1", "in2", "out2", "in3", "out3"};
        fills += u"%1 p_slots[i] = %2 THEN UPDATE timesheet SET %3 = p_times[i] WHERE row_key = "
                 "k AND %3 IS NULL; "_s.arg(slot == 0 ? u"IF"_s : u"ELSIF"_s)
                     .arg(slot)
                     .arg(QLatin1String(names[slot]));
    }
    // Each row's log row is appended as horaline_log_append appends any change's, right after
    // it. A slot filled since it was read (by a write that takes no punch lock) fails the whole
    // batch, which the caller then punches one by one.
    return u"CREATE OR REPLACE FUNCTION horaline_punch_write(p_chain text, p_keys bigint[], "
           "p_emp_ids text[], p_days text[], p_slots integer[], p_times text[], p_at text[], "
           "p_by text[], p_old text[], p_new text[]) RETURNS bigint[] LANGUAGE plpgsql AS $$ "
           "DECLARE i integer; k bigint; n bigint; made bigint[] := '{}'; "
           "BEGIN "
           "PERFORM pg_advisory_xact_lock_shared(%1, 0), "
           "pg_advisory_xact_lock(%2, hashtext(p_chain)); "
           "FOR i IN 1 .. coalesce(array_length(p_slots, 1), 0) LOOP "
           "k := p_keys[i]; "
           "IF k IS NULL THEN "
           "INSERT INTO timesheet (emp_id, rsdate, in1) VALUES (p_emp_ids[i], p_days[i], "
           "p_times[i]) RETURNING row_key INTO k; "
           "ELSE %3 ELSE RAISE EXCEPTION 'horaline: no such time slot'; END IF; "
           "GET DIAGNOSTICS n = ROW_COUNT; "
           "IF n = 0 THEN RAISE EXCEPTION 'horaline: the record % was changed or deleted "
           "elsewhere since it was read', k; END IF; "
           "END IF; "
           "PERFORM horaline_log_append(p_chain, p_at[i], p_by[i], CASE WHEN p_keys[i] IS NULL "
           "THEN 'insert' ELSE 'update' END, 'timesheet', k, p_emp_ids[i], p_old[i], p_new[i]); "
           "made := made || k; "
           "END LOOP; "
           "RETURN made; "
           "END $$"_s.arg(Postgres::LogLockClass)
               .arg(Postgres::ChainLockClass)
               .arg(fills);
}

// A text[] literal: each element in double quotes with its quotes and backslashes escaped, a
// null one as NULL. Bound as a value like any text, so nothing in it is read as SQL.
QString arrayOf(const std::vector<QString> &values)
{
    QString literal = u"{"_s;
    for (size_t i = 0; i < values.size(); ++i) {
        if (i > 0)
            literal += u',';
        const QString &value = values[i];
        if (value.isNull()) {
            literal += u"NULL"_s;
            continue;
        }
        literal += u'"';
        for (const QChar c : value) {
            if (c == u'"' || c == u'\\')
                literal += u'\\';
            literal += c;
        }
        literal += u'"';
    }
    return literal + u'}';
}

template<typename Number>
QString numbersOf(const std::vector<Number> &values, bool zeroIsNull = false)
{
    QStringList texts;
    for (const Number value : values)
        texts << (zeroIsNull && value == 0 ? u"NULL"_s : QString::number(value));
    return u'{' + texts.join(u',') + u'}';
}

// Whether the failure leaves hope for the punches one by one: not once the connection is gone,
// nor after a wait for a lock (55P03) or a statement (57014) ran out, which would only come
// again.
bool worthOneByOne(Database &db, const QSqlError &error)
{
    const QString state = error.nativeErrorCode();
    return !db.connectionLost() && state != u"55P03"_s && state != u"57014"_s;
}

QString zoneName(const QString &zone)
{
    // Only a zone's name goes into the statement that makes the table: letters, digits and
    // the few signs IANA names use.
    static const QRegularExpression plain(u"^[A-Za-z0-9_+/-]{1,64}$"_s);
    return plain.match(zone).hasMatch() ? zone : u"UTC"_s;
}

} // namespace

QString machineZone()
{
    return zoneName(QString::fromUtf8(QTimeZone::systemTimeZoneId()));
}

QString setTimeZoneStatement()
{
    // Only a name the database knows is taken: an abbreviation or an offset would not follow
    // the zone's changes of summer time.
    return u"UPDATE business_clock SET time_zone = n.name FROM pg_timezone_names n WHERE "
           "business_clock.id = 1 AND n.name = ?"_s;
}

QList<Postgres::LogPart> parts()
{
    // Every site stamps punches in the business's zone, whatever its own machine's: new
    // databases take the zone of the machine that makes them, when the database knows it.
    const QString table
        = u"CREATE TABLE business_clock (id integer PRIMARY KEY CHECK (id = 1), time_zone text "
          "COLLATE \"C\" NOT NULL)"_s;
    const QString row
        = u"INSERT INTO business_clock (id, time_zone) SELECT 1, coalesce((SELECT name FROM "
          "pg_timezone_names WHERE name = '%1'), current_setting('TimeZone'))"_s.arg(machineZone());
    // The database's clock, in the business's zone: every site's punch is stamped by it, so
    // that a site whose own clock is wrong cannot put an out before an in.
    const QString now
        = u"CREATE OR REPLACE FUNCTION horaline_now() RETURNS timestamp LANGUAGE sql VOLATILE "
          "AS $$ SELECT clock_timestamp() AT TIME ZONE coalesce((SELECT time_zone FROM "
          "business_clock WHERE id = 1), current_setting('TimeZone')) $$"_s;
    return {
        {u"table"_s, u"business_clock"_s, {table, row}},
        {u"function"_s, u"horaline_now"_s, {now}},
        {u"function"_s, u"horaline_punch_read"_s, {readFunction()}},
        {u"function"_s, u"horaline_punch_write"_s, {writeFunction()}},
    };
}

bool now(Database &db, QDateTime *moment, QString *errorString)
{
    QSqlQuery *query
        = db.statement(u"SELECT to_char(horaline_now(), 'YYYY-MM-DD\"T\"HH24:MI:SS.MS')"_s);
    if (!query)
        return fail(errorString, db.errorString());
    if (!query->exec() || !query->next()) {
        const QString reason = query->lastError().text();
        query->finish();
        return fail(errorString, reason);
    }
    *moment = QDateTime::fromString(query->value(0).toString(), Qt::ISODateWithMs);
    query->finish();
    return moment->isValid() || fail(errorString, u"The database's clock gave no time"_s);
}

bool zone(Database &db, QString *name, QString *errorString)
{
    QSqlQuery *query = Statement::run(
        db, u"SELECT time_zone FROM business_clock WHERE id = 1"_s, {}, errorString);
    if (!query)
        return false;
    *name = query->next() ? query->value(0).toString() : QString();
    return Statement::finish(query, errorString);
}

bool setZone(Database &db, const QString &name, QString *errorString)
{
    QSqlQuery *query = Statement::run(db, setTimeZoneStatement(), {name}, errorString);
    if (!query)
        return false;
    const bool changed = query->numRowsAffected() > 0;
    if (!Statement::finish(query, errorString))
        return false;
    if (!changed)
        return fail(errorString,
                    u"\"%1\" is not a time zone the database knows; give its full name, as "
                    "Europe/Berlin or America/New_York"_s.arg(name));
    return true;
}

bool read(Database &db,
          const std::vector<QString> &ids,
          const QDate &today,
          PunchRecords::Batch *batch,
          QString *errorString,
          bool *oneByOne)
{
    *oneByOne = true;
    *batch = PunchRecords::Batch();
    std::vector<QString> found;
    std::vector<int> keys;
    for (const QString &id : ids) {
        // Text here cannot hold NUL: no stored ID equals one that does.
        found.push_back(id.contains(QChar(0)) ? QString() : id);
        keys.push_back(Postgres::employeeLockKey(id));
    }
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());

    QSqlQuery *query
        = db.statement(u"SELECT * FROM horaline_punch_read(?::text[], ?::integer[], ?::text)"_s);
    if (!query)
        return fail(errorString, db.errorString());
    query->bindValue(0, arrayOf(found));
    query->bindValue(1, numbersOf(keys));
    query->bindValue(2, today.isValid() ? TextForms::storedDay(today) : QString());
    if (!query->exec()) {
        *oneByOne = worthOneByOne(db, query->lastError());
        const QString reason = query->lastError().text();
        query->finish();
        return fail(errorString, reason);
    }
    auto record = [query](int first) {
        std::optional<PunchRecords::DayRecord> day;
        if (query->value(first).isNull())
            return day;
        day.emplace();
        day->key = query->value(first).toLongLong();
        for (int i = 0; i < Schema::SlotCount; ++i) {
            const QVariant value = query->value(first + 1 + i);
            day->filled[size_t(i)] = !value.isNull();
            day->times[size_t(i)] = value.toString();
        }
        return day;
    };
    while (query->next()) {
        PunchRecords::BatchEntry entry;
        if (query->value(1).toBool())
            entry.employee
                = PunchRecords::Employee{query->value(2).toString(), query->value(3).toString()};
        entry.today = record(4);
        entry.yesterday = record(11);
        if (batch->entries.empty()) {
            batch->now = QDateTime::fromString(query->value(18).toString(), Qt::ISODateWithMs);
            batch->today = TextForms::parseStoredDay(query->value(19).toString());
            if (!query->value(20).isNull())
                batch->closedThrough = QDate::fromString(query->value(20).toString(), Qt::ISODate);
        }
        batch->entries.push_back(std::move(entry));
    }
    const QSqlError error = query->lastError();
    query->finish();
    if (error.isValid()) {
        *oneByOne = worthOneByOne(db, error);
        return fail(errorString, error.text());
    }
    if (batch->entries.size() != ids.size() || !batch->now.isValid())
        return fail(errorString, u"The database answered the punches' read out of form"_s);
    return true;
}

bool write(Database &db,
           const std::vector<PunchRecords::SlotWrite> &writes,
           QString *errorString,
           bool *oneByOne)
{
    *oneByOne = true;
    std::vector<qint64> keys;
    std::vector<int> slotNumbers;
    std::vector<QString> empIds, days, times, at, by, oldValues, newValues;
    for (const PunchRecords::SlotWrite &write : writes) {
        keys.push_back(write.key);
        slotNumbers.push_back(write.slot);
        empIds.push_back(write.empId);
        days.push_back(TextForms::storedDay(write.day));
        times.push_back(write.time);
        at.push_back(write.changedAt);
        by.push_back(write.changedBy);
        oldValues.push_back(write.oldValues);
        newValues.push_back(write.newValues);
    }
    QSqlQuery *query = db.statement(
        u"SELECT horaline_punch_write(?, ?::bigint[], ?::text[], ?::text[], ?::integer[], "
        "?::text[], ?::text[], ?::text[], ?::text[], ?::text[])"_s);
    if (!query)
        return fail(errorString, db.errorString());
    query->bindValue(0, db.logChain());
    query->bindValue(1, numbersOf(keys, true));
    query->bindValue(2, arrayOf(empIds));
    query->bindValue(3, arrayOf(days));
    query->bindValue(4, numbersOf(slotNumbers));
    query->bindValue(5, arrayOf(times));
    query->bindValue(6, arrayOf(at));
    query->bindValue(7, arrayOf(by));
    query->bindValue(8, arrayOf(oldValues));
    query->bindValue(9, arrayOf(newValues));
    if (!query->exec()) {
        *oneByOne = worthOneByOne(db, query->lastError());
        const QString reason = query->lastError().text();
        query->finish();
        return fail(errorString, reason);
    }
    query->finish();
    return true;
}

} // namespace PostgresPunchPath
