// The reliability suite: what terminals, a flood of connections and a crash do to the server.
// Each part prints its figure. Every connection goes to 127.0.0.1; every loop is bounded in
// count and time. Not part of the test run: bench/reliability/run.sh, or
// `bash scripts/test.sh --reliability`, runs it.
//
//   reliability [--quick] [--journal [--seconds N]]
//
// --journal runs only the journal terminals' part: 50 terminals with a journal punching while the
// server is killed (kill -9) and started again every few seconds, for N seconds (180 unless
// given; 30 with --quick).

#include "common/journalprotocol.h"
#include "store/database.h"
#include "tests/support/tempdatabase.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QSqlQuery>
#include <QTcpSocket>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <deque>
#include <map>
#include <memory>
#include <set>
#include <signal.h>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// Starts a separate reliability_server process for each part, drives it from this process over
// loopback TCP sockets, and prints figures: server memory and descriptor counts read from /proc,
// median punch round trips, and answered punches checked against what the database holds. Each
// part builds its own Server, which learns its port from the server's first output line and kills
// the process when it goes out of scope. main prepares two temporary databases with Employees
// employees each. The journal part creates its own database and checks terminal acknowledgements
// against the delivered_punch and timesheet tables. Everything runs on one thread, and sockets are
// only serviced while waitFor, pause or processEvents pumps the event loop.
constexpr int Employees = 5000;

QString employeeId(int i)
{
    // Pads to four digits, so 7 gives "E0007" and 4999 gives "E4999". Callers reduce their
    // counters modulo Employees, so the IDs stay within the employees that withEmployees created.
    return u"E%1"_s.arg(i, 4, 10, QLatin1Char('0'));
}

