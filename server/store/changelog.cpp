#include "changelog.h"

#include "database.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QSqlError>
#include <QSqlQuery>
#include <QtEndian>

using namespace Qt::StringLiterals;

namespace ChangeLog {

namespace {

const QString Hidden = u"(not shown)"_s;
constexpr int HashBytes = 32;

void addField(QByteArray &input, const QVariant &value)
{
    if (value.isNull()) {
        input.append(4, char(0xFF));
        return;
    }
    const QByteArray bytes = value.typeId() == QMetaType::QString
                                 ? value.toString().toUtf8()
                                 : QByteArray::number(value.toLongLong());
    char length[4];
    qToBigEndian(quint32(bytes.size()), length);
    input.append(length, 4);
    input.append(bytes);
}

// A column whose value is a secret: the log says that it changed, never what it holds.
bool isSecret(const QString &table, const QString &column)
{
    return table.compare(u"admin"_s, Qt::CaseInsensitive) == 0
           && column.compare(u"password"_s, Qt::CaseInsensitive) == 0;
}

QString json(const QString &table, const QVariantMap &values)
{
    QJsonObject object;
    for (auto it = values.begin(); it != values.end(); ++it) {
        object.insert(it.key(),
                      isSecret(table, it.key()) ? QJsonValue(Hidden)
                                                : QJsonValue::fromVariant(it.value()));
    }
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

QString sqlError(const QSqlQuery &query)
{
    return query.lastError().text();
}

} // namespace

QByteArray hashInput(const QString &previousHash, const Entry &entry)
{
    QByteArray input;
    input.reserve(HashBytes + 64 + entry.oldValues.size() + entry.newValues.size());
    QByteArray previous = QByteArray::fromHex(previousHash.toLatin1());
    previous.resize(HashBytes, '\0');
    input.append(previous);
    addField(input, entry.seq);
    addField(input, entry.changedAt);
    addField(input, entry.changedBy);
    addField(input, entry.action);
    addField(input, entry.table);
    addField(input, entry.rowKey.isNull() ? QVariant() : QVariant(entry.rowKey.toLongLong()));
    addField(input, entry.empId.isNull() ? QVariant() : QVariant(entry.empId.toString()));
    addField(input, entry.oldValues);
    addField(input, entry.newValues);
    return input;
}

QString hashOf(const QString &previousHash, const Entry &entry)
{
    return QString::fromLatin1(
        QCryptographicHash::hash(hashInput(previousHash, entry), QCryptographicHash::Sha256)
            .toHex());
}

bool isLogged(const QString &table)
{
    return table.compare(u"employee"_s, Qt::CaseInsensitive) == 0
           || table.compare(u"timesheet"_s, Qt::CaseInsensitive) == 0
           || table.compare(u"admin"_s, Qt::CaseInsensitive) == 0;
}

bool isPunch(const Entry &entry)
{
    return entry.changedBy == u"clock window"_s || entry.changedBy.startsWith(u"terminal "_s);
}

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
                       "row_key IS NOT NULL AND changed_by <> 'clock window' AND "
                       "substr(changed_by, 1, 9) <> 'terminal ' GROUP BY row_key"_s)) {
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
    while (query.next())
        counts->insert(query.value(0).toLongLong(), query.value(1).toInt());
    if (query.lastError().isValid()) {
        if (errorString)
            *errorString = sqlError(query);
        return false;
    }
    return true;
}

