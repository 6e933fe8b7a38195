#include "backupscheduler.h"

#include "common/clock.h"
#include "common/locations.h"
#include "servicestate.h"
#include "store/backup.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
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
    if (const QString refusal = Backup::notCopiedHere(mPlan.databasePath); !refusal.isEmpty()) {
        // Said once, not every few hours: no copy of this database will ever be made here.
        qCInfo(lcBackup).noquote() << "No scheduled backups:" << refusal;
        return;
    }
    qCInfo(lcBackup) << "Backups every" << mPlan.everyHours << "hours into" << mPlan.folder
                     << "keeping the newest" << mPlan.keep;
    mTimer->start();
    tick();
}

QString BackupScheduler::copyName(const QDateTime &moment)
{
    return NamePrefix + moment.toString(MomentFormat) + NameSuffix;
}

QDateTime BackupScheduler::copyMoment(const QString &fileName)
{
    if (!fileName.startsWith(NamePrefix) || !fileName.endsWith(NameSuffix))
        return {};
    const QString moment
        = fileName.mid(NamePrefix.size(), fileName.size() - NamePrefix.size() - NameSuffix.size());
    if (moment.size() != MomentFormat.size())
        return {};
    return QDateTime::fromString(moment, MomentFormat);
}

QStringList BackupScheduler::copies(const QString &folder)
{
    QStringList names;
    const QStringList found = QDir(folder).entryList({NamePrefix + u'*' + NameSuffix}, QDir::Files);
    for (const QString &name : found) {
        if (copyMoment(name).isValid())
            names << name;
    }
    // The moment is written with fixed widths, so the names sort by it.
    std::sort(names.begin(), names.end(), std::greater<QString>());
    return names;
}

QStringList BackupScheduler::rotate(const QString &folder, int keep, QString *errorString)
{
    QStringList removed;
    QStringList failures;
    const QStringList names = copies(folder);
    for (qsizetype i = std::max(keep, 1); i < names.size(); ++i) {
        QFile file(QDir(folder).filePath(names[i]));
        if (file.remove())
            removed << names[i];
        else
            failures << u"%1: %2"_s.arg(file.fileName(), file.errorString());
    }
    if (errorString)
        *errorString = failures.join(u"; "_s);
    return removed;
}

QDateTime BackupScheduler::newestCopy() const
{
    const QStringList names = copies(mPlan.folder);
    return names.isEmpty() ? QDateTime() : copyMoment(names.first());
}

void BackupScheduler::tick()
{
    if (isRunning())
        return;
    const QDateTime newest = newestCopy();
    if (newest.isValid() && newest.secsTo(mClock.now()) < qint64(mPlan.everyHours) * 3600)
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
    outcome->path = QDir(mPlan.folder).filePath(copyName(mClock.now()));
    mOutcome = outcome;
    const Plan plan = mPlan;
    mThread = QThread::create([outcome, plan]() {
        if (!QFileInfo(plan.folder).isDir()) {
            // Only this user may read the copies, as the database itself.
            if (!Locations::makePrivateFolder(plan.folder)) {
                outcome->copy.errorString
                    = u"Cannot create the backup folder %1"_s.arg(plan.folder);
                return;
            }
        }
        outcome->copy = Backup::make(plan.databasePath, outcome->path);
        if (outcome->copy.ok)
            outcome->removed = rotate(plan.folder, plan.keep, &outcome->rotateError);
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