// Runs the event loop until `done` or `ms` have passed.
template<typename Done>
bool waitFor(Done done, int ms)
{
    // `done` is checked before the timer, so a condition that already holds returns true at once
    // without processing any events. Each pass processes events for at most 10 ms, so a timeout
    // can overshoot `ms` by about that much.
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

void pause(int ms)
{
    // Unlike a sleep, this keeps processing events, so socket signals and replies are handled
    // during the pause.
    waitFor([] { return false; }, ms);
}

// `count` terminals connected to `port`, waited for up to ten seconds. `readBufferSize` 1 makes
// a terminal that takes its replies one byte at a time.
std::vector<std::unique_ptr<QTcpSocket>>
connectTerminals(int count, quint16 port, qint64 readBufferSize = 0)
{
    // Returns after ten seconds even if some sockets have not connected; no caller checks their
    // state here.
    std::vector<std::unique_ptr<QTcpSocket>> sockets;
    for (int i = 0; i < count; ++i) {
        sockets.push_back(std::make_unique<QTcpSocket>());
        // A read buffer size of 0 means Qt's buffer is unlimited, so replies are read out of the
        // kernel as they arrive.
        sockets.back()->setReadBufferSize(readBufferSize);
        sockets.back()->connectToHost(QHostAddress::LocalHost, port);
    }
    waitFor(
        [&] {
            return std::all_of(sockets.begin(), sockets.end(), [](const auto &s) {
                return s->state() == QAbstractSocket::ConnectedState;
            });
        },
        10000);
    return sockets;
}

double rssMiB(qint64 pid)
{
    // Linux only. The VmRSS line is in kB, so "VmRSS:   10240 kB" gives 10240 / 1024 = 10.0 MiB.
    // The result is -1 when the file cannot be read or has no such line, for example when the
    // process is gone.
    QFile status(u"/proc/%1/status"_s.arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    return -1;
}

int openDescriptors(qint64 pid)
{
    // Counts the entries of /proc/<pid>/fd. QDir::System is included so that entries for sockets
    // and pipes, which do not point at ordinary files, are listed too.
    return int(
        QDir(u"/proc/%1/fd"_s.arg(pid)).entryList(QDir::NoDotAndDotDot | QDir::System).size());
}

// Owns one reliability_server child process. The constructor blocks until the server prints its
// port, and the destructor kills whatever is still running. A port of 0 marks a start that failed.
class Server
{
public:
    Server(const QString &database, bool logOnly = false, bool quiet = false)
    {
        // The server binary is looked up next to this executable. The database path is its first
        // argument.
        mProcess.setProgram(QCoreApplication::applicationDirPath() + u"/reliability_server"_s);
        QStringList arguments{database};
        if (logOnly)
            arguments << u"--log-only"_s;
        mProcess.setArguments(arguments);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
        // The suite reads the figures, not the server's log lines.
        environment.insert(u"QT_LOGGING_RULES"_s,
                           quiet ? u"horaline.*.info=false;horaline.*.warning=false"_s
                                 : u"horaline.*.info=false"_s);
        // With quiet, the server's warnings are also hidden. The journal part uses quiet because
        // its repeated kills would otherwise flood the output.
        mProcess.setProcessEnvironment(environment);
        // The server's stderr goes straight to this process's stderr. Only stdout is captured, and
        // only for the port line.
        mProcess.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        mProcess.start();
        waitFor(
            [this] {
                // Output is accumulated because the first line can arrive in several pieces.
                mOut += mProcess.readAllStandardOutput();
                // Also stops when the process exits, so a server that fails to start does not cost
                // the full 20 s wait.
                return mOut.contains('\n') || mProcess.state() == QProcess::NotRunning;
            },
            20000);
        // For "PORT 40123\n", mid(5) trimmed gives 40123. Text that is not a number gives 0, so
        // the server does not count as running.
        if (mOut.startsWith("PORT "))
            mPort = quint16(mOut.mid(5).trimmed().toUInt());
    }
    ~Server()
    {
        if (mProcess.state() != QProcess::NotRunning) {
            // Kills any server still running at the end of each part, so none outlives the suite.
            mProcess.kill();
            mProcess.waitForFinished(10000);
        }
    }
    // Needs both a parsed port and a live process. A process that never printed its port counts as
    // not running.
    bool isRunning() const { return mPort != 0 && mProcess.state() == QProcess::Running; }
    quint16 port() const { return mPort; }
    qint64 pid() const { return mProcess.processId(); }
    // Sends SIGKILL straight to the pid, so the server gets no chance to finish writes or close
    // connections.
    void kill9()
    {
        ::kill(pid_t(pid()), SIGKILL);
        // Waits for the process to be reaped before the caller starts the next server on the same
        // database.
        mProcess.waitForFinished(10000);
    }

private:
    QProcess mProcess;
    // Everything read from stdout while starting, kept so the port line can be parsed once it is
    // whole.
    QByteArray mOut;
    quint16 mPort = 0;
};

// One ID sent, its reply awaited; the time it took in ms, or -1 when no reply came.
double punchRoundTrip(quint16 port, const QString &id)
{
    // Uses a fresh connection for each call, so every punch pays for the connect and for the
    // notice the server sends first.
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    if (!socket.waitForConnected(5000))
        return -1;
    QByteArray received;
    // The lambda captures the local socket and buffer by reference. Both live until this function
    // returns, and the connection goes away with the socket.
    QObject::connect(&socket, &QTcpSocket::readyRead, [&] { received += socket.readAll(); });
    // The notice's "CRA" may come or not (nobody closes a box on an unattended server).
    pause(20);
    // Dropping whatever arrived during the pause keeps the notice out of both the timing and the
    // reply match.
    received.clear();
    QElapsedTimer timer;
    timer.start();
    socket.write(id.toLatin1());
    if (!waitFor(
            [&] {
                return received.contains("RIN") || received.contains("OUT")
                       || received.contains("NRF");
            },
            10000))
        return -1;
    // Nanoseconds turned into ms: 1,500,000 ns gives 1.5.
    return double(timer.nsecsElapsed()) / 1e6;
}

// Takes its argument by value, so sorting leaves the caller's vector unchanged. For an even count
// it picks the upper middle: [1, 2, 3, 9] gives index 2, which is 3. It returns -1 when no value
// was collected, for example when every punch failed.
double median(std::vector<double> values)
{
    if (values.empty())
        return -1;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The round trip of a normal punch, `count` times, with a new employee each time.
double normalPunches(quint16 port, int &next, int count)
{
    // `next` is passed by reference, so later calls carry on with new employees. The parts start
    // at 0, 100, 200 and 300, so their IDs mostly differ.
    std::vector<double> times;
    for (int i = 0; i < count; ++i) {
        const double ms = punchRoundTrip(port, employeeId(next++ % Employees));
        // Punches that got no reply are left out of the median instead of counting as -1.
        if (ms >= 0)
            times.push_back(ms);
    }
    return median(times);
}

// Opens and drops connections in waves of 500. It reports the server's memory and descriptors
// after each round, the number of connections that succeeded, and a normal punch at the end.
void flood(const QString &database, bool quick)
{
    Server server(database);
    if (!server.isRunning()) {
        std::printf("flood: the server did not start\n");
        return;
    }
    const int rounds = 3;
    // Quick mode: 3 rounds of 1000, that is two waves per round and at most 3000 connections. Full
    // mode: 3 rounds of 5000, ten waves each.
    const int perRound = quick ? 1000 : 5000;
    const int wave = 500;
    // Lets the freshly started server settle before its baseline memory and descriptors are read.
    pause(300);
    const double before = rssMiB(server.pid());
    const int descriptorsBefore = openDescriptors(server.pid());
    std::printf("flood: %d rounds of %d connections opened and dropped, %d at a time\n",
                rounds,
                perRound,
                wave);
    std::printf(
        "flood:   server RSS at start %.1f MiB, %d descriptors\n", before, descriptorsBefore);
    QElapsedTimer timer;
    timer.start();
    int connected = 0;
    double peak = before;
    for (int round = 1; round <= rounds; ++round) {
        for (int done = 0; done < perRound; done += wave) {
            std::vector<std::unique_ptr<QTcpSocket>> sockets;
            for (int i = 0; i < wave; ++i) {
                sockets.push_back(std::make_unique<QTcpSocket>());
                sockets.back()->connectToHost(QHostAddress::LocalHost, server.port());
            }
            // A socket counts as settled once it is connected or back to unconnected after a
            // refusal, so refused connections do not hold the wave for the whole 20 s.
            waitFor(
                [&] {
                    return std::all_of(sockets.begin(), sockets.end(), [](const auto &s) {
                        return s->state() == QAbstractSocket::ConnectedState
                               || s->state() == QAbstractSocket::UnconnectedState;
                    });
                },
                20000);
            // Only connections that actually succeeded are added to the total, which is then used
            // for the rate.
            for (const auto &socket : sockets)
                connected += socket->state() == QAbstractSocket::ConnectedState;
            peak = std::max(peak, rssMiB(server.pid()));
            // Destroying the sockets drops all 500 connections at once.
            sockets.clear();
        }
        // Until the server has closed its ends.
        waitFor([&] { return openDescriptors(server.pid()) <= descriptorsBefore; }, 20000);
        pause(200);
        std::printf("flood:   after round %d: RSS %.1f MiB (peak %.1f), %d descriptors\n",
                    round,
                    rssMiB(server.pid()),
                    peak,
                    openDescriptors(server.pid()));
    }
    // The elapsed time includes the waits for descriptors and the pauses, so the rate is a lower
    // bound for connecting alone.
    const double seconds = double(timer.elapsed()) / 1000.0;
    const double after = rssMiB(server.pid());
    std::printf("flood:   %d connections in %.1f s (%.0f a second); RSS %.1f -> %.1f MiB "
                "(%+.1f MiB)\n",
                connected,
                seconds,
                connected / seconds,
                before,
                after,
                after - before);
    int next = 0;
    // Checks that the server still answers normally after the flood.
    const double punch = normalPunches(server.port(), next, 10);
    std::printf("flood:   a punch afterwards: %.1f ms (median of 10)\n", punch);
}

// Compares the median punch time with no other load against the median while 50 terminals each
// trickle one byte per tick.
void slowClients(const QString &database, bool quick)
{
    Server server(database);
    if (!server.isRunning())
        return;
    int next = 100;
    // The baseline: 20 punches with nothing else connected.
    const double floor = normalPunches(server.port(), next, 20);
    const int count = 50;
    // Replies are read, slowly, by nobody: they pile up in the kernel.
    const std::vector<std::unique_ptr<QTcpSocket>> slow = connectTerminals(count, server.port());
    // Each slow terminal sends one byte at a time, 20 a second: every byte is a message.
    QElapsedTimer timer;
    timer.start();
    std::vector<double> during;
    const int seconds = quick ? 2 : 5;
    int tick = 0;
    // Each tick is 50 ms of pause, plus a punch round trip every fifth tick, so the actual byte
    // rate is below 20 a second.
    while (timer.elapsed() < seconds * 1000) {
        for (auto &socket : slow)
            socket->write(QByteArray(1, char('0' + tick % 10)));
        ++tick;
        // One timed punch every five ticks, on its own connection, while the slow terminals keep
        // going.
        if (tick % 5 == 0) {
            const double ms = punchRoundTrip(server.port(), employeeId(next++ % Employees));
            if (ms >= 0)
                during.push_back(ms);
        }
        pause(50);
    }
    const double load = median(during);
    std::printf("slow clients: %d terminals sending a byte each 50 ms for %d s\n", count, seconds);
    // The ratio is load over floor, so a floor of 1.0 ms and a load of 3.0 ms prints 3.0x. It
    // prints -1 when no baseline was measured.
    std::printf("slow clients:   punch %.1f ms alone, %.1f ms among them (%.1fx)\n",
                floor,
                load,
                floor > 0 ? load / floor : -1.0);
}

// Terminals that send IDs continuously but barely read their replies. It reports server memory,
// how many of them the server closed, and whether a normal punch still gets through.
void neverRead(const QString &database, bool quick)
{
    Server server(database);
    if (!server.isRunning())
        return;
    pause(300);
    const double before = rssMiB(server.pid());
    const int count = 20;
    const std::vector<std::unique_ptr<QTcpSocket>> greedy
        = connectTerminals(count, server.port(), 1);
    QElapsedTimer timer;
    timer.start();
    const int seconds = quick ? 3 : 8;
    qint64 sent = 0;
    double peak = before;
    while (timer.elapsed() < seconds * 1000) {
        for (auto &socket : greedy) {
            // Short IDs, each one read a reply the client never takes.
            if (socket->state() == QAbstractSocket::ConnectedState
                && socket->bytesToWrite() < 65536) {
                socket->write("A13");
                // Flushes so the bytes leave now instead of waiting for the next pass of the event
                // loop.
                socket->flush();
                sent += 3;
            }
        }
        peak = std::max(peak, rssMiB(server.pid()));
        // Only 1 ms of event processing per pass keeps the write loop tight for the whole
        // duration.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    }
    // Any socket no longer connected at the end counts as closed by the server.
    const long closed = std::count_if(greedy.begin(), greedy.end(), [](const auto &s) {
        return s->state() != QAbstractSocket::ConnectedState;
    });
    int next = 200;
    const double punch = normalPunches(server.port(), next, 10);
    std::printf("never read: %d terminals sending IDs and reading no reply for %d s, %.1f MiB "
                "sent\n",
                count,
                seconds,
                double(sent) / 1048576.0);
    std::printf("never read:   RSS %.1f MiB at start, peak %.1f MiB; %ld of %d closed by the "
                "server; a punch meanwhile %.1f ms\n",
                before,
                peak,
                closed,
                count,
                punch);
}

// Sends each terminal's share in 64 KiB chunks: one terminal sends only the letter A, the others
// send random bytes. It reports the server's memory, whether it survived, and a punch afterwards.
void hugeAndRandom(const QString &database, bool quick)
{
    Server server(database);
    if (!server.isRunning())
        return;
    pause(300);
    const double before = rssMiB(server.pid());
    const int count = 20;
    const int mebibytes = quick ? 1 : 4;
    // A fixed seed makes the random bytes the same on every run.
    QRandomGenerator random(20081225);
    const std::vector<std::unique_ptr<QTcpSocket>> senders = connectTerminals(count, server.port());
    double peak = before;
    // Sixteen chunks of 65536 bytes make 1 MiB, so in full mode each terminal sends 4 × 16 = 64
    // chunks.
    for (int chunk = 0; chunk < mebibytes * 16; ++chunk) {
        for (auto &socket : senders) {
            QByteArray bytes(65536, '\0');
            // The first sender is picked by pointer identity.
            if (socket.get() == senders.front().get())
                bytes.fill('A'); // one huge ID
            else
                for (char &c : bytes)
                    c = char(random.bounded(256));
            socket->write(bytes);
        }
        // Waits until every socket's queue has been written out before the next chunk, which keeps
        // this side's memory bounded. A server that stops reading holds each chunk up for at most
        // 10 s.
        waitFor(
            [&] {
                return std::all_of(senders.begin(), senders.end(), [](const auto &s) {
                    return s->bytesToWrite() == 0;
                });
            },
            10000);
        peak = std::max(peak, rssMiB(server.pid()));
    }
    int next = 300;
    const double punch = normalPunches(server.port(), next, 10);
    std::printf("huge and random: %d terminals sending %d MiB each (one the letter A, the rest "
                "random bytes)\n",
                count,
                mebibytes);
    // "GONE" means the process is no longer running after the flood of bytes.
    std::printf("huge and random:   RSS %.1f MiB at start, peak %.1f, after %.1f; server %s; a "
                "punch afterwards %.1f ms\n",
                before,
                peak,
                rssMiB(server.pid()),
                server.isRunning() ? "running" : "GONE",
                punch);
}

// One terminal in the kill part. It keeps at most one punch outstanding: `waiting` is set when an
// ID is sent and cleared when its reply is seen. `answered` counts replies across the round.
struct Terminal
{
    std::unique_ptr<QTcpSocket> socket;
    QByteArray received;
    int nextEmployee = 0;
    bool waiting = false;
    int answered = 0;
};

// Each round starts a server on the same database, has 50 terminals punch until a random kill, and
// counts the replies. Afterwards it checks that the database holds at least as many punches as
// were answered, and that it passes integrity_check.
void killDuringFlood(const QString &database, bool quick)
{
    const int rounds = quick ? 2 : 5;
    const int count = 50;
    long answered = 0;
    // A fixed seed makes the kill times the same on every run.
    QRandomGenerator random(5050);
    std::printf(
        "kill -9: %d rounds of %d terminals punching until the server is killed\n", rounds, count);
    for (int round = 1; round <= rounds; ++round) {
        Server server(database);
        if (!server.isRunning()) {
            std::printf("kill -9:   round %d: the server did not start\n", round);
            continue;
        }
        // The vector is sized once and never resized, so the terminal references captured by the
        // readyRead lambdas stay valid for the whole round.
        std::vector<Terminal> terminals(count);
        for (int i = 0; i < count; ++i) {
            Terminal &terminal = terminals[size_t(i)];
            terminal.socket = std::make_unique<QTcpSocket>();
            // Terminal i punches employees i, i + 50, i + 100, ...: nobody else's.
            terminal.nextEmployee = i;
            QObject::connect(terminal.socket.get(), &QTcpSocket::readyRead, [&terminal] {
                terminal.received += terminal.socket->readAll();
            });
            terminal.socket->connectToHost(QHostAddress::LocalHost, server.port());
        }
        waitFor(
            [&] {
                return std::all_of(terminals.begin(), terminals.end(), [](const auto &t) {
                    return t.socket->state() == QAbstractSocket::ConnectedState;
                });
            },
            10000);
        // bounded(1200) returns 0 to 1199, so the kill comes between 300 and 1499 ms after the
        // terminals connect.
        const int killAfter = 300 + int(random.bounded(1200));
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < killAfter) {
            for (Terminal &terminal : terminals) {
                // A reply is whole once the name has come; names end in a digit.
                const qsizetype kind = std::max(terminal.received.lastIndexOf("RIN"),
                                                terminal.received.lastIndexOf("OUT"));
                // lastIndexOf returns -1 when absent, so the max is 0 or more once either reply
                // kind has arrived. An "NRF" reply never matches, so that terminal stops sending
                // for the rest of the round.
                if (terminal.waiting && kind >= 0) {
                    ++terminal.answered;
                    terminal.received.clear();
                    terminal.waiting = false;
                    // Advancing by the terminal count keeps each terminal on its own employees:
                    // terminal 3 punches E0003, then E0053, then E0103, and so on.
                    terminal.nextEmployee += count;
                }
                // A terminal whose connection dropped stops sending, but any reply it already got
                // is still counted.
                if (!terminal.waiting
                    && terminal.socket->state() == QAbstractSocket::ConnectedState) {
                    terminal.socket->write(
                        employeeId(terminal.nextEmployee % Employees).toLatin1());
                    terminal.waiting = true;
                }
            }
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        server.kill9();
        // Replies that were on their way before the kill still count.
        pause(100);
        int roundAnswered = 0;
        // Counts a reply that arrived after the loop last checked, but only for a punch that was
        // actually outstanding.
        for (Terminal &terminal : terminals) {
            if (terminal.waiting
                && (terminal.received.contains("RIN") || terminal.received.contains("OUT")))
                ++terminal.answered;
            roundAnswered += terminal.answered;
        }
        answered += roundAnswered;
        std::printf("kill -9:   round %d: killed after %d ms, %d punches answered\n",
                    round,
                    killAfter,
                    roundAnswered);
    }
    // Opened only after every round's server has been destroyed, so no server is writing to the
    // file during the check.
    Database db(u"check"_s);
    if (!db.open(database)) {
        std::printf("kill -9:   the database does not open after the kills: %s\n",
                    qPrintable(db.errorString()));
        return;
    }
    QSqlQuery query(db.connection());
    long stored = 0;
    // count() skips NULLs, so this sum is the number of filled in/out slots across all timesheet
    // rows.
    if (query.exec(u"SELECT count(in1) + count(out1) + count(in2) + count(out2) + count(in3) "
                   "+ count(out3) FROM timesheet"_s)
        && query.next())
        stored = query.value(0).toLongLong();
    QString integrity;
    if (query.exec(u"PRAGMA integrity_check"_s) && query.next())
        integrity = query.value(0).toString();
    std::printf("kill -9:   punches answered %ld, stored %ld (%s); integrity_check: %s\n",
                answered,
                stored,
                stored >= answered ? "every answered punch is stored" : "ANSWERED PUNCHES LOST",
                qPrintable(integrity));
    query.finish();
}

// Fills a database with Employees employees in one transaction, stopping at the first failure. It
// returns false if the temporary database is invalid, fails to open, or any statement fails.
bool withEmployees(const TempDatabase &database)
{
    if (!database.isValid())
        return false;
    Database db(u"setup"_s);
    if (!db.open(database.path()))
        return false;
    bool ok = execSql(db, u"BEGIN"_s);
    for (int i = 0; ok && i < Employees; ++i)
        ok = addEmployee(db, employeeId(i), u"Last%1"_s.arg(i), u"First%1"_s.arg(i));
    return ok && execSql(db, u"COMMIT"_s);
}

// A terminal with a journal, as the terminal program keeps one, in this process: every punch is
// journaled first and leaves the journal only once acknowledged; on each connection it announces
// itself and sends what it holds, oldest first, a few at a time.
struct JournalTerminal
{
    // Off: never connected. WaitingForCra: connected, waiting for the server's "CRA" notice.
    // Announced: announcement sent, waiting for the welcome. Journal: welcomed, so journaled
    // punches may be sent.
    enum class State { Off, WaitingForCra, Announced, Journal };
    // Picks this terminal's source address, 127.0.1.(index + 1).
    int index = 0;
    QString terminalId;
    std::unique_ptr<QTcpSocket> socket;
    State state = State::Off;
    QByteArray received;
    // Punches not yet acknowledged, oldest first. An entry leaves only when an acknowledgement
    // names its ID, and it survives reconnects.
    std::deque<JournalProtocol::Punch> journal;
    // IDs sent on the current connection and not yet acknowledged, at most 8. It is cleared on
    // each reconnect, so everything still journaled is sent again.
    std::set<QString> inFlight;
    // Incremented before use, so a terminal's first punch has sequence 1.
    qint64 sequence = 0;
    int nextEmployee = 0;
    // When the next punch is due, in ms on the part's timer.
    qint64 nextPunchAt = 0;
};

struct JournalCounts
{
    long journaled = 0;
    long acknowledgements = 0;
    // Overwritten when a punch is acknowledged again, so it keeps the last answer. A REVIEW answer
    // is stored with its reason appended after "REVIEW: ".
    std::map<QString, QString> outcome; // by punch ID: what its acknowledgement said
    // Also counts repeated acknowledgements of the same punch.
    long restarts = 0;
};

// Opens a new connection for a terminal and resets its per-connection state, keeping the journal.
// The readyRead handler does the whole handshake and the acknowledgement processing.
void connectJournalTerminal(JournalTerminal &terminal, quint16 port, JournalCounts &counts)
{
    terminal.socket = std::make_unique<QTcpSocket>();
    terminal.state = JournalTerminal::State::WaitingForCra;
    terminal.received.clear();
    terminal.inFlight.clear();
    QTcpSocket *socket = terminal.socket.get();
    // One address each: the limits per address hold for each terminal as in a shop.
    socket->bind(QHostAddress(u"127.0.1.%1"_s.arg(terminal.index + 1)));
    // The socket is the context object, so the handler is disconnected when that socket is
    // deleted. The captured terminal and counts outlive every socket.
    QObject::connect(socket, &QTcpSocket::readyRead, socket, [&terminal, &counts, socket] {
        terminal.received += socket->readAll();
        if (terminal.state == JournalTerminal::State::WaitingForCra) {
            if (!terminal.received.startsWith("CRA"))
                return;
            // Only the three notice bytes are removed. Anything that followed in the same read
            // falls through and is parsed as lines below.
            terminal.received.remove(0, 3);
            socket->write(JournalProtocol::announcement({terminal.terminalId, QString()}));
            terminal.state = JournalTerminal::State::Announced;
        }
        const std::optional<QList<QByteArray>> lines
            = JournalProtocol::takeLines(&terminal.received);
        // When takeLines yields no value, the connection is aborted. The main loop then sees the
        // socket unconnected and reconnects.
        if (!lines) {
            socket->abort();
            return;
        }
        for (const QByteArray &line : *lines) {
            const JournalProtocol::Reply reply = JournalProtocol::parseReply(line);
            if (reply.kind == JournalProtocol::Reply::Welcome) {
                terminal.state = JournalTerminal::State::Journal;
                // Asks for replies from offset 0 once welcomed. The main loop starts sending
                // journal entries only in this state.
                socket->write(JournalProtocol::offset(0));
            } else if (reply.kind == JournalProtocol::Reply::Ack) {
                ++counts.acknowledgements;
                const QString &id = reply.ack.punchId;
                // A repeated acknowledgement finds no journal entry; it is still counted and its
                // outcome recorded.
                terminal.inFlight.erase(id);
                const auto held
                    = std::find_if(terminal.journal.begin(),
                                   terminal.journal.end(),
                                   [&id](const auto &punch) { return punch.punchId == id; });
                if (held != terminal.journal.end())
                    terminal.journal.erase(held);
                counts.outcome[id] = reply.ack.outcome == u"REVIEW"_s
                                         ? u"REVIEW: "_s + reply.ack.reason
                                         : reply.ack.outcome;
            }
        }
    });
    socket->connectToHost(QHostAddress::LocalHost, port);
}

// Runs 50 journaling terminals against a server that is killed and restarted every 1 to 5 s, then
// stops punching and gives them up to a minute to drain. It then reconciles acknowledgements and
// journals against delivered_punch and timesheet, and reports punches lost, duplicated or answered
// differently from what was stored.
void journalTerminalsThroughRestarts(bool quick, int seconds)
{
    TempDatabase database(QVariant(u"bench"_s));
    if (!withEmployees(database)) {
        std::printf("journal: no database\n");
        return;
    }
    const int count = 50;
    // One punch every two seconds or so at each terminal: 25 a second in all.
    const int punchEveryMs = 2000;
    if (seconds <= 0)
        seconds = quick ? 30 : 180;
    QRandomGenerator random(3131);
    std::vector<JournalTerminal> terminals(count);
    for (int i = 0; i < count; ++i) {
        terminals[size_t(i)].index = i;
        terminals[size_t(i)].terminalId = JournalProtocol::randomId();
        terminals[size_t(i)].nextEmployee = i;
        // Staggers the first punches over the first two seconds, so the terminals do not all punch
        // together.
        terminals[size_t(i)].nextPunchAt = random.bounded(punchEveryMs);
    }
    JournalCounts counts;
    std::printf("journal: %d terminals with a journal punching for %d s, the server killed (kill "
                "-9) and started again every 1-5 s\n",
                count,
                seconds);
    // Started with --log-only and quiet. Each restart below uses the same database file.
    auto server = std::make_unique<Server>(database.path(), true, true);
    QElapsedTimer timer;
    timer.start();
    // The first kill comes 1000 to 4999 ms after start.
    qint64 killAt = 1000 + random.bounded(4000);
    bool punching = true;
    qint64 drainedAt = -1;
    while (true) {
        const qint64 now = timer.elapsed();
        if (punching && now >= qint64(seconds) * 1000)
            punching = false;
        // No kills once punching stops, so the drain runs against a server that stays up.
        if (punching && now >= killAt) {
            server->kill9();
            ++counts.restarts;
            // While the new server starts, the loop is held up and punches fall due without being
            // journaled. The sockets are still serviced, because the constructor pumps events.
            server = std::make_unique<Server>(database.path(), true, true);
            killAt = timer.elapsed() + 1000 + random.bounded(4000);
        }
        bool empty = true;
        for (JournalTerminal &terminal : terminals) {
            if (punching && timer.elapsed() >= terminal.nextPunchAt) {
                // Journaled first, whether the server is there or not.
                terminal.journal.push_back({JournalProtocol::randomId(),
                                            ++terminal.sequence,
                                            employeeId(terminal.nextEmployee % Employees),
                                            QDateTime::currentMSecsSinceEpoch(),
                                            0});
                ++counts.journaled;
                terminal.nextEmployee += count;
                // The next punch is 1500 to 2499 ms later, averaging 2000. It is added to the due
                // time rather than to now, so after a stall the terminal journals one overdue
                // punch per pass until it has caught up.
                terminal.nextPunchAt += punchEveryMs - 500 + random.bounded(1000);
            }
            if (!terminal.socket || terminal.socket->state() == QAbstractSocket::UnconnectedState) {
                if (terminal.socket)
                    terminal.socket.release()->deleteLater();
                // Reconnects only to a running server, so terminals sit unconnected until a
                // restart has printed its port.
                if (server->isRunning())
                    connectJournalTerminal(terminal, server->port(), counts);
            } else if (terminal.state == JournalTerminal::State::Journal) {
                for (const JournalProtocol::Punch &punch : terminal.journal) {
                    if (terminal.inFlight.size() >= 8)
                        break;
                    // Sends only punches not already in flight on this connection, walking the
                    // journal oldest first until 8 are outstanding.
                    if (terminal.inFlight.insert(punch.punchId).second)
                        terminal.socket->write(JournalProtocol::punch(punch));
                }
            }
            empty = empty && terminal.journal.empty();
        }
        if (!punching && empty) {
            drainedAt = timer.elapsed();
            break;
        }
        // Given a minute to deliver what is left.
        if (!punching && timer.elapsed() > qint64(seconds + 60) * 1000)
            break;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    // Punches still journaled were never acknowledged, so they count as lost below.
    long held = 0;
    for (const JournalTerminal &terminal : terminals)
        held += long(terminal.journal.size());
    for (JournalTerminal &terminal : terminals)
        terminal.socket.reset();
    // The sockets are closed and the server killed before the database is opened for checking.
    server.reset();

    // What the database holds: every punch delivered, by its ID, and the time records.
    Database db(u"journal-check"_s);
    if (!db.open(database.path())) {
        std::printf("journal:   the database does not open: %s\n", qPrintable(db.errorString()));
        return;
    }
    QSqlQuery query(db.connection());
    std::map<QString, QString> delivered;
    std::map<QString, int> reviewReasons;
    std::multiset<std::pair<QString, QString>> storedByDelivery;
    // Outcome of each delivered punch, keyed by punch ID. RIN and OUT deliveries are collected as
    // (employee, reply time) pairs to match against the time records.
    query.exec(u"SELECT punch_id, outcome, emp_id, reply_time, reason FROM delivered_punch"_s);
    while (query.next()) {
        const QString outcome = query.value(1).toString();
        delivered[query.value(0).toString()] = outcome;
        if (outcome == u"RIN"_s || outcome == u"OUT"_s)
            storedByDelivery.insert({query.value(2).toString(), query.value(3).toString()});
        else if (outcome == u"REVIEW"_s)
            ++reviewReasons[query.value(4).toString()];
    }
    std::multiset<std::pair<QString, QString>> storedTimes;
    query.exec(u"SELECT emp_id, in1, out1, in2, out2, in3, out3 FROM timesheet"_s);
    while (query.next()) {
        for (int slot = 1; slot <= 6; ++slot) {
            if (!query.value(slot).isNull())
                storedTimes.insert({query.value(0).toString(), query.value(slot).toString()});
        }
    }
    QString integrity;
    if (query.exec(u"PRAGMA integrity_check"_s) && query.next())
        integrity = query.value(0).toString();
    query.finish();

    long notDelivered = 0;
    long answeredOtherwise = 0;
    // A punch acknowledged but absent from delivered_punch counts as not delivered. Outcomes are
    // compared by prefix, so an acknowledgement of "REVIEW: x" matches a stored "REVIEW", while
    // "RIN" against a stored "OUT" counts as answered otherwise.
    for (const auto &[id, outcome] : counts.outcome) {
        const auto found = delivered.find(id);
        if (found == delivered.end())
            ++notDelivered;
        else if (!outcome.startsWith(found->second))
            ++answeredOtherwise;
    }
    // A stored punch is in the time records once: as many times as deliveries stored.
    long lost = notDelivered + held;
    long duplicated = 0;
    // Steps through distinct pairs. If the deliveries list (E0003, t) twice and the timesheet
    // holds it once, lost grows by 1; if the timesheet holds it three times, duplicated grows by
    // 1.
    for (auto it = storedByDelivery.begin(); it != storedByDelivery.end();
         it = storedByDelivery.upper_bound(*it)) {
        const long want = long(storedByDelivery.count(*it));
        const long have = long(storedTimes.count(*it));
        lost += std::max(0L, want - have);
        duplicated += std::max(0L, have - want);
    }
    for (auto it = storedTimes.begin(); it != storedTimes.end();
         it = storedTimes.upper_bound(*it)) {
        // Every time record with no matching delivery counts as duplicated.
        if (storedByDelivery.count(*it) == 0)
            duplicated += long(storedTimes.count(*it));
    }
    // The number of deliveries that should each have one time record.
    long stored = long(storedByDelivery.size());
    long review = 0;
    for (const auto &[reason, n] : reviewReasons)
        review += n;
    std::printf("journal:   %ld restarts; %ld punches journaled, %ld acknowledgements (a punch "
                "whose acknowledgement was lost is acknowledged again)\n",
                counts.restarts,
                counts.journaled,
                counts.acknowledgements);
    std::printf("journal:   delivered %zu: stored once %ld, in review %ld, other %zu; still in "
                "the terminals' journals %ld%s\n",
                delivered.size(),
                stored,
                review,
                delivered.size() - size_t(stored + review),
                held,
                drainedAt >= 0 ? "" : " (not all delivered within a minute)");
    for (const auto &[reason, n] : reviewReasons)
        std::printf("journal:     in review, %s: %d\n", qPrintable(reason), n);
    std::printf("journal:   lost %ld, duplicated %ld, answered otherwise than stored %ld; "
                "integrity_check: %s\n",
                lost,
                duplicated,
                answeredOtherwise,
                qPrintable(integrity));
}
} // namespace

// With --journal only the journal part runs. Otherwise the four load parts share one database, the
// kill part uses a second one, and the journal part creates a third. Each part starts and stops
// its own server in turn.
int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const bool quick = app.arguments().contains(u"--quick"_s);
    const qsizetype secondsAt = app.arguments().indexOf(u"--seconds"_s);
    // Index 0 is the program itself, so only a later "--seconds" counts. A missing or non-numeric
    // value gives 0, which selects the journal part's default.
    const int seconds = secondsAt > 0 ? app.arguments().value(secondsAt + 1).toInt() : 0;
    if (app.arguments().contains(u"--journal"_s)) {
        std::printf("Reliability suite, journal terminals, server on 127.0.0.1\n");
        journalTerminalsThroughRestarts(quick, seconds);
        return 0;
    }
    // The kill -9 part counts the punches in its own database.
    TempDatabase database(QVariant(u"bench"_s));
    TempDatabase crashed(QVariant(u"bench"_s));
    // Exits with 1 if either database could not be prepared. Otherwise the suite returns 0
    // whatever its figures show.
    if (!withEmployees(database) || !withEmployees(crashed)) {
        std::printf("no database\n");
        return 1;
    }
    std::printf("Reliability suite (%s), server on 127.0.0.1\n", quick ? "quick" : "full");
    flood(database.path(), quick);
    slowClients(database.path(), quick);
    neverRead(database.path(), quick);
    hugeAndRandom(database.path(), quick);
    killDuringFlood(crashed.path(), quick);
    journalTerminalsThroughRestarts(quick, seconds);
    return 0;
}
