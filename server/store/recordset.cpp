#include "recordset.h"

#include "changelog.h"
#include "closedperiod.h"
#include "database.h"
#include "engine.h"
#include "schema.h"
#include "textforms.h"

#include <QMap>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

#include <algorithm>
#include <cmath>
#include <optional>

using namespace Qt::StringLiterals;

namespace {

const QString KeyColumn = u"row_key"_s;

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

// The kept statement for `sql` with `values` bound; nullptr with the reason in `errorString`.
// Where text cannot hold the NUL character no stored value equals a text holding one (a
// terminal's binary garbage): such a value is bound as NULL, which equals nothing, as it would
// match nothing on an engine that can hold it, instead of failing the statement and with it the
// caller's whole transaction. A write of such a text is refused before it gets here.
QSqlQuery *
prepareAndBind(Database &db, const QString &sql, const QVariantList &values, QString *errorString)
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

} // namespace

Recordset::Recordset(Database &db)
    : mDb(db)
{}

bool Recordset::openTable(const QString &table,
                          const QString &where,
                          const QVariantList &values,
                          Fetch fetch)
{
    close();
    mTable = Schema::table(table);
    if (!mTable) {
        mErrorString = u"No table %1"_s.arg(table);
        return false;
    }
    QStringList names;
    for (const Schema::Column &column : mTable->columns)
        names << column.name;
    mColumns = names;
    for (int i = 0; i < mColumns.size(); ++i)
        mColumnIndex.insert(mColumns[i].toLower(), i);
    const bool ok = fetch == Fetch::Lazy
                        ? openLazy(where, values)
                        // In one lasting order on every engine, so a snapshot's first row
                        // stays the first.
                        : load(u"SELECT %1, %2 FROM %3%4%5"_s.arg(
                                   KeyColumn,
                                   names.join(u", "_s),
                                   mTable->name,
                                   where.isEmpty() ? QString() : u" WHERE "_s + where,
                                   mDb.engine().rowOrder(KeyColumn)),
                               values,
                               true);
    if (!ok) {
        close();
        return false;
    }
    return true;
}

bool Recordset::openQuery(const QString &sql, const QVariantList &values)
{
    close();
    return load(sql, values, false);
}

bool Recordset::load(const QString &sql, const QVariantList &values, bool withKey)
{
    if (!mDb.isOpen()) {
        mErrorString = u"The database is not open"_s;
        return false;
    }
    QSqlQuery *statement = prepareAndBind(mDb, sql, values, &mErrorString);
    if (!statement)
        return false;
    QSqlQuery &query = *statement;
    if (!query.exec()) {
        mErrorString = query.lastError().text();
        return false;
    }
    if (!withKey) {
        const QSqlRecord record = query.record();
        for (int i = 0; i < record.count(); ++i)
            mColumns << mDb.engine().columnName(record.fieldName(i));
        for (int i = 0; i < mColumns.size(); ++i)
            mColumnIndex.insert(mColumns[i].toLower(), i);
    }

    const int first = withKey ? 1 : 0;
    const int width = int(mColumns.size());
    while (query.next()) {
        mKeys.push_back(withKey ? query.value(0).toLongLong() : 0);
        QList<QVariant> row;
        row.reserve(width);
        for (int c = 0; c < width; ++c)
            row.append(fromStored(c, query.value(first + c)));
        mValues.push_back(std::move(row));
    }
    const QSqlError error = query.lastError();
    query.finish();
    if (error.isValid()) {
        mErrorString = error.text();
        close();
        return false;
    }
    mStates.resize(mKeys.size());
    mLiveCount = int(mKeys.size());
    mFetch = Fetch::All;
    mOpen = true;
    mPos = 0;
    return true;
}

