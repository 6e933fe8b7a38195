// Punch throughput and round-trip latency: terminals on 127.0.0.1 against the real listener on a
// temporary database of 200 employees, next to the floor of the same machine, (a) a bare loopback
// request/reply and (b) bare durable SQLite transactions doing the punch's reads and write.
//
//   punch_bench [--seconds S] [--terminals N] [--deliver D]
//   punch_bench --engines [--seconds S] [--terminals N] [--rounds R]
//
// The listener runs are repeated while one more terminal delivers D punches from its journal
// (10,000 unless given; 0 leaves it out), a few at a time as the terminal program sends them:
// the other terminals' p50 and p99 with and without it.
//
// --engines (with the PostgreSQL cluster of scripts/pg-test-cluster.sh, see bench/postgres):
// the listener with 1 and N terminals on SQLite and on PostgreSQL in turn, R rounds, then two
// server processes on one PostgreSQL database with N/2 terminals each; prints the medians and
// the ratios PostgreSQL / SQLite and two servers / one.

#include "common/clock.h"
#include "common/journalprotocol.h"
#include "desktop/noticeboxes.h"
#include "desktop/serverstate.h"
#include "service/terminallistener.h"
#include "store/database.h"
#include "tests/support/testdatabase.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QSqlError>
#include <QSqlQuery>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <thread>
#include <time.h>
#include <unistd.h>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

constexpr int Employees = 200;
constexpr int SlotsPerDay = 6;

// The listener's limits with its pace per address raised: a bench terminal sends its next ID as
// soon as the last is answered, thousands a second, where a person sends one every few seconds.
// The checks are made all the same; connections per address stay as they are.
TerminalGuard::Limits benchLimits()
{
    TerminalGuard::Limits limits;
    limits.idsPerSecond = 1e9;
    limits.burst = 1 << 30;
    limits.waitingLimit = 1 << 30;
    return limits;
}

QString employeeId(int i)
{
    return u"E%1"_s.arg(i, 3, 10, QLatin1Char('0'));
}

QString employeeName(int i)
{
    return u"First%1 Last%1"_s.arg(i);
}

// Moves on a day every `punchesPerDay` punches, so that no employee ever finds a full day: each
// employee is punched by one terminal only, in turn with that terminal's others, so within one
// day it gets at most punchesPerDay / (employees per terminal) = 6 punches.
class DayClock final : public seam::Clock
{
public:
    explicit DayClock(qint64 punchesPerDay)
        : mPerDay(punchesPerDay)
    {}
    QDateTime now() const override
    {
        const qint64 n = mCalls++;
        // A minute and a second between two readings: an employee's next punch is never a repeat
        // of the one before, so that every punch is written.
        return QDateTime(QDate(2008, 3, 5).addDays(n / mPerDay),
                         QTime(0, 1).addSecs(int(n % mPerDay) * 61));
    }

private:
    qint64 mPerDay;
    mutable qint64 mCalls = 0;
};

// Where punches take the database's clock (PostgreSQL), the same day clock in the database of
// `path`: it moves on with every reading there, as DayClock does here. A batch reads the clock
// once and punches each employee at most once, so the days fill no faster than DayClock's. A
// sequence and a sum: no dearer than the real clock's reading of the business's time zone.
bool useDayClockInDatabase(const QString &path, qint64 punchesPerDay)
{
    if (!TestEngine::isPostgres())
        return true;
    const QString error = TestEngine::execBehindTheProgram(
        path,
        u"CREATE SEQUENCE IF NOT EXISTS bench_day_clock; CREATE OR REPLACE FUNCTION "
        "horaline_now() RETURNS timestamp LANGUAGE sql VOLATILE AS $$ SELECT timestamp "
        "'2008-03-05 00:01:00' + (n / %1) * interval '1 day' + mod(n, %1) * interval '61 seconds' "
        "FROM (SELECT nextval('bench_day_clock') - 1 AS n) c $$"_s.arg(punchesPerDay));
    if (!error.isEmpty())
        std::fprintf(stderr, "the database's day clock: %s\n", qPrintable(error));
    return error.isEmpty();
}

struct Result
{
    qint64 count = 0;
    double seconds = 0;
    std::vector<qint64> latencies; // nanoseconds
    qint64 lost = 0;
    qint64 wrong = 0;
    // CPU time of the thread that served (the listener's), when it was this process's: what
    // the server spends apart from waiting for the disk.
    double cpuSeconds = 0;