bool append(Database &db,
            const QString &action,
            const QString &table,
            const QVariant &rowKey,
            const QVariant &empId,
            const QVariantMap &before,
            const QVariantMap &after,
            QString *errorString)
{
    auto fail = [errorString](const QString &reason) {
        if (errorString)
            *errorString = u"The change could not be logged: %1"_s.arg(reason);
        return false;
    };
    // The caller's write already holds the database's write lock, so no other writer can append
    // between this read of the head and the insert.
    QSqlQuery *head = db.statement(u"SELECT seq, hash FROM change_log ORDER BY seq DESC LIMIT 1"_s);
    if (!head)
        return fail(db.errorString());
    if (!head->exec())
        return fail(sqlError(*head));
    Entry entry;
    QString previousHash;
    if (head->next()) {
        entry.seq = head->value(0).toLongLong() + 1;
        previousHash = head->value(1).toString();
    } else if (head->lastError().isValid()) {
        const QString reason = sqlError(*head);
        head->finish();
        return fail(reason);
    } else {
        entry.seq = 1;
    }
    head->finish();

    entry.changedAt = db.changeTime().toString(u"yyyy-MM-ddTHH:mm:ss"_s);
    entry.changedBy = db.changeAuthor();
    entry.action = action;
    entry.table = table;
    entry.rowKey = rowKey;
    entry.empId = empId.isNull() ? QVariant() : QVariant(empId.toString());
    entry.oldValues = json(table, before);
    entry.newValues = json(table, after);
    entry.hash = hashOf(previousHash, entry);

    QSqlQuery *insert = db.statement(
        u"INSERT INTO change_log (seq, changed_at, changed_by, action, table_name, row_key, "
        "emp_id, old_values, new_values, hash) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"_s);
    if (!insert)
        return fail(db.errorString());
    const QVariantList values = {entry.seq,
                                 entry.changedAt,
                                 entry.changedBy,
                                 entry.action,
                                 entry.table,
                                 entry.rowKey.isNull() ? QVariant() : entry.rowKey.toLongLong(),
                                 entry.empId,
                                 entry.oldValues,
                                 entry.newValues,
                                 entry.hash};
    for (int i = 0; i < values.size(); ++i)
        insert->bindValue(i, values[i]);
    if (!insert->exec())
        return fail(sqlError(*insert));
    insert->finish();
    return true;
}

namespace {

const QString EntryColumns
    = u"seq, changed_at, changed_by, action, table_name, row_key, emp_id, old_values, "
      "new_values, hash"_s;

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

Verdict verify(Database &db, const QString &expectedHash)
{
    Verdict verdict;
    auto unreadable = [&verdict](const QString &reason) {
        verdict.readable = false;
        verdict.errorString = reason;
        return verdict;
    };
    if (!db.isOpen())
        return unreadable(u"The database is not open"_s);
    const QString expected = expectedHash.trimmed().toLower();

    QSqlQuery head(db.connection());
    if (!head.exec(u"SELECT seq, hash FROM change_log ORDER BY seq DESC LIMIT 1"_s))
        return unreadable(sqlError(head));
    if (head.next()) {
        verdict.headSeq = head.value(0).toLongLong();
        verdict.headHash = head.value(1).toString();
    }

    QSqlQuery query(db.connection());
    query.setForwardOnly(true);
    if (!query.exec(u"SELECT %1 FROM change_log ORDER BY seq"_s.arg(EntryColumns)))
        return unreadable(sqlError(query));
    QString previousHash;
    qint64 expectedSeq = 1;
    while (query.next()) {
        const Entry entry = entryOf(query);
        ++verdict.rows;
        if (entry.seq != expectedSeq) {
            verdict.firstBad = expectedSeq;
            verdict.problem = entry.seq > expectedSeq
                                  ? u"row %1 is missing: row %2 follows row %3"_s.arg(expectedSeq)
                                        .arg(entry.seq)
                                        .arg(expectedSeq - 1)
                                  : u"row %1 is out of order"_s.arg(entry.seq);
            break;
        }
        if (hashOf(previousHash, entry) != entry.hash) {
            verdict.firstBad = entry.seq;
            verdict.problem
                = u"row %1 does not match its hash: it was changed, put in, or a row before it "
                  "was changed or removed"_s.arg(entry.seq);
            break;
        }
        if (!expected.isEmpty() && entry.hash == expected)
            verdict.expectedFound = true;
        previousHash = entry.hash;
        ++expectedSeq;
    }
    if (query.lastError().isValid())
        return unreadable(sqlError(query));
    return verdict;
}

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
    if (!filter.empId.isEmpty()) {
        // The log's emp_id compares exactly: another letter case is another employee.
        conditions << u"emp_id = ?"_s;
        values << filter.empId;
    }
    if (filter.from.isValid()) {
        conditions << u"changed_at >= ?"_s;
        values << filter.from.toString(Qt::ISODate);
    }
    if (filter.to.isValid()) {
        conditions << u"changed_at < ?"_s;
        values << filter.to.addDays(1).toString(Qt::ISODate);
    }
    const QString where
        = conditions.isEmpty() ? QString() : u" WHERE "_s + conditions.join(u" AND "_s);
    QSqlQuery query(db.connection());
    query.setForwardOnly(true);
    if (!query.prepare(
            u"SELECT %1 FROM change_log%2 ORDER BY seq DESC"_s.arg(EntryColumns, where))) {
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
    while (query.next()) {
        if (!each(entryOf(query)))
            return true;
    }
    if (query.lastError().isValid()) {
        if (errorString)
            *errorString = sqlError(query);
        return false;
    }
    return true;
}

} // namespace ChangeLog
