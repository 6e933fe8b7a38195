// The Pay Rules window, worked as an administrator would; every box answered through the
// Dialogs seam.

#include "desktop/childwindow.h"
#include "desktop/serverstate.h"
#include "payrules/payruleswindow.h"
#include "payrules/payrulewindows.h"
#include "rules/payrules.h"
#include "store/textforms.h"
#include "tests/support/testdatabase.h"

#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

using namespace Qt::StringLiterals;

namespace {

template<typename T>
T *child(QWidget *window, const QString &name)
{
    T *found = window ? window->findChild<T *>(name) : nullptr;
    if (!found)
        qWarning("no control %s", qPrintable(name));
    return found;
}

void press(QWidget *window, const QString &name)
{
    auto *button = child<QPushButton>(window, name);
    QVERIFY(button);
    QVERIFY2(button->isEnabled(), qPrintable(name));
    QTest::mouseClick(button, Qt::LeftButton);
}

QStringList row(QTreeWidget *list, int r)
{
    QStringList texts;
    QTreeWidgetItem *item = list->topLevelItem(r);
    for (int c = 0; item && c < list->columnCount(); ++c)
        texts << item->text(c);
    return texts;
}

seam::Box refusal(const QString &title, const QString &reason)
{
    return seam::Box{
        seam::twoParts(title, reason), u"Pay Rules"_s, seam::Icon::Exclamation, seam::Buttons::Ok};
}

} // namespace

class tst_PayRulesWindow : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void listsTheSetsAndMakesOneFromAPreset();
    void refusedSetsKeepWhatWasTyped_data();
    void refusedSetsKeepWhatWasTyped();
    void defaultAndWeekStartFromToday();
    void workedWeekUnderEachSet_data();
    void workedWeekUnderEachSet();
    void workedWeekComesFromTheProvider();
    void workedWeekOfNoEmployee();

private:
    Database &db() { return mServer->state.database(); }
    ChildWindow *open() { return mServer->state.windows().show(u"PayRules"_s); }

    std::unique_ptr<TestServer> mServer;
};

void tst_PayRulesWindow::init()
{
    mServer = std::make_unique<TestServer>();
    QVERIFY(db().isOpen());
    // A Wednesday.
    mServer->clock.set(2008, 3, 5, 7, 5);
    mServer->state.setAdminLocked(false);
    registerPayRuleWindows(mServer->state.windows());
    QVERIFY(addEmployee(db(), u"E1"_s, u"Reyes"_s, u"Ana"_s));
}

void tst_PayRulesWindow::cleanup()
{
    mServer->state.windows().closeAll();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    mServer.reset();
}

void tst_PayRulesWindow::listsTheSetsAndMakesOneFromAPreset()
{
    ChildWindow *window = open();
    QVERIFY(window);
    QCOMPARE(window->windowTitle(), u"Pay Rules"_s);
    auto *sets = child<QTreeWidget>(window, u"RuleSets"_s);
    QCOMPARE(sets->topLevelItemCount(), 3);
    for (int r = 0; r < 3; ++r) {
        const QString name = PayRuleSet::presetNames().at(r);
        QCOMPARE(row(sets, r),
                 (QStringList{name, u"preset"_s, PayRuleSet::preset(name)->keysText()}));
    }

    child<QLineEdit>(window, u"NewName"_s)->setText(u"kitchen"_s);
    child<QComboBox>(window, u"FromPreset"_s)->setCurrentText(u"california"_s);
    child<QLineEdit>(window, u"NewKeys"_s)->setText(u"day-hours=10  round=15"_s);
    press(window, u"MakeSet"_s);
    QCOMPARE(mServer->dialogs.boxes, QList<seam::Box>());
    PayRuleSet kitchen = *PayRuleSet::preset(u"california"_s);
    kitchen.name = u"kitchen"_s;
    kitchen.dayHours = 10;
    kitchen.roundMinutes = 15;
    QCOMPARE(sets->topLevelItemCount(), 4);
    QCOMPARE(row(sets, 3), (QStringList{u"kitchen"_s, u"05/03/2008"_s, kitchen.keysText()}));
    QCOMPARE(child<QLineEdit>(window, u"NewName"_s)->text(), QString());
    // It can be chosen at once, as the default among others.
    QVERIFY(child<QComboBox>(window, u"DefaultSet"_s)->findText(u"kitchen"_s) >= 0);

    // Making it again changes its keys from today, once asked.
    child<QLineEdit>(window, u"NewName"_s)->setText(u"kitchen"_s);
    child<QComboBox>(window, u"FromPreset"_s)->setCurrentText(u"us-federal"_s);
    press(window, u"MakeSet"_s);
    QCOMPARE(mServer->dialogs.boxes.size(), 1);
    QCOMPARE(mServer->dialogs.boxes.first().buttons, seam::Buttons::YesNo);
    QCOMPARE(row(sets, 3).last(), kitchen.keysText()); // answered No
    mServer->dialogs.answers << seam::Answer::Yes;
    press(window, u"MakeSet"_s);
    QCOMPARE(sets->topLevelItemCount(), 4);
    PayRuleSet federal = *PayRuleSet::preset(u"us-federal"_s);
    QCOMPARE(row(sets, 3).last(), federal.keysText());
}

