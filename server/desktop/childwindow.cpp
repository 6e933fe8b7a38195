#include "childwindow.h"

#include <QEvent>
#include <QMdiSubWindow>

ChildWindow::ChildWindow(ServerState &state, QWidget *parent)
    : QWidget(parent)
    , mState(state)
{}

void ChildWindow::closeWindow()
{
    if (auto *frame = qobject_cast<QMdiSubWindow *>(parentWidget()))
        frame->close();
    else
        close();
}

bool ChildWindow::event(QEvent *event)
{
    // Inside the main window the host reports activation; a top-level window reports its own.
    if (event->type() == QEvent::WindowActivate && isWindow())
        activated();
    return QWidget::event(event);
}
