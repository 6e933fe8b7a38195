#include "rules/payrules.h"
#include "store/changelog.h"
#include "store/closedperiod.h"
#include "store/database.h"
#include "tests/support/tempdatabase.h"
#include "tools/admintool.h"

#include <QTest>
#include <QTextStream>

using namespace Qt::StringLiterals;

namespace {

struct Run
{
    int code = -1;
    QString out;
    QString err;
};

Run runTool(const QStringList &arguments, const QString &programFolder)
{
    Run run;
    QTextStream out(&run.out);
    QTextStream err(&run.err);
    AdminToolIo io{out, err, [] { return std::optional<QString>(); }, nullptr, programFolder};
    run.code = runAdminTool(arguments, io);
    out.flush();
    err.flush();
    return run;
}

QString presetLine(const QString &name)
{
    return u"set %1 preset %2"_s.arg(name, PayRuleSet::preset(name)->keysText());
}

} // namespace

// horaline-admin rules, as a script uses it.
class tst_RulesCommands : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void listsAFreshDatabase();
    void changesAreListedAndInForce();
    void withoutFromAChangeIsToday();
    void refusals_data();
    void refusals();
    void closedDayIsRefusedByName();
    void helpNamesTheCommands();

private:
    Run rules(QStringList arguments) const
    {
        return runTool(QStringList{u"rules"_s} << arguments << u"--database"_s << mTemp->path(),
                       mTemp->folder());
    }
    qint64 logRows() { return queryValue(*mDb, u"SELECT count(*) FROM change_log"_s).toLongLong(); }

    std::unique_ptr<TempDatabase> mTemp;
    std::unique_ptr<Database> mDb;
};

void tst_RulesCommands::init()
{
    mTemp = std::make_unique<TempDatabase>();
    QVERIFY(mTemp->isValid());
    mDb = std::make_unique<Database>(u"tst_rulescommands"_s);
    QVERIFY2(mTemp->open(*mDb), qPrintable(mDb->errorString()));
    QVERIFY(addEmployee(*mDb, u"E1"_s, u"Reyes"_s, u"Ana"_s));
    QVERIFY(addEmployee(*mDb, u"E2"_s, u"Okafor"_s, u"Ben"_s));
}

void tst_RulesCommands::cleanup()
{
    mDb.reset();
    mTemp.reset();
}

void tst_RulesCommands::listsAFreshDatabase()
{
    const Run run = rules({});
    QCOMPARE(run.err, QString());
    QCOMPARE(run.code, 0);
    QCOMPARE(run.out.split(u'\n', Qt::SkipEmptyParts),
             (QStringList{presetLine(u"part"_s),
                          presetLine(u"us-federal"_s),
                          presetLine(u"california"_s),
                          u"default part from start"_s,
                          u"week-start monday"_s}));
}

void tst_RulesCommands::changesAreListedAndInForce()
{
    const QList<QStringList> changes{
        {u"set"_s,
         u"kitchen"_s,
         u"from=california"_s,
         u"day-hours=10"_s,
         u"--from"_s,
         u"01/03/2008"_s},
        {u"set"_s, u"kitchen"_s, u"round=15"_s, u"--from=08/03/2008"_s},
        {u"default"_s, u"kitchen"_s, u"--from"_s, u"02/03/2008"_s},
        {u"assign"_s, u"E1"_s, u"us-federal"_s, u"--from"_s, u"03/03/2008"_s},
        {u"assign"_s, u"E1"_s, u"-"_s, u"--from"_s, u"05/03/2008"_s},
        {u"week-start"_s, u"Sunday"_s},
    };
    for (const QStringList &change : changes) {
        const Run run = rules(change);
        QVERIFY2(run.code == 0, qPrintable(change.join(u' ') + u": "_s + run.err));
    }
    PayRuleSet kitchen = *PayRuleSet::preset(u"california"_s);
    kitchen.name = u"kitchen"_s;
    kitchen.dayHours = 10;
    PayRuleSet kitchenLater = kitchen;
    kitchenLater.roundMinutes = 15;

    const Run listed = rules({});
    QCOMPARE(listed.code, 0);
    QCOMPARE(listed.out.split(u'\n', Qt::SkipEmptyParts),
             (QStringList{presetLine(u"part"_s),
                          presetLine(u"us-federal"_s),
                          presetLine(u"california"_s),
                          u"set kitchen from 01/03/2008 "_s + kitchen.keysText(),
                          u"set kitchen from 08/03/2008 "_s + kitchenLater.keysText(),
                          u"default part from start"_s,
                          u"default kitchen from 02/03/2008"_s,
                          u"assign E1 us-federal from 03/03/2008"_s,
                          u"assign E1 - from 05/03/2008"_s,
                          u"week-start sunday"_s}));

    QString error;
    const auto inForce = loadPayRules(*mDb, &error);
    QVERIFY2(inForce, qPrintable(error));
    QCOMPARE(inForce->weekStart(), Qt::Sunday);
    QCOMPARE(inForce->ruleSetFor(u"E1"_s, QDate(2008, 3, 1)), PayRuleSet::part());
    QCOMPARE(inForce->ruleSetFor(u"E1"_s, QDate(2008, 3, 4)).name, u"us-federal"_s);
    QCOMPARE(inForce->ruleSetFor(u"E1"_s, QDate(2008, 3, 5)), kitchen);
    QCOMPARE(inForce->ruleSetFor(u"E2"_s, QDate(2008, 3, 2)), kitchen);
    QCOMPARE(inForce->ruleSetFor(u"E2"_s, QDate(2008, 3, 8)), kitchenLater);

    // Each change is one row of the log, made on the command line.
    int logged = 0;
    QVERIFY(ChangeLog::read(
        *mDb,
        {},
        [&logged](const ChangeLog::Entry &e) {
            logged += e.changedBy == u"command line"_s && e.table.startsWith(u"pay_"_s);
            return true;
        },
        &error));
    QCOMPARE(logged, changes.size());
}

