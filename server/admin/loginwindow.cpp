#include "loginwindow.h"

#include "admindialog.h"
#include "desktop/icons.h"
#include "desktop/serverstate.h"
#include "rules/adminlogin.h"
#include "rules/password.h"
#include "seams/dialogs.h"
#include "store/database.h"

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
    , mAdmin(state.database())
{
    setupUi();
    connectSignals();
}

void LogIn::setupUi()
{
    setWindowTitle(u"Administrator Login"_s);
    setWindowIcon(themedIcon(u"dialog-password"_s));

    mFrame = new QGroupBox(u" Enter Administrator Password "_s, this);
    mFrame->setObjectName(u"Frame1"_s);
    mPasswordLabel = new QLabel(u"Password"_s, mFrame);
    mPasswordLabel->setObjectName(u"Label1"_s);
    mPassword = new QLineEdit(mFrame);
    mPassword->setObjectName(u"Text1"_s);
    mPassword->setEchoMode(QLineEdit::Password);
    mPassword->setStyleSheet(u"lineedit-password-character: 42;"_s); // "*" for each character
    mPassword->setMinimumWidth(200);
    mPasswordLabel->setBuddy(mPassword);
    auto *frameLayout = new QHBoxLayout(mFrame);
    frameLayout->addWidget(mPasswordLabel);
    frameLayout->addWidget(mPassword, 1);

    mOk = new QPushButton(u"Ok"_s, this);
    mOk->setObjectName(u"PushButton2"_s);
    mCancel = new QPushButton(u"Cancel"_s, this);
    mCancel->setObjectName(u"PushButton1"_s);
    QHBoxLayout *buttons = adminDialogButtons(mOk, mCancel);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(mFrame);
    layout->addLayout(buttons);
    setFixedSize(sizeHint());
}

void LogIn::connectSignals()
{
    connect(mPassword, &QLineEdit::returnPressed, this, &LogIn::onPasswordReturnPressed);
    connect(mOk, &QPushButton::clicked, this, &LogIn::onOkClicked);
    connect(mCancel, &QPushButton::clicked, this, &LogIn::onCancelClicked);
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
    mPassword->setFocus();
}

void LogIn::onPasswordReturnPressed()
{
    // Enter logs in, as "Ok" does: a person who typed the password is done.
    mOk->setFocus();
    onOkClicked();
}

void LogIn::onOkClicked()
{
    // The box lets go of the text at once: from here on this copy is the only one, and it is
    // wiped once checked.
    QString entered = mPassword->text();
    mPassword->clear();
    // No row: nothing to match, as with a NULL password.
    mAdmin.moveFirst();
    const QVariant stored = mAdmin.hasCurrent() ? mAdmin.value(u"password"_s) : QVariant();
    const AdminLogin::Result result
        = mState.adminLogin().attempt(stored, entered, u"login window"_s);
    if (result.outcome != AdminLogin::Outcome::Accepted) {
        wipeSecret(entered);
        if (result.outcome == AdminLogin::Outcome::TooSoon)
            mState.dialogs().inform(this,
                                    AdminLogin::tooSoonText(result.waitSeconds),
                                    u"Access Denied"_s,
                                    seam::Icon::Exclamation);
        else
            mState.dialogs().inform(
                this, u"Incorrect Password"_s, u"Access Denied"_s, seam::Icon::Exclamation);
        mPassword->setFocus();
        return;
    }
    // A plain password is replaced by its hash at once. An empty one stays as it is: the hash
    // form never holds an empty password.
    if (!isAdminPasswordHash(stored) && !entered.isEmpty())
        upgradeStoredPassword(entered);
    wipeSecret(entered);
    mState.dialogs().inform(this,
                            u"Log-in Successful"_s,
                            u"Administrator Priviledges are Opened"_s,
                            seam::Icon::Information);
    mState.setAdminLocked(false);
    closeWindow();
}

void LogIn::upgradeStoredPassword(const QString &password)
{
    // The login has succeeded either way; a failed upgrade only keeps the plain form, which
    // the operator should know of.
    const auto notUpgraded = [](const QString &reason) {
        qWarning("The administrator password could not be stored in its hashed form: %s",
                 qPrintable(reason));
    };
    const QString hash = makeAdminPasswordHash(password);
    if (hash.isEmpty()) {
        notUpgraded(u"the hash could not be made"_s);
        return;
    }
    // Read afresh: a password changed since this window opened must not be overwritten.
    Transaction transaction(mState.database());
    Recordset admin(mState.database());
    if (!transaction.isActive()) {
        notUpgraded(transaction.errorString());
        return;
    }
    if (!admin.openTable(u"admin"_s)) {
        notUpgraded(admin.errorString());
        return;
    }
    admin.moveFirst();
    const QVariant current = admin.hasCurrent() ? admin.value(u"password"_s) : QVariant();
    if (current.isNull() || isAdminPasswordHash(current) || current.toString() != password)
        return;
    admin.setValue(u"password"_s, hash);
    // A refused write leaves the plain form in place; the login itself has succeeded.
    if (!admin.store()) {
        notUpgraded(admin.errorString());
        return;
    }
    if (!transaction.commit()) {
        notUpgraded(transaction.errorString());
        return;
    }
    // The plain text must not linger in the log or in the page it was overwritten in.
    if (!mState.database().forgetOverwritten())
        qWarning("The replaced plain password may still be in the database files: %s",
                 qPrintable(mState.database().errorString()));
}

void LogIn::onCancelClicked()
{
    closeWindow();
}
