#include "backup.h"

#include "changelog.h"
#include "database.h"
#include "engine.h"
#include "failure.h"
#include "postgres.h"
#include "store/serverlock.h"

#include <QAtomicInteger>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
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

// A folder made with mkdtemp (mode 0700 whatever the umask) beside a backup's final place, and
// held open, so that the names inside it are reached through the descriptor and not a path
// someone could swap. Removed with what is left in it when it goes.
class PrivateFolder
{
public:
    static constexpr const char *CopyName = "copy.mdb";

    explicit PrivateFolder(const QString &beside)
    {
        QByteArray pattern = QFile::encodeName(beside) + "/.horaline-backup-XXXXXX";
        if (!::mkdtemp(pattern.data())) {
            mError = systemError();
            return;
        }
        mPath = pattern;
        mFd = ::open(mPath.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (mFd < 0)
            mError = systemError();
    }
    ~PrivateFolder()
    {
        if (mFd >= 0) {
            for (const char *suffix : {"", "-journal", "-wal", "-shm"})
                ::unlinkat(mFd, (QByteArray(CopyName) + suffix).constData(), 0);
            ::close(mFd);
        }
        if (!mPath.isEmpty())
            ::rmdir(mPath.constData());
    }
    PrivateFolder(const PrivateFolder &) = delete;
    PrivateFolder &operator=(const PrivateFolder &) = delete;

    bool isValid() const { return mFd >= 0; }
    QString error() const { return mError; }

    // A path to `name` inside the folder that holds even if the folder's own name is swapped.
    QString pinnedPath(const char *name) const
    {
        return u"/proc/self/fd/%1/%2"_s.arg(mFd).arg(QString::fromLatin1(name));
    }

    // An empty file of this user's alone, made here and nowhere else.
    bool create(const char *name)
    {
        const int fd
            = ::openat(mFd, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            mError = systemError();
            return false;
        }
        ::close(fd);
        return true;
    }

    // Owner-only and on disk.
    bool seal(const char *name)
    {
        const int fd = ::openat(mFd, name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) {
            mError = systemError();
            return false;
        }
        const bool ok = ::fchmod(fd, 0600) == 0 && ::fsync(fd) == 0;
        if (!ok)
            mError = systemError();
        ::close(fd);
        return ok;
    }

    // Gives the file its final name; fails with EEXIST when anything has that name already.
    bool publish(const char *name, const QString &target)
    {
        if (::linkat(mFd, name, AT_FDCWD, QFile::encodeName(target).constData(), 0) != 0) {
            const int saved = errno;
            mError = systemError();
            errno = saved;
            return false;
        }
        return true;
    }

private:
    QByteArray mPath;
    int mFd = -1;
    QString mError;
};

// Gives the open file `fd` the owner, group and mode of `model`; the reason when it cannot.
QString takeOwnerAndMode(int fd, const QString &model)
{
    struct stat info
    {
    };
    if (::stat(QFile::encodeName(model).constData(), &info) != 0)
        return u"Cannot read the owner of %1: %2"_s.arg(model, systemError());
    struct stat mine
    {
    };
    if (::fstat(fd, &mine) != 0)
        return u"Cannot read the owner of the copy: %1"_s.arg(systemError());
    if ((mine.st_uid != info.st_uid || mine.st_gid != info.st_gid)
        && ::fchown(fd, info.st_uid, info.st_gid) != 0)
        return u"%1 belongs to user %2 and only that user or root can replace it (%3)"_s.arg(
            model, QString::number(info.st_uid), systemError());
    if (::fchmod(fd, info.st_mode & 07777) != 0)
        return u"Cannot give the copy the mode of %1: %2"_s.arg(model, systemError());
    return QString();
}

} // namespace

Hooks &hooks()
{
    static Hooks instance;
    return instance;
}

QString notCopiedHere(const QString &location)
{
    const std::unique_ptr<Engine> engine = Engine::forLocation(location);
    const QString tools = engine->ownBackupTools();
    if (tools.isEmpty())
        return QString();
    return u"%1 is a %2 database: it is backed up with \"horaline-admin backup FILE\" and put "
           "back with \"horaline-admin restore FILE\" (%3)"_s.arg(location, engine->name(), tools);
}

