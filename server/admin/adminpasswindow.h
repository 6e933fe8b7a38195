#pragma once

#include "childwindow.h"
#include "recordset.h"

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
    void onAcceptClicked();
    void onCancelClicked();

    Recordset mAdmin;
    QGroupBox *mFrame1 = nullptr;
    QLineEdit *mText1 = nullptr;
    QLineEdit *mText2 = nullptr;
    QLineEdit *mText3 = nullptr;
    QPushButton *mPushbutton1 = nullptr;
    QPushButton *mPushbutton2 = nullptr;
};
