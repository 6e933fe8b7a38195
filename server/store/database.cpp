/*
 * Keeps the program's one named Qt SQL connection and the engine that serves it, along with the
 * per-connection caches built on it: prepared statements, the period reader, the log writer, the
 * punch statements and the log head. open() and reopen() empty those caches and increase the
 * session counter. Transaction, Savepoint and WriteScope compare that counter, so work begun on an
 * earlier opening is treated as ended. The three scope classes run the SQL the engine supplies
 * through run(), forget the log head on commit or rollback, and reopen the connection when a
 * rollback fails.
 */
#include "database.h"

#include "engine.h"
#include "schema.h"
#include "textforms.h"

#include <QAtomicInteger>
#include <QFile>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QSysInfo>

#include <algorithm>
#include <sys/stat.h>

using namespace Qt::StringLiterals;

Q_LOGGING_CATEGORY(lcStore, "horaline.store")

Database::Database(const QString &connectionName)
    : mConnectionName(connectionName)
    , mEngine(Engine::forLocation(QString()))
{}

Database::~Database()
{
    close();
}

QSqlDatabase Database::connection() const
{
    // The false keeps a closed connection closed: the handle is only looked up, never opened here.
    return QSqlDatabase::database(mConnectionName, false);
}

bool Database::open(const QString &location, const QString &password, Access access)
{
    // The arguments are kept even when opening fails, so location() reports the attempt and
    // reopen() can retry it.
    close();
    mEngine = Engine::forLocation(location);
    mLocation = location;
    mPassword = password;
    mAccess = access;
    // Only a failed db.open() below sets a more specific failure; a refusal by the engine or by
    // recognise() leaves Other.
    mOpenFailure = Engine::OpenFailure::Other;
    const bool readOnly = access == Access::ReadOnly;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(mEngine->driverName(), mConnectionName);
        const bool prepared = readOnly
                                  ? mEngine->prepareReadOnly(db, location, password, &mErrorString)
                                  : mEngine->prepare(db, location, password, &mErrorString);
        // The session is named before db.open(), while the driver can still take it.
        if (prepared)
            mEngine->nameSession(db, mSiteName);
        if (!prepared) {
            // refused before connecting
        } else if (!db.open()) {
            mErrorString = db.lastError().text();
            mOpenFailure = mEngine->openFailure(db.lastError().databaseText());
        } else if (recognise(db) && (readOnly || mEngine->configure(db, &mErrorString))) {
            mOpen = true;
            // Any Transaction or Savepoint begun under the previous number now reports lost().
            ++mSession;
            mFileWatched = false;
            mFileLost.clear();
            struct stat info
            {
            };
            // Only a writable local file is watched; a server location is not a file, and a
            // read-only file is not written, so losing it loses nothing.
            if (!readOnly && QFileInfo(location).isFile()
                && ::stat(QFile::encodeName(location).constData(), &info) == 0) {
                mFileWatched = true;
                mFileDevice = info.st_dev;
                mFileInode = info.st_ino;
            }
            return true;
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(mConnectionName);
    return false;
}

bool Database::recognise(QSqlDatabase &connection)
{
    // Only reads, through the driver: another program's database is left exactly as it was.
    // Each table the program relies on must be there with its columns; more do no harm.
    const QStringList tables = connection.tables();
    // tables() gives no success flag, so the driver's last error is checked.
    if (connection.lastError().isValid()) {
        mErrorString = connection.lastError().text();
        return false;
    }
    for (const QString &tableName : {u"employee"_s, u"timesheet"_s, u"admin"_s}) {
        const auto found = std::find_if(tables.begin(), tables.end(), [&](const QString &t) {
            // Table and column names are compared in any letter case; engines may store or report
            // them in upper or lower case.
            return t.compare(tableName, Qt::CaseInsensitive) == 0;
        });
        if (found == tables.end()) {
            mErrorString = u"The file is not a Horaline database"_s;
            return false;
        }
        const QSqlRecord record = connection.record(*found);
        for (const Schema::Column &column : Schema::table(tableName)->columns) {
            // A newer column is named by the missing parts, with the upgrade that adds it.
            if (column.added)
                continue;
            bool present = false;
            for (int i = 0; i < record.count() && !present; ++i)
                present = record.fieldName(i).compare(column.name, Qt::CaseInsensitive) == 0;
            if (!present) {
                mErrorString = u"The file is not a Horaline database"_s;
                return false;
            }
        }
    }
    return true;
}

// Cached by the SQL text. A hit needs no isOpen() check, because close() and reopen() empty the
// cache, so every entry belongs to the current connection.
QSqlQuery *Database::statement(const QString &sql)
{
    const auto found = mStatements.find(sql);
    if (found != mStatements.end())
        return &found->second;
    if (!isOpen()) {
        mErrorString = u"The database is not open"_s;
        return nullptr;
    }
    QSqlQuery prepared(connection());
    prepared.setForwardOnly(true);
    if (!prepared.prepare(sql)) {
        mErrorString = prepared.lastError().text();
        return nullptr;
    }
    // unordered_map nodes do not move on rehash, so the returned pointer stays valid until the
    // cache is cleared.
    return &mStatements.emplace(sql, std::move(prepared)).first->second;
}

bool Database::inTransaction() const
{
    return mOpen && mEngine->inTransaction(connection());
}

QString Database::logChain() const
{
    return mSiteName.isEmpty() ? QSysInfo::machineHostName() : mSiteName;
}

QString Database::loggedAuthor() const
{
    // For example author "clock window" at site "Northside" becomes "clock window at Northside"
    // only when the engine serves several sites; otherwise the author alone.
    if (mSiteName.isEmpty() || !mEngine->servesSeveralSites())
        return mChangeAuthor;
    return mChangeAuthor + u" at "_s + mSiteName;
}

QDateTime Database::changeTime() const
{
    // Precedence: a ChangeMoment in force, then the clock that was set, then the system time.
    if (mChangeMoment.isValid())
        return mChangeMoment;
    return mChangeClock ? mChangeClock() : QDateTime::currentDateTime();
}

PeriodReader *Database::periodReader()
{
    if (!isOpen())
        return nullptr;
    // The flag, not the pointer, records that the engine was asked, so an engine without a reader
    // returns nullptr without being asked again on every call.
    if (!mPeriodReaderMade) {
        mPeriodReader = mEngine->periodReader(connection());
        mPeriodReaderMade = true;
    }
    return mPeriodReader.get();
}

LogWriter *Database::logWriter()
{
    if (!isOpen())
        return nullptr;
    if (!mLogWriterMade) {
        mLogWriter = mEngine->logWriter(connection());
        mLogWriterMade = true;
    }
    return mLogWriter.get();
}

PunchStatements *Database::punchStatements()
{
    if (!isOpen())
        return nullptr;
    if (!mPunchStatementsMade) {
        mPunchStatements = mEngine->punchStatements(connection());
        mPunchStatementsMade = true;
    }
    return mPunchStatements.get();
}

bool Database::forgetOverwritten()
{
    if (!isOpen()) {
        mErrorString = u"The database is not open"_s;
        return false;
    }
    return mEngine->forgetOverwritten(*this, &mErrorString);
}

bool Database::connectionLost() const
{
    return mOpen && mEngine->connectionLost(connection());
}

int Database::connectionSocket() const
{
    return mOpen ? mEngine->connectionSocket(connection()) : -1;
}

bool Database::stillConnected() const
{
    return mOpen && mEngine->stillConnected(connection());
}

QStringList Database::missingLogParts()
{
    QSqlDatabase db = connection();
    return mEngine->missingLogParts(db, &mErrorString);
}

QString Database::fileLost()
{
    // Once set, the reason is returned unchanged and is logged only once.
    if (!mFileWatched || !mFileLost.isEmpty())
        return mFileLost;
    struct stat info
    {
    };
    // A failed stat means nothing is at the name any more. Another device or inode means a
    // different file now has the name. A link count of zero means the file was unlinked.
    if (::stat(QFile::encodeName(mLocation).constData(), &info) != 0)
        mFileLost
            = u"the database file %1 was deleted or moved while the server ran"_s.arg(mLocation);
    else if (info.st_dev != mFileDevice || info.st_ino != mFileInode)
        mFileLost = u"the database file %1 was replaced by another file while the server ran"_s.arg(
            mLocation);
    else if (info.st_nlink == 0)
        mFileLost = u"the database file %1 was deleted while the server ran"_s.arg(mLocation);
    else
        return QString();
    mFileLost += u"; nothing more is written until the server is started again"_s;
    qCCritical(lcStore).noquote() << mFileLost;
    return mFileLost;
}

bool Database::reopen()
{
    if (mLocation.isEmpty()) {
        mErrorString = u"No database was opened"_s;
        return false;
    }
    // With no connection under the name (closed, or the last open failed), a full open() is
    // needed, and it recognises the database again.
    if (!QSqlDatabase::contains(mConnectionName))
        return open(mLocation, mPassword, mAccess);
    // In place: whoever holds the connection by its name keeps it. The statements prepared on
    // the lost connection cannot be freed on the server, which is gone; the driver would say so
    // once for each of them.
    {
        // Static, because a lambda without captures is needed to convert to the function pointer
        // that qInstallMessageHandler takes; it forwards every other message.
        static QtMessageHandler previous = nullptr;
        previous = qInstallMessageHandler(
            [](QtMsgType type, const QMessageLogContext &context, const QString &message) {
                if (!message.startsWith(u"Unable to free statement"_s) && previous)
                    previous(type, context, message);
            });
        forgetStatements();
        // The filter is installed only while the statements are freed, so later messages of that
        // kind are still shown.
        qInstallMessageHandler(previous);
    }
    // Cleared before the close, so isOpen() is false until the connection has been opened and
    // configured again.
    mOpen = false;
    QSqlDatabase db = connection();
    db.close();
    if (!db.open()) {
        mErrorString = db.lastError().text();
        mOpenFailure = mEngine->openFailure(db.lastError().databaseText());
        return false;
    }
    mOpenFailure = Engine::OpenFailure::Other;
    // A read-write connection is configured again on each opening, as open() does; a read-only one
    // never is.
    if (mAccess == Access::ReadWrite && !mEngine->configure(db, &mErrorString)) {
        db.close();
        return false;
    }
    mOpen = true;
    ++mSession;
    return true;
}

std::function<Database::Reach()> Database::reachProbe() const
{
    // Only copies are captured, with no pointer back to this object, so the probe may outlive it
    // or run on another thread.
    return [location = mLocation,
            password = mPassword,
            site = mSiteName,
            readOnly = mAccess == Access::ReadOnly]() {
        // Each probe gets a connection name of its own, so probes running at the same time on
        // several threads never share one Qt connection.
        static QAtomicInteger<quint64> next;
        const QString name = u"horaline-reach-%1"_s.arg(next.fetchAndAddRelaxed(1));
        const std::unique_ptr<Engine> engine = Engine::forLocation(location);
        Reach reach;
        {
            // Opened and closed with no recognise() or configure(): the probe only asks whether
            // the server answers, and changes nothing.
            QSqlDatabase db = QSqlDatabase::addDatabase(engine->driverName(), name);
            const bool prepared
                = readOnly ? engine->prepareReadOnly(db, location, password, &reach.errorString)
                           : engine->prepare(db, location, password, &reach.errorString);
            if (prepared) {
                engine->nameSession(db, site);
                reach.ok = db.open();
                if (!reach.ok) {
                    reach.errorString = db.lastError().text();
                    reach.failure = engine->openFailure(db.lastError().databaseText());
                }
                db.close();
            }
        }
        QSqlDatabase::removeDatabase(name);
        return reach;
    };
}

void Database::forgetStatements()
{
    // The reset flags make each helper be built again from the engine at its next use.
    mStatements.clear();
    mPeriodReader.reset();
    mPeriodReaderMade = false;
    mLogWriter.reset();
    mLogWriterMade = false;
    mPunchStatements.reset();
    mPunchStatementsMade = false;
    mLogHead.reset();
}

void Database::close()
{
    // Statements go before their connection does.
    forgetStatements();
    if (!QSqlDatabase::contains(mConnectionName))
        return;
    {
        // The handle is scoped so that it is gone before removeDatabase().
        QSqlDatabase db = QSqlDatabase::database(mConnectionName, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(mConnectionName);
    mOpen = false;
}

bool Database::reopenAfterFailedRollback(const QString &reason)
{
    qCWarning(lcStore,
              "A rollback failed (%s); the connection is closed and opened again",
              qPrintable(reason));
    if (!reopen()) {
        qCCritical(lcStore,
                   "The database could not be opened again after a failed rollback: %s",
                   qPrintable(mErrorString));
        return false;
    }
    return true;
}

bool Database::isOpen() const
{
    // Both flags are needed: mOpen is false during reopen(), and the driver's state turns false
    // when the connection drops.
    return mOpen && connection().isOpen();
}

bool Database::lockEmployees(const QStringList &empIds)
{
    if (!isOpen()) {
        mErrorString = u"The database is not open"_s;
        return false;
    }
    // Sorted with duplicates removed, so the engine receives each ID once and in the same order,
    // whatever order the caller used.
    QStringList sorted = empIds;
    sorted.sort();
    sorted.removeDuplicates();
    return mEngine->lockEmployees(*this, sorted, &mErrorString);
}

bool Database::lockEmployeeId(const QString &empId)
{
    if (!isOpen()) {
        mErrorString = u"The database is not open"_s;
        return false;
    }
    // Folded first, so IDs that differ only in letter case take the same lock.
    return mEngine->lockEmployeeId(*this, TextForms::foldCase(empId), &mErrorString);
}

QString Database::sameTextAnyCase(const QString &column) const
{
    return mEngine->sameTextAnyCase(column);
}

bool Database::checkIntegrity(QStringList *problems)
{
    // Cleared first, so after a failure the list holds no faults from an earlier check.
    problems->clear();
    if (!isOpen()) {
        mErrorString = u"The database is not open"_s;
        return false;
    }
    return mEngine->checkIntegrity(*this, problems, &mErrorString);
}

bool Database::create(const QString &location,
                      const QString &adminPassword,
                      QString *errorString,
                      const QString &password)
{
    // Static: a temporary engine chosen from the location does the work, and this object's
    // connection is not involved.
    return Engine::forLocation(location)->create(location, adminPassword, password, errorString);
}

bool Database::upgrade(const QString &location,
                       QStringList *added,
                       QString *errorString,
                       const QString &password)
{
    added->clear();
    return Engine::forLocation(location)->upgrade(location, password, added, errorString);
}

namespace {

// Runs a constant statement without values; false with the reason.
bool run(Database &db, const QString &sql, QString *errorString)
{
    // Engines that do not prepare transaction control run the text once on a fresh query. The
    // others use the cached statement, which finish() then frees for its next use.
    if (!db.engine().preparesTransactionControl()) {
        if (!db.isOpen()) {
            *errorString = u"The database is not open"_s;
            return false;
        }
        QSqlQuery query(db.connection());
        if (!query.exec(sql)) {
            *errorString = query.lastError().text();
            return false;
        }
        return true;
    }
    QSqlQuery *query = db.statement(sql);
    if (!query) {
        *errorString = db.errorString();
        return false;
    }
    if (!query->exec()) {
        *errorString = query->lastError().text();
        return false;
    }
    query->finish();
    return true;
}

} // namespace

Transaction::Transaction(Database &db)
    : mDb(db)
{
    // Captured before anything can reopen the connection, so lost() compares against the opening
    // this transaction began on.
    mSession = mDb.session();
    // A lost file refuses the transaction before BEGIN, so nothing is written into a file that can
    // no longer be seen.
    if (const QString lost = mDb.fileLost(); !lost.isEmpty()) {
        mErrorString = lost;
        return;
    }
    // Active only if BEGIN succeeded; otherwise commit() returns false and the destructor does
    // nothing.
    mActive = run(mDb, mDb.engine().beginWrite(), &mErrorString);
}

Transaction::~Transaction()
{
    if (mActive)
        rollback();
}

bool Transaction::commit()
{
    if (!mActive)
        return false;
    // Once committed, other connections may append to the log.
    mDb.forgetLogHead();
    if (lost()) {
        // A COMMIT now would end nothing and report success.
        mActive = false;
        mErrorString = u"The connection to the database was lost and opened again; nothing of "
                       "the transaction was kept"_s;
        return false;
    }
    // A statement that failed inside the transaction is reported as a failed commit and rolled
    // back, rather than committing the statements that did succeed.
    if (mDb.engine().transactionFailed(mDb.connection())) {
        mErrorString = u"A statement of the transaction failed; nothing of it was written"_s;
        rollback();
        return false;
    }
    if (!run(mDb, mDb.engine().commit(), &mErrorString)) {
        rollback();
        return false;
    }
    mActive = false;
    return true;
}

void Transaction::rollback()
{
    if (!mActive)
        return;
    mDb.forgetLogHead();
    // A reopened connection has already ended the transaction, so no ROLLBACK is sent on the new
    // one.
    if (lost()) {
        mActive = false;
        return;
    }
    mActive = false;
    QString reason;
    if (!run(mDb, mDb.engine().rollback(), &reason))
        mDb.reopenAfterFailedRollback(reason);
}

Savepoint::Savepoint(Database &db, const QString &name)
    : mDb(db)
    , mName(name)
{
    mSession = mDb.session();
    // No fileLost() check is needed here: the savepoint lives inside a transaction that was
    // already checked when it began.
    mActive = run(mDb, mDb.engine().savepoint(mName), &mErrorString);
}

Savepoint::~Savepoint()
{
    if (mActive)
        rollback();
}

bool Savepoint::release()
{
    if (!mActive)
        return false;
    if (!run(mDb, mDb.engine().releaseSavepoint(mName), &mErrorString))
        return false;
    mActive = false;
    return true;
}

void Savepoint::rollback()
{
    if (!mActive)
        return;
    // The log rows appended since the savepoint go too.
    mDb.forgetLogHead();
    mActive = false;
    // Gone with the session it was made on: nothing to take back.
    if (mDb.session() != mSession)
        return;
    // Writes that could not be taken back must not be committed with the rest: closing the
    // connection takes back the whole transaction, and its owner's commit then fails.
    QString reason;
    // Rolling back to a savepoint leaves it in place, so it is released as well; if either step
    // fails, the connection is reopened, which ends the whole enclosing transaction.
    if (!run(mDb, mDb.engine().rollbackToSavepoint(mName), &reason)
        || !run(mDb, mDb.engine().releaseSavepoint(mName), &reason))
        mDb.reopenAfterFailedRollback(reason);
}

WriteScope::WriteScope(Database &db)
    : mDb(db)
{
    // Decided once: with no transaction open this scope begins and commits its own; otherwise it
    // is the savepoint "change" inside the caller's transaction.
    mOwnTransaction = !mDb.inTransaction();
    if (const QString lost = mDb.fileLost(); mOwnTransaction && !lost.isEmpty()) {
        mErrorString = lost;
        return;
    }
    mActive = run(mDb,
                  mOwnTransaction ? mDb.engine().beginWrite() : mDb.engine().savepoint(u"change"_s),
                  &mErrorString);
    // If the change log cannot be held, the scope is rolled back at once, leaving it inactive with
    // the reason in errorString().
    if (mActive && !mDb.engine().holdChangeLog(mDb, &mErrorString))
        rollback();
}

WriteScope::~WriteScope()
{
    if (mActive)
        rollback();
}

bool WriteScope::commit()
{
    if (!mActive)
        return false;
    // Only a real COMMIT lets other connections append to the log; after releasing the savepoint
    // the enclosing transaction is still open, so its log head is kept.
    if (mOwnTransaction)
        mDb.forgetLogHead();
    if (!run(mDb,
             mOwnTransaction ? mDb.engine().commit() : mDb.engine().releaseSavepoint(u"change"_s),
             &mErrorString)) {
        rollback();
        return false;
    }
    mActive = false;
    return true;
}

void WriteScope::rollback()
{
    if (!mActive)
        return;
    mDb.forgetLogHead();
    mActive = false;
    QString reason;
    // For a savepoint, the rollback to it and its release must both succeed; a failure in either
    // reopens the connection.
    const bool undone = mOwnTransaction
                            ? run(mDb, mDb.engine().rollback(), &reason)
                            : run(mDb, mDb.engine().rollbackToSavepoint(u"change"_s), &reason)
                                  && run(mDb, mDb.engine().releaseSavepoint(u"change"_s), &reason);
    if (!undone)
        mDb.reopenAfterFailedRollback(reason);
}
