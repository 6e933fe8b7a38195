#pragma once

#include "snapshotrows.h"

#include <unordered_map>
#include <vector>

// Every row's values read at open (Recordset::Fetch::All, and every query's result), with its
// own appends, deletes and pending changes beside them.
class EagerRows final : public SnapshotRows
{
public:
    using SnapshotRows::SnapshotRows;

    // Reads the rows of the table that match `where`, in one lasting order.
    bool openTable(const QString &where, const QVariantList &values);
    // Reads the rows of a query; its columns are those of its result.
    bool openQuery(const QString &sql, const QVariantList &values);

    int count() const override { return mLiveCount; }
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
    struct RowState
    {
        bool deleted = false;
        bool isNew = false;
    };

    bool load(const QString &sql, const QVariantList &values, bool withKey);
    int nextLive(int from, int step) const;

    std::vector<qint64> mKeys;
    std::vector<RowState> mStates;
    std::vector<QList<QVariant>> mValues;
    std::unordered_map<int, QHash<int, QVariant>> mPending; // row -> column -> value
    int mLiveCount = 0;
    int mPos = -1; // -1 before first, size() past last
};
