#include "rules/payrulerecords.h"
#include "rules/payrules.h"
#include "store/changelog.h"
#include "store/closedperiod.h"
#include "store/database.h"
#include "tests/support/tempdatabase.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;

// The pay rules as kept in the database: which set is in force on which day, the refusals, the
// change log, and databases made before there were any.
class TestPayRuleRecords : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void newDatabaseFollowsPart();
    void changesTakeEffectFromTheirDay();
    void withoutADayAChangeTakesEffectToday();
    void presetsCannotBeChanged_data();
    void presetsCannotBeChanged();
    void badWordsAreRefusedByName_data();
    void badWordsAreRefusedByName();
    void choicesNeedAnEmployeeAndASet();
    void closedDaysRefuseChanges_data();
    void closedDaysRefuseChanges();
    void everyChangeIsLogged();
    void weekStart();
    void upgradeAddsThePayRules();

private:
    Database &db() { return mStore->db; }
    std::unique_ptr<PayRulesInForce> load();
    qint64 logRows() { return queryValue(db(), u"SELECT count(*) FROM change_log"_s).toLongLong(); }
    ChangeLog::Entry lastLogRow();

    std::unique_ptr<TestStore> mStore;
};

namespace {

const QDate Today(2008, 3, 20);

QDate march(int day)
{
    return QDate(2008, 3, day);
}

QJsonObject object(const QString &json)
{
    return QJsonDocument::fromJson(json.toUtf8()).object();
}

} // namespace

void TestPayRuleRecords::init()
{
    mStore = std::make_unique<TestStore>();
    QVERIFY(db().isOpen());
    db().setChangeClock([] { return QDateTime(Today, QTime(9, 30)); });
    QVERIFY(addEmployee(db(), u"E1"_s, u"Reyes"_s, u"Ana"_s));
    QVERIFY(addEmployee(db(), u"E2"_s, u"Okafor"_s, u"Ben"_s));
}

void TestPayRuleRecords::cleanup()
{
    mStore.reset();
}

std::unique_ptr<PayRulesInForce> TestPayRuleRecords::load()
{
    QString error;
    std::unique_ptr<PayRulesInForce> rules = loadPayRules(db(), &error);
    if (!rules)
        qWarning("loadPayRules: %s", qPrintable(error));
    return rules;
}

ChangeLog::Entry TestPayRuleRecords::lastLogRow()
{
    ChangeLog::Entry last;
    QString error;
    ChangeLog::read(
        db(),
        {},
        [&last](const ChangeLog::Entry &e) {
            last = e;
            return false;
        },
        &error);
    return last;
}

void TestPayRuleRecords::newDatabaseFollowsPart()
{
    const auto rules = load();
    QVERIFY(rules);
    QCOMPARE(rules->weekStart(), Qt::Monday);
    for (const QDate &day : {QDate(1990, 1, 1), Today, QDate(2100, 12, 31)})
        QCOMPARE(rules->ruleSetFor(u"E1"_s, day), PayRuleSet::part());

    PayRuleRecords::Overview overview;
    QString error;
    QVERIFY2(PayRuleRecords::read(db(), &overview, &error), qPrintable(error));
    QCOMPARE(overview.setNames(), PayRuleSet::presetNames());
    for (const PayRuleRecords::NamedSet &set : std::as_const(overview.sets)) {
        QVERIFY(set.preset);
        QCOMPARE(set.versions.size(), 1);
        QCOMPARE(set.versions.first().rules, *PayRuleSet::preset(set.name));
    }
    QCOMPARE(overview.defaults.size(), 1);
    QCOMPARE(overview.defaults.first().ruleSet, u"part"_s);
    QVERIFY(!overview.defaults.first().effective.isValid());
    QVERIFY(overview.ownChoices.isEmpty());
}