void Recordset::close()
{
    mOpen = false;
    mTable = nullptr;
    mColumns.clear();
    mColumnIndex.clear();
    mKeys.clear();
    mStates.clear();
    mValues.clear();
    mPending.clear();
    mLiveCount = 0;
    mPos = -1;
    mFetch = Fetch::All;
    mWhere.clear();
    mWhereValues.clear();
    mMaxKey = 0;
    mZone = Zone::Before;
    mKey = 0;
    mAppendedPos = -1;
    mCurrentDeleted = false;
    mAppended.clear();
    mBlock.clear();
    mBlockFrom = 1;
    mBlockTo = 0;
    mDeletedKeys.clear();
    mRead.clear();
    mLazyPending.clear();
}

int Recordset::count() const
{
    return mFetch == Fetch::Lazy ? lazyCount() : mLiveCount;
}

bool Recordset::bof() const
{
    if (mFetch == Fetch::Lazy)
        return mZone == Zone::Before || (!hasCurrent() && lazyIsEmpty());
    return mLiveCount == 0 || mPos < 0;
}

bool Recordset::eof() const
{
    if (mFetch == Fetch::Lazy)
        return mZone == Zone::After || (!hasCurrent() && lazyIsEmpty());
    return mLiveCount == 0 || mPos >= int(mKeys.size());
}

bool Recordset::hasCurrent() const
{
    if (mFetch == Fetch::Lazy) {
        return (mZone == Zone::Table && !mCurrentDeleted)
               || (mZone == Zone::Appended && !mAppended[size_t(mAppendedPos)].deleted);
    }
    return mPos >= 0 && mPos < int(mKeys.size()) && !mStates[mPos].deleted;
}

int Recordset::nextLive(int from, int step) const
{
    for (int i = from; i >= 0 && i < int(mKeys.size()); i += step) {
        if (!mStates[i].deleted)
            return i;
    }
    return step > 0 ? int(mKeys.size()) : -1;
}

void Recordset::cancelUpdate()
{
    if (mFetch == Fetch::Lazy) {
        mLazyPending.clear();
        // A new row that was never stored goes away with its changes.
        if (mZone == Zone::Appended) {
            AppendedRow &row = mAppended[size_t(mAppendedPos)];
            if (row.key == 0)
                row.deleted = true;
        }
        return;
    }
    if (mPos < 0 || mPos >= int(mKeys.size()))
        return;
    mPending.erase(mPos);
    // A new row that was never stored goes away with its changes.
    if (mStates[mPos].isNew && mKeys[mPos] == 0 && !mStates[mPos].deleted) {
        mStates[mPos].deleted = true;
        --mLiveCount;
    }
}

void Recordset::moveFirst()
{
    cancelUpdate();
    if (mFetch == Fetch::Lazy)
        return lazyMoveFirst();
    mPos = nextLive(0, 1);
}

void Recordset::moveLast()
{
    cancelUpdate();
    if (mFetch == Fetch::Lazy)
        return lazyMoveLast();
    mPos = nextLive(int(mKeys.size()) - 1, -1);
}

void Recordset::moveNext()
{
    cancelUpdate();
    if (mFetch == Fetch::Lazy)
        return lazyMoveNext();
    if (mPos >= int(mKeys.size()))
        return;
    mPos = nextLive(mPos + 1, 1);
}

void Recordset::movePrevious()
{
    cancelUpdate();
    if (mFetch == Fetch::Lazy)
        return lazyMovePrevious();
    if (mPos < 0)
        return;
    mPos = nextLive(mPos - 1, -1);
}

const QList<QVariant> &Recordset::rowValues(int row) const
{
    return mValues[size_t(row)];
}

QList<QVariant> &Recordset::rowValues(int row)
{
    return const_cast<QList<QVariant> &>(std::as_const(*this).rowValues(row));
}

qint64 Recordset::rowKey() const
{
    if (!hasCurrent())
        return 0;
    if (mFetch == Fetch::Lazy)
        return mZone == Zone::Appended ? mAppended[size_t(mAppendedPos)].key : mKey;
    return mKeys[mPos];
}

