#include "postgresengine.h"

#include "database.h"
#include "failure.h"
#include "postgres.h"
#include "schema.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

#include <algorithm>
#include <vector>

using namespace Qt::StringLiterals;

bool PostgresEngine::prepare(QSqlDatabase &connection,
                             const QString &location,
                             const QString &password,
                             QString *errorString) const
{
    QString reason;
    const auto address = Postgres::Address::parse(location, &reason);
    if (!address)
        return fail(errorString, reason);
    if (!QSqlDatabase::isDriverAvailable(driverName()))
        return fail(errorString,
                    u"The PostgreSQL driver of Qt is not installed (Debian package "
                    "libqt6sql6-psql)"_s);
    Postgres::setUp(connection, *address, password);
    return true;
}

bool PostgresEngine::configure(QSqlDatabase &connection, QString *errorString) const
{
    QSqlQuery query(connection);
    if (!query.exec(u"SELECT count(*) FROM information_schema.tables WHERE table_schema = "
                    "current_schema() AND table_name IN ('employee', 'timesheet', 'admin')"_s)
        || !query.next())
        return fail(errorString, query.lastError().text());
    if (query.value(0).toInt() != 3)
        return fail(errorString,
                    u"The database holds no Horaline tables (horaline-admin init makes them)"_s);
    query.finish();
    // Without its log and its period lock a change would leave no trace and a closed day would
    // be open; the server does not alter tables itself, so it says what to run.
    const QStringList missing = missingLogParts(connection, errorString);
    if (!missing.isEmpty()) {
        if (missing.first().isEmpty())
            return false;
        return fail(errorString,
                    u"The database lacks parts this version needs (%1). Run "
                    "\"horaline-admin upgrade --database ADDRESS\" once to add them; no data "
                    "is changed"_s.arg(missing.join(u", "_s)));
    }
    // Another server may hold an employee's punches for a moment, as another program may hold
    // the SQLite file; a lock held longer than a few seconds is a failure, not a wait without
    // end, and a site that dies holding one lets go of it within seconds.
    if (!query.exec(Postgres::sessionSettings()))
        return fail(errorString, query.lastError().text());
    return true;
}

Engine::OpenFailure PostgresEngine::openFailure(const QString &driverText) const
{
    switch (Postgres::openProblem(driverText)) {
    case Postgres::OpenProblem::Unreachable:
        return OpenFailure::Unreachable;
    case Postgres::OpenProblem::WrongPassword:
        return OpenFailure::WrongPassword;
    case Postgres::OpenProblem::NoSuchDatabase:
        return OpenFailure::NoSuchDatabase;
    case Postgres::OpenProblem::Other:
        break;
    }
    return OpenFailure::Other;
}

void PostgresEngine::nameSession(QSqlDatabase &connection, const QString &site) const
{
    Postgres::nameSession(connection, site);
}

bool PostgresEngine::connectionLost(const QSqlDatabase &connection) const
{
    return Postgres::connectionLost(connection);
}

int PostgresEngine::connectionSocket(const QSqlDatabase &connection) const
{
    return Postgres::socketOf(connection);
}

bool PostgresEngine::stillConnected(const QSqlDatabase &connection) const
{
    return Postgres::stillConnected(connection);
}

QStringList PostgresEngine::existingTables(QSqlDatabase &connection, QString *errorString)
{
    QStringList names;
    for (const Schema::Table &t : Schema::tables())
        names << u"'"_s + t.name.toLower() + u"'"_s;
    QSqlQuery query(connection);
    if (!query.exec(u"SELECT table_name FROM information_schema.tables WHERE table_schema = "
                    "current_schema() AND table_name IN (%1) ORDER BY table_name"_s.arg(
                        names.join(u", "_s)))) {
        fail(errorString, query.lastError().text());
        return {};
    }
    QStringList found;
    while (query.next())
        found << query.value(0).toString();
    return found;
}

bool PostgresEngine::createTables(QSqlDatabase &connection, QString *errorString)
{
    QString reason;
    const QStringList existing = existingTables(connection, &reason);
    if (!reason.isEmpty())
        return fail(errorString, reason);
    if (!existing.isEmpty())
        return fail(errorString,
                    u"The database already holds Horaline tables (%1); it was left as it is"_s.arg(
                        existing.join(u", "_s)));
    QSqlQuery query(connection);
    for (const QString &statement : Postgres::schemaStatements()) {
        if (!query.exec(statement))
            return fail(errorString, query.lastError().text());
    }
    return true;
}

