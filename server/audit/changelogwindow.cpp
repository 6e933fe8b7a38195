#include "changelogwindow.h"

#include "common/clock.h"
#include "desktop/datepicker.h"
#include "desktop/serverstate.h"
#include "seams/dialogs.h"
#include "store/changelog.h"
#include "store/textforms.h"

#include <QBrush>
#include <QCheckBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPushButton>
#include <QScrollBar>
#include <QSet>
#include <QSplitter>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <utility>

using namespace Qt::StringLiterals;

namespace {

enum Column { Seq, Time, By, Kind, Action, Table, Employee, Changed, ColumnCount };
enum DetailColumn { Field, Old, New };

constexpr int OldValuesRole = Qt::UserRole + 1;
constexpr int NewValuesRole = Qt::UserRole + 2;

bool isDayColumn(const QString &column)
{
    static const QSet<QString> days{
        u"rsdate"_s, u"emp_dob"_s, u"date_hired"_s, u"closed_through"_s};
    return days.contains(column.toLower());
}

QString shown(const QString &column, const QJsonValue &value)
{
    if (value.isUndefined() || value.isNull())
        return u"(empty)"_s;
    if (value.isDouble())
        return TextForms::number(value.toDouble());
    const QString text = value.toString();
    if (isDayColumn(column)) {
        const QDate day = QDate::fromString(text, Qt::ISODate);
        if (day.isValid())
            return TextForms::day(day);
    }
    return text;
}

QString shownTime(const QString &stored)
{
    const QDateTime at = QDateTime::fromString(stored, Qt::ISODate);
    return at.isValid() ? TextForms::day(at.date()) + u' ' + TextForms::time(at.time()) : stored;
}

QJsonObject valuesOf(const QString &json)
{
    return QJsonDocument::fromJson(json.toUtf8()).object();
}

// The columns of either side, sorted.
QStringList columnsOf(const QJsonObject &before, const QJsonObject &after)
{
    QStringList columns = before.keys();
    for (const QString &key : after.keys()) {
        if (!columns.contains(key))
            columns << key;
    }
    columns.sort();
    return columns;
}

QTreeWidgetItem *itemOf(const ChangeLog::Entry &entry)
{
    const QStringList columns = columnsOf(valuesOf(entry.oldValues), valuesOf(entry.newValues));
    const bool punch = ChangeLog::isPunch(entry);
    auto *item = new QTreeWidgetItem;
    item->setText(Seq, QString::number(entry.seq));
    item->setText(Time, shownTime(entry.changedAt));
    item->setText(By, entry.changedBy);
    item->setText(Kind, punch ? u"Punch"_s : u"By hand"_s);
    item->setText(Action, entry.action);
    item->setText(Table, entry.table);
    item->setText(Employee, entry.empId.toString());
    item->setText(Changed, columns.join(u", "_s));
    item->setData(Seq, Qt::UserRole, entry.seq);
    item->setData(Seq, OldValuesRole, entry.oldValues);
    item->setData(Seq, NewValuesRole, entry.newValues);
    // A long "by" (a terminal's address and name) is read whole in its tooltip.
    item->setToolTip(By, entry.changedBy);
    item->setToolTip(Changed, item->text(Changed));
    if (punch) {
        // Punches are the routine; what was changed by hand stands out.
        const QBrush muted = QPalette().brush(QPalette::Disabled, QPalette::Text);
        for (int c = 0; c < ColumnCount; ++c)
            item->setForeground(c, muted);
    }
    return item;
}

} // namespace

ChangeLogWindow::ChangeLogWindow(ServerState &state, QWidget *parent)
    : ChildWindow(state, parent)
{
    setupUi();
}

