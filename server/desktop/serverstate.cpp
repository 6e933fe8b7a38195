/*
 * Holds the seams and the window registry shared by every window, and keeps the administrator
 * lock, which starts locked. Locking closes the administrator windows before the change is
 * announced, and checkUnlocked turns the lock into an "Access Denied" box.
 */
#include "serverstate.h"

#include "seams/dialogs.h"

using namespace Qt::StringLiterals;

ServerState::ServerState(seam::Dialogs &dialogs,
                         seam::Desktop &desktop,
                         seam::Clock &clock,
                         seam::Printing &printing,
                         Settings settings,
                         QObject *parent)
    : ServiceState(clock, std::move(settings), parent)
    , mDialogs(dialogs)
    , mDesktop(desktop)
    , mPrinting(printing)
    , mWindows(*this)
{}

ServerState::~ServerState()
{
    // Windows close here, while every member and the ServiceState base still exist.
    mWindows.closeAll();
}

void ServerState::setAdminLocked(bool locked)
{
    // Setting the same state again neither closes windows nor emits.
    if (mAdminLocked == locked)
        return;
    mAdminLocked = locked;
    // A lock that left the records on screen would lock nothing.
    if (locked)
        mWindows.closeAdministratorWindows();
    emit adminLockedChanged(locked);
}

bool ServerState::checkUnlocked(QWidget *parent)
{
    if (!mAdminLocked)
        return true;
    mDialogs.inform(parent,
                    u"The administrator commands are locked. Log in to use them."_s,
                    u"Access Denied"_s,
                    seam::Icon::Exclamation);
    return false;
}
