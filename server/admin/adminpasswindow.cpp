#include "adminpasswindow.h"

#include "admindialog.h"
#include "dialogs.h"
#include "icons.h"
#include "password.h"
#include "serverstate.h"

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
    , mAdmin(state.Db)
{
    setupUi();
    // Enter walks the boxes and then to "Accept", without pressing it.
    connect(mText1, &QLineEdit::returnPressed, this, [this] { mText2->setFocus(); });
    connect(mText2, &QLineEdit::returnPressed, this, [this] { mText3->setFocus(); });
    connect(mText3, &QLineEdit::returnPressed, this, [this] { mPushbutton1->setFocus(); });
    connect(mPushbutton1, &QPushButton::clicked, this, &AdminPass::onAcceptClicked);
    connect(mPushbutton2, &QPushButton::clicked, this, &AdminPass::onCancelClicked);
}

void AdminPass::setupUi()
{
    setWindowTitle(u"Change Administrator Password"_s);
    setWindowIcon(themedIcon(u"dialog-password"_s));

    mFrame1 = new QGroupBox(u"Enter Password"_s, this);
    mFrame1->setObjectName(u"Frame1"_s);
    mText1 = passwordBox(u"Text1"_s, mFrame1);
    mText2 = passwordBox(u"Text2"_s, mFrame1);
    mText3 = passwordBox(u"Text3"_s, mFrame1);
    auto *form = new QFormLayout(mFrame1);
    form->setLabelAlignment(Qt::AlignRight | Qt::AlignVCenter);
    const std::pair<QString, QLineEdit *> rows[] = {
        {u"Current Password"_s, mText1},
        {u"New Password"_s, mText2},
        {u"Confirm Password"_s, mText3},
    };
    int number = 1;
    for (const auto &[caption, box] : rows) {
        auto *label = new QLabel(caption, mFrame1);
        label->setObjectName(u"Label%1"_s.arg(number++));
        label->setBuddy(box);
        form->addRow(label, box);
    }

    mPushbutton1 = new QPushButton(u"Accept"_s, this);
    mPushbutton1->setObjectName(u"Pushbutton1"_s);
    mPushbutton2 = new QPushButton(u"Cancel"_s, this);
    mPushbutton2->setObjectName(u"Pushbutton2"_s);
    QHBoxLayout *buttons = adminDialogButtons(mPushbutton1, mPushbutton2);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(mFrame1);
    layout->addLayout(buttons);
    setFixedSize(sizeHint());
}

bool AdminPass::load()
{
    return openAdminRow(mState, this, mAdmin, windowTitle());
}

void AdminPass::activated()
{
    mText1->clear();
    mText2->clear();
    mText3->clear();
    mText1->setFocus();
}

void AdminPass::onAcceptClicked()
{
    mAdmin.moveFirst();
    if (mText1->text().isEmpty() || mText2->text().isEmpty() || mText3->text().isEmpty()) {
        mState.dialogs().inform(
            this, u"Some Fields are Empty"_s, u"Incomplete Information"_s, seam::Icon::Exclamation);
        return;
    }
    if (mText2->text() != mText3->text()) {
        mState.dialogs().inform(
            this, u"New Password Did Not Match"_s, u"Password Mismatch"_s, seam::Icon::Exclamation);
        return;
    }
    // No row: nothing to match, as with a NULL password.
    const QVariant stored = mAdmin.hasCurrent() ? mAdmin.value(u"password"_s) : QVariant();
    if (!VerifyAdminPassword(stored, mText1->text())) {
        mState.dialogs().inform(this,
                                u"Incorrect Admin Password"_s,
                                u"Password Incorrect! No Changes Have Been Made"_s,
                                seam::Icon::Exclamation);
        return;
    }
    const QString hash = MakeAdminPasswordHash(mText2->text());
    QString reason;
    if (hash.isEmpty()) {
        reason = u"The new password could not be hashed."_s;
    } else {
        mAdmin.setValue(u"password"_s, hash);
        if (!mAdmin.store()) {
            reason = mAdmin.errorString();
            mAdmin.cancelUpdate();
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
