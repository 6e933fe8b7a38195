#include "emptable.h"

#include "desktop/rowsmodel.h"
#include "desktop/serverstate.h"
#include "seams/dialogs.h"
#include "store/textforms.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTableView>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

// A long address or name is cut at this width; its tool tip holds the whole text.
constexpr int MaxColumnWidth = 180;

// The columns shown, with their headings, in order.
const QStringList Columns = {u"emp_id"_s,
                             u"emp_lname"_s,
                             u"emp_fname"_s,
                             u"emp_mname"_s,
                             u"emp_sex"_s,
                             u"emp_dob"_s,
                             u"emp_address"_s,
                             u"emp_apt"_s,
                             u"city"_s,
                             u"emp_state"_s,
                             u"zip"_s};
const QStringList Headings = {u"Employee ID"_s,
                              u"Last Name"_s,
                              u"First Name"_s,
                              u"Middle Name"_s,
                              u"Sex"_s,
                              u"Birth Date"_s,
                              u"Address"_s,
                              u"Apartment"_s,
                              u"City"_s,
                              u"State"_s,
                              u"Zip"_s};

} // namespace

EmpTable::EmpTable(ServerState &state, QWidget *parent)
    : ChildWindow(state, parent)
{
    setupUi();
    connectSignals();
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
    mModel = new RowsModel(mState.database(), Headings, this);
    mGrid->setModel(mModel);
    mGrid->viewport()->installEventFilter(this);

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
    connect(&mState, &ServerState::recordsChanged, this, &EmpTable::onRecordsChanged);
}

QSize EmpTable::sizeHint() const
{
    // Wide enough for every column as sized at load, margins included.
    const QMargins margins = layout()->contentsMargins();
    int columns = 0;
    for (int width : mColumnWidths)
        columns += width;
    const int gridWidth = mGrid->verticalHeader()->sizeHint().width() + columns
                          + mGrid->verticalScrollBar()->sizeHint().width()
                          + 2 * mGrid->frameWidth();
    return ChildWindow::sizeHint().expandedTo(
        QSize(std::clamp(gridWidth + margins.left() + margins.right(), 600, 1200), 400));
}

bool EmpTable::load()
{
    if (!mState.database().isOpen() || !mModel->pages().open(u"employee"_s, Columns)) {
        // This window stays open, with an empty grid.
        mState.dialogs().inform(
            this, u"Could not open database ..."_s, u"Horaline Server"_s, seam::Icon::None);
    }
    // The first read fills what the grid can show at its tallest; the grid reads on as it is
    // scrolled.
    const int rowHeight = std::max(1, mGrid->verticalHeader()->defaultSectionSize());
    const int visible = screen() ? screen()->availableGeometry().height() / rowHeight + 1 : 64;
    mModel->setPageSize(std::max(visible, 64));
    mModel->fetchMore(QModelIndex());
    // Every column wide enough to read what the first rows hold, with a little air; the last
    // fills any room left.
    QHeaderView *header = mGrid->horizontalHeader();
    header->setResizeContentsPrecision(visible);
    mGrid->resizeColumnsToContents();
    mColumnWidths.clear();
    for (int c = 0; c < header->count(); ++c)
        mColumnWidths << std::clamp(header->sectionSize(c) + 12, 72, MaxColumnWidth);
    header->setStretchLastSection(true);
    fitColumns();
    mRow = mModel->rowCount() > 0 ? 0 : -1;
    showPosition();
    return true;
}

bool EmpTable::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == mGrid->viewport() && event->type() == QEvent::Resize)
        fitColumns();
    return ChildWindow::eventFilter(watched, event);
}

void EmpTable::fitColumns()
{
    QHeaderView *header = mGrid->horizontalHeader();
    if (mColumnWidths.size() != header->count())
        return;
    const int room = mGrid->viewport()->width();
    // No column narrower than its heading; above that, every column wider than some cap is cut
    // to it, the cap as high as the room allows.
    QList<int> least;
    for (int c = 0; c < header->count(); ++c)
        least << std::min(mColumnWidths[c], header->sectionSizeHint(c));
    const auto widthsUnder = [&](int cap) {
        QList<int> widths;
        for (int c = 0; c < header->count(); ++c)
            widths << std::max(std::min(mColumnWidths[c], cap), least[c]);
        return widths;
    };
    const auto total = [](const QList<int> &widths) {
        int sum = 0;
        for (int width : widths)
            sum += width;
        return sum;
    };
    int low = 0;
    int high = MaxColumnWidth;
    while (low < high) {
        const int cap = (low + high + 1) / 2;
        if (total(widthsUnder(cap)) <= room)
            low = cap;
        else
            high = cap - 1;
    }
    const QList<int> widths = widthsUnder(low);
    for (int c = 0; c < header->count(); ++c)
        header->resizeSection(c, widths[c]);
}

void EmpTable::showPosition()
{
    if (mRow >= 0 && mRow < mModel->rowCount()) {
        mGrid->setCurrentIndex(mModel->index(mRow, 0));
        mGrid->scrollTo(mGrid->currentIndex());
    } else {
        // Before the first or past the last row: no row is current.
        mGrid->selectionModel()->clear();
    }
}

void EmpTable::onGridRowChanged(int row)
{
    // The user picked a row in the grid: the position follows.
    if (row >= 0)
        mRow = row;
}

void EmpTable::onRecordsChanged(const QString &table)
{
    if (table != u"employee"_s)
        return;
    // The grid shows the employees as they are now, as many rows read as before and the same
    // position kept where it still is.
    const int read = mModel->rowCount();
    const int row = mRow;
    if (!mModel->pages().open(u"employee"_s, Columns))
        return; // the grid keeps what it showed
    mModel->restart();
    mModel->fetchMore(QModelIndex());
    mModel->ensureRow(std::max(read, row + 1) - 1);
    mRow = std::min(row, mModel->rowCount());
    showPosition();
}

void EmpTable::onPreviousClicked()
{
    if (!mState.checkUnlocked(this))
        return;
    mRow = std::max(mRow - 1, -1);
    showPosition();
    if (mRow < 0) {
        mState.dialogs().inform(
            this, u"You're At The First Record"_s, u"BOF Reached"_s, seam::Icon::Exclamation);
    }
}

void EmpTable::onNextClicked()
{
    if (!mState.checkUnlocked(this))
        return;
    // The next row may not have been read yet.
    mModel->ensureRow(mRow + 1);
    mRow = std::min(mRow + 1, mModel->rowCount());
    showPosition();
    if (mRow >= mModel->rowCount()) {
        mState.dialogs().inform(
            this, u"You're At The Last Record"_s, u"EOF Reached"_s, seam::Icon::Exclamation);
    }
}

void EmpTable::onCloseClicked()
{
    closeWindow();
}