void ChangeLogWindow::setupUi()
{
    setWindowTitle(u"Change Log"_s);

    mEmpId = new QLineEdit(this);
    mEmpId->setObjectName(u"Text1"_s);
    mEmpId->setPlaceholderText(u"every employee"_s);
    mFrom = makeDatePicker(u"DTPicker1"_s, this);
    mTo = makeDatePicker(u"DTPicker2"_s, this);
    mAllDays = new QCheckBox(u"All days"_s, this);
    mAllDays->setObjectName(u"Check1"_s);
    mShow = new QPushButton(u"Show"_s, this);
    mShow->setObjectName(u"PushButton1"_s);
    mVerify = new QPushButton(u"Verify"_s, this);
    mVerify->setObjectName(u"PushButton2"_s);
    mClose = new QPushButton(u"Close"_s, this);
    mClose->setObjectName(u"PushButton3"_s);

    mList = new QTreeWidget(this);
    mList->setObjectName(u"ListView1"_s);
    mList->setRootIsDecorated(false);
    mList->setUniformRowHeights(true);
    mList->setAlternatingRowColors(true);
    mList->setHeaderLabels({u"No."_s,
                            u"Time"_s,
                            u"By"_s,
                            u"Kind"_s,
                            u"Action"_s,
                            u"Table"_s,
                            u"Employee"_s,
                            u"Columns"_s});
    // Widths for what the columns hold, not for the longest value: the window does not grow
    // with the log, and a long value is read whole in the details below.
    const int digit = fontMetrics().horizontalAdvance(u'0');
    for (const auto &[column, chars] : {std::pair{Seq, 6},
                                        std::pair{Time, 20},
                                        std::pair{By, 18},
                                        std::pair{Kind, 9},
                                        std::pair{Action, 8},
                                        std::pair{Table, 11},
                                        std::pair{Employee, 10}})
        mList->setColumnWidth(column, chars * digit);
    mList->header()->setStretchLastSection(true);

    // The selected change, one field a line: its value before and after, changed ones marked.
    mDetails = new QTreeWidget(this);
    mDetails->setObjectName(u"ListView2"_s);
    mDetails->setRootIsDecorated(false);
    mDetails->setUniformRowHeights(true);
    mDetails->setAlternatingRowColors(true);
    mDetails->setHeaderLabels({u"Field"_s, u"Old"_s, u"New"_s});
    mDetails->setColumnWidth(Field, 16 * digit);
    mDetails->setColumnWidth(Old, 30 * digit);
    mDetails->setWordWrap(true);
    mDetails->setUniformRowHeights(false);
    mStatus = new QLabel(this);
    mStatus->setObjectName(u"Label1"_s);

    auto *filters = new QGridLayout;
    filters->addWidget(new QLabel(u"Employee ID"_s, this), 0, 0);
    filters->addWidget(mEmpId, 0, 1);
    filters->addWidget(new QLabel(u"From"_s, this), 0, 2);
    filters->addWidget(mFrom, 0, 3);
    filters->addWidget(new QLabel(u"To"_s, this), 0, 4);
    filters->addWidget(mTo, 0, 5);
    filters->addWidget(mAllDays, 0, 6);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(mShow);
    buttons->addWidget(mVerify);
    buttons->addStretch();
    buttons->addWidget(mClose);
    auto *lists = new QSplitter(Qt::Vertical, this);
    lists->setObjectName(u"Splitter1"_s);
    lists->addWidget(mList);
    lists->addWidget(mDetails);
    lists->setStretchFactor(0, 3);
    lists->setStretchFactor(1, 2);
    lists->setChildrenCollapsible(false);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(filters);
    layout->addWidget(lists, 1);
    layout->addWidget(mStatus);
    layout->addLayout(buttons);
    resize(820, 520);
    connect(mList, &QTreeWidget::currentItemChanged, this, &ChangeLogWindow::showDetails);

    connect(mShow, &QPushButton::clicked, this, &ChangeLogWindow::onShowClicked);
    connect(mVerify, &QPushButton::clicked, this, &ChangeLogWindow::onVerifyClicked);
    connect(mClose, &QPushButton::clicked, this, &ChangeLogWindow::onCloseClicked);
    connect(mEmpId, &QLineEdit::returnPressed, this, &ChangeLogWindow::onShowClicked);
    connect(&mState, &ServerState::recordsChanged, this, &ChangeLogWindow::onRecordsChanged);
}

bool ChangeLogWindow::load()
{
    if (!mState.database().isOpen()) {
        mState.dialogs().connectionFailed(this);
        return false;
    }
    const QDate today = mState.clock().today();
    mFrom->setDate(QDate(today.year(), today.month(), 1));
    mTo->setDate(today);
    onShowClicked();
    return true;
}

void ChangeLogWindow::onShowClicked()
{
    if (!mState.checkUnlocked(this))
        return;
    ChangeLog::Filter filter;
    filter.empId = mEmpId->text();
    if (!mAllDays->isChecked()) {
        filter.from = mFrom->date();
        filter.to = mTo->date();
    }
    QString error;
    if (!list(filter, &error)) {
        mState.dialogs().inform(this,
                                seam::twoParts(u"The Change Log Could Not Be Read"_s, error),
                                u"Change Log"_s,
                                seam::Icon::Exclamation);
    }
}

bool ChangeLogWindow::list(const ChangeLog::Filter &filter, QString *error)
{
    QList<QTreeWidgetItem *> items;
    bool more = false;
    const bool ok = ChangeLog::read(
        mState.database(),
        filter,
        [&](const ChangeLog::Entry &entry) {
            if (items.size() >= MaxRows) {
                more = true;
                return false;
            }
            items << itemOf(entry);
            return true;
        },
        error);
    if (!ok) {
        qDeleteAll(items);
        return false;
    }
    mShown = filter;
    // With nothing listed, every entry that passes the filter from now on is new.
    mNewestSeq = items.isEmpty() ? 0 : items.first()->data(Seq, Qt::UserRole).toLongLong();
    mMore = more;
    mList->clear();
    mList->addTopLevelItems(items);
    if (!items.isEmpty())
        mList->setCurrentItem(items.first());
    showDetails(mList->currentItem());
    showCount();
    return true;
}

