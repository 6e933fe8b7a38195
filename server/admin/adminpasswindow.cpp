#include "adminpasswindow.h"

#include "admindialog.h"
#include "desktop/icons.h"
#include "desktop/serverstate.h"
#include "rules/adminlogin.h"
#include "rules/password.h"
#include "seams/dialogs.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

QLineEdit *passwordBox(const QString &name, QWidget *parent)
{
    auto *box = new QLineEdit(parent);
    box->setObjectName(name);
    box->setEchoMode(QLineEdit::Password);
    box->setStyleSheet(u"lineedit-password-character: 42;"_s); // "*" for each character
    box->setMinimumWidth(180);
    return box;
}

} // namespace

AdminPass::AdminPass(ServerState &state, QWidget *parent)
    : ChildWindow(state, parent)
    , mAdmin(state.database())
{
    setupUi();
    connectSignals();
}

void AdminPass::setupUi()
{
    setWindowTitle(u"Change Administrator Password"_s);
    setWindowIcon(themedIcon(u"dialog-password"_s));

    mFrame = new QGroupBox(u"Enter Password"_s, this);
    mFrame->setObjectName(u"Frame1"_s);
    mCurrentPassword = passwordBox(u"Text1"_s, mFrame);
    mNewPassword = passwordBox(u"Text2"_s, mFrame);
    mConfirmPassword = passwordBox(u"Text3"_s, mFrame);
    auto *form = new QFormLayout(mFrame);
    form->setLabelAlignment(Qt::AlignRight | Qt::AlignVCenter);
    const std::pair<QString, QLineEdit *> rows[] = {
        {u"Current Password"_s, mCurrentPassword},
        {u"New Password"_s, mNewPassword},
        {u"Confirm Password"_s, mConfirmPassword},
    };
    int number = 1;
    for (const auto &[caption, box] : rows) {
        auto *label = new QLabel(caption, mFrame);
        label->setObjectName(u"Label%1"_s.arg(number++));
        label->setBuddy(box);
        form->addRow(label, box);
    }

    mAccept = new QPushButton(u"Accept"_s, this);
    mAccept->setObjectName(u"Pushbutton1"_s);
    mCancel = new QPushButton(u"Cancel"_s, this);
    mCancel->setObjectName(u"Pushbutton2"_s);
    QHBoxLayout *buttons = adminDialogButtons(mAccept, mCancel);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(mFrame);
    layout->addLayout(buttons);
    setFixedSize(sizeHint());
}

void AdminPass::connectSignals()
{
    // Enter walks the boxes and then to "Accept", without pressing it.
    connect(
        mCurrentPassword, &QLineEdit::returnPressed, this, [this] { mNewPassword->setFocus(); });
    connect(
        mNewPassword, &QLineEdit::returnPressed, this, [this] { mConfirmPassword->setFocus(); });
    connect(mConfirmPassword, &QLineEdit::returnPressed, this, [this] { mAccept->setFocus(); });
    connect(mAccept, &QPushButton::clicked, this, &AdminPass::onAcceptClicked);
    connect(mCancel, &QPushButton::clicked, this, &AdminPass::onCancelClicked);
}

bool AdminPass::load()
{
    return openAdminRow(mState, this, mAdmin, windowTitle());
}

void AdminPass::activated()
{
    mCurrentPassword->clear();
    mNewPassword->clear();
    mConfirmPassword->clear();
    mCurrentPassword->setFocus();
}

void AdminPass::onAcceptClicked()
{
    if (!mState.checkUnlocked(this))
        return;
    mAdmin.moveFirst();
    if (mCurrentPassword->text().isEmpty() || mNewPassword->text().isEmpty()
        || mConfirmPassword->text().isEmpty()) {
        mState.dialogs().inform(
            this, u"Some Fields are Empty"_s, u"Incomplete Information"_s, seam::Icon::Exclamation);
        return;
    }
    if (mNewPassword->text() != mConfirmPassword->text()) {
        mState.dialogs().inform(
            this, u"New Password Did Not Match"_s, u"Password Mismatch"_s, seam::Icon::Exclamation);
        return;
    }
    if (const QString problem = adminPasswordProblem(mNewPassword->text()); !problem.isEmpty()) {
        mState.dialogs().inform(this,
                                seam::twoParts(problem, u"No Changes Have Been Made."_s),
                                u"Password Too Weak"_s,
                                seam::Icon::Exclamation);
        return;
    }
    // No row: nothing to match, as with a NULL password.
    const QVariant stored = mAdmin.hasCurrent() ? mAdmin.value(u"password"_s) : QVariant();
    // The current password is a guess like any other: the same wait after failures applies.
    QString current = mCurrentPassword->text();
    const AdminLogin::Result checked
        = mState.adminLogin().attempt(stored, current, u"password change window"_s);
    wipeSecret(current);
    if (checked.outcome == AdminLogin::Outcome::TooSoon) {
        mState.dialogs().inform(this,
                                AdminLogin::tooSoonText(checked.waitSeconds),
                                u"Access Denied"_s,
                                seam::Icon::Exclamation);
        return;
    }
    if (checked.outcome != AdminLogin::Outcome::Accepted) {
        mState.dialogs().inform(this,
                                u"Incorrect Admin Password"_s,
                                u"Password Incorrect! No Changes Have Been Made"_s,
                                seam::Icon::Exclamation);
        return;
    }
    const QString hash = makeAdminPasswordHash(mNewPassword->text());
    QString reason;
    if (hash.isEmpty()) {
        reason = u"The new password could not be hashed."_s;
    } else {
        mAdmin.setValue(u"password"_s, hash);
        if (!mAdmin.store()) {
            reason = mAdmin.errorString();
            mAdmin.cancelUpdate();
        } else if (!mState.database().forgetOverwritten()) {
            // The change stands; only the old value may stay in the files a while longer.
            qWarning("The replaced password may still be in the database files: %s",
                     qPrintable(mState.database().errorString()));
        }
    }
    if (!reason.isEmpty()) {
        mState.dialogs().inform(
            this,
            seam::twoParts(u"The password could not be stored. No Changes Have Been Made."_s,
                           reason),
            u"Password Not Changed"_s,
            seam::Icon::Exclamation);
        return;
    }
    mState.notifyChanged(u"admin"_s);
    mState.dialogs().inform(this,
                            u"Admin Password Updated"_s,
                            u"Password Update Successful"_s,
                            seam::Icon::Information);
    closeWindow();
}

void AdminPass::onCancelClicked()
{
    closeWindow();
}
