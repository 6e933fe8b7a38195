#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

class QSqlDatabase;

// The PostgreSQL engine: a database shared by several servers, named in the settings by an
// address of the form postgresql://user@host:port/dbname. The password never is part of the
// address; it comes from the DbPassword setting.
namespace Postgres {

struct Address
{
    QString user;
    // A host name, an IP address, or a folder holding the server's socket.
    QString host;
    int port = 5432;
    QString database;
    // Connection options given after "?" (sslmode=require, connect_timeout=10, ...).
    QStringList options;

    // Whether `text` names a PostgreSQL database rather than an SQLite file.
    static bool isAddress(const QString &text);
    // The parts of a postgresql:// address; nothing, with the reason, when it is malformed or
    // holds a password.
    static std::optional<Address> parse(const QString &text, QString *reason);
    // The address as written in the settings (it never holds a password).
    QString text() const;
    // `text` for the user to read: a password written into it, against the rules, replaced
    // by "***".
    static QString withoutPassword(const QString &text);
};

// Hands the address and password to a connection that is not open yet.
void setUp(QSqlDatabase &connection, const Address &address, const QString &password);

// The connection is seen by the database server under `site` (application_name, in
// pg_stat_activity and its log); set before it opens.
void nameSession(QSqlDatabase &connection, const QString &site);

// Opens the connection `name` to the database at `address`, or gives the reason.
bool connect(const QString &name, const Address &address, const QString &password, QString *reason);

// Why a connection could not be opened, as far as it matters to what the user does next.
enum class OpenProblem {
    // The server cannot be reached now (down, starting, shutting down, no route): wait and try
    // again.
    Unreachable,
    // The server refused the user's password.
    WrongPassword,
    // The server has no database of that name.
    NoSuchDatabase,
    // Anything else: the reason itself says it.
    Other,
};
OpenProblem openProblem(const QString &driverText);

// The settings of every session of this program, as one statement: locks of a site that died
// or lost its network are freed within seconds, no statement waits without end, and the
// server's notes are not printed.
QString sessionSettings();

// Whether the connection to the server is lost for good (libpq says CONNECTION_BAD): every
// statement on it fails until it is opened again.
bool connectionLost(const QSqlDatabase &db);
// The connection's socket, so that its loss is noticed while no statement runs; -1 when none.
int socketOf(const QSqlDatabase &db);
// Reads whatever the server sent unasked (the notice that it shuts down, the end of the
// connection) and says whether the connection still stands.
bool stillConnected(const QSqlDatabase &db);

// Whether the connection is still inside a transaction that failed (every statement after a
// failure is refused, and COMMIT silently rolls back): such a transaction must not count as
// committed.
bool transactionFailed(const QSqlDatabase &db);
// Whether a transaction is open on the connection, failed or not.
bool inTransaction(const QSqlDatabase &db);

// The statements that make the tables, indexes and the text collation in an empty database,
// with the change log and the closed pay periods (logParts()).
QStringList schemaStatements();

// The change log and the closed pay periods, each part with the statements that make it: the
// same tables, and triggers refusing the same writes with the same marker texts, as on SQLite.
// A closed day's refusal also names the day ("... closed through 2008-03-31").
struct LogPart
{
    QString kind; // "table", "index", "trigger", "function" or "column" ("table.column")
    QString name;
    QStringList statements;
    // The database works without it: the log's own guards, and the index of changes by hand
    // (without which the older index of every row serves).
    bool optional = false;
};
QList<LogPart> logParts();
// The parts the connection's database lacks (guards included); false with the reason when it
// cannot be read.
bool missingLogParts(QSqlDatabase &connection, QList<LogPart> *missing, QString *errorString);

// The lock key of one employee's punches (see Transaction::lockEmployees).
int employeeLockKey(const QString &empId);
// Every advisory lock of this program uses this first key, so other programs' locks on the same
// database never meet ours.
constexpr int LockClass = 0x486c; // "Hl"
// The first key of the change log's lock (Engine::holdChangeLog), apart from the employees':
// shared by every change, taken alone by a closing of the pay period.
constexpr int LogLockClass = 0x486d; // "Hm"
// The first key of the lock of an employee ID being given out (Database::lockEmployeeId).
constexpr int IdLockClass = 0x486e; // "Hn"
// The first key of the lock of one site's chain of the change log (the second: hashtext of the
// chain's name).
constexpr int ChainLockClass = 0x486f; // "Ho"

// The statement that sets the change log's sequence past its last row, after rows were copied
// in with their own numbers.
QString continueLogSequence();

} // namespace Postgres
