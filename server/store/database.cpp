#include "database.h"

#include "schema.h"

#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>

#include <fcntl.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

Database::Database(const QString &connectionName)
    : mConnectionName(connectionName)
{}

Database::~Database()
{
    close();
}

QSqlDatabase Database::connection() const
{
    return QSqlDatabase::database(mConnectionName, false);
}

bool Database::open(const QString &path, const QString &password)
{
    close();
    if (!QFileInfo(path).isFile()) {
        mErrorString = u"No database file at %1"_s.arg(path);
        return false;
    }
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, mConnectionName);
        db.setDatabaseName(path);
        db.setPassword(password);
        if (!db.open()) {
            mErrorString = db.lastError().text();
        } else if (configure(db)) {
            mOpen = true;
            return true;
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(mConnectionName);
    return false;
}

bool Database::configure(QSqlDatabase &db)
{
    QSqlQuery query(db);
    // The first read tells a database from any other file.
    if (!query.exec(u"SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name IN "
                    "('employee', 'timesheet', 'admin')"_s)
        || !query.next()) {
        mErrorString = query.lastError().text();
        return false;
    }
    if (query.value(0).toInt() != 3) {
        mErrorString = u"The file is not a Horaline database"_s;
        return false;
    }
    const QStringList pragmas = {
        u"PRAGMA journal_mode = WAL"_s,
        u"PRAGMA synchronous = FULL"_s,
        // Another program (the set-up tool) may hold the file for a moment.
        u"PRAGMA busy_timeout = 5000"_s,
    };
    for (const QString &pragma : pragmas) {
        if (!query.exec(pragma)) {
            mErrorString = query.lastError().text();
            return false;
        }
    }
    return true;
}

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
    return &mStatements.emplace(sql, std::move(prepared)).first->second;
}

void Database::close()
{
    // Statements go before their connection does.
    mStatements.clear();
    if (!QSqlDatabase::contains(mConnectionName))
        return;
    {
        QSqlDatabase db = QSqlDatabase::database(mConnectionName, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(mConnectionName);
    mOpen = false;
}

bool Database::isOpen() const
{
    return mOpen && connection().isOpen();
}

bool Database::create(const QString &path, const QString &adminPassword, QString *errorString)
{
    auto fail = [errorString](const QString &reason) {
        if (errorString)
            *errorString = reason;
        return false;
    };
    // Made here, exclusively and with mode 0600, before SQLite sees it: the file holds payroll
    // data. SQLite gives its -wal and -shm files the same mode.
    const QByteArray nativePath = QFile::encodeName(path);
    const int fd = ::open(nativePath.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        if (errno == EEXIST)
            return fail(u"%1 already exists; it was left as it is"_s.arg(path));
        return fail(u"Cannot create %1: %2"_s.arg(path, QString::fromLocal8Bit(strerror(errno))));
    }
    ::close(fd);

    const QString connectionName = u"horaline-create"_s;
    bool ok = false;
    QString reason;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, connectionName);
        db.setDatabaseName(path);
        if (!db.open()) {
            reason = db.lastError().text();
        } else {
            QSqlQuery query(db);
            if (!query.exec(u"PRAGMA journal_mode = WAL"_s)) {
                reason = query.lastError().text();
            } else {
                query.finish(); // an unread pragma row would hold the transaction open
                ok = Schema::create(db, adminPassword, &reason);
            }
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(connectionName);
    if (!ok) {
        QFile::remove(path);
        QFile::remove(path + u"-wal"_s);
        QFile::remove(path + u"-shm"_s);
        return fail(reason);
    }
    return true;
}

namespace {

// Runs a constant statement without values; false with the reason.
bool run(Database &db, const QString &sql, QString *errorString)
{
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
    mActive = run(mDb, u"BEGIN IMMEDIATE"_s, &mErrorString);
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
    if (!run(mDb, u"COMMIT"_s, &mErrorString)) {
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
    QString ignored;
    run(mDb, u"ROLLBACK"_s, &ignored);
    mActive = false;
}
