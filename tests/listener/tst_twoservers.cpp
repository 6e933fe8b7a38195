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

QTEST_GUILESS_MAIN(tst_TwoServers)
#include "tst_twoservers.moc"
