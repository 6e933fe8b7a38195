#pragma once

#include "engine.h"

// PostgreSQL, for one database shared by several servers: reached at an address
// postgresql://user@host:port/dbname (postgres.h) with the DbPassword setting as the password.
// Writers do not exclude each other: the read-then-write of a punch is serialised per employee
// with transaction-level advisory locks (lockEmployees).
class PostgresEngine final : public Engine
{
public:
    QString name() const override { return QStringLiteral("PostgreSQL"); }
    QString driverName() const override { return QStringLiteral("QPSQL"); }

    bool prepare(QSqlDatabase &connection,
                 const QString &location,
                 const QString &password,
                 QString *errorString) const override;
    bool configure(QSqlDatabase &connection, QString *errorString) const override;
    bool create(const QString &location,
                const QString &adminPassword,
                const QString &password,
                QString *errorString) const override;

    // READ COMMITTED: each statement sees what others committed before it, so a punch that
    // waited for an employee's lock reads the day as the other server left it.
    QString beginWrite() const override { return QStringLiteral("BEGIN"); }
    bool preparesTransactionControl() const override { return false; }
    bool transactionFailed(const QSqlDatabase &connection) const override;
    bool
    lockEmployees(Database &db, const QStringList &empIds, QString *errorString) const override;
    bool lockEmployeeId(Database &db, const QString &foldedId, QString *errorString) const override;

    bool checkIntegrity(Database &db, QStringList *problems, QString *errorString) const override;
    bool forgetOverwritten(Database &db, QString *errorString) const override;
    // Backups are the database server's own tools' business: the program copies only files.
    QString ownBackupTools() const override { return QStringLiteral("pg_dump and pg_restore"); }

    QString sameValue(const QString &column) const override;
    QString sameTextAnyCase(const QString &column) const override;
    QString rowOrder(const QString &keyColumn) const override;
    bool textHoldsNul() const override { return false; }

    bool inTransaction(const QSqlDatabase &connection) const override;
    OpenFailure openFailure(const QString &driverText) const override;
    bool servesSeveralSites() const override { return true; }
    bool readsPunchesInBatches() const override { return true; }
    void nameSession(QSqlDatabase &connection, const QString &site) const override;
    bool connectionLost(const QSqlDatabase &connection) const override;
    int connectionSocket(const QSqlDatabase &connection) const override;
    bool stillConnected(const QSqlDatabase &connection) const override;
    QStringList missingLogParts(QSqlDatabase &connection, QString *errorString) const override;
    bool upgrade(const QString &location,
                 const QString &password,
                 QStringList *added,
                 QString *errorString) const override;
    bool holdChangeLog(Database &db, QString *errorString) const override;
    bool holdChangeLogAlone(Database &db, QString *errorString) const override;
    QString columnName(const QString &name) const override;
    QString insert(const QString &table, const QStringList &columns) const override;
    qint64 insertedKey(QSqlQuery &query) const override;

    // The Horaline tables the connection's database already holds (in its current schema).
    static QStringList existingTables(QSqlDatabase &connection, QString *errorString);
    // Makes the tables in the transaction the caller holds, after checking that the database
    // holds none of them; the admin table is left empty (for a copy of another database).
    static bool createTables(QSqlDatabase &connection, QString *errorString);
};
