#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <map>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

class Database;
namespace Schema {
struct Table;
}

// A static snapshot of a query, with a current position, through which windows read and write
// tables. Rows are those read when it was opened, plus its own appends and less its own deletes;
// changes stored through another Recordset are not seen. Each row keeps its table row key, so
// store() and remove() touch exactly that row.
//
// Values come back typed: text as QString, days as QDate, numbers as double, integers as int;
// NULL as a null QVariant, distinct from every value (the empty text included).
//
// All member functions are to be called from the UI thread only.
class Recordset
{
public:
    enum class Fetch {
        All, // every value is read at open
        // Nothing but the highest row key is read at open: the rows are those with a key up
        // to it, in key order, read a few at a time around the current row; a row's values
        // are read once, when first used. Opening and moving cost the same on any table size.
        // A row deleted elsewhere before it was reached is not seen.
        Lazy,
    };

    explicit Recordset(Database &db);

    // An updatable snapshot of the rows of `table` (a table of the schema) that match `where`,
    // a constant condition with `?` placeholders for `values` (never pasted into the text).
    bool openTable(const QString &table,
                   const QString &where = QString(),
                   const QVariantList &values = {},
                   Fetch fetch = Fetch::All);
    // A read-only snapshot of a constant query; its values come back as the database has them.
    bool openQuery(const QString &sql, const QVariantList &values = {});
    void close();

    bool isOpen() const { return mOpen; }
    QString errorString() const { return mErrorString; }
    // The column a refused store() stumbled on, or empty.
    QString failedColumn() const { return mFailedColumn; }

    QStringList columns() const { return mColumns; }
    int count() const;

    // Position: before the first row (bof), on a row, or past the last row (eof). An empty
    // snapshot is both bof and eof.
    bool bof() const;
    bool eof() const;
    // On a row that has not been deleted.
    bool hasCurrent() const;
    void moveFirst();
    void moveLast();
    void moveNext();
    void movePrevious();

    // Searches forward from the current row (itself included; from the first row when before
    // it) for the first row whose column equals `value` exactly, letter case and blanks
    // counting. A day matches a QDate or its "dd/mm/yyyy" text. Stops on it and returns true,
    // or ends past the last row and returns false.
    // A Lazy snapshot reads only the rows the database says may match, a few at a time.
    bool find(const QString &column, const QVariant &value);
    // The same for the first row where every column of `wanted` equals its value.
    bool find(const QList<std::pair<QString, QVariant>> &wanted);

    // The table row key of the current row: the same number for the same row in every
    // snapshot of the table; 0 for a new row not stored yet or when there is no current row.
    qint64 rowKey() const;

    // Values of the current row; a null QVariant when there is no current row.
    QVariant value(const QString &column) const;
    QVariant value(int column) const;

    // Changes the current row in the snapshot; store() writes it.
    void setValue(const QString &column, const QVariant &value);
    // Adds a row of NULLs after the last and makes it current; store() inserts it.
    void addNew();
    // Writes the current row's changes (or the new row). On refusal returns false with a
    // readable reason, writes nothing and keeps the changes pending. A change is refused when
    // the row was changed or deleted elsewhere since it was read (optimistic locking).
    bool store();
    // Deletes the current row from the table. The position stays on the deleted row until the
    // next move, which skips it; it no longer counts.
    bool remove();
    // Drops the current row's pending changes.
    void cancelUpdate();
    // Whether the last store() was refused because the row was changed or deleted elsewhere.
    bool storeConflicted() const { return mStoreConflicted; }
    // Reads the current row again from the table and drops its pending changes, so that it
    // shows, and compares against, what is stored now. False with the reason when it cannot be
    // read; a row deleted elsewhere leaves the snapshot too (hasCurrent() is then false).
    bool refresh();

private:
    struct RowState
    {
        bool deleted = false;
        bool isNew = false;
    };

    bool load(const QString &sql, const QVariantList &values, bool withKey);
    QList<QVariant> &rowValues(int row);
    const QList<QVariant> &rowValues(int row) const;
    int nextLive(int from, int step) const;
    bool candidateCondition(int column,
                            const QVariant &wanted,
                            QString *condition,
                            QVariant *bound) const;
    bool convertForStore(int column, const QVariant &in, QVariant *out);
    // The row's values as the database holds them now, by column name; empty when it is gone.
    bool readStored(qint64 key, QVariantList *values);
    QVariant fromStored(int column, const QVariant &stored) const;
    // Writes `changes` to the row with `key` (0: inserts it and sets `key`); `read` is what
    // the snapshot read of the row, compared before an update, or nullptr.
    bool storeRow(const QHash<int, QVariant> &changes,
                  qint64 *key,
                  const QList<QVariant> *read,
                  QList<QVariant> *row);
    bool removeRow(qint64 key);

    // Fetch::Lazy
    enum class Zone {
        Before,   // before the first row
        Table,    // on the table row mKey
        Appended, // on mAppended[mAppendedPos]
        After,    // past the last row
    };
    struct AppendedRow
    {
        qint64 key = 0; // 0 until stored
        bool deleted = false;
        QList<QVariant> values;
    };
    bool openLazy(const QString &where, const QVariantList &values);
    QString lazySql(const QString &select, const QString &more, const QString &tail) const;
    bool lazyIsEmpty() const;
    int lazyCount() const;
    // The next (or previous) table row's key after `key` that this snapshot holds; 0 when none.
    qint64 lazyNeighbour(qint64 key, bool forward);
    const QList<QVariant> &lazyRow(qint64 key) const;
    void lazyMoveFirst();
    void lazyMoveLast();
    void lazyMoveNext();
    void lazyMovePrevious();
    bool lazyFind(const std::vector<std::pair<int, QVariant>> &wanted);
    int liveAppended(int from, int step) const;

    Database &mDb;
    const Schema::Table *mTable = nullptr;
    bool mOpen = false;
    Fetch mFetch = Fetch::All;
    QString mErrorString;
    QString mFailedColumn;
    QStringList mColumns;
    QHash<QString, int> mColumnIndex; // lower-case name -> index

    // Fetch::All
    std::vector<qint64> mKeys;
    std::vector<RowState> mStates;
    std::vector<QList<QVariant>> mValues;
    std::unordered_map<int, QHash<int, QVariant>> mPending; // row -> column -> value
    int mLiveCount = 0;
    int mPos = -1; // -1 before first, size() past last
    bool mStoreConflicted = false;

    // Fetch::Lazy
    QString mWhere;
    QVariantList mWhereValues;
    qint64 mMaxKey = 0;
    Zone mZone = Zone::Before;
    qint64 mKey = 0;
    int mAppendedPos = -1;
    bool mCurrentDeleted = false; // deleted here; stays current until the next move
    std::vector<AppendedRow> mAppended;
    // Every key of the snapshot's table rows from mBlockFrom to mBlockTo, read around the
    // current row.
    std::vector<qint64> mBlock;
    qint64 mBlockFrom = 1;
    qint64 mBlockTo = 0;
    std::unordered_set<qint64> mDeletedKeys;
    mutable std::map<qint64, QList<QVariant>> mRead; // key -> values, as first read
    mutable QList<QVariant> mUnread;                 // a row that cannot be read now
    QHash<int, QVariant> mLazyPending;               // column -> value, current row
};
