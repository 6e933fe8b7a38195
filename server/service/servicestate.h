#pragma once

#include "databasewatch.h"
#include "rules/adminlogin.h"
#include "rules/settings.h"
#include "store/database.h"

#include <QObject>
#include <QString>

namespace seam {
class Clock;
}

// What serving the terminals and making the backups share, with or without windows: the
// database connection, the settings and the clock. Created at start-up and handed to the
// listener, the backups and the windows by reference.
// All member functions are to be called from the UI thread only.
class ServiceState : public QObject
{
    Q_OBJECT

public:
    ServiceState(seam::Clock &clock, Settings settings, QObject *parent = nullptr);
    ~ServiceState() override;

    // The shared connection.
    Database &database() { return mDatabase; }
    // Notices a lost connection and opens it again (a database on a server of its own).
    DatabaseWatch &databaseWatch() { return mWatch; }
    seam::Clock &clock() const { return mClock; }
    const Settings &settings() const { return mSettings; }
    // Every check of a typed administrator password goes through this one, so the wait after
    // failed tries holds across windows and their reopening.
    AdminLogin &adminLogin() { return mAdminLogin; }

    // Rows of `table` were stored or deleted: lists showing them read them again.
    void notifyChanged(const QString &table) { emit recordsChanged(table); }

signals:
    void recordsChanged(const QString &table);

private:
    Database mDatabase;
    DatabaseWatch mWatch;
    seam::Clock &mClock;
    Settings mSettings;
    AdminLogin mAdminLogin{mClock};
};
