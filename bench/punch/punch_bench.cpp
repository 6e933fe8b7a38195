// Punch throughput and round-trip latency: terminals on 127.0.0.1 against the real listener on a
// temporary database of 200 employees, next to the floor of the same machine, (a) a bare loopback
// request/reply and (b) bare durable SQLite transactions doing the punch's reads and write.
//
//   punch_bench [--seconds S] [--terminals N]

#include "clock.h"
#include "database.h"
#include "serverstate.h"
#include "terminallistener.h"
#include "testdatabase.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QSqlError>
#include <QSqlQuery>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

constexpr int Employees = 200;
constexpr int SlotsPerDay = 6;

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
        return QDateTime(QDate(2008, 3, 5).addDays(n / mPerDay), QTime(8, 0).addSecs(int(n % mPerDay)));
    }

private:
    qint64 mPerDay;
    mutable qint64 mCalls = 0;
};

struct Result
{
    qint64 count = 0;
    double seconds = 0;
    std::vector<qint64> latencies; // nanoseconds
    qint64 lost = 0;
    qint64 wrong = 0;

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
    std::printf("%-34s %8lld ops %8.0f /s   p50 %9.1f us   p99 %9.1f us   lost %lld   wrong %lld\n",
                what, static_cast<long long>(result.count), result.rate(),
                result.percentileMicros(0.50), result.percentileMicros(0.99),
                static_cast<long long>(result.lost), static_cast<long long>(result.wrong));
    std::fflush(stdout);
}

bool addEmployees(Database &db)
{
    if (!execSql(db, u"BEGIN IMMEDIATE"_s))
        return false;
    for (int i = 0; i < Employees; ++i) {
        if (!addEmployee(db, employeeId(i), u"Last%1"_s.arg(i), u"First%1"_s.arg(i)))
            return false;
    }
    return execSql(db, u"COMMIT"_s);
}

// The terminals, on a thread of their own: each keeps one request outstanding and sends the next
// ID as soon as the reply is in.
class Terminals : public QObject
{
    Q_OBJECT

public:
    Terminals(quint16 port, int count, qint64 durationMs)
        : mPort(port)
        , mCount(count)
        , mDurationMs(durationMs)
    {}

    void start()
    {
        for (int t = 0; t < mCount; ++t) {
            auto terminal = std::make_unique<Terminal>();
            for (int e = t; e < Employees; e += mCount)
                terminal->employees.push_back(e);
            terminal->socket = new QTcpSocket(this);
            Terminal *raw = terminal.get();
            connect(terminal->socket, &QTcpSocket::readyRead, this, [this, raw] { onReadyRead(*raw); });
            terminal->socket->connectToHost(u"127.0.0.1"_s, mPort);
            mTerminals.push_back(std::move(terminal));
        }
        // Gives up on anything that has not come back long after the end.
        QTimer::singleShot(mDurationMs + 60000, this, [this] { finish(); });
    }

    Result result;

signals:
    void finished();

private:
    struct Terminal
    {
        QTcpSocket *socket = nullptr;
        std::vector<int> employees;
        size_t next = 0;
        int current = -1;
        bool accepted = false;
        bool outstanding = false;
        QByteArray buffer;
        qint64 sentAt = 0;
    };

    void onReadyRead(Terminal &terminal)
    {
        terminal.buffer += terminal.socket->readAll();
        if (!terminal.accepted) {
            if (!terminal.buffer.startsWith("CRA"))
                return;
            terminal.buffer.remove(0, 3);
            terminal.accepted = true;
            if (++mAccepted == mCount)
                begin();
            return;
        }
        if (!terminal.outstanding)
            return;
        const QByteArray name = employeeName(terminal.current).toLatin1();
        if (terminal.buffer.size() < 3 + name.size())
            return; // the rest of the reply is still on its way
        const qint64 latency = mClock.nsecsElapsed() - terminal.sentAt;
        const QByteArray kind = terminal.buffer.left(3);
        if ((kind != "RIN" && kind != "OUT") || terminal.buffer.mid(3) != name)
            ++result.wrong;
        terminal.buffer.clear();
        terminal.outstanding = false;
        --mOutstanding;
        ++result.count;
        result.latencies.push_back(latency);
        if (!mStopping)
            send(terminal);
        else if (mOutstanding == 0)
            finish();
    }

    void begin()
    {
        mClock.start();
        QTimer::singleShot(mDurationMs, this, [this] {
            mStopping = true;
            result.seconds = mClock.nsecsElapsed() / 1e9;
            if (mOutstanding == 0)
                finish();
        });
        for (auto &terminal : mTerminals)
            send(*terminal);
    }

    void send(Terminal &terminal)
    {
        terminal.current = terminal.employees[terminal.next++ % terminal.employees.size()];
        terminal.outstanding = true;
        ++mOutstanding;
        terminal.sentAt = mClock.nsecsElapsed();
        terminal.socket->write(employeeId(terminal.current).toLatin1());
    }

    void finish()
    {
        if (mDone)
            return;
        mDone = true;
        result.lost = mOutstanding;
        if (result.seconds == 0)
            result.seconds = mClock.nsecsElapsed() / 1e9;
        for (auto &terminal : mTerminals)
            terminal->socket->abort();
        emit finished();
    }

