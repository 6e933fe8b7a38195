#pragma once

#include "store/rowpages.h"

#include <QAbstractItemView>
#include <QAbstractTableModel>
#include <QStringList>

#include <functional>

// A read-only list of a table's rows that reads them as the view scrolls to them (Qt's
// canFetchMore/fetchMore), so that a list opens as fast on a hundred thousand rows as on ten.
// Values show in their text forms (a day as "dd/mm/yyyy", NULL as empty).
// All member functions are to be called from the UI thread only.
class RowsModel : public QAbstractTableModel
{
public:
    // `pages` is open (or not: the list stays empty); `headings` name its columns in order.
    RowsModel(Database &db, QStringList headings, QObject *parent = nullptr);

    RowPages &pages() { return mPages; }
    // How many rows one read brings; the first read is made by the window, sized from what
    // its view shows.
    void setPageSize(int rows) { mPageSize = std::max(1, rows); }
    // About how many rows `view` shows at its present height (or its least, before it is laid
    // out), and one more: the size of a first read that fills it.
    static int visibleRows(const QAbstractItemView *view);
    // Makes the values a row shows from the values read (columns in the order opened), for a
    // list whose columns are not the table's; unset, a row shows what was read.
    using Shape = std::function<QVariantList(const QVariantList &read)>;
    void setShape(Shape shape) { mShape = std::move(shape); }
    // Gives each line a check box in the first column, unchecked when read unless
    // `checkedWhenRead` says otherwise of the values it shows.
    void setCheckable(std::function<bool(const QVariantList &shown)> checkedWhenRead);
    bool isChecked(int row) const { return row >= 0 && row < mChecked.size() && mChecked[row]; }
    // Checks or unchecks every line read.
    void setAllChecked(bool checked);

    // The row's values as shown; empty past the rows read.
    QVariantList row(int row) const { return mRows.value(row); }
    // Forgets the rows read, after pages() was opened again: the view reads from the start.
    void restart();
    // Reads rows until `row` is read or there are no more; false when it is not there.
    bool ensureRow(int row);
    // Reads every row not read yet, in large pages: before something is done to every line.
    void fetchAll();
    // Whether a read failed (reading has then stopped).
    bool failed() const { return mFailed; }
    // Called with the reason when a read fails; reading then stops.
    std::function<void(const QString &)> onReadFailed;

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    bool canFetchMore(const QModelIndex &parent) const override;
    void fetchMore(const QModelIndex &parent) override;

private:
    RowPages mPages;
    QStringList mHeadings;
    QList<QVariantList> mRows;
    Shape mShape;
    bool mCheckable = false;
    std::function<bool(const QVariantList &)> mCheckedWhenRead;
    QList<bool> mChecked; // one per row read, when checkable
    int mPageSize = 64;
    bool mFailed = false;
};
