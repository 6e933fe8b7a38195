/*
 * Keeps a hash-chained log of changes to the employee, timesheet and admin tables, and reads and
 * checks it. Each row's hash is SHA-256 over the previous row's 32-byte hash followed by the row's
 * fields in a length-prefixed layout; the before and after values are stored as JSON sorted by
 * column, with the admin password shown only as changed. append() finds the chain head (kept by
 * Database within a transaction, read through a LogWriter, or queried), hashes the row and stores
 * it through the LogWriter or an INSERT; where the engine serves several sites, a database
 * function appends and hashes instead. verify() replays that layout over every chain and also
 * compares the guard triggers with the ones this program makes. heads() and read() read chain
 * heads and filtered rows; read() uses the LogWriter's employee index when there is one.
 */
#include "changelog.h"

#include "database.h"
#include "engine.h"
#include "failure.h"
#include "postgres.h"
#include "schema.h"
#include "sqliteengine.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QLocale>
#include <QRegularExpression>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <cstdio>

using namespace Qt::StringLiterals;

namespace ChangeLog {

namespace {

// Stored, and therefore hashed, in place of a secret column's value in both the old and the new
// JSON.
const QString Hidden = u"(not shown)"_s;
// Size of a SHA-256 digest; a previous hash is cut or zero-padded to this length before it is
// hashed.
constexpr int HashBytes = 32;

// The bytes hashed for a row, built in place: the previous row's hash, then each field as a
// 4-byte big-endian length and its bytes, or FF FF FF FF for NULL.
class HashInput
{
public:
    // A previous hash shorter than 32 bytes is padded with zeros, so the first row of a chain
    // (empty previous hash) starts from 32 zero bytes.
    explicit HashInput(QByteArrayView previousHash)
    {
        mBytes.reserve(256);
        mBytes.append(previousHash.first(std::min<qsizetype>(previousHash.size(), HashBytes)));
        mBytes.append(HashBytes - mBytes.size(), '\0');
    }
    // For example, "in" adds 00 00 00 02 and then its two bytes. An empty field adds 00 00 00 00,
    // which keeps it distinct from NULL's FF FF FF FF.
    void addBytes(QByteArrayView bytes)
    {
        char length[4];
        qToBigEndian(quint32(bytes.size()), length);
        mBytes.append(length, 4);
        mBytes.append(bytes);
    }
    // Hashed as decimal text: 7 becomes length 1 followed by the digit 7, and -12 becomes length
    // 3. Twenty-four characters hold any qint64 with its sign and the terminating zero.
    void addNumber(qint64 number)
    {
        char digits[24];
        addBytes(QByteArrayView(digits, std::snprintf(digits, sizeof digits, "%lld", number)));
    }
    void addNull() { mBytes.append(4, char(0xFF)); }
    // The raw 32 bytes. Callers turn them into hex for storage and keep them raw as the next row's
    // previous hash.
    QByteArray digest() const
    {
        return QCryptographicHash::hash(mBytes, QCryptographicHash::Sha256);
    }
    // The unhashed input, which hashInput() returns so that callers can inspect or hash it
    // themselves.
    const QByteArray &bytes() const { return mBytes; }

private:
    QByteArray mBytes;
};

// A column whose value is a secret: the log says that it changed, never what it holds.
bool isSecret(const QString &table, const QString &column)
{
    // Matched without regard to case, so "Admin"."PASSWORD" is hidden as well.
    return table.compare(u"admin"_s, Qt::CaseInsensitive) == 0
           && column.compare(u"password"_s, Qt::CaseInsensitive) == 0;
}

// Valid for 0 to 15 only. Its lowercase letters match what QByteArray::toHex() writes.
char hexDigit(uint value)
{
    return char(value < 10 ? '0' + value : 'a' + value - 10);
}

// A JSON string as QJsonDocument writes it: UTF-8, with \", \\, the short escapes, \u00XX for
// the other controls and \uXXXX for a lone surrogate.
void appendJsonString(QByteArray &out, QStringView text)
{
    // Code units are encoded one by one. ASCII goes in as is, except for the quote, the backslash
    // and the controls.
    out.append('"');
    const char16_t *at = text.utf16();
    const char16_t *const end = at + text.size();
    while (at != end) {
        const char16_t u = *at++;
        if (u < 0x80) {
            if (u >= 0x20 && u != u'"' && u != u'\\') {
                out.append(char(u));
                continue;
            }
            out.append('\\');
            switch (u) {
            case u'"':
                out.append('"');
                break;
            case u'\\':
                out.append('\\');
                break;
            case 0x8:
                out.append('b');
                break;
            case 0xc:
                out.append('f');
                break;
            case 0xa:
                out.append('n');
                break;
            case 0xd:
                out.append('r');
                break;
            case 0x9:
                out.append('t');
                break;
            default:
                out.append("u00", 3);
                out.append(hexDigit(u >> 4));
                out.append(hexDigit(u & 0xf));
            }
        } else if (u < 0x800) {
            out.append(char(0xc0 | (u >> 6)));
            out.append(char(0x80 | (u & 0x3f)));
        } else if (QChar::isHighSurrogate(u) && at != end && QChar::isLowSurrogate(*at)) {
            const char32_t c = QChar::surrogateToUcs4(u, *at++);
            out.append(char(0xf0 | (c >> 18)));
            out.append(char(0x80 | ((c >> 12) & 0x3f)));
            out.append(char(0x80 | ((c >> 6) & 0x3f)));
            out.append(char(0x80 | (c & 0x3f)));
        } else if (QChar::isSurrogate(u)) {
            out.append("\\u", 2);
            for (int shift = 12; shift >= 0; shift -= 4)
                out.append(hexDigit((u >> shift) & 0xf));
        } else {
            out.append(char(0xe0 | (u >> 12)));
            out.append(char(0x80 | ((u >> 6) & 0x3f)));
            out.append(char(0x80 | (u & 0x3f)));
        }
    }
    out.append('"');
}

// Null becomes JSON null whatever its type, so a NULL integer column and a NULL text column give
// the same text.
void appendJsonValue(QByteArray &out, const QVariant &value)
{
    if (value.isNull()) {
        out.append("null", 4);
        return;
    }
    switch (value.typeId()) {
    case QMetaType::Bool:
        out.append(value.toBool() ? "true" : "false");
        return;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
        // All integer kinds go in as decimal text through toLongLong().
        out.append(QByteArray::number(value.toLongLong()));
        return;
    case QMetaType::Double:
    case QMetaType::Float: {
        const double number = value.toDouble();
        // Written with the shortest text that reads back to the same double (0.1 gives 0.1). JSON
        // has no infinity or NaN, so those become null.
        if (std::isfinite(number))
            out.append(QByteArray::number(number, 'g', QLocale::FloatingPointShortest));
        else
            out.append("null", 4);
        return;
    }
    // Any other type goes in as its toString() text, quoted as a JSON string.
    default:
        appendJsonString(out, value.toString());
    }
}

// Columns are sorted by name, so the same fields give the same bytes whatever order the caller
// listed them in. For example, b=1 and a="x" give {"a":"x","b":1}, and no fields give {}.
QByteArray json(const QString &table, const Fields &values)
{
    // Few fields: ordering them by index costs less than a map.
    QVarLengthArray<const Field *, 8> order;
    for (const Field &field : values)
        order.append(&field);
    std::sort(order.begin(), order.end(), [](const Field *a, const Field *b) {
        return a->column < b->column;
    });
    QByteArray out;
    out.reserve(64);
    out.append('{');
    for (const Field *field : order) {
        // Only the opening brace has been written before the first field, so a comma comes before
        // every field but the first.
        if (out.size() > 1)
            out.append(',');
        appendJsonString(out, field->column);
        out.append(':');
        // Only the value is hidden; the column name stays, so the log still shows that the
        // password changed.
        if (isSecret(table, field->column))
            appendJsonString(out, Hidden);
        else
            appendJsonValue(out, field->value);
    }
    out.append('}');
    return out;
}

// "yyyy-MM-ddTHH:mm:ss"; empty for no moment.
QByteArray stamp(const QDateTime &moment)
{
    // An invalid moment gives empty text, which is stored and hashed as an empty field, not as
    // NULL. There is no zone suffix: the date and time are used as the QDateTime holds them.
    if (!moment.isValid())
        return QByteArray();
    const QDate date = moment.date();
    const QTime time = moment.time();
    char text[32];
    const int size = std::snprintf(text,
                                   sizeof text,
                                   "%04d-%02d-%02dT%02d:%02d:%02d",
                                   date.year(),
                                   date.month(),
                                   date.day(),
                                   time.hour(),
                                   time.minute(),
                                   time.second());
    return QByteArray(text, size);
}

QString sqlError(const QSqlQuery &query)
{
    return query.lastError().text();
}

// The stored hash as its 32 bytes; anything else than 64 hex digits gives other bytes, and so
// fails the comparison it is read for.
QByteArray rawHash(const QString &hex)
{
    return QByteArray::fromHex(hex.toLatin1());
}

// Where several sites share the database: the row goes to the site's own chain, whose head
// the database reads and hashes the row with in the same statement (Postgres::logParts).
bool appendToSiteChain(Database &db,
                       const QString &action,
                       const QString &table,
                       const QVariant &rowKey,
                       const QVariant &empId,
                       const Fields &before,
                       const Fields &after,
                       QString *errorString)
{
    // A null statement from db means it could not be prepared, and db.errorString() then says why.
    QSqlQuery *append = db.statement(u"SELECT horaline_log_append(?, ?, ?, ?, ?, ?, ?, ?, ?)"_s);
    if (!append) {
        if (errorString)
            *errorString = u"The change could not be logged: %1"_s.arg(db.errorString());
        return false;
    }
    // The arguments are chain, stamp, author, action, table, row key as an integer or NULL,
    // employee id as text or NULL, and the two JSON texts, built as append() builds them.
    append->bindValue(0, db.logChain());
    append->bindValue(1, QString::fromLatin1(stamp(db.changeTime())));
    append->bindValue(2, db.loggedAuthor());
    append->bindValue(3, action);
    append->bindValue(4, table);
    append->bindValue(5, rowKey.isNull() ? QVariant() : QVariant(rowKey.toLongLong()));
    append->bindValue(6, empId.isNull() ? QVariant() : QVariant(empId.toString()));
    append->bindValue(7, QString::fromUtf8(json(table, before)));
    append->bindValue(8, QString::fromUtf8(json(table, after)));
    if (!append->exec()) {
        if (errorString)
            *errorString = u"The change could not be logged: %1"_s.arg(sqlError(*append));
        return false;
    }
    // finish() releases the result so that the statement can be executed again.
    append->finish();
    return true;
}

} // namespace

// The same layout as append() and verify(); all three must stay in step, or stored hashes stop
// verifying. The entry's seq is hashed as a number, and a NULL rowKey or empId is hashed as NULL,
// not as empty text.
QByteArray hashInput(const QString &previousHash, const Entry &entry)
{
    HashInput input(rawHash(previousHash));
    input.addNumber(entry.seq);
    input.addBytes(entry.changedAt.toUtf8());
    input.addBytes(entry.changedBy.toUtf8());
    input.addBytes(entry.action.toUtf8());
    input.addBytes(entry.table.toUtf8());
    if (entry.rowKey.isNull())
        input.addNull();
    else
        input.addNumber(entry.rowKey.toLongLong());
    if (entry.empId.isNull())
        input.addNull();
    else
        input.addBytes(entry.empId.toString().toUtf8());
    input.addBytes(entry.oldValues.toUtf8());
    input.addBytes(entry.newValues.toUtf8());
    return input.bytes();
}

// Gives 64 lowercase hex digits, the form stored in the hash column.
QString hashOf(const QString &previousHash, const Entry &entry)
{
    return QString::fromLatin1(
        QCryptographicHash::hash(hashInput(previousHash, entry), QCryptographicHash::Sha256)
            .toHex());
}

// The same JSON text append() stores, secret columns hidden included.
QString valuesText(const QString &table, const Fields &values)
{
    return QString::fromUtf8(json(table, values));
}

// Two nulls are equal, and null against a value is not. Numbers compare as doubles, so Int 1
// equals Double 1.0. A number never equals a non-number, so 1 and "1" differ. Anything else
// compares by its text.
bool sameValue(const QVariant &a, const QVariant &b)
{
    if (a.isNull() || b.isNull())
        return a.isNull() == b.isNull();
    const auto isNumber = [](const QVariant &v) {
        switch (v.typeId()) {
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::Long:
        case QMetaType::LongLong:
        case QMetaType::Double:
        case QMetaType::Float:
            return true;
        default:
            return false;
        }
    };
    if (isNumber(a) && isNumber(b))
        return a.toDouble() == b.toDouble();
    if (isNumber(a) != isNumber(b))
        return false;
    return a.toString() == b.toString();
}

// Names compare without regard to case. Only these three tables are logged.
bool isLogged(const QString &table)
{
    return table.compare(u"employee"_s, Qt::CaseInsensitive) == 0
           || table.compare(u"timesheet"_s, Qt::CaseInsensitive) == 0
           || table.compare(u"admin"_s, Qt::CaseInsensitive) == 0;
}

// Rows written by the clock window or by a "terminal …" author count as punches; handChanges()
// applies the same test in SQL.
bool isPunch(const Entry &entry)
{
    return entry.changedBy == u"clock window"_s || entry.changedBy.startsWith(u"terminal "_s);
}

// Counts, for each row key of `table`, the log rows that are hand changes. `counts` is cleared
// first, so after a failure it may hold only part of the counts.
bool handChanges(Database &db,
                 const QString &table,
                 QHash<qint64, int> *counts,
                 QString *errorString)
{
    counts->clear();
    QSqlQuery query(db.connection());
    query.setForwardOnly(true);
    // The same test as isPunch(), in the query so that a year of punches is not read.
    if (!query.prepare(u"SELECT row_key, count(*) FROM change_log WHERE table_name = ? AND "
                       "row_key IS NOT NULL AND %1 GROUP BY row_key"_s.arg(
                           QLatin1StringView(Schema::Log::HandChange)))) {
        if (errorString)
            *errorString = sqlError(query);
        return false;
    }
    query.addBindValue(table);
    if (!query.exec()) {
        if (errorString)
            *errorString = sqlError(query);
        return false;
    }
    // Keys are row_key values and values are the number of log rows for each.
    while (query.next())
        counts->insert(query.value(0).toLongLong(), query.value(1).toInt());
    // A fetch error ends next() early, just as the end of the rows does; lastError() tells the two
    // apart.
    if (query.lastError().isValid()) {
        if (errorString)
            *errorString = sqlError(query);
        return false;
    }
    return true;
}

// Appends one row after the current head. Success means the row is stored with seq = head seq + 1
// and the hash of it chained to the head.
bool append(Database &db,
            const QString &action,
            const QString &table,
            const QVariant &rowKey,
            const QVariant &empId,
            const Fields &before,
            const Fields &after,
            QString *errorString)
{
    // Every failure message gets the same prefix as appendToSiteChain() uses.
    auto fail = [errorString](const QString &reason) {
        if (errorString)
            *errorString = u"The change could not be logged: %1"_s.arg(reason);
        return false;
    };
    // Site chains are appended and hashed by the database itself, so none of the local head
    // handling below applies.
    if (db.engine().servesSeveralSites())
        return appendToSiteChain(db, action, table, rowKey, empId, before, after, errorString);
    // The caller's write already holds the database's write lock, so no other writer can append
    // between this read of the head and the insert; within one transaction it is read once.
    LogWriter *writer = db.logWriter();
    // The head comes from the first source that has it: the one Database keeps during a
    // transaction, then the LogWriter, then a query.
    Database::LogHead head;
    if (const Database::LogHead *known = db.logHead()) {
        head = *known;
    } else if (writer) {
        QByteArray hex;
        QString reason;
        if (!writer->readHead(&head.seq, &hex, &reason))
            return fail(reason);
        head.hash = QByteArray::fromHex(hex);
    } else {
        // With no rows yet, `head` keeps its initial values, and the new row follows them.
        QSqlQuery *last
            = db.statement(u"SELECT seq, hash FROM change_log ORDER BY seq DESC LIMIT 1"_s);
        if (!last)
            return fail(db.errorString());
        if (!last->exec())
            return fail(sqlError(*last));
        if (last->next()) {
            head.seq = last->value(0).toLongLong();
            head.hash = rawHash(last->value(1).toString());
        } else if (last->lastError().isValid()) {
            const QString reason = sqlError(*last);
            last->finish();
            return fail(reason);
        }
        last->finish();
    }

    // What is hashed is exactly what is stored: each text goes in as the UTF-8 it was hashed as.
    const qint64 seq = head.seq + 1;
    // These exact bytes are both hashed and stored, so a conversion that differed between the two
    // would break verification of this row.
    const QByteArray changedAt = stamp(db.changeTime());
    const QByteArray changedBy = db.loggedAuthor().toUtf8();
    const QByteArray actionText = action.toUtf8();
    const QByteArray tableText = table.toUtf8();
    const QByteArray empText = empId.isNull() ? QByteArray() : empId.toString().toUtf8();
    const QByteArray oldValues = json(table, before);
    const QByteArray newValues = json(table, after);
    // Same field order as hashInput(): seq, time, author, action, table, row key, employee id, old
    // values, new values.
    HashInput input(head.hash);
    input.addNumber(seq);
    input.addBytes(changedAt);
    input.addBytes(changedBy);
    input.addBytes(actionText);
    input.addBytes(tableText);
    if (rowKey.isNull())
        input.addNull();
    else
        input.addNumber(rowKey.toLongLong());
    if (empId.isNull())
        input.addNull();
    else
        input.addBytes(empText);
    input.addBytes(oldValues);
    input.addBytes(newValues);
    const QByteArray digest = input.digest();

    // The lowercase hex is what gets stored. The raw digest is what is kept as the head, in the
    // same form rawHash() reads back from the table.
    const QByteArray hash = digest.toHex();
    // A LogWriter stores the row its own way; without one, a plain INSERT does.
    if (writer) {
        LogWriter::Row row;
        row.seq = seq;
        row.changedAt = changedAt;
        row.changedBy = changedBy;
        row.action = actionText;
        row.table = tableText;
        if (!rowKey.isNull())
            row.rowKey = rowKey.toLongLong();
        if (!empId.isNull())
            row.empId = QByteArrayView(empText);
        row.oldValues = oldValues;
        row.newValues = newValues;
        row.hash = hash;
        QString reason;
        if (!writer->append(row, &reason))
            return fail(reason);
    } else {
        // The ten columns are bound in the order of EntryColumns, each text converted back from
        // the same UTF-8 that was hashed.
        QSqlQuery *insert = db.statement(
            u"INSERT INTO change_log (seq, changed_at, changed_by, action, table_name, row_key, "
            "emp_id, old_values, new_values, hash) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"_s);
        if (!insert)
            return fail(db.errorString());
        insert->bindValue(0, seq);
        insert->bindValue(1, QString::fromLatin1(changedAt));
        insert->bindValue(2, QString::fromUtf8(changedBy));
        insert->bindValue(3, QString::fromUtf8(actionText));
        insert->bindValue(4, QString::fromUtf8(tableText));
        insert->bindValue(5, rowKey.isNull() ? QVariant() : QVariant(rowKey.toLongLong()));
        insert->bindValue(6, empId.isNull() ? QVariant() : QVariant(QString::fromUtf8(empText)));
        insert->bindValue(7, QString::fromUtf8(oldValues));
        insert->bindValue(8, QString::fromUtf8(newValues));
        insert->bindValue(9, QString::fromLatin1(hash));
        if (!insert->exec())
            return fail(sqlError(*insert));
        insert->finish();
    }
    // Outside a transaction another connection may append next; nothing is kept then.
    if (db.inTransaction())
        db.keepLogHead({seq, digest});
    return true;
}

namespace {

// The column order entryOf() and verify() read by index: 0 is seq, 5 is row_key, 6 is emp_id and 9
// is hash.
const QString EntryColumns
    = u"seq, changed_at, changed_by, action, table_name, row_key, emp_id, old_values, "
      "new_values, hash"_s;

// Row key and employee id keep NULL as a null QVariant; all other columns are read as text.
Entry entryOf(const QSqlQuery &query)
{
    Entry entry;
    entry.seq = query.value(0).toLongLong();
    entry.changedAt = query.value(1).toString();
    entry.changedBy = query.value(2).toString();
    entry.action = query.value(3).toString();
    entry.table = query.value(4).toString();
    const QVariant rowKey = query.value(5);
    entry.rowKey = rowKey.isNull() ? QVariant() : QVariant(rowKey.toLongLong());
    const QVariant empId = query.value(6);
    entry.empId = empId.isNull() ? QVariant() : QVariant(empId.toString());
    entry.oldValues = query.value(7).toString();
    entry.newValues = query.value(8).toString();
    entry.hash = query.value(9).toString();
    return entry;
}

} // namespace

namespace {

// Whether the log is kept in one chain per site (PostgreSQL once upgraded): the columns are there.
bool hasSiteChains(Database &db, QString *errorString)
{
    // Single-site engines answer false without a query and leave errorString untouched. Callers
    // treat a non-empty reason as failure, and errorString must not be null.
    if (!db.engine().servesSeveralSites())
        return false;
    QSqlQuery query(db.connection());
    if (!query.exec(u"SELECT count(*) FROM information_schema.columns WHERE table_schema = "
                    "current_schema() AND table_name = 'change_log' AND column_name = 'chain'"_s)
        || !query.next()) {
        *errorString = sqlError(query);
        return false;
    }
    // True when change_log in the current schema has a chain column.
    return query.value(0).toInt() > 0;
}

} // namespace

// Names of every trigger among the program's own statements: the SQLite table statements, or the
// PostgreSQL log parts of kind "trigger". The names come back sorted.
QStringList guardTriggers(Database &db)
{
    // Captures the name that directly follows "CREATE TRIGGER " at the start of a statement.
    static const QRegularExpression trigger(u"^CREATE TRIGGER (\\w+) "_s);
    QStringList names;
    QStringList statements;
    if (db.engine().name() == u"SQLite"_s) {
        statements = SqliteEngine::tableStatements();
    } else {
        for (const Postgres::LogPart &part : Postgres::logParts()) {
            if (part.kind == u"trigger"_s)
                statements << part.statements;
        }
    }
    for (const QString &statement : std::as_const(statements)) {
        if (const QRegularExpressionMatch match = trigger.match(statement); match.hasMatch())
            names << match.captured(1);
    }
    names.sort();
    return names;
}

namespace {

// The guards' triggers as the program makes them, against what the database holds.
bool readGuardProblems(Database &db, QStringList *problems, QString *errorString)
{
    // Appends one line per problem and returns false only when the database cannot be read. Only
    // the program's own triggers are checked; other triggers in the database are not reported.
    QSqlQuery query(db.connection());
    // For SQLite, the stored CREATE text must equal the program's statement exactly, so any
    // difference at all, even in spacing, is reported.
    if (db.engine().name() == u"SQLite"_s) {
        QHash<QString, QString> expected;
        static const QRegularExpression trigger(u"^CREATE TRIGGER (\\w+) "_s);
        for (const QString &statement : SqliteEngine::tableStatements()) {
            if (const QRegularExpressionMatch match = trigger.match(statement); match.hasMatch())
                expected.insert(match.captured(1), statement);
        }
        if (!query.exec(u"SELECT name, sql FROM sqlite_master WHERE type = 'trigger'"_s)) {
            *errorString = sqlError(query);
            return false;
        }
        QHash<QString, QString> present;
        while (query.next())
            present.insert(query.value(0).toString(), query.value(1).toString());
        // Names are sorted so that the problems come out in the same order every time.
        QStringList names = expected.keys();
        names.sort();
        for (const QString &name : std::as_const(names)) {
            if (!present.contains(name))
                *problems << u"the trigger %1 is missing"_s.arg(name);
            else if (present.value(name) != expected.value(name))
                *problems << u"the trigger %1 is not the one this program makes"_s.arg(name);
        }
        return true;
    }
    // For PostgreSQL, only presence by name and the enabled state are checked, not the trigger's
    // text.
    QStringList names;
    for (const Postgres::LogPart &part : Postgres::logParts()) {
        if (part.kind != u"trigger"_s)
            continue;
        static const QRegularExpression trigger(u"^CREATE TRIGGER (\\w+) "_s);
        for (const QString &statement : part.statements) {
            if (const QRegularExpressionMatch match = trigger.match(statement); match.hasMatch())
                names << match.captured(1);
        }
    }
    // Only user triggers (not internal ones) on tables in the current schema.
    if (!query.exec(u"SELECT t.tgname, t.tgenabled FROM pg_trigger t JOIN pg_class c ON c.oid = "
                    "t.tgrelid WHERE NOT t.tgisinternal AND c.relnamespace = "
                    "current_schema()::regnamespace"_s)) {
        *errorString = sqlError(query);
        return false;
    }
    QHash<QString, QString> present;
    while (query.next())
        present.insert(query.value(0).toString(), query.value(1).toString());
    names.sort();
    // A tgenabled of 'D' is a disabled trigger.
    for (const QString &name : std::as_const(names)) {
        if (!present.contains(name))
            *problems << u"the trigger %1 is missing"_s.arg(name);
        else if (present.value(name) == u"D"_s)
            *problems << u"the trigger %1 is turned off"_s.arg(name);
    }
    return true;
}

} // namespace

// Reads every row and replays its hash. `verdict` counts rows, the head of each chain and of the
// whole log, the first break, which expected hashes were seen, and trigger problems.
Verdict verify(Database &db, const QString &expectedHash)
{
    Verdict verdict;
    // An unreadable verdict has only readable = false and the reason filled in.
    auto unreadable = [&verdict](const QString &reason) {
        verdict.readable = false;
        verdict.errorString = reason;
        return verdict;
    };
    if (!db.isOpen())
        return unreadable(u"The database is not open"_s);
    // Expected hashes may be separated by spaces or commas, and they are lowercased to match
    // stored hex: "AB12, cd34" gives ab12 and cd34.
    QStringList expected;
    for (const QString &hash :
         expectedHash.toLower().split(QRegularExpression(u"[\\s,]+"_s), Qt::SkipEmptyParts))
        expected << hash;
    QSet<QString> found;

    QString reason;
    const bool chains = hasSiteChains(db, &reason);
    if (!reason.isEmpty())
        return unreadable(reason);

    // One chain after the other: the rows made before chains (or the only chain) by seq, then
    // each site's by its place in its chain.
    QSqlQuery query(db.connection());
    query.setForwardOnly(true);
    // Both queries give twelve columns: EntryColumns, then the chain name (10), then the place in
    // the chain (11), which is seq for rows without chain_seq.
    const QString sql
        = chains ? u"SELECT %1, chain, coalesce(chain_seq, seq) FROM change_log ORDER BY chain "
                   "NULLS FIRST, coalesce(chain_seq, seq)"_s.arg(EntryColumns)
                 : u"SELECT %1, NULL, seq FROM change_log ORDER BY seq"_s.arg(EntryColumns);
    if (!query.exec(sql))
        return unreadable(sqlError(query));
    // Empty at the start of each chain, which HashInput pads to 32 zero bytes, matching how the
    // first row was hashed.
    QByteArray previousHash; // its 32 bytes
    qint64 expectedPlace = 1;
    qint64 newestSeq = 0;
    Verdict::Chain *chain = nullptr;
    bool broken = false; // the current chain broke: the rest of it is not checked
    while (query.next()) {
        const QString name = query.value(10).toString();
        // A change of name, or between NULL and a named chain, starts a new chain. `chain` is
        // pointed again at the list's last element after each append.
        if (!chain || chain->name != name || query.value(10).isNull() != chain->name.isNull()) {
            Verdict::Chain next;
            next.name = query.value(10).isNull() ? QString() : name;
            verdict.chains.append(next);
            chain = &verdict.chains.last();
            previousHash.clear();
            expectedPlace = 1;
            broken = false;
        }
        const qint64 seq = query.value(0).toLongLong();
        const qint64 place = query.value(11).toLongLong();
        ++verdict.rows;
        ++chain->rows;
        // Heads and counts advance even after a break, so they describe what is stored, not what
        // verified.
        chain->headSeq = place;
        chain->headHash = query.value(9).toString();
        // The head of the whole log is the row with the largest seq, whichever chain it is in.
        if (seq > newestSeq) {
            newestSeq = seq;
            verdict.headSeq = place;
            verdict.headHash = chain->headHash;
        }
        if (broken)
            continue;
        // Only the first break in the whole log is reported; later chains still mark themselves
        // broken but leave firstBad as it is.
        auto breakAt = [&](qint64 at, const QString &problem) {
            broken = true;
            if (verdict.firstBad != 0)
                return;
            verdict.firstBad = at;
            verdict.badChain = chain->name;
            verdict.problem = problem;
        };
        // With place 5 where 3 was expected, the report is "row 3 is missing: row 5 follows row
        // 2". A place lower than expected, such as a repeated 2, is "out of order".
        if (place != expectedPlace) {
            breakAt(expectedPlace,
                    place > expectedPlace
                        ? u"row %1 is missing: row %2 follows row %3"_s.arg(expectedPlace)
                              .arg(place)
                              .arg(expectedPlace - 1)
                        : u"row %1 is out of order"_s.arg(place));
            continue;
        }
        // The same bytes as hashInput(), read straight from the row.
        HashInput input(previousHash);
        // The place, not seq, is hashed, as appendToSiteChain()'s chains do; in a log without
        // chains, the two are the same.
        input.addNumber(place);
        // Columns 1 to 8 are the fields in hash order. Only row_key (5) goes in as a number; NULLs
        // go in as NULL.
        for (int column = 1; column <= 8; ++column) {
            const QVariant value = query.value(column);
            if (value.isNull())
                input.addNull();
            else if (column == 5)
                input.addNumber(value.toLongLong());
            else
                input.addBytes(value.toString().toUtf8());
        }
        const QByteArray digest = input.digest();
        const QString stored = query.value(9).toString();
        // The stored hash must be exactly the lowercase hex, so a hash stored in capitals fails
        // here.
        if (stored != QLatin1StringView(digest.toHex())) {
            breakAt(place,
                    u"row %1 does not match its hash: it was changed, put in, or a row before it "
                    "was changed or removed"_s.arg(place));
            continue;
        }
        // An expected hash counts as found only on a row that verified.
        if (expected.contains(stored))
            found.insert(stored);
        previousHash = digest;
        ++expectedPlace;
    }
    // A read error after some rows discards the partial verdict.
    if (query.lastError().isValid())
        return unreadable(sqlError(query));
    // Each expected hash is listed at most once, even if it was given twice.
    for (const QString &hash : std::as_const(expected)) {
        if (!found.contains(hash) && !verdict.missingExpected.contains(hash))
            verdict.missingExpected << hash;
    }
    // With no expected hashes, expectedFound is false, not vacuously true.
    verdict.expectedFound = !expected.isEmpty() && verdict.missingExpected.isEmpty();
    // Trigger problems are read after the rows; failing to read them makes the whole verdict
    // unreadable.
    if (QString guardReason; !readGuardProblems(db, &verdict.guardProblems, &guardReason))
        return unreadable(guardReason);
    return verdict;
}

// Gives the newest row of each chain, the unnamed chain first; an empty log gives an empty list
// and true.
bool heads(Database &db, QList<Verdict::Chain> *chains, QString *errorString)
{
    chains->clear();
    if (!db.isOpen())
        return fail(errorString, u"The database is not open"_s);
    QString reason;
    const bool sites = hasSiteChains(db, &reason);
    if (!reason.isEmpty())
        return fail(errorString, reason);
    // Within a chain seq grows with the place, so each chain's newest row is its head.
    QSqlQuery query(db.connection());
    query.setForwardOnly(true);
    // The subquery groups by chain with NULL as a group of its own, so rows made before chains get
    // a head as well.
    const QString sql
        = sites ? u"SELECT chain, coalesce(chain_seq, seq), hash FROM change_log WHERE seq IN "
                  "(SELECT max(seq) FROM change_log GROUP BY chain) ORDER BY chain NULLS FIRST"_s
                : u"SELECT NULL, seq, hash FROM change_log ORDER BY seq DESC LIMIT 1"_s;
    if (!query.exec(sql))
        return fail(errorString, sqlError(query));
    while (query.next()) {
        Verdict::Chain chain;
        chain.name = query.value(0).isNull() ? QString() : query.value(0).toString();
        chain.headSeq = query.value(1).toLongLong();
        chain.headHash = query.value(2).toString();
        chains->append(chain);
    }
    if (query.lastError().isValid())
        return fail(errorString, sqlError(query));
    return true;
}

// Does nothing, and succeeds, when the database is closed, during a transaction, or when there is
// no LogWriter.
bool indexEmployees(Database &db, qint64 atLeast, QString *errorString)
{
    if (!db.isOpen() || db.inTransaction())
        return true;
    LogWriter *writer = db.logWriter();
    return !writer || writer->indexEmployees(atLeast, errorString);
}

namespace {

// Runs one statement of `read` and hands on its rows; `stopped` when `each` wanted no more.
bool readRows(Database &db,
              const QString &sql,
              const QVariantList &values,
              const std::function<bool(const Entry &)> &each,
              bool *stopped,
              QString *errorString)
{
    // Values are bound by position in the order the SQL's placeholders appear.
    QSqlQuery query(db.connection());
    query.setForwardOnly(true);
    if (!query.prepare(sql)) {
        if (errorString)
            *errorString = sqlError(query);
        return false;
    }
    for (int i = 0; i < values.size(); ++i)
        query.bindValue(i, values[i]);
    if (!query.exec()) {
        if (errorString)
            *errorString = sqlError(query);
        return false;
    }
    // When `each` returns false, reading stops and the call still counts as a success, with
    // *stopped set.
    while (query.next()) {
        if (!each(entryOf(query))) {
            *stopped = true;
            return true;
        }
    }
    if (query.lastError().isValid()) {
        if (errorString)
            *errorString = sqlError(query);
        return false;
    }
    return true;
}

} // namespace

// Rows come newest first, by seq; `each` may stop the reading at any row.
bool read(Database &db,
          const Filter &filter,
          const std::function<bool(const Entry &)> &each,
          QString *errorString)
{
    if (!db.isOpen()) {
        if (errorString)
            *errorString = u"The database is not open"_s;
        return false;
    }
    QStringList conditions;
    QVariantList values;
    // Stamps are yyyy-MM-ddTHH:mm:ss text and compare as text, so a bound ISO date is compared as
    // the start of that day.
    if (filter.from.isValid()) {
        conditions << u"changed_at >= ?"_s;
        values << filter.from.toString(Qt::ISODate);
    }
    // One day is added so that the `to` day itself is included: rows are taken up to, but not
    // including, the start of the next day.
    if (filter.to.isValid()) {
        conditions << u"changed_at < ?"_s;
        values << filter.to.addDays(1).toString(Qt::ISODate);
    }
    if (filter.afterSeq > 0) {
        conditions << u"seq > ?"_s;
        values << filter.afterSeq;
    }
    bool stopped = false;
    if (filter.empId.isEmpty()) {
        const QString where
            = conditions.isEmpty() ? QString() : u" WHERE "_s + conditions.join(u" AND "_s);
        return readRows(db,
                        u"SELECT %1 FROM change_log%2 ORDER BY seq DESC"_s.arg(EntryColumns, where),
                        values,
                        each,
                        &stopped,
                        errorString);
    }

    // One employee's rows: those after the employee index's end from the log itself, newest
    // first, then those the index holds. The log's emp_id compares exactly: another letter case
    // is another employee.
    // An engine without the index (PostgreSQL) finds them all by emp_id.
    qint64 indexEnd = 0;
    // Without a LogWriter, indexEnd stays 0, so the first query below reads all of the employee's
    // rows.
    LogWriter *writer = db.logWriter();
    if (writer && !writer->employeeIndexEnd(&indexEnd, errorString))
        return false;
    const QString others
        = conditions.isEmpty() ? QString() : u" AND "_s + conditions.join(u" AND "_s);
    // Bound in placeholder order: indexEnd, the employee id, then the filter values. Every row
    // here has seq above indexEnd, so it is newer than any row the second query gives, which keeps
    // the whole output newest first.
    if (!readRows(
            db,
            u"SELECT %1 FROM change_log WHERE seq > ? AND emp_id = ?%2 ORDER BY seq DESC"_s.arg(
                EntryColumns, others),
            QVariantList{indexEnd, filter.empId} + values,
            each,
            &stopped,
            errorString))
        return false;
    // When indexEnd is at or below afterSeq, every indexed row is excluded by the filter anyway;
    // this covers indexEnd 0 whenever afterSeq is 0 or more.
    if (stopped || indexEnd <= filter.afterSeq)
        return true;
    // Rows the index holds, with seq at or below indexEnd, are read through change_log_employee
    // and then filtered with the same conditions.
    return readRows(
        db,
        u"SELECT %1 FROM change_log WHERE seq IN (SELECT seq FROM change_log_employee "
        "WHERE emp_id = ? AND seq <= ?)%2 ORDER BY seq DESC"_s.arg(EntryColumns, others),
        QVariantList{filter.empId, indexEnd} + values,
        each,
        &stopped,
        errorString);
}

} // namespace ChangeLog
