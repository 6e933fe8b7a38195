// A night shift signed out after midnight, at a terminal (a real listener on 127.0.0.1) and at
// the clock window, under rules that let a shift cross midnight and under "part".

#include "desktop/childwindow.h"
#include "desktop/corewindows.h"
#include "desktop/serverstate.h"
#include "rules/payrulerecords.h"
#include "seams/punchpanel.h"
#include "tests/support/terminalpunch.h"
#include "tests/support/testdatabase.h"

#include <QLabel>
#include <QLineEdit>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

const QDate Yesterday(2008, 3, 4);
const QDate Today(2008, 3, 5);

} // namespace

class tst_OvernightPunch : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void atTheTerminal_data();
    void atTheTerminal();
    void atTheClockWindow();

private:
    Database &db() { return mServer->state.database(); }
    QList<QVariantList> records()
    {
        return queryRows(db(),
                         u"SELECT rsdate, in1, out1, in2, out2 FROM timesheet ORDER BY row_key"_s);
    }

    std::unique_ptr<TestServer> mServer;
};

void tst_OvernightPunch::init()
{
    mServer = std::make_unique<TestServer>();
    QVERIFY(db().isOpen());
    registerCoreWindows(mServer->state.windows());
    QVERIFY(addEmployee(db(), u"A12"_s, u"Lopez"_s, u"Maria"_s));
    // The porter works under the federal rules from the start of the year.
    mServer->clock.set(2008, 1, 1, 9, 0);
    QString error;
    QVERIFY2(PayRuleRecords::assign(db(), u"A12"_s, u"us-federal"_s, QDate(2008, 1, 1), &error),
             qPrintable(error));
}

void tst_OvernightPunch::cleanup()
{
    mServer->state.windows().closeAll();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    mServer.reset();
}

void tst_OvernightPunch::atTheTerminal_data()
{
    QTest::addColumn<QString>("rules");    // the employee's set
    QTest::addColumn<QString>("signedIn"); // yesterday's open sign-in
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QList<QVariantList>>("after");
    const QVariant none;
    QTest::newRow("a night shift")
        << u"us-federal"_s << u"22:00:00"_s << QByteArray("OUTMaria Lopez")
        << QList<QVariantList>{{u"2008-03-04"_s, u"22:00:00"_s, u"06:00:00"_s, none, none}};
    // 16 hours is the PairLimitHours setting: a sign-in 17 hours ago is left open.
    QTest::newRow("beyond the pair limit: a new day")
        << u"us-federal"_s << u"13:00:00"_s << QByteArray("RINMaria Lopez")
        << QList<QVariantList>{{u"2008-03-04"_s, u"13:00:00"_s, none, none, none},
                               {u"2008-03-05"_s, u"06:00:00"_s, none, none, none}};
    QTest::newRow("part: a new day")
        << u"-"_s << u"22:00:00"_s << QByteArray("RINMaria Lopez")
        << QList<QVariantList>{{u"2008-03-04"_s, u"22:00:00"_s, none, none, none},
                               {u"2008-03-05"_s, u"06:00:00"_s, none, none, none}};
}

void tst_OvernightPunch::atTheTerminal()
{
    QFETCH(QString, rules);
    QFETCH(QString, signedIn);
    QFETCH(QByteArray, reply);
    QFETCH(QList<QVariantList>, after);
    QString error;
    if (rules == u"-"_s)
        QVERIFY(PayRuleRecords::assign(db(), u"A12"_s, rules, QDate(2008, 2, 1), &error));
    QVERIFY(addTimesheet(db(), u"A12"_s, Yesterday, {signedIn}));
    mServer->clock.set(2008, 3, 5, 6, 0);

    PunchingTerminal terminal(*mServer);
    QVERIFY(terminal.isListening());
    QCOMPARE(terminal.punch("A12"), reply);
    QCOMPARE(records(), after);
    QCOMPARE(queryValue(db(),
                        u"SELECT changed_by FROM change_log WHERE table_name = 'timesheet' "
                        "ORDER BY seq DESC LIMIT 1"_s)
                 .toString()
                 .left(9),
             u"terminal "_s);

    // The next punch follows the usual rule on today's record.
    mServer->clock.set(2008, 3, 5, 14, 0);
    const QByteArray next = terminal.punch("A12");
    const QList<QVariantList> now = records();
    QCOMPARE(now.last().at(0).toString(), u"2008-03-05"_s);
    QCOMPARE(next,
             reply.startsWith("OUT") ? QByteArray("RINMaria Lopez") : QByteArray("OUTMaria Lopez"));
}

void tst_OvernightPunch::atTheClockWindow()
{
    QVERIFY(addTimesheet(db(), u"A12"_s, Yesterday, {u"21:30:00"_s}));
    mServer->clock.set(2008, 3, 5, 5, 45, 10);
    ChildWindow *clock = mServer->state.windows().show(u"Clock"_s);
    QVERIFY(clock);
    auto *id = clock->findChild<QLineEdit *>(u"Text1"_s);
    QVERIFY(id);
    QTest::keyClicks(id, u"A12"_s);
    QTest::keyClick(id, Qt::Key_Return);
    QCOMPARE(clock->findChild<QLabel *>(u"Label6"_s)->text(),
             u"Signed Out At "_s + PunchPanel::timeText(QTime(5, 45, 10)));
    QCOMPARE(mServer->dialogs.boxes, QList<seam::Box>());
    const QVariant none;
    QCOMPARE(records(),
             (QList<QVariantList>{{u"2008-03-04"_s, u"21:30:00"_s, u"05:45:10"_s, none, none}}));

    // Tapped again at once: the same punch, nothing written.
    mServer->clock.set(2008, 3, 5, 5, 45, 40);
    QTest::keyClicks(id, u"A12"_s);
    QTest::keyClick(id, Qt::Key_Return);
    QCOMPARE(clock->findChild<QLabel *>(u"Label6"_s)->text(),
             u"Signed Out At "_s + PunchPanel::timeText(QTime(5, 45, 10)));
    QCOMPARE(records().size(), 1);
}

QTEST_MAIN(tst_OvernightPunch)
#include "tst_overnightpunch.moc"
