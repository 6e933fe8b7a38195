#pragma once

#include "desktop/childwindow.h"
#include "store/recordset.h"

class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

// The administrator login: the right password unlocks the administrator commands. The `admin`
// row is read when the window opens and kept while it is open.
class LogIn : public ChildWindow
{
    Q_OBJECT

public:
    explicit LogIn(ServerState &state, QWidget *parent = nullptr);

    bool load() override;
    void activated() override;

private:
    void setupUi();
    void connectSignals();
    void onPasswordReturnPressed();
    void onOkClicked();
    void onCancelClicked();
    // Replaces the stored plain password `password` with the hash form of the same text.
    void upgradeStoredPassword(const QString &password);

    Recordset mAdmin;
    QGroupBox *mFrame = nullptr;
    QLabel *mPasswordLabel = nullptr;
    QLineEdit *mPassword = nullptr;
    QPushButton *mOk = nullptr;
    QPushButton *mCancel = nullptr;
};
