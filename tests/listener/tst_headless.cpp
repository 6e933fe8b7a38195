/*
 * Checks that the terminal listener serves under a plain QCoreApplication: it opens a temporary
 * database holding one employee, starts the listener, then drives it over a raw TCP socket,
 * expecting the greeting, the employee's name for a known ID and NRF for an unknown one.
 */
#include "service/servicestate.h"
#include "service/terminallistener.h"
#include "tests/support/logcapture.h"
#include "tests/support/tempdatabase.h"

#include <QCoreApplication>
#include <QTcpSocket>
#include <QTest>

using namespace Qt::StringLiterals;

// The listener of a server without a desktop: no QApplication, so any widget made would end
// the program, and nothing here links a library that could make one.
class tst_Headless : public QObject
{
    Q_OBJECT

private slots:
    void servesWithoutAnyWidget();
};

void tst_Headless::servesWithoutAnyWidget()
{
    // Fails if the application object is a QGuiApplication or derives from one.
    QVERIFY(!QCoreApplication::instance()->inherits("QGuiApplication"));
    LogCapture log;
    TempDatabase database;
    FakeClock clock;
    Settings settings;
    settings.programFolder = database.folder();
    settings.databasePath = database.path();
    settings.dbPassword = database.password();
    ServiceState state(clock, settings);
    QVERIFY(database.open(state.database()));
    QVERIFY(addEmployee(state.database(), u"A12"_s, u"Lopez"_s, u"Maria"_s));
    UnattendedNotices notices;
    TerminalListener listener(state, notices);
    // Port 0 lets the system choose a free port, which listener.port() then reports.
    QVERIFY(listener.start(0));

    QTcpSocket terminal;
    QByteArray received;
    connect(&terminal, &QTcpSocket::readyRead, this, [&] { received += terminal.readAll(); });
    terminal.connectToHost(QHostAddress::LocalHost, listener.port());
    QTRY_COMPARE(received, QByteArray("CRA"));
    QCOMPARE(log.count(u"horaline.listener: Connected with 127.0.0.1 (socket 1)"_s), 1);
    terminal.write("A12");
    // Replies pile up unseparated: RIN and the name follow the CRA greeting.
    QTRY_COMPARE(received, QByteArray("CRARINMaria Lopez"));
    terminal.write("A13");
    QTRY_COMPARE(received, QByteArray("CRARINMaria LopezNRF"));
}

QTEST_GUILESS_MAIN(tst_Headless)
#include "tst_headless.moc"
