#include "backupscheduler.h"

#include "common/clock.h"
#include "common/locations.h"
#include "servicestate.h"
#include "store/backup.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QThread>
#include <QTimer>

#include <algorithm>

using namespace Qt::StringLiterals;

Q_LOGGING_CATEGORY(lcBackup, "horaline.backup")

namespace {

const QString NamePrefix = u"horaline-"_s;
const QString NameSuffix = u".mdb"_s;
const QString MomentFormat = u"yyyyMMdd-HHmmss"_s;
// How often the schedule looks whether a copy is due; the hours between copies may be many.
constexpr int TickMilliseconds = 10 * 60 * 1000;

} // namespace

struct BackupScheduler::Outcome
{
    Backup::Copy copy;
    QString path;
    QStringList removed;
    QString rotateError;
    QDateTime moment;
    bool recordKept = true;
};

BackupScheduler::BackupScheduler(const Plan &plan, const seam::Clock &clock, QObject *parent)
    : QObject(parent)
    , mPlan(plan)
    , mClock(clock)
    , mTimer(new QTimer(this))
{
    mTimer->setInterval(TickMilliseconds);
    connect(mTimer, &QTimer::timeout, this, &BackupScheduler::tick);
}

BackupScheduler::BackupScheduler(ServiceState &state, QObject *parent)
    : BackupScheduler({state.settings().databasePath,
                       state.settings().backupFolder,
                       state.settings().backupEveryHours,
                       state.settings().backupKeep},
                      state.clock(),
                      parent)
{}

BackupScheduler::~BackupScheduler()
{
    // The copy's thread holds connections of its own; it is let finish rather than cut off.
    if (mThread) {
        mThread->wait();
        delete mThread;
    }
}

void BackupScheduler::start()
{
    if (mPlan.everyHours <= 0 || mPlan.folder.isEmpty())
        return;
    if (!Backup::notCopiedHere(mPlan.databasePath).isEmpty()) {
        // Every site's server would dump the whole shared database on a clock of its own, and
        // the record that old copies are removed by is kept per database file: the copies are
        // made in one place instead. Said once, not every few hours.
        mOffReason = u"No scheduled backups: the database is shared on a PostgreSQL server, so "
                     "this server makes none. Back it up from one computer with "
                     "\"horaline-admin backup FILE\" (pg_dump), for instance daily from cron, "
                     "or set BackupEveryHours=0 to silence this"_s;
        qCWarning(lcBackup).noquote() << mOffReason;
        emit off(mOffReason);
        return;
    }
    qCInfo(lcBackup) << "Backups every" << mPlan.everyHours << "hours into" << mPlan.folder
                     << "keeping the newest" << mPlan.keep;
    readRecord();
    mTimer->start();
    tick();
}

QString BackupScheduler::copyName(const QDateTime &moment)
{
    return NamePrefix + moment.toString(MomentFormat) + NameSuffix;
}

QStringList BackupScheduler::rotate(const QString &database,
                                    const QString &folder,
                                    int keep,
                                    QString *errorString)
{
    QStringList removed;
    QStringList failures;
    QList<Backup::MadeCopy> made;
    bool kept = false;
    QString reason;
    if (!Backup::madeCopies(database, &made, &kept, &reason))
        failures << reason;
    const QString here = QDir(folder).absolutePath();
    int seen = 0;
    for (const Backup::MadeCopy &copy : std::as_const(made)) {
        if (QFileInfo(copy.path).absolutePath() != here || ++seen <= std::max(keep, 1))
            continue;
        // A name this program wrote may since hold something else (a symlink): only a plain
        // file is removed, and its record goes with it either way.
        const QFileInfo info(copy.path);
        if (info.isFile() && !info.isSymLink()) {
            QFile file(copy.path);
            if (!file.remove()) {
                failures << u"%1: %2"_s.arg(copy.path, file.errorString());
                continue;
            }
            removed << copy.path;
        }
        if (!Backup::forgetCopy(database, copy.path, &reason))
            failures << u"%1: %2"_s.arg(copy.path, reason);
    }
    if (errorString)
        *errorString = failures.join(u"; "_s);
    return removed;
}