namespace {

const QString CopyTable = u"backup_copy"_s;
const QString MomentFormat = u"yyyy-MM-ddTHH:mm:ss"_s;

// The database opened for the record of copies; `*kept` false when it has none.
bool openRecord(Database &db, const QString &database, bool *kept, QString *errorString)
{
    if (!db.open(database)) {
        *errorString = u"%1: %2"_s.arg(database, db.errorString());
        return false;
    }
    *kept = db.connection().tables().contains(CopyTable, Qt::CaseInsensitive);
    return true;
}

} // namespace

bool madeCopies(const QString &database, QList<MadeCopy> *copies, bool *kept, QString *errorString)
{
    copies->clear();
    Database db(connectionName("record"));
    if (!openRecord(db, database, kept, errorString))
        return false;
    if (!*kept)
        return true;
    QSqlQuery query(db.connection());
    if (!query.exec(u"SELECT path, made_at FROM backup_copy ORDER BY made_at DESC, path DESC"_s)) {
        *errorString = query.lastError().text();
        return false;
    }
    while (query.next()) {
        copies->append({query.value(0).toString(),
                        QDateTime::fromString(query.value(1).toString(), MomentFormat)});
    }
    return true;
}

bool recordCopy(const QString &database, const MadeCopy &copy, QString *errorString)
{
    Database db(connectionName("record"));
    bool kept = false;
    if (!openRecord(db, database, &kept, errorString))
        return false;
    if (!kept)
        return fail(errorString, u"the database keeps no record of its backups"_s);
    QSqlQuery query(db.connection());
    if (!query.prepare(u"INSERT OR REPLACE INTO backup_copy (path, made_at) VALUES (?, ?)"_s)) {
        *errorString = query.lastError().text();
        return false;
    }
    query.addBindValue(copy.path);
    query.addBindValue(copy.madeAt.toString(MomentFormat));
    if (!query.exec())
        return fail(errorString, query.lastError().text());
    return true;
}

