#include "lazyrows.h"

#include "database.h"
#include "schema.h"

#include <QSqlError>
#include <QSqlQuery>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// How many keys one read of the table brings.
constexpr int KeyBlock = 64;

} // namespace

bool LazyRows::open(const QString &where, const QVariantList &values)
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
    toFirst();
    return true;
}

// A statement over the snapshot's table rows: `select` from the table where the key is at
// most the highest at open, the condition holds and `more` holds, then `tail`. Its values are
// bound as the highest key, the condition's values, then those of `more`.
QString LazyRows::rowsSql(const QString &select, const QString &more, const QString &tail) const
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

bool LazyRows::isEmpty() const
{
    if (liveAppended(0, 1) >= 0)
        return false;
    QString ignored;
    QSqlQuery *query = prepareAndBind(mDb,
                                      rowsSql(KeyColumn, QString(), u"LIMIT 1"_s),
                                      QVariantList{mMaxKey} + mWhereValues,
                                      &ignored);
    // When the database cannot answer, only a table empty at open is taken for empty.
    if (!query || !query->exec())
        return mMaxKey == 0;
    const bool any = query->next();
    query->finish();
    return !any;
}

int LazyRows::count() const
{
    int count = 0;
    for (const AppendedRow &row : mAppended)
        count += row.deleted ? 0 : 1;
    QString ignored;
    QSqlQuery *query = prepareAndBind(mDb,
                                      rowsSql(u"count(*)"_s, QString(), QString()),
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

int LazyRows::liveAppended(int from, int step) const
{
    for (int i = from; i >= 0 && i < int(mAppended.size()); i += step) {
        if (!mAppended[size_t(i)].deleted)
            return i;
    }
    return -1;
}

qint64 LazyRows::neighbour(qint64 key, bool forward)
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
    if (!mDb.isOpen()) {
        mReadError = u"The database is not open"_s;
        return 0;
    }
    QString reason;
    QSqlQuery *query = prepareAndBind(
        mDb,
        rowsSql(KeyColumn,
                forward ? KeyColumn + u" > ?"_s : KeyColumn + u" < ?"_s,
                u"ORDER BY %1 %2 LIMIT %3"_s.arg(KeyColumn, forward ? u"ASC"_s : u"DESC"_s)
                    .arg(KeyBlock)),
        QVariantList{mMaxKey} + mWhereValues + QVariantList{key},
        &reason);
    if (!query || !query->exec()) {
        mReadError = query ? query->lastError().text() : reason;
        return 0;
    }
    std::vector<qint64> keys;
    while (query->next())
        keys.push_back(query->value(0).toLongLong());
    if (query->lastError().isValid()) {
        mReadError = query->lastError().text();
        query->finish();
        return 0;
    }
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

const QList<QVariant> &LazyRows::row(qint64 key) const
{
    const auto found = mRead.find(key);
    if (found != mRead.end())
        return found->second;
    QString reason = u"The database is not open"_s;
    QSqlQuery *query = mDb.isOpen()
                           ? prepareAndBind(mDb,
                                            u"SELECT %1 FROM %2 WHERE %3 = ?"_s.arg(
                                                mColumns.join(u", "_s), mTable->name, KeyColumn),
                                            {key},
                                            &reason)
                           : nullptr;
    const bool ran = query && query->exec();
    if (ran) {
        QList<QVariant> values;
        const bool got = query->next();
        if (got) {
            for (int c = 0; c < mColumns.size(); ++c)
                values.append(fromStored(c, query->value(c)));
        }
        const bool failed = !got && query->lastError().isValid();
        if (failed)
            reason = query->lastError().text();
        query->finish();
        if (!failed) {
            // A row deleted elsewhere since it was reached reads as NULLs.
            values.resize(mColumns.size());
            return mRead.emplace(key, std::move(values)).first->second;
        }
    } else if (query) {
        reason = query->lastError().text();
    }
    mReadError = reason;
    // Unread for now: NULLs that are not kept, so the row is read again once the database
    // answers instead of staying empty for the snapshot's life.
    mUnread = QList<QVariant>(mColumns.size());
    return mUnread;
}

void LazyRows::toFirst()
{
    mCurrentDeleted = false;
    if (const qint64 key = neighbour(0, true)) {
        mZone = Zone::Table;
        mKey = key;
    } else if ((mAppendedPos = liveAppended(0, 1)) >= 0) {
        mZone = Zone::Appended;
    } else {
        mZone = Zone::After;
    }
}

void LazyRows::toLast()
{
    mCurrentDeleted = false;
    if ((mAppendedPos = liveAppended(int(mAppended.size()) - 1, -1)) >= 0) {
        mZone = Zone::Appended;
    } else if (const qint64 key = neighbour(mMaxKey + 1, false)) {
        mZone = Zone::Table;
        mKey = key;
    } else {
        mZone = Zone::Before;
    }
}

void LazyRows::toNext()
{
    mCurrentDeleted = false;
    switch (mZone) {
    case Zone::Before:
        toFirst();
        return;
    case Zone::Table:
        if (const qint64 key = neighbour(mKey, true)) {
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

void LazyRows::toPrevious()
{
    mCurrentDeleted = false;
    qint64 from = 0;
    switch (mZone) {
    case Zone::Before:
        return;
    case Zone::After:
        toLast();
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
    if (const qint64 key = neighbour(from, false)) {
        mZone = Zone::Table;
        mKey = key;
    } else {
        mZone = Zone::Before;
    }
}

bool LazyRows::find(const std::vector<std::pair<int, QVariant>> &wanted)
{
    if (mZone == Zone::Before) {
        cancelUpdate();
        toFirst();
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
        const QString sql = rowsSql(KeyColumn,
                                    KeyColumn + u" >= ? AND "_s + conditions.join(u" AND "_s),
                                    u"ORDER BY %1 LIMIT %2"_s.arg(KeyColumn).arg(KeyBlock));
        qint64 from = mKey;
        for (;;) {
            const QVariantList binds
                = QVariantList{mMaxKey} + mWhereValues + QVariantList{from} + bounds;
            QString reason;
            QSqlQuery *query = prepareAndBind(mDb, sql, binds, &reason);
            if (!query || !query->exec()) {
                mReadError = query ? query->lastError().text() : reason;
                break;
            }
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
        toNext();
    }
    return false;
}

bool LazyRows::bof() const
{
    return mZone == Zone::Before || (!hasCurrent() && isEmpty());
}

bool LazyRows::eof() const
{
    return mZone == Zone::After || (!hasCurrent() && isEmpty());
}

bool LazyRows::hasCurrent() const
{
    return (mZone == Zone::Table && !mCurrentDeleted)
           || (mZone == Zone::Appended && !mAppended[size_t(mAppendedPos)].deleted);
}

void LazyRows::cancelUpdate()
{
    mPending.clear();
    // A new row that was never stored goes away with its changes.
    if (mZone == Zone::Appended) {
        AppendedRow &row = mAppended[size_t(mAppendedPos)];
        if (row.key == 0)
            row.deleted = true;
    }
}

void LazyRows::moveFirst()
{
    cancelUpdate();
    toFirst();
}

void LazyRows::moveLast()
{
    cancelUpdate();
    toLast();
}

void LazyRows::moveNext()
{
    cancelUpdate();
    toNext();
}

void LazyRows::movePrevious()
{
    cancelUpdate();
    toPrevious();
}

qint64 LazyRows::rowKey() const
{
    return mZone == Zone::Appended ? mAppended[size_t(mAppendedPos)].key : mKey;
}

QVariant LazyRows::value(int column) const
{
    if (!hasCurrent())
        return QVariant();
    const auto pending = mPending.find(column);
    if (pending != mPending.end())
        return pending.value();
    if (mZone == Zone::Appended)
        return mAppended[size_t(mAppendedPos)].values.at(column);
    return row(mKey).at(column);
}

void LazyRows::setValue(int column, const QVariant &value)
{
    mPending[column] = value;
}

void LazyRows::addNew()
{
    cancelUpdate();
    mAppended.push_back(AppendedRow{0, false, QList<QVariant>(mColumns.size())});
    mZone = Zone::Appended;
    mAppendedPos = int(mAppended.size()) - 1;
    mCurrentDeleted = false;
}

bool LazyRows::store()
{
    bool ok = false;
    if (mZone == Zone::Appended) {
        AppendedRow &row = mAppended[size_t(mAppendedPos)];
        ok = storeRow(mPending, &row.key, &row.values, &row.values);
    } else {
        // A row never read has nothing to compare.
        const auto read = mRead.find(mKey);
        qint64 key = mKey;
        ok = read == mRead.end() ? storeRow(mPending, &key, nullptr, nullptr)
                                 : storeRow(mPending, &key, &read->second, &read->second);
    }
    if (ok)
        mPending.clear();
    return ok;
}

bool LazyRows::remove()
{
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
    mPending.clear();
    return true;
}

bool LazyRows::refresh()
{
    const qint64 key = rowKey();
    mPending.clear();
    if (key == 0)
        return true; // never stored: nothing to read
    QList<QVariant> values;
    bool found = false;
    if (!readAgain(key, &values, &found))
        return false;
    if (!found) {
        if (mZone == Zone::Appended) {
            mAppended[size_t(mAppendedPos)].deleted = true;
        } else {
            mDeletedKeys.insert(mKey);
            mCurrentDeleted = true;
        }
        mErrorString = u"The record was deleted elsewhere"_s;
        return false;
    }
    if (mZone == Zone::Appended)
        mAppended[size_t(mAppendedPos)].values = std::move(values);
    else
        mRead[mKey] = std::move(values);
    return true;
}