void tst_PayRulesWindow::refusedSetsKeepWhatWasTyped_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("keys");
    QTest::addColumn<QString>("reason");
    QTest::newRow("a preset") << u"part"_s << QString()
                              << u"\"part\" is a preset and cannot be changed; make a set of "
                                 "your own from it instead"_s;
    QTest::newRow("unknown key") << u"shop"_s << u"overtim=day"_s
                                 << u"Unknown pay rule key \"overtim\"; the keys are "_s
                                        + PayRuleSet::keys().join(u", "_s);
    QTest::newRow("bad value") << u"shop"_s << u"round=7"_s
                               << u"round takes 0, 5, 6, 10 or 15; \"7\" is not"_s;
    QTest::newRow("no name") << QString() << QString()
                             << u"\"\" cannot name a rule set: use up to 40 letters, digits, "
                                "\".\", \"_\", \"+\" or \"-\", starting with a letter or a digit"_s;
}

void tst_PayRulesWindow::refusedSetsKeepWhatWasTyped()
{
    QFETCH(QString, name);
    QFETCH(QString, keys);
    QFETCH(QString, reason);
    ChildWindow *window = open();
    child<QLineEdit>(window, u"NewName"_s)->setText(name);
    child<QLineEdit>(window, u"NewKeys"_s)->setText(keys);
    press(window, u"MakeSet"_s);
    QCOMPARE(mServer->dialogs.boxes,
             QList<seam::Box>{refusal(u"The Rule Set Was Not Saved"_s, reason)});
    QCOMPARE(child<QLineEdit>(window, u"NewName"_s)->text(), name);
    QCOMPARE(child<QLineEdit>(window, u"NewKeys"_s)->text(), keys);
    QCOMPARE(child<QTreeWidget>(window, u"RuleSets"_s)->topLevelItemCount(), 3);
    QCOMPARE(queryValue(db(), u"SELECT count(*) FROM pay_rule_set"_s).toInt(), 0);
}

