#pragma once

#include "childwindow.h"

class QLabel;
class QToolButton;

// The program's name and version.
class About : public ChildWindow
{
    Q_OBJECT

public:
    explicit About(ServerState &state, QWidget *parent = nullptr);

private:
    void setupUi();
    void connectSignals();
    void onCloseClicked();

    QLabel *mPicture = nullptr;
    QLabel *mTitle = nullptr;
    QLabel *mVersion = nullptr;
    QToolButton *mClose = nullptr;
};
