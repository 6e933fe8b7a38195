#pragma once

#include <QDateTime>
#include <QLoggingCategory>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

Q_DECLARE_LOGGING_CATEGORY(lcBackup)

class QThread;
class QTimer;
class ServiceState;
namespace seam {
class Clock;
}

// The server's scheduled copies of its database: every `everyHours` hours a copy named after its
// moment goes into the backup folder, and the oldest copies beyond `keep` are removed. The
// database itself records the copies made (Backup::madeCopies): the hours are counted from the
// last one recorded, so a restart does not start the count again, and only recorded copies are
// ever removed. Any other file in the folder, whatever its name, is left alone and named in the
// log. Each copy is made on a thread of its own with connections of its own, so punches on the
// UI thread go on meanwhile; the outcome comes back as a signal on the UI thread.
// All member functions are to be called from the UI thread only.
class BackupScheduler : public QObject
{
    Q_OBJECT

public:
    struct Plan
    {
        QString databasePath;
        QString folder;
        int everyHours = 24; // 0: no scheduled copies; backUpNow() still makes one
        int keep = 14;
    };

    BackupScheduler(const Plan &plan, const seam::Clock &clock, QObject *parent = nullptr);
    // The plan the settings make (Database, BackupFolder, BackupEveryHours, BackupKeep).
    explicit BackupScheduler(ServiceState &state, QObject *parent = nullptr);
    ~BackupScheduler() override;

    // Starts the schedule: a copy at once when the newest is due (isRunning() tells), then
    // whenever one falls due.
    void start();
    // Starts a copy now, asked for by hand; false when one is being made already.
    bool backUpNow();
    // Looks whether a scheduled copy is due and starts it if so (the timer does this every few
    // minutes).
    void tick();
    bool isRunning() const { return mThread != nullptr; }
    // Why copies were asked for (BackupEveryHours) and none will be made here, once start()
    // found it; empty otherwise.
    QString offReason() const { return mOffReason; }
    const Plan &plan() const { return mPlan; }

    // The file name of a copy made at `moment`.
    static QString copyName(const QDateTime &moment);
    // Removes the copies recorded for `database` in `folder` beyond the newest `keep`, and their
    // records; no other file is touched. The paths removed; `errorString` says which could not be.
    static QStringList rotate(const QString &database,
                              const QString &folder,
                              int keep,
                              QString *errorString = nullptr);

signals:
    // A copy was made and checked: its path and the head of its change log (may be empty).
    void backedUp(const QString &path, const QString &changeLogHead);
    // A copy failed: one line for the operator. A scheduled copy that keeps failing for the same
    // reason is retried quietly (the log still has each attempt); a copy asked for by hand always
    // reports.
    void failed(const QString &message);
    // start() found that no scheduled copy will be made here, and why (offReason()).
    void off(const QString &reason);

private:
    bool startCopy(bool byHand);
    void onCopyDone();
    void reportFailure(const QString &message);
    void readRecord();

    Plan mPlan;
    const seam::Clock &mClock;
    QTimer *mTimer;
    QThread *mThread = nullptr;
    bool mByHand = false;
    QString mReportedFailure; // the failure last reported, until a copy succeeds
    QDateTime mLastCopy;      // of the record, or of this run when the database keeps none
    bool mRecordKept = true;
    QString mOffReason;
    struct Outcome;
    std::shared_ptr<Outcome> mOutcome;
};
