/*
 * Keeps the pay period's last closed day in the one-row closed_period table, changing it only
 * together with a change-log row in one write, and checks the closed days against what their
 * closings recorded. A closing digests each newly closed day's time records and stores the list of
 * days and one overall digest in the new_values of its log row. For each record it builds eight
 * length-prefixed fields, sorts the day's forms bytewise and hashes them with SHA-256; the overall
 * digest hashes every day in turn. checkClosedDays() replays the closing rows since the last
 * reopening and digests the same days again. For the earliest day that differs it says what
 * changed and, where the log can rebuild that day's records, which employees changed. explain()
 * turns a closed-period refusal from the database into a readable message.
 */
#include "closedperiod.h"

#include "changelog.h"
#include "database.h"
#include "engine.h"
#include "failure.h"
#include "schema.h"
#include "textforms.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QtEndian>

#include <algorithm>
#include <functional>
#include <vector>

using namespace Qt::StringLiterals;

namespace ClosedPeriod {

namespace {

// A valid day becomes its ISO text "yyyy-MM-dd", the form the closed_through column holds; an
// invalid day becomes NULL, which closed_through uses for nothing closed.
QVariant stored(const QDate &day)
{
    return day.isValid() ? QVariant(day.toString(Qt::ISODate)) : QVariant();
}

// One closed day's records, as a closing digests them.
struct DayDigest
{
    QString day; // "yyyy-MM-dd"
    int records = 0;
    // The full SHA-256 of the day's record forms; the log row, and so Closing, keep only its first
    // 8 bytes.
    QByteArray digest; // 32 bytes
};

// Uses the same framing as the change log's hashInput(): a 4-byte big-endian length, then the
// UTF-8 bytes, or FF FF FF FF alone for NULL. For example "abc" becomes 00 00 00 03 61 62 63, and
// a NULL and an empty text give different bytes.
void appendField(QByteArray &out, const QVariant &value)
{
    if (value.isNull()) {
        out.append(4, char(0xFF));
        return;
    }
    const QByteArray bytes = value.toString().toUtf8();
    char length[4];
    qToBigEndian(quint32(bytes.size()), length);
    out.append(length, 4);
    out.append(bytes);
}

// Sorts `forms` in place, then hashes them back to back; since every form is eight length-prefixed
// fields, the concatenation splits back into forms only one way.
QByteArray digestOf(std::vector<QByteArray> &forms)
{
    // Byte order, so that neither engine's row order nor its collation counts.
    std::sort(forms.begin(), forms.end());
    QCryptographicHash hash(QCryptographicHash::Sha256);
    for (const QByteArray &form : forms)
        hash.addData(form);
    return hash.result();
}

// Hands each day after `after` (null: from the first) through `through` that has time records
// to `each`, in date order; one day's records are held at a time.
bool digestDays(Database &db,
                const QDate &after,
                const QDate &through,
                const std::function<void(const DayDigest &)> &each,
                QString *errorString)
{
    QSqlQuery query(db.connection());
    query.setForwardOnly(true);
    // The lower bound is spliced in only when `after` is valid, and the values are bound in
    // placeholder order: `through` first, then `after`. Comparing ISO texts orders them as dates.
    const QString sql = u"SELECT emp_id, rsdate, in1, out1, in2, out2, in3, out3 FROM timesheet "
                        "WHERE rsdate <= ?%1 ORDER BY rsdate"_s.arg(
                            after.isValid() ? u" AND rsdate > ?"_s : QString());
    if (!query.prepare(sql))
        return fail(errorString, query.lastError().text());
    query.addBindValue(through.toString(Qt::ISODate));
    if (after.isValid())
        query.addBindValue(after.toString(Qt::ISODate));
    if (!query.exec())
        return fail(errorString, query.lastError().text());
    // `current.day` starts empty, so the first row always starts a new day; the flush this
    // triggers finds no forms and hands nothing on.
    DayDigest current;
    std::vector<QByteArray> forms;
    // Finishes the day collected so far by counting and digesting its forms; a day with no rows
    // never reaches `each`.
    auto flush = [&] {
        if (forms.empty())
            return;
        current.records = int(forms.size());
        current.digest = digestOf(forms);
        each(current);
        forms.clear();
    };
    while (query.next()) {
        const QString day = query.value(1).toString();
        // Rows arrive ordered by rsdate, so a change of text means the previous day is complete;
        // the order within a day does not matter because digestOf() sorts.
        if (day != current.day) {
            flush();
            current.day = day;
        }
        QByteArray form;
        form.reserve(96);
        // Columns 0 to 7 are emp_id, rsdate and the six slots, in the SELECT's order; formOf()
        // builds the same order from log values.
        for (int column = 0; column < 8; ++column)
            appendField(form, query.value(column));
        forms.push_back(form);
    }
    // A read that fails midway returns before the last day is flushed, though `each` has already
    // been given the earlier days.
    if (query.lastError().isValid())
        return fail(errorString, query.lastError().text());
    flush();
    return true;
}

QString dayEntry(const DayDigest &day)
{
    // Three records give the day, then ":3:", then 16 hex digits for the first 8 bytes of the
    // digest; parseDays() reads this text back.
    return u"%1:%2:%3"_s.arg(day.day)
        .arg(day.records)
        .arg(QString::fromLatin1(day.digest.first(8).toHex()));
}

// What a closing keeps of the days it closes: the fields of its log row.
bool closingFields(Database &db,
                   const QDate &after,
                   const QDate &through,
                   ChangeLog::Fields *fields,
                   QString *errorString)
{
    // The overall digest chains each day's text and its full 32-byte digest in date order. With no
    // records in the range, the day list is empty and the digest is the SHA-256 of no bytes.
    QCryptographicHash whole(QCryptographicHash::Sha256);
    QStringList days;
    if (!digestDays(
            db,
            after,
            through,
            [&](const DayDigest &day) {
                whole.addData(day.day.toUtf8());
                whole.addData(day.digest);
                days << dayEntry(day);
            },
            errorString))
        return false;
    // Both fields go into the closing's new_values beside closed_through, where checkClosedDays()
    // reads them back.
    fields->append({QLatin1String(RecordDaysField), days.join(u',')});
    fields->append(
        {QLatin1String(RecordsDigestField), QString::fromLatin1(whole.result().toHex())});
    return true;
}

// Writes the new last closed day with its log row, in one transaction.
bool setClosedThrough(Database &db,
                      const QDate &before,
                      const QDate &after,
                      const QString &action,
                      QString *errorString,
                      const ChangeLog::Fields &more = {})
{
    // Every failure below returns before commit(), leaving the log row and the update uncommitted.
    WriteScope scope(db);
    if (!scope.isActive())
        return fail(errorString, scope.errorString());
    // The log row first: the database lets the period change only as its newest log row says.
    ChangeLog::Fields newValues{{u"closed_through"_s, stored(after)}};
    // Extra fields, such as a closing's digest, appear only in new_values; old_values holds just
    // the previous closed_through.
    newValues.append(more.constData(), more.size());
    QString reason;
    // Row key 1 names the single closed_period row, and the period belongs to no employee, so
    // emp_id is NULL.
    if (!ChangeLog::append(db,
                           action,
                           QLatin1String(Schema::Log::PeriodTable),
                           1,
                           QVariant(),
                           {{u"closed_through"_s, stored(before)}},
                           newValues,
                           &reason))
        return fail(errorString, reason);
    QSqlQuery *update = db.statement(u"UPDATE closed_period SET closed_through = ? WHERE id = 1"_s);
    if (!update)
        return fail(errorString, db.errorString());
    update->bindValue(0, stored(after));
    if (!update->exec())
        return fail(errorString, update->lastError().text());
    // Zero rows means the table lacks its id-1 row; without this check the update would do nothing
    // while the log row says the period changed.
    if (update->numRowsAffected() != 1)
        return fail(errorString,
                    u"The database has no closed-period row; run horaline-admin upgrade"_s);
    if (!scope.commit())
        return fail(errorString, scope.errorString());
    return true;
}

} // namespace

bool closedThrough(Database &db, QDate *day, QString *errorString)
{
    *day = QDate();
    if (!db.isOpen())
        return fail(errorString, u"The database is not open"_s);
    QSqlQuery *query = db.statement(u"SELECT closed_through FROM closed_period WHERE id = 1"_s);
    if (!query)
        return fail(errorString, db.errorString());
    if (!query->exec())
        return fail(errorString, query->lastError().text());
    if (query->next()) {
        const QVariant value = query->value(0);
        if (!value.isNull())
            *day = QDate::fromString(value.toString(), Qt::ISODate);
    }
    // The error is copied before finish() ends the statement's result, and the statement is
    // finished on success and failure alike.
    const QSqlError error = query->lastError();
    query->finish();
    if (error.isValid())
        return fail(errorString, error.text());
    return true;
}

bool close(Database &db, const QDate &day, QString *errorString)
{
    if (!day.isValid())
        return fail(errorString, u"The day to close through is not a date"_s);
    // Today is taken from db.changeTime(). Any day on or after it is refused, so only days already
    // over can close.
    const QDate today = db.changeTime().date();
    if (day >= today) {
        return fail(errorString,
                    u"Only days before today can be closed; %1 is not"_s.arg(TextForms::day(day)));
    }
    // Read and written under one write lock, so two closings cannot cross, and no time record
    // of the days closed changes between their digest and the closing.
    WriteScope scope(db);
    if (!scope.isActive())
        return fail(errorString, scope.errorString());
    // On failure the callee has already filled errorString, so false is returned as it stands.
    if (!db.engine().holdChangeLogAlone(db, errorString))
        return false;
    QDate current;
    if (!closedThrough(db, &current, errorString))
        return false;
    // Closing only moves forward. Closing an earlier day than the current one would leave days
    // closed beyond the new bound, so that must go through reopen() first.
    if (current.isValid() && day < current) {
        return fail(
            errorString,
            u"Every day through %1 is closed already; reopen first to close fewer days"_s.arg(
                TextForms::day(current)));
    }
    // Closing the same day again writes no log row and changes nothing.
    if (current == day)
        return true;
    ChangeLog::Fields digest;
    // Only the days after the current last closed day are digested: with day 10 closed and a close
    // through day 15, days 11 to 15 are.
    if (!closingFields(db, current, day, &digest, errorString))
        return false;
    if (!setClosedThrough(db, current, day, u"close"_s, errorString, digest))
        return false;
    if (!scope.commit())
        return fail(errorString, scope.errorString());
    return true;
}

bool reopen(Database &db, QString *errorString)
{
    // Reopening always clears the whole period to NULL; no call reopens back to an earlier day.
    WriteScope scope(db);
    if (!scope.isActive())
        return fail(errorString, scope.errorString());
    QDate current;
    if (!closedThrough(db, &current, errorString))
        return false;
    // Nothing closed: no log row is written.
    if (!current.isValid())
        return true;
    if (!setClosedThrough(db, current, QDate(), u"reopen"_s, errorString))
        return false;
    if (!scope.commit())
        return fail(errorString, scope.errorString());
    return true;
}

QString refusal(const QDate &closedThrough)
{
    return u"The pay period is closed through %1: time records of that day and before cannot "
           "be added, changed or deleted."_s.arg(TextForms::day(closedThrough));
}

QString explain(Database &db, const QString &error)
{
    const QLatin1String marker(Schema::Log::ClosedPeriodMarker);
    const qsizetype at = error.indexOf(marker);
    // Without the closed-period marker the error is returned unchanged.
    if (at < 0)
        return error;
    // An engine that can say the day says it ("... through 2008-03-31"); its transaction may
    // read nothing more.
    static const QRegularExpression named(u"^ through (\\d{4}-\\d{2}-\\d{2})"_s);
    // The text right after the marker must begin with " through " and an ISO day; a valid day
    // gives the refusal without reading the database again.
    const QRegularExpressionMatch match = named.match(error.mid(at + marker.size()));
    if (match.hasMatch()) {
        const QDate day = QDate::fromString(match.captured(1), Qt::ISODate);
        if (day.isValid())
            return refusal(day);
    }
    QDate day;
    // Otherwise the stored day is read and any read error is ignored; a failed read, or nothing
    // closed, gives the message that names no day.
    if (!closedThrough(db, &day, nullptr) || !day.isValid())
        return u"The pay period of this time record is closed: it cannot be added, changed or "
               "deleted."_s;
    return refusal(day);
}

namespace {

// One closing since the last reopening, as its log row says.
struct Closing
{
    qint64 seq = 0; // its log row
    QDate after;    // the last day closed before it; null: none
    QDate through;
    // Whether the log row carries a records digest; a closing without one is listed as not covered
    // and never compared.
    bool digested = false;
    QString digest;
    QList<DayDigest> days; // digest: the first 8 bytes only
};

QDate storedDay(const QJsonObject &values)
{
    // A missing or non-text closed_through gives a null date, the same as a reopened period.
    return QDate::fromString(values.value(u"closed_through"_s).toString(), Qt::ISODate);
}

// The row's days, or false when they do not read as a closing writes them.
bool parseDays(const QString &text, QList<DayDigest> *days)
{
    // Empty text is a closing that found no records to digest: valid, with no days.
    if (text.isEmpty())
        return true;
    QString previous;
    for (const QString &entry : text.split(u',')) {
        const QStringList parts = entry.split(u':');
        bool counted = false;
        DayDigest day;
        day.day = parts.value(0);
        day.records = parts.value(1).toInt(&counted);
        day.digest = QByteArray::fromHex(parts.value(2).toLatin1());
        // Each entry needs exactly three parts, a positive count, 8 decoded digest bytes and a
        // valid ISO day later than the one before, so duplicate or out-of-order days are refused.
        // Days already appended stay in `days` when a later entry fails.
        if (parts.size() != 3 || !counted || day.records < 1 || day.digest.size() != 8
            || !QDate::fromString(day.day, Qt::ISODate).isValid() || day.day <= previous)
            return false;
        previous = day.day;
        days->append(day);
    }
    return true;
}

QString records(int count)
{
    return count == 1 ? u"1 time record"_s : u"%1 time records"_s.arg(count);
}

// A record's form (emp_id, rsdate, the slots) from the values the log gives it.
QByteArray formOf(const QHash<QString, QVariant> &values)
{
    // Uses the same column order as digestDays()'s SELECT, so a record rebuilt from the log
    // matches one read from the table byte for byte when the values have the same text; a column
    // the log never gave becomes NULL.
    QByteArray form;
    for (const char *column : {"emp_id", "rsdate", "in1", "out1", "in2", "out2", "in3", "out3"})
        appendField(form, values.value(QLatin1String(column)));
    return form;
}

// The employees whose records of `day` are not those the closing in log row `closingSeq` kept,
// worked out from the log's own rows of that day's records. Named only when those rows, played
// again up to the closing, give back the digest it kept (`kept`; none when the day had no
// records); otherwise, as for records written behind the program's back, none is named.
QStringList
changedEmployees(Database &db, const QString &day, qint64 closingSeq, const DayDigest &kept)
{
    // The rows of the records that were ever on that day, and those on it now.
    QSqlQuery query(db.connection());
    query.setForwardOnly(true);
    // The pattern finds the day inside the compact JSON of old or new values, so it catches
    // records that moved onto the day as well as those that moved off it.
    const QString mention = u"%\"rsdate\":\"%1\"%"_s.arg(day);
    // Takes every log row before the closing for each record that ever mentioned the day, not only
    // the rows that mention it, so each record's whole history can be replayed.
    if (!query.prepare(u"SELECT seq, action, row_key, old_values, new_values FROM change_log "
                       "WHERE table_name = 'timesheet' AND seq < ? AND row_key IN (SELECT row_key "
                       "FROM change_log WHERE table_name = 'timesheet' AND seq < ? AND "
                       "(new_values LIKE ? OR old_values LIKE ?)) ORDER BY seq"_s))
        return {};
    query.addBindValue(closingSeq);
    query.addBindValue(closingSeq);
    query.addBindValue(mention);
    query.addBindValue(mention);
    // Any failed query yields an empty list, the same result as a replay that cannot be confirmed.
    if (!query.exec())
        return {};
    QHash<qint64, QHash<QString, QVariant>> rows;
    while (query.next()) {
        const qint64 key = query.value(2).toLongLong();
        const QString action = query.value(1).toString();
        // The replay works like this: a delete drops the record, an insert starts it afresh, and
        // an update lays its new values over the old; keys are lower-cased to match formOf().
        if (action == u"delete"_s) {
            rows.remove(key);
            continue;
        }
        QHash<QString, QVariant> &row = rows[key];
        if (action == u"insert"_s)
            row.clear();
        const QJsonObject after
            = QJsonDocument::fromJson(query.value(4).toString().toUtf8()).object();
        for (auto it = after.begin(); it != after.end(); ++it)
            row.insert(it.key().toLower(), it.value().toVariant());
    }
    if (query.lastError().isValid())
        return {};
    query.finish();
    QHash<QString, std::vector<QByteArray>> then;
    std::vector<QByteArray> all;
    // Of the records as they stood at the closing, only those then dated on the day count, grouped
    // by employee.
    for (const QHash<QString, QVariant> &row : std::as_const(rows)) {
        if (row.value(u"rsdate"_s).toString() != day)
            continue;
        const QByteArray form = formOf(row);
        then[row.value(u"emp_id"_s).toString()].push_back(form);
        all.push_back(form);
    }
    // The replay is trusted only if it reproduces the closing's record count and 8-byte digest
    // prefix; a day kept with no records expects no replayed records. Otherwise no employee is
    // named.
    if (int(all.size()) != kept.records || (!all.empty() && digestOf(all).first(8) != kept.digest))
        return {};

    QHash<QString, std::vector<QByteArray>> now;
    QSqlQuery current(db.connection());
    current.setForwardOnly(true);
    if (!current.prepare(u"SELECT emp_id, rsdate, in1, out1, in2, out2, in3, out3 FROM timesheet "
                         "WHERE rsdate = ?"_s))
        return {};
    current.addBindValue(day);
    if (!current.exec())
        return {};
    // The day's records as they are now, framed like digestDays() so they compare byte for byte.
    while (current.next()) {
        QByteArray form;
        for (int column = 0; column < 8; ++column)
            appendField(form, current.value(column));
        now[current.value(0).toString()].push_back(form);
    }
    QStringList changed;
    // Covers every employee with records then or now, sorted and deduplicated. An employee is
    // named when their sorted forms differ, including one who has records on only one side.
    QStringList ids = then.keys() + now.keys();
    ids.sort();
    ids.removeDuplicates();
    for (const QString &id : std::as_const(ids)) {
        std::vector<QByteArray> a = then.value(id);
        std::vector<QByteArray> b = now.value(id);
        std::sort(a.begin(), a.end());
        std::sort(b.begin(), b.end());
        if (a != b)
            changed << id;
    }
    return changed;
}

} // namespace

DaysCheck checkClosedDays(Database &db)
{
    DaysCheck check;
    // Marks the check unreadable with the reason and returns a copy of it, so each early exit
    // takes one line.
    auto unreadable = [&check](const QString &reason) {
        check.readable = false;
        check.errorString = reason;
        return check;
    };
    if (!db.isOpen())
        return unreadable(u"The database is not open"_s);
    QString reason;
    if (!closedThrough(db, &check.closedThrough, &reason))
        return unreadable(reason);

    // Closing and reopening are changes by hand: the index of those rows finds them.
    QSqlQuery query(db.connection());
    query.setForwardOnly(true);
    // Reads only the closed_period log rows that Schema::Log::HandChange counts as changes by
    // hand, in log order.
    if (!query.prepare(u"SELECT seq, action, old_values, new_values FROM change_log WHERE "
                       "table_name = ? AND %1 ORDER BY seq"_s.arg(
                           QLatin1StringView(Schema::Log::HandChange)))) {
        return unreadable(query.lastError().text());
    }
    query.addBindValue(QLatin1String(Schema::Log::PeriodTable));
    if (!query.exec())
        return unreadable(query.lastError().text());
    QList<Closing> closings;
    QDate logged; // the last closed day as the newest row says
    while (query.next()) {
        const qint64 seq = query.value(0).toLongLong();
        const QString action = query.value(1).toString();
        const QJsonObject before
            = QJsonDocument::fromJson(query.value(2).toString().toUtf8()).object();
        const QJsonObject after
            = QJsonDocument::fromJson(query.value(3).toString().toUtf8()).object();
        // Tracks the newest row's closed_through, whatever its action, for the comparison with the
        // table below.
        logged = storedDay(after);
        // Any other action, such as a reopening, discards the closings before it, so only closings
        // since the last reopening are checked.
        if (action != u"close"_s) {
            closings.clear();
            continue;
        }
        Closing closing;
        closing.seq = seq;
        closing.after = storedDay(before);
        closing.through = logged;
        const QString digestField = QLatin1String(RecordsDigestField);
        closing.digested = after.contains(digestField);
        if (closing.digested) {
            closing.digest = after.value(digestField).toString();
            // A digest must be 64 hex characters and the day list must parse; a malformed closing
            // is reported and left out of both covered and notCovered.
            if (!closing.through.isValid() || closing.digest.size() != 64
                || !parseDays(after.value(QLatin1String(RecordDaysField)).toString(),
                              &closing.days)) {
                check.problems << u"the closing in change log row %1 does not read as this "
                                  "program writes one"_s.arg(seq);
                continue;
            }
        }
        // An undigested closing with a valid day is kept as not covered; one without a valid day
        // is dropped without a report.
        if (closing.through.isValid())
            closings.append(closing);
    }
    if (query.lastError().isValid())
        return unreadable(query.lastError().text());
    query.finish();

    // Both null, meaning never closed or reopened, counts as agreement.
    if (logged != check.closedThrough) {
        const auto said = [](const QDate &day) {
            return day.isValid() ? u"closed through %1"_s.arg(TextForms::day(day))
                                 : u"nothing closed"_s;
        };
        check.problems << u"the closed pay period holds %1, but the change log's last closing "
                          "or reopening says %2"_s.arg(said(check.closedThrough), said(logged));
    }
    if (closings.isEmpty())
        return check;

    // Ordered by last day, so each re-digested day can be matched to its closing in a single
    // forward walk.
    std::sort(closings.begin(), closings.end(), [](const Closing &a, const Closing &b) {
        return a.through < b.through;
    });
    for (const Closing &closing : std::as_const(closings)) {
        // A closing covers the days after the day closed before it, through its own last day; a
        // null start means from the earliest record.
        DaysCheck::Days days{closing.after.isValid() ? closing.after.addDays(1) : QDate(),
                             closing.through};
        (closing.digested ? check.covered : check.notCovered).append(days);
    }

    // The records as they are now, by closing: each day goes to the closing whose days hold it.
    struct Now
    {
        QCryptographicHash whole{QCryptographicHash::Sha256};
        QList<DayDigest> days;
    };
    // One accumulator per closing, indexed in step with `closings`.
    std::vector<Now> now(closings.size());
    const QDate first = closings.first().after;
    qsizetype at = 0;
    // Re-digests every day from the first closing's start through the last closing's end in one
    // pass, in date order.
    if (!digestDays(
            db,
            first,
            closings.last().through,
            [&](const DayDigest &day) {
                const QDate date = QDate::fromString(day.day, Qt::ISODate);
                // Days arrive in date order, so `at` only moves forward, to the first closing
                // whose last day is not before this one.
                while (at < closings.size() && date.isValid() && date > closings[at].through)
                    ++at;
                // A day beyond every closing, inside an undigested closing, or on or before a
                // closing's start belongs to no compared range.
                if (at == closings.size() || !closings[at].digested
                    || (closings[at].after.isValid() && date <= closings[at].after))
                    return;
                now[at].whole.addData(day.day.toUtf8());
                now[at].whole.addData(day.digest);
                DayDigest kept = day;
                // Only the 8-byte prefix is kept per day, to match what parseDays() read from the
                // log row.
                kept.digest = day.digest.first(8);
                now[at].days.append(kept);
            },
            &reason))
        return unreadable(reason);

    for (qsizetype i = 0; i < closings.size(); ++i) {
        const Closing &closing = closings[i];
        if (!closing.digested)
            continue;
        // The overall digests match, so this closing's days are as they were.
        if (QString::fromLatin1(now[i].whole.result().toHex()) == closing.digest)
            continue;
        // The first day listed on one side and not the same on the other.
        const QList<DayDigest> &then = closing.days;
        const QList<DayDigest> &found = now[i].days;
        qsizetype a = 0;
        qsizetype b = 0;
        // Skips the leading days that agree in date, count and prefix; both lists are in date
        // order.
        while (a < then.size() && b < found.size() && then[a].day == found[b].day
               && then[a].records == found[b].records && then[a].digest == found[b].digest) {
            ++a;
            ++b;
        }
        QString day;
        QString what;
        // A kept day that is missing from the found list, or earlier than its next entry, has lost
        // all its records.
        if (a < then.size() && (b == found.size() || then[a].day < found[b].day)) {
            day = then[a].day;
            what = u"it had %1 when it was closed and has none now"_s.arg(records(then[a].records));
        } else if (b < found.size() && (a == then.size() || found[b].day < then[a].day)) {
            day = found[b].day;
            what = u"it had no time record when it was closed and has %1 now"_s.arg(
                records(found[b].records));
        } else if (a < then.size()) {
            day = then[a].day;
            what = then[a].records == found[b].records
                       ? u"it had %1 when it was closed and has as many now, but not the "
                         "same"_s.arg(records(then[a].records))
                       : u"it had %1 when it was closed and has %2 now"_s.arg(
                           records(then[a].records), records(found[b].records));
        } else {
            // Every listed day agrees, yet the overall digests do not match, so no single day can
            // be named.
            check.problems << u"the time records of the days closed through %1 are not as they "
                              "were when they were closed, though no single day shows it"_s.arg(
                                  TextForms::day(closing.through));
            continue;
        }
        const QDate date = QDate::fromString(day, Qt::ISODate);
        // Across closings only the earliest differing day is reported, with its description and
        // the employees who changed.
        if (check.firstDifferent.isNull() || date < check.firstDifferent) {
            check.firstDifferent = date;
            check.difference = what;
            DayDigest kept;
            // Finds the kept entry for that day; a day the closing did not list leaves a default
            // with no records, which changedEmployees() treats as a day that had none.
            for (const DayDigest &then : closing.days) {
                if (then.day == day)
                    kept = then;
            }
            check.employees = changedEmployees(db, day, closing.seq, kept);
        }
    }
    return check;
}

} // namespace ClosedPeriod