QVariant Recordset::value(int column) const
{
    if (!hasCurrent() || column < 0 || column >= mColumns.size())
        return QVariant();
    if (mFetch == Fetch::Lazy) {
        const auto pending = mLazyPending.find(column);
        if (pending != mLazyPending.end())
            return pending.value();
        if (mZone == Zone::Appended)
            return mAppended[size_t(mAppendedPos)].values.at(column);
        return lazyRow(mKey).at(column);
    }
    const auto pending = mPending.find(mPos);
    if (pending != mPending.end() && pending->second.contains(column))
        return pending->second.value(column);
    return rowValues(mPos).at(column);
}

QVariant Recordset::value(const QString &column) const
{
    return value(mColumnIndex.value(column.toLower(), -1));
}

void Recordset::setValue(const QString &column, const QVariant &value)
{
    const int index = mColumnIndex.value(column.toLower(), -1);
    if (!hasCurrent() || index < 0)
        return;
    if (mFetch == Fetch::Lazy)
        mLazyPending[index] = value;
    else
        mPending[mPos][index] = value;
}

void Recordset::addNew()
{
    cancelUpdate();
    if (mFetch == Fetch::Lazy) {
        mAppended.push_back(AppendedRow{0, false, QList<QVariant>(mColumns.size())});
        mZone = Zone::Appended;
        mAppendedPos = int(mAppended.size()) - 1;
        mCurrentDeleted = false;
        return;
    }
    mKeys.push_back(0);
    mStates.push_back(RowState{false, true});
    mValues.push_back(QList<QVariant>(mColumns.size()));
    ++mLiveCount;
    mPos = int(mKeys.size()) - 1;
}

namespace {

bool matches(const QVariant &cell, const QVariant &wanted)
{
    if (cell.isNull() || wanted.isNull())
        return cell.isNull() && wanted.isNull();
    if (cell.typeId() == wanted.typeId())
        return cell == wanted;
    if (cell.typeId() == QMetaType::QDate && wanted.typeId() == QMetaType::QString)
        return TextForms::day(cell.toDate()) == wanted.toString();
    return TextForms::display(cell) == TextForms::display(wanted);
}

} // namespace

