#include "snapshotrows.h"

#include "changelog.h"
#include "closedperiod.h"
#include "database.h"
#include "engine.h"
#include "schema.h"
#include "textforms.h"

#include <QMap>
#include <QSqlError>
#include <QSqlQuery>

#include <cmath>
#include <optional>

using namespace Qt::StringLiterals;

namespace {

QVariant bindable(const QVariant &value)
{
    if (value.typeId() == QMetaType::QDate)
        return TextForms::storedDay(value.toDate());
    return value;
}

bool holdsNul(const QVariant &value)
{
    return value.typeId() == QMetaType::QString && value.toString().contains(QChar(0));
}

} // namespace

const QString SnapshotRows::KeyColumn = u"row_key"_s;

SnapshotRows::SnapshotRows(Database &db, const Schema::Table *table, RecordsetOutcome &outcome)
    : mDb(db)
    , mTable(table)
    , mErrorString(outcome.errorString)
    , mReadError(outcome.readError)
    , mFailedColumn(outcome.failedColumn)
    , mStoreConflicted(outcome.storeConflicted)
{
    if (!table)
        return;
    QStringList names;
    for (const Schema::Column &column : table->columns)
        names << column.name;
    setColumns(names);
}

SnapshotRows::~SnapshotRows() = default;

void SnapshotRows::setColumns(const QStringList &columns)
{
    mColumns = columns;
    mColumnIndex.clear();
    for (int i = 0; i < mColumns.size(); ++i)
        mColumnIndex.insert(mColumns[i].toLower(), i);
}

// The kept statement for `sql` with `values` bound; nullptr with the reason in `errorString`.
// Where text cannot hold the NUL character no stored value equals a text holding one (a
// terminal's binary garbage): such a value is bound as NULL, which equals nothing, as it would
// match nothing on an engine that can hold it, instead of failing the statement and with it the
// caller's whole transaction. A write of such a text is refused before it gets here.
QSqlQuery *SnapshotRows::prepareAndBind(Database &db,
                                        const QString &sql,
                                        const QVariantList &values,
                                        QString *errorString)
{
    QSqlQuery *query = db.statement(sql);
    if (!query) {
        *errorString = db.errorString();
        return nullptr;
    }
    const bool nulAllowed = db.engine().textHoldsNul();
    for (int i = 0; i < values.size(); ++i)
        query->bindValue(i, !nulAllowed && holdsNul(values[i]) ? QVariant() : bindable(values[i]));
    return query;
}

bool SnapshotRows::matches(const QVariant &cell, const QVariant &wanted)
{
    if (cell.isNull() || wanted.isNull())
        return cell.isNull() && wanted.isNull();
    if (cell.typeId() == wanted.typeId())
        return cell == wanted;
    if (cell.typeId() == QMetaType::QDate && wanted.typeId() == QMetaType::QString)
        return TextForms::day(cell.toDate()) == wanted.toString();
    return TextForms::display(cell) == TextForms::display(wanted);
}

// The condition that lets through every row whose column may hold `wanted`, so that a Lazy
// search reads only those rows instead of every row up to the match: every row that matches
// exactly passes (text compares without letter case in the database) and the exact test is
// still made on the row. False when no such condition can be written; every row is then read.
bool SnapshotRows::candidateCondition(int column,
                                      const QVariant &wanted,
                                      QString *condition,
                                      QVariant *bound) const
{
    const QString name = mColumns[column];
    const bool isText = wanted.typeId() == QMetaType::QString;
    if (wanted.isNull()) {
        *condition = name + u" IS NULL"_s;
        return true;
    }
    switch (mTable->columns[column].kind) {
    case Schema::Kind::Text:
    case Schema::Kind::LongText:
        if (!isText)
            return false;
        *condition = name + u" = ?"_s;
        // A null text is bound as NULL, which equals nothing; it matches the empty text.
        *bound = wanted.toString().isNull() ? QVariant(u""_s) : wanted;
        return true;
    case Schema::Kind::Date: {
        if (!isText && wanted.typeId() != QMetaType::QDate)
            return false;
        const QDate day = isText ? TextForms::parseDay(wanted.toString()) : wanted.toDate();
        // A text that is no day can only match no day.
        if (!day.isValid()) {
            *condition = name + u" IS NULL AND 1 = 0"_s;
            return true;
        }
        *condition = name + u" = ?"_s;
        *bound = day;
        return true;
    }
    case Schema::Kind::Number:
    case Schema::Kind::Integer:
        return false;
    }
    return false;
}

QVariant SnapshotRows::fromStored(int column, const QVariant &stored) const
{
    // The driver's NULL is a null value of the column's type; ours is the null QVariant.
    if (!mTable)
        return stored.isNull() ? QVariant() : stored;
    return Schema::fromStored(mTable->columns[column].kind, stored);
}