    double rate() const { return seconds > 0 ? count / seconds : 0; }
    double percentileMicros(double p)
    {
        if (latencies.empty())
            return 0;
        std::sort(latencies.begin(), latencies.end());
        const size_t at = std::min(latencies.size() - 1, size_t(p * double(latencies.size())));
        return latencies[at] / 1000.0;
    }
};

void print(const char *what, Result &result)
{
    std::printf("%-34s %8lld ops %8.0f /s   p50 %9.1f us   p99 %9.1f us   lost %lld   wrong %lld",
                what,
                static_cast<long long>(result.count),
                result.rate(),
                result.percentileMicros(0.50),
                result.percentileMicros(0.99),
                static_cast<long long>(result.lost),
                static_cast<long long>(result.wrong));
    if (result.cpuSeconds > 0 && result.count > 0)
        std::printf("   cpu %7.1f us/punch", result.cpuSeconds * 1e6 / double(result.count));
    std::printf("\n");
    std::fflush(stdout);
}

bool addEmployees(Database &db)
{
    if (!execSql(db, TestEngine::isPostgres() ? u"BEGIN"_s : u"BEGIN IMMEDIATE"_s))
        return false;
    for (int i = 0; i < Employees; ++i) {
        if (!addEmployee(db, employeeId(i), u"Last%1"_s.arg(i), u"First%1"_s.arg(i)))
            return false;
    }
    return execSql(db, u"COMMIT"_s);
}

// One terminal on a thread of its own with a blocking socket, so that what is measured is the
// server: it keeps one request outstanding and sends the next ID as soon as the reply is in.
class Terminal
{
public:
    // Terminal `number` connects from an address of its own, 127.0.1.1, 127.0.1.2, ...: the
    // listener limits connections per address, and a shop's terminals are several hosts.
    Terminal(quint16 port, std::vector<int> employees, int number)
        : mPort(port)
        , mEmployees(std::move(employees))
        , mNumber(number)
    {}
    ~Terminal()
    {
        if (mSocket >= 0)
            ::close(mSocket);
    }

