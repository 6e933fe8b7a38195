#include "aboutwindow.h"

#include <QCursor>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QToolButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

About::About(ServerState &state, QWidget *parent)
    : ChildWindow(state, parent)
{
    setupUi();
    connect(mPushButton1, &QToolButton::clicked, this, &About::onCloseClicked);
}

void About::setupUi()
{
    setWindowTitle(u"About Horaline Clock System"_s);

    mPicture1 = new QLabel(this);
    mPicture1->setObjectName(u"Picture1"_s);
    mPicture1->setPixmap(QPixmap(u":/pictures/horaline.png"_s));
    mPicture1->setAlignment(Qt::AlignCenter);

    mLabel1 = new QLabel(u"Horaline Clock"_s, this);
    mLabel1->setObjectName(u"Label1"_s);
    QFont titleFont = mLabel1->font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.8);
    titleFont.setBold(true);
    mLabel1->setFont(titleFont);

    mLabel2 = new QLabel(u"Version 1.5"_s, this);
    mLabel2->setObjectName(u"Label2"_s);

    mPushButton1 = new QToolButton(this);
    mPushButton1->setObjectName(u"PushButton1"_s);
    mPushButton1->setToolTip(u"Close this window"_s);
    mPushButton1->setIcon(QIcon(u":/pictures/close.png"_s));
    mPushButton1->setIconSize(QSize(32, 32));
    mPushButton1->setAutoRaise(true);
    // The window's own pointer over its close button; the frame keeps the normal one.
    mPushButton1->setCursor(QCursor(QPixmap(u":/pictures/cursor.png"_s), 4, 1));

    auto *text = new QVBoxLayout;
    text->addStretch();
    text->addWidget(mLabel1);
    text->addWidget(mLabel2);
    text->addStretch();

    auto *top = new QHBoxLayout;
    top->setSpacing(16);
    top->addWidget(mPicture1);
    top->addLayout(text);

    auto *bottom = new QHBoxLayout;
    bottom->addStretch();
    bottom->addWidget(mPushButton1);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 12);
    layout->addLayout(top);
    layout->addLayout(bottom);
    setFixedSize(sizeHint().expandedTo(QSize(340, 0)));
}

void About::onCloseClicked()
{
    closeWindow();
}
