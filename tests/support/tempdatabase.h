#pragma once

#include "database.h"
#include "fakeclock.h"

#include <QSqlDatabase>
#include <QTemporaryDir>
#include <QVariant>
#include <QVariantList>

// A fresh database file in a temporary folder, made as the set-up tool makes it.
class TempDatabase
{
public:
    // `adminPassword` is stored as it is given: pass MakeAdminPasswordHash(...) for the hash
    // form, a plain text for the legacy form, a null QVariant for NULL.
    explicit TempDatabase(const QVariant &adminPassword = hashOf(QStringLiteral("secret")));

    bool isValid() const { return mValid; }
    QString path() const { return mPath; }
    QString folder() const { return mDir.path(); }

    // The hash of `password`, made once per text and kept (hashing is slow on purpose).
    static QString hashOf(const QString &password);

private:
    QTemporaryDir mDir;
    QString mPath;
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
