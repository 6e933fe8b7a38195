// Makes a database of a given size for the scale benchmarks, made as the set-up tool makes it
// and then filled inside SQLite in a few statements: employees with every column filled, and
// time records day after day, each employee once a day, as the terminals would have stored
// them. A file already there for the same size and the same schema is kept, so the large ones
// are made once.
//
//   bench_gendb FOLDER RECORDS EMPLOYEES     prints the path of the file

#include "store/database.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include <cstdio>
#include <sqlite3.h>

using namespace Qt::StringLiterals;

namespace {

bool exec(sqlite3 *db, const QString &sql, const QList<qint64> &values = {})
{
    sqlite3_stmt *statement = nullptr;
    const QByteArray text = sql.toUtf8();
    int rc = sqlite3_prepare_v2(db, text.constData(), int(text.size()), &statement, nullptr);
    for (int i = 0; rc == SQLITE_OK && i < values.size(); ++i)
        rc = sqlite3_bind_int64(statement, i + 1, values[i]);
    while (rc == SQLITE_OK || rc == SQLITE_ROW)
        rc = sqlite3_step(statement);
    if (rc != SQLITE_DONE)
        std::fprintf(stderr, "%s\n  %s\n", sqlite3_errmsg(db), text.constData());
    sqlite3_finalize(statement);
    return rc == SQLITE_DONE;
}

QStringList column(sqlite3 *db, const QString &sql)
{
    QStringList values;
    sqlite3_stmt *statement = nullptr;
    const QByteArray text = sql.toUtf8();
    if (sqlite3_prepare_v2(db, text.constData(), int(text.size()), &statement, nullptr)
        == SQLITE_OK) {
        while (sqlite3_step(statement) == SQLITE_ROW)
            values << QString::fromUtf8(
                reinterpret_cast<const char *>(sqlite3_column_text(statement, 0)));
    }
    sqlite3_finalize(statement);
    return values;
}

// The schema as the set-up tool makes it today, so a file made for an older schema is not
// taken for a current one.
QString schemaTag(const QString &folder)
{
    const QString probe = QDir(folder).filePath(u".schema-probe.mdb"_s);
    for (const QString &suffix : {u""_s, u"-wal"_s, u"-shm"_s})
        QFile::remove(probe + suffix);
    QString error;
    if (!Database::create(probe, u"bench"_s, &error)) {
        std::fprintf(stderr, "cannot create a database: %s\n", qPrintable(error));
        return QString();
    }
    sqlite3 *db = nullptr;
    QStringList schema;
    if (sqlite3_open(QFile::encodeName(probe).constData(), &db) == SQLITE_OK)
        schema = column(db, u"SELECT sql FROM sqlite_master WHERE sql IS NOT NULL ORDER BY name"_s);
    sqlite3_close(db);
    for (const QString &suffix : {u""_s, u"-wal"_s, u"-shm"_s})
        QFile::remove(probe + suffix);
    schema << u"generator 1"_s;
    return QString::fromLatin1(
        QCryptographicHash::hash(schema.join(u'\n').toUtf8(), QCryptographicHash::Sha1)
            .toHex()
            .left(10));
}

bool fill(sqlite3 *db, qint64 records, qint64 employees)
{
    // Indexes are built once at the end, from sorted keys, instead of row by row.
    const QStringList indexes
        = column(db,
                 u"SELECT sql FROM sqlite_master WHERE type = 'index' AND sql IS NOT NULL "
                 "AND tbl_name IN ('employee', 'timesheet')"_s);
    const QStringList names
        = column(db,
                 u"SELECT name FROM sqlite_master WHERE type = 'index' AND sql IS NOT NULL "
                 "AND tbl_name IN ('employee', 'timesheet')"_s);
    bool ok = exec(db, u"PRAGMA journal_mode = OFF"_s) && exec(db, u"PRAGMA synchronous = OFF"_s)
              && exec(db, u"PRAGMA cache_size = -1000000"_s) && exec(db, u"BEGIN"_s);
    for (const QString &name : names)
        ok = ok && exec(db, u"DROP INDEX "_s + name);
    if (ok && employees > 0) {
        ok = exec(
            db,
            u"INSERT INTO employee (emp_id, emp_lname, emp_fname, emp_mname, emp_sex, emp_dob, "
            "emp_apt, emp_address, city, emp_state, zip, emp_home_phone, emp_work_phone, emp_cp, "
            "sss, Job_Description, reg_wage, ot_wage, date_hired, status, Notes) "
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?) "
            "SELECT printf('E%06d', i), 'Lastname' || (i * 7919 % 100003), "
            "'Firstname' || (i * 104729 % 1009), char(65 + i % 26) || '.', "
            "CASE i % 2 WHEN 0 THEN 'F' ELSE 'M' END, "
            "date('1950-01-01', '+' || (i * 131 % 18000) || ' days'), 'Apt ' || (i % 400), "
            "(i % 9000) || ' Long Street Name Avenue', 'City' || (i % 300), 'State' || (i % 50), "
            "printf('%05d', i % 99999), printf('555-%07d', i), printf('556-%07d', i), "
            "printf('557-%07d', i), printf('%03d-%02d-%04d', i % 1000, i % 100, i % 10000), "
            "'Works the line, shift ' || (i % 3) || '; trained on the machines of bay ' || "
            "(i % 40) || '.', 10.0 + i % 7, 15.0 + i % 5, "
            "date('2000-01-01', '+' || (i % 3000) || ' days'), 1, "
            "'Notes about employee ' || i || ', kept by the office.' FROM n"_s,
            {employees});
    }
    // Day after day, each employee once a day: a morning and an afternoon pair, a third pair
    // now and then, and now and then an in time still without its out time.
    if (ok && records > 0) {
        ok = exec(db,
                  u"INSERT INTO timesheet (emp_id, rsdate, in1, out1, in2, out2, in3, out3) "
                  "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < ?1), "
                  "r(i, e, d, s) AS (SELECT i, i % ?2, i / ?2, 25200 + (i * 7919) % 5400 FROM n) "
                  "SELECT printf('E%06d', e + 1), date('2000-01-03', '+' || d || ' days'), "
                  "time(s, 'unixepoch'), time(s + 14400 + (i % 50) * 60, 'unixepoch'), "
                  "time(s + 18000, 'unixepoch'), time(s + 32400 + (i % 40) * 60, 'unixepoch'), "
                  "CASE WHEN i % 9 = 0 OR i % 97 = 0 THEN time(s + 36000, 'unixepoch') END, "
                  "CASE WHEN i % 9 = 0 THEN time(s + 41400, 'unixepoch') END FROM r"_s,
                  {records - 1, std::max<qint64>(1, employees)});
    }
    for (const QString &index : indexes)
        ok = ok && exec(db, index);
    ok = ok && exec(db, u"COMMIT"_s) && exec(db, u"ANALYZE"_s)
         && exec(db, u"PRAGMA journal_mode = WAL"_s);
    return ok;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (argc != 4) {
        std::fprintf(stderr, "usage: bench_gendb FOLDER RECORDS EMPLOYEES\n");
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    const qint64 records = QByteArray(argv[2]).toLongLong();
    const qint64 employees = QByteArray(argv[3]).toLongLong();
    if (!QDir().mkpath(folder)) {
        std::fprintf(stderr, "cannot make %s\n", argv[1]);
        return 1;
    }
    const QString tag = schemaTag(folder);
    if (tag.isEmpty())
        return 1;
    const QString path = QDir(folder).absoluteFilePath(
        u"bench-%1r-%2e-%3.mdb"_s.arg(records).arg(employees).arg(tag));
    if (QFile::exists(path)) {
        std::printf("%s\n", qPrintable(path));
        return 0;
    }

    // Made under another name and renamed when whole, so a broken run leaves no file that
    // looks finished.
    const QString partial = path + u".partial"_s;
    for (const QString &suffix : {u""_s, u"-wal"_s, u"-shm"_s, u"-journal"_s})
        QFile::remove(partial + suffix);
    QString error;
    if (!Database::create(partial, u"bench"_s, &error)) {
        std::fprintf(stderr, "cannot create %s: %s\n", qPrintable(partial), qPrintable(error));
        return 1;
    }
    QElapsedTimer timer;
    timer.start();
    sqlite3 *db = nullptr;
    const bool ok = sqlite3_open(QFile::encodeName(partial).constData(), &db) == SQLITE_OK
                    && fill(db, records, employees);
    sqlite3_close(db);
    if (!ok || !QFile::rename(partial, path)) {
        std::fprintf(stderr, "cannot fill %s\n", qPrintable(partial));
        return 1;
    }
    std::fprintf(stderr,
                 "made %s (%lld records, %lld employees) in %.1f s\n",
                 qPrintable(path),
                 static_cast<long long>(records),
                 static_cast<long long>(employees),
                 timer.elapsed() / 1000.0);
    std::printf("%s\n", qPrintable(path));
    return 0;
}
