#pragma once

#include "desktop/childwindow.h"
#include "store/recordset.h"

class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

// Replaces the administrator password: the current one, the new one and the new one again. The
// new password is always stored in the hash form.
class AdminPass : public ChildWindow
{
    Q_OBJECT

public:
    explicit AdminPass(ServerState &state, QWidget *parent = nullptr);

    bool load() override;
    void activated() override;

private:
    void setupUi();
    void connectSignals();
    void onAcceptClicked();
    void onCancelClicked();

    Recordset mAdmin;
    QGroupBox *mFrame = nullptr;
    QLineEdit *mCurrentPassword = nullptr;
    QLineEdit *mNewPassword = nullptr;
    QLineEdit *mConfirmPassword = nullptr;
    QPushButton *mAccept = nullptr;
    QPushButton *mCancel = nullptr;
};