bool forgetCopy(const QString &database, const QString &path, QString *errorString)
{
    Database db(connectionName("record"));
    bool kept = false;
    if (!openRecord(db, database, &kept, errorString))
        return false;
    if (!kept)
        return true;
    QSqlQuery query(db.connection());
    if (!query.prepare(u"DELETE FROM backup_copy WHERE path = ?"_s)) {
        *errorString = query.lastError().text();
        return false;
    }
    query.addBindValue(path);
    if (!query.exec())
        return fail(errorString, query.lastError().text());
    return true;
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
    if (exists(target)) {
        result.errorString = u"%1 already exists; it was left as it is"_s.arg(target);
        return result;
    }
    // The copy is made and checked in a folder of its own that only this user can enter, then
    // linked in under its name in one step: link() neither follows nor replaces what is there,
    // so a name planted in a shared folder (a symlink, a file of someone else's) is refused,
    // nobody can open the copy while it is written, and a copy cut short never carries a
    // backup's name.
    PrivateFolder work(QFileInfo(target).absolutePath());
    if (!work.isValid()) {
        result.errorString
            = u"Cannot make a private folder beside %1: %2"_s.arg(target, work.error());
        return result;
    }
    const QString copy = work.pinnedPath(PrivateFolder::CopyName);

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
            if (!db.engine().copyInto(connection, copy, &why))
                reason = u"The copy of %1 failed: %2"_s.arg(source, why);
        }
    }
    if (reason.isEmpty() && !work.seal(PrivateFolder::CopyName))
        reason = u"%1 could not be written to disk: %2"_s.arg(target, work.error());
    if (reason.isEmpty()) {
        result = check(copy);
        reason = result.errorString;
    }
    if (reason.isEmpty() && hooks().beforePublish && !hooks().beforePublish())
        reason = u"stopped before %1 was put in place"_s.arg(target);
    if (reason.isEmpty() && !work.publish(PrivateFolder::CopyName, target)) {
        reason = errno == EEXIST ? u"%1 already exists; it was left as it is"_s.arg(target)
                                 : u"Cannot create %1: %2"_s.arg(target, work.error());
    }
    if (!reason.isEmpty()) {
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
    // copied file. What is checked is what was copied: a backup swapped after a look at it
    // cannot slip other bytes in.
    const QString incoming = database + u".restoring"_s;
    QFile::remove(incoming);
    const int fd = ::open(QFile::encodeName(incoming).constData(),
                          O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                          0600);
    if (fd < 0)
        return fail(errorString, u"Cannot create %1: %2"_s.arg(incoming, systemError()));
    QFile in(copy);
    QFile out;
    bool written = in.open(QIODevice::ReadOnly) && out.open(fd, QIODevice::WriteOnly);
    while (written && !in.atEnd()) {
        const QByteArray block = in.read(1 << 20);
        written = !block.isEmpty() && out.write(block) == block.size();
    }
    const QString writeError
        = in.error() != QFileDevice::NoError ? in.errorString() : out.errorString();
    written = written && out.flush();
    out.close();
    // The service opens the file as its own user: a restore run as root must not hand it a
    // file it cannot write.
    QString ownership;
    if (written && QFileInfo::exists(database))
        ownership = takeOwnerAndMode(fd, database);
    written = written && ownership.isEmpty() && ::fsync(fd) == 0;
    ::close(fd);
    if (!written) {
        QFile::remove(incoming);
        if (!ownership.isEmpty())
            return fail(errorString, ownership + u"; nothing was replaced"_s);
        return fail(errorString, u"%1 could not be written: %2"_s.arg(incoming, writeError));
    }
    if (hooks().afterRestoreCopy)
        hooks().afterRestoreCopy();
    const Copy checked = check(incoming);
    if (!checked.ok) {
        QFile::remove(incoming);
        QFile::remove(incoming + u"-wal"_s);
        QFile::remove(incoming + u"-shm"_s);
        QString why = checked.errorString;
        why.replace(incoming, copy);
        return fail(errorString, why);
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

namespace {

// A value of a libpq connection string, quoted as libpq reads it.
QString connValue(const QString &value)
{
    QString quoted = value;
    quoted.replace(u"\\"_s, u"\\\\"_s).replace(u"'"_s, u"\\'"_s);
    return u'\'' + quoted + u'\'';
}

// The address as one connection string for the client programs: every value quoted, so that
// none is read as another option.
QString connectionString(const Postgres::Address &address)
{
    QStringList parts{u"host="_s + connValue(address.host),
                      u"port="_s + connValue(QString::number(address.port)),
                      u"dbname="_s + connValue(address.database),
                      u"user="_s + connValue(address.user)};
    bool timeout = false;
    for (const QString &option : address.options) {
        const qsizetype equals = option.indexOf(u'=');
        const QString key = option.left(equals);
        timeout = timeout || key == u"connect_timeout"_s;
        parts << key + u'=' + connValue(option.mid(equals + 1));
    }
    // A server that does not answer is an error, not a wait without end.
    if (!timeout)
        parts << u"connect_timeout='10'"_s;
    return parts.join(u' ');
}

// The password for one run of a PostgreSQL client program: a file only this user can read, in
// a folder of its own, named to the program by PGPASSFILE and removed after the run. On the
// command line every user of the computer could read it.
class PassFile
{
public:
    explicit PassFile(const QString &password)
    {
        QByteArray pattern = QFile::encodeName(QDir::tempPath()) + "/horaline-pass-XXXXXX";
        if (!::mkdtemp(pattern.data())) {
            mError = systemError();
            return;
        }
        mFolder = pattern;
        const QByteArray file = mFolder + "/pgpass";
        const int fd
            = ::open(file.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            mError = systemError();
            return;
        }
        mFile = file;
        // Any host, port, database and user: the file serves this one run only.
        QString escaped = password;
        escaped.replace(u"\\"_s, u"\\\\"_s).replace(u":"_s, u"\\:"_s);
        const QByteArray line = "*:*:*:*:" + escaped.toUtf8() + '\n';
        const bool written = ::write(fd, line.constData(), size_t(line.size())) == line.size();
        if (!written)
            mError = systemError();
        ::close(fd);
        if (!written)
            mFile.clear();
    }
    ~PassFile()
    {
        if (!mFolder.isEmpty()) {
            ::unlink((mFolder + "/pgpass").constData());
            ::rmdir(mFolder.constData());
        }
    }
    PassFile(const PassFile &) = delete;
    PassFile &operator=(const PassFile &) = delete;

    bool isValid() const { return !mFile.isEmpty(); }
    QString path() const { return QFile::decodeName(mFile); }
    QString error() const { return mError; }

private:
    QByteArray mFolder;
    QByteArray mFile;
    QString mError;
};

// The client program `name` (pg_dump, pg_restore) as found on the PATH; empty, with what to
// install, when it is not there.
QString clientProgram(const QString &name, QString *reason)
{
    const QString found = QStandardPaths::findExecutable(name);
    if (found.isEmpty())
        *reason = u"%1 is not installed: install the PostgreSQL client programs (Debian and "
                  "Ubuntu: apt-get install postgresql-client) and try again"_s.arg(name);
    return found;
}

struct ClientRun
{
    QString input;  // a file for its standard input; empty: none
    QString output; // a file for its standard output; empty: kept in `printed`
    QByteArray printed;
};

// Runs `program` with `arguments` as they are (no shell reads them) and the password in a
// PassFile; false with the reason, its own words first.
bool runClient(const QString &program,
               const QStringList &arguments,
               const QString &password,
               ClientRun *run,
               QString *reason)
{
    PassFile pass(password);
    if (!pass.isValid()) {
        *reason = u"Cannot write the password for %1: %2"_s.arg(QFileInfo(program).fileName(),
                                                                pass.error());
        return false;
    }
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(u"PGPASSWORD"_s);
    environment.insert(u"PGPASSFILE"_s, pass.path());
    QProcess process;
    process.setProcessEnvironment(environment);
    if (!run->input.isEmpty())
        process.setStandardInputFile(run->input);
    if (!run->output.isEmpty())
        process.setStandardOutputFile(run->output, QIODevice::Truncate);
    process.start(program, arguments);
    if (!process.waitForStarted()) {
        *reason = u"%1 could not be run: %2"_s.arg(program, process.errorString());
        return false;
    }
    process.closeWriteChannel();
    process.waitForFinished(-1);
    if (run->output.isEmpty())
        run->printed = process.readAllStandardOutput();
    const QString said = QString::fromLocal8Bit(process.readAllStandardError()).trimmed();
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        *reason = said.isEmpty()
                      ? u"%1 failed (exit status %2)"_s.arg(QFileInfo(program).fileName())
                            .arg(process.exitCode())
                      : said.split(u'\n').mid(0, 3).join(u"; "_s);
        return false;
    }
    return true;
}

// Whether `file` is a pg_dump archive holding a Horaline database; the reason when not.
bool checkDump(const QString &pgRestore, const QString &file, QString *reason)
{
    ClientRun list;
    list.input = file;
    if (!runClient(pgRestore, {u"--list"_s}, QString(), &list, reason))
        return false;
    const QString contents = QString::fromUtf8(list.printed);
    for (const QString &table : {u"employee"_s, u"timesheet"_s, u"admin"_s}) {
        const QRegularExpression data(u"TABLE DATA \\S+ %1 "_s.arg(table));
        if (!data.match(contents).hasMatch()) {
            *reason = u"it holds no Horaline database (no table %1)"_s.arg(table);
            return false;
        }
    }
    return true;
}

void readHeads(Database &db, Copy *copy)
{
    const ChangeLog::Verdict verdict = ChangeLog::verify(db);
    if (!verdict.readable) {
        copy->logProblem = verdict.errorString;
        return;
    }
    for (const ChangeLog::Verdict::Chain &chain : verdict.chains)
        copy->chainHeads.append({chain.name, chain.headHash});
    if (!verdict.intact())
        copy->logProblem = verdict.problem;
}

} // namespace

Copy dump(const QString &location, const QString &password, const QString &target)
{
    Copy result;
    auto failed = [&result](const QString &reason) {
        result.ok = false;
        result.errorString = reason;
        return result;
    };
    QString reason;
    const auto address = Postgres::Address::parse(location, &reason);
    if (!address)
        return failed(reason);
    if (exists(target))
        return failed(u"%1 already exists; it was left as it is"_s.arg(target));
    const QString pgDump = clientProgram(u"pg_dump"_s, &reason);
    const QString pgRestore
        = pgDump.isEmpty() ? QString() : clientProgram(u"pg_restore"_s, &reason);
    if (pgRestore.isEmpty())
        return failed(reason);
    PrivateFolder work(QFileInfo(target).absolutePath());
    if (!work.isValid())
        return failed(u"Cannot make a private folder beside %1: %2"_s.arg(target, work.error()));
    if (!work.create(PrivateFolder::CopyName))
        return failed(u"Cannot create the copy beside %1: %2"_s.arg(target, work.error()));
    const QString copy = work.pinnedPath(PrivateFolder::CopyName);
    {
        Database db(connectionName("dump"));
        if (!db.open(location, password, Database::Access::ReadOnly))
            return failed(u"%1: %2"_s.arg(location, db.errorString()));
        // pg_dump reads in the snapshot of this transaction, and the log is verified in it
        // too: the heads printed are those of the copy, whatever is punched meanwhile.
        QSqlQuery query(db.connection());
        if (!query.exec(u"BEGIN ISOLATION LEVEL REPEATABLE READ, READ ONLY"_s)
            || !query.exec(u"SELECT pg_export_snapshot()"_s) || !query.next())
            return failed(u"%1: %2"_s.arg(location, query.lastError().text()));
        const QString snapshot = query.value(0).toString();
        query.finish();
        ClientRun run;
        run.output = copy;
        if (!runClient(pgDump,
                       {u"--format=custom"_s,
                        u"--no-password"_s,
                        u"--snapshot="_s + snapshot,
                        u"--dbname="_s + connectionString(*address)},
                       password,
                       &run,
                       &reason))
            return failed(u"pg_dump could not copy %1: %2"_s.arg(location, reason));
        readHeads(db, &result);
        query.exec(u"ROLLBACK"_s);
    }
    if (!work.seal(PrivateFolder::CopyName))
        return failed(u"%1 could not be written to disk: %2"_s.arg(target, work.error()));
    if (!checkDump(pgRestore, copy, &reason))
        return failed(u"The copy of %1 does not read back: %2"_s.arg(location, reason));
    if (hooks().beforePublish && !hooks().beforePublish())
        return failed(u"stopped before %1 was put in place"_s.arg(target));
    if (!work.publish(PrivateFolder::CopyName, target)) {
        return failed(errno == EEXIST ? u"%1 already exists; it was left as it is"_s.arg(target)
                                      : u"Cannot create %1: %2"_s.arg(target, work.error()));
    }
    syncFolder(target);
    result.ok = true;
    return result;
}

bool restoreDump(const QString &dumpFile,
                 const QString &location,
                 const QString &password,
                 Copy *restored,
                 QString *errorString)
{
    QString reason;
    const auto address = Postgres::Address::parse(location, &reason);
    if (!address)
        return fail(errorString, reason);
    const QString pgRestore = clientProgram(u"pg_restore"_s, &reason);
    if (pgRestore.isEmpty())
        return fail(errorString, reason);
    if (!QFileInfo(dumpFile).isFile())
        return fail(errorString, u"there is no backup %1"_s.arg(dumpFile));
    if (!checkDump(pgRestore, dumpFile, &reason))
        return fail(errorString,
                    u"%1 is not a backup of a PostgreSQL database made by horaline-admin backup "
                    "(pg_dump, custom format): %2; nothing was changed"_s.arg(dumpFile, reason));
    // Only into an empty database: restoring over tables would mix two databases' rows, and
    // any database that holds something is somebody's.
    {
        const QString name = u"horaline-restore-check"_s;
        if (!Postgres::connect(name, *address, password, &reason))
            return fail(errorString, reason + u"; nothing was changed"_s);
        qint64 objects = -1;
        {
            QSqlDatabase db = QSqlDatabase::database(name, false);
            QSqlQuery query(db);
            if (query.exec(u"SELECT (SELECT count(*) FROM pg_class WHERE relnamespace = "
                           "current_schema()::regnamespace) + (SELECT count(*) FROM pg_proc "
                           "WHERE pronamespace = current_schema()::regnamespace) + (SELECT "
                           "count(*) FROM pg_collation WHERE collnamespace = "
                           "current_schema()::regnamespace)"_s)
                && query.next())
                objects = query.value(0).toLongLong();
            else
                reason = query.lastError().text();
            query.finish();
            db.close();
        }
        QSqlDatabase::removeDatabase(name);
        if (objects < 0)
            return fail(errorString, u"%1: %2"_s.arg(location, reason));
        if (objects > 0)
            return fail(errorString,
                        u"%1 is not empty: a backup goes only into a new, empty database (make "
                        "one with createdb and name it with --database); nothing was "
                        "changed"_s.arg(location));
    }
    ClientRun run;
    run.input = dumpFile;
    // One transaction: a restore that fails leaves the database empty. The objects become
    // the restoring user's, whoever owned them where the copy was made.
    if (!runClient(pgRestore,
                   {u"--single-transaction"_s,
                    u"--exit-on-error"_s,
                    u"--no-owner"_s,
                    u"--no-privileges"_s,
                    u"--no-password"_s,
                    u"--dbname="_s + connectionString(*address)},
                   password,
                   &run,
                   &reason))
        return fail(errorString,
                    u"pg_restore could not restore %1; the database was left empty: %2"_s.arg(
                        dumpFile, reason));
    Database db(connectionName("restored"));
    if (!db.open(location, password, Database::Access::ReadOnly))
        return fail(errorString,
                    u"%1 was restored but does not open: %2"_s.arg(location, db.errorString()));
    readHeads(db, restored);
    restored->ok = true;
    return true;
}

} // namespace Backup