void BackupScheduler::readRecord()
{
    QList<Backup::MadeCopy> made;
    QString reason;
    if (!Backup::madeCopies(mPlan.databasePath, &made, &mRecordKept, &reason)) {
        // Unknown, so due: a copy too many does no harm.
        qCWarning(lcBackup).noquote() << "Cannot read which backups were made:" << reason;
        mRecordKept = true;
        return;
    }
    if (!mRecordKept) {
        qCWarning(lcBackup).noquote()
            << "The database keeps no record of its backups: old backups are not removed until"
            << u"\"horaline-admin upgrade --database %1\" adds it"_s.arg(mPlan.databasePath);
    }
    if (!made.isEmpty())
        mLastCopy = made.first().madeAt;
    QSet<QString> ours;
    for (const Backup::MadeCopy &copy : std::as_const(made))
        ours.insert(QFileInfo(copy.path).absoluteFilePath());
    const QDir folder(mPlan.folder);
    const QStringList found = folder.entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString &name : found) {
        if (!ours.contains(QFileInfo(folder.filePath(name)).absoluteFilePath()))
            qCInfo(lcBackup).noquote()
                << "Not a backup made here, left alone:" << folder.filePath(name);
    }
}

void BackupScheduler::tick()
{
    if (isRunning() || !mOffReason.isEmpty())
        return;
    const QDateTime now = mClock.now();
    // A last copy dated after now means the clock was set back: the next copy is not put off
    // until the clock catches up.
    if (mLastCopy.isValid() && mLastCopy <= now
        && mLastCopy.secsTo(now) < qint64(mPlan.everyHours) * 3600)
        return;
    startCopy(false);
}

bool BackupScheduler::backUpNow()
{
    return startCopy(true);
}

bool BackupScheduler::startCopy(bool byHand)
{
    if (isRunning())
        return false;
    mByHand = byHand;
    if (mPlan.folder.isEmpty()) {
        reportFailure(u"Backup failed: no backup folder is set"_s);
        return false;
    }
    auto outcome = std::make_shared<Outcome>();
    const QDateTime moment = mClock.now();
    outcome->path = QDir(mPlan.folder).absoluteFilePath(copyName(moment));
    outcome->moment = moment;
    mOutcome = outcome;
    const Plan plan = mPlan;
    mThread = QThread::create([outcome, plan, moment]() {
        if (!QFileInfo(plan.folder).isDir()) {
            // Only this user may read the copies, as the database itself.
            if (!Locations::makePrivateFolder(plan.folder)) {
                outcome->copy.errorString
                    = u"Cannot create the backup folder %1"_s.arg(plan.folder);
                return;
            }
        }
        outcome->copy = Backup::make(plan.databasePath, outcome->path);
        if (!outcome->copy.ok)
            return;
        QList<Backup::MadeCopy> made;
        QString reason;
        if (!Backup::madeCopies(plan.databasePath, &made, &outcome->recordKept, &reason)) {
            outcome->rotateError = reason;
        } else if (outcome->recordKept) {
            if (Backup::recordCopy(plan.databasePath, {outcome->path, moment}, &reason))
                outcome->removed
                    = rotate(plan.databasePath, plan.folder, plan.keep, &outcome->rotateError);
            else
                outcome->rotateError = reason;
        }
    });
    mThread->setObjectName(u"backup"_s);
    connect(mThread, &QThread::finished, this, &BackupScheduler::onCopyDone);
    qCInfo(lcBackup) << "Backing up" << mPlan.databasePath << "to" << outcome->path;
    mThread->start(QThread::LowPriority);
    return true;
}

void BackupScheduler::onCopyDone()
{
    mThread->wait();
    delete mThread;
    mThread = nullptr;
    const std::shared_ptr<Outcome> outcome = std::move(mOutcome);
    if (!outcome->copy.ok) {
        qCWarning(lcBackup).noquote() << "Backup failed:" << outcome->copy.errorString;
        reportFailure(u"Backup failed: "_s + outcome->copy.errorString);
        return;
    }
    mReportedFailure.clear();
    mLastCopy = outcome->moment;
    qCInfo(lcBackup).noquote() << "Backed up to" << outcome->path
                               << (outcome->copy.changeLogHead.isEmpty()
                                       ? QString()
                                       : u"change log head "_s + outcome->copy.changeLogHead);
    for (const QString &name : std::as_const(outcome->removed))
        qCInfo(lcBackup).noquote() << "Removed the old backup" << name;
    if (!outcome->rotateError.isEmpty())
        qCWarning(lcBackup).noquote() << "Old backups not removed:" << outcome->rotateError;
    emit backedUp(outcome->path, outcome->copy.changeLogHead);
}

void BackupScheduler::reportFailure(const QString &message)
{
    // The schedule retries every few minutes; saying the same thing each time would bury
    // everything else the status bar has to say.
    if (!mByHand && message == mReportedFailure)
        return;
    mReportedFailure = message;
    emit failed(message);
}
