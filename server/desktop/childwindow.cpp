#include "childwindow.h"

#include "seams/dialogs.h"
#include "serverstate.h"

#include <QCloseEvent>
#include <QEvent>
#include <QKeyEvent>
#include <QMdiSubWindow>

using namespace Qt::StringLiterals;

ChildWindow::ChildWindow(ServerState &state, QWidget *parent)
    : QWidget(parent)
    , mState(state)
{}

bool ChildWindow::closeWindow()
{
    if (auto *frame = qobject_cast<QMdiSubWindow *>(parentWidget()))
        return frame->close();
    return close();
}

void ChildWindow::discardAndClose()
{
    mCloseConfirmed = true;
    closeWindow();
}

bool ChildWindow::confirmClose()
{
    if (!hasUnsavedChanges())
        return true;
    switch (mState.dialogs().askYesNoCancel(this, u"Save the changes?"_s, windowTitle())) {
    case seam::Answer::Yes:
        // A save that is refused keeps the window open, with what was typed.
        if (!saveChanges())
            return false;
        break;
    case seam::Answer::No:
        break;
    default:
        return false;
    }
    return true;
}

bool ChildWindow::event(QEvent *event)
{
    // Inside the main window the host reports activation; a top-level window reports its own.
    if (event->type() == QEvent::WindowActivate && isWindow())
        activated();
    return QWidget::event(event);
}

void ChildWindow::closeEvent(QCloseEvent *event)
{
    if (!mCloseConfirmed && !confirmClose()) {
        event->ignore();
        return;
    }
    QWidget::closeEvent(event);
}

void ChildWindow::keyPressEvent(QKeyEvent *event)
{
    // Esc closes the window as its close button does, asking first about unsaved changes. A
    // field that uses Esc itself (an open list, a calendar) takes it before it comes here.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        closeWindow();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}
