// A punch's latency while the database is being backed up, against the same punches without a
// backup, in one run on one database: punches on this thread as the listener makes them, copies
// made one after another on a second thread as the scheduled backup makes them. The rounds
// without a copy come before and after those with one, so a machine that slows down or speeds up
// meanwhile shows as a difference between the two baselines.
//
//   backup_bench [--rows N] [--punches N]

#include "common/clock.h"
#include "rules/punch.h"
#include "store/backup.h"
#include "store/database.h"
#include "tests/support/testdatabase.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <thread>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

constexpr int Employees = 50;

QString employeeId(int i)
{
    return u"E%1"_s.arg(i, 2, 10, QLatin1Char('0'));
}

// A new day every 6 * Employees punches, so no day is ever full.
class DayClock final : public seam::Clock
{
public:
    QDateTime now() const override
    {
        const qint64 n = mCalls++;
        return QDateTime(QDate(2030, 1, 1).addDays(n / (6 * Employees)),
                         QTime(8, 0).addSecs(int(n % (6 * Employees))));
    }

private:
    mutable qint64 mCalls = 0;
};

struct Samples
{
    std::vector<double> micros;

    double percentile(double p) const
    {
        if (micros.empty())
            return 0;
        std::vector<double> sorted = micros;
        std::sort(sorted.begin(), sorted.end());
        const size_t index = std::min(sorted.size() - 1, size_t(p / 100.0 * sorted.size()));
        return sorted[index];
    }
};

bool punchRound(Database &db, const DayClock &clock, int punches, int *next, Samples *samples)
{
    for (int i = 0; i < punches; ++i) {
        QElapsedTimer timer;
        timer.start();
        QString reason;
        if (!recordPunch(db, clock, employeeId((*next)++ % Employees), &reason)) {
            std::fprintf(stderr, "punch failed: %s\n", qPrintable(reason));
            return false;
        }
        samples->micros.push_back(timer.nsecsElapsed() / 1000.0);
    }
    return true;
}

void printRow(const char *name, const Samples &samples)
{
    std::printf("| %-26s | %6zu | %9.0f | %9.0f | %9.0f |\n",
                name,
                samples.micros.size(),
                samples.percentile(50),
                samples.percentile(99),
                samples.percentile(100));
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    int rows = 400000;
    int punches = 300;
    const QStringList arguments = app.arguments();
    for (int i = 1; i + 1 < arguments.size(); i += 2) {
        if (arguments[i] == u"--rows"_s)
            rows = arguments[i + 1].toInt();
        else if (arguments[i] == u"--punches"_s)
            punches = arguments[i + 1].toInt();
    }

    TempDatabase database;
    if (!database.isValid())
        return 1;
    Database db(u"bench"_s);
    if (!db.open(database.path())) {
        std::fprintf(stderr, "%s\n", qPrintable(db.errorString()));
        return 1;
    }
    for (int i = 0; i < Employees; ++i)
        addEmployee(db, employeeId(i), u"Last"_s, u"First"_s);
    // Years of time records of other employees: what makes a copy take its time.
    if (!execSql(db,
                 u"WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < ?) "
                 "INSERT INTO timesheet (emp_id, rsdate, in1, out1, in2, out2) SELECT "
                 "'F' || (i % 500), date('2000-01-01', '+' || (i / 500) || ' days'), "
                 "'08:00:00', '12:00:00', '13:00:00', '17:00:00' FROM n"_s,
                 {rows - 1})) {
        return 1;
    }
    const double megabytes = QFileInfo(database.path()).size() / 1e6;

    DayClock clock;
    int next = 0;
    Samples before;
    Samples during;
    Samples after;
    if (!punchRound(db, clock, punches, &next, &before))
        return 1;

    // Copies, one after another, for as long as the punches of the second round go on.
    std::atomic<bool> stop = false;
    std::atomic<int> copies = 0;
    std::atomic<int> failed = 0;
    double copySeconds = 0;
    std::thread copier([&]() {
        QElapsedTimer timer;
        timer.start();
        for (int n = 0; !stop; ++n) {
            const QString target = QDir(database.folder()).filePath(u"copy%1.mdb"_s.arg(n));
            const Backup::Copy copy = Backup::make(database.path(), target);
            if (copy.ok)
                ++copies;
            else
                ++failed;
            QFile::remove(target);
        }
        copySeconds = timer.nsecsElapsed() / 1e9;
    });
    const bool ok = punchRound(db, clock, punches, &next, &during);
    stop = true;
    copier.join();
    if (!ok || !punchRound(db, clock, punches, &next, &after))
        return 1;

    Samples without = before;
    without.micros.insert(without.micros.end(), after.micros.begin(), after.micros.end());
    std::printf("Database %.1f MB (%d time records); %d copies made during the second round "
                "(%.2f s each, %d failed)\n\n",
                megabytes,
                rows,
                copies.load(),
                copies > 0 ? copySeconds / copies : 0.0,
                failed.load());
    std::printf("| punches                    | count  | p50 (us)  | p99 (us)  | max (us)  |\n");
    std::printf("|----------------------------|--------|-----------|-----------|-----------|\n");
    printRow("before, no backup", before);
    printRow("during backups", during);
    printRow("after, no backup", after);
    printRow("without backup (both)", without);
    std::printf("\np99 during a backup / p99 without: %.2f\n",
                without.percentile(99) > 0 ? during.percentile(99) / without.percentile(99) : 0);
    return failed > 0 ? 1 : 0;
}
