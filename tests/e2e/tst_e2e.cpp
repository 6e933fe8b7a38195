#include "client/clientjournal.h"
#include "client/clientsettings.h"
#include "client/remote.h"
#include "desktop/noticeboxes.h"
#include "seams/punchpanel.h"
#include "service/terminallistener.h"
#include "tests/support/testdatabase.h"

#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;

// The real listener and a real terminal window in one process, talking over 127.0.0.1.
class tst_EndToEnd : public QObject
{
    Q_OBJECT

private slots:
    void punchInAndOutFromATerminal();
    void terminalPunchesAgainAfterTheServerRestarts();
    void fullDayIsReportedAsNotConfirmed();
    void punchWhileTheServerIsAwayIsStoredOnceAtItsTime();
    void terminalKilledBeforeSendingDeliversAfterRestart();
};

void tst_EndToEnd::punchInAndOutFromATerminal()
{
    TestServer server;
    QVERIFY(addEmployee(server.state.database(), u"A12"_s, u"Lopez"_s, u"Maria"_s));
    NoticeBoxes notices(server.dialogs, nullptr);
    auto listener = std::make_unique<TerminalListener>(server.state, notices);
    QVERIFY(listener->start(0));

    QTemporaryDir folder;
    QVERIFY(ClientSettings::create(
        folder.filePath(ClientSettings::fileName()), u"127.0.0.1"_s, nullptr));
    ClientSettings settings;
    FakeDialogs terminalDialogs;
    // The terminal's own clock differs from the server's: each side shows and stores its own.
    FakeClock terminalClock(QDateTime(QDate(2008, 3, 5), QTime(7, 6, 30)));
    auto remote
        = startClient(folder.path(), settings, terminalDialogs, terminalClock, listener->port());
    QVERIFY(remote);
    auto *text1 = remote->findChild<QLineEdit *>(u"Text1"_s);
    auto *label5 = remote->findChild<QLabel *>(u"Label5"_s);
    auto *label6 = remote->findChild<QLabel *>(u"Label6"_s);

    const seam::Box accepted{u"Connection Request Accepted"_s,
                             u"Remote Connected"_s,
                             seam::Icon::Information,
                             seam::Buttons::Ok};
    QTRY_COMPARE(terminalDialogs.boxes.size(), 1);
    QCOMPARE(terminalDialogs.last(), accepted);
    QCOMPARE(server.dialogs.boxes.size(), 1);
    QCOMPARE(server.dialogs.last().text, u"Connected with 127.0.0.1"_s);
    QCOMPARE(listener->sockCount(), 1);
    QVERIFY(listener->isConnected(1));

    QTest::keyClicks(text1, u"A12"_s);
    QTest::keyClick(text1, Qt::Key_Return);
    QCOMPARE(text1->text(), QString());
    QTRY_COMPARE(label5->text(), u"Maria Lopez"_s);
    QCOMPARE(label6->text(), u"Signed In at "_s + PunchPanel::timeText(QTime(7, 6, 30)));

    server.clock.set(2008, 3, 5, 16, 0, 5);
    terminalClock.set(2008, 3, 5, 16, 1, 0);
    QTest::keyClicks(text1, u"A12"_s);
    QTest::keyClick(text1, Qt::Key_Return);
    QTRY_COMPARE(label6->text(), u"Signed Out at "_s + PunchPanel::timeText(QTime(16, 1, 0)));
    QCOMPARE(label5->text(), u"Maria Lopez"_s);

    const QList<QVariantList> rows = queryRows(
        server.state.database(), u"SELECT emp_id, rsdate, in1, out1, in2 FROM timesheet"_s);
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows[0][0].toString(), u"A12"_s);
    QCOMPARE(rows[0][1].toString(), u"2008-03-05"_s);
    QCOMPARE(rows[0][2].toString(), u"07:05:00"_s);
    QCOMPARE(rows[0][3].toString(), u"16:00:05"_s);
    QVERIFY(rows[0][4].isNull());

    QTest::keyClicks(text1, u"a12"_s);
    QTest::keyClick(text1, Qt::Key_Return);
    QTRY_COMPARE(terminalDialogs.boxes.size(), 2);
    QCOMPARE(terminalDialogs.last(),
             (seam::Box{u"No Record of That ID Found"_s,
                        u"ID Not Found"_s,
                        seam::Icon::Information,
                        seam::Buttons::Ok}));

    // The server goes: the terminal shows no error, only that it cannot send.
    remote->setRetryDelays(60000, 60000);
    listener.reset();
    QTcpSocket *socket = remote->socket();
    QTRY_COMPARE(socket->state(), QAbstractSocket::UnconnectedState);
    QCOMPARE(terminalDialogs.boxes.size(), 2);
    QTest::keyClicks(text1, u"A12"_s);
    QTest::keyClick(text1, Qt::Key_Return);
    QCOMPARE(terminalDialogs.boxes.size(), 3);
    QCOMPARE(terminalDialogs.last().title, u"Error In Connection"_s);
    // Refused, and emptied for the next employee.
    QCOMPARE(text1->text(), QString());
}

