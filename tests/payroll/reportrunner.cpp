// A server's payroll runs for the test of several servers on one database: runs the summary and
// the detailed report of the employees named on the command line into the work tables, again
// and again, and checks each time that the rows read back are exactly that run's. Prints "ok"
// and exits 0, or names the first run that read another's rows and exits 1. The database
// password comes from the environment, never from the command line.
#include "rules/payrollrun.h"
#include "store/database.h"

#include <QCoreApplication>
#include <QSet>

#include <cstdio>

using namespace Qt::StringLiterals;

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    if (arguments.size() < 4) {
        std::fputs("usage: reportrunner DATABASE ROUNDS EMPLOYEE...\n", stderr);
        return 2;
    }
    Database db(u"runner"_s);
    if (!db.open(arguments[1], qEnvironmentVariable("HORALINE_TEST_POSTGRESQL_PASSWORD"))) {
        std::fprintf(stderr, "reportrunner: %s\n", qPrintable(db.errorString()));
        return 2;
    }
    const int rounds = arguments[2].toInt();
    QList<ReportEmployee> employees;
    QSet<QString> ids;
    for (const QString &id : arguments.mid(3)) {
        employees << ReportEmployee{id, id};
        ids.insert(id);
    }
    const QDate from(2008, 3, 3);
    const QDate to(2008, 3, 9);
    for (int round = 0; round < rounds; ++round) {
        StoredRows summary;
        QString failure;
        RunResult result = runIntoWorkTable(
            db,
            u"summary"_s,
            [&](const RowSink &sink) { return runSummary(db, employees, from, to, sink); },
            &summary,
            &failure);
        if (!failure.isEmpty() || !result.ok()) {
            std::fprintf(stderr,
                         "reportrunner: summary: %s%s\n",
                         qPrintable(failure),
                         qPrintable(result.reason()));
            return 2;
        }
        QSet<QString> seen;
        const int idColumn = int(summary.columns.indexOf(u"emp_id"_s));
        for (const QVariantList &row : std::as_const(summary.rows))
            seen.insert(row.value(idColumn).toString());
        if (summary.rows.size() != employees.size() || seen != ids) {
            std::printf("round %d: the summary read %d rows of %s\n",
                        round,
                        int(summary.rows.size()),
                        qPrintable(QStringList(seen.values()).join(u' ')));
            return 1;
        }

        StoredRows details;
        const std::optional<ReportEmployee> first = employees.first();
        result = runIntoWorkTable(
            db,
            u"details"_s,
            [&](const RowSink &sink) { return runDetail(db, first, from, to, sink, nullptr); },
            &details,
            &failure);
        if (!failure.isEmpty() || !result.ok()) {
            std::fprintf(stderr,
                         "reportrunner: details: %s%s\n",
                         qPrintable(failure),
                         qPrintable(result.reason()));
            return 2;
        }
        const int detailId = int(details.columns.indexOf(u"emp_id"_s));
        for (const QVariantList &row : std::as_const(details.rows)) {
            if (row.value(detailId).toString() != first->id) {
                std::printf("round %d: the details read a row of %s\n",
                            round,
                            qPrintable(row.value(detailId).toString()));
                return 1;
            }
        }
        // One record a day, five days, one pair each.
        if (details.rows.size() != 5) {
            std::printf("round %d: the details read %d rows\n", round, int(details.rows.size()));
            return 1;
        }
    }
    std::puts("ok");
    return 0;
}