    quint16 mPort;
    int mCount;
    qint64 mDurationMs;
    std::vector<std::unique_ptr<Terminal>> mTerminals;
    QElapsedTimer mClock;
    int mAccepted = 0;
    qint64 mOutstanding = 0;
    bool mStopping = false;
    bool mDone = false;
};

Result runListener(int terminals, qint64 durationMs)
{
    TempDatabase database(QVariant(u"bench"_s));
    FakeDialogs dialogs;
    FakeDesktop desktop;
    DayClock clock(qint64(SlotsPerDay) * (Employees / terminals));
    Settings settings;
    settings.programFolder = database.folder();
    settings.databasePath = database.path();
    ServerState state(dialogs, desktop, clock, settings);
    Result failed;
    if (!database.isValid() || !state.Db.open(database.path()) || !addEmployees(state.Db)) {
        std::fprintf(stderr, "cannot set up the database\n");
        return failed;
    }
    TerminalListener listener(state, nullptr);
    if (!listener.start(0)) {
        std::fprintf(stderr, "cannot listen\n");
        return failed;
    }

    QThread thread;
    Terminals pool(listener.port(), terminals, durationMs);
    pool.moveToThread(&thread);
    QEventLoop loop;
    QObject::connect(&pool, &Terminals::finished, &loop, &QEventLoop::quit, Qt::QueuedConnection);
    thread.start();
    QMetaObject::invokeMethod(&pool, &Terminals::start, Qt::QueuedConnection);
    loop.exec();
    thread.quit();
    thread.wait();

    // Every recorded punch was answered, and nothing answered went unrecorded.
    const qint64 recorded = queryValue(state.Db,
                                       u"SELECT sum((in1 IS NOT NULL) + (out1 IS NOT NULL) + (in2 IS NOT NULL)"
                                       " + (out2 IS NOT NULL) + (in3 IS NOT NULL) + (out3 IS NOT NULL))"
                                       " FROM timesheet"_s)
                                .toLongLong();
    Result result = pool.result;
    result.lost += std::max<qint64>(0, recorded - result.count);
    if (recorded < result.count)
        result.wrong += result.count - recorded;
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
    bool ok = employee.prepare(u"SELECT emp_id, emp_fname, emp_lname FROM employee WHERE emp_id = ?"_s)
              && rows.prepare(u"SELECT row_key, emp_id, rsdate, in1, out1, in2, out2, in3, out3 "
                              "FROM timesheet WHERE emp_id = ?"_s)
              && insert.prepare(u"INSERT INTO timesheet (emp_id, rsdate, in1) VALUES (?, ?, ?)"_s);
    for (const char *slot : slotNames) {
        updates.push_back(std::make_unique<QSqlQuery>(connection));
        ok = ok && updates.back()->prepare(u"UPDATE timesheet SET %1 = ? WHERE row_key = ?"_s
                                               .arg(QLatin1String(slot)));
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

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    qint64 seconds = 5;
    int terminals = 50;
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == u"--seconds"_s)
            seconds = std::max(1, args[i + 1].toInt());
        else if (args[i] == u"--terminals"_s)
            terminals = std::clamp(args[i + 1].toInt(), 1, Employees);
    }
    const qint64 ms = seconds * 1000;
    std::printf("punch_bench: %d employees, %lld s per run, 1 and %d terminals on 127.0.0.1\n",
                Employees, static_cast<long long>(seconds), terminals);

    Result loopback = runLoopback(ms);
    print("(a) bare loopback round trip", loopback);
    Result bareOne = runBareSql(1, ms);
    print("(b) bare SQLite, 1-terminal pattern", bareOne);
    Result bareMany = runBareSql(terminals, ms);
    const QByteArray bareManyName = u"(b) bare SQLite, %1-terminal pattern"_s.arg(terminals).toLatin1();
    print(bareManyName.constData(), bareMany);
    Result one = runListener(1, ms);
    print("listener, 1 terminal", one);
    Result many = runListener(terminals, ms);
    const QByteArray manyName = u"listener, %1 terminals"_s.arg(terminals).toLatin1();
    print(manyName.constData(), many);

    const double floorP99 = loopback.percentileMicros(0.99) + bareOne.percentileMicros(0.99);
    std::printf("\n1-terminal p99 / (a p99 + b p99)          = %.2f   (target <= 1.50)\n",
                floorP99 > 0 ? one.percentileMicros(0.99) / floorP99 : 0.0);
    std::printf("%d-terminal punches/s / (b) punches/s      = %.2f   (target >= 0.80)\n", terminals,
                bareMany.rate() > 0 ? many.rate() / bareMany.rate() : 0.0);
    std::printf("replies lost: %lld, wrong: %lld             (target 0)\n",
                static_cast<long long>(one.lost + many.lost),
                static_cast<long long>(one.wrong + many.wrong));
    return one.lost + many.lost + one.wrong + many.wrong == 0 ? 0 : 1;
}

#include "punch_bench.moc"