    // Connects and waits for "CRA".
    bool connectAndAccept()
    {
        mSocket = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in from{};
        from.sin_family = AF_INET;
        from.sin_addr.s_addr = htonl((127u << 24) | (1u << 8) | unsigned(1 + mNumber % 250));
        if (::bind(mSocket, reinterpret_cast<sockaddr *>(&from), sizeof(from)) != 0)
            return false;
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(mPort);
        const int on = 1;
        ::setsockopt(mSocket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
        // A reply that has not come within this time is lost.
        timeval timeout{10, 0};
        ::setsockopt(mSocket, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
        if (::connect(mSocket, reinterpret_cast<sockaddr *>(&address), sizeof(address)) != 0)
            return false;
        return receive(3) == "CRA";
    }

    // Punches until `deadline`.
    void run(const QElapsedTimer &clock, qint64 deadlineNs)
    {
        for (size_t next = 0; clock.nsecsElapsed() < deadlineNs; ++next) {
            const int employee = mEmployees[next % mEmployees.size()];
            const QByteArray id = employeeId(employee).toLatin1();
            const QByteArray name = employeeName(employee).toLatin1();
            const qint64 start = clock.nsecsElapsed();
            if (::send(mSocket, id.constData(), size_t(id.size()), 0) != id.size()) {
                ++result.lost;
                return;
            }
            const QByteArray reply = receive(3 + int(name.size()));
            if (reply.size() < 3 + name.size()) {
                ++result.lost;
                return;
            }
            result.latencies.push_back(clock.nsecsElapsed() - start);
            ++result.count;
            if ((!reply.startsWith("RIN") && !reply.startsWith("OUT")) || reply.mid(3) != name)
                ++result.wrong;
        }
    }

    Result result;

private:
    QByteArray receive(int size)
    {
        QByteArray data;
        char buffer[256];
        while (data.size() < size) {
            const ssize_t n = ::recv(mSocket, buffer, sizeof(buffer), 0);
            if (n <= 0)
                break;
            data.append(buffer, n);
        }
        return data;
    }

    quint16 mPort;
    std::vector<int> mEmployees;
    int mNumber;
    int mSocket = -1;
};

// Runs `terminals` terminals against the servers at `ports` (terminal t to ports[t % size])
// for `durationMs`, all starting together once every one has its "CRA". The servers answer
// from elsewhere: another thread's or this one's event loop (`loop`, quit when all are done).
Result
runTerminals(const std::vector<quint16> &ports, int terminals, qint64 durationMs, QEventLoop *loop)
{
    // Terminal t punches employees t, t + N, t + 2N, ...
    std::vector<std::unique_ptr<Terminal>> pool;
    for (int t = 0; t < terminals; ++t) {
        std::vector<int> employees;
        for (int e = t; e < Employees; e += terminals)
            employees.push_back(e);
        pool.push_back(
            std::make_unique<Terminal>(ports[size_t(t) % ports.size()], std::move(employees), t));
    }
    QElapsedTimer clockNs;
    std::atomic<int> ready = 0;
    std::atomic<int> running = terminals;
    std::atomic<bool> go = false;
    std::atomic<bool> failedToConnect = false;
    std::atomic<qint64> deadline = 0;
    std::vector<std::thread> threads;
    for (auto &terminal : pool) {
        threads.emplace_back([&, raw = terminal.get()] {
            if (!raw->connectAndAccept())
                failedToConnect = true;
            ++ready;
            while (!go)
                std::this_thread::yield();
            if (!failedToConnect)
                raw->run(clockNs, deadline);
            if (--running == 0 && loop)
                QMetaObject::invokeMethod(loop, &QEventLoop::quit, Qt::QueuedConnection);
        });
    }
    auto start = [&] {
        clockNs.start();
        deadline = durationMs * 1000000;
        go = true;
    };
    if (loop) {
        // This thread serves: the terminals start from its event loop.
        QTimer starter;
        QObject::connect(&starter, &QTimer::timeout, &starter, [&] {
            if (ready < terminals)
                return;
            starter.stop();
            start();
        });
        starter.start(1);
        loop->exec();
    } else {
        while (ready < terminals)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        start();
    }
    for (std::thread &thread : threads)
        thread.join();
    if (failedToConnect)
        std::fprintf(stderr, "a terminal could not connect\n");

    Result result;
    result.seconds = clockNs.nsecsElapsed() / 1e9;
    for (auto &terminal : pool) {
        result.count += terminal->result.count;
        result.lost += terminal->result.lost;
        result.wrong += terminal->result.wrong;
        result.latencies.insert(result.latencies.end(),
                                terminal->result.latencies.begin(),
                                terminal->result.latencies.end());
    }
    return result;
}

// Every recorded punch was answered, and nothing answered went unrecorded; the delivered
// punches' employees ("D...") are counted apart.
void checkRecorded(Database &db, Result &result)
{
    const qint64 recorded
        = queryValue(db,
                     u"SELECT count(in1) + count(out1) + count(in2) + count(out2) + count(in3)"
                     " + count(out3) FROM timesheet WHERE emp_id LIKE 'E%'"_s)
              .toLongLong();
    result.lost += std::max<qint64>(0, recorded - result.count);
    if (recorded < result.count)
        result.wrong += result.count - recorded;
}

constexpr int DeliveryEmployees = 100;
// Punches a terminal sends from its journal before it waits for their acknowledgements.
constexpr int DeliveryWindow = 8;

struct DeliveryRun
{
    std::atomic<qint64> acknowledged = 0;
    std::atomic<bool> done = false;
    double seconds = 0;
    bool failed = false;
};

// One terminal with a journal that holds `count` punches of earlier days (employees D000 ...,
// six a day each) and delivers them, oldest first, DeliveryWindow at a time.
void deliverJournal(quint16 port, int count, DeliveryRun *run)
{
    QElapsedTimer timer;
    timer.start();
    const int socket = ::socket(AF_INET, SOCK_STREAM, 0);
    auto finish = [&](bool failed) {
        run->failed = failed;
        run->seconds = timer.nsecsElapsed() / 1e9;
        ::close(socket);
        run->done = true;
    };
    sockaddr_in from{};
    from.sin_family = AF_INET;
    from.sin_addr.s_addr = htonl((127u << 24) | (2u << 8) | 1u);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    timeval timeout{30, 0};
    ::setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
    if (::bind(socket, reinterpret_cast<sockaddr *>(&from), sizeof(from)) != 0
        || ::connect(socket, reinterpret_cast<sockaddr *>(&address), sizeof(address)) != 0)
        return finish(true);
    QByteArray received;
    char buffer[4096];
    auto receiveMore = [&] {
        const ssize_t n = ::recv(socket, buffer, sizeof(buffer), 0);
        if (n <= 0)
            return false;
        received.append(buffer, n);
        return true;
    };
    auto send = [&](const QByteArray &bytes) {
        return ::send(socket, bytes.constData(), size_t(bytes.size()), MSG_NOSIGNAL)
               == bytes.size();
    };
    while (!received.startsWith("CRA"))
        if (!receiveMore())
            return finish(true);
    received.remove(0, 3);
    if (!send(JournalProtocol::announcement({JournalProtocol::randomId(), u"delivery"_s})))
        return finish(true);
    while (!received.contains('\n'))
        if (!receiveMore())
            return finish(true);
    received.remove(0, received.indexOf('\n') + 1);
    int sent = 0;
    qint64 acknowledged = 0;
    while (acknowledged < count) {
        QByteArray lines;
        for (; sent < count && sent - acknowledged < DeliveryWindow; ++sent) {
            const int employee = sent % DeliveryEmployees;
            const int nth = sent / DeliveryEmployees;
            const QDateTime taken(QDate(2007, 1, 1).addDays(nth / SlotsPerDay),
                                  QTime(6, 0).addSecs((nth % SlotsPerDay) * 7200));
            lines += JournalProtocol::punch({JournalProtocol::randomId(),
                                             sent + 1,
                                             u"D%1"_s.arg(employee, 3, 10, QLatin1Char('0')),
                                             taken.toMSecsSinceEpoch(),
                                             0});
        }
        if (!lines.isEmpty() && !send(lines))
            return finish(true);
        if (!receiveMore())
            return finish(true);
        for (qsizetype end; (end = received.indexOf('\n')) >= 0;) {
            if (received.startsWith("ACK\t"))
                ++acknowledged;
            received.remove(0, end + 1);
        }
        run->acknowledged = acknowledged;
    }
    finish(false);
}

// With `deliver` > 0, one more terminal delivers that many punches from its journal meanwhile;
// `delivery` gets how it went.
Result
runListener(int terminals, qint64 durationMs, int deliver = 0, DeliveryRun *delivery = nullptr)
{
    TempDatabase database(QVariant(u"bench"_s));
    FakeDialogs dialogs;
    FakeDesktop desktop;
    FakePrinting printing;
    DayClock clock(qint64(SlotsPerDay) * (Employees / terminals));
    Settings settings;
    // The delivered punches are of last year's days: placed, not kept for review.
    settings.offlinePunchMaxHours = 1000000;
    settings.programFolder = database.folder();
    settings.databasePath = database.path();
    settings.dbPassword = database.password();
    ServerState state(dialogs, desktop, clock, printing, settings);
    // The day clock moves on with every reading; dating the change log must not move it.
    state.database().setChangeClock([] { return QDateTime::currentDateTime(); });
    Result failed;
    // HORALINE_TEST_ENGINE=postgresql runs it on the PostgreSQL test cluster.
    if (!database.isValid() || !database.open(state.database()) || !addEmployees(state.database())
        || !useDayClockInDatabase(database.path(), qint64(SlotsPerDay) * (Employees / terminals))) {
        std::fprintf(stderr, "cannot set up the database\n");
        return failed;
    }
    for (int i = 0; deliver > 0 && i < DeliveryEmployees; ++i) {
        if (!addEmployee(state.database(),
                         u"D%1"_s.arg(i, 3, 10, QLatin1Char('0')),
                         u"Last%1"_s.arg(i),
                         u"First%1"_s.arg(i))) {
            std::fprintf(stderr, "cannot set up the database\n");
            return failed;
        }
    }
    NoticeBoxes notices(dialogs, nullptr);
    TerminalListener listener(state, notices);
    listener.setLimits(benchLimits());
    if (!listener.start(0)) {
        std::fprintf(stderr, "cannot listen\n");
        return failed;
    }
    QEventLoop loop;
    std::thread deliverer;
    if (deliver > 0)
        deliverer = std::thread(deliverJournal, listener.port(), deliver, delivery);
    timespec cpuStart{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpuStart);
    Result result = runTerminals({listener.port()}, terminals, durationMs, &loop);
    timespec cpuEnd{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpuEnd);
    if (deliverer.joinable()) {
        // The rest of the delivery, served to its end.
        QElapsedTimer waited;
        waited.start();
        while (!delivery->done && waited.elapsed() < 300000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        deliverer.join();
    }
    // The terminals' set-up is in it too: a few connects against thousands of punches.
    result.cpuSeconds
        = double(cpuEnd.tv_sec - cpuStart.tv_sec) + double(cpuEnd.tv_nsec - cpuStart.tv_nsec) / 1e9;
    checkRecorded(state.database(), result);
    return result;
}

// A server process of its own on the database `path` (its password in the environment, never
// on the command line): prints its port, then serves until it is killed.
int serve(const QString &path, qint64 punchesPerDay)
{
    FakeDialogs dialogs;
    FakeDesktop desktop;
    FakePrinting printing;
    DayClock clock(punchesPerDay);
    Settings settings;
    settings.databasePath = path;
    settings.dbPassword = qEnvironmentVariable("HORALINE_BENCH_DB_PASSWORD");
    ServerState state(dialogs, desktop, clock, printing, settings);
    state.database().setChangeClock([] { return QDateTime::currentDateTime(); });
    if (!state.database().open(settings.databasePath, settings.dbPassword)) {
        std::fprintf(stderr, "serve: %s\n", qPrintable(state.database().errorString()));
        return 1;
    }
    NoticeBoxes notices(dialogs, nullptr);
    TerminalListener listener(state, notices);
    listener.setLimits(benchLimits());
    if (!listener.start(0))
        return 1;
    std::printf("%u\n", unsigned(listener.port()));
    std::fflush(stdout);
    return QCoreApplication::exec();
}

// Two server processes on one database, half the terminals each: every employee is punched
// through one server only, as the terminals of two sites would.
Result runTwoServers(int terminals, qint64 durationMs)
{
    Result failed;
    TempDatabase database(QVariant(u"bench"_s));
    Database db(u"two-servers"_s);
    if (!database.isValid() || !database.open(db) || !addEmployees(db)
        || !useDayClockInDatabase(database.path(), qint64(SlotsPerDay) * (Employees / terminals))) {
        std::fprintf(stderr, "two servers: cannot set up the database\n");
        return failed;
    }
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"HORALINE_BENCH_DB_PASSWORD"_s, database.password());
    std::vector<std::unique_ptr<QProcess>> servers;
    std::vector<quint16> ports;
    for (int s = 0; s < 2; ++s) {
        auto server = std::make_unique<QProcess>();
        server->setProcessEnvironment(environment);
        server->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // Each server's clock counts its own punches: half the terminals' worth per day.
        server->start(QCoreApplication::applicationFilePath(),
                      {u"--serve"_s,
                       database.path(),
                       QString::number(qint64(SlotsPerDay) * (Employees / terminals))});
        while (server->waitForReadyRead(30000) && !server->canReadLine()) {
        }
        const quint16 port = quint16(server->readLine().trimmed().toUInt());
        if (port == 0) {
            std::fprintf(stderr, "two servers: a server did not start\n");
            return failed;
        }
        ports.push_back(port);
        servers.push_back(std::move(server));
    }
    Result result = runTerminals(ports, terminals, durationMs, nullptr);
    for (auto &server : servers) {
        server->kill();
        server->waitForFinished(10000);
    }
    checkRecorded(db, result);
    return result;
}

// (a) A bare request/reply over loopback with blocking sockets, the echo on its own thread.
Result runLoopback(qint64 durationMs)
{
    Result result;
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    if (::bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof(address)) != 0
        || ::listen(listener, 1) != 0
        || ::getsockname(listener, reinterpret_cast<sockaddr *>(&address), &length) != 0) {
        std::fprintf(stderr, "loopback: cannot listen\n");
        return result;
    }
    std::thread echo([listener] {
        const int connection = ::accept(listener, nullptr, nullptr);
        char buffer[64];
        for (;;) {
            const ssize_t n = ::recv(connection, buffer, sizeof(buffer), 0);
            if (n <= 0 || ::send(connection, buffer, size_t(n), 0) != n)
                break;
        }
        ::close(connection);
    });
    const int client = ::socket(AF_INET, SOCK_STREAM, 0);
    if (::connect(client, reinterpret_cast<sockaddr *>(&address), sizeof(address)) != 0) {
        std::fprintf(stderr, "loopback: cannot connect\n");
        ::close(client);
        ::close(listener);
        echo.join();
        return result;
    }
    const char request[] = "E042";
    char reply[64];
    QElapsedTimer total;
    total.start();
    while (total.elapsed() < durationMs) {
        const qint64 start = total.nsecsElapsed();
        if (::send(client, request, 4, 0) != 4)
            break;
        ssize_t got = 0;
        while (got < 4) {
            const ssize_t n = ::recv(client, reply + got, sizeof(reply) - size_t(got), 0);
            if (n <= 0)
                break;
            got += n;
        }
        if (got < 4) {
            ++result.lost;
            break;
        }
        result.latencies.push_back(total.nsecsElapsed() - start);
        ++result.count;
    }
    result.seconds = total.nsecsElapsed() / 1e9;
    ::close(client);
    echo.join();
    ::close(listener);
    return result;
}

// (b) The punch's reads and write as bare durable transactions, one after another in one
// thread: the same schema, file and pragmas, statements prepared once.
Result runBareSql(int terminals, qint64 durationMs)
{
    Result result;
    TempDatabase database(QVariant(u"bench"_s));
    Database db(u"bare"_s);
    if (!database.isValid() || !db.open(database.path()) || !addEmployees(db)) {
        std::fprintf(stderr, "bare: cannot set up the database\n");
        return result;
    }
    DayClock clock(qint64(SlotsPerDay) * (Employees / terminals));
    static const char *const slotNames[] = {"in1", "out1", "in2", "out2", "in3", "out3"};

    QSqlDatabase connection = db.connection();
    QSqlQuery begin(connection), commit(connection), employee(connection), rows(connection),
        insert(connection);
    std::vector<std::unique_ptr<QSqlQuery>> updates;
    bool ok
        = employee.prepare(u"SELECT emp_id, emp_fname, emp_lname FROM employee WHERE emp_id = ?"_s)
          && rows.prepare(u"SELECT row_key, emp_id, rsdate, in1, out1, in2, out2, in3, out3 "
                          "FROM timesheet WHERE emp_id = ? AND rsdate = ?"_s)
          && insert.prepare(u"INSERT INTO timesheet (emp_id, rsdate, in1) VALUES (?, ?, ?)"_s);
    for (const char *slot : slotNames) {
        updates.push_back(std::make_unique<QSqlQuery>(connection));
        ok = ok
             && updates.back()->prepare(
                 u"UPDATE timesheet SET %1 = ? WHERE row_key = ?"_s.arg(QLatin1String(slot)));
    }
    if (!ok) {
        std::fprintf(stderr, "bare: %s\n", qPrintable(rows.lastError().text()));
        return result;
    }

    QElapsedTimer total;
    total.start();
    for (qint64 k = 0; total.elapsed() < durationMs; ++k) {
        const qint64 start = total.nsecsElapsed();
        const QString id = employeeId(int(k % Employees));

        employee.addBindValue(id);
        bool found = false;
        if (employee.exec()) {
            while (employee.next())
                found = found || employee.value(0).toString() == id;
        }
        employee.finish();
        if (!found || !begin.exec(u"BEGIN IMMEDIATE"_s)) {
            ++result.wrong;
            break;
        }
        const QDateTime now = clock.now();
        const QString today = now.date().toString(Qt::ISODate);
        rows.addBindValue(id);
        rows.addBindValue(today);
        rows.exec();
        qint64 key = 0;
        int freeSlot = -1;
        while (rows.next()) {
            if (rows.value(1).toString() != id || rows.value(2).toString() != today)
                continue;
            key = rows.value(0).toLongLong();
            for (int s = 0; s < SlotsPerDay; ++s) {
                if (rows.value(3 + s).isNull()) {
                    freeSlot = s;
                    break;
                }
            }
            break;
        }
        rows.finish();
        const QString time = now.time().toString(u"HH:mm:ss"_s);
        bool written = false;
        if (key == 0) {
            insert.addBindValue(id);
            insert.addBindValue(today);
            insert.addBindValue(time);
            written = insert.exec();
        } else if (freeSlot >= 0) {
            updates[size_t(freeSlot)]->addBindValue(time);
            updates[size_t(freeSlot)]->addBindValue(key);
            written = updates[size_t(freeSlot)]->exec();
        }
        if (!written || !commit.exec(u"COMMIT"_s)) {
            ++result.wrong;
            QSqlQuery(connection).exec(u"ROLLBACK"_s);
            break;
        }
        result.latencies.push_back(total.nsecsElapsed() - start);
        ++result.count;
    }
    result.seconds = total.nsecsElapsed() / 1e9;
    return result;
}

double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

void useEngine(const char *engine)
{
    qputenv("HORALINE_TEST_ENGINE", engine);
}

// The listener on SQLite and on PostgreSQL in turn, round after round so that both see the same
// load, and two servers on one PostgreSQL database.
int compareEngines(int terminals, qint64 ms, int rounds)
{
    if (qEnvironmentVariableIsEmpty("HORALINE_TEST_POSTGRESQL")) {
        std::fprintf(stderr,
                     "--engines needs the PostgreSQL cluster: bash bench/postgres/run.sh\n");
        return 2;
    }
    struct Series
    {
        const char *name;
        std::vector<double> rate;
        std::vector<double> p99;
        qint64 lost = 0;
        qint64 wrong = 0;
        void add(Result &result)
        {
            rate.push_back(result.rate());
            p99.push_back(result.percentileMicros(0.99));
            lost += result.lost;
            wrong += result.wrong;
        }
    };
    // Two servers need a terminal each at least.
    terminals = std::max(2, terminals);
    const QByteArray many = QByteArray::number(terminals);
    const QByteArray half = QByteArray::number(terminals / 2);
    const QByteArray sqliteMany = "SQLite, " + many + " terminals";
    const QByteArray postgresMany = "PostgreSQL, " + many + " terminals";
    const QByteArray twoServers = "PostgreSQL, 2 servers x " + half + " terminals";
    Series sqliteOne{"SQLite, 1 terminal", {}, {}};
    Series sqliteN{sqliteMany.constData(), {}, {}};
    Series postgresOne{"PostgreSQL, 1 terminal", {}, {}};
    Series postgresN{postgresMany.constData(), {}, {}};
    Series two{twoServers.constData(), {}, {}};
    for (int round = 1; round <= rounds; ++round) {
        std::printf("round %d of %d\n", round, rounds);
        std::fflush(stdout);
        useEngine("sqlite");
        Result r = runListener(1, ms);
        sqliteOne.add(r);
        r = runListener(terminals, ms);
        sqliteN.add(r);
        useEngine("postgresql");
        r = runListener(1, ms);
        postgresOne.add(r);
        r = runListener(terminals, ms);
        postgresN.add(r);
        r = runTwoServers(terminals, ms);
        two.add(r);
    }
    std::printf("\nmedians of %d rounds of %lld s\n", rounds, static_cast<long long>(ms / 1000));
    qint64 failures = 0;
    for (Series *series : {&sqliteOne, &sqliteN, &postgresOne, &postgresN, &two}) {
        std::printf("%-40s %8.0f punches/s   p99 %9.1f us   lost %lld   wrong %lld\n",
                    series->name,
                    median(series->rate),
                    median(series->p99),
                    static_cast<long long>(series->lost),
                    static_cast<long long>(series->wrong));
        failures += series->lost + series->wrong;
    }
    auto ratio = [](double a, double b) {
        return b > 0 ? a / b : 0.0;
    };
    std::printf("\nPostgreSQL / SQLite, 1 terminal:    rate %.2f   p99 %.2f\n",
                ratio(median(postgresOne.rate), median(sqliteOne.rate)),
                ratio(median(postgresOne.p99), median(sqliteOne.p99)));
    std::printf("PostgreSQL / SQLite, %d terminals:  rate %.2f   p99 %.2f\n",
                terminals,
                ratio(median(postgresN.rate), median(sqliteN.rate)),
                ratio(median(postgresN.p99), median(sqliteN.p99)));
    std::printf(
        "two servers / one server (PostgreSQL, %d terminals in all): rate %.2f   p99 %.2f\n",
        terminals,
        ratio(median(two.rate), median(postgresN.rate)),
        ratio(median(two.p99), median(postgresN.p99)));
    std::printf("two servers on PostgreSQL / one server on SQLite:          rate %.2f   p99 %.2f\n",
                ratio(median(two.rate), median(sqliteN.rate)),
                ratio(median(two.p99), median(sqliteN.p99)));
    std::printf("replies lost or wrong: %lld (target 0)\n", static_cast<long long>(failures));
    return failures == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    // A server process of --engines' two-server run.
    if (args.size() == 4 && args[1] == u"--serve"_s)
        return serve(args[2], std::max<qint64>(1, args[3].toLongLong()));
    qint64 seconds = 5;
    int terminals = 50;
    int rounds = 3;
    int deliver = 10000;
    bool engines = false;
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == u"--engines"_s) {
            engines = true;
            continue;
        }
        if (i + 1 >= args.size())
            break;
        if (args[i] == u"--seconds"_s)
            seconds = std::max(1, args[++i].toInt());
        else if (args[i] == u"--terminals"_s)
            terminals = std::clamp(args[++i].toInt(), 1, Employees);
        else if (args[i] == u"--rounds"_s)
            rounds = std::max(1, args[++i].toInt());
        else if (args[i] == u"--deliver"_s)
            deliver = std::max(0, args[++i].toInt());
    }
    const qint64 ms = seconds * 1000;
    if (engines)
        return compareEngines(terminals, ms, rounds);
    std::printf("punch_bench: %d employees, %lld s per run, 1 and %d terminals on 127.0.0.1\n",
                Employees,
                static_cast<long long>(seconds),
                terminals);

    Result loopback = runLoopback(ms);
    print("(a) bare loopback round trip", loopback);
    Result bareOne = runBareSql(1, ms);
    print("(b) bare SQLite, 1-terminal pattern", bareOne);
    Result bareMany = runBareSql(terminals, ms);
    const QByteArray bareManyName
        = u"(b) bare SQLite, %1-terminal pattern"_s.arg(terminals).toLatin1();
    print(bareManyName.constData(), bareMany);
    Result one = runListener(1, ms);
    print("listener, 1 terminal", one);
    Result many = runListener(terminals, ms);
    const QByteArray manyName = u"listener, %1 terminals"_s.arg(terminals).toLatin1();
    print(manyName.constData(), many);

    const double floorP99 = loopback.percentileMicros(0.99) + bareOne.percentileMicros(0.99);
    Result oneDelivering;
    Result manyDelivering;
    DeliveryRun deliveryOne;
    DeliveryRun deliveryMany;
    if (deliver > 0) {
        oneDelivering = runListener(1, ms, deliver, &deliveryOne);
        const QByteArray oneName = u"listener, 1 terminal, %1 delivered"_s.arg(deliver).toLatin1();
        print(oneName.constData(), oneDelivering);
        manyDelivering = runListener(terminals, ms, deliver, &deliveryMany);
        const QByteArray manyDeliveringName
            = u"listener, %1 terminals, %2 delivered"_s.arg(terminals).arg(deliver).toLatin1();
        print(manyDeliveringName.constData(), manyDelivering);
        for (const auto &[name, run] :
             {std::pair("1 terminal", &deliveryOne), std::pair("many terminals", &deliveryMany)})
            std::printf("  delivery beside %s: %lld of %d acknowledged in %.1f s (%.0f /s)%s\n",
                        name,
                        static_cast<long long>(run->acknowledged.load()),
                        deliver,
                        run->seconds,
                        run->seconds > 0 ? double(run->acknowledged.load()) / run->seconds : 0.0,
                        run->failed ? "  FAILED" : "");
    }
    std::printf("\n1-terminal p99 / (a p99 + b p99)          = %.2f   (target <= 1.50)\n",
                floorP99 > 0 ? one.percentileMicros(0.99) / floorP99 : 0.0);
    std::printf("%d-terminal punches/s / (b) punches/s      = %.2f   (target >= 2.50)\n",
                terminals,
                bareMany.rate() > 0 ? many.rate() / bareMany.rate() : 0.0);
    if (deliver > 0) {
        auto ratio = [](double with, double without) {
            return without > 0 ? with / without : 0.0;
        };
        std::printf("during a delivery / without, 1 terminal:  p50 %.2f  p99 %.2f\n",
                    ratio(oneDelivering.percentileMicros(0.50), one.percentileMicros(0.50)),
                    ratio(oneDelivering.percentileMicros(0.99), one.percentileMicros(0.99)));
        std::printf("during a delivery / without, %d terminals: p50 %.2f  p99 %.2f  rate %.2f\n",
                    terminals,
                    ratio(manyDelivering.percentileMicros(0.50), many.percentileMicros(0.50)),
                    ratio(manyDelivering.percentileMicros(0.99), many.percentileMicros(0.99)),
                    ratio(manyDelivering.rate(), many.rate()));
        std::printf(
            "1-terminal p99 during a delivery / (a p99 + b p99) = %.2f   (target <= 1.50)\n",
            floorP99 > 0 ? oneDelivering.percentileMicros(0.99) / floorP99 : 0.0);
        std::printf("%d-terminal punches/s during a delivery / (b) punches/s = %.2f   (target >= "
                    "2.50)\n",
                    terminals,
                    bareMany.rate() > 0 ? manyDelivering.rate() / bareMany.rate() : 0.0);
    }
    const qint64 lost = one.lost + many.lost + oneDelivering.lost + manyDelivering.lost;
    const qint64 wrong = one.wrong + many.wrong + oneDelivering.wrong + manyDelivering.wrong;
    std::printf("replies lost: %lld, wrong: %lld             (target 0)\n",
                static_cast<long long>(lost),
                static_cast<long long>(wrong));
    const bool delivered
        = deliver == 0
          || (!deliveryOne.failed && !deliveryMany.failed && deliveryOne.acknowledged == deliver
              && deliveryMany.acknowledged == deliver);
    return lost + wrong == 0 && delivered ? 0 : 1;
}
