#pragma once

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>

#include <unordered_map>

// The server's one database connection (the shared `Db`). Opening never creates a file: the
// database is made by the set-up tool. The SQLite file is used in WAL mode with
// synchronous=FULL, so a write that returned is on disk.
// All member functions are to be called from the thread that opened it (the UI thread).
class Database
{
public:
    explicit Database(const QString &connectionName = QStringLiteral("Db"));
    ~Database();

    Database(const Database &) = delete;
    Database &operator=(const Database &) = delete;

    // Opens an existing database file. `password` is the file password of engines that have
    // one; SQLite has none, so the file is protected by its mode (0600) instead.
    bool open(const QString &path, const QString &password = QString());
    void close();
    bool isOpen() const;

    QString errorString() const { return mErrorString; }
    QSqlDatabase connection() const;

    // A forward-only statement for the constant `sql`, prepared once and kept while the
    // connection is open: the same few statements run for every punch and every row shown.
    // nullptr, with the reason in errorString(), when it does not prepare. Whoever runs it
    // reads it to the end or finishes it before it is used again.
    QSqlQuery *statement(const QString &sql);

    // Creates a new database file with mode 0600, the tables and the one `admin` row.
    // Refuses to touch an existing file.
    static bool create(const QString &path, const QString &adminPassword, QString *errorString);

private:
    bool configure(QSqlDatabase &db);

    QString mConnectionName;
    std::unordered_map<QString, QSqlQuery> mStatements;
    QString mErrorString;
    bool mOpen = false;
};

// BEGIN IMMEDIATE ... COMMIT; rolls back when it goes out of scope uncommitted. Immediate, so
// that a read followed by a write cannot be overtaken by another writer of the same file.
class Transaction
{
public:
    explicit Transaction(Database &db);
    ~Transaction();

    Transaction(const Transaction &) = delete;
    Transaction &operator=(const Transaction &) = delete;

    bool isActive() const { return mActive; }
    bool commit();
    void rollback();
    QString errorString() const { return mErrorString; }

private:
    Database &mDb;
    bool mActive = false;
    QString mErrorString;
};
