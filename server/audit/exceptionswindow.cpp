#include "exceptionswindow.h"

#include "clock.h"
#include "datepicker.h"
#include "dialogs.h"
#include "exceptions.h"
#include "serverstate.h"
#include "textforms.h"

#include <QDateEdit>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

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
    layout->addLayout(buttons);
    resize(700, 450);

    connect(mList, &QPushButton::clicked, this, &Exceptions::onListClicked);
    connect(mOpen, &QPushButton::clicked, this, &Exceptions::onOpenClicked);
    connect(mClose, &QPushButton::clicked, this, &Exceptions::onCloseClicked);
    connect(mLines, &QTreeWidget::itemActivated, this, [this](QTreeWidgetItem *item) {
        openRecord(item);
    });
}

bool Exceptions::load()
{
    if (!mState.Db.isOpen()) {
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
    std::vector<TimeException> found;
    QString error;
    if (!FindExceptions(mState.Db,
                        mFrom->date(),
                        mTo->date(),
                        mState.clock().today(),
                        mState.settings().pairLimitHours,
                        &found,
                        &error)) {
        mState.dialogs().inform(this,
                                seam::twoParts(u"The Time Records Could Not Be Read"_s, error),
                                u"Exceptions"_s,
                                seam::Icon::Exclamation);
        return;
    }
    mLines->clear();
    QList<QTreeWidgetItem *> items;
    for (const TimeException &e : found) {
        auto *item = new QTreeWidgetItem({e.empId, TextForms::day(e.day), e.what});
        items << item;
    }
    mLines->addTopLevelItems(items);
    for (int c = 0; c <= WhatColumn; ++c)
        mLines->resizeColumnToContents(c);
    mStatus->setText(found.empty()
                         ? u"Nothing to look at in this period."_s
                         : u"%1 exceptions; a line opens its time record."_s.arg(found.size()));
}

void Exceptions::onOpenClicked()
{
    openRecord(mLines->currentItem());
}

void Exceptions::openRecord(QTreeWidgetItem *item)
{
    if (!item)
        return;
    mState.SelectedEmpId = item->text(EmployeeColumn);
    mState.SelectedDate = item->text(DayColumn);
    mState.windows().show(u"AddTime"_s);
}

void Exceptions::onCloseClicked()
{
    closeWindow();
}