void tst_PayRulesWindow::defaultAndWeekStartFromToday()
{
    ChildWindow *window = open();
    auto *text = child<QLabel>(window, u"DefaultText"_s);
    QVERIFY2(text->text().contains(u"follows part"_s), qPrintable(text->text()));
    child<QComboBox>(window, u"DefaultSet"_s)->setCurrentText(u"us-federal"_s);
    press(window, u"SetDefault"_s);
    QCOMPARE(mServer->dialogs.boxes, QList<seam::Box>());
    QVERIFY2(text->text().contains(u"follows us-federal"_s), qPrintable(text->text()));
    auto rules = loadPayRules(db());
    QCOMPARE(rules->ruleSetFor(u"E1"_s, QDate(2008, 3, 4)).name, u"part"_s);
    QCOMPARE(rules->ruleSetFor(u"E1"_s, QDate(2008, 3, 5)).name, u"us-federal"_s);

    auto *weekStart = child<QComboBox>(window, u"WeekStart"_s);
    QCOMPARE(weekStart->currentText(), u"Monday"_s);
    weekStart->setCurrentText(u"Sunday"_s);
    press(window, u"SetWeekStart"_s); // answered No
    QCOMPARE(mServer->dialogs.boxes.size(), 1);
    QCOMPARE(loadPayRules(db())->weekStart(), Qt::Monday);
    QCOMPARE(weekStart->currentText(), u"Sunday"_s);
    mServer->dialogs.answers << seam::Answer::Yes;
    press(window, u"SetWeekStart"_s);
    QCOMPARE(loadPayRules(db())->weekStart(), Qt::Sunday);
    QVERIFY2(text->text().contains(u"start on Sunday"_s), qPrintable(text->text()));
    QCOMPARE(queryValue(db(),
                        u"SELECT count(*) FROM change_log WHERE table_name IN "
                        "('pay_rule_choice', 'pay_week') AND changed_by = 'administrator'"_s)
                 .toInt(),
             2);
}

void tst_PayRulesWindow::workedWeekUnderEachSet_data()
{
    QTest::addColumn<QString>("tried");
    QTest::addColumn<QString>("typedKeys"); // for the set as typed, from california
    QTest::addColumn<QStringList>("total");
    // The cook's week: 10 hours Monday to Thursday, 5 on Friday.
    QTest::newRow("in force: part")
        << u"In Force"_s << QString() << QStringList{u"20.0000"_s, u"25.0000"_s, u"0.0000"_s};
    QTest::newRow("us-federal") << u"us-federal"_s << QString()
                                << QStringList{u"40.0000"_s, u"5.0000"_s, u"0.0000"_s};
    QTest::newRow("california") << u"california"_s << QString()
                                << QStringList{u"37.0000"_s, u"8.0000"_s, u"0.0000"_s};
    // Half an hour of double time a day, and the week full on Friday.
    QTest::newRow("as typed") << u"New Set as Typed"_s << u"day-hours=9 double-after=9.5"_s
                              << QStringList{u"40.0000"_s, u"3.0000"_s, u"2.0000"_s};
}

void tst_PayRulesWindow::workedWeekUnderEachSet()
{
    QFETCH(QString, tried);
    QFETCH(QString, typedKeys);
    QFETCH(QStringList, total);
    for (int day = 3; day <= 6; ++day)
        QVERIFY(addTimesheet(db(), u"E1"_s, QDate(2008, 3, day), {u"07:00:00"_s, u"17:00:00"_s}));
    QVERIFY(addTimesheet(db(), u"E1"_s, QDate(2008, 3, 7), {u"08:00:00"_s, u"13:00:00"_s}));
    // The week before is not in it.
    QVERIFY(addTimesheet(db(), u"E1"_s, QDate(2008, 3, 2), {u"08:00:00"_s, u"20:00:00"_s}));

    ChildWindow *window = open();
    child<QLineEdit>(window, u"WeekEmployee"_s)->setText(u"E1"_s);
    child<QComboBox>(window, u"WeekRules"_s)->setCurrentText(tried);
    child<QLineEdit>(window, u"NewKeys"_s)->setText(typedKeys);
    child<QComboBox>(window, u"FromPreset"_s)->setCurrentText(u"california"_s);
    press(window, u"ShowWeek"_s);
    QCOMPARE(mServer->dialogs.boxes, QList<seam::Box>());
    auto *week = child<QTreeWidget>(window, u"WorkedWeek"_s);
    QCOMPARE(week->topLevelItemCount(), 8);
    QCOMPARE(row(week, 0).first(), u"Monday 03/03/2008"_s);
    QCOMPARE(row(week, 6).first(), u"Sunday 09/03/2008"_s);
    QCOMPARE(row(week, 7), QStringList{u"Total"_s} + total);
    // Trying a set saves nothing.
    QCOMPARE(queryValue(db(), u"SELECT count(*) FROM pay_rule_set"_s).toInt(), 0);
    QCOMPARE(loadPayRules(db())->ruleSetFor(u"E1"_s, QDate(2008, 3, 5)), PayRuleSet::part());
}