void tst_EndToEnd::terminalPunchesAgainAfterTheServerRestarts()
{
    TestServer server;
    QVERIFY(addEmployee(server.state.database(), u"A12"_s, u"Lopez"_s, u"Maria"_s));
    NoticeBoxes notices(server.dialogs, nullptr);
    auto listener = std::make_unique<TerminalListener>(server.state, notices);
    QVERIFY(listener->start(0));
    const quint16 port = listener->port();

    QTemporaryDir folder;
    QVERIFY(ClientSettings::create(
        folder.filePath(ClientSettings::fileName()), u"127.0.0.1"_s, nullptr));
    ClientSettings settings;
    FakeDialogs terminalDialogs;
    FakeClock terminalClock;
    auto remote = startClient(folder.path(), settings, terminalDialogs, terminalClock, port);
    QVERIFY(remote);
    remote->setRetryDelays(50, 400);
    auto *text1 = remote->findChild<QLineEdit *>(u"Text1"_s);
    auto *label6 = remote->findChild<QLabel *>(u"Label6"_s);
    auto *status = remote->findChild<QLabel *>(u"Status"_s);
    QTRY_COMPARE(terminalDialogs.boxes.size(), 1);
    QCOMPARE(terminalDialogs.last().text, u"Connection Request Accepted"_s);

    // The server stops and starts again on the same port; nobody touches the terminal.
    listener.reset();
    QTRY_COMPARE(status->text(), Remote::notConnectedText());
    listener = std::make_unique<TerminalListener>(server.state, notices);
    QVERIFY(listener->start(port));
    QTRY_COMPARE(terminalDialogs.boxes.size(), 2);
    QCOMPARE(terminalDialogs.last().text, u"Connection Request Accepted"_s);
    QCOMPARE(status->text(), QString());

    QTest::keyClicks(text1, u"A12"_s);
    QTest::keyClick(text1, Qt::Key_Return);
    QTRY_COMPARE(label6->text(), u"Signed In at "_s + PunchPanel::timeText(QTime(7, 5, 0)));
    QCOMPARE(queryValue(server.state.database(), u"SELECT count(*) FROM timesheet"_s).toInt(), 1);
}

void tst_EndToEnd::fullDayIsReportedAsNotConfirmed()
{
    TestServer server;
    QVERIFY(addEmployee(server.state.database(), u"A12"_s, u"Lopez"_s, u"Maria"_s));
    QVERIFY(addTimesheet(server.state.database(),
                         u"A12"_s,
                         QDate(2008, 3, 5),
                         {u"07:00:00"_s,
                          u"10:00:00"_s,
                          u"10:15:00"_s,
                          u"12:00:00"_s,
                          u"13:00:00"_s,
                          u"17:00:00"_s}));
    NoticeBoxes notices(server.dialogs, nullptr);
    TerminalListener listener(server.state, notices);
    QVERIFY(listener.start(0));

    QTemporaryDir folder;
    QVERIFY(ClientSettings::create(
        folder.filePath(ClientSettings::fileName()), u"127.0.0.1"_s, nullptr));
    ClientSettings settings;
    FakeDialogs terminalDialogs;
    FakeClock terminalClock;
    auto remote
        = startClient(folder.path(), settings, terminalDialogs, terminalClock, listener.port());
    QVERIFY(remote);
    remote->setReplyTimeout(300);
    auto *text1 = remote->findChild<QLineEdit *>(u"Text1"_s);
    QTRY_COMPARE(terminalDialogs.boxes.size(), 1);

    // The seventh punch: the server records nothing and says nothing; the terminal says so.
    QTest::keyClicks(text1, u"A12"_s);
    QTest::keyClick(text1, Qt::Key_Return);
    QTRY_COMPARE(terminalDialogs.boxes.size(), 2);
    QCOMPARE(terminalDialogs.last().title, u"Punch Not Confirmed"_s);
    QCOMPARE(remote->findChild<QLabel *>(u"Label6"_s)->text(), Remote::notConfirmedText());
    QCOMPARE(remote->findChild<QLabel *>(u"Label5"_s)->text(), QString());
}

