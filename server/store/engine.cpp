#include "engine.h"

#include "postgres.h"
#include "postgresengine.h"
#include "sqliteengine.h"

#include <QSqlQuery>

using namespace Qt::StringLiterals;

std::unique_ptr<Engine> Engine::forLocation(const QString &location)
{
    if (Postgres::Address::isAddress(location))
        return std::make_unique<PostgresEngine>();
    return std::make_unique<SqliteEngine>();
}

bool Engine::prepareReadOnly(QSqlDatabase &connection,
                             const QString &location,
                             const QString &password,
                             QString *errorString) const
{
    return prepare(connection, location, password, errorString);
}

bool Engine::copyInto(QSqlDatabase &, const QString &, QString *errorString) const
{
    if (errorString)
        *errorString
            = u"%1 databases are not copied by Horaline; use the engine's own backup"_s.arg(name());
    return false;
}

bool Engine::settle(QSqlDatabase &, QString *) const
{
    return true;
}

QString Engine::savepoint(const QString &name) const
{
    return u"SAVEPOINT "_s + name;
}

QString Engine::releaseSavepoint(const QString &name) const
{
    return u"RELEASE SAVEPOINT "_s + name;
}

QString Engine::rollbackToSavepoint(const QString &name) const
{
    return u"ROLLBACK TO SAVEPOINT "_s + name;
}

bool Engine::lockEmployees(Database &, const QStringList &, QString *) const
{
    return true;
}

QString Engine::insert(const QString &table, const QStringList &columns) const
{
    if (columns.isEmpty())
        return u"INSERT INTO %1 DEFAULT VALUES"_s.arg(table);
    QStringList marks;
    for (qsizetype i = 0; i < columns.size(); ++i)
        marks << u"?"_s;
    return u"INSERT INTO %1 (%2) VALUES (%3)"_s.arg(
        table, columns.join(u", "_s), marks.join(u", "_s));
}

std::unique_ptr<LogWriter> Engine::logWriter(const QSqlDatabase &) const
{
    return nullptr;
}

std::unique_ptr<PeriodReader> Engine::periodReader(const QSqlDatabase &) const
{
    return nullptr;
}

std::unique_ptr<PunchStatements> Engine::punchStatements(const QSqlDatabase &) const
{
    return nullptr;
}

QString Engine::sameTextAnyCase(const QString &column) const
{
    return u"lower(%1) = lower(?)"_s.arg(column);
}

bool Engine::checkIntegrity(Database &, QStringList *problems, QString *errorString) const
{
    problems->clear();
    if (errorString)
        *errorString = u"The %1 engine offers no integrity check"_s.arg(name());
    return false;
}

bool Engine::forgetOverwritten(Database &, QString *) const
{
    return true;
}
