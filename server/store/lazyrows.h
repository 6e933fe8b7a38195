#pragma once

#include "snapshotrows.h"

#include <map>
#include <unordered_set>
#include <vector>

// Recordset::Fetch::Lazy: the table's part of the snapshot is every row with a key up to the
// highest key at open (and matching the condition), in key order. Only keys near the current row
// are held; rows the snapshot appends follow the table's rows. Every read is bounded, so that
// opening, moving and searching cost the same on a table of any size.
class LazyRows final : public SnapshotRows
{
public:
    using SnapshotRows::SnapshotRows;

    // Reads the highest key of the rows of the table that match `where` and goes to the first.
    bool open(const QString &where, const QVariantList &values);

    int count() const override;
    bool bof() const override;
    bool eof() const override;
    bool hasCurrent() const override;
    void moveFirst() override;
    void moveLast() override;
    void moveNext() override;
    void movePrevious() override;
    bool find(const std::vector<std::pair<int, QVariant>> &wanted) override;

    qint64 rowKey() const override;
    QVariant value(int column) const override;
    void setValue(int column, const QVariant &value) override;

    void addNew() override;
    void cancelUpdate() override;
    bool store() override;
    bool remove() override;
    bool refresh() override;

private:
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

    QString rowsSql(const QString &select, const QString &more, const QString &tail) const;
    bool isEmpty() const;
    // The next (or previous) table row's key after `key` that this snapshot holds; 0 when none.
    qint64 neighbour(qint64 key, bool forward);
    const QList<QVariant> &row(qint64 key) const;
    // The moves without dropping the current row's pending changes.
    void toFirst();
    void toLast();
    void toNext();
    void toPrevious();
    int liveAppended(int from, int step) const;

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
    QHash<int, QVariant> mPending;                   // column -> value, current row
};