// A pay period that runs through several changes: each day is paid under what was in force on
// it, so the days before a change keep the set they had.
void TestPayRuleRecords::changesTakeEffectFromTheirDay()
{
    QString error;
    QVERIFY2(PayRuleRecords::setDefault(db(), u"us-federal"_s, march(5), &error),
             qPrintable(error));
    QVERIFY2(PayRuleRecords::saveSet(db(), u"kitchen"_s, {u"from=california"_s}, march(3), &error),
             qPrintable(error));
    QVERIFY2(PayRuleRecords::assign(db(), u"E1"_s, u"kitchen"_s, march(7), &error),
             qPrintable(error));
    // The set itself changes later: the kitchen counts a day's overtime after 10 hours.
    QVERIFY2(PayRuleRecords::saveSet(db(), u"kitchen"_s, {u"day-hours=10"_s}, march(9), &error),
             qPrintable(error));
    QVERIFY2(PayRuleRecords::assign(db(), u"E1"_s, u"-"_s, march(12), &error), qPrintable(error));

    const auto rules = load();
    QVERIFY(rules);
    const PayRuleSet federal = *PayRuleSet::preset(u"us-federal"_s);
    PayRuleSet kitchen = *PayRuleSet::preset(u"california"_s);
    kitchen.name = u"kitchen"_s;
    PayRuleSet kitchenLater = kitchen;
    kitchenLater.dayHours = 10;

    const struct
    {
        QString empId;
        QDate day;
        PayRuleSet expected;
    } days[] = {
        {u"E1"_s, march(4), PayRuleSet::part()},
        {u"E1"_s, march(5), federal},
        {u"E1"_s, march(6), federal},
        {u"E1"_s, march(7), kitchen},
        {u"E1"_s, march(8), kitchen},
        {u"E1"_s, march(9), kitchenLater},
        {u"e1"_s, march(9), kitchenLater}, // the ID in another letter case is the same employee
        {u"E1"_s, march(11), kitchenLater},
        {u"E1"_s, march(12), federal},
        {u"E2"_s, march(4), PayRuleSet::part()},
        {u"E2"_s, march(8), federal},
        {u"E2"_s, march(30), federal},
    };
    for (const auto &d : days) {
        const PayRuleSet found = rules->ruleSetFor(d.empId, d.day);
        QVERIFY2(found == d.expected,
                 qPrintable(u"%1 on %2: %3 %4, expected %5 %6"_s.arg(d.empId,
                                                                     d.day.toString(Qt::ISODate),
                                                                     found.name,
                                                                     found.keysText(),
                                                                     d.expected.name,
                                                                     d.expected.keysText())));
    }
    // Loaded rules are what was read: a later change shows in the next load only.
    QVERIFY(PayRuleRecords::setDefault(db(), u"california"_s, march(6), &error));
    QCOMPARE(rules->ruleSetFor(u"E2"_s, march(6)), federal);
    QCOMPARE(load()->ruleSetFor(u"E2"_s, march(6)).name, u"california"_s);
    QCOMPARE(load()->ruleSetFor(u"E2"_s, march(5)), federal);
}

void TestPayRuleRecords::withoutADayAChangeTakesEffectToday()
{
    QString error;
    QVERIFY(PayRuleRecords::setDefault(db(), u"california"_s, QDate(), &error));
    QVERIFY(PayRuleRecords::saveSet(db(), u"night"_s, {u"cross-midnight=on"_s}, QDate(), &error));
    QVERIFY(PayRuleRecords::assign(db(), u"E2"_s, u"night"_s, QDate(), &error));
    const auto rules = load();
    QCOMPARE(rules->ruleSetFor(u"E1"_s, Today.addDays(-1)).name, u"part"_s);
    QCOMPARE(rules->ruleSetFor(u"E1"_s, Today).name, u"california"_s);
    QCOMPARE(rules->ruleSetFor(u"E2"_s, Today.addDays(-1)).name, u"part"_s);
    QCOMPARE(rules->ruleSetFor(u"E2"_s, Today).name, u"night"_s);
    // From scratch: everything else as in part.
    PayRuleSet night = PayRuleSet::part();
    night.name = u"night"_s;
    night.crossMidnight = true;
    QCOMPARE(rules->ruleSetFor(u"E2"_s, Today), night);
}

void TestPayRuleRecords::presetsCannotBeChanged_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("words");
    QTest::newRow("part") << u"part"_s << QStringList{u"overtime=day"_s};
    QTest::newRow("us-federal") << u"us-federal"_s << QStringList{u"week-hours=35"_s};
    QTest::newRow("california from itself") << u"california"_s << QStringList{u"from=california"_s};
    QTest::newRow("another letter case") << u"Part"_s << QStringList{u"pair-hours=8"_s};
}