void ChangeLogWindow::showDetails(QTreeWidgetItem *item)
{
    mDetails->clear();
    if (!item)
        return;
    const QJsonObject before = valuesOf(item->data(Seq, OldValuesRole).toString());
    const QJsonObject after = valuesOf(item->data(Seq, NewValuesRole).toString());
    for (const QString &column : columnsOf(before, after)) {
        auto *line = new QTreeWidgetItem(mDetails);
        const QString old = shown(column, before.value(column));
        const QString now = shown(column, after.value(column));
        const bool changed = old != now;
        // Marked twice: in words for whoever reads the text, in bold for the eye.
        line->setText(Field, changed ? column + u" (changed)"_s : column);
        line->setText(Old, old);
        line->setText(New, now);
        for (int c = Field; c <= New; ++c) {
            line->setToolTip(c, line->text(c));
            if (changed) {
                QFont bold = line->font(c);
                bold.setBold(true);
                line->setFont(c, bold);
            }
        }
    }
}

void ChangeLogWindow::showCount()
{
    mStatus->setText(mMore ? u"The newest %1 changes are shown; narrow the filter to see older "
                             "ones."_s.arg(MaxRows)
                     : mList->topLevelItemCount() == 1
                         ? u"1 change"_s
                         : u"%1 changes"_s.arg(mList->topLevelItemCount()));
}

void ChangeLogWindow::onRecordsChanged(const QString &table)
{
    // Nothing listed yet: nothing to follow.
    if (!mShown || mFollowPending)
        return;
    if (!ChangeLog::isLogged(table) && table.compare(u"closed_period"_s, Qt::CaseInsensitive) != 0)
        return;
    // Once the change's own work is done (a punch's reply goes out first); changes made
    // meanwhile are read together.
    mFollowPending = true;
    QMetaObject::invokeMethod(this, &ChangeLogWindow::addNewEntries, Qt::QueuedConnection);
}

void ChangeLogWindow::addNewEntries()
{
    mFollowPending = false;
    if (!mShown)
        return;
    // The filter of the list shown, not what the boxes hold now: those may have been changed
    // without Show.
    ChangeLog::Filter filter = *mShown;
    filter.afterSeq = mNewestSeq;
    QList<QTreeWidgetItem *> items;
    QString ignored;
    const bool ok = ChangeLog::read(
        mState.database(),
        filter,
        [&](const ChangeLog::Entry &entry) {
            if (items.size() >= MaxRows) {
                mMore = true;
                return false;
            }
            items << itemOf(entry);
            return true;
        },
        &ignored);
    if (!ok) {
        // The list keeps what it showed; nobody clicked, so no box: the next Show says why.
        qDeleteAll(items);
        return;
    }
    if (items.isEmpty())
        return;
    mNewestSeq = items.first()->data(Seq, Qt::UserRole).toLongLong();
    // Someone reading further down keeps the same lines in view; at the top, the new ones show.
    QTreeWidgetItem *top = mList->verticalScrollBar()->value() > 0
                               ? mList->itemAt(mList->viewport()->rect().topLeft())
                               : nullptr;
    const int topRow = top ? mList->indexOfTopLevelItem(top) + int(items.size()) : -1;
    mList->insertTopLevelItems(0, items);
    while (mList->topLevelItemCount() > MaxRows) {
        delete mList->takeTopLevelItem(mList->topLevelItemCount() - 1);
        mMore = true;
    }
    if (topRow >= 0 && topRow < mList->topLevelItemCount())
        mList->scrollToItem(mList->topLevelItem(topRow), QAbstractItemView::PositionAtTop);
    showCount();
}

void ChangeLogWindow::onVerifyClicked()
{
    if (!mState.checkUnlocked(this))
        return;
    const ChangeLog::Verdict verdict = ChangeLog::verify(mState.database());
    if (!verdict.readable) {
        mState.dialogs().inform(
            this,
            seam::twoParts(u"The Change Log Could Not Be Read"_s, verdict.errorString),
            u"Verify"_s,
            seam::Icon::Exclamation);
        return;
    }
    const QString head = verdict.headSeq == 0
                             ? u"The log is empty."_s
                             : u"Head: row %1, hash %2. Compare it with the head written down "
                               "earlier: if that row is gone, the end of the log was cut off."_s
                                   .arg(verdict.headSeq)
                                   .arg(verdict.headHash);
    if (verdict.intact()) {
        mState.dialogs().inform(
            this,
            seam::twoParts(u"The change log verifies: %1 rows, each matching the one before."_s.arg(
                               verdict.rows),
                           head),
            u"Verify"_s,
            seam::Icon::Information);
    } else {
        mState.dialogs().inform(
            this,
            seam::twoParts(u"The change log is broken at row %1: %2."_s.arg(verdict.firstBad)
                               .arg(verdict.problem),
                           head),
            u"Verify"_s,
            seam::Icon::Exclamation);
    }
}

void ChangeLogWindow::onCloseClicked()
{
    closeWindow();
}
