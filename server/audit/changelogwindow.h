#pragma once

#include "childwindow.h"

class QCheckBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QPushButton;
class QTreeWidget;

// The change log, newest first: who changed which record when, each changed column's old value
// beside its new one. Punches are told apart from changes made by hand. Filters by employee and
// by the days the changes were made; Verify checks the chain and shows its head.
// All member functions are to be called from the UI thread only.
class ChangeLogWindow : public ChildWindow
{
    Q_OBJECT

public:
    explicit ChangeLogWindow(ServerState &state, QWidget *parent = nullptr);

    bool load() override;

    // Rows shown at most; the rest is left to "horaline-admin log show".
    static constexpr int MaxRows = 20000;

private:
    void setupUi();
    void onShowClicked();
    void onVerifyClicked();
    void onCloseClicked();

    QLineEdit *mEmpId = nullptr;
    QDateEdit *mFrom = nullptr;
    QDateEdit *mTo = nullptr;
    QCheckBox *mAllDays = nullptr;
    QPushButton *mShow = nullptr;
    QPushButton *mVerify = nullptr;
    QPushButton *mClose = nullptr;
    QTreeWidget *mList = nullptr;
    QLabel *mStatus = nullptr;
};
