/*
 * Keeps the rows read so far from RowPages and serves them to a view. Each fetchMore reads
 * mPageSize rows, shapes them, records their check states when checkable, and appends them in one
 * insert. A failed read sets mFailed, which stops canFetchMore until restart clears it. ensureRow
 * and fetchAll widen the page size for their loops and then put it back.
 */
#include "rowsmodel.h"

#include "store/textforms.h"

using namespace Qt::StringLiterals;

RowsModel::RowsModel(Database &db, QStringList headings, QObject *parent)
    : QAbstractTableModel(parent)
    , mPages(db)
    , mHeadings(std::move(headings))
{}

int RowsModel::rowCount(const QModelIndex &parent) const
{
    // A flat table: only the invisible root has rows.
    return parent.isValid() ? 0 : int(mRows.size());
}

int RowsModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(mHeadings.size());
}

QVariant RowsModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid())
        return {};
    // The check box lives only in column 0; isChecked reads false past the end of mChecked.
    if (role == Qt::CheckStateRole && mCheckable && index.column() == 0)
        return isChecked(index.row()) ? Qt::Checked : Qt::Unchecked;
    if (role != Qt::DisplayRole && role != Qt::ToolTipRole)
        return {};
    // A column past a row's values reads as an invalid QVariant.
    const QString text = TextForms::display(mRows.at(index.row()).value(index.column()));
    if (role == Qt::ToolTipRole && !text.isEmpty()) {
        // A tool tip that looks like markup is drawn as markup: a cell's text is escaped, and
        // kept on one line as a plain tip would be.
        return QString(u"<p style=\"white-space:pre\">"_s + text.toHtmlEscaped() + u"</p>"_s);
    }
    return text;
}

bool RowsModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (!index.isValid() || role != Qt::CheckStateRole || !mCheckable || index.column() != 0)
        return false;
    mChecked[index.row()] = value.toInt() == Qt::Checked;
    emit dataChanged(index, index, {Qt::CheckStateRole});
    return true;
}

Qt::ItemFlags RowsModel::flags(const QModelIndex &index) const
{
    Qt::ItemFlags flags = QAbstractTableModel::flags(index);
    if (mCheckable && index.isValid() && index.column() == 0)
        flags |= Qt::ItemIsUserCheckable;
    return flags;
}

void RowsModel::setCheckable(std::function<bool(const QVariantList &shown)> checkedWhenRead)
{
    mCheckable = true;
    mCheckedWhenRead = std::move(checkedWhenRead);
}

void RowsModel::setAllChecked(bool checked)
{
    // With no rows read there is no range to report.
    if (mChecked.isEmpty())
        return;
    mChecked.fill(checked);
    emit dataChanged(index(0, 0), index(int(mChecked.size()) - 1, 0), {Qt::CheckStateRole});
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
    // A failed read may still have brought rows; they are kept and shown.
    if (!mPages.readMore(mPageSize, &rows)) {
        mFailed = true;
        if (onReadFailed)
            onReadFailed(mPages.errorString());
    }
    if (rows.isEmpty())
        return;
    if (mShape) {
        for (QVariantList &row : rows)
            row = mShape(row);
    }
    // Shaping comes first, so the inserted range and the check states match what is shown: 64 rows
    // read after 128 become rows 128 to 191.
    beginInsertRows(QModelIndex(), int(mRows.size()), int(mRows.size() + rows.size()) - 1);
    if (mCheckable) {
        for (const QVariantList &row : std::as_const(rows))
            mChecked.append(mCheckedWhenRead && mCheckedWhenRead(row));
    }
    mRows.append(rows);
    endInsertRows();
}

void RowsModel::restart()
{
    beginResetModel();
    mRows.clear();
    mChecked.clear();
    mFailed = false;
    endResetModel();
}

bool RowsModel::ensureRow(int row)
{
    // What is missing in one read, when it is more than a page.
    const int pageSize = mPageSize;
    // With a 64-row page, 10 rows read and row 200 asked for, the page grows to 191, so one read
    // reaches it; the loop ends early when rows run out or a read fails.
    mPageSize = std::max(pageSize, row + 1 - int(mRows.size()));
    while (row >= mRows.size() && canFetchMore(QModelIndex()))
        fetchMore(QModelIndex());
    mPageSize = pageSize;
    // A negative row reads nothing and returns false.
    return row >= 0 && row < mRows.size();
}

int RowsModel::visibleRows(const QAbstractItemView *view)
{
    // Before layout the viewport may be 0 high, so the minimum height is used instead; 200 px at a
    // 16 px line gives 200/16 + 1 = 13.
    const int height = std::max(view->viewport()->height(), view->minimumHeight());
    // A row is at least a line of text high.
    return height / std::max(1, view->fontMetrics().height()) + 1;
}

void RowsModel::fetchAll()
{
    const int pageSize = mPageSize;
    // Pages of at least 4096 rows cut the number of reads on a large table.
    mPageSize = std::max(pageSize, 4096);
    while (canFetchMore(QModelIndex()))
        fetchMore(QModelIndex());
    mPageSize = pageSize;
}
