#pragma once

#include "rowpages.h"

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

    // The row's values as read; empty past the rows read.
    QVariantList row(int row) const { return mRows.value(row); }
    // Forgets the rows read, after pages() was opened again: the view reads from the start.
    void restart();
    // Reads rows until `row` is read or there are no more; false when it is not there.
    bool ensureRow(int row);
    // Called with the reason when a read fails; reading then stops.
    std::function<void(const QString &)> onReadFailed;

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    bool canFetchMore(const QModelIndex &parent) const override;
    void fetchMore(const QModelIndex &parent) override;

private:
    RowPages mPages;
    QStringList mHeadings;
    QList<QVariantList> mRows;
    int mPageSize = 64;
    bool mFailed = false;
};
