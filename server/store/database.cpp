#include "database.h"

#include "engine.h"

#include <QSqlError>
#include <QSqlQuery>

using namespace Qt::StringLiterals;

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
    return QSqlDatabase::database(mConnectionName, false);
}

bool Database::open(const QString &location, const QString &password)
{
    close();
    mEngine = Engine::forLocation(location);
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(mEngine->driverName(), mConnectionName);
        if (!mEngine->prepare(db, location, password, &mErrorString)) {
            // refused before connecting
        } else if (!db.open()) {
            mErrorString = db.lastError().text();
        } else if (mEngine->configure(db, &mErrorString)) {
            mOpen = true;
            return true;
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(mConnectionName);
    return false;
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

bool Database::lockEmployees(const QStringList &empIds)
{
    if (!isOpen()) {
        mErrorString = u"The database is not open"_s;
        return false;
    }
    QStringList sorted = empIds;
    sorted.sort();
    sorted.removeDuplicates();
    return mEngine->lockEmployees(*this, sorted, &mErrorString);
}

bool Database::create(const QString &location, const QString &adminPassword, QString *errorString)
{
    return Engine::forLocation(location)->create(location, adminPassword, errorString);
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
    QString ignored;
    run(mDb, mDb.engine().rollback(), &ignored);
    mActive = false;
}

Savepoint::Savepoint(Database &db, const QString &name)
    : mDb(db)
    , mName(name)
{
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
    QString ignored;
    run(mDb, mDb.engine().rollbackToSavepoint(mName), &ignored);
    run(mDb, mDb.engine().releaseSavepoint(mName), &ignored);
    mActive = false;
}
