#include "terminalswindow.h"

#include "common/clock.h"
#include "icons.h"
#include "rules/latepunch.h"
#include "seams/dialogs.h"
#include "seams/punchpanel.h"
#include "serverstate.h"
#include "service/terminallistener.h"
#include "store/recordset.h"
#include "store/terminaltable.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QSet>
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
    mAddressList->setColumnCount(ColumnCount);
    mAddressList->setHeaderLabels({u"IP Address"_s,
                                   u"Socket"_s,
                                   u"Connected Since"_s,
                                   u"Terminal ID"_s,
                                   u"Name"_s,
                                   u"Site"_s,
                                   u"Last Contact"_s,
                                   u"Late Today"_s});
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
    // Wide enough for every column's heading on the smallest main window.
    setFixedSize(750, 320);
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
    for (int column = 0; column < ColumnCount; ++column)
        mAddressList->resizeColumnToContents(column);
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
        if (listener.peerAddress(index).toString() != line->text(IpColumn))
            continue;
        line->setText(SocketColumn, QString::number(index));
        line->setText(SinceColumn, PunchPanel::dateTimeText(listener.connectedSince(index)));
        // Connected here: this server's site.
        line->setText(SiteColumn, mState.settings().siteName);
        const QString id = listener.terminalId(index);
        if (!id.isEmpty()) {
            line->setText(IdColumn, id);
            line->setText(NameColumn, listener.terminalName(index));
            line->setText(ContactColumn, PunchPanel::dateTimeText(listener.lastHeard(index)));
        }
        ++index;
    }
    addJournalTerminals();
    for (int column = 0; column < ColumnCount; ++column)
        mAddressList->resizeColumnToContents(column);
}

void Terminals::addJournalTerminals()
{
    // Terminals with a journal heard from before, here or at another site, and not connected
    // here now: their punches may still come.
    Database &db = mState.database();
    std::vector<JournalTerminals::Contact> known;
    QHash<QString, int> late;
    QString error;
    const QDateTime today(mState.clock().today(), QTime(0, 0));
    if (!JournalTerminals::all(db, &known, &error)
        || !latePunchCounts(db, today, LatePunchRules(), &late, &error)) {
        // Punches go on without it (a database not yet upgraded): the list says so.
        mFrame->setTitle(u"Terminals with a journal could not be read: "_s + error);
        return;
    }
    QSet<QString> listed;
    for (int row = 0; row < mAddressList->topLevelItemCount(); ++row) {
        QTreeWidgetItem *line = mAddressList->topLevelItem(row);
        const QString id = line->text(IdColumn);
        if (id.isEmpty())
            continue;
        listed.insert(id);
        line->setText(LateColumn, QString::number(late.value(id)));
    }
    // The one heard from most lately first.
    for (auto contact = known.rbegin(); contact != known.rend(); ++contact) {
        if (listed.contains(contact->terminalId))
            continue;
        auto *line = new QTreeWidgetItem(mAddressList);
        line->setText(IdColumn, contact->terminalId);
        line->setText(NameColumn, contact->name);
        line->setText(SiteColumn, contact->site);
        line->setText(ContactColumn, PunchPanel::dateTimeText(contact->lastContact));
        line->setText(LateColumn, QString::number(late.value(contact->terminalId)));
    }
}

void Terminals::onDoneClicked()
{
    closeWindow();
}