void TestPayRuleRecords::presetsCannotBeChanged()
{
    QFETCH(QString, name);
    QFETCH(QStringList, words);
    const qint64 before = logRows();
    QString error;
    QVERIFY(!PayRuleRecords::saveSet(db(), name, words, QDate(), &error));
    QVERIFY2(error.contains(u"is a preset and cannot be changed"_s), qPrintable(error));
    QCOMPARE(logRows(), before);
    const auto rules = load();
    QCOMPARE(rules->ruleSetFor(u"E1"_s, Today), PayRuleSet::part());
    PayRuleRecords::Overview overview;
    QVERIFY(PayRuleRecords::read(db(), &overview, &error));
    QCOMPARE(overview.setNames(), PayRuleSet::presetNames());
}

void TestPayRuleRecords::badWordsAreRefusedByName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("words");
    QTest::addColumn<QString>("named");
    QTest::newRow("unknown key") << u"shop"_s << QStringList{u"overtme=day"_s} << u"overtme"_s;
    QTest::newRow("bad hours") << u"shop"_s << QStringList{u"overtime=day"_s, u"day-hours=eight"_s}
                               << u"eight"_s;
    QTest::newRow("bad switch") << u"shop"_s << QStringList{u"seventh-day=yes"_s} << u"yes"_s;
    QTest::newRow("bad rounding") << u"shop"_s << QStringList{u"round=7"_s} << u"7"_s;
    QTest::newRow("no value") << u"shop"_s << QStringList{u"overtime"_s} << u"overtime"_s;
    QTest::newRow("no such preset")
        << u"shop"_s << QStringList{u"from=texas"_s, u"overtime=day"_s} << u"texas"_s;
    QTest::newRow("bad name") << u"my shop"_s << QStringList{u"overtime=day"_s} << u"my shop"_s;
    QTest::newRow("dash is no name") << u"-"_s << QStringList{} << u"-"_s;
}

void TestPayRuleRecords::badWordsAreRefusedByName()
{
    QFETCH(QString, name);
    QFETCH(QStringList, words);
    QFETCH(QString, named);
    const qint64 before = logRows();
    QString error;
    QVERIFY(!PayRuleRecords::saveSet(db(), name, words, QDate(), &error));
    QVERIFY2(error.contains(u'"' + named + u'"'), qPrintable(error));
    QCOMPARE(logRows(), before);
    PayRuleRecords::Overview overview;
    QVERIFY(PayRuleRecords::read(db(), &overview, &error));
    QCOMPARE(overview.setNames(), PayRuleSet::presetNames());
}

void TestPayRuleRecords::choicesNeedAnEmployeeAndASet()
{
    QString error;
    QVERIFY(!PayRuleRecords::setDefault(db(), u"texas"_s, QDate(), &error));
    QVERIFY2(error.contains(u"\"texas\""_s), qPrintable(error));
    QVERIFY(!PayRuleRecords::assign(db(), u"E1"_s, u"texas"_s, QDate(), &error));
    QVERIFY2(error.contains(u"\"texas\""_s), qPrintable(error));
    QVERIFY(!PayRuleRecords::assign(db(), u"E9"_s, u"california"_s, QDate(), &error));
    QVERIFY2(error.contains(u"\"E9\""_s), qPrintable(error));
    // A set made once is known by its own name only.
    QVERIFY(PayRuleRecords::saveSet(db(), u"Shop"_s, {}, QDate(), &error));
    QVERIFY(!PayRuleRecords::saveSet(db(), u"shop"_s, {}, QDate(), &error));
    QVERIFY2(error.contains(u"\"Shop\" exists already"_s), qPrintable(error));
    QVERIFY(!PayRuleRecords::setDefault(db(), u"shop"_s, QDate(), &error));
    QVERIFY2(PayRuleRecords::setDefault(db(), u"Shop"_s, QDate(), &error), qPrintable(error));
}

void TestPayRuleRecords::closedDaysRefuseChanges_data()
{
    QTest::addColumn<int>("change");
    QTest::newRow("a set's keys") << 0;
    QTest::newRow("the default") << 1;
    QTest::newRow("an employee's set") << 2;
    QTest::newRow("back to the default") << 3;
}

