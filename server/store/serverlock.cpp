#include "serverlock.h"

#include "store/postgres.h"

#include <QFile>
#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace {

QString describeHolder(QLockFile &lock)
{
    qint64 pid = 0;
    QString host;
    QString program;
    if (!lock.getLockInfo(&pid, &host, &program))
        return u"another program"_s;
    QString text = program.isEmpty() ? u"a Horaline program"_s : program;
    text += u" (process %1"_s.arg(pid);
    if (!host.isEmpty())
        text += u" on %1"_s.arg(host);
    return text + u')';
}

} // namespace

ServerLock::ServerLock(const QString &databasePath)
{
    // Several servers share one PostgreSQL database, each serving the terminals of its own
    // site: there is nothing to lock, and no file beside it.
    if (Postgres::Address::isAddress(databasePath))
        return;
    mLock = std::make_unique<QLockFile>(lockPath(databasePath));
    // Only a holder that is gone gives its lock up; a long run of the server is no reason.
    mLock->setStaleLockTime(0);
}

ServerLock::~ServerLock() = default;

QString ServerLock::lockPath(const QString &databasePath)
{
    return QFileInfo(databasePath).absoluteFilePath() + u".serving"_s;
}

bool ServerLock::tryLock()
{
    if (!mLock)
        return true;
    if (mLock->isLocked())
        return true;
    if (mLock->tryLock(0)) {
        // QLockFile leaves it as open as the umask allows; it names the host and the process.
        QFile::setPermissions(mLock->fileName(), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        return true;
    }
    switch (mLock->error()) {
    case QLockFile::LockFailedError:
        mErrorString = u"%1 holds it"_s.arg(describeHolder(*mLock));
        break;
    case QLockFile::PermissionError:
        mErrorString = u"%1 cannot be made here"_s.arg(mLock->fileName());
        break;
    default:
        mErrorString = u"%1 cannot be used"_s.arg(mLock->fileName());
        break;
    }
    return false;
}

bool ServerLock::isLocked() const
{
    return !mLock || mLock->isLocked();
}

void ServerLock::unlock()
{
    if (mLock)
        mLock->unlock();
}

bool ServerLock::isHeld(const QString &databasePath, QString *holder)
{
    ServerLock probe(databasePath);
    if (!probe.mLock)
        return false;
    if (probe.tryLock()) {
        probe.unlock();
        return false;
    }
    if (probe.mLock->error() != QLockFile::LockFailedError)
        return false;
    if (holder)
        *holder = probe.errorString();
    return true;
}
