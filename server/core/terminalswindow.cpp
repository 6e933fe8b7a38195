#include "terminalswindow.h"

#include "dialogs.h"
#include "icons.h"
#include "recordset.h"
#include "serverstate.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

Terminals::Terminals(ServerState &state, QWidget *parent)
    : ChildWindow(state, parent)
{
    setupUi();
    connectSignals();
}

void Terminals::setupUi()
{
    setWindowTitle(u"Terminals Connected"_s);
    setWindowIcon(themedIcon(u"network-wired"_s));

    mFrame = new QGroupBox(this);
    mFrame->setObjectName(u"Frame1"_s);
    mAddressList = new QTreeWidget(mFrame);
    mAddressList->setObjectName(u"ListView1"_s);
    mAddressList->setColumnCount(1);
    mAddressList->setHeaderLabels({u"IP Address"_s});
    mAddressList->setRootIsDecorated(false);
    mAddressList->setUniformRowHeights(true);
    mAddressList->setSelectionMode(QAbstractItemView::SingleSelection);
    auto *frameLayout = new QVBoxLayout(mFrame);
    frameLayout->addWidget(mAddressList);

    mDone = new QPushButton(u"Done"_s, this);
    mDone->setObjectName(u"PushButton1"_s);
    mDone->setIcon(themedIcon(u"dialog-ok"_s));
    mDone->setAutoDefault(true);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(mDone);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(mFrame);
    layout->addLayout(buttons);
    setFixedSize(300, 320);
}

void Terminals::connectSignals()
{
    connect(mDone, &QPushButton::clicked, this, &Terminals::onDoneClicked);
}

bool Terminals::load()
{
    if (!mState.Db.isOpen()) {
        mState.dialogs().connectionFailed(this);
        return false;
    }
    Recordset terminals(mState.Db);
    if (!terminals.openTable(u"Terminal"_s)) {
        mState.dialogs().inform(
            this,
            seam::twoParts(u"The list of terminals could not be read."_s, terminals.errorString()),
            u"Terminals Connected"_s,
            seam::Icon::Exclamation);
        return false;
    }
    for (terminals.moveFirst(); !terminals.eof(); terminals.moveNext())
        new QTreeWidgetItem(mAddressList, {terminals.value(u"ip"_s).toString()});
    return true;
}

void Terminals::onDoneClicked()
{
    closeWindow();
}
