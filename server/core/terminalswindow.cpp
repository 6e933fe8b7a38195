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
    connect(mPushButton1, &QPushButton::clicked, this, &Terminals::onDoneClicked);
}

void Terminals::setupUi()
{
    setWindowTitle(u"Terminals Connected"_s);
    setWindowIcon(themedIcon(u"network-wired"_s));

    mFrame1 = new QGroupBox(this);
    mFrame1->setObjectName(u"Frame1"_s);
    mListView1 = new QTreeWidget(mFrame1);
    mListView1->setObjectName(u"ListView1"_s);
    mListView1->setColumnCount(1);
    mListView1->setHeaderLabels({u"IP Address"_s});
    mListView1->setRootIsDecorated(false);
    mListView1->setUniformRowHeights(true);
    mListView1->setSelectionMode(QAbstractItemView::SingleSelection);
    auto *frameLayout = new QVBoxLayout(mFrame1);
    frameLayout->addWidget(mListView1);

    mPushButton1 = new QPushButton(u"Done"_s, this);
    mPushButton1->setObjectName(u"PushButton1"_s);
    mPushButton1->setIcon(themedIcon(u"dialog-ok"_s));
    mPushButton1->setAutoDefault(true);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(mPushButton1);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(mFrame1);
    layout->addLayout(buttons);
    setFixedSize(300, 320);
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
        new QTreeWidgetItem(mListView1, {terminals.value(u"ip"_s).toString()});
    return true;
}

void Terminals::onDoneClicked()
{
    closeWindow();
}