void tst_RulesCommands::withoutFromAChangeIsToday()
{
    const QDate before = QDate::currentDate();
    const Run run = rules({u"assign"_s, u"E2"_s, u"california"_s});
    const QDate after = QDate::currentDate();
    QCOMPARE(run.code, 0);
    const QStringList lines = run.out.split(u'\n', Qt::SkipEmptyParts);
    QVERIFY2(
        lines.contains(u"assign E2 california from "_s + before.toString(u"dd/MM/yyyy"_s))
            || lines.contains(u"assign E2 california from "_s + after.toString(u"dd/MM/yyyy"_s)),
        qPrintable(run.out));
    QCOMPARE(loadPayRules(*mDb)->ruleSetFor(u"E2"_s, before.addDays(-1)), PayRuleSet::part());
    QCOMPARE(loadPayRules(*mDb)->ruleSetFor(u"E2"_s, after).name, u"california"_s);
}

void tst_RulesCommands::refusals_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("reason");
    QTest::newRow("preset")
        << QStringList{u"set"_s, u"part"_s, u"overtime=day"_s}
        << u"\"part\" is a preset and cannot be changed; make a set of your own from it instead"_s;
    QTest::newRow("unknown key") << QStringList{u"set"_s, u"shop"_s, u"overtim=day"_s}
                                 << u"Unknown pay rule key \"overtim\""_s;
    QTest::newRow("bad value") << QStringList{u"set"_s, u"shop"_s, u"week-hours=forty"_s}
                               << u"\"forty\" is not"_s;
    QTest::newRow("no such preset")
        << QStringList{u"set"_s, u"shop"_s, u"from=texas"_s} << u"\"texas\" is not one"_s;
    QTest::newRow("set without name") << QStringList{u"set"_s} << u"rules set needs a NAME"_s;
    QTest::newRow("no such set") << QStringList{u"default"_s, u"texas"_s}
                                 << u"There is no rule set \"texas\""_s;
    QTest::newRow("no such employee")
        << QStringList{u"assign"_s, u"E9"_s, u"california"_s} << u"No employee has the ID \"E9\""_s;
    QTest::newRow("assign without set")
        << QStringList{u"assign"_s, u"E1"_s} << u"rules assign takes an employee ID and a NAME"_s;
    QTest::newRow("bad day") << QStringList{u"default"_s, u"part"_s, u"--from"_s, u"31/02/2008"_s}
                             << u"--from \"31/02/2008\" is not a date written DD/MM/YYYY"_s;
    QTest::newRow("from twice") << QStringList{u"default"_s,
                                               u"part"_s,
                                               u"--from=01/02/2008"_s,
                                               u"--from=02/02/2008"_s}
                                << u"--from is given twice"_s;
    QTest::newRow("no such day") << QStringList{u"week-start"_s, u"someday"_s}
                                 << u"rules week-start takes one of monday"_s;
    QTest::newRow("week start is not dated")
        << QStringList{u"week-start"_s, u"monday"_s, u"--from"_s, u"01/02/2008"_s}
        << u"rules week-start takes no --from"_s;
    QTest::newRow("unknown") << QStringList{u"remove"_s, u"shop"_s}
                             << u"unknown rules command \"remove\""_s;
}

void tst_RulesCommands::refusals()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, reason);
    const Run run = rules(arguments);
    QCOMPARE(run.code, 1);
    QCOMPARE(run.out, QString());
    QVERIFY2(run.err.startsWith(u"horaline-admin: "_s) && run.err.contains(reason),
             qPrintable(run.err));
    QCOMPARE(run.err.count(u'\n'), 1);
    QCOMPARE(logRows(), 0);
}

void tst_RulesCommands::closedDayIsRefusedByName()
{
    QString error;
    QVERIFY2(ClosedPeriod::close(*mDb, QDate(2008, 3, 10), &error), qPrintable(error));
    const qint64 rows = logRows();
    for (const QStringList &change :
         {QStringList{u"assign"_s, u"E1"_s, u"california"_s, u"--from"_s, u"10/03/2008"_s},
          QStringList{u"default"_s, u"us-federal"_s, u"--from"_s, u"01/01/2008"_s},
          QStringList{u"set"_s, u"shop"_s, u"--from"_s, u"09/03/2008"_s}}) {
        const Run run = rules(change);
        QCOMPARE(run.code, 1);
        QVERIFY2(run.err.contains(u"closed through 10/03/2008"_s)
                     && run.err.contains(change.last()),
                 qPrintable(run.err));
    }
    QCOMPARE(logRows(), rows);
    const Run allowed
        = rules({u"assign"_s, u"E1"_s, u"california"_s, u"--from"_s, u"11/03/2008"_s});
    QCOMPARE(allowed.code, 0);
    QCOMPARE(logRows(), rows + 1);
}

void tst_RulesCommands::helpNamesTheCommands()
{
    const Run run = runTool({u"--help"_s}, mTemp->folder());
    QCOMPARE(run.code, 0);
    for (const QString &usage : {u"rules set NAME [from=PRESET] KEY=VALUE..."_s,
                                 u"rules default NAME [--from DD/MM/YYYY]"_s,
                                 u"rules assign ID NAME [--from DD/MM/YYYY]"_s,
                                 u"rules week-start monday|tuesday|"_s})
        QVERIFY2(run.out.contains(usage), qPrintable(usage));
}

QTEST_GUILESS_MAIN(tst_RulesCommands)
#include "tst_rulescommands.moc"
