/*
 * Loads every row of a query into memory at once, then lets the caller walk, read, edit, add and
 * delete rows as a cursor over those copies. load fills three parallel sequences, mKeys, mValues
 * and mStates, indexed by row position. mPos points into them, with -1 before the first row and
 * mKeys.size() after the last. Edits wait in mPending per position until store writes them through
 * storeRow, and every move first calls cancelUpdate, which drops them. Deleted rows stay in place,
 * marked in mStates, while mLiveCount counts the rest, so bof and eof see a set with every row
 * deleted as empty.
 */
#include "eagerrows.h"

#include "database.h"
#include "engine.h"
#include "schema.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

#include <algorithm>

using namespace Qt::StringLiterals;

// The key column is selected first, and load skips it with first = 1. where is appended as given
// after WHERE, and values bind its placeholders.
bool EagerRows::openTable(const QString &where, const QVariantList &values)
{
    // In one lasting order on every engine, so a snapshot's first row stays the first.
    return load(
        u"SELECT %1, %2 FROM %3%4%5"_s.arg(KeyColumn,
                                           mColumns.join(u", "_s),
                                           mTable->name,
                                           where.isEmpty() ? QString() : u" WHERE "_s + where,
                                           mDb.engine().rowOrder(KeyColumn)),
        values,
        true);
}

bool EagerRows::openQuery(const QString &sql, const QVariantList &values)
{
    // Arbitrary SQL has no key column, so every row gets key 0 and the column names come from the
    // result.
    return load(sql, values, false);
}

bool EagerRows::load(const QString &sql, const QVariantList &values, bool withKey)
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
    // For a plain query, the columns are the result's own, passed through the engine's columnName,
    // replacing any set before.
    if (!withKey) {
        const QSqlRecord record = query.record();
        QStringList names;
        for (int i = 0; i < record.count(); ++i)
            names << mDb.engine().columnName(record.fieldName(i));
        setColumns(names);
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
        return false;
    }
    // mStates is sized to match mKeys, mLiveCount counts every loaded row, and the cursor stands
    // on row 0.
    mStates.resize(mKeys.size());
    mLiveCount = int(mKeys.size());
    mPos = 0;
    return true;
}

bool EagerRows::bof() const
{
    return mLiveCount == 0 || mPos < 0;
}

bool EagerRows::eof() const
{
    return mLiveCount == 0 || mPos >= int(mKeys.size());
}

bool EagerRows::hasCurrent() const
{
    return mPos >= 0 && mPos < int(mKeys.size()) && !mStates[mPos].deleted;
}

// Scans from `from` in the direction of step (1 or -1) for a row not deleted. If none is found, it
// returns the position just past that end: size going forward, -1 going back. E.g. with rows 0 to
// 3 and rows 2 and 3 deleted, nextLive(2, 1) is 4.
int EagerRows::nextLive(int from, int step) const
{
    for (int i = from; i >= 0 && i < int(mKeys.size()); i += step) {
        if (!mStates[i].deleted)
            return i;
    }
    return step > 0 ? int(mKeys.size()) : -1;
}

void EagerRows::cancelUpdate()
{
    // Only a position on a row can have pending changes to drop.
    if (mPos < 0 || mPos >= int(mKeys.size()))
        return;
    mPending.erase(mPos);
    // A new row that was never stored goes away with its changes.
    if (mStates[mPos].isNew && mKeys[mPos] == 0 && !mStates[mPos].deleted) {
        // Marked deleted rather than erased, so the positions of other rows stay valid.
        mStates[mPos].deleted = true;
        --mLiveCount;
    }
}

void EagerRows::moveFirst()
{
    cancelUpdate();
    mPos = nextLive(0, 1);
}

void EagerRows::moveLast()
{
    cancelUpdate();
    mPos = nextLive(int(mKeys.size()) - 1, -1);
}

void EagerRows::moveNext()
{
    cancelUpdate();
    // Already past the end: the cursor stays there.
    if (mPos >= int(mKeys.size()))
        return;
    mPos = nextLive(mPos + 1, 1);
}

void EagerRows::movePrevious()
{
    cancelUpdate();
    if (mPos < 0)
        return;
    mPos = nextLive(mPos - 1, -1);
}

qint64 EagerRows::rowKey() const
{
    // mPos is not checked here, so the caller must stand on a row.
    return mKeys[mPos];
}

QVariant EagerRows::value(int column) const
{
    if (!hasCurrent())
        return QVariant();
    const auto pending = mPending.find(mPos);
    // A pending value for this column overrides the loaded one, so reads see unsaved edits.
    if (pending != mPending.end() && pending->second.contains(column))
        return pending->second.value(column);
    return mValues[size_t(mPos)].at(column);
}

void EagerRows::setValue(int column, const QVariant &value)
{
    mPending[mPos][column] = value;
}

void EagerRows::addNew()
{
    cancelUpdate();
    // Key 0 marks the row as unsaved: moving away before store makes cancelUpdate discard it.
    mKeys.push_back(0);
    mStates.push_back(RowState{false, true});
    mValues.push_back(QList<QVariant>(mColumns.size()));
    ++mLiveCount;
    mPos = int(mKeys.size()) - 1;
}

bool EagerRows::find(const std::vector<std::pair<int, QVariant>> &wanted)
{
    // The search starts at the current row, or at the first row when before it. A second find with
    // the same criteria therefore matches the same row again unless the caller moves first.
    for (int row = nextLive(std::max(mPos, 0), 1); row < int(mKeys.size());
         row = nextLive(row + 1, 1)) {
        // Pending edits are dropped only when the cursor really moves, so unsaved edits of the
        // starting row count in the match.
        if (row != mPos)
            cancelUpdate();
        mPos = row;
        if (std::all_of(wanted.begin(), wanted.end(), [&](const auto &c) {
                return matches(value(c.first), c.second);
            }))
            return true;
    }
    cancelUpdate();
    // No match leaves the cursor after the end, so eof is true.
    mPos = int(mKeys.size());
    return false;
}

bool EagerRows::store()
{
    // A copy of the pending changes, empty when there are none; storeRow writes them and updates
    // the key and row in place.
    const QHash<int, QVariant> changes
        = mPending.count(mPos) ? mPending[mPos] : QHash<int, QVariant>();
    QList<QVariant> &row = mValues[size_t(mPos)];
    if (!storeRow(changes, &mKeys[mPos], &row, &row))
        return false;
    mPending.erase(mPos);
    return true;
}

bool EagerRows::remove()
{
    // The row stays in the vectors, only marked deleted, so the other rows keep their positions.
    if (!removeRow(mKeys[mPos]))
        return false;
    mPending.erase(mPos);
    mStates[mPos].deleted = true;
    --mLiveCount;
    return true;
}

bool EagerRows::refresh()
{
    const qint64 key = rowKey();
    mPending.erase(mPos);
    if (key == 0)
        return true; // never stored: nothing to read
    QList<QVariant> values;
    bool found = false;
    if (!readAgain(key, &values, &found))
        return false;
    // A row gone from the table is marked deleted here, and the call fails with that reason.
    if (!found) {
        mStates[mPos].deleted = true;
        --mLiveCount;
        mErrorString = u"The record was deleted elsewhere"_s;
        return false;
    }
    mValues[size_t(mPos)] = std::move(values);
    return true;
}
