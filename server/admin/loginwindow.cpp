#include "loginwindow.h"

#include "admindialog.h"
#include "database.h"
#include "dialogs.h"
#include "icons.h"
#include "password.h"
#include "serverstate.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

LogIn::LogIn(ServerState &state, QWidget *parent)
    : ChildWindow(state, parent)
    , mAdmin(state.Db)
{
    setupUi();
    connect(mText1, &QLineEdit::returnPressed, this, &LogIn::onText1ReturnPressed);
    connect(mPushButton2, &QPushButton::clicked, this, &LogIn::onOkClicked);
    connect(mPushButton1, &QPushButton::clicked, this, &LogIn::onCancelClicked);
}

void LogIn::setupUi()
{
    setWindowTitle(u"Administrator Login"_s);
    setWindowIcon(themedIcon(u"dialog-password"_s));

    mFrame1 = new QGroupBox(u" Enter Administrator Password "_s, this);
    mFrame1->setObjectName(u"Frame1"_s);
    mLabel1 = new QLabel(u"Password"_s, mFrame1);
    mLabel1->setObjectName(u"Label1"_s);
    mText1 = new QLineEdit(mFrame1);
    mText1->setObjectName(u"Text1"_s);
    mText1->setEchoMode(QLineEdit::Password);
    mText1->setStyleSheet(u"lineedit-password-character: 42;"_s); // "*" for each character
    mText1->setMinimumWidth(200);
    mLabel1->setBuddy(mText1);
    auto *frameLayout = new QHBoxLayout(mFrame1);
    frameLayout->addWidget(mLabel1);
    frameLayout->addWidget(mText1, 1);

    mPushButton2 = new QPushButton(u"Ok"_s, this);
    mPushButton2->setObjectName(u"PushButton2"_s);
    mPushButton1 = new QPushButton(u"Cancel"_s, this);
    mPushButton1->setObjectName(u"PushButton1"_s);
    QHBoxLayout *buttons = adminDialogButtons(mPushButton2, mPushButton1);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(mFrame1);
    layout->addLayout(buttons);
    setFixedSize(sizeHint());
}

bool LogIn::load()
{
    if (!openAdminRow(mState, this, mAdmin, windowTitle()))
        return false;
    mAdmin.moveFirst();
    return true;
}

void LogIn::activated()
{
    mText1->setFocus();
}

void LogIn::onText1ReturnPressed()
{
    mPushButton2->setFocus();
}

void LogIn::onOkClicked()
{
    const QString entered = mText1->text();
    // No row: nothing to match, as with a NULL password.
    mAdmin.moveFirst();
    const QVariant stored = mAdmin.hasCurrent() ? mAdmin.value(u"password"_s) : QVariant();
    if (!VerifyAdminPassword(stored, entered)) {
        mState.dialogs().inform(
            this, u"Incorrect Password"_s, u"Access Denied"_s, seam::Icon::Exclamation);
        return;
    }
    // A plain password is replaced by its hash at once. An empty one stays as it is: the hash
    // form never holds an empty password.
    if (!isAdminPasswordHash(stored) && !entered.isEmpty())
        upgradeStoredPassword(entered);
    mState.dialogs().inform(this,
                            u"Log-in Successful"_s,
                            u"Administrator Priviledges are Opened"_s,
                            seam::Icon::Information);
    mState.setAdminLocked(false);
    closeWindow();
}

void LogIn::upgradeStoredPassword(const QString &password)
{
    const QString hash = MakeAdminPasswordHash(password);
    if (hash.isEmpty())
        return;
    // Read afresh: a password changed since this window opened must not be overwritten.
    Transaction transaction(mState.Db);
    Recordset admin(mState.Db);
    if (!transaction.isActive() || !admin.openTable(u"admin"_s))
        return;
    admin.moveFirst();
    const QVariant current = admin.hasCurrent() ? admin.value(u"password"_s) : QVariant();
    if (current.isNull() || isAdminPasswordHash(current) || current.toString() != password)
        return;
    admin.setValue(u"password"_s, hash);
    // A refused write leaves the plain form in place; the login itself has succeeded.
    if (admin.store())
        transaction.commit();
}

void LogIn::onCancelClicked()
{
    closeWindow();
}
