#pragma once

#include "service/servicestate.h"
#include "windowregistry.h"

#include <QString>

class QWidget;

namespace seam {
class Clock;
class Desktop;
class Dialogs;
class Printing;
} // namespace seam

// What every server window shares: the service's state (the database connection, the settings,
// the clock), the administrator lock and the seams. Created at start-up and handed to each
// window by reference.
// All member functions are to be called from the UI thread only.
class ServerState : public ServiceState
{
    Q_OBJECT

public:
    ServerState(seam::Dialogs &dialogs,
                seam::Desktop &desktop,
                seam::Clock &clock,
                seam::Printing &printing,
                Settings settings,
                QObject *parent = nullptr);
    ~ServerState() override;

    bool isAdminLocked() const { return mAdminLocked; }
    // Locking also closes every administrator window.
    void setAdminLocked(bool locked);
    // For every administrator action, at the moment it acts: a window opened before "Lock"
    // must not go on working after it. False, with the "Access Denied" box, while locked.
    bool checkUnlocked(QWidget *parent);

    seam::Dialogs &dialogs() const { return mDialogs; }
    seam::Desktop &desktop() const { return mDesktop; }
    seam::Printing &printing() const { return mPrinting; }
    WindowRegistry &windows() { return mWindows; }

    // A short note for the status bar ("Employee A12 saved").
    void showStatus(const QString &text) { emit statusMessage(text); }

signals:
    void adminLockedChanged(bool locked);
    void statusMessage(const QString &text);

private:
    seam::Dialogs &mDialogs;
    seam::Desktop &mDesktop;
    seam::Printing &mPrinting;
    WindowRegistry mWindows;
    bool mAdminLocked = true;
};
