#pragma once

#include "childwindow.h"

class QGroupBox;
class QPushButton;
class QTreeWidget;

// The list of the terminals that were connected when the command "Terminals" last ran, as the
// table `Terminal` holds them. Filled once, when the window opens.
class Terminals : public ChildWindow
{
    Q_OBJECT

public:
    explicit Terminals(ServerState &state, QWidget *parent = nullptr);

    bool load() override;

private:
    void setupUi();
    void connectSignals();
    void onDoneClicked();

    QGroupBox *mFrame = nullptr;
    QTreeWidget *mAddressList = nullptr;
    QPushButton *mDone = nullptr;
};
