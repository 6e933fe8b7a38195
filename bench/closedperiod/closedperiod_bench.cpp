// Closing a long period: the digest of every closed day written into the closing's log row,
// the size of that row, and checking the closed days again, on a database of years of records.
//
//   closedperiod_bench [--years N] [--employees M]   (10 years, 50 employees by default)

#include "store/changelog.h"
#include "store/closedperiod.h"
#include "store/database.h"
#include "tests/support/tempdatabase.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

int option(const QStringList &arguments, const QString &name, int fallback)
{
    const qsizetype at = arguments.indexOf(name);
    return at > 0 && at + 1 < arguments.size() ? arguments[at + 1].toInt() : fallback;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const int years = option(app.arguments(), u"--years"_s, 10);
    const int employees = option(app.arguments(), u"--employees"_s, 50);

    TempDatabase database(QVariant(u"bench"_s));
    Database db(u"bench"_s);
    if (!database.isValid() || !db.open(database.path(), database.password())) {
        std::fprintf(stderr, "cannot set up the database\n");
        return 1;
    }
    const QDate first(2000, 1, 3);
    const QDate last = first.addYears(years).addDays(-1);
    db.setChangeClock([&] { return QDateTime(last.addDays(1), QTime(12, 0)); });

    // One record per employee and working day, as a shop of that size keeps.
    qint64 records = 0;
    if (!execSql(db, TestEngine::isPostgres() ? u"BEGIN"_s : u"BEGIN IMMEDIATE"_s))
        return 1;
    for (QDate day = first; day <= last; day = day.addDays(1)) {
        if (day.dayOfWeek() > 5)
            continue;
        for (int e = 0; e < employees; ++e) {
            if (!addTimesheet(db,
                              u"E%1"_s.arg(e, 3, 10, QLatin1Char('0')),
                              day,
                              {u"08:00:00"_s, u"12:00:00"_s, u"13:00:00"_s, u"17:00:00"_s}))
                return 1;
            ++records;
        }
    }
    if (!execSql(db, u"COMMIT"_s))
        return 1;

    QElapsedTimer timer;
    timer.start();
    QString error;
    if (!ClosedPeriod::close(db, last, &error)) {
        std::fprintf(stderr, "close: %s\n", qPrintable(error));
        return 1;
    }
    const qint64 closeMs = timer.elapsed();
    const qint64 rowBytes
        = queryValue(db, u"SELECT length(new_values) FROM change_log ORDER BY seq DESC LIMIT 1"_s)
              .toLongLong();

    timer.restart();
    const ClosedPeriod::DaysCheck check = ClosedPeriod::checkClosedDays(db);
    const qint64 checkMs = timer.elapsed();
    if (!check.intact()) {
        std::fprintf(stderr, "the closed days do not verify\n");
        return 1;
    }
    std::printf("%s: %d years, %d employees, %lld records\n",
                qPrintable(TestEngine::name()),
                years,
                employees,
                records);
    std::printf("  close (digest of every day):  %lld ms\n", closeMs);
    std::printf("  its log row's new values:      %lld bytes\n", rowBytes);
    std::printf("  period verify (check again):   %lld ms\n", checkMs);
    return 0;
}
