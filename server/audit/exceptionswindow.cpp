#include "exceptionswindow.h"

#include "common/clock.h"
#include "desktop/datepicker.h"
#include "desktop/serverstate.h"
#include "rules/exceptions.h"
#include "rules/latepunch.h"
#include "seams/dialogs.h"
#include "store/textforms.h"

#include <QDateEdit>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <utility>

using namespace Qt::StringLiterals;

namespace {

enum Column { EmployeeColumn, DayColumn, WhatColumn };

} // namespace

Exceptions::Exceptions(ServerState &state, QWidget *parent)
    : ChildWindow(state, parent)
{
    setupUi();
}

void Exceptions::setupUi()
{
    setWindowTitle(u"Exceptions"_s);

    mFrom = makeDatePicker(u"DTPicker1"_s, this);
    mTo = makeDatePicker(u"DTPicker2"_s, this);
    mList = new QPushButton(u"List"_s, this);
    mList->setObjectName(u"PushButton1"_s);
    mOpen = new QPushButton(u"Open Record"_s, this);
    mOpen->setObjectName(u"PushButton2"_s);
    mClose = new QPushButton(u"Close"_s, this);
    mClose->setObjectName(u"PushButton3"_s);
    mLines = new QTreeWidget(this);
    mLines->setObjectName(u"ListView1"_s);
    mLines->setRootIsDecorated(false);
    mLines->setUniformRowHeights(true);
    mLines->setAlternatingRowColors(true);
    mLines->setHeaderLabels({u"Employee ID"_s, u"Day"_s, u"What is wrong"_s});
    mStatus = new QLabel(this);
    mStatus->setObjectName(u"Label1"_s);
    mLate = new QTreeWidget(this);
    mLate->setObjectName(u"ListView2"_s);
    mLate->setRootIsDecorated(false);
    mLate->setUniformRowHeights(true);
    mLate->setHeaderLabels(
        {u"Employee ID"_s, u"Name"_s, u"Taken"_s, u"Terminal"_s, u"Why it waits"_s});
    // Room for what each column holds, the reason taking the rest.
    const int digit = fontMetrics().horizontalAdvance(u'0');
    for (const auto &[column, chars] :
         {std::pair{0, 12}, std::pair{1, 22}, std::pair{2, 17}, std::pair{3, 16}})
        mLate->setColumnWidth(column, chars * digit);
    mAccept = new QPushButton(u"Accept"_s, this);
    mAccept->setObjectName(u"PushButton4"_s);
    mAccept->setToolTip(u"Record the punch where its time falls in its day"_s);
    mDrop = new QPushButton(u"Drop"_s, this);
    mDrop->setObjectName(u"PushButton5"_s);
    mDrop->setToolTip(u"Take the punch off the list without recording it"_s);

    auto *period = new QHBoxLayout;
    period->addWidget(new QLabel(u"From"_s, this));
    period->addWidget(mFrom);
    period->addWidget(new QLabel(u"To"_s, this));
    period->addWidget(mTo);
    period->addWidget(mList);
    period->addStretch();
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(mOpen);
    buttons->addStretch();
    buttons->addWidget(mClose);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(period);
    layout->addWidget(mLines, 1);
    layout->addWidget(mStatus);
    auto *lateTitle = new QLabel(u"Late punches to review"_s, this);
    lateTitle->setBuddy(mLate);
    layout->addWidget(lateTitle);
    // The exceptions are what the window is for; late punches are few.
    layout->addWidget(mLate, 0);
    mLate->setMaximumHeight(8 * fontMetrics().height());
    auto *lateButtons = new QHBoxLayout;
    lateButtons->addWidget(mAccept);
    lateButtons->addWidget(mDrop);
    lateButtons->addStretch();
    layout->addLayout(lateButtons);
    layout->addLayout(buttons);
    resize(700, 450);

    connect(mList, &QPushButton::clicked, this, &Exceptions::onListClicked);
    connect(mOpen, &QPushButton::clicked, this, &Exceptions::onOpenClicked);
    connect(mClose, &QPushButton::clicked, this, &Exceptions::onCloseClicked);
    connect(mAccept, &QPushButton::clicked, this, [this] { onLateClicked(true); });
    connect(mDrop, &QPushButton::clicked, this, [this] { onLateClicked(false); });
    connect(mLines, &QTreeWidget::itemActivated, this, [this](QTreeWidgetItem *item) {
        openRecord(item);
    });
    mFollow.setSingleShot(true);
    connect(&mFollow, &QTimer::timeout, this, &Exceptions::listAgain);
    connect(&mState, &ServerState::recordsChanged, this, &Exceptions::onRecordsChanged);
}

bool Exceptions::load()
{
    if (!mState.database().isOpen()) {
        mState.dialogs().connectionFailed(this);
        return false;
    }
    const QDate today = mState.clock().today();
    mFrom->setDate(QDate(today.year(), today.month(), 1));
    mTo->setDate(today);
    onListClicked();
    return true;
}

void Exceptions::onListClicked()
{
    if (!mState.checkUnlocked(this))
        return;
    QString error;
    if (!list(mFrom->date(), mTo->date(), true, &error) || !listLate(&error)) {
        mState.dialogs().inform(this,
                                seam::twoParts(u"The Time Records Could Not Be Read"_s, error),
                                u"Exceptions"_s,
                                seam::Icon::Exclamation);
    }
}

