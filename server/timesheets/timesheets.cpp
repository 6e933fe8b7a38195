#include "timesheets.h"

#include "addtime.h"
#include "common/clock.h"
#include "desktop/datepicker.h"
#include "desktop/rowsmodel.h"
#include "desktop/serverstate.h"
#include "seams/dialogs.h"
#include "store/textforms.h"

#include <QDateEdit>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QStyle>
#include <QTreeView>
#include <QTreeWidget>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

enum TimeColumn { In1, Out1, In2, Out2, In3, Out3, DateColumn, TimeColumnCount };

template<typename List>
void setUpList(List *list, const QString &name)
{
    list->setObjectName(name);
    list->setRootIsDecorated(false);
    list->setUniformRowHeights(true);
    list->setAllColumnsShowFocus(true);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
}

QTreeWidget *makeList(const QString &name, const QStringList &headers)
{
    auto *list = new QTreeWidget;
    setUpList(list, name);
    list->setColumnCount(int(headers.size()));
    list->setHeaderLabels(headers);
    return list;
}

} // namespace

Timesheets::Timesheets(ServerState &state, QWidget *parent)
    : ChildWindow(state, parent)
    , mTimes(state.database())
{
    setupUi();
    connectSignals();
}

void Timesheets::setupUi()
{
    setWindowTitle(u"Employee Timesheets"_s);

    mFrom = makeDatePicker(u"DTPicker1"_s);
    mTo = makeDatePicker(u"DTPicker2"_s);
    // The employees are read as the list is scrolled to them: only the columns it shows.
    mEmpList = new QTreeView;
    setUpList(mEmpList, u"EmpList"_s);
    mEmployees = new RowsModel(mState.database(), {u"Employee ID"_s, u"Name"_s}, this);
    mEmployees->setShape([](const QVariantList &read) {
        const auto text = [&read](int column) {
            return TextForms::display(read.value(column));
        };
        return QVariantList{text(0), text(1) + u", "_s + text(2) + u" "_s + text(3)};
    });
    mEmpList->setModel(mEmployees);
    // Sized by the font, so that the window fits the smallest main window at any scale.
    const QFontMetrics metrics = fontMetrics();
    mEmpList->setColumnWidth(0, metrics.horizontalAdvance(u"Employee ID"_s) + 16);
    mEmpList->setMinimumWidth(metrics.horizontalAdvance(u"Employee ID"_s) * 2);

    auto *period = new QFormLayout;
    period->addRow(u"From"_s, mFrom);
    period->addRow(u"To"_s, mTo);

    auto *filter = new QGroupBox(u"Filter Criteria"_s);
    filter->setObjectName(u"Frame1"_s);
    auto *filterLayout = new QVBoxLayout(filter);
    filterLayout->addLayout(period);
    filterLayout->addWidget(mEmpList);

    mTimeList = makeList(
        u"TimeList"_s,
        {u"IN 1"_s, u"OUT 1"_s, u"IN 2"_s, u"OUT 2"_s, u"IN 3"_s, u"OUT 3"_s, u"DATE"_s});
    const int timeWidth = metrics.horizontalAdvance(u"00:00:00"_s) + 6;
    const int dateWidth = metrics.horizontalAdvance(u"00/00/0000"_s) + 14;
    for (int column = 0; column < TimeColumnCount; ++column)
        mTimeList->setColumnWidth(column, column == DateColumn ? dateWidth : timeWidth);
    // Room for the columns and the list's own frame and scroll bar: no sideways scrolling.
    mTimeList->setMinimumWidth(6 * timeWidth + dateWidth + 2 * mTimeList->frameWidth()
                               + style()->pixelMetric(QStyle::PM_ScrollBarExtent));

    auto *times = new QGroupBox(u"Timesheets"_s);
    times->setObjectName(u"Frame2"_s);
    auto *timesLayout = new QVBoxLayout(times);
    timesLayout->addWidget(mTimeList);

    mAdd = new QPushButton(u"Add"_s);
    mAdd->setObjectName(u"PushButton1"_s);
    mEdit = new QPushButton(u"Edit"_s);
    mEdit->setObjectName(u"PushButton2"_s);
    mDelete = new QPushButton(u"Delete"_s);
    mDelete->setObjectName(u"PushButton3"_s);
    mClose = new QPushButton(u"Close"_s);
    mClose->setObjectName(u"PushButton4"_s);
    mEdit->setEnabled(false);
    mDelete->setEnabled(false);

    auto *lists = new QHBoxLayout;
    lists->addWidget(filter);
    lists->addWidget(times, 1);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    for (QPushButton *button : {mAdd, mEdit, mDelete, mClose}) {
        button->setMinimumWidth(90);
        buttons->addWidget(button);
    }

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(lists);
    layout->addLayout(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    mEmpList->setMinimumHeight(12 * metrics.height());
    mTimeList->setMinimumHeight(12 * metrics.height());
}

void Timesheets::connectSignals()
{
    connect(mEmpList, &QTreeView::clicked, this, &Timesheets::onEmpListClicked);
    connect(mTimeList, &QTreeWidget::itemClicked, this, &Timesheets::onTimeListClicked);
    connect(mAdd, &QPushButton::clicked, this, &Timesheets::onAddClicked);
    connect(mEdit, &QPushButton::clicked, this, &Timesheets::onEditClicked);
    connect(mDelete, &QPushButton::clicked, this, &Timesheets::onDeleteClicked);
    connect(mClose, &QPushButton::clicked, this, &Timesheets::onCloseClicked);
    connect(&mState, &ServerState::recordsChanged, this, &Timesheets::onRecordsChanged);
}

bool Timesheets::load()
{
    if (!mState.database().isOpen()) {
        mState.dialogs().connectionFailed(this);
        return false;
    }
    // The pickers start at today even when there is nobody to filter.
    const QDate today = mState.clock().today();
    mFrom->setDate(today);
    mTo->setDate(today);

    fillEmployees(0);
    if (mEmployees->rowCount() == 0) {
        mState.dialogs().inform(
            this,
            seam::twoParts(u"No Record to Filter..."_s, u"Please Add an Employee to Continue"_s),
            u"Error! Filtering Database"_s,
            seam::Icon::Information);
    }
    return true;
}

bool Timesheets::selectedEmployee(QString *empId, QString *name) const
{
    const QModelIndexList rows = mEmpList->selectionModel()->selectedRows();
    if (rows.isEmpty())
        return false;
    const QVariantList shown = mEmployees->row(rows.first().row());
    *empId = shown.value(0).toString();
    if (name)
        *name = shown.value(1).toString();
    return true;
}

QTreeWidgetItem *Timesheets::selectedTime() const
{
    const QList<QTreeWidgetItem *> items = mTimeList->selectedItems();
    return items.isEmpty() ? nullptr : items.first();
}

void Timesheets::fillEmployees(int lines)
{
    // The first read fills what the list shows; the list reads on as it is scrolled.
    const bool opened = mEmployees->pages().open(
        u"employee"_s, {u"emp_id"_s, u"emp_lname"_s, u"emp_fname"_s, u"emp_mname"_s});
    mEmployees->restart();
    if (!opened)
        return;
    mEmployees->setPageSize(RowsModel::visibleRows(mEmpList));
    mEmployees->fetchMore(QModelIndex());
    if (lines > 0)
        mEmployees->ensureRow(lines - 1);
}

bool Timesheets::fillTimes()
{
    mTimeList->clear();
    mListedEmpId.clear();
    QString shownId;
    if (!selectedEmployee(&shownId))
        return true;
    const QString empId = shownId.trimmed();
    const bool opened = mTimes.openPeriod(empId, mFrom->date(), mTo->date());
    if (!mState.database().isOpen())
        return false;
    if (!opened)
        return true;
    mListedEmpId = empId;
    for (mTimes.moveFirst(); !mTimes.eof(); mTimes.moveNext()) {
        auto *item = new QTreeWidgetItem(mTimeList);
        for (int column = In1; column <= Out3; ++column)
            item->setText(column, mTimes.text(TimeRecords::slotColumn(column)));
        item->setText(DateColumn, mTimes.text(u"rsdate"_s));
    }
    return true;
}

void Timesheets::onEmpListClicked()
{
    if (!mState.checkUnlocked(this))
        return;
    if (!fillTimes()) {
        mState.dialogs().connectionFailed(this);
        closeWindow();
        return;
    }
    if (mTimeList->topLevelItemCount() == 0) {
        mState.dialogs().inform(this,
                                seam::twoParts(u"Unable to Browse Employee Timesheets"_s,
                                               u"Please Add a Time-In/Time-Out..."_s),
                                u"Timesheet Error!"_s,
                                seam::Icon::Information);
    }
}

void Timesheets::onRecordsChanged(const QString &table)
{
    if (table != u"employee"_s && table != u"timesheet"_s)
        return;
    // The same employee and row stay picked where they still are; no box, since nobody clicked.
    if (table == u"employee"_s) {
        QString empId;
        const bool picked = selectedEmployee(&empId);
        fillEmployees(mEmployees->rowCount());
        for (int i = 0; picked && i < mEmployees->rowCount(); ++i) {
            if (mEmployees->row(i).value(0).toString() == empId) {
                mEmpList->setCurrentIndex(mEmployees->index(i, 0));
                break;
            }
        }
    }
    QTreeWidgetItem *time = selectedTime();
    const int row = time ? mTimeList->indexOfTopLevelItem(time) : -1;
    if (!fillTimes())
        return; // the next click says what is wrong
    if (row >= 0 && row < mTimeList->topLevelItemCount())
        mTimeList->setCurrentItem(mTimeList->topLevelItem(row));
}

void Timesheets::onTimeListClicked()
{
    if (!mState.checkUnlocked(this))
        return;
    // Once a record has been picked they stay available.
    mEdit->setEnabled(true);
    mDelete->setEnabled(true);
}

void Timesheets::onAddClicked()
{
    if (!mState.checkUnlocked(this))
        return;
    // Ready for a new record of the employee picked here, if any.
    QString empId;
    selectedEmployee(&empId);
    WindowRegistry::Selection selection{empId.trimmed(), QString(), true};
    if (auto *editor = qobject_cast<AddTime *>(mState.windows().show(u"AddTime"_s, selection)))
        editor->startNewRecord(selection.empId);
}

void Timesheets::onEditClicked()
{
    if (!mState.checkUnlocked(this))
        return;
    QString empId;
    QTreeWidgetItem *time = selectedTime();
    if (!selectedEmployee(&empId) || !time)
        return;
    mState.windows().show(u"AddTime"_s, {empId, time->text(DateColumn)});
}

void Timesheets::onDeleteClicked()
{
    if (!mState.checkUnlocked(this))
        return;
    QString shownId;
    QString name;
    QTreeWidgetItem *time = selectedTime();
    if (!selectedEmployee(&shownId, &name) || !time)
        return;
    const QString day = time->text(DateColumn);
    const QString what
        = u"Employee ID: %1\rName: %2\rDate: %3"_s.arg(shownId.trimmed(), name.trimmed(), day);
    if (!mState.dialogs().askYesDefaultNo(
            this,
            seam::twoParts(u"Are You Sure to Delete This Time Record"_s, what),
            u"Warning! Deletion in Progress"_s))
        return;
    // The first record of that employee and day in list order is the one deleted, and its own
    // line goes with it.
    const QString empId = mListedEmpId;
    int line = 0;
    for (mTimes.moveFirst(); !mTimes.eof(); mTimes.moveNext()) {
        if (mTimes.text(u"rsdate"_s) == day) {
            if (const TimeAnswer answer = mTimes.remove(); !answer.ok()) {
                mState.dialogs().inform(this,
                                        seam::twoParts(answer.text, answer.detail),
                                        u"Delete Failed"_s,
                                        seam::Icon::Exclamation);
                return;
            }
            delete mTimeList->topLevelItem(line);
            mState.notifyChanged(u"timesheet"_s);
            mState.showStatus(u"Time record of %1 on %2 deleted"_s.arg(empId, day));
            return;
        }
        ++line;
    }
}

void Timesheets::onCloseClicked()
{
    closeWindow();
}