bool SnapshotRows::convertForStore(int column, const QVariant &in, QVariant *out)
{
    const Schema::Column &def = mTable->columns[column];
    if (in.isNull()) {
        *out = QVariant();
        return true;
    }
    const bool isText = in.typeId() == QMetaType::QString;
    const QString text = in.toString();
    auto refuse = [&](const QString &need) {
        mFailedColumn = def.name;
        mErrorString = u"%1 needs %2; \"%3\" is not one."_s.arg(def.name, need, text);
        return false;
    };
    switch (def.kind) {
    case Schema::Kind::Text:
    case Schema::Kind::LongText:
        *out = text;
        return true;
    case Schema::Kind::Date: {
        QDate date = isText ? TextForms::parseDay(text) : in.toDate();
        if (isText && text.trimmed().isEmpty()) {
            *out = QVariant();
            return true;
        }
        if (!date.isValid())
            return refuse(u"a day written DD/MM/YYYY"_s);
        *out = TextForms::storedDay(date);
        return true;
    }
    case Schema::Kind::Number: {
        if (isText && text.trimmed().isEmpty()) {
            *out = QVariant();
            return true;
        }
        bool ok = false;
        const double number = isText ? text.trimmed().toDouble(&ok) : in.toDouble(&ok);
        if (!ok || !std::isfinite(number))
            return refuse(u"a number such as 12.50"_s);
        *out = number;
        return true;
    }
    case Schema::Kind::Integer: {
        bool ok = false;
        const int number = isText ? text.trimmed().toInt(&ok) : in.toInt(&ok);
        if (!ok)
            return refuse(u"a whole number"_s);
        *out = number;
        return true;
    }
    }
    return false;
}

bool SnapshotRows::storeRow(const QHash<int, QVariant> &changes,
                            qint64 *key,
                            const QList<QVariant> *read,
                            QList<QVariant> *row)
{
    const bool isInsert = *key == 0;
    if (!isInsert && changes.isEmpty())
        return true;

    // Convert everything before writing, so a refused value writes nothing.
    // Ordered by column, so the same columns always make the same statement text.
    QMap<int, QVariant> converted;
    for (auto it = changes.begin(); it != changes.end(); ++it) {
        QVariant out;
        if (!convertForStore(it.key(), it.value(), &out))
            return false;
        converted.insert(it.key(), out);
    }

    QVariantList binds;
    QString sql;
    if (isInsert) {
        QStringList names;
        for (auto it = converted.begin(); it != converted.end(); ++it) {
            names << mColumns[it.key()];
            binds << it.value();
        }
        sql = mDb.engine().insert(mTable->name, names);
    } else {
        QStringList sets;
        for (auto it = converted.begin(); it != converted.end(); ++it) {
            sets << mColumns[it.key()] + u" = ?"_s;
            binds << it.value();
        }
        binds << *key;
        // Optimistic locking: the row is written only while the columns being changed still
        // hold what this snapshot read, so a punch stored meanwhile is not overwritten. A lazy
        // row never read has nothing to compare.
        QStringList unchanged{KeyColumn + u" = ?"_s};
        if (read) {
            for (auto it = converted.begin(); it != converted.end(); ++it) {
                unchanged << mDb.engine().sameValue(mColumns[it.key()]);
                binds << read->at(it.key());
            }
        }
        sql = u"UPDATE %1 SET %2 WHERE %3"_s.arg(
            mTable->name, sets.join(u", "_s), unchanged.join(u" AND "_s));
    }
    if (!mDb.isOpen()) {
        mErrorString = u"The database is not open"_s;
        return false;
    }
    if (!mDb.engine().textHoldsNul()) {
        for (auto it = converted.begin(); it != converted.end(); ++it) {
            // Refused before the statement runs, which would undo the caller's transaction.
            if (holdsNul(it.value())) {
                mFailedColumn = mColumns[it.key()];
                mErrorString = u"%1 cannot store a text holding the NUL character"_s.arg(
                    mDb.engine().name());
                return false;
            }
        }
    }
    // A logged table's change and its log row are written together or not at all.
    const bool logged = ChangeLog::isLogged(mTable->name);
    std::optional<WriteScope> scope;
    QVariantList before;
    if (logged) {
        scope.emplace(mDb);
        if (!scope->isActive()) {
            mErrorString = scope->errorString();
            return false;
        }
        if (!isInsert && !readStored(*key, &before))
            return false;
    }
    QSqlQuery *statement = prepareAndBind(mDb, sql, binds, &mErrorString);
    if (!statement)
        return false;
    QSqlQuery &query = *statement;
    if (!query.exec()) {
        mErrorString = ClosedPeriod::explain(mDb, query.lastError().text());
        return false;
    }
    if (!isInsert && query.numRowsAffected() == 0) {
        mStoreConflicted = true;
        mErrorString
            = u"The record was changed or deleted elsewhere since it was read; nothing was written"_s;
        return false;
    }
    const qint64 newKey = isInsert ? mDb.engine().insertedKey(query) : *key;
    if (logged) {
        ChangeLog::Fields oldValues;
        ChangeLog::Fields newValues;
        for (auto it = converted.begin(); it != converted.end(); ++it) {
            const QString &name = mColumns[it.key()];
            if (isInsert) {
                if (!it.value().isNull())
                    newValues.append({name, it.value()});
            } else if (!ChangeLog::sameValue(before.value(it.key()), it.value())) {
                oldValues.append({name, before.value(it.key())});
                newValues.append({name, it.value()});
            }
        }
        // Rewriting what a row holds already is no change.
        if (isInsert || !newValues.isEmpty()) {
            const int empColumn = mTable->indexOf(u"emp_id"_s);
            QVariant empId;
            if (empColumn >= 0) {
                empId = converted.contains(empColumn) ? converted.value(empColumn)
                                                      : before.value(empColumn);
            }
            if (!ChangeLog::append(mDb,
                                   isInsert ? u"insert"_s : u"update"_s,
                                   mTable->name,
                                   newKey,
                                   empId,
                                   oldValues,
                                   newValues,
                                   &mErrorString))
                return false;
        }
        if (!scope->commit()) {
            mErrorString = scope->errorString();
            return false;
        }
    }
    if (isInsert)
        *key = newKey;

    if (row) {
        for (auto it = converted.begin(); it != converted.end(); ++it)
            (*row)[it.key()] = fromStored(it.key(), it.value());
    }
    return true;
}