void tst_PayRulesWindow::workedWeekComesFromTheProvider()
{
    QDate asked;
    QString askedFor;
    QString rulesOnFriday;
    auto provider = [&](Database &,
                        const QString &empId,
                        const QDate &firstDay,
                        const PayRulesInForce &rules,
                        QList<WorkedDay> *days,
                        QString *) {
        askedFor = empId;
        asked = firstDay;
        rulesOnFriday = rules.ruleSetFor(empId, firstDay.addDays(4)).name;
        for (int d = 0; d < 7; ++d)
            days->append({firstDay.addDays(d), 8, d == 2 ? 1.5 : 0, d == 2 ? 0.25 : 0});
        return true;
    };
    QString error;
    QVERIFY(PayRuleRecords::setWeekStart(db(), Qt::Sunday, &error));
    QVERIFY(PayRuleRecords::setDefault(db(), u"california"_s, QDate(2008, 3, 5), &error));
    PayRulesWindow window(mServer->state, provider);
    QVERIFY(window.load());
    child<QLineEdit>(&window, u"WeekEmployee"_s)->setText(u" E1 "_s);
    child<QDateEdit>(&window, u"WeekOf"_s)->setDate(QDate(2008, 3, 8)); // a Saturday
    press(&window, u"ShowWeek"_s);
    QCOMPARE(askedFor, u"E1"_s);
    QCOMPARE(asked, QDate(2008, 3, 2));
    QCOMPARE(rulesOnFriday, u"california"_s);
    auto *week = child<QTreeWidget>(&window, u"WorkedWeek"_s);
    QCOMPARE(row(week, 3),
             (QStringList{u"Wednesday 05/03/2008"_s, u"8.0000"_s, u"0.0000"_s, u"0.0000"_s}));
    QCOMPARE(row(week, 2),
             (QStringList{u"Tuesday 04/03/2008"_s, u"8.0000"_s, u"1.5000"_s, u"0.2500"_s}));
    QCOMPARE(row(week, 7), (QStringList{u"Total"_s, u"56.0000"_s, u"1.5000"_s, u"0.2500"_s}));

    // A provider that fails shows why, and no week.
    PayRulesWindow failing(mServer->state,
                           [](Database &,
                              const QString &,
                              const QDate &,
                              const PayRulesInForce &,
                              QList<WorkedDay> *,
                              QString *reason) {
                               *reason = u"disk on fire"_s;
                               return false;
                           });
    QVERIFY(failing.load());
    child<QLineEdit>(&failing, u"WeekEmployee"_s)->setText(u"E1"_s);
    press(&failing, u"ShowWeek"_s);
    QCOMPARE(mServer->dialogs.boxes,
             QList<seam::Box>{refusal(u"The Week Could Not Be Worked Out"_s, u"disk on fire"_s)});
    QCOMPARE(child<QTreeWidget>(&failing, u"WorkedWeek"_s)->topLevelItemCount(), 0);
}

void tst_PayRulesWindow::workedWeekOfNoEmployee()
{
    ChildWindow *window = open();
    child<QLineEdit>(window, u"WeekEmployee"_s)->setText(u"E9"_s);
    press(window, u"ShowWeek"_s);
    QCOMPARE(mServer->dialogs.boxes,
             QList<seam::Box>{refusal(u"No Such Employee"_s, u"No employee has the ID \"E9\"."_s)});
    QCOMPARE(child<QTreeWidget>(window, u"WorkedWeek"_s)->topLevelItemCount(), 0);
}

QTEST_MAIN(tst_PayRulesWindow)
#include "tst_payruleswindow.moc"