// The condition that lets through every row whose column may hold `wanted`, so that a Lazy
// search reads only those rows instead of every row up to the match: every row that matches
// exactly passes (text compares without letter case in the database) and the exact test is
// still made on the row. False when no such condition can be written; every row is then read.
bool Recordset::candidateCondition(int column,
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

bool Recordset::find(const QString &column, const QVariant &wanted)
{
    return find({{column, wanted}});
}

bool Recordset::find(const QList<std::pair<QString, QVariant>> &wanted)
{
    std::vector<std::pair<int, QVariant>> columns;
    for (const auto &[column, value] : wanted) {
        const int index = mColumnIndex.value(column.toLower(), -1);
        if (index < 0)
            return false;
        columns.emplace_back(index, value);
    }
    if (columns.empty() || !mOpen)
        return false;
    if (mFetch == Fetch::Lazy)
        return lazyFind(columns);
    for (int row = nextLive(std::max(mPos, 0), 1); row < int(mKeys.size());
         row = nextLive(row + 1, 1)) {
        if (row != mPos)
            cancelUpdate();
        mPos = row;
        if (std::all_of(columns.begin(), columns.end(), [&](const auto &c) {
                return matches(value(c.first), c.second);
            }))
            return true;
    }
    cancelUpdate();
    mPos = int(mKeys.size());
    return false;
}

QVariant Recordset::fromStored(int column, const QVariant &stored) const
{
    // The driver's NULL is a null value of the column's type; ours is the null QVariant.
    if (!mTable)
        return stored.isNull() ? QVariant() : stored;
    return Schema::fromStored(mTable->columns[column].kind, stored);
}

bool Recordset::convertForStore(int column, const QVariant &in, QVariant *out)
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

bool Recordset::store()
{
    mFailedColumn.clear();
    mStoreConflicted = false;
    if (!mTable) {
        mErrorString = u"This result cannot be changed"_s;
        return false;
    }
    if (!hasCurrent()) {
        mErrorString = u"There is no current record"_s;
        return false;
    }
    if (mFetch == Fetch::Lazy) {
        bool ok = false;
        if (mZone == Zone::Appended) {
            AppendedRow &row = mAppended[size_t(mAppendedPos)];
            ok = storeRow(mLazyPending, &row.key, &row.values, &row.values);
        } else {
            // A row never read has nothing to compare.
            const auto read = mRead.find(mKey);
            qint64 key = mKey;
            ok = read == mRead.end() ? storeRow(mLazyPending, &key, nullptr, nullptr)
                                     : storeRow(mLazyPending, &key, &read->second, &read->second);
        }
        if (ok)
            mLazyPending.clear();
        return ok;
    }
    const QHash<int, QVariant> changes
        = mPending.count(mPos) ? mPending[mPos] : QHash<int, QVariant>();
    QList<QVariant> &row = rowValues(mPos);
    if (!storeRow(changes, &mKeys[mPos], &row, &row))
        return false;
    mPending.erase(mPos);
    return true;
}

bool Recordset::storeRow(const QHash<int, QVariant> &changes,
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

bool Recordset::removeRow(qint64 key)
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

bool Recordset::readStored(qint64 key, QVariantList *values)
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

bool Recordset::refresh()
{
    if (!mTable || !hasCurrent()) {
        mErrorString = u"There is no current record"_s;
        return false;
    }
    const qint64 key = rowKey();
    if (mFetch == Fetch::Lazy)
        mLazyPending.clear();
    else
        mPending.erase(mPos);
    if (key == 0)
        return true; // never stored: nothing to read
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
    QList<QVariant> values;
    const bool found = query.next();
    for (int c = 0; found && c < mColumns.size(); ++c)
        values.append(fromStored(c, query.value(c)));
    const QSqlError error = query.lastError();
    query.finish();
    if (!found && error.isValid()) {
        mErrorString = error.text();
        return false;
    }
    if (!found) {
        if (mFetch == Fetch::Lazy) {
            if (mZone == Zone::Appended) {
                mAppended[size_t(mAppendedPos)].deleted = true;
            } else {
                mDeletedKeys.insert(mKey);
                mCurrentDeleted = true;
            }
        } else {
            mStates[mPos].deleted = true;
            --mLiveCount;
        }
        mErrorString = u"The record was deleted elsewhere"_s;
        return false;
    }
    if (mFetch == Fetch::Lazy) {
        if (mZone == Zone::Appended)
            mAppended[size_t(mAppendedPos)].values = std::move(values);
        else
            mRead[mKey] = std::move(values);
    } else {
        mValues[mPos] = std::move(values);
    }
    return true;
}

bool Recordset::remove()
{
    if (!mTable) {
        mErrorString = u"This result cannot be changed"_s;
        return false;
    }
    if (!hasCurrent()) {
        mErrorString = u"There is no current record"_s;
        return false;
    }
    if (mFetch == Fetch::Lazy) {
        if (mZone == Zone::Appended) {
            AppendedRow &row = mAppended[size_t(mAppendedPos)];
            if (!removeRow(row.key))
                return false;
            row.deleted = true;
        } else {
            if (!removeRow(mKey))
                return false;
            mDeletedKeys.insert(mKey);
            mCurrentDeleted = true;
        }
        mLazyPending.clear();
        return true;
    }
    if (!removeRow(mKeys[mPos]))
        return false;
    mPending.erase(mPos);
    mStates[mPos].deleted = true;
    --mLiveCount;
    return true;
}

// --- Fetch::Lazy ----------------------------------------------------------------------------
//
// The table's part of the snapshot is every row with a key up to the highest key at open (and
// matching the condition), in key order. Only keys near the current row are held; rows the
// snapshot appends follow the table's rows. Every read below is bounded, so that opening,
// moving and searching cost the same on a table of any size.

namespace {

// How many keys one read of the table brings.
constexpr int KeyBlock = 64;

} // namespace

bool Recordset::openLazy(const QString &where, const QVariantList &values)
{
    if (!mDb.isOpen()) {
        mErrorString = u"The database is not open"_s;
        return false;
    }
    mWhere = where;
    mWhereValues = values;
    const QString condition = where.isEmpty() ? QString() : u" WHERE "_s + where;
    QSqlQuery *query
        = prepareAndBind(mDb,
                         u"SELECT max(%1) FROM %2%3"_s.arg(KeyColumn, mTable->name, condition),
                         values,
                         &mErrorString);
    if (!query)
        return false;
    if (!query->exec()) {
        mErrorString = query->lastError().text();
        return false;
    }
    mMaxKey = query->next() ? query->value(0).toLongLong() : 0;
    const QSqlError error = query->lastError();
    query->finish();
    if (error.isValid()) {
        mErrorString = error.text();
        return false;
    }
    mFetch = Fetch::Lazy;
    mOpen = true;
    lazyMoveFirst();
    return true;
}

// A statement over the snapshot's table rows: `select` from the table where the key is at
// most the highest at open, the condition holds and `more` holds, then `tail`. Its values are
// bound as the highest key, the condition's values, then those of `more`.
QString Recordset::lazySql(const QString &select, const QString &more, const QString &tail) const
{
    QString sql = u"SELECT %1 FROM %2 WHERE %3 <= ?"_s.arg(select, mTable->name, KeyColumn);
    if (!mWhere.isEmpty())
        sql += u" AND ("_s + mWhere + u")"_s;
    if (!more.isEmpty())
        sql += u" AND "_s + more;
    if (!tail.isEmpty())
        sql += u" "_s + tail;
    return sql;
}

bool Recordset::lazyIsEmpty() const
{
    if (liveAppended(0, 1) >= 0)
        return false;
    QString ignored;
    QSqlQuery *query = prepareAndBind(mDb,
                                      lazySql(KeyColumn, QString(), u"LIMIT 1"_s),
                                      QVariantList{mMaxKey} + mWhereValues,
                                      &ignored);
    // When the database cannot answer, only a table empty at open is taken for empty.
    if (!query || !query->exec())
        return mMaxKey == 0;
    const bool any = query->next();
    query->finish();
    return !any;
}

int Recordset::lazyCount() const
{
    int count = 0;
    for (const AppendedRow &row : mAppended)
        count += row.deleted ? 0 : 1;
    QString ignored;
    QSqlQuery *query = prepareAndBind(mDb,
                                      lazySql(u"count(*)"_s, QString(), QString()),
                                      QVariantList{mMaxKey} + mWhereValues,
                                      &ignored);
    if (!query || !query->exec())
        return count;
    if (query->next())
        count += query->value(0).toInt();
    query->finish();
    // The row deleted here and still current no longer counts; the table no longer has it.
    return count;
}

int Recordset::liveAppended(int from, int step) const
{
    for (int i = from; i >= 0 && i < int(mAppended.size()); i += step) {
        if (!mAppended[size_t(i)].deleted)
            return i;
    }
    return -1;
}

qint64 Recordset::lazyNeighbour(qint64 key, bool forward)
{
    // From the keys held, when they cover the way from `key` to its neighbour: -1 when not.
    auto held = [&]() -> qint64 {
        if (forward) {
            if (key + 1 < mBlockFrom)
                return -1;
            for (auto it = std::upper_bound(mBlock.begin(), mBlock.end(), key); it != mBlock.end();
                 ++it) {
                if (!mDeletedKeys.count(*it))
                    return *it;
            }
            return mBlockTo >= mMaxKey ? 0 : -1;
        }
        if (key - 1 > mBlockTo)
            return -1;
        for (auto it = std::lower_bound(mBlock.begin(), mBlock.end(), key); it != mBlock.begin();) {
            --it;
            if (!mDeletedKeys.count(*it))
                return *it;
        }
        return mBlockFrom <= 1 ? 0 : -1;
    };
    qint64 found = held();
    if (found >= 0)
        return found;

    // Otherwise the next few keys that way, which become the keys held.
    if (!mDb.isOpen())
        return 0;
    QString ignored;
    QSqlQuery *query = prepareAndBind(
        mDb,
        lazySql(KeyColumn,
                forward ? KeyColumn + u" > ?"_s : KeyColumn + u" < ?"_s,
                u"ORDER BY %1 %2 LIMIT %3"_s.arg(KeyColumn, forward ? u"ASC"_s : u"DESC"_s)
                    .arg(KeyBlock)),
        QVariantList{mMaxKey} + mWhereValues + QVariantList{key},
        &ignored);
    if (!query || !query->exec())
        return 0;
    std::vector<qint64> keys;
    while (query->next())
        keys.push_back(query->value(0).toLongLong());
    query->finish();
    const bool full = int(keys.size()) == KeyBlock;
    std::sort(keys.begin(), keys.end());
    // The keys read are every key of the snapshot between these two, both included.
    if (forward) {
        mBlockFrom = key + 1;
        mBlockTo = full ? keys.back() : mMaxKey;
    } else {
        mBlockFrom = full ? keys.front() : 1;
        mBlockTo = key - 1;
    }
    mBlock = std::move(keys);
    found = held();
    return std::max<qint64>(found, 0);
}

const QList<QVariant> &Recordset::lazyRow(qint64 key) const
{
    const auto found = mRead.find(key);
    if (found != mRead.end())
        return found->second;
    QString ignored;
    QSqlQuery *query = mDb.isOpen()
                           ? prepareAndBind(mDb,
                                            u"SELECT %1 FROM %2 WHERE %3 = ?"_s.arg(
                                                mColumns.join(u", "_s), mTable->name, KeyColumn),
                                            {key},
                                            &ignored)
                           : nullptr;
    if (query && query->exec()) {
        QList<QVariant> values;
        const bool got = query->next();
        if (got) {
            for (int c = 0; c < mColumns.size(); ++c)
                values.append(fromStored(c, query->value(c)));
        }
        const bool failed = !got && query->lastError().isValid();
        query->finish();
        if (!failed) {
            // A row deleted elsewhere since it was reached reads as NULLs.
            values.resize(mColumns.size());
            return mRead.emplace(key, std::move(values)).first->second;
        }
    }
    // Unread for now: NULLs that are not kept, so the row is read again once the database
    // answers instead of staying empty for the snapshot's life.
    mUnread = QList<QVariant>(mColumns.size());
    return mUnread;
}

void Recordset::lazyMoveFirst()
{
    mCurrentDeleted = false;
    if (const qint64 key = lazyNeighbour(0, true)) {
        mZone = Zone::Table;
        mKey = key;
    } else if ((mAppendedPos = liveAppended(0, 1)) >= 0) {
        mZone = Zone::Appended;
    } else {
        mZone = Zone::After;
    }
}

void Recordset::lazyMoveLast()
{
    mCurrentDeleted = false;
    if ((mAppendedPos = liveAppended(int(mAppended.size()) - 1, -1)) >= 0) {
        mZone = Zone::Appended;
    } else if (const qint64 key = lazyNeighbour(mMaxKey + 1, false)) {
        mZone = Zone::Table;
        mKey = key;
    } else {
        mZone = Zone::Before;
    }
}

void Recordset::lazyMoveNext()
{
    mCurrentDeleted = false;
    switch (mZone) {
    case Zone::Before:
        lazyMoveFirst();
        return;
    case Zone::Table:
        if (const qint64 key = lazyNeighbour(mKey, true)) {
            mKey = key;
            return;
        }
        mAppendedPos = liveAppended(0, 1);
        break;
    case Zone::Appended:
        mAppendedPos = liveAppended(mAppendedPos + 1, 1);
        break;
    case Zone::After:
        return;
    }
    mZone = mAppendedPos >= 0 ? Zone::Appended : Zone::After;
}

void Recordset::lazyMovePrevious()
{
    mCurrentDeleted = false;
    qint64 from = 0;
    switch (mZone) {
    case Zone::Before:
        return;
    case Zone::After:
        lazyMoveLast();
        return;
    case Zone::Appended:
        if ((mAppendedPos = liveAppended(mAppendedPos - 1, -1)) >= 0)
            return;
        from = mMaxKey + 1;
        break;
    case Zone::Table:
        from = mKey;
        break;
    }
    if (const qint64 key = lazyNeighbour(from, false)) {
        mZone = Zone::Table;
        mKey = key;
    } else {
        mZone = Zone::Before;
    }
}

bool Recordset::lazyFind(const std::vector<std::pair<int, QVariant>> &wanted)
{
    if (mZone == Zone::Before) {
        cancelUpdate();
        lazyMoveFirst();
    }
    auto matchesAll = [&] {
        return std::all_of(wanted.begin(), wanted.end(), [&](const auto &c) {
            return matches(value(c.first), c.second);
        });
    };
    // What the database can be asked for; a column it cannot be asked about is tested on the
    // rows alone.
    QStringList conditions;
    QVariantList bounds;
    for (const auto &[column, value] : wanted) {
        QString condition;
        QVariant bound;
        if (candidateCondition(column, value, &condition, &bound)) {
            conditions << u"("_s + condition + u")"_s;
            if (condition.contains(u'?'))
                bounds << bound;
        }
    }
    if (mDb.isOpen() && mZone == Zone::Table && !conditions.isEmpty()) {
        // The rows the database says may match, merged with the rows already read here: those
        // are tested as this snapshot holds them.
        const QString sql = lazySql(KeyColumn,
                                    KeyColumn + u" >= ? AND "_s + conditions.join(u" AND "_s),
                                    u"ORDER BY %1 LIMIT %2"_s.arg(KeyColumn).arg(KeyBlock));
        qint64 from = mKey;
        for (;;) {
            const QVariantList binds
                = QVariantList{mMaxKey} + mWhereValues + QVariantList{from} + bounds;
            QSqlQuery *query = prepareAndBind(mDb, sql, binds, &mErrorString);
            if (!query || !query->exec())
                break;
            std::vector<qint64> keys;
            while (query->next())
                keys.push_back(query->value(0).toLongLong());
            query->finish();
            const bool more = int(keys.size()) == KeyBlock;
            const qint64 upto = more ? keys.back() : mMaxKey;
            for (auto it = mRead.lower_bound(from); it != mRead.end() && it->first <= upto; ++it)
                keys.push_back(it->first);
            std::sort(keys.begin(), keys.end());
            keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
            for (qint64 key : keys) {
                if (mDeletedKeys.count(key))
                    continue;
                if (key != mKey) {
                    cancelUpdate();
                    mKey = key;
                    mCurrentDeleted = false;
                }
                if (matchesAll())
                    return true;
            }
            if (!more)
                break;
            from = upto + 1;
        }
        // None in the table: the appended rows follow.
        cancelUpdate();
        mAppendedPos = liveAppended(0, 1);
        mZone = mAppendedPos >= 0 ? Zone::Appended : Zone::After;
    }
    // Row by row, from the current one.
    while (mZone == Zone::Table || mZone == Zone::Appended) {
        if (hasCurrent() && matchesAll())
            return true;
        cancelUpdate();
        lazyMoveNext();
    }
    return false;
}
