#include "migration.h"

#include "database.h"
#include "payrulestore.h"
#include "postgres.h"
#include "postgresengine.h"
#include "schema.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

#include <cmath>

using namespace Qt::StringLiterals;

namespace {

const QString SourceConnection = u"horaline-migrate-from"_s;
const QString TargetConnection = u"horaline-migrate-to"_s;
// Rows sent in one INSERT: far fewer round trips than one per row, statements of modest size.
constexpr int RowsPerInsert = 200;

// A table as it is copied: its key first, then its columns.
struct Copied
{
    QString name;
    QString key;
    QList<Schema::Column> columns;
    // Whether the key is handed out by the database (row_key): kept with OVERRIDING, and the
    // keys go on after the last one the file handed out.
    bool handedOutKey = true;
    Schema::Kind keyKind = Schema::Kind::Integer;
    // A file made by an older version may lack the table: nothing to copy then.
    bool optional = false;
};

// The six tables, then the change log (its rows exactly, so its chain of hashes verifies the
// same) and the closed pay periods, after the time records that their lock would refuse.
QList<Copied> copiedTables()
{
    QList<Copied> tables;
    for (const Schema::Table &table : Schema::tables())
        tables << Copied{table.name, u"row_key"_s, table.columns};
    using Schema::Kind;
    tables
        << Copied{QLatin1String(Schema::Log::Table),
                  u"seq"_s,
                  {{u"changed_at"_s, Kind::Text},
                   {u"changed_by"_s, Kind::Text},
                   {u"action"_s, Kind::Text},
                   {u"table_name"_s, Kind::Text},
                   {u"row_key"_s, Kind::Integer},
                   {u"emp_id"_s, Kind::Text},
                   {u"old_values"_s, Kind::LongText},
                   {u"new_values"_s, Kind::LongText},
                   {u"hash"_s, Kind::Text}},
                  false}
        << Copied{QLatin1String(Schema::Log::PeriodTable),
                  u"id"_s,
                  {{u"closed_through"_s, Kind::Date}},
                  false}
        << Copied{QLatin1String(PayRuleStore::SetTable),
                  u"id"_s,
                  {{u"name"_s, Kind::Text}, {u"effective"_s, Kind::Date}, {u"keys"_s, Kind::Text}},
                  false}
        << Copied{QLatin1String(PayRuleStore::ChoiceTable),
                  u"id"_s,
                  {{u"emp_id"_s, Kind::Text},
                   {u"effective"_s, Kind::Date},
                   {u"rule_set"_s, Kind::Text}},
                  false}
        << Copied{QLatin1String(PayRuleStore::WeekTable),
                  u"id"_s,
                  {{u"week_start"_s, Kind::Integer}},
                  false} // The punches delivered from terminals' journals: without them a punch
                         // delivered again after the move would be stored a second time.
        << Copied{u"delivered_punch"_s,
                  u"punch_id"_s,
                  {{u"terminal_id"_s, Kind::Text},
                   {u"seq"_s, Kind::Integer},
                   {u"emp_id"_s, Kind::Text},
                   {u"terminal_time"_s, Kind::Text},
                   {u"offset_ms"_s, Kind::Integer},
                   {u"arrived_at"_s, Kind::Text},
                   {u"outcome"_s, Kind::Text},
                   {u"reply_name"_s, Kind::Text},
                   {u"reply_time"_s, Kind::Text},
                   {u"reason"_s, Kind::Text}},
                  false,
                  Kind::Text,
                  true} // When each terminal with a journal was last heard from, so that closing a
                        // period still warns of one whose punches may yet arrive.
        << Copied{
               u"journal_terminal"_s,
               u"terminal_id"_s,
               {{u"name"_s, Kind::Text}, {u"site"_s, Kind::Text}, {u"last_contact"_s, Kind::Text}},
               false,
               Kind::Text,
               true};
    return tables;
}

QStringList columnNames(const Copied &table)
{
    QStringList names{table.key};
    for (const Schema::Column &column : table.columns)
        names << column.name.toLower();
    return names;
}

// A value as the engine gave it, in one form for both: NULL, text, whole number or double.
QVariant normalised(const QVariant &value, Schema::Kind kind)
{
    if (value.isNull())
        return QVariant();
    switch (kind) {
    case Schema::Kind::Number:
        return value.toDouble();
    case Schema::Kind::Integer:
        return value.toLongLong();
    case Schema::Kind::Text:
    case Schema::Kind::LongText:
    case Schema::Kind::Date:
        return value.toString();
    }
    return value;
}

bool sameValue(const QVariant &a, const QVariant &b)
{
    if (a.isNull() || b.isNull())
        return a.isNull() && b.isNull();
    if (a.typeId() == QMetaType::Double && b.typeId() == QMetaType::Double) {
        const double x = a.toDouble();
        const double y = b.toDouble();
        return x == y || (std::isnan(x) && std::isnan(y));
    }
    return a.typeId() == b.typeId() && a == b;
}

// Every row of a table, in key order, each value normalised.
bool readRows(QSqlDatabase db, const Copied &table, QList<QVariantList> *rows, QString *reason)
{
    QSqlQuery query(db);
    query.setForwardOnly(true);
    if (!query.exec(u"SELECT %1 FROM %2 ORDER BY %3"_s.arg(
            columnNames(table).join(u", "_s), table.name, table.key))) {
        *reason = query.lastError().text();
        return false;
    }
    while (query.next()) {
        QVariantList row{normalised(query.value(0), table.keyKind)};
        for (int c = 0; c < table.columns.size(); ++c)
            row << normalised(query.value(c + 1), table.columns[c].kind);
        rows->append(row);
    }
    if (query.lastError().isValid()) {
        *reason = query.lastError().text();
        return false;
    }
    return true;
}

bool insertRows(QSqlDatabase db,
                const Copied &table,
                const QList<QVariantList> &rows,
                QString *reason)
{
    const QStringList names = columnNames(table);
    QStringList marks(names.size(), u"?"_s);
    const QString oneRow = u'(' + marks.join(u", "_s) + u')';
    for (qsizetype first = 0; first < rows.size(); first += RowsPerInsert) {
        const qsizetype count = std::min<qsizetype>(RowsPerInsert, rows.size() - first);
        QStringList values(count, oneRow);
        QSqlQuery query(db);
        // The file's keys are kept: OVERRIDING, since the program itself never picks a key.
        if (!query.prepare(u"INSERT INTO %1 (%2)%3 VALUES %4"_s.arg(
                table.name.toLower(),
                names.join(u", "_s),
                table.handedOutKey ? u" OVERRIDING SYSTEM VALUE"_s : QString(),
                values.join(u", "_s)))) {
            *reason = query.lastError().text();
            return false;
        }
        int index = 0;
        for (qsizetype r = first; r < first + count; ++r) {
            for (const QVariant &value : rows[r]) {
                // Text with a NUL cannot be held by PostgreSQL: refused with its row key.
                if (value.typeId() == QMetaType::QString && value.toString().contains(QChar(0))) {
                    *reason = u"%1 row %2 holds a text with the NUL character, which PostgreSQL "
                              "cannot store"_s.arg(table.name, rows[r][0].toString());
                    return false;
                }
                query.bindValue(index++, value);
            }
        }
        if (!query.exec()) {
            *reason = u"%1: %2"_s.arg(table.name, query.lastError().text());
            return false;
        }
    }
    return true;
}

// The last key SQLite handed out for the table (deleted rows included), or 0.
qint64 lastKeyHandedOut(QSqlDatabase db, const QString &table)
{
    QSqlQuery query(db);
    query.prepare(u"SELECT seq FROM sqlite_sequence WHERE name = ?"_s);
    query.addBindValue(table);
    if (query.exec() && query.next())
        return query.value(0).toLongLong();
    return 0;
}

bool continueKeys(QSqlDatabase db, const QString &table, qint64 last, QString *reason)
{
    QSqlQuery query(db);
    const QString sequence = u"pg_get_serial_sequence('%1', 'row_key')"_s.arg(table.toLower());
    const bool ok = last > 0 ? query.exec(u"SELECT setval(%1, %2, true)"_s.arg(sequence).arg(last))
                             : query.exec(u"SELECT setval(%1, 1, false)"_s.arg(sequence));
    if (!ok)
        *reason = query.lastError().text();
    return ok;
}

QString describe(const QVariant &value)
{
    if (value.isNull())
        return u"NULL"_s;
    if (value.typeId() == QMetaType::Double)
        return QString::number(value.toDouble(), 'g', 17);
    QString text = value.toString();
    text.replace(u'\n', u"\\n"_s);
    return u'"' + text + u'"';
}

// Compares the tables of both databases row by row; one line per table, one per difference.
bool compare(QSqlDatabase from, QSqlDatabase to, QStringList *lines, QString *reason)
{
    bool identical = true;
    const QStringList fileTables = from.tables();
    for (const Copied &table : copiedTables()) {
        if (table.optional && !fileTables.contains(table.name, Qt::CaseInsensitive)) {
            *lines << u"%1: not in the file; nothing to copy"_s.arg(table.name);
            continue;
        }
        QList<QVariantList> source;
        QList<QVariantList> target;
        if (!readRows(from, table, &source, reason) || !readRows(to, table, &target, reason))
            return false;
        QStringList differences;
        const qsizetype common = std::min(source.size(), target.size());
        for (qsizetype r = 0; r < common; ++r) {
            const QVariantList &a = source[r];
            const QVariantList &b = target[r];
            if (!sameValue(a[0], b[0])) {
                differences << u"  %1: row key %2 in the file, %3 in PostgreSQL"_s.arg(
                    table.name, a[0].toString(), b[0].toString());
                continue;
            }
            for (int c = 1; c < a.size(); ++c) {
                if (!sameValue(a[c], b[c])) {
                    differences << u"  %1 row %2, %3: %4 in the file, %5 in PostgreSQL"_s.arg(
                        table.name,
                        a[0].toString(),
                        table.columns[c - 1].name,
                        describe(a[c]),
                        describe(b[c]));
                }
            }
        }
        for (qsizetype r = common; r < source.size(); ++r)
            differences << u"  %1 row %2: missing in PostgreSQL"_s.arg(table.name,
                                                                       source[r][0].toString());
        for (qsizetype r = common; r < target.size(); ++r)
            differences << u"  %1 row %2: not in the file"_s.arg(table.name,
                                                                 target[r][0].toString());
        if (differences.isEmpty()) {
            *lines << u"%1: %2 rows in the file, %3 in PostgreSQL; every row key and value the "
                      "same"_s.arg(table.name)
                          .arg(source.size())
                          .arg(target.size());
        } else {
            identical = false;
            *lines << u"%1: %2 rows in the file, %3 in PostgreSQL; %4 differences:"_s
                          .arg(table.name)
                          .arg(source.size())
                          .arg(target.size())
                          .arg(differences.size());
            *lines << differences;
        }
    }
    return identical;
}

MigrationResult copyAndCompare(QSqlDatabase from, QSqlDatabase to)
{
    MigrationResult result;
    QSqlQuery control(to);
    auto fail = [&](const QString &reason) {
        QSqlQuery(to).exec(u"ROLLBACK"_s);
        result.reason = reason;
        return result;
    };
    // The file is read in one snapshot, the target written in one transaction.
    QSqlQuery(from).exec(u"BEGIN"_s);
    if (!control.exec(u"BEGIN"_s))
        return fail(control.lastError().text());
    QString reason;
    if (!PostgresEngine::createTables(to, &reason))
        return fail(reason);
    // The new database's own closed-period row gives way to the file's. Its guard lets no row
    // go, so it stands aside for this one statement of the copy's own transaction.
    if (!control.exec(u"ALTER TABLE closed_period DISABLE TRIGGER closed_period_logged"_s)
        || !control.exec(u"DELETE FROM %1"_s.arg(QLatin1String(Schema::Log::PeriodTable)))
        || !control.exec(u"ALTER TABLE closed_period ENABLE TRIGGER closed_period_logged"_s))
        return fail(control.lastError().text());
    // So do its pay rule default and workweek.
    for (const char *table : {PayRuleStore::ChoiceTable, PayRuleStore::WeekTable}) {
        if (!control.exec(u"DELETE FROM %1"_s.arg(QLatin1String(table))))
            return fail(control.lastError().text());
    }
    const QStringList fileTables = from.tables();
    for (const Copied &table : copiedTables()) {
        if (table.optional && !fileTables.contains(table.name, Qt::CaseInsensitive))
            continue;
        QList<QVariantList> rows;
        if (!readRows(from, table, &rows, &reason) || !insertRows(to, table, rows, &reason))
            return fail(reason);
        if (!table.handedOutKey)
            continue;
        qint64 last = lastKeyHandedOut(from, table.name);
        for (const QVariantList &row : std::as_const(rows))
            last = std::max(last, row[0].toLongLong());
        if (!continueKeys(to, table.name, last, &reason))
            return fail(reason);
    }
    // The sites' rows go on after the file's.
    if (!control.exec(Postgres::continueLogSequence()))
        return fail(control.lastError().text());
    if (!control.exec(u"COMMIT"_s) || Postgres::transactionFailed(to))
        return fail(control.lastError().text());
    result.copied = true;
    if (!compare(from, to, &result.comparison, &reason)) {
        if (!reason.isEmpty())
            result.comparison << u"The comparison could not be finished: "_s + reason;
        QSqlQuery(from).exec(u"ROLLBACK"_s);
        return result;
    }
    QSqlQuery(from).exec(u"ROLLBACK"_s);
    result.identical = true;
    return result;
}

} // namespace

MigrationResult
MigrateToPostgres(const QString &fromFile, const QString &toAddress, const QString &password)
{
    MigrationResult result;
    if (Postgres::Address::isAddress(fromFile)) {
        result.reason = u"--from names an SQLite database file"_s;
        return result;
    }
    const auto address = Postgres::Address::parse(toAddress, &result.reason);
    if (!address)
        return result;
    // Opened as the server opens it, so that only a Horaline file is read.
    Database source(SourceConnection);
    if (!source.open(fromFile)) {
        result.reason = u"%1 could not be opened: %2"_s.arg(fromFile, source.errorString());
        return result;
    }
    if (!Postgres::connect(TargetConnection, *address, password, &result.reason))
        return result;
    {
        QSqlDatabase to = QSqlDatabase::database(TargetConnection, false);
        result = copyAndCompare(source.connection(), to);
        to.close();
    }
    QSqlDatabase::removeDatabase(TargetConnection);
    return result;
}