void tst_EndToEnd::punchWhileTheServerIsAwayIsStoredOnceAtItsTime()
{
    TestServer server;
    QVERIFY(addEmployee(server.state.database(), u"A12"_s, u"Lopez"_s, u"Maria"_s));
    NoticeBoxes notices(server.dialogs, nullptr);
    auto listener = std::make_unique<TerminalListener>(server.state, notices);
    QVERIFY(listener->start(0));
    const quint16 port = listener->port();

    QTemporaryDir folder;
    QVERIFY(ClientSettings::create(
        folder.filePath(ClientSettings::fileName()), u"127.0.0.1"_s, nullptr));
    ClientSettings settings;
    ClientJournal journal;
    FakeDialogs terminalDialogs;
    // The terminal's clock is two minutes behind the server's.
    FakeClock terminalClock(QDateTime(QDate(2008, 3, 5), QTime(7, 3, 0)));
    auto remote
        = startClient(folder.path(), settings, terminalDialogs, terminalClock, port, &journal);
    QVERIFY(remote);
    remote->setRetryDelays(50, 400);
    auto *text1 = remote->findChild<QLineEdit *>(u"Text1"_s);
    auto *label6 = remote->findChild<QLabel *>(u"Label6"_s);
    auto *waiting = remote->findChild<QLabel *>(u"Waiting"_s);
    QTRY_VERIFY(remote->journalForm());
    QCOMPARE(remote->serverOffsetMs(), 120000);

    // The server goes; at 08:00 by the terminal's clock an employee punches.
    listener.reset();
    QTRY_COMPARE(remote->socket()->state(), QAbstractSocket::UnconnectedState);
    terminalClock.set(2008, 3, 5, 8, 0, 0);
    QTest::keyClicks(text1, u"A12"_s);
    QTest::keyClick(text1, Qt::Key_Return);
    QCOMPARE(label6->text(), Remote::recordedText(QTime(8, 0)));
    QCOMPARE(waiting->text(), Remote::waitingCountText(1));
    QCOMPARE(terminalDialogs.boxes.size(), 1); // "Remote Connected" only

    // Back at 09:00 (08:58 by the terminal's clock, still two minutes behind): the punch is
    // delivered by itself, stored once at 08:02 by the server's clock, and the journal is empty.
    server.clock.set(2008, 3, 5, 9, 0, 0);
    terminalClock.set(2008, 3, 5, 8, 58, 0);
    listener = std::make_unique<TerminalListener>(server.state, notices);
    QVERIFY(listener->start(port));
    QTRY_COMPARE(waiting->text(), QString());
    QCOMPARE(journal.count(), 0);
    const QList<QVariantList> rows
        = queryRows(server.state.database(), u"SELECT rsdate, in1, out1 FROM timesheet"_s);
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows[0][0].toDate(), QDate(2008, 3, 5));
    QCOMPARE(rows[0][1].toString(), u"08:02:00"_s);
    QVERIFY(rows[0][2].isNull());
    const QString author = queryValue(server.state.database(),
                                      u"SELECT changed_by FROM change_log WHERE table_name = "
                                      "'timesheet'"_s)
                               .toString();
    QVERIFY2(author.contains(u"journal %1, delivered late: taken 2008-03-05 08:00:00 by the "
                             "terminal's clock, 2008-03-05 08:02:00 corrected (offset +120.000 "
                             "s), arrived 2008-03-05 09:00:00"_s.arg(journal.terminalId())),
             qPrintable(author));
    QCOMPARE(queryValue(server.state.database(), u"SELECT count(*) FROM delivered_punch"_s).toInt(),
             1);
}

void tst_EndToEnd::terminalKilledBeforeSendingDeliversAfterRestart()
{
    quint16 port = 0;
    {
        QTcpServer gone;
        QVERIFY(gone.listen(QHostAddress::LocalHost, 0));
        port = gone.serverPort();
    }
    QTemporaryDir folder;
    QVERIFY(ClientSettings::create(
        folder.filePath(ClientSettings::fileName()), u"127.0.0.1"_s, nullptr));
    const QString program = QCoreApplication::applicationDirPath() + u"/journalterminal"_s;

    // No server: the punch is journaled, and the terminal is killed before it could send it.
    QProcess first;
    first.start(program, {folder.path(), QString::number(port), u"A12"_s});
    QVERIFY2(first.waitForStarted(), qPrintable(first.errorString()));
    QByteArray said;
    QTRY_VERIFY2_WITH_TIMEOUT(
        (said += first.readAllStandardOutput()).contains("journaled 1"),
        qPrintable(QString::fromLocal8Bit(said + first.readAllStandardError())),
        10000);
    first.kill();
    QVERIFY(first.waitForFinished());
    QCOMPARE(first.exitStatus(), QProcess::CrashExit);
    {
        ClientJournal journal(u"look"_s);
        QVERIFY(journal.open(folder.filePath(ClientJournal::fileName())));
        QCOMPARE(journal.count(), 1);
    }

    // The server comes; the terminal is started again and delivers the punch by itself.
    TestServer server;
    server.clock.set(QDateTime::currentDateTime());
    QVERIFY(addEmployee(server.state.database(), u"A12"_s, u"Lopez"_s, u"Maria"_s));
    UnattendedNotices notices;
    TerminalListener listener(server.state, notices);
    QVERIFY(listener.start(port));
    QProcess second;
    second.start(program, {folder.path(), QString::number(port)});
    QVERIFY2(second.waitForStarted(), qPrintable(second.errorString()));
    QTRY_COMPARE_WITH_TIMEOUT(
        queryValue(server.state.database(), u"SELECT count(*) FROM delivered_punch"_s).toInt(),
        1,
        10000);
    QCOMPARE(queryValue(server.state.database(), u"SELECT count(*) FROM timesheet"_s).toInt(), 1);
    {
        ClientJournal journal(u"look"_s);
        QVERIFY(journal.open(folder.filePath(ClientJournal::fileName())));
        QTRY_COMPARE(journal.count(), 0);
    }
    second.kill();
    QVERIFY(second.waitForFinished());
}

QTEST_MAIN(tst_EndToEnd)
#include "tst_e2e.moc"
