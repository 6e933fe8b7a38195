#include "common/journalprotocol.h"
#include "store/changelog.h"
#include "store/recordset.h"
#include "tests/support/tempdatabase.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTcpSocket>
#include <QTest>

#include <map>
#include <memory>
#include <vector>

using namespace Qt::StringLiterals;

// Two server processes on one database, each with its terminals punching the same employees at
// the same moment: every answered punch is stored once, in slot order, no day gets two rows.
class tst_TwoServers : public QObject
{
    Q_OBJECT

private slots:
    void everyAnsweredPunchStoredOnce();
    void serverKilledAfterStoringBeforeAnsweringStoresOnce();
};

namespace {

constexpr int Employees = 50;
constexpr int TerminalsPerServer = 25;
constexpr int PunchesPerTerminal = 6;

struct Terminal
{
    std::unique_ptr<QTcpSocket> socket;
    int index = 0;
    int sent = 0;
    bool accepted = false;
    QStringList replies;
    // Employee of each punch; terminal t punches employees t, t+1, ... t+5, so every employee
    // gets exactly six punches from six terminals spread over both servers.
    QString idOf(int punch) const { return u"E%1"_s.arg((index + punch) % Employees); }
};

} // namespace

void tst_TwoServers::everyAnsweredPunchStoredOnce()
{
    TestStore store;
    QVERIFY(store.database.isValid());
    for (int e = 0; e < Employees; ++e)
        QVERIFY(addEmployee(store.db, u"E%1"_s.arg(e), u"L%1"_s.arg(e), u"F%1"_s.arg(e)));

    const QString program = QCoreApplication::applicationDirPath() + u"/punchserver"_s;
    const QString start = QString::number(QDateTime::currentMSecsSinceEpoch());
    // The servers stamp punches by the database's clock, which runs as theirs do.
    QVERIFY(TestEngine::runClockFrom(
        store.database.path(), QDateTime(QDate(2008, 3, 5), QTime(8, 0)), start.toLongLong()));
    std::vector<std::unique_ptr<QProcess>> servers;
    std::vector<quint16> ports;
    for (int s = 0; s < 2; ++s) {
        auto server = std::make_unique<QProcess>();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"HORALINE_TEST_POSTGRESQL_PASSWORD"_s, store.database.password());
        server->setProcessEnvironment(environment);
        server->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        server->start(program, {store.database.path(), start});
        QVERIFY2(server->waitForStarted(30000), qPrintable(server->errorString()));
        QTRY_VERIFY_WITH_TIMEOUT(server->canReadLine() || server->state() != QProcess::Running,
                                 60000);
        const quint16 port = quint16(server->readLine().trimmed().toUInt());
        QVERIFY2(port != 0, "a server did not start");
        ports.push_back(port);
        servers.push_back(std::move(server));
    }

    std::vector<Terminal> terminals(2 * TerminalsPerServer);
    for (int t = 0; t < int(terminals.size()); ++t) {
        Terminal &terminal = terminals[t];
        terminal.index = t;
        terminal.socket = std::make_unique<QTcpSocket>();
        QTcpSocket *socket = terminal.socket.get();
        // Each reply is read whole before the next ID goes out: one read, one message.
        connect(socket, &QTcpSocket::readyRead, this, [&terminal, socket] {
            const QByteArray data = socket->readAll();
            if (!terminal.accepted) {
                QCOMPARE(data, QByteArray("CRA"));
                terminal.accepted = true;
            } else {
                terminal.replies << QString::fromLatin1(data);
            }
            if (terminal.sent < PunchesPerTerminal)
                socket->write(terminal.idOf(terminal.sent++).toLatin1());
        });
        socket->connectToHost(u"127.0.0.1"_s, ports[t < TerminalsPerServer ? 0 : 1]);
    }
    auto answered = [&terminals] {
        int count = 0;
        for (const Terminal &terminal : terminals)
            count += int(terminal.replies.size());
        return count;
    };
    QTRY_COMPARE_WITH_TIMEOUT(answered(), int(terminals.size()) * PunchesPerTerminal, 180000);

    // Every punch was answered as a sign-in or a sign-out; per employee three of each.
    std::map<QString, std::pair<int, int>> perEmployee;
    for (const Terminal &terminal : terminals) {
        for (int p = 0; p < PunchesPerTerminal; ++p) {
            const QString id = terminal.idOf(p);
            const QString reply = terminal.replies.value(p);
            const QString name = u"F%1 L%1"_s.arg(id.mid(1));
            if (reply == u"RIN"_s + name)
                ++perEmployee[id].first;
            else if (reply == u"OUT"_s + name)
                ++perEmployee[id].second;
            else
                QFAIL(qPrintable(u"unexpected reply %1 for %2"_s.arg(reply, id)));
        }
    }
    QCOMPARE(int(perEmployee.size()), Employees);
    for (const auto &[id, counts] : perEmployee) {
        QCOMPARE(counts.first, 3);
        QCOMPARE(counts.second, 3);
    }

    // One row per employee for the day, every slot filled, times never going back.
    const QList<QVariantList> rows = queryRows(
        store.db,
        u"SELECT emp_id, rsdate, in1, out1, in2, out2, in3, out3 FROM timesheet ORDER BY row_key"_s);
    QCOMPARE(rows.size(), Employees);
    QSet<QString> seen;
    for (const QVariantList &row : rows) {
        const QString id = row[0].toString();
        QVERIFY2(!seen.contains(id), qPrintable(u"two rows for "_s + id));
        seen.insert(id);
        QCOMPARE(row[1].toString(), u"2008-03-05"_s);
        for (int slot = 2; slot < 8; ++slot) {
            QVERIFY2(!row[slot].isNull(), qPrintable(u"an empty slot of "_s + id));
            if (slot > 2)
                QVERIFY2(row[slot].toString() >= row[slot - 1].toString(),
                         qPrintable(u"time going back for "_s + id));
        }
    }

    // Every punch logged once, by the terminal that sent it, in one unbroken chain: two servers
    // appending at once never read the same head.
    const ChangeLog::Verdict log = ChangeLog::verify(store.db);
    QVERIFY2(log.intact(), qPrintable(log.problem + log.errorString));
    QCOMPARE(log.rows, qint64(terminals.size()) * PunchesPerTerminal);
    QCOMPARE(queryValue(store.db,
                        u"SELECT count(*) FROM change_log WHERE table_name = 'timesheet' AND "
                        "changed_by LIKE 'terminal %'"_s)
                 .toInt(),
             int(terminals.size()) * PunchesPerTerminal);

    for (auto &server : servers) {
        server->kill();
        server->waitForFinished(10000);
    }
}

