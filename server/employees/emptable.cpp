#include "emptable.h"

#include "dialogs.h"
#include "serverstate.h"
#include "textforms.h"

#include <QAbstractTableModel>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

// The rows of the records as read; the grid shows them and never writes.
class RecordsModel final : public QAbstractTableModel
{
public:
    using QAbstractTableModel::QAbstractTableModel;

    // Reads every row of `records` afresh.
    void load(Recordset &records)
    {
        beginResetModel();
        mColumns = records.columns();
        mRows.clear();
        // A query's days come back as the database keeps them (ISO text); a person reads
        // them as dd/mm/yyyy.
        const int birthDate = int(mColumns.indexOf(u"Birth Date"_s));
        for (records.moveFirst(); !records.eof(); records.moveNext()) {
            QStringList row;
            for (int c = 0; c < mColumns.size(); ++c) {
                const QVariant value = records.value(c);
                const QDate day = c == birthDate && !value.isNull()
                                      ? TextForms::parseStoredDay(value.toString())
                                      : QDate();
                row << (day.isValid() ? TextForms::day(day) : TextForms::display(value));
            }
            mRows << row;
        }
        records.moveFirst();
        endResetModel();
    }

    int rowCount(const QModelIndex &parent = {}) const override
    {
        return parent.isValid() ? 0 : int(mRows.size());
    }
    int columnCount(const QModelIndex &parent = {}) const override
    {
        return parent.isValid() ? 0 : int(mColumns.size());
    }
    QVariant data(const QModelIndex &index, int role) const override
    {
        if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::ToolTipRole))
            return {};
        return mRows.at(index.row()).at(index.column());
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (role != Qt::DisplayRole)
            return {};
        if (orientation == Qt::Horizontal)
            return mColumns.value(section);
        return section + 1;
    }

private:
    QStringList mColumns;
    QList<QStringList> mRows;
};

EmpTable::EmpTable(ServerState &state, QWidget *parent)
    : ChildWindow(state, parent)
    , mRecords(state.Db)
{
    setupUi();
    connectSignals();
}

QString EmpTable::query()
{
    // Headings in double quotes, the standard form, so they keep their letter case everywhere.
    return u"SELECT emp_id AS \"Employee ID\", emp_lname AS \"Last Name\", "
           "emp_fname AS \"First Name\", emp_mname AS \"Middle Name\", emp_sex AS \"Sex\", "
           "emp_dob AS \"Birth Date\", emp_address AS \"Address\", emp_apt AS \"Apartment\", "
           "city AS \"City\", emp_state AS \"State\", zip AS \"Zip\" FROM employee"_s;
}

void EmpTable::setupUi()
{
    setWindowTitle(u"Employee Table"_s);

    mGrid = new QTableView(this);
    mGrid->setObjectName(u"DataGrid1"_s);
    mGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    mGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
    mGrid->setSelectionMode(QAbstractItemView::SingleSelection);
    mGrid->setAlternatingRowColors(true);
    mGrid->verticalHeader()->setDefaultSectionSize(mGrid->fontMetrics().height() + 8);
    mModel = new RecordsModel(this);
    mGrid->setModel(mModel);

    mPrevious = new QPushButton(u"Previous"_s, this);
    mPrevious->setObjectName(u"PushButton1"_s);
    mNext = new QPushButton(u"Next"_s, this);
    mNext->setObjectName(u"PushButton2"_s);
    mClose = new QPushButton(u"Close"_s, this);
    mClose->setObjectName(u"PushButton3"_s);

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(mPrevious);
    buttons->addWidget(mNext);
    buttons->addWidget(mClose);
    buttons->addStretch();
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(mGrid, 1);
    layout->addLayout(buttons);
}

void EmpTable::connectSignals()
{
    connect(mPrevious, &QPushButton::clicked, this, &EmpTable::onPreviousClicked);
    connect(mNext, &QPushButton::clicked, this, &EmpTable::onNextClicked);
    connect(mClose, &QPushButton::clicked, this, &EmpTable::onCloseClicked);
    connect(mGrid->selectionModel(),
            &QItemSelectionModel::currentRowChanged,
            this,
            [this](const QModelIndex &current) { onGridRowChanged(current.row()); });
}

QSize EmpTable::sizeHint() const
{
    // Wide enough for every column as sized at load, margins included.
    const QMargins margins = layout()->contentsMargins();
    const int gridWidth = mGrid->verticalHeader()->sizeHint().width()
                          + mGrid->horizontalHeader()->length() + 2 * mGrid->frameWidth();
    return ChildWindow::sizeHint().expandedTo(
        QSize(std::clamp(gridWidth + margins.left() + margins.right(), 600, 1000), 400));
}

bool EmpTable::load()
{
    if (!mState.Db.isOpen() || !mRecords.openQuery(query())) {
        // This window stays open, with an empty grid.
        mState.dialogs().inform(
            this, u"Could not open database ..."_s, u"Horaline Server"_s, seam::Icon::None);
    }
    mModel->load(mRecords);
    // Every column wide enough to read, with a little air; the last fills any room left.
    mGrid->resizeColumnsToContents();
    QHeaderView *header = mGrid->horizontalHeader();
    for (int c = 0; c < header->count(); ++c)
        header->resizeSection(c, std::max(header->sectionSize(c) + 12, 72));
    header->setStretchLastSection(true);
    mRow = mRecords.count() > 0 ? 0 : -1;
    showPosition();
    return true;
}

void EmpTable::showPosition()
{
    if (mRow >= 0 && mRow < mRecords.count()) {
        mGrid->setCurrentIndex(mGrid->model()->index(mRow, 0));
        mGrid->scrollTo(mGrid->currentIndex());
    } else {
        // Before the first or past the last row: no row is current.
        mGrid->selectionModel()->clear();
    }
}

void EmpTable::onGridRowChanged(int row)
{
    if (row < 0 || row == mRow)
        return;
    // The user picked a row in the grid: the records follow.
    mRecords.moveFirst();
    for (int i = 0; i < row; ++i)
        mRecords.moveNext();
    mRow = row;
}

void EmpTable::onPreviousClicked()
{
    mRecords.movePrevious();
    mRow = std::max(mRow - 1, -1);
    showPosition();
    if (mRecords.bof()) {
        mState.dialogs().inform(
            this, u"You're At The First Record"_s, u"BOF Reached"_s, seam::Icon::Exclamation);
    }
}

void EmpTable::onNextClicked()
{
    mRecords.moveNext();
    mRow = std::min(mRow + 1, mRecords.count());
    showPosition();
    if (mRecords.eof()) {
        mState.dialogs().inform(
            this, u"You're At The Last Record"_s, u"EOF Reached"_s, seam::Icon::Exclamation);
    }
}

void EmpTable::onCloseClicked()
{
    closeWindow();
}
