// A summary run over 1,000 employees with a year of time records each, against the floor: a bare
// indexed read of the same rows through Qt SQL, measured in the same run.
//
//   bench_payroll [employees]

#include "rules/payrollrun.h"
#include "store/database.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>
#include <cstdio>
#include <sys/resource.h>

using namespace Qt::StringLiterals;

namespace {

// The one year that every time record is filled in and that both the floor read and the summary
// run cover, so both measure the same rows.
const QDate From(2008, 1, 1);
const QDate To(2008, 12, 31);

// Formats minutes past midnight plus seconds as HH:mm:ss, for example clock(7 * 60 + 5, 3) gives
// "07:05:03". Hours are not wrapped at 24, so callers keep minutes below 24 * 60.
QString clock(int minutes, int seconds = 0)
{
    return u"%1:%2:%3"_s.arg(minutes / 60, 2, 10, QChar(u'0'))
        .arg(minutes % 60, 2, 10, QChar(u'0'))
        .arg(seconds, 2, 10, QChar(u'0'));
}

// Adds one employee row, then one record per weekday of the year. 2008 has 262 weekdays, so 1000
// employees give 262000 records. *rows counts only the records whose insert succeeded.
bool fill(Database &db, int employees, qint64 *rows)
{
    QSqlQuery query(db.connection());
    // Every later statement on this connection runs inside this transaction, including those of
    // the two prepared queries.
    if (!query.exec(u"BEGIN IMMEDIATE"_s))
        return false;
    QSqlQuery employee(db.connection());
    employee.prepare(
        u"INSERT INTO employee (emp_id, emp_lname, emp_fname, reg_wage, ot_wage) VALUES (?, ?, ?, ?, ?)"_s);
    QSqlQuery record(db.connection());
    record.prepare(
        u"INSERT INTO timesheet (emp_id, rsdate, in1, out1, in2, out2, in3, out3) VALUES (?, ?, ?, ?, ?, ?, ?, ?)"_s);
    *rows = 0;
    for (int e = 0; e < employees; ++e) {
        const QString id = u"E%1"_s.arg(e + 1, 4, 10, QChar(u'0'));
        employee.addBindValue(id);
        employee.addBindValue(u"Last%1"_s.arg(e));
        employee.addBindValue(u"First%1"_s.arg(e));
        // The wages vary with the index: the regular wage runs from 10 to 16 and the overtime wage
        // from 15 to 19.
        employee.addBindValue(10.0 + e % 7);
        employee.addBindValue(15.0 + e % 5);
        if (!employee.exec())
            return false;
        for (QDate day = From; day <= To; day = day.addDays(1)) {
            if (day.dayOfWeek() > 5)
                continue;
            // The start time lies between 07:00 and 08:29, shifted by the employee and the day of
            // the month. For example, e = 3 on day 10 gives 7:13.
            const int start = 7 * 60 + (e + day.day()) % 90;
            record.addBindValue(id);
            record.addBindValue(day.toString(Qt::ISODate));
            record.addBindValue(clock(start, e % 60));
            // out1 is 4 hours plus day % 50 minutes after the start, and its seconds field holds
            // the month number.
            record.addBindValue(clock(start + 4 * 60 + day.day() % 50, day.month()));
            record.addBindValue(clock(start + 5 * 60));
            record.addBindValue(clock(start + 9 * 60 + e % 40));
            // A third pair now and then, and an unpaired in time on the first of the month.
            record.addBindValue(day.day() % 9 == 0 ? QVariant(clock(start + 10 * 60)) : QVariant());
            record.addBindValue(day.day() % 9 == 0 && day.day() != 1
                                    ? QVariant(clock(start + 11 * 60 + 30))
                                    : QVariant());
            if (!record.exec())
                return false;
            ++*rows;
        }
    }
    // The COMMIT goes through the query that began the transaction, which ends the single write
    // transaction of the whole fill.
    return query.exec(u"COMMIT"_s);
}

// The floor: the same rows, read with one bound indexed query per employee and every value
// touched, nothing computed.
double floorRead(Database &db, const QStringList &ids, qint64 *rows)
{
    QElapsedTimer timer;
    timer.start();
    QSqlQuery query(db.connection());
    query.setForwardOnly(true);
    query.prepare(u"SELECT emp_id, rsdate, in1, out1, in2, out2, in3, out3 FROM timesheet "
                  "WHERE emp_id = ? AND rsdate >= ? AND rsdate <= ?"_s);
    qint64 count = 0;
    qint64 chars = 0;
    for (const QString &id : ids) {
        // The three values are bound again for each employee in placeholder order, because each
        // exec consumes the previous bindings.
        query.addBindValue(id);
        query.addBindValue(From.toString(Qt::ISODate));
        query.addBindValue(To.toString(Qt::ISODate));
        query.exec();
        while (query.next()) {
            for (int c = 0; c < 8; ++c)
                chars += query.value(c).toString().size();
            ++count;
        }
    }
    *rows = count;
    const double seconds = timer.nsecsElapsed() / 1e9;
    // A total of zero means no value came back at all, so the time measured no real read.
    if (chars == 0)
        std::fputs("no values read\n", stderr);
    return seconds;
}

// Returns the elapsed seconds, or -1 with *error set. The work table is emptied and filled through
// runSummary's sink inside one transaction, and the commit is included in the time.
double summaryRun(Database &db, const QList<ReportEmployee> &employees, QString *error)
{
    QElapsedTimer timer;
    timer.start();
    // As the payroll window runs it: one transaction, the table emptied, one row per employee.
    Transaction transaction(db);
    WorkTable summary(db, u"summary"_s);
    if (!summary.clear()) {
        *error = summary.errorString();
        return -1;
    }
    const RunResult result = runSummary(db, employees, From, To, summary.sink());
    if (!result.ok()) {
        *error = result.reason();
        return -1;
    }
    if (!transaction.commit()) {
        *error = transaction.errorString();
        return -1;
    }
    return timer.nsecsElapsed() / 1e9;
}

// On Linux, ru_maxrss is in KiB and is the process's high-water mark, so a later reading is never
// below an earlier one.
long peakRssKiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    // A non-numeric argument makes atoi return 0, which is then raised to 1.
    const int employeeCount = argc > 1 ? std::max(1, atoi(argv[1])) : 1000;

