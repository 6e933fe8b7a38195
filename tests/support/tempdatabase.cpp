#include "tempdatabase.h"

#include "rules/password.h"
#include "store/postgres.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QSettings>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTest>

#include <cstdio>
#include <cstdlib>
#include <sqlite3.h>

using namespace Qt::StringLiterals;

namespace TestEngine {

namespace {

const QString MaintenanceConnection = u"test-cluster"_s;

// A PostgreSQL run without a cluster cannot test anything: it ends as skipped (CTest is told
// that 77 means so), never as passed.
void requireCluster()
{
    if (!qEnvironmentVariableIsEmpty("HORALINE_TEST_POSTGRESQL"))
        return;
    fprintf(stderr,
            "No PostgreSQL test cluster: HORALINE_TEST_POSTGRESQL is not set. scripts/test.sh "
            "starts one; this run is skipped.\n");
    fflush(stderr);
    std::_Exit(77);
}

// The connection on which databases are made and dropped; opened once per test program.
bool maintenance(QSqlDatabase *db)
{
    requireCluster();
    if (!QSqlDatabase::contains(MaintenanceConnection)) {
        QString reason;
        const auto address = Postgres::Address::parse(clusterAddress(), &reason);
        if (!address
            || !Postgres::connect(MaintenanceConnection, *address, clusterPassword(), &reason)) {
            qWarning("TestEngine: %s", qPrintable(reason));
            return false;
        }
    }
    *db = QSqlDatabase::database(MaintenanceConnection, false);
    return db->isOpen();
}

} // namespace

bool isPostgres()
{
    return qEnvironmentVariable("HORALINE_TEST_ENGINE") == u"postgresql"_s;
}

QString name()
{
    return isPostgres() ? u"PostgreSQL"_s : u"SQLite"_s;
}

QString clusterAddress()
{
    requireCluster();
    return qEnvironmentVariable("HORALINE_TEST_POSTGRESQL");
}

QString clusterPassword()
{
    return qEnvironmentVariable("HORALINE_TEST_POSTGRESQL_PASSWORD");
}

QString clusterPasswordOrEmpty()
{
    return isPostgres() ? clusterPassword() : QString();
}

QString clusterSocketFolder()
{
    return qEnvironmentVariable("HORALINE_TEST_POSTGRESQL_SOCKET");
}

int clusterPort()
{
    return qEnvironmentVariableIntValue("HORALINE_TEST_POSTGRESQL_PORT");
}

QString clusterDataFolder()
{
    return qEnvironmentVariable("HORALINE_TEST_POSTGRESQL_FOLDER") + u"/data"_s;
}

QString createEmptyDatabase()
{
    static int counter = 0;
    QSqlDatabase db;
    if (!maintenance(&db))
        return QString();
    const QString name
        = u"horaline_test_%1_%2"_s.arg(QCoreApplication::applicationPid()).arg(++counter);
    QSqlQuery query(db);
    if (!query.exec(u"CREATE DATABASE %1"_s.arg(name))) {
        qWarning("TestEngine: %s", qPrintable(query.lastError().text()));
        return QString();
    }
    QString address = clusterAddress();
    address.truncate(address.lastIndexOf(u'/') + 1);
    return address + name;
}

void dropDatabase(const QString &address)
{
    QSqlDatabase db;
    if (address.isEmpty() || !maintenance(&db))
        return;
    const QString name = address.mid(address.lastIndexOf(u'/') + 1);
    QSqlQuery query(db);
    // FORCE: a connection a failed test left open does not keep the database alive.
    if (!query.exec(u"DROP DATABASE IF EXISTS %1 WITH (FORCE)"_s.arg(name)))
        qWarning("TestEngine: %s", qPrintable(query.lastError().text()));
}

namespace {

QString execOnFile(const QString &path, const QString &sql)
{
    sqlite3 *db = nullptr;
    QString error;
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READWRITE, nullptr)
        != SQLITE_OK) {
        error = QString::fromUtf8(sqlite3_errmsg(db));
    } else {
        char *message = nullptr;
        if (sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, &message) != SQLITE_OK) {
            error = QString::fromUtf8(message ? message : "failed");
            sqlite3_free(message);
        }
    }
    sqlite3_close(db);
    return error;
}

} // namespace