bool SnapshotRows::removeRow(qint64 key)
{
    if (key == 0)
        return true;
    // A logged table's delete and its log row are written together or not at all.
    const bool logged = ChangeLog::isLogged(mTable->name);
    std::optional<WriteScope> scope;
    QVariantList before;
    if (logged) {
        scope.emplace(mDb);
        if (!scope->isActive()) {
            mErrorString = scope->errorString();
            return false;
        }
        if (!readStored(key, &before))
            return false;
    }
    QSqlQuery *query = prepareAndBind(
        mDb, u"DELETE FROM %1 WHERE %2 = ?"_s.arg(mTable->name, KeyColumn), {key}, &mErrorString);
    if (!query)
        return false;
    if (!query->exec()) {
        mErrorString = ClosedPeriod::explain(mDb, query->lastError().text());
        return false;
    }
    if (!logged)
        return true;
    // A row deleted elsewhere already is gone; there is nothing left to log.
    if (query->numRowsAffected() > 0) {
        ChangeLog::Fields oldValues;
        for (int c = 0; c < before.size(); ++c) {
            if (!before[c].isNull())
                oldValues.append({mColumns[c], before[c]});
        }
        const int empColumn = mTable->indexOf(u"emp_id"_s);
        if (!ChangeLog::append(mDb,
                               u"delete"_s,
                               mTable->name,
                               key,
                               empColumn >= 0 ? before.value(empColumn) : QVariant(),
                               oldValues,
                               {},
                               &mErrorString))
            return false;
    }
    if (!scope->commit()) {
        mErrorString = scope->errorString();
        return false;
    }
    return true;
}

bool SnapshotRows::readStored(qint64 key, QVariantList *values)
{
    QSqlQuery *query = prepareAndBind(
        mDb,
        u"SELECT %1 FROM %2 WHERE %3 = ?"_s.arg(mColumns.join(u", "_s), mTable->name, KeyColumn),
        {key},
        &mErrorString);
    if (!query)
        return false;
    if (!query->exec()) {
        mErrorString = query->lastError().text();
        return false;
    }
    // A row that is gone reads as nothing; the write that follows then finds no row either.
    if (query->next()) {
        values->reserve(mColumns.size());
        for (int c = 0; c < mColumns.size(); ++c) {
            const QVariant value = query->value(c);
            values->append(value.isNull() ? QVariant() : value);
        }
    }
    const QSqlError error = query->lastError();
    query->finish();
    if (error.isValid()) {
        mErrorString = error.text();
        return false;
    }
    return true;
}

bool SnapshotRows::readAgain(qint64 key, QList<QVariant> *values, bool *found)
{
    *found = false;
    if (!mDb.isOpen()) {
        mErrorString = u"The database is not open"_s;
        return false;
    }
    QSqlQuery *statement = prepareAndBind(
        mDb,
        u"SELECT %1 FROM %2 WHERE %3 = ?"_s.arg(mColumns.join(u", "_s), mTable->name, KeyColumn),
        {key},
        &mErrorString);
    if (!statement)
        return false;
    QSqlQuery &query = *statement;
    if (!query.exec()) {
        mErrorString = query.lastError().text();
        return false;
    }
    *found = query.next();
    for (int c = 0; *found && c < mColumns.size(); ++c)
        values->append(fromStored(c, query.value(c)));
    const QSqlError error = query.lastError();
    query.finish();
    if (!*found && error.isValid()) {
        mErrorString = error.text();
        return false;
    }
    return true;
}
