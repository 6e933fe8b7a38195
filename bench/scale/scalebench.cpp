// The measurements behind bench/scale.sh, each printed as "key value" lines for the script to
// put into one table:
//
//   bench_scale windows SMALL LARGE [ROUNDS [PAIRS]]
//                                         how long each window takes from the command to the
//                                         end of its first paint (offscreen) in servers on
//                                         each database, PAIRS of them side by side, the
//                                         median of ROUNDS opens in each; with what one open
//                                         does (CPU time, SQL statements, rows, bytes read
//                                         from the file)
//   bench_scale payroll DATABASE [RUNS]   the summary run over every employee and the whole
//                                         table, against a bare indexed read of the same rows
//                                         through SQLite's C API, the median of RUNS of each,
//                                         taken in turn
//   bench_scale launch PORT SECONDS PROGRAM [ARGS...]
//                                         starts PROGRAM, reports when PORT is listening and
//                                         its resident memory after SECONDS idle, then ends it

#include "admin/adminwindows.h"
#include "common/clock.h"
#include "desktop/childwindow.h"
#include "desktop/corewindows.h"
#include "desktop/mainwindow.h"
#include "desktop/serverstate.h"
#include "employees/employeeswindows.h"
#include "payroll/payrollwindows.h"
#include "rules/payrollrun.h"
#include "store/database.h"
#include "tests/support/fakes.h"
#include "timesheets/timesheetswindows.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMdiSubWindow>
#include <QPointer>
#include <QSqlDriver>
#include <QThread>

#include <algorithm>
#include <array>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/resource.h>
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

double threadCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

// Bytes this process has had from read calls: SQLite reads the file's pages with them, so the
// growth over one open is what that open read from the file beyond SQLite's own cache.
double readBytes()
{
    QFile io(u"/proc/self/io"_s);
    if (!io.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &row : io.readAll().split('\n')) {
        if (row.startsWith("rchar:"))
            return row.mid(6).trimmed().toDouble();
    }
    return -1;
}

// What the statements of one open did, counted by SQLite itself.
struct SqlCount
{
    int statements = 0;
    qint64 rows = 0;
};

int traced(unsigned type, void *context, void *, void *)
{
    auto *count = static_cast<SqlCount *>(context);
    if (type == SQLITE_TRACE_STMT)
        ++count->statements;
    else if (type == SQLITE_TRACE_ROW)
        ++count->rows;
    return 0;
}

sqlite3 *handleOf(Database &db)
{
    const QVariant handle
        = db.connection().driver() ? db.connection().driver()->handle() : QVariant();
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0)
        return nullptr;
    return *static_cast<sqlite3 *const *>(handle.constData());
}

struct OpenResult
{
    double ms = -1; // from the command to the end of the first paint; -1: it did not open
    double cpuMs = 0;
    double readKiB = 0;
    long minorFaults = 0;
};