namespace {

// A server process on `store`'s database; its port, or 0 when it did not start.
quint16 startServer(QProcess &server, TestStore &store, const QStringList &more)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"HORALINE_TEST_POSTGRESQL_PASSWORD"_s, store.database.password());
    server.setProcessEnvironment(environment);
    server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    const qint64 start = QDateTime::currentMSecsSinceEpoch();
    // The server stamps punches by the database's clock, which runs as its own does.
    if (!TestEngine::runClockFrom(
            store.database.path(), QDateTime(QDate(2008, 3, 5), QTime(8, 0)), start))
        return 0;
    server.start(QCoreApplication::applicationDirPath() + u"/punchserver"_s,
                 QStringList{store.database.path(), QString::number(start)} + more);
    if (!server.waitForStarted(30000)
        || !QTest::qWaitFor(
            [&] { return server.canReadLine() || server.state() != QProcess::Running; }, 60000))
        return 0;
    return quint16(server.readLine().trimmed().toUInt());
}

// A journal terminal's connection, announced and welcomed; what it receives is kept.
bool journalConnection(QTcpSocket &socket, QByteArray *received, quint16 port)
{
    socket.connectToHost(u"127.0.0.1"_s, port);
    if (!socket.waitForConnected(5000))
        return false;
    QObject::connect(&socket, &QTcpSocket::readyRead, &socket, [&socket, received] {
        *received += socket.readAll();
    });
    if (!QTest::qWaitFor([&] { return *received == "CRA"; }, 10000))
        return false;
    received->clear();
    socket.write(
        JournalProtocol::announcement({u"0123456789abcdef0123456789abcdef"_s, u"Front door"_s}));
    if (!QTest::qWaitFor([&] { return received->endsWith('\n'); }, 10000))
        return false;
    received->clear();
    return true;
}

} // namespace

