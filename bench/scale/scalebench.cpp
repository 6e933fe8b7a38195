// The measurements behind bench/scale.sh, each printed as "key value" lines for the script to
// put into one table:
//
//   bench_scale windows DATABASE [RUNS]   how long each window takes from the command to the
//                                         end of its first paint (offscreen), the median of RUNS
//   bench_scale payroll DATABASE [RUNS]   the summary run over every employee and the whole
//                                         table, against a bare indexed read of the same rows
//                                         through SQLite's C API, the median of RUNS of each,
//                                         taken in turn
//   bench_scale launch PORT SECONDS PROGRAM [ARGS...]
//                                         starts PROGRAM, reports when PORT is listening and
//                                         its resident memory after SECONDS idle, then ends it

#include "adminwindows.h"
#include "childwindow.h"
#include "clock.h"
#include "corewindows.h"
#include "database.h"
#include "employeeswindows.h"
#include "fakes.h"
#include "mainwindow.h"
#include "payrollrun.h"
#include "payrollwindows.h"
#include "serverstate.h"
#include "timesheetswindows.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMdiSubWindow>
#include <QPointer>
#include <QThread>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

void line(const QString &key, double value)
{
    std::printf("%s %.6g\n", qPrintable(key), value);
    std::fflush(stdout);
}

// --- windows -------------------------------------------------------------------------------

class PaintWatch : public QObject
{
public:
    bool painted = false;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            painted = true;
        return false;
    }
};

