#include "recordset.h"

#include "database.h"
#include "engine.h"
#include "schema.h"
#include "textforms.h"

#include <QMap>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

#include <cmath>

using namespace Qt::StringLiterals;

namespace {

const QString KeyColumn = u"row_key"_s;

QVariant bindable(const QVariant &value)
{
    if (value.typeId() == QMetaType::QDate)
        return TextForms::storedDay(value.toDate());
    return value;
}

// The kept statement for `sql` with `values` bound; nullptr with the reason in `errorString`.
QSqlQuery *
prepareAndBind(Database &db, const QString &sql, const QVariantList &values, QString *errorString)
{
    QSqlQuery *query = db.statement(sql);
    if (!query) {
        *errorString = db.errorString();
        return nullptr;
    }
    for (int i = 0; i < values.size(); ++i)
        query->bindValue(i, bindable(values[i]));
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
    const QString condition = where.isEmpty() ? QString() : u" WHERE "_s + where;
    // The whole table's keys come in table order, as when every value is read.
    const QString sql
        = fetch == Fetch::Lazy
              ? (where.isEmpty() ? mDb.engine().allKeys(mTable->name, KeyColumn)
                                 : u"SELECT %1 FROM %2%3"_s.arg(KeyColumn, mTable->name, condition))
              : u"SELECT %1, %2 FROM %3%4"_s.arg(
                  KeyColumn, names.join(u", "_s), mTable->name, condition);
    mColumns = names;
    if (!load(sql, values, true, fetch)) {
        mTable = nullptr;
        return false;
    }
    return true;
}

bool Recordset::openQuery(const QString &sql, const QVariantList &values)
{
    close();
    return load(sql, values, false, Fetch::All);
}

bool Recordset::load(const QString &sql, const QVariantList &values, bool withKey, Fetch fetch)
{
    if (!mDb.isOpen()) {
        mErrorString = u"The database is not open"_s;
        return false;
    }
    for (int i = 0; i < mColumns.size(); ++i)
        mColumnIndex.insert(mColumns[i].toLower(), i);
    if (withKey && fetch == Fetch::Lazy) {
        // The engine's fast path, where it has one.
        QVariantList bound;
        for (const QVariant &value : values)
            bound << bindable(value);
        bool supported = false;
        const bool read = mDb.engine().readKeys(
            mDb.connection(), sql, bound, &mKeys, &supported, &mErrorString);
        if (read)
            return finishLoad(fetch);
        if (supported) {
            close();
            return false;
        }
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
            mColumns << record.fieldName(i);
        for (int i = 0; i < mColumns.size(); ++i)
            mColumnIndex.insert(mColumns[i].toLower(), i);
    }

    const int first = withKey ? 1 : 0;
    const int width = int(mColumns.size());
    while (query.next()) {
        mKeys.push_back(withKey ? query.value(0).toLongLong() : 0);
        if (fetch == Fetch::All) {
            QList<QVariant> row;
            row.reserve(width);
            for (int c = 0; c < width; ++c)
                row.append(fromStored(c, query.value(first + c)));
            mValues.push_back(std::move(row));
        }
    }
    const QSqlError error = query.lastError();
    query.finish();
    if (error.isValid()) {
        mErrorString = error.text();
        close();
        return false;
    }
    return finishLoad(fetch);
}

bool Recordset::finishLoad(Fetch fetch)
{
    mStates.resize(mKeys.size());
    mLiveCount = int(mKeys.size());
    mFetch = fetch;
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
    mFetched.clear();
    mPending.clear();
    mCandidates.reset();
    mLiveCount = 0;
    mPos = -1;
    mFetch = Fetch::All;
}

int Recordset::count() const
{
    return mLiveCount;
}

bool Recordset::bof() const
{
    return mLiveCount == 0 || mPos < 0;
}

bool Recordset::eof() const
{
    return mLiveCount == 0 || mPos >= int(mKeys.size());
}

bool Recordset::hasCurrent() const
{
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
    mPos = nextLive(0, 1);
}

void Recordset::moveLast()
{
    cancelUpdate();
    mPos = nextLive(int(mKeys.size()) - 1, -1);
}

void Recordset::moveNext()
{
    cancelUpdate();
    if (mPos >= int(mKeys.size()))
        return;
    mPos = nextLive(mPos + 1, 1);
}

void Recordset::movePrevious()
{
    cancelUpdate();
    if (mPos < 0)
        return;
    mPos = nextLive(mPos - 1, -1);
}

bool Recordset::fetchRow(int row) const
{
    if (mFetched.count(row))
        return true;
    QString ignored;
    QSqlQuery *statement
        = mDb.isOpen() ? prepareAndBind(mDb,
                                        u"SELECT %1 FROM %2 WHERE %3 = ?"_s.arg(
                                            mColumns.join(u", "_s), mTable->name, KeyColumn),
                                        {mKeys[row]},
                                        &ignored)
                       : nullptr;
    if (!statement || !statement->exec())
        return false;
    QSqlQuery &query = *statement;
    QList<QVariant> values;
    const bool found = query.next();
    if (found) {
        for (int c = 0; c < mColumns.size(); ++c)
            values.append(fromStored(c, query.value(c)));
    }
    const bool failed = !found && query.lastError().isValid();
    query.finish();
    if (failed) {
        return false;
    } else if (!found) {
        // A row deleted elsewhere since the snapshot reads as NULLs.
        values.resize(mColumns.size());
    }
    mFetched.emplace(row, std::move(values));
    return true;
}

const QList<QVariant> &Recordset::rowValues(int row) const
{
    if (mFetch == Fetch::Lazy) {
        if (fetchRow(row))
            return mFetched.at(row);
        // Unread for now: NULLs that are not kept, so the row is read again once the
        // database answers instead of staying empty for the snapshot's life.
        mUnread = QList<QVariant>(mColumns.size());
        return mUnread;
    }
    return mValues[row];
}

QList<QVariant> &Recordset::rowValues(int row)
{
    return const_cast<QList<QVariant> &>(std::as_const(*this).rowValues(row));
}

qint64 Recordset::rowKey() const
{
    return hasCurrent() ? mKeys[mPos] : 0;
}

QVariant Recordset::value(int column) const
{
    if (!hasCurrent() || column < 0 || column >= mColumns.size())
        return QVariant();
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
    mPending[mPos][index] = value;
}

void Recordset::addNew()
{
    cancelUpdate();
    mKeys.push_back(0);
    mStates.push_back(RowState{false, true});
    const int row = int(mKeys.size()) - 1;
    QList<QVariant> values(mColumns.size());
    if (mFetch == Fetch::Lazy)
        mFetched[row] = values;
    else
        mValues.push_back(values);
    ++mLiveCount;
    mPos = row;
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

// Fetch::Lazy: asks the database which rows may hold `wanted` in the column, so that a search
// reads only those rows instead of every row up to the match. The condition lets through every
// row that matches exactly (text compares without letter case in the database) and the exact
// test is still made on the row. False when no such condition can be written; every row is
// then read. The answer is kept for further searches of the same value.
bool Recordset::lazyCandidates(int column, const QVariant &wanted)
{
    if (mCandidates && mCandidateColumn == column && mCandidateValue == wanted
        && mCandidateValue.typeId() == wanted.typeId())
        return true;
    mCandidates.reset();
    if (!mDb.isOpen()) {
        // Nothing can be read now: only rows already read are searched, and nothing is kept.
        mCandidates = std::make_unique<std::unordered_set<qint64>>();
        mCandidateColumn = -1;
        return true;
    }
    QString condition;
    QVariant bound;
    const bool isText = wanted.typeId() == QMetaType::QString;
    if (wanted.isNull()) {
        condition = u"%1 IS NULL"_s;
    } else {
        switch (mTable->columns[column].kind) {
        case Schema::Kind::Text:
        case Schema::Kind::LongText:
            if (!isText)
                return false;
            condition = u"%1 = ?"_s;
            bound = wanted;
            break;
        case Schema::Kind::Date:
            if (!isText && wanted.typeId() != QMetaType::QDate)
                return false;
            bound = isText ? TextForms::parseDay(wanted.toString()) : wanted.toDate();
            // A text that is no day can only match no day.
            condition = bound.toDate().isValid() ? u"%1 = ?"_s : u"%1 IS NULL AND 1 = 0"_s;
            break;
        case Schema::Kind::Number:
        case Schema::Kind::Integer:
            return false;
        }
    }
    QString ignored;
    const QString sql = u"SELECT %1 FROM %2 WHERE "_s.arg(KeyColumn, mTable->name)
                        + condition.arg(mColumns[column]);
    const QVariantList binds = condition.contains(u'?') ? QVariantList{bound} : QVariantList{};
    QSqlQuery *statement = prepareAndBind(mDb, sql, binds, &ignored);
    if (!statement || !statement->exec())
        return false;
    QSqlQuery &query = *statement;
    auto keys = std::make_unique<std::unordered_set<qint64>>();
    while (query.next())
        keys->insert(query.value(0).toLongLong());
    const bool failed = query.lastError().isValid();
    query.finish();
    if (failed)
        return false;
    mCandidates = std::move(keys);
    mCandidateColumn = column;
    mCandidateValue = wanted;
    return true;
}

bool Recordset::find(const QString &column, const QVariant &wanted)
{
    const int index = mColumnIndex.value(column.toLower(), -1);
    if (index < 0 || !mOpen)
        return false;
    const bool filtered = mFetch == Fetch::Lazy && mTable && lazyCandidates(index, wanted);
    for (int row = nextLive(std::max(mPos, 0), 1); row < int(mKeys.size());
         row = nextLive(row + 1, 1)) {
        // Rows already read, changed or appended here are tested as this snapshot holds them.
        if (filtered && !mCandidates->count(mKeys[row]) && !mFetched.count(row)
            && !mPending.count(row))
            continue;
        if (row != mPos)
            cancelUpdate();
        mPos = row;
        if (matches(value(index), wanted))
            return true;
    }
    cancelUpdate();
    mPos = int(mKeys.size());
    return false;
}

QVariant Recordset::fromStored(int column, const QVariant &stored) const
{
    // The driver's NULL is a null value of the column's type; ours is the null QVariant.
    if (stored.isNull())
        return QVariant();
    if (!mTable)
        return stored;
    switch (mTable->columns[column].kind) {
    case Schema::Kind::Date:
        return TextForms::parseStoredDay(stored.toString());
    case Schema::Kind::Number:
        return stored.toDouble();
    case Schema::Kind::Integer:
        return stored.toInt();
    case Schema::Kind::Text:
    case Schema::Kind::LongText:
        return stored.toString();
    }
    return stored;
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
    const QHash<int, QVariant> changes
        = mPending.count(mPos) ? mPending[mPos] : QHash<int, QVariant>();
    const bool isInsert = mKeys[mPos] == 0;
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
        binds << mKeys[mPos];
        // Optimistic locking: the row is written only while the columns being changed still
        // hold what this snapshot read, so a punch stored meanwhile is not overwritten. A lazy
        // row never read has nothing to compare.
        QStringList unchanged{KeyColumn + u" = ?"_s};
        if (mFetch == Fetch::All || mFetched.count(mPos)) {
            const QList<QVariant> &read = rowValues(mPos);
            for (auto it = converted.begin(); it != converted.end(); ++it) {
                unchanged << mDb.engine().sameValue(mColumns[it.key()]);
                binds << read[it.key()];
            }
        }
        sql = u"UPDATE %1 SET %2 WHERE %3"_s.arg(
            mTable->name, sets.join(u", "_s), unchanged.join(u" AND "_s));
    }
    if (!mDb.isOpen()) {
        mErrorString = u"The database is not open"_s;
        return false;
    }
    QSqlQuery *statement = prepareAndBind(mDb, sql, binds, &mErrorString);
    if (!statement)
        return false;
    QSqlQuery &query = *statement;
    if (!query.exec()) {
        mErrorString = query.lastError().text();
        return false;
    }
    if (!isInsert && query.numRowsAffected() == 0) {
        mStoreConflicted = true;
        mErrorString
            = u"The record was changed or deleted elsewhere since it was read; nothing was written"_s;
        return false;
    }
    if (isInsert)
        mKeys[mPos] = mDb.engine().insertedKey(query);

    QList<QVariant> &row = rowValues(mPos);
    for (auto it = converted.begin(); it != converted.end(); ++it)
        row[it.key()] = fromStored(it.key(), it.value());
    mPending.erase(mPos);
    return true;
}

bool Recordset::refresh()
{
    if (!mTable || !hasCurrent()) {
        mErrorString = u"There is no current record"_s;
        return false;
    }
    mPending.erase(mPos);
    if (mKeys[mPos] == 0)
        return true; // never stored: nothing to read
    if (!mDb.isOpen()) {
        mErrorString = u"The database is not open"_s;
        return false;
    }
    QSqlQuery *statement = prepareAndBind(
        mDb,
        u"SELECT %1 FROM %2 WHERE %3 = ?"_s.arg(mColumns.join(u", "_s), mTable->name, KeyColumn),
        {mKeys[mPos]},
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
        mStates[mPos].deleted = true;
        --mLiveCount;
        mErrorString = u"The record was deleted elsewhere"_s;
        return false;
    }
    if (mFetch == Fetch::Lazy)
        mFetched[mPos] = std::move(values);
    else
        mValues[mPos] = std::move(values);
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
    if (mKeys[mPos] != 0) {
        QSqlQuery *query
            = prepareAndBind(mDb,
                             u"DELETE FROM %1 WHERE %2 = ?"_s.arg(mTable->name, KeyColumn),
                             {mKeys[mPos]},
                             &mErrorString);
        if (!query)
            return false;
        if (!query->exec()) {
            mErrorString = query->lastError().text();
            return false;
        }
    }
    mPending.erase(mPos);
    mStates[mPos].deleted = true;
    --mLiveCount;
    return true;
}
