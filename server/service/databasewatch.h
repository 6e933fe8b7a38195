#pragma once

#include "store/database.h"

#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QObject>
#include <QString>
#include <QTimer>

#include <memory>

Q_DECLARE_LOGGING_CATEGORY(lcDatabase)

class QSocketNotifier;
class QThread;

// Keeps the shared connection to a database on a server of its own (PostgreSQL): notices when
// it is lost, also while no statement runs (the server shutting down or restarting closes it),
// and opens it again by itself, waiting a second at first and twice as long after each failed
// try, up to ten. The log hears once that it is lost and once that it is back, not at every try
// nor at every punch. A database that could not be opened at start is waited for the same way.
// Each try first reaches the server from a thread of its own (Database::reachProbe): one that
// does not answer keeps that thread waiting for its connect timeout, while the terminals are
// told at once and the windows stay alive. Only once it answered is the shared connection
// opened again here, which then takes a moment.
// An embedded database (SQLite) is never lost, but its file may be deleted or replaced from
// outside (Database::fileLost()): check() then puts the watch down for good, with the reason.
// All member functions are to be called from the UI thread only.
class DatabaseWatch : public QObject
{
    Q_OBJECT

public:
    explicit DatabaseWatch(Database &db, QObject *parent = nullptr);
    ~DatabaseWatch() override;

    // Watches the connection just opened.
    void watch();
    // The database cannot be reached (it did not open, or a statement found its connection
    // lost): tries again until it opens. `reason` goes to the log and the status bar.
    void reconnect(const QString &reason);
    // After statements failed for `reason`: when the connection turns out to be lost,
    // reconnects.
    void check(const QString &reason);
    // The database refused to open for a reason waiting does not mend (a wrong password, no
    // such database): `problem`, which says what to do, stands until the server is started
    // again. Nothing is tried meanwhile.
    void refused(const QString &problem);

    bool isDown() const { return mDown; }
    // For the operator while down, e.g. "The database cannot be reached since 18:02:07 (...);
    // trying again by itself"; empty while up.
    QString problem() const { return mProblem; }

    // The first and the longest wait between tries: 1 s and 10 s unless a test shortens them.
    void setDelays(int firstMs, int longestMs);
    // The wait before the next try while down.
    int nextDelay() const { return mDelay; }

signals:
    // Down or back up; problem() says why while down.
    void downChanged(bool down);

private:
    void onSocketActivated();
    void onRetry();
    void onReached();
    void setDown(bool down, const QString &problem);
    void stopWatching();

    Database &mDb;
    QSocketNotifier *mNotifier = nullptr;
    QTimer mRetry;
    // The try under way, and what it found.
    QThread *mProbe = nullptr;
    std::shared_ptr<Database::Reach> mReach;
    int mFirstDelay = 1000;
    int mLongestDelay = 10000;
    int mDelay = 1000;
    bool mDown = false;
    QString mProblem;
    QElapsedTimer mDownFor;
};
