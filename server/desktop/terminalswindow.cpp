#include "terminalswindow.h"

#include "icons.h"
#include "seams/dialogs.h"
#include "seams/punchpanel.h"
#include "serverstate.h"
#include "service/terminallistener.h"
#include "store/recordset.h"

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
    // The table keeps the address; the listener adds the socket and since when, so that two
    // terminals of one computer can be told apart.
    mAddressList->setColumnCount(3);
    mAddressList->setHeaderLabels({u"IP Address"_s, u"Socket"_s, u"Connected Since"_s});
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
    setFixedSize(440, 320);
}

void Terminals::connectSignals()
{
    connect(mDone, &QPushButton::clicked, this, &Terminals::onDoneClicked);
}

bool Terminals::load()
{
    if (!mState.database().isOpen()) {
        mState.dialogs().connectionFailed(this);
        return false;
    }
    Recordset terminals(mState.database());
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
    mAddressList->resizeColumnToContents(0);
    return true;
}

void Terminals::addConnectionFacts(const TerminalListener &listener)
{
    // The lines are in ascending socket order, as the listener's connections are; a connection
    // made or lost since the table was written leaves its line without them.
    int index = 1;
    for (int row = 0; row < mAddressList->topLevelItemCount(); ++row) {
        QTreeWidgetItem *line = mAddressList->topLevelItem(row);
        while (index <= listener.sockCount() && !listener.isConnected(index))
            ++index;
        if (index > listener.sockCount())
            break;
        if (listener.peerAddress(index).toString() != line->text(0))
            continue;
        line->setText(1, QString::number(index));
        line->setText(2, PunchPanel::dateTimeText(listener.connectedSince(index)));
        ++index;
    }
    mAddressList->resizeColumnToContents(0);
    mAddressList->resizeColumnToContents(1);
}

void Terminals::onDoneClicked()
{
    closeWindow();
}
