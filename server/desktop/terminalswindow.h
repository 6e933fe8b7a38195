#pragma once

#include "childwindow.h"

class QGroupBox;
class QPushButton;
class QTreeWidget;
class TerminalListener;

// The list of the terminals that were connected when the command "Terminals" last ran, as the
// table `Terminal` holds them, with the socket and since when each has been connected; for a
// terminal with a journal its own ID and name, when it was last heard from and how many punches
// it delivered late today. The terminals with a journal not connected here follow, with the
// site that heard from them last. Filled once, when the window opens.
class Terminals : public ChildWindow
{
    Q_OBJECT

public:
    explicit Terminals(ServerState &state, QWidget *parent = nullptr);

    bool load() override;
    // The socket and since when, from the listener, beside each address read from the table;
    // then the terminals with a journal.
    void addConnectionFacts(const TerminalListener &listener);

    enum Column {
        IpColumn,
        SocketColumn,
        SinceColumn,
        IdColumn,
        NameColumn,
        SiteColumn,
        ContactColumn,
        LateColumn,
        ColumnCount
    };

private:
    void setupUi();
    void connectSignals();
    void onDoneClicked();
    void addJournalTerminals();

    QGroupBox *mFrame = nullptr;
    QTreeWidget *mAddressList = nullptr;
    QPushButton *mDone = nullptr;
};