void TestPayRuleRecords::closedDaysRefuseChanges()
{
    QFETCH(int, change);
    QString error;
    QVERIFY(PayRuleRecords::saveSet(db(), u"shop"_s, {u"from=us-federal"_s}, march(1), &error));
    QVERIFY(PayRuleRecords::assign(db(), u"E1"_s, u"shop"_s, march(1), &error));
    QVERIFY2(ClosedPeriod::close(db(), march(10), &error), qPrintable(error));
    auto make = [&](const QDate &day) {
        switch (change) {
        case 0:
            return PayRuleRecords::saveSet(db(), u"shop"_s, {u"week-hours=35"_s}, day, &error);
        case 1:
            return PayRuleRecords::setDefault(db(), u"california"_s, day, &error);
        case 2:
            return PayRuleRecords::assign(db(), u"E2"_s, u"shop"_s, day, &error);
        default:
            return PayRuleRecords::assign(db(), u"E1"_s, u"-"_s, day, &error);
        }
    };
    const auto before = load();
    const qint64 rows = logRows();
    for (const QDate &day : {march(10), march(2), QDate(2007, 12, 31)}) {
        QVERIFY(!make(day));
        QVERIFY2(error.contains(u"closed through 10/03/2008"_s), qPrintable(error));
        QVERIFY2(error.contains(day.toString(u"dd/MM/yyyy"_s)), qPrintable(error));
        QCOMPARE(logRows(), rows);
    }
    const auto after = load();
    for (const QString &emp : {u"E1"_s, u"E2"_s}) {
        for (int day = 1; day <= 20; ++day)
            QCOMPARE(after->ruleSetFor(emp, march(day)), before->ruleSetFor(emp, march(day)));
    }
    // The first open day takes it.
    QVERIFY2(make(march(11)), qPrintable(error));
    QCOMPARE(logRows(), rows + 1);
    QVERIFY(load()->ruleSetFor(u"E1"_s, march(11)) != before->ruleSetFor(u"E1"_s, march(11))
            || load()->ruleSetFor(u"E2"_s, march(11)) != before->ruleSetFor(u"E2"_s, march(11)));
}

void TestPayRuleRecords::everyChangeIsLogged()
{
    QString error;
    const struct
    {
        std::function<bool()> change;
        QString action;
        QString table;
        QString empId; // empty: none
        QJsonObject oldValues;
        QJsonObject newValues;
    } changes[] = {
        {[&] {
             return PayRuleRecords::saveSet(
                 db(), u"shop"_s, {u"from=us-federal"_s}, march(5), &error);
         },
         u"insert"_s,
         u"pay_rule_set"_s,
         QString(),
         {},
         {{u"name"_s, u"shop"_s},
          {u"effective"_s, u"2008-03-05"_s},
          {u"keys"_s, PayRuleSet::preset(u"us-federal"_s)->keysText()}}},
        // A second change of the same day replaces that day's keys.
        {[&] {
             return PayRuleRecords::saveSet(db(), u"shop"_s, {u"round=15"_s}, march(5), &error);
         },
         u"update"_s,
         u"pay_rule_set"_s,
         QString(),
         {{u"keys"_s, PayRuleSet::preset(u"us-federal"_s)->keysText()}},
         {{u"keys"_s,
           PayRuleSet::preset(u"us-federal"_s)->keysText().replace(u"round=0"_s, u"round=15"_s)}}},
        {[&] { return PayRuleRecords::setDefault(db(), u"shop"_s, march(6), &error); },
         u"insert"_s,
         u"pay_rule_choice"_s,
         QString(),
         {},
         {{u"emp_id"_s, QJsonValue()},
          {u"effective"_s, u"2008-03-06"_s},
          {u"rule_set"_s, u"shop"_s}}},
        {[&] { return PayRuleRecords::assign(db(), u"E2"_s, u"california"_s, march(7), &error); },
         u"insert"_s,
         u"pay_rule_choice"_s,
         u"E2"_s,
         {},
         {{u"emp_id"_s, u"E2"_s},
          {u"effective"_s, u"2008-03-07"_s},
          {u"rule_set"_s, u"california"_s}}},
        {[&] { return PayRuleRecords::assign(db(), u"E2"_s, u"-"_s, march(7), &error); },
         u"update"_s,
         u"pay_rule_choice"_s,
         u"E2"_s,
         {{u"rule_set"_s, u"california"_s}},
         {{u"rule_set"_s, QJsonValue()}}},
        {[&] { return PayRuleRecords::setWeekStart(db(), Qt::Sunday, &error); },
         u"update"_s,
         u"pay_week"_s,
         QString(),
         {{u"week_start"_s, 1}},
         {{u"week_start"_s, 7}}},
    };
    for (const auto &c : changes) {
        const qint64 before = logRows();
        QVERIFY2(c.change(), qPrintable(error));
        QCOMPARE(logRows(), before + 1);
        const ChangeLog::Entry row = lastLogRow();
        QCOMPARE(row.action, c.action);
        QCOMPARE(row.table, c.table);
        QCOMPARE(row.changedBy, u"administrator"_s);
        QCOMPARE(row.changedAt, u"2008-03-20T09:30:00"_s);
        QCOMPARE(row.empId.isNull(), c.empId.isEmpty());
        if (!c.empId.isEmpty())
            QCOMPARE(row.empId.toString(), c.empId);
        QCOMPARE(object(row.oldValues), c.oldValues);
        QCOMPARE(object(row.newValues), c.newValues);
        // The same change again changes nothing and logs nothing.
        QVERIFY2(c.change(), qPrintable(error));
        QCOMPARE(logRows(), before + 1);
    }
    QVERIFY(ChangeLog::verify(db()).intact());
}

