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
    connectSignals();
}

void About::setupUi()
{
    setWindowTitle(u"About Horaline Clock System"_s);

    mPicture = new QLabel(this);
    mPicture->setObjectName(u"Picture1"_s);
    mPicture->setPixmap(QPixmap(u":/pictures/horaline.png"_s));
    mPicture->setAlignment(Qt::AlignCenter);

    mTitle = new QLabel(u"Horaline Clock"_s, this);
    mTitle->setObjectName(u"Label1"_s);
    QFont titleFont = mTitle->font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.8);
    titleFont.setBold(true);
    mTitle->setFont(titleFont);

    mVersion = new QLabel(u"Version 1.5"_s, this);
    mVersion->setObjectName(u"Label2"_s);

    mClose = new QToolButton(this);
    mClose->setObjectName(u"PushButton1"_s);
    mClose->setToolTip(u"Close this window"_s);
    mClose->setIcon(QIcon(u":/pictures/close.png"_s));
    mClose->setIconSize(QSize(32, 32));
    mClose->setAutoRaise(true);
    // The window's own pointer over its close button; the frame keeps the normal one.
    mClose->setCursor(QCursor(QPixmap(u":/pictures/cursor.png"_s), 4, 1));

    auto *text = new QVBoxLayout;
    text->addStretch();
    text->addWidget(mTitle);
    text->addWidget(mVersion);
    text->addStretch();

    auto *top = new QHBoxLayout;
    top->setSpacing(16);
    top->addWidget(mPicture);
    top->addLayout(text);

    auto *bottom = new QHBoxLayout;
    bottom->addStretch();
    bottom->addWidget(mClose);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 12);
    layout->addLayout(top);
    layout->addLayout(bottom);
    setFixedSize(sizeHint().expandedTo(QSize(340, 0)));
}

void About::connectSignals()
{
    connect(mClose, &QToolButton::clicked, this, &About::onCloseClicked);
}

void About::onCloseClicked()
{
    closeWindow();
}