OpenResult
openOnce(ServerState &state, const QString &name, const QString &empId, const QString &day)
{
    // Whatever the program had left to do (a clock's tick) is done before the command.
    QCoreApplication::processEvents();
    PaintWatch watch;
    rusage before{};
    getrusage(RUSAGE_SELF, &before);
    // Reading the count reads too: what one look costs is taken off.
    const double looked = readBytes();
    const double readBefore = readBytes();
    const double lookCost = readBefore - looked;
    const double cpuBefore = threadCpuMs();
    QElapsedTimer timer;
    timer.start();
    QPointer<ChildWindow> window = state.windows().show(name, {empId, day});
    if (!window)
        return {};
    window->installEventFilter(&watch);
    while (!watch.painted && timer.elapsed() < 30000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    OpenResult result;
    result.ms = timer.nsecsElapsed() / 1e6;
    result.cpuMs = threadCpuMs() - cpuBefore;
    result.readKiB = (readBytes() - readBefore - lookCost) / 1024.0;
    rusage after{};
    getrusage(RUSAGE_SELF, &after);
    result.minorFaults = after.ru_minflt - before.ru_minflt;
    window->removeEventFilter(&watch);
    window->closeWindow();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
    if (!watch.painted)
        result.ms = -1;
    return result;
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

struct Open
{
    QString key;
    QString window;
    bool selected;
};

const QList<Open> &opens()
{
    static const QList<Open> list = {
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
    return list;
}

// One server on DATABASE that opens a window whenever its driver says so: "open INDEX" on
// stdin, answered with "ms cpu_ms read_kib minor_faults" on stdout; "count INDEX" opens it
// with SQLite counting, answered with "statements rows". It says "ready" once every
// window has been opened once (code, pictures and the file's pages in memory).
int windowServer(const QString &path)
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
    if (!state.database().open(path)) {
        std::fprintf(stderr, "open: %s\n", qPrintable(state.database().errorString()));
        return 1;
    }
    registerCoreWindows(state.windows());
    registerAdminWindows(state.windows());
    registerEmployeeWindows(state.windows());
    registerTimesheetWindows(state.windows());
    registerPayrollWindows(state.windows());
    MainWindow main(state);
    main.resize(1280, 1000);
    main.show();
    QCoreApplication::processEvents();

    // An employee from the middle of the table and one of its days, as the search window and
    // the timesheet browser hand them on.
    const int employees = firstValue(state.database(), u"SELECT count(*) FROM employee"_s).toInt();
    const QString empId = firstValue(
        state.database(), u"SELECT emp_id FROM employee WHERE row_key = ?"_s, {employees / 2 + 1});
    const QDate day = QDate::fromString(
        firstValue(
            state.database(), u"SELECT max(rsdate) FROM timesheet WHERE emp_id = ?"_s, {empId}),
        Qt::ISODate);
    const QString dayText = day.isValid() ? day.toString(u"dd/MM/yyyy"_s) : QString();
    auto openAt = [&](int index) {
        const Open &open = opens()[index];
        return openOnce(state, open.window, open.selected ? empId : QString(), dayText);
    };

    for (int i = 0; i < opens().size(); ++i)
        openAt(i);
    std::printf("ready\n");
    std::fflush(stdout);
    char command[64];
    while (std::fgets(command, sizeof command, stdin)) {
        int index = -1;
        if (std::sscanf(command, "open %d", &index) == 1 && index >= 0 && index < opens().size()) {
            const OpenResult r = openAt(index);
            std::printf("%.4f %.4f %.1f %ld\n", r.ms, r.cpuMs, r.readKiB, r.minorFaults);
        } else if (std::sscanf(command, "count %d", &index) == 1 && index >= 0
                   && index < opens().size()) {
            SqlCount count;
            sqlite3 *handle = handleOf(state.database());
            if (handle)
                sqlite3_trace_v2(handle, SQLITE_TRACE_STMT | SQLITE_TRACE_ROW, traced, &count);
            openAt(index);
            if (handle)
                sqlite3_trace_v2(handle, 0, nullptr, nullptr);
            std::printf("%d %lld\n", count.statements, count.rows);
        } else {
            break;
        }
        std::fflush(stdout);
    }
    return 0;
}

// A window server started as a child, spoken to through two pipes.
struct Child
{
    pid_t pid = -1;
    FILE *in = nullptr;  // its stdin
    FILE *out = nullptr; // its stdout

    bool start(const char *self, const QByteArray &database)
    {
        int toChild[2];
        int fromChild[2];
        // Not inherited by the other server: each must see the end of its own commands.
        if (pipe2(toChild, O_CLOEXEC) != 0 || pipe2(fromChild, O_CLOEXEC) != 0)
            return false;
        pid = fork();
        if (pid == 0) {
            dup2(toChild[0], 0);
            dup2(fromChild[1], 1);
            close(toChild[1]);
            close(fromChild[0]);
            execl(self, self, "window-server", database.constData(), nullptr);
            _exit(127);
        }
        close(toChild[0]);
        close(fromChild[1]);
        in = fdopen(toChild[1], "w");
        out = fdopen(fromChild[0], "r");
        return pid > 0 && in && out;
    }
    QByteArray ask(const QByteArray &command)
    {
        std::fputs(command.constData(), in);
        std::fputc('\n', in);
        std::fflush(in);
        char reply[256];
        return std::fgets(reply, sizeof reply, out) ? QByteArray(reply).trimmed() : QByteArray();
    }
    void stop()
    {
        if (in)
            std::fclose(in); // end of its commands: it ends
        if (out)
            std::fclose(out);
        int status = 0;
        if (pid > 0)
            waitpid(pid, &status, 0);
    }
};

// Servers in pairs, one on each database, all running side by side; each pair opens the same
// window in one and then the other (which goes first alternates), so that a busy moment of the
// machine weighs on both alike and the two opens of a pair are taken within milliseconds. A
// program runs faster or slower as a whole from one start to the next (where its memory lies,
// which core it gets): several pairs, so that no one start decides.
int windows(
    const char *self, const QByteArray &small, const QByteArray &large, int rounds, int pairs)
{
    // A server that ended leaves a closed pipe: its opens count as failed, nothing more.
    std::signal(SIGPIPE, SIG_IGN);
    const char *names[2] = {"small", "large"};
    std::vector<std::array<Child, 2>> servers(static_cast<size_t>(pairs));
    for (auto &pair : servers) {
        for (int s = 0; s < 2; ++s) {
            if (!pair[s].start(self, s == 0 ? small : large)) {
                std::fprintf(stderr, "could not start a %s server\n", names[s]);
                return 1;
            }
        }
    }
    for (auto &pair : servers) {
        for (Child &server : pair) {
            char reply[64];
            if (!std::fgets(reply, sizeof reply, server.out)
                || std::strncmp(reply, "ready", 5) != 0) {
                std::fprintf(stderr, "a server did not start\n");
                return 1;
            }
        }
    }
    const int count = int(opens().size());
    // [database][window] -> one value per open
    std::vector<std::vector<std::vector<double>>> ms(2, std::vector<std::vector<double>>(count));
    auto cpu = ms;
    auto readKiB = ms;
    auto faults = ms;
    std::vector<std::vector<double>> pairRatio(count);
    std::vector<std::array<bool, 2>> failed(count, {false, false});
    for (int round = 0; round < rounds; ++round) {
        for (int w = 0; w < count; ++w) {
            for (int p = 0; p < pairs; ++p) {
                const int first = (round + w + p) % 2;
                double took[2] = {-1, -1};
                for (int step = 0; step < 2; ++step) {
                    const int s = step == 0 ? first : 1 - first;
                    const QList<QByteArray> fields
                        = servers[size_t(p)][s].ask("open " + QByteArray::number(w)).split(' ');
                    if (fields.size() < 4 || fields[0].toDouble() < 0) {
                        failed[w][s] = true;
                        continue;
                    }
                    took[s] = fields[0].toDouble();
                    ms[s][w].push_back(took[s]);
                    cpu[s][w].push_back(fields[1].toDouble());
                    readKiB[s][w].push_back(fields[2].toDouble());
                    faults[s][w].push_back(fields[3].toDouble());
                }
                if (took[0] > 0 && took[1] > 0)
                    pairRatio[w].push_back(took[1] / took[0]);
            }
        }
    }
    for (int s = 0; s < 2; ++s) {
        const QString name = QString::fromLatin1(names[s]);
        for (int w = 0; w < count; ++w) {
            const QString &key = opens()[w].key;
            line(name + u".window."_s + key, failed[w][s] ? -1 : median(ms[s][w]));
            line(name + u".cpu."_s + key, median(cpu[s][w]));
            line(name + u".read_kib."_s + key, median(readKiB[s][w]));
            line(name + u".faults."_s + key, median(faults[s][w]));
            const QList<QByteArray> counted
                = servers[0][s].ask("count " + QByteArray::number(w)).split(' ');
            line(name + u".statements."_s + key, counted.value(0).toDouble());
            line(name + u".rows."_s + key, counted.value(1).toDouble());
        }
    }
    for (int w = 0; w < count; ++w)
        line(u"pair.window."_s + opens()[w].key, median(pairRatio[w]));
    for (auto &pair : servers) {
        for (Child &server : pair)
            server.stop();
    }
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

// Every employee on one rule set, looked up as a report looks up the rules of each day.
class SameRulesForAll final : public PayRulesInForce
{
public:
    explicit SameRulesForAll(const PayRuleSet &rules)
        : mRules(rules)
    {}
    PayRuleSet ruleSetFor(const QString &, const QDate &) const override { return mRules; }
    Qt::DayOfWeek weekStart() const override { return Qt::Monday; }

private:
    PayRuleSet mRules;
};

// As the payroll window runs it: one transaction, the table emptied, one row per employee.
// Under the database's rules (every employee on part) unless `rules` are given.
double summaryRun(Database &db,
                  const QList<ReportEmployee> &employees,
                  QString *error,
                  const PayRulesInForce *rules = nullptr)
{
    QElapsedTimer timer;
    timer.start();
    Transaction transaction(db);
    WorkTable summary(db, u"summary"_s);
    if (!summary.clear()) {
        *error = summary.errorString();
        return -1;
    }
    const RunResult result = runSummary(db, employees, From, To, summary.sink(), rules);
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
    // Warm the system's file cache once, and each side's one-off costs (statements prepared,
    // the heap grown to hold the pages), then alternate the two so neither gets the warmer
    // file. The first summary of a process costs about a tenth of a second more, which a
    // median of three runs drops and a median of two keeps.
    qint64 rows = 0;
    bareRead(bare, ids, &rows);
    std::vector<double> floors;
    std::vector<double> summaries;
    std::vector<double> californias;
    const SameRulesForAll california(*PayRuleSet::preset(QStringLiteral("california")));
    QString error;
    if (summaryRun(db, employees, &error) < 0
        || summaryRun(db, employees, &error, &california) < 0) {
        std::fprintf(stderr, "summary failed: %s\n", qPrintable(error));
        return 1;
    }
    for (int run = 0; run < runs; ++run) {
        floors.push_back(bareRead(bare, ids, &rows));
        const double seconds = summaryRun(db, employees, &error);
        const double underCalifornia = summaryRun(db, employees, &error, &california);
        if (seconds < 0 || underCalifornia < 0) {
            std::fprintf(stderr, "summary failed: %s\n", qPrintable(error));
            return 1;
        }
        summaries.push_back(seconds);
        californias.push_back(underCalifornia);
    }
    sqlite3_close(bare);
    line(u"payroll.rows"_s, double(rows));
    line(u"payroll.employees"_s, double(ids.size()));
    line(u"payroll.floor_s"_s, median(floors));
    line(u"payroll.summary_s"_s, median(summaries));
    line(u"payroll.summary_california_s"_s, median(californias));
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
    if (mode == "windows" && argc > 3) {
        // The servers are this program, under its own name.
        char self[4096] = {};
        if (readlink("/proc/self/exe", self, sizeof self - 1) <= 0)
            std::strcpy(self, "/proc/self/exe");
        return windows(self,
                       argv[2],
                       argv[3],
                       argc > 4 ? std::max(1, atoi(argv[4])) : 8,
                       argc > 5 ? std::max(1, atoi(argv[5])) : 8);
    }
    if (mode == "window-server" && argc > 2) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        QApplication app(argc, argv);
        return windowServer(QString::fromLocal8Bit(argv[2]));
    }
    if (mode == "payroll" && argc > 2) {
        QCoreApplication app(argc, argv);
        return payroll(QString::fromLocal8Bit(argv[2]), argc > 3 ? std::max(1, atoi(argv[3])) : 3);
    }
    std::fprintf(
        stderr,
        "usage: bench_scale windows SMALL LARGE [ROUNDS [PAIRS]] | payroll DATABASE [RUNS] | "
        "launch PORT SECONDS PROGRAM [ARGS...]\n");
    return 2;
}
