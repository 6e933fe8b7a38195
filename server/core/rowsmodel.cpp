#include "rowsmodel.h"

#include "textforms.h"

RowsModel::RowsModel(Database &db, QStringList headings, QObject *parent)
    : QAbstractTableModel(parent)
    , mPages(db)
    , mHeadings(std::move(headings))
{}

int RowsModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(mRows.size());
}

int RowsModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(mHeadings.size());
}

QVariant RowsModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::ToolTipRole))
        return {};
    return TextForms::display(mRows.at(index.row()).value(index.column()));
}

QVariant RowsModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return {};
    if (orientation == Qt::Horizontal)
        return mHeadings.value(section);
    return section + 1;
}

bool RowsModel::canFetchMore(const QModelIndex &parent) const
{
    return !parent.isValid() && !mFailed && mPages.isOpen() && !mPages.atEnd();
}

void RowsModel::fetchMore(const QModelIndex &parent)
{
    if (!canFetchMore(parent))
        return;
    QList<QVariantList> rows;
    if (!mPages.readMore(mPageSize, &rows)) {
        mFailed = true;
        if (onReadFailed)
            onReadFailed(mPages.errorString());
    }
    if (rows.isEmpty())
        return;
    beginInsertRows(QModelIndex(), int(mRows.size()), int(mRows.size() + rows.size()) - 1);
    mRows.append(rows);
    endInsertRows();
}

void RowsModel::restart()
{
    beginResetModel();
    mRows.clear();
    mFailed = false;
    endResetModel();
}

bool RowsModel::ensureRow(int row)
{
    while (row >= mRows.size() && canFetchMore(QModelIndex()))
        fetchMore(QModelIndex());
    return row >= 0 && row < mRows.size();
}
