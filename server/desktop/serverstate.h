#pragma once

#include "rules/settings.h"
#include "store/database.h"
#include "windowregistry.h"

#include <QObject>
#include <QString>

namespace seam {
class Clock;
class Desktop;
class Dialogs;
class Printing;
} // namespace seam

// What every server window shares: the database connection, the administrator lock, the
// settings and the seams. Created at
// start-up and handed to each window by reference.
// All member functions are to be called from the UI thread only.
class ServerState : public QObject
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

    // The shared connection.
    Database &database() { return mDatabase; }

    bool isAdminLocked() const { return mAdminLocked; }
    // Locking also closes every administrator window.
    void setAdminLocked(bool locked);

    seam::Dialogs &dialogs() const { return mDialogs; }
    seam::Desktop &desktop() const { return mDesktop; }
    seam::Clock &clock() const { return mClock; }
    seam::Printing &printing() const { return mPrinting; }
    const Settings &settings() const { return mSettings; }
    WindowRegistry &windows() { return mWindows; }

    // Rows of `table` were stored or deleted: lists showing them read them again.
    void notifyChanged(const QString &table) { emit recordsChanged(table); }
    // A short note for the status bar ("Employee A12 saved").
    void showStatus(const QString &text) { emit statusMessage(text); }

signals:
    void adminLockedChanged(bool locked);
    void recordsChanged(const QString &table);
    void statusMessage(const QString &text);

private:
    Database mDatabase;
    seam::Dialogs &mDialogs;
    seam::Desktop &mDesktop;
    seam::Clock &mClock;
    seam::Printing &mPrinting;
    Settings mSettings;
    WindowRegistry mWindows;
    bool mAdminLocked = true;
};
