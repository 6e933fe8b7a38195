#pragma once

#include "fakeclock.h"
#include "store/database.h"

#include <QSqlDatabase>
#include <QTemporaryDir>
#include <QVariant>
#include <QVariantList>

// The engine the database tests of this run use. A suite registered a second time with
// HORALINE_TEST_ENGINE=postgresql runs the same test body on fresh databases of the PostgreSQL
// cluster that scripts/test.sh starts (HORALINE_TEST_POSTGRESQL names it); otherwise on
// SQLite files.
namespace TestEngine {
bool isPostgres();
// "SQLite" or "PostgreSQL", for messages.
QString name();
// The cluster's own database and the password of its user (PostgreSQL runs only).
QString clusterAddress();
QString clusterPassword();
// The cluster's password on PostgreSQL runs, empty on SQLite runs.
QString clusterPasswordOrEmpty();
// The folder of the cluster's socket, and its port (PostgreSQL runs only).
QString clusterSocketFolder();
int clusterPort();
// The cluster's data folder (PostgreSQL runs only).
QString clusterDataFolder();
// Makes an empty PostgreSQL database on the cluster and gives its address; empty on failure.
QString createEmptyDatabase();
void dropDatabase(const QString &address);
// Runs SQL (one or more statements) on the database at `address` on a connection of its own,
// as someone working behind the program's back would: the error text, empty when it ran. A
// SQLite file is opened with the sqlite3 library itself. As the cluster's superuser (PostgreSQL
// only), it may do what only an administrator of the database server could.
QString execBehindTheProgram(const QString &address, const QString &sql, bool superuser = false);
bool execAsSuperuser(const QString &address, const QString &sql);
// Where punches take the database's clock (PostgreSQL), the clock of the test database at
// `address` made to stand where `clock` stands, and to move with it: the tests' fixed moments
// hold for punches there too. Nothing on SQLite, where punches read the fake clock itself.
bool followClock(const QString &address, FakeClock &clock);
// The same for a server process's clock that runs from `from` at the moment `startMs` (ms since
// the epoch).
bool runClockFrom(const QString &address, const QDateTime &from, qint64 startMs);
} // namespace TestEngine

// A fresh database made as the set-up tool makes it: a file in a temporary folder, or a new
// database on the PostgreSQL test cluster (dropped again at the end).
class TempDatabase
{
public:
    // `adminPassword` is stored as it is given: pass makeAdminPasswordHash(...) for the hash
    // form, a plain text for the legacy form, a null QVariant for NULL.
    explicit TempDatabase(const QVariant &adminPassword = hashOf(QStringLiteral("secret")));
    ~TempDatabase();

    TempDatabase(const TempDatabase &) = delete;
    TempDatabase &operator=(const TempDatabase &) = delete;

    bool isValid() const { return mValid; }
    // The file, or the postgresql:// address: what the Database setting names.
    QString path() const { return mPath; }
    // The password the database wants (DbPassword); empty for SQLite.
    QString password() const { return mPassword; }
    // A temporary folder of the test's own (settings files, exports).
    QString folder() const { return mDir.path(); }
    // Opens `db` on this database.
    bool open(Database &db) const;

    // The hash of `password`, made once per text and kept (hashing is slow on purpose).
    static QString hashOf(const QString &password);

private:
    QTemporaryDir mDir;
    QString mPath;
    QString mPassword;
    bool mValid = false;
};

// A fresh database with its connection open and a clock that stands still: enough for the
// rules and the store, without any window or seam that needs a display.
struct TestStore
{
    explicit TestStore(const QVariant &adminPassword
                       = TempDatabase::hashOf(QStringLiteral("secret")));

    TempDatabase database;
    FakeClock clock;
    Database db;
};

// Runs one statement with bound values on the connection; false on failure (with
// QWARN of the reason).
bool execSql(Database &db, const QString &sql, const QVariantList &values = {});
// The first column of the first row of a query, or an invalid QVariant.
QVariant queryValue(Database &db, const QString &sql, const QVariantList &values = {});
// Every row of a query, each as a list of its values.
QList<QVariantList> queryRows(Database &db, const QString &sql, const QVariantList &values = {});

// Adds an employee with the given ID and names (others NULL unless given as column/value pairs).
bool addEmployee(Database &db,
                 const QVariant &id,
                 const QVariant &lastName,
                 const QVariant &firstName,
                 const QVariantMap &more = {});
// Adds a time record; the date as a QDate, slots as text or null QVariants.
bool addTimesheet(Database &db,
                  const QString &empId,
                  const QDate &day,
                  const QVariantList &slotValues);