    QTemporaryDir dir;
    const QString path = dir.filePath(u"punched.mdb"_s);
    QString error;
    if (!Database::create(path, u"x"_s, &error)) {
        out << "create: " << error << Qt::endl;
        return 1;
    }
    Database db(u"bench"_s);
    if (!db.open(path)) {
        out << "open: " << db.errorString() << Qt::endl;
        return 1;
    }
    qint64 stored = 0;
    QElapsedTimer fillTimer;
    fillTimer.start();
    if (!fill(db, employeeCount, &stored)) {
        out << "fill failed" << Qt::endl;
        return 1;
    }
    out << "employees " << employeeCount << ", time records " << stored << " (filled in "
        << fillTimer.elapsed() / 1000.0 << " s)" << Qt::endl;
    // The peak taken here separates the memory used by filling from what the timed runs add later.
    const long rssAfterFill = peakRssKiB();

    QStringList ids;
    QList<ReportEmployee> employees;
    for (int e = 0; e < employeeCount; ++e) {
        // These are the same IDs that fill wrote, since both pad e + 1 to four digits.
        const QString id = u"E%1"_s.arg(e + 1, 4, 10, QChar(u'0'));
        ids << id;
        employees << ReportEmployee{id, QString()};
    }

    // Warm the page cache once, then alternate the two so neither gets the warmer file.
    qint64 rows = 0;
    // The time of this first read is thrown away; its only purpose is to load the file's pages
    // into the cache.
    floorRead(db, ids, &rows);
    double bestFloor = 1e9;
    double bestSummary = 1e9;
    // Each of the three rounds runs the floor and then the summary, and only the fastest time of
    // each is kept.
    for (int round = 0; round < 3; ++round) {
        bestFloor = std::min(bestFloor, floorRead(db, ids, &rows));
        const double seconds = summaryRun(db, employees, &error);
        if (seconds < 0) {
            out << "summary failed: " << error << Qt::endl;
            return 1;
        }
        bestSummary = std::min(bestSummary, seconds);
    }

    out << "floor (bare indexed read, " << rows << " rows): " << bestFloor << " s" << Qt::endl;
    out << "summary run (rule + work table):        " << bestSummary << " s" << Qt::endl;
    // The target of 2 is only printed; the exit code stays 0 whatever the ratio is.
    out << "ratio summary / floor: " << bestSummary / bestFloor << " (target <= 2)" << Qt::endl;
    out << "peak RSS: " << peakRssKiB() / 1024.0 << " MiB (after filling: " << rssAfterFill / 1024.0
        << " MiB)" << Qt::endl;
    return 0;
}