void TestPayRuleRecords::weekStart()
{
    QString error;
    QCOMPARE(PayRuleRecords::parseWeekDay(u"Sunday"_s), 7);
    QCOMPARE(PayRuleRecords::parseWeekDay(u"monday"_s), 1);
    QCOMPARE(PayRuleRecords::parseWeekDay(u"mon"_s), 0);
    QVERIFY(PayRuleRecords::setWeekStart(db(), Qt::Wednesday, &error));
    QCOMPARE(load()->weekStart(), Qt::Wednesday);
    QVERIFY(!PayRuleRecords::setWeekStart(db(), Qt::DayOfWeek(0), &error));
    QCOMPARE(load()->weekStart(), Qt::Wednesday);
}

void TestPayRuleRecords::upgradeAddsThePayRules()
{
    const QString path = mStore->database.path();
    const QString password = mStore->database.password();
    db().close();
    // A database made before there were pay rules.
    QCOMPARE(
        TestEngine::execBehindTheProgram(
            path, u"DROP TABLE pay_rule_set; DROP TABLE pay_rule_choice; DROP TABLE pay_week"_s),
        QString());
    Database older(u"older"_s);
    QVERIFY(!older.open(path, password));
    QVERIFY2(older.errorString().contains(u"pay_rule_choice"_s), qPrintable(older.errorString()));
    QVERIFY(older.errorString().contains(u"horaline-admin upgrade"_s));

    QStringList added;
    QString reason;
    QVERIFY2(Database::upgrade(path, &added, &reason, password), qPrintable(reason));
    QCOMPARE(added, (QStringList{u"pay_rule_set"_s, u"pay_rule_choice"_s, u"pay_week"_s}));
    QVERIFY(Database::upgrade(path, &added, &reason, password));
    QCOMPARE(added, QStringList());

    QVERIFY2(older.open(path, password), qPrintable(older.errorString()));
    older.setChangeClock([] { return QDateTime(Today, QTime(9, 30)); });
    std::unique_ptr<PayRulesInForce> rules = loadPayRules(older, &reason);
    QVERIFY2(rules, qPrintable(reason));
    QCOMPARE(rules->ruleSetFor(u"E1"_s, Today), PayRuleSet::part());
    QCOMPARE(rules->weekStart(), Qt::Monday);
    // The employees are untouched, and the presets are there to choose.
    QCOMPARE(queryValue(older, u"SELECT count(*) FROM employee"_s).toInt(), 2);
    QVERIFY2(PayRuleRecords::assign(older, u"E1"_s, u"california"_s, QDate(), &reason),
             qPrintable(reason));
    QCOMPARE(loadPayRules(older)->ruleSetFor(u"E1"_s, Today).name, u"california"_s);
}

QTEST_GUILESS_MAIN(TestPayRuleRecords)
#include "tst_payrulerecords.moc"
