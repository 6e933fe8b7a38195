#include "mainwindow.h"

#include "childwindow.h"
#include "desktop.h"
#include "serverstate.h"
#include "terminallistener.h"

#include <QApplication>
#include <QFile>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QScreen>

using namespace Qt::StringLiterals;

Horaline::Horaline(ServerState &state, QWidget *parent)
    : QMainWindow(parent)
    , mState(state)
    , mMdiArea(new QMdiArea(this))
    , mListener(new TerminalListener(state, this, this))
{
    setObjectName(u"Horaline"_s);
    setWindowTitle(u"Horaline Clock System"_s);
    mMdiArea->setObjectName(u"mdiArea"_s);
    setCentralWidget(mMdiArea);
    connect(mMdiArea, &QMdiArea::subWindowActivated, this, &Horaline::onSubWindowActivated);
    mState.windows().setHost(this);
    resize(1024, 720);
}

Horaline::~Horaline()
{
    mState.windows().setHost(nullptr);
}

void Horaline::load()
{
    const QString startPage = mState.settings().startPageAddress;
    if (!startPage.isEmpty())
        mState.desktop().open(QUrl::fromUserInput(startPage));
    applySkin();
    mState.setAdminLocked(true);
    mListener->start(mState.settings().listenPort);
}

void Horaline::applySkin()
{
    QFile skin(mState.settings().programFile(u"horaline.qss"_s));
    if (skin.open(QIODevice::ReadOnly | QIODevice::Text))
        qApp->setStyleSheet(QString::fromUtf8(skin.readAll()));
}

void Horaline::addChild(ChildWindow *window)
{
    QMdiSubWindow *frame = mMdiArea->addSubWindow(window);
    frame->setAttribute(Qt::WA_DeleteOnClose);
    frame->setWindowIcon(window->windowIcon());
    if (window->minimumSize() == window->maximumSize()) {
        // A fixed-size window: no minimise or maximise button, no resizing.
        frame->setWindowFlags(Qt::SubWindow | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                              | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
        frame->adjustSize();
        frame->setFixedSize(frame->sizeHint());
    }
    window->show();
    frame->show();
    // Centred over the main window's client area.
    const QRect area = mMdiArea->viewport()->rect();
    frame->move(std::max(0, (area.width() - frame->width()) / 2),
                std::max(0, (area.height() - frame->height()) / 2));
    mMdiArea->setActiveSubWindow(frame);
}

void Horaline::activate(ChildWindow *window)
{
    if (auto *frame = qobject_cast<QMdiSubWindow *>(window->parentWidget())) {
        frame->showNormal();
        mMdiArea->setActiveSubWindow(frame);
        frame->raise();
    }
}

void Horaline::onSubWindowActivated()
{
    QMdiSubWindow *frame = mMdiArea->activeSubWindow();
    if (!frame)
        return;
    if (auto *window = qobject_cast<ChildWindow *>(frame->widget()))
        window->activated();
}