void tst_TwoServers::serverKilledAfterStoringBeforeAnsweringStoresOnce()
{
    TestStore store;
    QVERIFY(store.database.isValid());
    QVERIFY(addEmployee(store.db, u"A1"_s, u"Lopez"_s, u"Maria"_s));
    QVERIFY(addEmployee(store.db, u"B2"_s, u"Cruz"_s, u"Ana"_s));

    QProcess server;
    const quint16 port = startServer(server, store, {u"0"_s, u"hold"_s});
    QVERIFY2(port != 0, "the server did not start");
    // Two punches of just now in one read: stored and committed together, their answers held.
    const QDateTime now(QDate(2008, 3, 5), QTime(8, 0));
    QByteArray punches;
    for (int n = 1; n <= 2; ++n)
        punches += JournalProtocol::punch({u"%1"_s.arg(n, 32, 10, QLatin1Char('0')),
                                           n,
                                           n == 1 ? u"A1"_s : u"B2"_s,
                                           now.toMSecsSinceEpoch(),
                                           0});
    {
        QTcpSocket socket;
        QByteArray received;
        QVERIFY(journalConnection(socket, &received, port));
        socket.write(punches);
        QTRY_COMPARE_WITH_TIMEOUT(
            queryValue(store.db, u"SELECT count(*) FROM delivered_punch"_s).toInt(), 2, 20000);
        server.kill();
        QVERIFY(server.waitForFinished());
        QCOMPARE(received, QByteArray());
    }
    QCOMPARE(queryValue(store.db, u"SELECT count(*) FROM timesheet"_s).toInt(), 2);

    // Started again on the same port: the terminal sends both again and is answered as the
    // first time, and nothing more is stored.
    QProcess again;
    QCOMPARE(startServer(again, store, {QString::number(port)}), port);
    QTcpSocket socket;
    QByteArray received;
    QVERIFY(journalConnection(socket, &received, port));
    socket.write(punches);
    QTRY_COMPARE_WITH_TIMEOUT(received.count('\n'), 2, 20000);
    const QList<QByteArray> acks = received.split('\n');
    QVERIFY2(acks[0].startsWith("ACK\t" + QByteArray(31, '0') + "1\tRIN\tMaria%20Lopez\t08:00:"),
             acks[0].constData());
    QVERIFY2(acks[1].startsWith("ACK\t" + QByteArray(31, '0') + "2\tRIN\tAna%20Cruz\t08:00:"),
             acks[1].constData());
    QCOMPARE(queryValue(store.db, u"SELECT count(*) FROM timesheet"_s).toInt(), 2);
    QCOMPARE(queryValue(store.db, u"SELECT count(*) FROM delivered_punch"_s).toInt(), 2);
    QCOMPARE(queryValue(store.db,
                        u"SELECT count(*) FROM timesheet WHERE out1 IS NOT NULL OR in2 IS NOT "
                        "NULL"_s)
                 .toInt(),
             0);
    again.kill();
    QVERIFY(again.waitForFinished());
}

QTEST_GUILESS_MAIN(tst_TwoServers)
#include "tst_twoservers.moc"