bool PostgresEngine::create(const QString &location,
                            const QString &adminPassword,
                            const QString &password,
                            QString *errorString) const
{
    QString reason;
    const auto address = Postgres::Address::parse(location, &reason);
    if (!address)
        return fail(errorString, reason);
    const QString connectionName = u"horaline-create"_s;
    if (!Postgres::connect(connectionName, *address, password, &reason))
        return fail(errorString, reason);
    bool ok = false;
    {
        QSqlDatabase db = QSqlDatabase::database(connectionName, false);
        {
            QSqlQuery query(db);
            // Tables, indexes and the admin row come all together or not at all.
            ok = query.exec(u"BEGIN"_s) && createTables(db, &reason)
                 && query.prepare(u"INSERT INTO admin (password) VALUES (?)"_s);
            if (ok) {
                query.addBindValue(adminPassword);
                ok = query.exec() && query.exec(u"COMMIT"_s) && !Postgres::transactionFailed(db);
            }
            if (!ok) {
                if (reason.isEmpty())
                    reason = query.lastError().text();
                QSqlQuery(db).exec(u"ROLLBACK"_s);
            }
        }
        // The statement goes before its connection does.
        db.close();
    }
    QSqlDatabase::removeDatabase(connectionName);
    return ok || fail(errorString, reason);
}

bool PostgresEngine::inTransaction(const QSqlDatabase &connection) const
{
    return Postgres::inTransaction(connection);
}

QStringList PostgresEngine::missingLogParts(QSqlDatabase &connection, QString *errorString) const
{
    QList<Postgres::LogPart> missing;
    if (!Postgres::missingLogParts(connection, &missing, errorString))
        return {QString()};
    QStringList names;
    for (const Postgres::LogPart &part : std::as_const(missing)) {
        if (!part.optional)
            names << part.name;
    }
    return names;
}