// From the command to the end of the window's first paint; -1 when it did not open.
// The middle value: on a machine shared with other work, neither the luckiest nor the unluckiest
// run.
double median(std::vector<double> values)
{
    if (values.empty())
        return -1;
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

double openOnce(ServerState &state, const QString &name, const QString &empId, const QString &day)
{
    state.SelectedEmpId = empId;
    state.SelectedDate = day;
    PaintWatch watch;
    QElapsedTimer timer;
    timer.start();
    QPointer<ChildWindow> window = state.windows().show(name);
    if (!window)
        return -1;
    window->installEventFilter(&watch);
    while (!watch.painted && timer.elapsed() < 30000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    const double ms = timer.nsecsElapsed() / 1e6;
    window->removeEventFilter(&watch);
    window->closeWindow();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
    return watch.painted ? ms : -1;
}

QString firstValue(Database &db, const QString &sql, const QVariantList &values = {})
{
    QSqlQuery query(db.connection());
    query.prepare(sql);
    for (const QVariant &value : values)
        query.addBindValue(value);
    if (query.exec() && query.next())
        return query.value(0).toString();
    return QString();
}

int windows(const QString &path, int runs)
{
    FakeDialogs dialogs;
    FakeDesktop desktop;
    seam::SystemClock clock;
    FakePrinting printing;
    Settings settings;
    settings.programFolder = QFileInfo(path).absolutePath();
    settings.databasePath = path;
    settings.listenPort = 0;
    ServerState state(dialogs, desktop, clock, printing, settings);
    if (!state.Db.open(path)) {
        std::fprintf(stderr, "open: %s\n", qPrintable(state.Db.errorString()));
        return 1;
    }
    registerCoreWindows(state.windows());
    registerAdminWindows(state.windows());
    registerEmployeeWindows(state.windows());
    registerTimesheetWindows(state.windows());
    registerPayrollWindows(state.windows());
    Horaline main(state);
    main.resize(1280, 1000);
    main.show();
    QCoreApplication::processEvents();

    // An employee from the middle of the table and one of its days, as the search window and
    // the timesheet browser hand them on.
    const int employees = firstValue(state.Db, u"SELECT count(*) FROM employee"_s).toInt();
    const QString empId = firstValue(
        state.Db, u"SELECT emp_id FROM employee WHERE row_key = ?"_s, {employees / 2 + 1});
    const QDate day = QDate::fromString(
        firstValue(state.Db, u"SELECT max(rsdate) FROM timesheet WHERE emp_id = ?"_s, {empId}),
        Qt::ISODate);
    const QString dayText = day.isValid() ? day.toString(u"dd/MM/yyyy"_s) : QString();

    struct Open
    {
        QString key;
        QString window;
        bool selected;
    };
    const QList<Open> opens = {
        {u"Clock"_s, u"Clock"_s, false},
        {u"Employee"_s, u"Employee"_s, true},
        {u"SearchID"_s, u"SearchID"_s, false},
        {u"EmpTable"_s, u"EmpTable"_s, false},
        {u"Timesheets"_s, u"Timesheets"_s, true},
        {u"AddTime(add)"_s, u"AddTime"_s, false},
        {u"AddTime(edit)"_s, u"AddTime"_s, true},
        {u"Payroll"_s, u"Payroll"_s, false},
        {u"Terminals"_s, u"Terminals"_s, false},
        {u"LogIn"_s, u"LogIn"_s, false},
        {u"AdminPass"_s, u"AdminPass"_s, false},
        {u"About"_s, u"About"_s, false},
    };
    // One round first, so that every window's code and the file's pages are in memory.
    for (const Open &open : opens)
        openOnce(state, open.window, open.selected ? empId : QString(), dayText);
    for (const Open &open : opens) {
        if (!state.windows().contains(open.window)) {
            std::printf("missing %s\n", qPrintable(open.window));
            continue;
        }
        std::vector<double> times;
        for (int run = 0; run < runs; ++run) {
            const double ms
                = openOnce(state, open.window, open.selected ? empId : QString(), dayText);
            if (ms < 0) {
                times.clear();
                break;
            }
            times.push_back(ms);
        }
        line(u"window."_s + open.key, median(times));
    }
    std::printf("boxes %d\n", int(dialogs.boxes.size()));
    return 0;
}

// --- payroll -------------------------------------------------------------------------------

const QDate From(2000, 1, 1);
const QDate To(2099, 12, 31);

// The floor: the same rows through SQLite's C API, one bound indexed query per employee,
// every value touched, nothing computed.
double bareRead(sqlite3 *db, const QStringList &ids, qint64 *rows)
{
    QElapsedTimer timer;
    timer.start();
    sqlite3_stmt *statement = nullptr;
    sqlite3_prepare_v2(db,
                       "SELECT emp_id, rsdate, in1, out1, in2, out2, in3, out3 FROM timesheet "
                       "WHERE emp_id = ? AND rsdate >= ? AND rsdate <= ?",
                       -1,
                       &statement,
                       nullptr);
    const QByteArray from = From.toString(Qt::ISODate).toLatin1();
    const QByteArray to = To.toString(Qt::ISODate).toLatin1();
    qint64 count = 0;
    qint64 bytes = 0;
    for (const QString &id : ids) {
        const QByteArray key = id.toUtf8();
        sqlite3_bind_text(statement, 1, key.constData(), int(key.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(statement, 2, from.constData(), int(from.size()), SQLITE_STATIC);
        sqlite3_bind_text(statement, 3, to.constData(), int(to.size()), SQLITE_STATIC);
        while (sqlite3_step(statement) == SQLITE_ROW) {
            for (int c = 0; c < 8; ++c) {
                if (sqlite3_column_text(statement, c))
                    bytes += sqlite3_column_bytes(statement, c);
            }
            ++count;
        }
        sqlite3_reset(statement);
    }
    sqlite3_finalize(statement);
    *rows = count;
    if (bytes == 0)
        std::fputs("no values read\n", stderr);
    return timer.nsecsElapsed() / 1e9;
}

// As the payroll window runs it: one transaction, the table emptied, one row per employee.
double summaryRun(Database &db, const QList<ReportEmployee> &employees, QString *error)
{
    QElapsedTimer timer;
    timer.start();
    Transaction transaction(db);
    WorkTable summary(db, u"summary"_s);
    if (!summary.clear()) {
        *error = summary.errorString();
        return -1;
    }
    const RunResult result = RunSummary(db, employees, From, To, summary.sink());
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

int payroll(const QString &path, int runs)
{
    Database db(u"bench"_s);
    if (!db.open(path)) {
        std::fprintf(stderr, "open: %s\n", qPrintable(db.errorString()));
        return 1;
    }
    sqlite3 *bare = nullptr;
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &bare, SQLITE_OPEN_READONLY, nullptr)
        != SQLITE_OK) {
        std::fprintf(stderr, "open: %s\n", sqlite3_errmsg(bare));
        return 1;
    }
    QStringList ids;
    QList<ReportEmployee> employees;
    {
        QSqlQuery query(db.connection());
        query.exec(u"SELECT emp_id FROM employee ORDER BY emp_id"_s);
        while (query.next()) {
            ids << query.value(0).toString();
            employees << ReportEmployee{ids.last(), QString()};
        }
    }
    // Warm the system's file cache once, then alternate the two so neither gets the warmer
    // file.
    qint64 rows = 0;
    bareRead(bare, ids, &rows);
    std::vector<double> floors;
    std::vector<double> summaries;
    QString error;
    for (int run = 0; run < runs; ++run) {
        floors.push_back(bareRead(bare, ids, &rows));
        const double seconds = summaryRun(db, employees, &error);
        if (seconds < 0) {
            std::fprintf(stderr, "summary failed: %s\n", qPrintable(error));
            return 1;
        }
        summaries.push_back(seconds);
    }
    sqlite3_close(bare);
    line(u"payroll.rows"_s, double(rows));
    line(u"payroll.employees"_s, double(ids.size()));
    line(u"payroll.floor_s"_s, median(floors));
    line(u"payroll.summary_s"_s, median(summaries));
    return 0;
}

// --- launch --------------------------------------------------------------------------------

// True once a socket listens on `port` (IPv4 or IPv6), read from the kernel's tables so that
// the program is not disturbed by a connection.
bool isListening(quint16 port)
{
    const QByteArray wanted = QByteArray::number(port, 16).toUpper().rightJustified(4, '0');
    for (const char *table : {"/proc/net/tcp6", "/proc/net/tcp"}) {
        QFile file(QString::fromLatin1(table));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray &row : file.readAll().split('\n')) {
            const QList<QByteArray> fields = row.simplified().split(' ');
            if (fields.size() > 3 && fields[3] == "0A" && fields[1].endsWith(':' + wanted))
                return true;
        }
    }
    return false;
}

double residentMiB(pid_t pid)
{
    QFile status(u"/proc/%1/status"_s.arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &row : status.readAll().split('\n')) {
        if (row.startsWith("VmRSS:"))
            return row.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    return -1;
}

int launch(quint16 port, double idleSeconds, char **program)
{
    if (isListening(port)) {
        std::fprintf(stderr, "port %u is already in use\n", port);
        return 1;
    }
    QElapsedTimer timer;
    timer.start();
    const pid_t pid = fork();
    if (pid == 0) {
        execv(program[0], program);
        _exit(127);
    }
    double listeningMs = -1;
    while (timer.elapsed() < 30000) {
        if (isListening(port)) {
            listeningMs = timer.nsecsElapsed() / 1e6;
            break;
        }
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) {
            std::fprintf(stderr, "%s ended before listening\n", program[0]);
            return 1;
        }
        usleep(200);
    }
    QThread::msleep(static_cast<unsigned long>(idleSeconds * 1000));
    const double rss = residentMiB(pid);
    kill(pid, SIGTERM);
    int status = 0;
    for (int i = 0; i < 500 && waitpid(pid, &status, WNOHANG) == 0; ++i)
        usleep(10000);
    if (waitpid(pid, &status, WNOHANG) == 0) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    line(u"launch.listening_ms"_s, listeningMs);
    line(u"launch.rss_mib"_s, rss);
    return listeningMs < 0 ? 1 : 0;
}

} // namespace

int main(int argc, char *argv[])
{
    const QByteArray mode = argc > 1 ? QByteArray(argv[1]) : QByteArray();
    if (mode == "launch" && argc > 4)
        return launch(quint16(atoi(argv[2])), atof(argv[3]), argv + 4);
    if (mode == "windows" && argc > 2) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        QApplication app(argc, argv);
        return windows(QString::fromLocal8Bit(argv[2]), argc > 3 ? std::max(1, atoi(argv[3])) : 5);
    }
    if (mode == "payroll" && argc > 2) {
        QCoreApplication app(argc, argv);
        return payroll(QString::fromLocal8Bit(argv[2]), argc > 3 ? std::max(1, atoi(argv[3])) : 3);
    }
    std::fprintf(stderr,
                 "usage: bench_scale windows DATABASE [RUNS] | payroll DATABASE [RUNS] | "
                 "launch PORT SECONDS PROGRAM [ARGS...]\n");
    return 2;
}
