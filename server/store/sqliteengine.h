#pragma once

#include "engine.h"

// SQLite, the embedded default: one file, opened in WAL mode with synchronous=FULL so that a
// write that returned is on disk, created with mode 0600.
class SqliteEngine final : public Engine
{
public:
    QString name() const override { return QStringLiteral("SQLite"); }
    QString driverName() const override { return QStringLiteral("QSQLITE"); }

    bool prepare(QSqlDatabase &connection,
                 const QString &location,
                 const QString &password,
                 QString *errorString) const override;
    bool configure(QSqlDatabase &connection, QString *errorString) const override;
    bool prepareReadOnly(QSqlDatabase &connection,
                         const QString &location,
                         const QString &password,
                         QString *errorString) const override;
    bool
    copyInto(QSqlDatabase &connection, const QString &target, QString *errorString) const override;
    bool settle(QSqlDatabase &connection, QString *errorString) const override;
    bool create(const QString &location,
                const QString &adminPassword,
                const QString &password,
                QString *errorString) const override;

    QString beginWrite() const override { return QStringLiteral("BEGIN IMMEDIATE"); }

    QString sameValue(const QString &column) const override;
    QString sameTextAnyCase(const QString &column) const override;
    qint64 insertedKey(QSqlQuery &query) const override;
    bool checkIntegrity(Database &db, QStringList *problems, QString *errorString) const override;
    bool forgetOverwritten(Database &db, QString *errorString) const override;

    std::unique_ptr<PeriodReader> periodReader(const QSqlDatabase &connection) const override;
    std::unique_ptr<LogWriter> logWriter(const QSqlDatabase &connection) const override;
    std::unique_ptr<PunchStatements> punchStatements(const QSqlDatabase &connection) const override;

    bool inTransaction(const QSqlDatabase &connection) const override;
    QStringList missingLogParts(QSqlDatabase &connection, QString *errorString) const override;
    bool upgrade(const QString &location,
                 const QString &password,
                 QStringList *added,
                 QString *errorString) const override;

    // The statements that make the tables and indexes, the change log and the closed periods.
    static QStringList tableStatements();
    // Why the file at `location` cannot be opened for writing: the file or its folder cannot be
    // written by this user, or other users may write the folder. Empty when it can.
    static QString writeProblem(const QString &location);

private:
    // Whether text is compared through the fold function: configure() finds that the
    // connection cannot take it when the driver runs another SQLite than the one linked here.
    mutable bool mFoldsText = true;
};