bool Exceptions::list(const QDate &from, const QDate &to, bool fitColumns, QString *error)
{
    std::vector<TimeException> found;
    QElapsedTimer reading;
    reading.start();
    if (!findExceptions(mState.database(),
                        from,
                        to,
                        mState.clock().today(),
                        mState.settings().pairLimitHours,
                        &found,
                        error))
        return false;
    mLastListTime = std::chrono::milliseconds(reading.elapsed());
    mListed = std::make_pair(from, to);
    mLines->clear();
    QList<QTreeWidgetItem *> items;
    for (const TimeException &e : found) {
        auto *item = new QTreeWidgetItem({e.empId, TextForms::day(e.day), e.what});
        items << item;
    }
    mLines->addTopLevelItems(items);
    for (int c = 0; fitColumns && c <= WhatColumn; ++c)
        mLines->resizeColumnToContents(c);
    mStatus->setText(found.empty()
                         ? u"Nothing to look at in this period."_s
                         : u"%1 exceptions; a line opens its time record."_s.arg(found.size()));
    return true;
}

void Exceptions::onRecordsChanged(const QString &table)
{
    // Nothing listed yet: nothing to follow.
    if (table != u"timesheet"_s || !mListed || mFollow.isActive())
        return;
    // A long period of many employees reads for seconds, and terminals wait while it does:
    // such a list says it is behind rather than being read again on every punch.
    if (mLastListTime >= mFollowLimit) {
        mStatus->setText(u"Time records have changed since this list was read; List reads them "
                         "again."_s);
        return;
    }
    // Once the change's own work is done (a punch's reply goes out first), and with the list's
    // own reading time tenfold in between, so that a stream of punches is served first; changes
    // made meanwhile are read together.
    mFollow.start(mLastListTime * 10);
}

void Exceptions::listAgain()
{
    if (!mListed)
        return;
    // The same line stays picked, and the same lines in view, where they are still listed.
    auto keyOf = [](const QTreeWidgetItem *item) {
        return item ? QStringList{item->text(EmployeeColumn),
                                  item->text(DayColumn),
                                  item->text(WhatColumn)}
                    : QStringList();
    };
    const QStringList picked = keyOf(mLines->currentItem());
    const QStringList top = mLines->verticalScrollBar()->value() > 0
                                ? keyOf(mLines->itemAt(mLines->viewport()->rect().topLeft()))
                                : QStringList();
    const int scrolled = mLines->horizontalScrollBar()->value();
    QString ignored;
    // The period listed, not what the boxes hold now: those may have been changed without List.
    if (!list(mListed->first, mListed->second, false, &ignored))
        return; // the list keeps what it showed; nobody clicked, so no box
    QTreeWidgetItem *pickedItem = nullptr;
    QTreeWidgetItem *topItem = nullptr;
    for (int i = 0; i < mLines->topLevelItemCount(); ++i) {
        QTreeWidgetItem *item = mLines->topLevelItem(i);
        const QStringList key = keyOf(item);
        if (!pickedItem && !picked.isEmpty() && key == picked)
            pickedItem = item;
        if (!topItem && !top.isEmpty() && key == top)
            topItem = item;
    }
    if (pickedItem)
        mLines->setCurrentItem(pickedItem);
    if (topItem)
        mLines->scrollToItem(topItem, QAbstractItemView::PositionAtTop);
    mLines->horizontalScrollBar()->setValue(scrolled);
}

void Exceptions::onOpenClicked()
{
    if (!mState.checkUnlocked(this))
        return;
    openRecord(mLines->currentItem());
}

void Exceptions::openRecord(QTreeWidgetItem *item)
{
    if (!item)
        return;
    mState.windows().show(u"AddTime"_s, {item->text(EmployeeColumn), item->text(DayColumn)});
}

void Exceptions::onCloseClicked()
{
    closeWindow();
}

bool Exceptions::listLate(QString *error)
{
    std::vector<LateReview> reviews;
    if (!lateReviews(mState.database(), &reviews, error))
        return false;
    mLate->clear();
    for (const LateReview &review : reviews) {
        auto *item = new QTreeWidgetItem(
            {review.empId,
             review.name,
             TextForms::day(review.taken.date()) + u' ' + TextForms::time(review.taken.time()),
             review.terminalId.left(8),
             review.reason});
        item->setData(0, Qt::UserRole, review.punchId);
        mLate->addTopLevelItem(item);
    }
    for (int c = 0; c < mLate->columnCount(); ++c)
        mLate->resizeColumnToContents(c);
    return true;
}

void Exceptions::onLateClicked(bool accept)
{
    if (!mState.checkUnlocked(this))
        return;
    const QTreeWidgetItem *item = mLate->currentItem();
    if (!item)
        return;
    const QString punchId = item->data(0, Qt::UserRole).toString();
    QString error;
    const bool done
        = accept ? acceptLatePunch(
              mState.database(), mState.clock(), punchId, u"administrator"_s, &error)
                 : dropLatePunch(
                     mState.database(), mState.clock(), punchId, u"administrator"_s, &error);
    if (!done) {
        mState.dialogs().inform(this,
                                seam::twoParts(accept ? u"The Punch Was Not Accepted"_s
                                                      : u"The Punch Was Not Dropped"_s,
                                               error),
                                u"Exceptions"_s,
                                seam::Icon::Exclamation);
        return;
    }
    if (accept)
        mState.notifyChanged(u"timesheet"_s);
    listLate(&error);
}