bool PostgresEngine::upgrade(const QString &location,
                             const QString &password,
                             QStringList *added,
                             QString *errorString) const
{
    QString reason;
    const auto address = Postgres::Address::parse(location, &reason);
    if (!address)
        return fail(errorString, reason);
    const QString connectionName = u"horaline-upgrade"_s;
    if (!Postgres::connect(connectionName, *address, password, &reason))
        return fail(errorString, reason);
    bool ok = false;
    {
        QSqlDatabase db = QSqlDatabase::database(connectionName, false);
        {
            QSqlQuery query(db);
            QList<Postgres::LogPart> missing;
            // Every part added in one transaction, or none.
            if (!query.exec(u"BEGIN"_s)) {
                reason = query.lastError().text();
            } else if (existingTables(db, &reason).size() < 3) {
                if (reason.isEmpty())
                    reason = u"The database holds no Horaline tables (horaline-admin init makes "
                             "them)"_s;
            } else if (Postgres::missingLogParts(db, &missing, &reason)) {
                ok = true;
                for (const Postgres::LogPart &part : std::as_const(missing)) {
                    for (const QString &statement : part.statements) {
                        if (ok && !query.exec(statement)) {
                            reason = query.lastError().text();
                            ok = false;
                        }
                    }
                    *added << part.name;
                }
                ok = ok && query.exec(u"COMMIT"_s) && !Postgres::transactionFailed(db);
                if (!ok && reason.isEmpty())
                    reason = query.lastError().text();
            }
            if (!ok) {
                added->clear();
                QSqlQuery(db).exec(u"ROLLBACK"_s);
            }
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(connectionName);
    return ok || fail(errorString, reason);
}

bool PostgresEngine::holdChangeLog(Database &db, QString *errorString) const
{
    // Writers do not exclude each other here: without this, two servers of one site appending
    // at once would read the same head and fork its chain. Other sites' chains are not held; the
    // shared lock only keeps a closing of the pay period from crossing this change.
    QSqlQuery *query = db.statement(
        u"SELECT pg_advisory_xact_lock_shared(?, 0), pg_advisory_xact_lock(?, hashtext(?))"_s);
    if (!query)
        return fail(errorString, db.errorString());
    query->bindValue(0, Postgres::LogLockClass);
    query->bindValue(1, Postgres::ChainLockClass);
    query->bindValue(2, db.logChain());
    if (!query->exec())
        return fail(errorString, query->lastError().text());
    query->finish();
    return true;
}

bool PostgresEngine::holdChangeLogAlone(Database &db, QString *errorString) const
{
    // The lock every change shares (holdChangeLog), taken alone: the same one a closing's log
    // row takes, only before the closing reads the days it closes.
    QSqlQuery *query = db.statement(u"SELECT pg_advisory_xact_lock(?, 0)"_s);
    if (!query)
        return fail(errorString, db.errorString());
    query->bindValue(0, Postgres::LogLockClass);
    if (!query->exec())
        return fail(errorString, query->lastError().text());
    query->finish();
    return true;
}

bool PostgresEngine::transactionFailed(const QSqlDatabase &connection) const
{
    return Postgres::transactionFailed(connection);
}

bool PostgresEngine::lockEmployees(Database &db,
                                   const QStringList &empIds,
                                   QString *errorString) const
{
    // Sorted by the key actually locked, so every server takes the same order.
    std::vector<int> keys;
    for (const QString &id : empIds)
        keys.push_back(Postgres::employeeLockKey(id));
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    QSqlQuery *query = db.statement(u"SELECT pg_advisory_xact_lock(?, ?)"_s);
    if (!query)
        return fail(errorString, db.errorString());
    for (const int key : keys) {
        query->bindValue(0, Postgres::LockClass);
        query->bindValue(1, key);
        if (!query->exec())
            return fail(errorString, query->lastError().text());
        query->finish();
    }
    return true;
}

bool PostgresEngine::lockEmployeeId(Database &db,
                                    const QString &foldedId,
                                    QString *errorString) const
{
    // Writers do not exclude each other here: without it two servers could both find an ID
    // free and both give it out.
    QSqlQuery *query = db.statement(u"SELECT pg_advisory_xact_lock(?, ?)"_s);
    if (!query)
        return fail(errorString, db.errorString());
    query->bindValue(0, Postgres::IdLockClass);
    query->bindValue(1, Postgres::employeeLockKey(foldedId));
    if (!query->exec())
        return fail(errorString, query->lastError().text());
    query->finish();
    return true;
}

bool PostgresEngine::checkIntegrity(Database &db, QStringList *problems, QString *errorString) const
{
    problems->clear();
    QSqlQuery query(db.connection());
    // Text is indexed in the order of an ICU collation: when the server's ICU changed since the
    // collation was made, indexes of text may no longer find every row.
    if (!query.exec(u"SELECT collname, collversion, pg_collation_actual_version(oid) FROM "
                    "pg_collation WHERE collname = 'horaline_nocase' AND collnamespace = "
                    "current_schema()::regnamespace"_s))
        return fail(errorString, query.lastError().text());
    while (query.next()) {
        const QString made = query.value(1).toString();
        const QString now = query.value(2).toString();
        if (made != now) {
            *problems << u"the text collation %1 was made with ICU version %2 and the server "
                         "now has %3: rebuild the indexes (REINDEX DATABASE) and then ALTER "
                         "COLLATION %1 REFRESH VERSION"_s.arg(query.value(0).toString(), made, now);
        }
    }
    // Every page of every table read once: a damaged page is refused by the server.
    for (const Schema::Table &table : Schema::tables()) {
        if (!query.exec(u"SELECT count(*) FROM %1"_s.arg(table.name.toLower())))
            *problems << u"%1: %2"_s.arg(table.name, query.lastError().databaseText().trimmed());
    }
    return true;
}

bool PostgresEngine::forgetOverwritten(Database &db, QString *errorString) const
{
    // The old version of an updated row stays in the table's file until it is rewritten; the
    // admin table is a row or two. A version that a transaction open elsewhere may still read
    // is kept until the next rewrite; what the server's write-ahead log holds goes with its own
    // recycling.
    QSqlQuery query(db.connection());
    if (!query.exec(u"VACUUM (FULL) admin"_s))
        return fail(errorString, query.lastError().text());
    return true;
}

QString PostgresEngine::sameTextAnyCase(const QString &column) const
{
    // Text columns compare by their collation, which ignores letter case in every script (and
    // uses the column's index).
    return column + u" = ?"_s;
}

QString PostgresEngine::sameValue(const QString &column) const
{
    return column + u" IS NOT DISTINCT FROM ?"_s;
}

QString PostgresEngine::rowOrder(const QString &keyColumn) const
{
    // Pages hold rows in whatever order updates left them; in key order a snapshot's rows come
    // as they were added, as on SQLite.
    return u" ORDER BY "_s + keyColumn;
}

QString PostgresEngine::columnName(const QString &name) const
{
    // An unquoted name comes back in lower case; a column of the schema keeps its spelling
    // there. A name not all in lower case was quoted and stays as it is.
    if (name != name.toLower())
        return name;
    for (const Schema::Table &table : Schema::tables()) {
        const int index = table.indexOf(name);
        if (index >= 0)
            return table.columns[index].name;
    }
    return name;
}

QString PostgresEngine::insert(const QString &table, const QStringList &columns) const
{
    // The new row's key comes back with the insert: asking for the last key afterwards could
    // give one that a trigger of the insert made in another table.
    return Engine::insert(table, columns) + u" RETURNING row_key"_s;
}

qint64 PostgresEngine::insertedKey(QSqlQuery &query) const
{
    const qint64 key = query.next() ? query.value(0).toLongLong() : 0;
    query.finish();
    return key;
}
