#include "backup.h"

#include "database.h"
#include "engine.h"
#include "failure.h"
#include "store/serverlock.h"

#include <QAtomicInteger>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace Backup {

namespace {

// Each call has connections of its own, whatever thread it runs on.
QString connectionName(const char *purpose)
{
    static QAtomicInteger<quint64> next;
    return u"backup-%1-%2"_s.arg(QString::fromLatin1(purpose)).arg(next.fetchAndAddRelaxed(1));
}

QString systemError()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

bool exists(const QString &path)
{
    return QFileInfo::exists(path) || QFileInfo(path).isSymLink();
}

// Reads the head of the change log when the database has one; false only when reading failed.
bool readChangeLogHead(Database &db, QString *head, QString *errorString)
{
    QSqlDatabase connection = db.connection();
    if (!connection.tables().contains(u"change_log"_s, Qt::CaseInsensitive))
        return true;
    QSqlQuery query(connection);
    if (!query.exec(u"SELECT hash FROM change_log ORDER BY seq DESC LIMIT 1"_s)) {
        *errorString = query.lastError().text();
        return false;
    }
    if (query.next())
        *head = query.value(0).toString();
    return true;
}

// Writes the open file `fd` out to disk; false with errno set.
bool syncFile(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

bool syncFolder(const QString &file)
{
    return syncFile(QFileInfo(file).absolutePath());
}

} // namespace

QString notCopiedHere(const QString &location)
{
    const std::unique_ptr<Engine> engine = Engine::forLocation(location);
    const QString tools = engine->ownBackupTools();
    if (tools.isEmpty())
        return QString();
    return u"%1 is a %2 database: back it up and put it back with %3 on the database server; "
           "Horaline copies only SQLite files"_s.arg(location, engine->name(), tools);
}

Copy check(const QString &path)
{
    Copy result;
    result.errorString = notCopiedHere(path);
    if (!result.errorString.isEmpty())
        return result;
    Database db(connectionName("check"));
    if (!db.open(path, QString(), Database::Access::ReadOnly)) {
        result.errorString = u"%1: %2"_s.arg(path, db.errorString());
        return result;
    }
    QStringList problems;
    if (!db.checkIntegrity(&problems) || !problems.isEmpty()) {
        const QString what
            = problems.isEmpty() ? db.errorString() : problems.mid(0, 3).join(u"; "_s);
        result.errorString = u"%1 failed its integrity check: %2"_s.arg(path, what);
        return result;
    }
    QString reason;
    if (!readChangeLogHead(db, &result.changeLogHead, &reason)) {
        result.errorString = u"%1: %2"_s.arg(path, reason);
        return result;
    }
    result.ok = true;
    return result;
}

Copy make(const QString &source, const QString &target)
{
    Copy result;
    result.errorString = notCopiedHere(source);
    if (!result.errorString.isEmpty())
        return result;
    // Made here, exclusively and with mode 0600, before SQLite writes into it: the copy holds
    // the same payroll data as the database. SQLite would make it 0644.
    const QByteArray nativeTarget = QFile::encodeName(target);
    const int fd = ::open(nativeTarget.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        result.errorString = errno == EEXIST
                                 ? u"%1 already exists; it was left as it is"_s.arg(target)
                                 : u"Cannot create %1: %2"_s.arg(target, systemError());
        return result;
    }
    ::close(fd);

    QString reason;
    {
        // Reads only: the copy is one read transaction, the snapshot of the moment it began,
        // and writers on other connections go on meanwhile (WAL).
        Database db(connectionName("make"));
        if (!db.open(source, QString(), Database::Access::ReadOnly)) {
            reason = u"%1: %2"_s.arg(source, db.errorString());
        } else {
            QSqlDatabase connection = db.connection();
            QString why;
            if (!db.engine().copyInto(connection, target, &why))
                reason = u"The copy of %1 failed: %2"_s.arg(source, why);
        }
    }
    if (reason.isEmpty() && !syncFile(target))
        reason = u"%1 could not be written to disk: %2"_s.arg(target, systemError());
    if (reason.isEmpty()) {
        result = check(target);
        reason = result.errorString;
    }
    if (!reason.isEmpty()) {
        QFile::remove(target);
        result.ok = false;
        result.errorString = reason;
        return result;
    }
    syncFolder(target);
    return result;
}

bool restore(const QString &copy,
             const QString &database,
             const QString &keptPath,
             QString *errorString)
{
    if (const QString refusal = notCopiedHere(database); !refusal.isEmpty())
        return fail(errorString, refusal + u"; nothing was replaced"_s);
    // Held until the end, so that no server starts on the file halfway.
    ServerLock lock(database);
    if (!lock.tryLock()) {
        return fail(
            errorString,
            u"%1 is open in a running server: %2. Stop it first; nothing was replaced"_s.arg(
                database, lock.errorString()));
    }
    const Copy checked = check(copy);
    if (!checked.ok)
        return fail(errorString, checked.errorString);
    if (exists(keptPath))
        return fail(errorString, u"%1 already exists; nothing was replaced"_s.arg(keptPath));
    const QString wal = database + u"-wal"_s;
    const QString shm = database + u"-shm"_s;

    // Folds the database's last changes into the file itself. When the last connection closes,
    // SQLite removes the -wal and -shm files; when they stay, someone else has it open.
    if (QFileInfo::exists(database)) {
        Database db(connectionName("restore"));
        if (!db.open(database))
            return fail(errorString, u"%1: %2"_s.arg(database, db.errorString()));
        QSqlDatabase connection = db.connection();
        QString why;
        if (!db.engine().settle(connection, &why))
            return fail(
                errorString,
                u"%1 is in use by another program (%2); nothing was replaced"_s.arg(database, why));
    }
    if (exists(wal) || exists(shm))
        return fail(errorString,
                    u"%1 is in use by another program; nothing was replaced"_s.arg(database));

    // The copy goes in under a temporary name first, so the database is at no moment a half
    // copied file.
    const QString incoming = database + u".restoring"_s;
    QFile::remove(incoming);
    const int fd = ::open(
        QFile::encodeName(incoming).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return fail(errorString, u"Cannot create %1: %2"_s.arg(incoming, systemError()));
    QFile in(copy);
    QFile out;
    bool written = in.open(QIODevice::ReadOnly) && out.open(fd, QIODevice::WriteOnly);
    while (written && !in.atEnd()) {
        const QByteArray block = in.read(1 << 20);
        written = !block.isEmpty() && out.write(block) == block.size();
    }
    written = written && out.flush() && ::fsync(fd) == 0;
    out.close();
    ::close(fd);
    if (!written) {
        QFile::remove(incoming);
        return fail(errorString, u"%1 could not be written: %2"_s.arg(incoming, out.errorString()));
    }

    if (QFileInfo::exists(database)
        && ::rename(QFile::encodeName(database).constData(),
                    QFile::encodeName(keptPath).constData())
               != 0) {
        QFile::remove(incoming);
        return fail(errorString,
                    u"%1 could not be kept as %2: %3"_s.arg(database, keptPath, systemError()));
    }
    if (::rename(QFile::encodeName(incoming).constData(), QFile::encodeName(database).constData())
        != 0) {
        const QString reason = systemError();
        ::rename(QFile::encodeName(keptPath).constData(), QFile::encodeName(database).constData());
        QFile::remove(incoming);
        return fail(errorString,
                    u"The copy could not be put in place of %1: %2"_s.arg(database, reason));
    }
    syncFolder(database);
    return true;
}

} // namespace Backup
