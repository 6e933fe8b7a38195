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
    void onCloseClicked();

    QLabel *mPicture1 = nullptr;
    QLabel *mLabel1 = nullptr;
    QLabel *mLabel2 = nullptr;
    QToolButton *mPushButton1 = nullptr;
};
