#pragma once

#include "terminalnotices.h"

#include <QLoggingCategory>
#include <QObject>
#include <QString>

#include <memory>

Q_DECLARE_LOGGING_CATEGORY(lcServer)

class BackupScheduler;
class ServerLock;
class ServiceState;
class TerminalListener;

// The server without windows, for a computer in a back room: it serves the terminals and makes
// the scheduled backups, under a QCoreApplication. Nobody is there to close a "Client Accepted"
// notice: it goes to the log and "CRA" is sent at once. Only one server (with or without
// windows) serves a database's terminals at a time.
// All member functions are to be called from the main thread only.
class HeadlessServer : public QObject
{
    Q_OBJECT

public:
    // Exit codes of a start that failed.
    static constexpr int NoDatabase = 1;
    static constexpr int AlreadyServed = 3;

    explicit HeadlessServer(ServiceState &state, QObject *parent = nullptr);
    ~HeadlessServer() override;

    // Takes the database, opens it, listens and starts the backups. 0 when serving; otherwise
    // the exit code, with the reason in errorString() (and in the log).
    int start();
    QString errorString() const { return mErrorString; }

    // Ends serving, as a stop signal asks: no more terminals are taken, the replies to punches
    // committed go out and IDs not yet served get their connection closed ("not confirmed"),
    // the database is written out and closed, and the lock let go.
    void stop();

    TerminalListener &listener() const { return *mListener; }
    BackupScheduler &backups() const { return *mBackups; }

private:
    int fail(int code, const QString &reason);

    ServiceState &mState;
    std::unique_ptr<ServerLock> mLock;
    UnattendedNotices mNotices;
    TerminalListener *mListener;
    BackupScheduler *mBackups;
    QString mErrorString;
};

class Database;
// What the user is told when `db` did not open at `location`: the reason, and what to do about
// a wrong password or a database that does not exist.
QString openFailureText(const QString &location, const Database &db);

// The line said when a second server would serve the terminals of a database already served.
QString alreadyServedText(const QString &databasePath, const QString &holder);

// Runs the server without windows until it is stopped, as `horaline --headless` does: logs to
// standard error, loads the settings of the program's folder. The exit code.
int runHeadless(int argc, char *argv[]);