QString execBehindTheProgram(const QString &address, const QString &sql, bool superuser)
{
    if (!Postgres::Address::isAddress(address))
        return execOnFile(address, sql);
    requireCluster();
    QString reason;
    auto parsed = Postgres::Address::parse(address, &reason);
    if (!parsed)
        return reason;
    // The cluster's superuser has the password of the run, as the tests' own user.
    if (superuser)
        parsed->user = u"postgres"_s;
    const QString name = u"test-behind"_s;
    if (!Postgres::connect(name, *parsed, clusterPassword(), &reason))
        return reason;
    {
        QSqlDatabase db = QSqlDatabase::database(name, false);
        {
            QSqlQuery query(db);
            // Not prepared: several statements may go at once, in one transaction.
            if (!query.exec(sql))
                reason = query.lastError().text();
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return reason;
}

namespace {

// The database's clock of a test database, replaced by one that stands at the moment the table
// holds (`fixed`) or runs `shift` away from the real one.
bool fakeDatabaseClock(const QString &address, const QString &setting)
{
    const QString sql
        = u"CREATE TABLE IF NOT EXISTS horaline_test_clock (fixed timestamp, shift interval); "
          "CREATE OR REPLACE FUNCTION horaline_now() RETURNS timestamp LANGUAGE sql VOLATILE AS "
          "$$ SELECT coalesce((SELECT fixed FROM horaline_test_clock LIMIT 1), (clock_timestamp() "
          "AT TIME ZONE coalesce((SELECT time_zone FROM business_clock WHERE id = 1), "
          "current_setting('TimeZone'))) + coalesce((SELECT shift FROM horaline_test_clock LIMIT "
          "1), interval '0')) $$; "
          "DELETE FROM horaline_test_clock; "_s
          + setting;
    const QString error = execBehindTheProgram(address, sql);
    if (!error.isEmpty())
        qWarning("TestEngine: the database's clock: %s", qPrintable(error));
    return error.isEmpty();
}

QString timestampText(const QDateTime &moment)
{
    return u"timestamp '%1'"_s.arg(moment.toString(u"yyyy-MM-dd HH:mm:ss.zzz"_s));
}

} // namespace

bool followClock(const QString &address, FakeClock &clock)
{
    if (!isPostgres())
        return true;
    auto follow = [address](const QDateTime &now) {
        return fakeDatabaseClock(
            address,
            u"INSERT INTO horaline_test_clock (fixed) VALUES (%1)"_s.arg(timestampText(now)));
    };
    if (!follow(clock.now()))
        return false;
    clock.setFollower([follow](const QDateTime &now) { follow(now); });
    return true;
}

bool runClockFrom(const QString &address, const QDateTime &from, qint64 startMs)
{
    if (!isPostgres())
        return true;
    return fakeDatabaseClock(
        address,
        u"INSERT INTO horaline_test_clock (shift) SELECT %1 - (to_timestamp(%2 / 1000.0) AT TIME "
        "ZONE coalesce((SELECT time_zone FROM business_clock WHERE id = 1), "
        "current_setting('TimeZone')))"_s.arg(timestampText(from))
            .arg(startMs));
}

bool execAsSuperuser(const QString &address, const QString &sql)
{
    const QString error = execBehindTheProgram(address, sql, true);
    if (!error.isEmpty())
        qWarning("%s: %s", qPrintable(sql), qPrintable(error));
    return error.isEmpty();
}

} // namespace TestEngine

TempDatabase::TempDatabase(const QVariant &adminPassword)
{
    QString reason;
    if (TestEngine::isPostgres()) {
        mPath = TestEngine::createEmptyDatabase();
        mPassword = TestEngine::clusterPassword();
        mValid = !mPath.isEmpty() && Database::create(mPath, QString(), &reason, mPassword);
    } else {
        mPath = mDir.filePath(u"punched.mdb"_s);
        mValid = mDir.isValid() && Database::create(mPath, QString(), &reason);
    }
    if (!mValid) {
        qWarning("TempDatabase: %s", qPrintable(reason));
        return;
    }
    // The command-line tool, run with this folder as its program folder, finds the database
    // and its password in the settings file beside it, as a site's would.
    if (TestEngine::isPostgres()) {
        QSettings ini(QDir(folder()).filePath(u"horaline.ini"_s), QSettings::IniFormat);
        ini.setValue(u"Database"_s, mPath);
        ini.setValue(u"DbPassword"_s, mPassword);
    }
    // Database::create stores the given text; the fixture needs NULL too.
    Database db(u"temp-fixture"_s);
    mValid = open(db) && execSql(db, u"UPDATE admin SET password = ?"_s, {adminPassword});
}

TempDatabase::~TempDatabase()
{
    if (TestEngine::isPostgres())
        TestEngine::dropDatabase(mPath);
}

bool TempDatabase::open(Database &db) const
{
    if (db.open(mPath, mPassword))
        return true;
    qWarning("TempDatabase: %s", qPrintable(db.errorString()));
    return false;
}

QString TempDatabase::hashOf(const QString &password)
{
    static QHash<QString, QString> hashes;
    auto it = hashes.find(password);
    if (it == hashes.end())
        it = hashes.insert(password, makeAdminPasswordHash(password));
    return it.value();
}

TestStore::TestStore(const QVariant &adminPassword)
    : database(adminPassword)
    , db(QStringLiteral("test-store"))
{
    database.open(db);
    if (database.isValid())
        TestEngine::followClock(database.path(), clock);
}

namespace {

bool run(QSqlQuery &query, const QString &sql, const QVariantList &values)
{
    // PostgreSQL prepares only queries and changes of rows, not BEGIN, SET or ALTER TABLE.
    if (values.isEmpty() && query.driver()->dbmsType() == QSqlDriver::PostgreSQL) {
        if (query.exec(sql))
            return true;
        qWarning("%s: %s", qPrintable(sql), qPrintable(query.lastError().text()));
        return false;
    }
    if (!query.prepare(sql)) {
        qWarning("%s: %s", qPrintable(sql), qPrintable(query.lastError().text()));
        return false;
    }
    for (const QVariant &value : values)
        query.addBindValue(value.typeId() == QMetaType::QDate ? value.toDate().toString(Qt::ISODate)
                                                              : value);
    if (!query.exec()) {
        qWarning("%s: %s", qPrintable(sql), qPrintable(query.lastError().text()));
        return false;
    }
    return true;
}

} // namespace

bool execSql(Database &db, const QString &sql, const QVariantList &values)
{
    QSqlQuery query(db.connection());
    return run(query, sql, values);
}

QVariant queryValue(Database &db, const QString &sql, const QVariantList &values)
{
    QSqlQuery query(db.connection());
    if (!run(query, sql, values) || !query.next())
        return QVariant(QMetaType(QMetaType::UnknownType));
    return query.value(0);
}

QList<QVariantList> queryRows(Database &db, const QString &sql, const QVariantList &values)
{
    QList<QVariantList> rows;
    QSqlQuery query(db.connection());
    if (!run(query, sql, values))
        return rows;
    while (query.next()) {
        QVariantList row;
        for (int i = 0; i < query.record().count(); ++i)
            row << (query.value(i).isNull() ? QVariant() : query.value(i));
        rows << row;
    }
    return rows;
}

bool addEmployee(Database &db,
                 const QVariant &id,
                 const QVariant &lastName,
                 const QVariant &firstName,
                 const QVariantMap &more)
{
    QStringList columns{u"emp_id"_s, u"emp_lname"_s, u"emp_fname"_s};
    QVariantList values{id, lastName, firstName};
    for (auto it = more.begin(); it != more.end(); ++it) {
        columns << it.key();
        values << it.value();
    }
    QStringList marks;
    for (int i = 0; i < columns.size(); ++i)
        marks << u"?"_s;
    return execSql(
        db,
        u"INSERT INTO employee (%1) VALUES (%2)"_s.arg(columns.join(u", "_s), marks.join(u", "_s)),
        values);
}

bool addTimesheet(Database &db,
                  const QString &empId,
                  const QDate &day,
                  const QVariantList &slotValues)
{
    QVariantList values{empId, day};
    for (int i = 0; i < 6; ++i)
        values << (i < slotValues.size() ? slotValues[i] : QVariant());
    return execSql(db,
                   u"INSERT INTO timesheet (emp_id, rsdate, in1, out1, in2, out2, in3, out3) "
                   "VALUES (?, ?, ?, ?, ?, ?, ?, ?)"_s,
                   values);
}
