#pragma once

#include "childwindow.h"

class QGroupBox;
class QPushButton;
class QTreeWidget;
class TerminalListener;

// The list of the terminals that were connected when the command "Terminals" last ran, as the
// table `Terminal` holds them, with the socket and since when each has been connected. Filled
// once, when the window opens.
class Terminals : public ChildWindow
{
    Q_OBJECT

public:
    explicit Terminals(ServerState &state, QWidget *parent = nullptr);

    bool load() override;
    // The socket and since when, from the listener, beside each address read from the table.
    void addConnectionFacts(const TerminalListener &listener);

private:
    void setupUi();
    void connectSignals();
    void onDoneClicked();

    QGroupBox *mFrame = nullptr;
    QTreeWidget *mAddressList = nullptr;
    QPushButton *mDone = nullptr;
};
