#include "serverlock.h"

#include "store/postgres.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// Descriptors of database files, kept for the life of the process once opened. Closing any
// descriptor of a file drops every POSIX lock this process holds on it, SQLite's among them, so
// a descriptor opened for the server's lock is never closed: it waits here for the next lock of
// the same file.
struct Descriptors
{
    QMutex mutex;
    std::map<std::pair<dev_t, ino_t>, std::vector<int>> idle;

    int take(const QString &path)
    {
        const QByteArray name = QFile::encodeName(path);
        struct stat info
        {
        };
        if (::stat(name.constData(), &info) != 0)
            return -1;
        {
            QMutexLocker locker(&mutex);
            std::vector<int> &free = idle[{info.st_dev, info.st_ino}];
            if (!free.empty()) {
                const int fd = free.back();
                free.pop_back();
                return fd;
            }
        }
        return ::open(name.constData(), O_RDONLY | O_CLOEXEC);
    }

    void give(int fd)
    {
        struct stat info
        {
        };
        if (::fstat(fd, &info) != 0)
            return;
        QMutexLocker locker(&mutex);
        idle[{info.st_dev, info.st_ino}].push_back(fd);
    }
};

Descriptors &descriptors()
{
    static Descriptors instance;
    return instance;
}

QString systemError()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

QString firstLine(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromLocal8Bit(file.readLine()).trimmed();
}

// Who holds the flock of the file open as `fd`, from the kernel's list of locks: the program,
// its process and the name it reached the file by, as far as this user may see them.
QString describeHolder(int fd)
{
    struct stat info
    {
    };
    if (::fstat(fd, &info) != 0)
        return u"another program"_s;
    const QString wanted = u"%1:%2:%3"_s.arg(major(info.st_dev), 2, 16, QChar(u'0'))
                               .arg(minor(info.st_dev), 2, 16, QChar(u'0'))
                               .arg(quint64(info.st_ino));
    QFile locks(u"/proc/locks"_s);
    if (!locks.open(QIODevice::ReadOnly))
        return u"another program"_s;
    qint64 pid = 0;
    const QStringList lines = QString::fromLatin1(locks.readAll()).split(u'\n');
    for (const QString &line : lines) {
        const QStringList fields = line.simplified().split(u' ');
        // "1: FLOCK ADVISORY WRITE 1234 08:01:56789 0 EOF"; waiting ones carry "->".
        if (fields.size() < 6 || fields.value(1) != u"FLOCK"_s || fields.value(5) != wanted)
            continue;
        pid = fields.value(4).toLongLong();
        break;
    }
    if (pid <= 0)
        return u"another program"_s;
    const QString process = u"/proc/%1"_s.arg(pid);
    QString program = firstLine(process + u"/comm"_s);
    if (program.isEmpty())
        program = u"a Horaline program"_s;
    QString text = u"%1 (process %2"_s.arg(program).arg(pid);
    // The name it reached the file by, when it is not this one's.
    const QStringList open = QDir(process + u"/fd"_s).entryList(QDir::AllEntries | QDir::System);
    for (const QString &entry : open) {
        const QString link = process + u"/fd/"_s + entry;
        struct stat target
        {
        };
        if (::stat(QFile::encodeName(link).constData(), &target) == 0
            && target.st_dev == info.st_dev && target.st_ino == info.st_ino) {
            text += u", as %1"_s.arg(QFile::symLinkTarget(link));
            break;
        }
    }
    return text + u')';
}

} // namespace

ServerLock::ServerLock(const QString &databasePath)
    : mDatabasePath(databasePath)
{
    // Several servers share one PostgreSQL database, each serving the terminals of its own
    // site: there is nothing to lock, and no file beside it.
    if (Postgres::Address::isAddress(databasePath))
        return;
    mLock = std::make_unique<QLockFile>(lockPath(databasePath));
    // Only a holder that is gone gives its lock up; a long run of the server is no reason.
    mLock->setStaleLockTime(0);
}

ServerLock::~ServerLock()
{
    unlock();
}

QString ServerLock::lockPath(const QString &databasePath)
{
    return QFileInfo(databasePath).absoluteFilePath() + u".serving"_s;
}

ServerLock::Outcome ServerLock::take()
{
    if (!mLock || mFd >= 0)
        return Outcome::Locked;
    const int fd = descriptors().take(mDatabasePath);
    // No file yet: nothing to serve, and nothing another server could write into.
    if (fd < 0 && errno != ENOENT) {
        mErrorString = u"%1 cannot be opened: %2"_s.arg(mDatabasePath, systemError());
        return Outcome::Failed;
    }
    if (fd >= 0) {
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const bool held = errno == EWOULDBLOCK;
            mErrorString = held ? u"%1 holds it"_s.arg(describeHolder(fd))
                                : u"%1 cannot be locked: %2"_s.arg(mDatabasePath, systemError());
            descriptors().give(fd);
            return held ? Outcome::Held : Outcome::Failed;
        }
        mFd = fd;
    }
    // The file beside only tells who serves; with the database itself locked, one left by a
    // server that is gone is taken over.
    if (mLock->tryLock(0)
        || (mFd >= 0 && mLock->error() == QLockFile::LockFailedError && mLock->removeStaleLockFile()
            && mLock->tryLock(0))) {
        // QLockFile leaves it as open as the umask allows; it names the host and the process.
        QFile::setPermissions(mLock->fileName(), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        return Outcome::Locked;
    }
    if (mFd < 0 && mLock->error() == QLockFile::LockFailedError) {
        qint64 pid = 0;
        QString host;
        QString program;
        mErrorString = mLock->getLockInfo(&pid, &host, &program)
                           ? u"%1 (process %2)"_s.arg(program).arg(pid) + u" holds it"_s
                           : u"another program holds it"_s;
        return Outcome::Held;
    }
    mErrorString = mLock->error() == QLockFile::PermissionError
                       ? u"%1 cannot be made here"_s.arg(mLock->fileName())
                       : u"%1 cannot be used"_s.arg(mLock->fileName());
    unlock();
    return Outcome::Failed;
}

bool ServerLock::tryLock()
{
    return take() == Outcome::Locked;
}

bool ServerLock::isLocked() const
{
    return !mLock || mFd >= 0 || mLock->isLocked();
}

void ServerLock::unlock()
{
    if (mLock)
        mLock->unlock();
    if (mFd >= 0) {
        ::flock(mFd, LOCK_UN);
        descriptors().give(mFd);
        mFd = -1;
    }
}

bool ServerLock::isHeld(const QString &databasePath, QString *holder)
{
    ServerLock probe(databasePath);
    if (!probe.mLock)
        return false;
    switch (probe.take()) {
    case Outcome::Locked:
        probe.unlock();
        return false;
    case Outcome::Failed:
        return false;
    case Outcome::Held:
        break;
    }
    if (holder)
        *holder = probe.errorString();
    return true;
}
