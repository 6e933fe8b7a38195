#include "desktop/datepicker.h"
#include "employees/employee.h"
#include "employees/employeeswindows.h"
#include "rules/payrules.h"
#include "store/changelog.h"
#include "tests/support/terminalpunch.h"
#include "tests/support/testdatabase.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QTabWidget>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

const QStringList FieldOrder = {
    u"emp_id"_s,         u"emp_lname"_s, u"emp_fname"_s, u"emp_mname"_s,
    u"emp_sex1"_s,       u"emp_dob"_s,   u"emp_apt"_s,   u"emp_address"_s,
    u"city"_s,           u"emp_state"_s, u"zip1"_s,      u"emp_home_phone"_s,
    u"emp_work_phone"_s, u"emp_cp"_s,    u"SSS"_s,       u"Job_Description"_s,
    u"reg_wage"_s,       u"ot_wage"_s,   u"dt_wage"_s,   u"pay_rules"_s,
    u"date_hired"_s,     u"cur_stat"_s,  u"Notes"_s,     u"payroll_key"_s,
};

seam::Box infoIncomplete(const QString &text)
{
    return seam::Box{text, u"Info Incomplete"_s, seam::Icon::Exclamation, seam::Buttons::Ok};
}

seam::Box saveTheChanges()
{
    return {u"Save the changes?"_s,
            u"Employee Form/Records"_s,
            seam::Icon::Question,
            seam::Buttons::YesNoCancel};
}

} // namespace

class TestEmployee : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void writeRules_data();
    void writeRules();
    void sexIsAChoice_data();
    void sexIsAChoice();
    void sexOfAnOlderRecordIsShownAndCorrected();
    void saveWritesDaysAndStatusAndShowsThemBack();
    void openShowsNullsAsEmpty();
    void openFindsTheExactId_data();
    void openFindsTheExactId();
    void updateWithoutChangesRewritesEveryColumn();
    void saveChecksInOrder_data();
    void saveChecksInOrder();
    void addNewAndSaveStates();
    void refusedWageOnSave_data();
    void refusedWageOnSave();
    void refusedWageOnUpdate_data();
    void refusedWageOnUpdate();
    void saveRefusesAnIdInUse_data();
    void saveRefusesAnIdInUse();
    void updateRefusesAnIdInUse_data();
    void updateRefusesAnIdInUse();
    void updateKeepsWorkingOnASharedId();
    void boxDuringSaveOrUpdateLetsTerminalsPunch_data();
    void boxDuringSaveOrUpdateLetsTerminalsPunch();
    void idChangeLeavesTimesheets();
    void updateWithoutCurrentRow();
    void updateOfARowDeletedElsewhere();
    void updateOfARowChangedElsewhere();
    void saveRefusedByTheStoreKeepsTheFields();
    void saveEndsAnEditInProgress();
    void reopeningAfterCloseIsBlank_data();
    void reopeningAfterCloseIsBlank();
    void databaseNotOpen();
    void tabWalksTheFieldsAcrossPages();
    void readOnlyFieldsLookReadOnly();
    void readOnlyFieldsLookReadOnlyWithTheSkin();
    void doubleTimeWage_data();
    void doubleTimeWage();
    void payRulesChoiceTakesEffectToday();
    void closeWithUnsavedChangesAsks_data();
    void closeWithUnsavedChangesAsks();
    void closeAsksNothingWithoutChanges();
    void closeRefusedSaveKeepsTheWindow();

private:
    Employee *open(const QString &selectedId = QString());
    template<typename T>
    T *control(const QString &name) const;
    void setField(const QString &name, const QString &text);
    QString fieldText(const QString &name) const;
    void click(const QString &button);
    void flushDeletes();
    Database &db() { return mServer->state.database(); }
    int employeeCount() { return queryValue(db(), u"SELECT count(*) FROM employee"_s).toInt(); }

    std::unique_ptr<TestServer> mServer;
    QPointer<Employee> mWindow;
};

void TestEmployee::init()
{
    mServer = std::make_unique<TestServer>();
    QVERIFY(mServer->state.database().isOpen());
    registerEmployeeWindows(mServer->state.windows());
}

void TestEmployee::cleanup()
{
    mServer->state.windows().closeAll();
    flushDeletes();
    mServer.reset();
}

void TestEmployee::flushDeletes()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

Employee *TestEmployee::open(const QString &selectedId)
{
    mWindow
        = qobject_cast<Employee *>(mServer->state.windows().show(u"Employee"_s, {selectedId, {}}));
    return mWindow;
}

template<typename T>
T *TestEmployee::control(const QString &name) const
{
    T *found = mWindow ? mWindow->findChild<T *>(name) : nullptr;
    if (!found)
        qWarning("no control %s", qPrintable(name));
    return found;
}

void TestEmployee::setField(const QString &name, const QString &text)
{
    QWidget *widget = control<QWidget>(name);
    if (auto *line = qobject_cast<QLineEdit *>(widget))
        line->setText(text);
    else if (auto *plain = qobject_cast<QPlainTextEdit *>(widget))
        plain->setPlainText(text);
    else if (auto *combo = qobject_cast<QComboBox *>(widget))
        combo->setCurrentIndex(combo->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive));
}

QString TestEmployee::fieldText(const QString &name) const
{
    QWidget *widget = control<QWidget>(name);
    if (auto *line = qobject_cast<QLineEdit *>(widget))
        return line->text();
    if (auto *plain = qobject_cast<QPlainTextEdit *>(widget))
        return plain->toPlainText();
    if (auto *combo = qobject_cast<QComboBox *>(widget))
        return combo->currentText();
    return u"<no text field>"_s;
}

// A real mouse click: a disabled button ignores it.
void TestEmployee::click(const QString &button)
{
    auto *push = control<QPushButton>(button);
    QVERIFY(push);
    QTest::mouseClick(push, Qt::LeftButton);
}

void TestEmployee::writeRules_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("column");
    QTest::addColumn<QVariant>("stored");

    QTest::newRow("ID trimmed") << u"emp_id"_s << u"  A12 "_s << u"emp_id"_s << QVariant(u"A12"_s);
    QTest::newRow("ID inner blank kept")
        << u"emp_id"_s << u" A 12 "_s << u"emp_id"_s << QVariant(u"A 12"_s);
    QTest::newRow("last name of two blanks")
        << u"emp_lname"_s << u"  "_s << u"emp_lname"_s << QVariant(u""_s);
    QTest::newRow("first name trimmed")
        << u"emp_fname"_s << u" Jo "_s << u"emp_fname"_s << QVariant(u"Jo"_s);
    QTest::newRow("empty middle name")
        << u"emp_mname"_s << u""_s << u"emp_mname"_s << QVariant(u""_s);
    QTest::newRow("middle name trimmed")
        << u"emp_mname"_s << u"  Lee "_s << u"emp_mname"_s << QVariant(u"Lee"_s);
    QTest::newRow("middle name of blanks")
        << u"emp_mname"_s << u"   "_s << u"emp_mname"_s << QVariant(u""_s);
    QTest::newRow("empty sex") << u"emp_sex1"_s << u""_s << u"emp_sex"_s << QVariant(u""_s);
    QTest::newRow("sex chosen") << u"emp_sex1"_s << u"Female"_s << u"emp_sex"_s
                                << QVariant(u"Female"_s);
    QTest::newRow("empty city") << u"city"_s << u""_s << u"city"_s << QVariant(u""_s);
    QTest::newRow("city of blanks") << u"city"_s << u"  \t"_s << u"city"_s << QVariant(u""_s);
    QTest::newRow("city untrimmed")
        << u"city"_s << u"  Manila "_s << u"city"_s << QVariant(u"  Manila "_s);
    QTest::newRow("empty zip") << u"zip1"_s << u""_s << u"zip"_s << QVariant(u""_s);
    QTest::newRow("social security")
        << u"SSS"_s << u"12-345 "_s << u"sss"_s << QVariant(u"12-345 "_s);
    QTest::newRow("empty job description")
        << u"Job_Description"_s << u""_s << u"Job_Description"_s << QVariant(u""_s);
    QTest::newRow("notes of several lines")
        << u"Notes"_s << u"line 1\nline 2 "_s << u"Notes"_s << QVariant(u"line 1\nline 2 "_s);
    QTest::newRow("regular wage") << u"reg_wage"_s << u"12.50"_s << u"reg_wage"_s << QVariant(12.5);
    QTest::newRow("overtime wage with blanks")
        << u"ot_wage"_s << u" 18.75 "_s << u"ot_wage"_s << QVariant(18.75);
    QTest::newRow("payroll key trimmed")
        << u"payroll_key"_s << u" 5G9934 "_s << u"payroll_key"_s << QVariant(u"5G9934"_s);
}

void TestEmployee::writeRules()
{
    QFETCH(QString, field);
    QFETCH(QString, typed);
    QFETCH(QString, column);
    QFETCH(QVariant, stored);

    QVERIFY(open());
    click(u"PushButton1"_s);
    setField(u"emp_id"_s, u"B1"_s);
    setField(u"emp_lname"_s, u"Doe"_s);
    setField(u"emp_fname"_s, u"Jane"_s);
    setField(field, typed);
    click(u"PushButton2"_s);

    QCOMPARE(mServer->dialogs.boxes.size(), 0);
    const QList<QVariantList> rows = queryRows(db(), u"SELECT %1 FROM employee"_s.arg(column));
    QCOMPARE(rows.size(), 1);
    const QVariant value = rows.first().first();
    QCOMPARE(value.isNull(), stored.isNull());
    if (!stored.isNull())
        QCOMPARE(value, stored);
}

void TestEmployee::sexIsAChoice_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("chosen");
    QTest::newRow("small letter") << u"m"_s << u"Male"_s;
    QTest::newRow("start of a list entry") << u"F"_s << u"Female"_s;
    QTest::newRow("other text") << u"x1/1990"_s << QString();
}

// Typed with the keyboard and left with Tab, as a person fills the box in: the keys pick a
// choice, never make text of their own.
void TestEmployee::sexIsAChoice()
{
    QFETCH(QString, typed);
    QFETCH(QString, chosen);
    QVERIFY(open());
    mWindow->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(mWindow));
    click(u"PushButton1"_s);
    setField(u"emp_id"_s, u"B1"_s);
    setField(u"emp_lname"_s, u"Doe"_s);
    setField(u"emp_fname"_s, u"Jane"_s);
    auto *sex = control<QComboBox>(u"emp_sex1"_s);
    sex->setFocus();
    QTest::keyClicks(sex, typed);
    QTest::keyClick(sex, Qt::Key_Tab);
    QCOMPARE(sex->currentText(), chosen);
    click(u"PushButton2"_s);

    QCOMPARE(mServer->dialogs.boxes.size(), 0);
    QCOMPARE(queryRows(db(), u"SELECT emp_sex FROM employee"_s), (QList<QVariantList>{{chosen}}));
}

void TestEmployee::sexOfAnOlderRecordIsShownAndCorrected()
{
    QVERIFY(addEmployee(db(), u"A1"_s, u"Doe"_s, u"Jane"_s));
    QVERIFY(execSql(db(),
                    u"UPDATE employee SET emp_sex = 'Female1/1990', reg_wage = 1, ot_wage = 1"_s));
    QVERIFY(open(u"A1"_s));
    mWindow->enableEdit();
    QCOMPARE(fieldText(u"emp_sex1"_s), u"Female1/1990"_s);
    click(u"PushButton3"_s);
    click(u"PushButton3"_s);
    QCOMPARE(mServer->dialogs.boxes,
             QList<seam::Box>{infoIncomplete(u"Sex Must Be Male, Female or Left Empty"_s)});
    QCOMPARE(queryValue(db(), u"SELECT emp_sex FROM employee"_s).toString(), u"Female1/1990"_s);
    QVERIFY(mWindow->isEditing());

    setField(u"emp_sex1"_s, u"Female"_s);
    click(u"PushButton3"_s);
    QCOMPARE(queryValue(db(), u"SELECT emp_sex FROM employee"_s).toString(), u"Female"_s);
    QVERIFY(!mWindow->isEditing());
}

void TestEmployee::saveWritesDaysAndStatusAndShowsThemBack()
{
    QVERIFY(open());
    click(u"PushButton1"_s);
    setField(u"emp_id"_s, u"B1"_s);
    setField(u"emp_lname"_s, u"Doe"_s);
    setField(u"emp_fname"_s, u"Jane"_s);
    setField(u"reg_wage"_s, u"12.50"_s);
    control<QDateEdit>(u"emp_dob"_s)->setDate(QDate(1980, 1, 31));
    control<QDateEdit>(u"date_hired"_s)->setDate(QDate(2007, 6, 1));
    control<QCheckBox>(u"cur_stat"_s)->setChecked(true);
    click(u"PushButton2"_s);

    const QList<QVariantList> rows = queryRows(
        db(), u"SELECT emp_dob, date_hired, status, ot_wage, emp_mname, city FROM employee"_s);
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows[0][0].toString(), u"1980-01-31"_s);
    QCOMPARE(rows[0][1].toString(), u"2007-06-01"_s);
    QCOMPARE(rows[0][2].toInt(), 1);
    QCOMPARE(rows[0][3].toDouble(), 0.0);

    // Opened again, the blanks written for the empty boxes show as they are.
    mWindow->closeWindow();
    flushDeletes();
    QVERIFY(open(u"B1"_s));
    QCOMPARE(fieldText(u"emp_mname"_s), QString());
    QCOMPARE(fieldText(u"city"_s), QString());
    QCOMPARE(fieldText(u"emp_sex1"_s), QString());
    QCOMPARE(fieldText(u"reg_wage"_s), u"12.5"_s);
    QCOMPARE(fieldText(u"ot_wage"_s), u"0"_s);
    QCOMPARE(control<QDateEdit>(u"emp_dob"_s)->date(), QDate(1980, 1, 31));
    QCOMPARE(control<QDateEdit>(u"date_hired"_s)->date(), QDate(2007, 6, 1));
    QVERIFY(control<QCheckBox>(u"cur_stat"_s)->isChecked());
}

void TestEmployee::openShowsNullsAsEmpty()
{
    mServer->clock.set(2008, 3, 5, 7, 5);
    QVERIFY(addEmployee(db(), u"N1"_s, QVariant(), QVariant()));
    QVERIFY(open(u"N1"_s));
    for (const QString &name : FieldOrder) {
        if (name == u"emp_id"_s)
            QCOMPARE(fieldText(name), u"N1"_s);
        else if (name == u"reg_wage"_s || name == u"ot_wage"_s)
            QCOMPARE(fieldText(name), u"0"_s);
        else if (name == u"emp_dob"_s)
            QVERIFY(control<DatePicker>(name)->isBlank());
        else if (name == u"pay_rules"_s)
            QCOMPARE(fieldText(name), u"Business Default"_s);
        else if (name == u"date_hired"_s)
            QCOMPARE(control<QDateEdit>(name)->date(), QDate(2008, 3, 5));
        else if (name == u"cur_stat"_s)
            QVERIFY(!control<QCheckBox>(name)->isChecked());
        else
            QCOMPARE(fieldText(name), QString());
    }
}

void TestEmployee::openFindsTheExactId_data()
{
    QTest::addColumn<QString>("selected");
    QTest::addColumn<QString>("shownLastName");

    QTest::newRow("capital") << u"A12"_s << u"Upper"_s;
    QTest::newRow("small") << u"a12"_s << u"Lower"_s;
    QTest::newRow("with a blank, no match") << u"A12 "_s << QString();
    QTest::newRow("empty ID finds the row with an empty ID") << QString() << u"Nobody"_s;
}

void TestEmployee::openFindsTheExactId()
{
    QFETCH(QString, selected);
    QFETCH(QString, shownLastName);

    QVERIFY(addEmployee(db(), QVariant(), u"Null"_s, u"Id"_s));
    QVERIFY(addEmployee(db(), u"a12"_s, u"Lower"_s, u"Case"_s));
    QVERIFY(addEmployee(db(), u"A12"_s, u"Upper"_s, u"Case"_s));
    QVERIFY(addEmployee(db(), u""_s, u"Nobody"_s, u"Empty"_s));

    QVERIFY(open(selected));
    QCOMPARE(fieldText(u"emp_lname"_s), shownLastName);
    QVERIFY(!mWindow->isEditing());
    // Fields locked, "Save" and "Edit" disabled until the search window enables "Edit".
    QVERIFY(control<QLineEdit>(u"emp_lname"_s)->isReadOnly());
    QVERIFY(!control<QDateEdit>(u"emp_dob"_s)->isEnabled());
    // The sex box is read-only too: no key picks another choice.
    auto *sex = control<QComboBox>(u"emp_sex1"_s);
    const QString shownSex = sex->currentText();
    QTest::keyClick(sex, Qt::Key_Down);
    QCOMPARE(sex->currentText(), shownSex);
    QTest::keyClick(sex, Qt::Key_F);
    QCOMPARE(sex->currentText(), shownSex);
    mWindow->SetFieldsLocked(false);
    QTest::keyClick(sex, Qt::Key_Down);
    QCOMPARE_NE(sex->currentText(), shownSex);
    mWindow->SetFieldsLocked(true);
    QVERIFY(!control<QPushButton>(u"PushButton2"_s)->isEnabled());
    QVERIFY(!control<QPushButton>(u"PushButton3"_s)->isEnabled());
    mWindow->enableEdit();
    QVERIFY(control<QPushButton>(u"PushButton3"_s)->isEnabled());
}

void TestEmployee::updateWithoutChangesRewritesEveryColumn()
{
    QVERIFY(addEmployee(db(),
                        u"A1"_s,
                        u"Doe"_s,
                        u"Jane"_s,
                        {{u"emp_mname"_s, u" "_s},
                         {u"city"_s, u" "_s},
                         {u"reg_wage"_s, 12.5},
                         {u"status"_s, 1},
                         {u"emp_dob"_s, QDate(1980, 1, 31)}}));
    QVERIFY(open(u"A1"_s));
    mWindow->enableEdit();
    click(u"PushButton3"_s);
    QCOMPARE(control<QPushButton>(u"PushButton3"_s)->text(), u"Update"_s);
    QVERIFY(mWindow->isEditing());
    QVERIFY(!control<QLineEdit>(u"city"_s)->isReadOnly());

    click(u"PushButton3"_s);
    QCOMPARE(mServer->dialogs.boxes.size(), 0);
    QCOMPARE(control<QPushButton>(u"PushButton3"_s)->text(), u"Edit"_s);
    QVERIFY(!mWindow->isEditing());
    QVERIFY(control<QLineEdit>(u"city"_s)->isReadOnly());

    const QList<QVariantList> rows
        = queryRows(db(),
                    u"SELECT emp_id, emp_mname, city, emp_apt, reg_wage, ot_wage, status, emp_dob, "
                    "date_hired FROM employee"_s);
    QCOMPARE(rows.size(), 1);
    // Blank text is written back empty.
    const QVariantList expected{
        u"A1"_s, u""_s, u""_s, u""_s, 12.5, 0.0, 1, u"1980-01-31"_s, u"2008-03-05"_s};
    for (int i = 0; i < expected.size(); ++i)
        QCOMPARE(rows[0][i].toString(), expected[i].toString());
}

void TestEmployee::saveChecksInOrder_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("lastName");
    QTest::addColumn<QString>("firstName");
    QTest::addColumn<QString>("regWage");
    QTest::addColumn<QString>("message");

    QTest::newRow("all empty") << u""_s << u""_s << u""_s << u"x"_s << u"Employee ID Empty"_s;
    QTest::newRow("ID one blank") << u" "_s << u"Doe"_s << u"Jane"_s << u"1"_s
                                  << u"Employee ID Empty"_s;
    QTest::newRow("last name empty")
        << u"A1"_s << u""_s << u""_s << u"x"_s << u"Employee Last Name Empty"_s;
    QTest::newRow("first name empty")
        << u"A1"_s << u" "_s << u""_s << u"x"_s << u"Employee First Name Empty"_s;
    QTest::newRow("wage last") << u"A1"_s << u" "_s << u" "_s << u"x"_s
                               << u"Regular Wage Must Be a Number, Such as 12.50"_s;
}

void TestEmployee::saveChecksInOrder()
{
    QFETCH(QString, id);
    QFETCH(QString, lastName);
    QFETCH(QString, firstName);
    QFETCH(QString, regWage);
    QFETCH(QString, message);

    QVERIFY(open());
    click(u"PushButton1"_s);
    setField(u"emp_id"_s, id);
    setField(u"emp_lname"_s, lastName);
    setField(u"emp_fname"_s, firstName);
    setField(u"reg_wage"_s, regWage);
    click(u"PushButton2"_s);

    QCOMPARE(mServer->dialogs.boxes, QList<seam::Box>{infoIncomplete(message)});
    QCOMPARE(employeeCount(), 0);
    QVERIFY(control<QPushButton>(u"PushButton2"_s)->isEnabled());
    QVERIFY(!control<QLineEdit>(u"emp_id"_s)->isReadOnly());
    QCOMPARE(fieldText(u"emp_id"_s), id);
    QCOMPARE(fieldText(u"emp_lname"_s), lastName);
}

void TestEmployee::addNewAndSaveStates()
{
    mServer->clock.set(2009, 10, 20);
    QVERIFY(open());
    QCOMPARE(fieldText(u"reg_wage"_s), u"0.00"_s);
    QCOMPARE(fieldText(u"emp_sex1"_s), u"Male"_s);
    QVERIFY(!control<QPushButton>(u"PushButton2"_s)->isEnabled());

    click(u"PushButton1"_s);
    QCOMPARE(fieldText(u"reg_wage"_s), u"0"_s);
    QCOMPARE(fieldText(u"ot_wage"_s), u"0"_s);
    QCOMPARE(fieldText(u"emp_sex1"_s), QString());
    QVERIFY(control<DatePicker>(u"emp_dob"_s)->isBlank());
    QCOMPARE(control<QDateEdit>(u"date_hired"_s)->date(), QDate(2009, 10, 20));
    QVERIFY(control<QPushButton>(u"PushButton2"_s)->isEnabled());
    QVERIFY(!control<QLineEdit>(u"emp_id"_s)->isReadOnly());
    QVERIFY(control<QDateEdit>(u"date_hired"_s)->isEnabled());

    setField(u"emp_id"_s, u"B1"_s);
    setField(u"emp_lname"_s, u"Doe"_s);
    setField(u"emp_fname"_s, u"Jane"_s);
    setField(u"reg_wage"_s, u"15"_s);
    click(u"PushButton2"_s);

    QCOMPARE(employeeCount(), 1);
    QCOMPARE(fieldText(u"reg_wage"_s), QString());
    QCOMPARE(fieldText(u"ot_wage"_s), QString());
    QCOMPARE(fieldText(u"emp_id"_s), QString());
    QVERIFY(control<QLineEdit>(u"emp_id"_s)->isReadOnly());
    QVERIFY(!control<QDateEdit>(u"date_hired"_s)->isEnabled());
    QVERIFY(!control<QCheckBox>(u"cur_stat"_s)->isEnabled());
    QVERIFY(!control<QPushButton>(u"PushButton2"_s)->isEnabled());
}

void TestEmployee::refusedWageOnSave_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("message");

    QTest::newRow("regular, decimal comma")
        << u"reg_wage"_s << u"12,50"_s << u"Regular Wage Must Be a Number, Such as 12.50"_s;
    QTest::newRow("regular, letters")
        << u"reg_wage"_s << u"abc"_s << u"Regular Wage Must Be a Number, Such as 12.50"_s;
    QTest::newRow("overtime, two points")
        << u"ot_wage"_s << u"1.2.3"_s << u"Overtime Wage Must Be a Number, Such as 12.50"_s;
    // A blank wage would be stored as NULL and leave the employee out of the summary.
    QTest::newRow("regular, empty")
        << u"reg_wage"_s << u""_s << u"Regular Wage Must Be a Number, Such as 12.50"_s;
    QTest::newRow("overtime, blanks")
        << u"ot_wage"_s << u"   "_s << u"Overtime Wage Must Be a Number, Such as 12.50"_s;
}

void TestEmployee::refusedWageOnSave()
{
    QFETCH(QString, field);
    QFETCH(QString, typed);
    QFETCH(QString, message);

    QVERIFY(open());
    click(u"PushButton1"_s);
    setField(u"emp_id"_s, u"A1"_s);
    setField(u"emp_lname"_s, u"Doe"_s);
    setField(u"emp_fname"_s, u"Jane"_s);
    setField(field, typed);
    click(u"PushButton2"_s);

    QCOMPARE(mServer->dialogs.boxes, QList<seam::Box>{infoIncomplete(message)});
    QCOMPARE(employeeCount(), 0);
    QCOMPARE(fieldText(field), typed);
    QCOMPARE(fieldText(u"emp_id"_s), u"A1"_s);
    QVERIFY(control<QPushButton>(u"PushButton2"_s)->isEnabled());

    // Corrected, the same record saves once.
    setField(field, u"12.5"_s);
    click(u"PushButton2"_s);
    QCOMPARE(mServer->dialogs.boxes.size(), 1);
    QCOMPARE(queryValue(db(), u"SELECT %1 FROM employee"_s.arg(field)).toDouble(), 12.5);
    QCOMPARE(employeeCount(), 1);
}

void TestEmployee::refusedWageOnUpdate_data()
{
    QTest::addColumn<QString>("typed");
    QTest::newRow("letters") << u"abc"_s;
    QTest::newRow("empty") << QString();
    QTest::newRow("blank") << u" "_s;
}

void TestEmployee::refusedWageOnUpdate()
{
    QFETCH(QString, typed);
    QVERIFY(addEmployee(db(), u"A1"_s, u"Doe"_s, u"Jane"_s, {{u"reg_wage"_s, 10.0}}));
    QVERIFY(open(u"A1"_s));
    mWindow->enableEdit();
    click(u"PushButton3"_s);
    setField(u"emp_id"_s, u"NEW"_s);
    setField(u"ot_wage"_s, typed);
    click(u"PushButton3"_s);

    QCOMPARE(mServer->dialogs.boxes,
             QList<seam::Box>{infoIncomplete(u"Overtime Wage Must Be a Number, Such as 12.50"_s)});
    // Nothing written: the ID is the old one and the columns left NULL are still NULL.
    const QList<QVariantList> rows
        = queryRows(db(), u"SELECT emp_id, reg_wage, ot_wage, city FROM employee"_s);
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows[0][0], QVariant(u"A1"_s));
    QCOMPARE(rows[0][1], QVariant(10.0));
    QVERIFY(rows[0][2].isNull());
    QVERIFY(rows[0][3].isNull());
    QVERIFY(mWindow->isEditing());
    QCOMPARE(control<QPushButton>(u"PushButton3"_s)->text(), u"Update"_s);
    QCOMPARE(fieldText(u"emp_id"_s), u"NEW"_s);
    QVERIFY(!control<QLineEdit>(u"emp_id"_s)->isReadOnly());

    setField(u"ot_wage"_s, u"20"_s);
    click(u"PushButton3"_s);
    QCOMPARE(mServer->dialogs.boxes.size(), 1);
    QCOMPARE(queryRows(db(), u"SELECT emp_id, ot_wage FROM employee"_s),
             (QList<QVariantList>{{u"NEW"_s, 20.0}}));
}

namespace {

seam::Box idInUse(const QString &typed, const QString &holder)
{
    return {seam::twoParts(u"Employee ID \"%1\" Is Already Used by %2"_s.arg(typed, holder),
                           u"Each employee needs an ID of their own; IDs that differ only in "
                           "letter case count as the same. Please enter another ID."_s),
            u"Employee ID Already Used"_s,
            seam::Icon::Exclamation,
            seam::Buttons::Ok};
}

} // namespace

void TestEmployee::saveRefusesAnIdInUse_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("holder");
    QTest::newRow("same ID") << u"P1"_s << u"Pat Upper"_s;
    QTest::newRow("same ID with blanks") << u" P1  "_s << u"Pat Upper"_s;
    QTest::newRow("other letter case") << u"p1"_s << u"Pat Upper as \"P1\""_s;
    QTest::newRow("accented, other letter case") << u"émile"_s << u"Em Accent as \"ÉMILE\""_s;
    QTest::newRow("holder without names") << u"X9"_s << u"Another Employee"_s;
}

// Two people on one ID share their punches and their pay: "Save" refuses an ID another row
// holds, names who holds it, writes nothing and keeps what was typed.
void TestEmployee::saveRefusesAnIdInUse()
{
    QFETCH(QString, typed);
    QFETCH(QString, holder);
    QVERIFY(addEmployee(db(), u"P1"_s, u"Upper"_s, u"Pat"_s));
    QVERIFY(addEmployee(db(), u"ÉMILE"_s, u"Accent"_s, u"Em"_s));
    QVERIFY(addEmployee(db(), u"X9"_s, QVariant(), QVariant()));
    QVERIFY(open());
    click(u"PushButton1"_s);
    setField(u"emp_id"_s, typed);
    setField(u"emp_lname"_s, u"Newcomer"_s);
    setField(u"emp_fname"_s, u"Nia"_s);
    setField(u"city"_s, u"Manila"_s);
    click(u"PushButton2"_s);

    QCOMPARE(mServer->dialogs.boxes, QList<seam::Box>{idInUse(typed.trimmed(), holder)});
    QCOMPARE(employeeCount(), 3);
    QCOMPARE(fieldText(u"emp_id"_s), typed);
    QCOMPARE(fieldText(u"emp_lname"_s), u"Newcomer"_s);
    QCOMPARE(fieldText(u"city"_s), u"Manila"_s);
    QVERIFY(!control<QLineEdit>(u"emp_id"_s)->isReadOnly());
    QVERIFY(control<QPushButton>(u"PushButton2"_s)->isEnabled());

    // Another ID saves.
    setField(u"emp_id"_s, u"P2"_s);
    click(u"PushButton2"_s);
    QCOMPARE(mServer->dialogs.boxes.size(), 1);
    QCOMPARE(queryRows(db(), u"SELECT emp_id, emp_lname FROM employee ORDER BY row_key"_s).last(),
             (QVariantList{u"P2"_s, u"Newcomer"_s}));
}

void TestEmployee::updateRefusesAnIdInUse_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("holder");
    QTest::newRow("same ID") << u"P1"_s << u"Pat Upper"_s;
    QTest::newRow("other letter case") << u"p1"_s << u"Pat Upper as \"P1\""_s;
}

void TestEmployee::updateRefusesAnIdInUse()
{
    QFETCH(QString, typed);
    QFETCH(QString, holder);
    QVERIFY(addEmployee(db(), u"P1"_s, u"Upper"_s, u"Pat"_s));
    QVERIFY(addEmployee(db(), u"N1"_s, u"Newcomer"_s, u"Nia"_s, {{u"reg_wage"_s, 10.0}}));
    QVERIFY(open(u"N1"_s));
    mWindow->enableEdit();
    click(u"PushButton3"_s);
    setField(u"emp_id"_s, typed);
    setField(u"city"_s, u"Manila"_s);
    click(u"PushButton3"_s);

    QCOMPARE(mServer->dialogs.boxes, QList<seam::Box>{idInUse(typed, holder)});
    QCOMPARE(queryRows(db(), u"SELECT emp_id, city FROM employee ORDER BY row_key"_s),
             (QList<QVariantList>{{u"P1"_s, QVariant()}, {u"N1"_s, QVariant()}}));
    QVERIFY(mWindow->isEditing());
    QCOMPARE(control<QPushButton>(u"PushButton3"_s)->text(), u"Update"_s);
    QCOMPARE(fieldText(u"emp_id"_s), typed);
    QCOMPARE(fieldText(u"city"_s), u"Manila"_s);

    // Its own ID in another letter case is no other employee's.
    setField(u"emp_id"_s, u"n1"_s);
    click(u"PushButton3"_s);
    QCOMPARE(mServer->dialogs.boxes.size(), 1);
    QCOMPARE(queryRows(db(), u"SELECT emp_id, city FROM employee ORDER BY row_key"_s),
             (QList<QVariantList>{{u"P1"_s, QVariant()}, {u"n1"_s, u"Manila"_s}}));
}

// A database from before the check may already hold two rows of one ID: each can still be
// corrected, and moved to an ID of its own.
void TestEmployee::boxDuringSaveOrUpdateLetsTerminalsPunch_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("regWage");
    QTest::addColumn<QString>("title");

    QTest::newRow("save, ID in use")
        << u"PushButton2"_s << u"P1"_s << u"10"_s << u"Employee ID Already Used"_s;
    QTest::newRow("save, wage no number")
        << u"PushButton2"_s << u"N1"_s << u"ten"_s << u"Info Incomplete"_s;
    QTest::newRow("update, ID in use")
        << u"PushButton3"_s << u"P1"_s << u"10"_s << u"Employee ID Already Used"_s;
    QTest::newRow("update, ID of blanks")
        << u"PushButton3"_s << u"  "_s << u"10"_s << u"Info Incomplete"_s;
}

// While a box of Save or Update waits for its answer, the event loop serves the terminals on
// the same connection: their punches must find no transaction left open.
void TestEmployee::boxDuringSaveOrUpdateLetsTerminalsPunch()
{
    QFETCH(QString, button);
    QFETCH(QString, id);
    QFETCH(QString, regWage);
    QFETCH(QString, title);

    QVERIFY(addEmployee(db(), u"P1"_s, u"Punch"_s, u"Paul"_s));
    QVERIFY(addEmployee(db(), u"E1"_s, u"Edit"_s, u"Eve"_s));
    mServer->clock.set(2008, 3, 5, 7, 5);
    PunchingTerminal terminal(*mServer);
    QVERIFY(terminal.isListening());

    QList<bool> inTransaction;
    QByteArrayList replies;
    mServer->dialogs.whileOpen = [&](const seam::Box &) {
        inTransaction << db().inTransaction();
        replies << terminal.punch("P1");
    };

    if (button == u"PushButton2"_s) {
        QVERIFY(open());
        click(u"PushButton1"_s);
        setField(u"emp_lname"_s, u"New"_s);
        setField(u"emp_fname"_s, u"Nora"_s);
    } else {
        QVERIFY(open(u"E1"_s));
        mWindow->enableEdit();
        click(u"PushButton3"_s);
    }
    setField(u"emp_id"_s, id);
    setField(u"reg_wage"_s, regWage);
    click(button);

    // The refusal, then whatever notices the terminal's connection brings.
    QVERIFY(!mServer->dialogs.boxes.isEmpty());
    QCOMPARE(mServer->dialogs.boxes.first().title, title);
    QCOMPARE(inTransaction, QList<bool>{false});
    QCOMPARE(replies, QByteArrayList{QByteArray("RINPaul Punch")});
    QCOMPARE(queryRows(db(), u"SELECT emp_id, in1 FROM timesheet"_s),
             (QList<QVariantList>{{u"P1"_s, u"07:05:00"_s}}));
    // Nothing of the refused write: the two employees as they were.
    QCOMPARE(queryRows(db(), u"SELECT emp_id FROM employee ORDER BY emp_id"_s),
             (QList<QVariantList>{{u"E1"_s}, {u"P1"_s}}));
}

void TestEmployee::updateKeepsWorkingOnASharedId()
{
    QVERIFY(addEmployee(db(), u"A1"_s, u"First"_s, u"Row"_s, {{u"reg_wage"_s, 10.0}}));
    QVERIFY(addEmployee(db(), u"a1"_s, u"Second"_s, u"Row"_s, {{u"reg_wage"_s, 10.0}}));
    QVERIFY(open(u"a1"_s));
    mWindow->enableEdit();
    click(u"PushButton3"_s);
    setField(u"city"_s, u"Cebu"_s);
    click(u"PushButton3"_s);
    QCOMPARE(mServer->dialogs.boxes.size(), 0);

    click(u"PushButton3"_s);
    setField(u"emp_id"_s, u"A2"_s);
    click(u"PushButton3"_s);
    QCOMPARE(mServer->dialogs.boxes.size(), 0);
    QCOMPARE(queryRows(db(), u"SELECT emp_id, emp_lname, city FROM employee ORDER BY row_key"_s),
             (QList<QVariantList>{{u"A1"_s, u"First"_s, QVariant()},
                                  {u"A2"_s, u"Second"_s, u"Cebu"_s}}));
}

void TestEmployee::idChangeLeavesTimesheets()
{
    QVERIFY(addEmployee(db(), u"A12"_s, u"Doe"_s, u"Jane"_s));
    QVERIFY(addEmployee(db(), u"B7"_s, u"Roe"_s, u"Rick"_s));
    QVERIFY(addTimesheet(db(), u"A12"_s, QDate(2008, 3, 4), {u"08:00:00"_s, u"17:00:00"_s}));
    QVERIFY(addTimesheet(db(), u"A12"_s, QDate(2008, 3, 5), {u"08:00:00"_s}));

    QVERIFY(open(u"A12"_s));
    mWindow->enableEdit();
    click(u"PushButton3"_s);
    setField(u"emp_id"_s, u"Z99"_s);
    click(u"PushButton3"_s);

    QCOMPARE(queryRows(db(), u"SELECT emp_id, emp_lname FROM employee ORDER BY emp_lname"_s),
             (QList<QVariantList>{{u"Z99"_s, u"Doe"_s}, {u"B7"_s, u"Roe"_s}}));
    QCOMPARE(queryRows(db(), u"SELECT DISTINCT emp_id FROM timesheet"_s),
             (QList<QVariantList>{{u"A12"_s}}));
    QCOMPARE(queryValue(db(), u"SELECT count(*) FROM timesheet"_s).toInt(), 2);
}

void TestEmployee::updateWithoutCurrentRow()
{
    QVERIFY(addEmployee(db(), u"A1"_s, u"Doe"_s, u"Jane"_s));
    QVERIFY(open(u"GONE"_s));
    mWindow->enableEdit();
    click(u"PushButton3"_s);
    setField(u"emp_id"_s, u"X"_s);
    setField(u"emp_lname"_s, u"Typed"_s);
    click(u"PushButton3"_s);

    QCOMPARE(mServer->dialogs.boxes,
             (QList<seam::Box>{{u"There Is No Employee Record to Update"_s,
                                u"Nothing to Update"_s,
                                seam::Icon::Exclamation,
                                seam::Buttons::Ok}}));
    QCOMPARE(queryRows(db(), u"SELECT emp_id, emp_lname FROM employee"_s),
             (QList<QVariantList>{{u"A1"_s, u"Doe"_s}}));
    QVERIFY(!mWindow->isEditing());
    QCOMPARE(control<QPushButton>(u"PushButton3"_s)->text(), u"Edit"_s);
}

void TestEmployee::updateOfARowDeletedElsewhere()
{
    QVERIFY(addEmployee(db(), u"A1"_s, u"Doe"_s, u"Jane"_s));
    QVERIFY(open(u"A1"_s));
    mWindow->enableEdit();
    click(u"PushButton3"_s);
    QVERIFY(execSql(db(), u"DELETE FROM employee"_s));
    setField(u"emp_lname"_s, u"Changed"_s);
    click(u"PushButton3"_s);

    QCOMPARE(mServer->dialogs.boxes.size(), 1);
    const seam::Box box = mServer->dialogs.last();
    QVERIFY2(box.text.startsWith(u"The Employee Record Could Not Be Saved\r\r"_s),
             qPrintable(box.text));
    QCOMPARE(box.title, u"Info Incomplete"_s);
    QCOMPARE(box.icon, seam::Icon::Exclamation);
    QCOMPARE(employeeCount(), 0); // not written back as a new row
    QVERIFY(mWindow->isEditing());
    QCOMPARE(fieldText(u"emp_lname"_s), u"Changed"_s);
}

void TestEmployee::updateOfARowChangedElsewhere()
{
    QVERIFY(addEmployee(db(), u"A1"_s, u"Doe"_s, u"Jane"_s, {{u"reg_wage"_s, 10.0}}));
    QVERIFY(open(u"A1"_s));
    mWindow->enableEdit();
    click(u"PushButton3"_s);
    // Another window raises the wage meanwhile.
    Recordset other(db());
    QVERIFY(other.openTable(u"employee"_s));
    other.setValue(u"reg_wage"_s, 11.0);
    QVERIFY(other.store());
    setField(u"city"_s, u"Manila"_s);
    click(u"PushButton3"_s);

    QCOMPARE(mServer->dialogs.boxes.size(), 1);
    const seam::Box box = mServer->dialogs.last();
    QVERIFY2(box.text.startsWith(u"The Employee Record Could Not Be Saved\r\r"_s),
             qPrintable(box.text));
    QCOMPARE(box.icon, seam::Icon::Exclamation);
    QCOMPARE(queryRows(db(), u"SELECT reg_wage, city FROM employee"_s),
             (QList<QVariantList>{{11.0, QVariant()}}));
    QVERIFY(mWindow->isEditing());
}

void TestEmployee::saveRefusedByTheStoreKeepsTheFields()
{
    QVERIFY(open());
    click(u"PushButton1"_s);
    setField(u"emp_id"_s, u"A1"_s);
    setField(u"emp_lname"_s, u"Doe"_s);
    setField(u"emp_fname"_s, u"Jane"_s);
    mServer->state.database().close();
    click(u"PushButton2"_s);

    QCOMPARE(mServer->dialogs.boxes,
             QList<seam::Box>{infoIncomplete(seam::twoParts(
                 u"The Employee Record Could Not Be Saved"_s, u"The database is not open"_s))});
    QCOMPARE(fieldText(u"emp_id"_s), u"A1"_s);
    QVERIFY(control<QPushButton>(u"PushButton2"_s)->isEnabled());

    // Once the database is back the same record saves, once.
    QVERIFY(mServer->state.database().open(mServer->database.path()));
    click(u"PushButton2"_s);
    QCOMPARE(mServer->dialogs.boxes.size(), 1);
    QCOMPARE(queryRows(db(), u"SELECT emp_id, emp_lname FROM employee"_s),
             (QList<QVariantList>{{u"A1"_s, u"Doe"_s}}));
}

void TestEmployee::saveEndsAnEditInProgress()
{
    QVERIFY(addEmployee(db(), u"A1"_s, u"Doe"_s, u"Jane"_s));
    QVERIFY(open(u"A1"_s));
    mWindow->enableEdit();
    click(u"PushButton3"_s); // "Edit": now "Update"
    click(u"PushButton1"_s); // "Add New"
    setField(u"emp_id"_s, u"B2"_s);
    setField(u"emp_lname"_s, u"Roe"_s);
    setField(u"emp_fname"_s, u"Rick"_s);
    click(u"PushButton2"_s);

    // The saved row is current but no longer shown: "Update" would blank it.
    auto *edit = control<QPushButton>(u"PushButton3"_s);
    QVERIFY(!edit->isEnabled());
    QCOMPARE(edit->text(), u"Edit"_s);
    QVERIFY(!mWindow->isEditing());
    QCOMPARE(queryRows(db(), u"SELECT emp_id, emp_lname FROM employee ORDER BY emp_id"_s),
             (QList<QVariantList>{{u"A1"_s, u"Doe"_s}, {u"B2"_s, u"Roe"_s}}));
}

void TestEmployee::reopeningAfterCloseIsBlank_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("Close") << u"PushButton5"_s;
    QTest::newRow("Search") << u"PushButton4"_s;
    QTest::newRow("close box") << QString();
}

// The employee a window was opened on goes with it: "New Employee" afterwards is blank.
void TestEmployee::reopeningAfterCloseIsBlank()
{
    QFETCH(QString, how);
    QVERIFY(addEmployee(db(), u"A1"_s, u"Doe"_s, u"Jane"_s));
    QVERIFY(open(u"A1"_s));
    QCOMPARE(fieldText(u"emp_lname"_s), u"Doe"_s);
    if (how.isEmpty())
        mWindow->close();
    else
        click(how);
    flushDeletes();

    QVERIFY(!mWindow);
    QVERIFY(!mServer->state.windows().find(u"Employee"_s));
    QCOMPARE(mServer->state.windows().find(u"SearchID"_s) != nullptr, how == u"PushButton4"_s);
    QVERIFY(open());
    QCOMPARE(fieldText(u"emp_id"_s), QString());
    QCOMPARE(fieldText(u"emp_lname"_s), QString());
}

void TestEmployee::databaseNotOpen()
{
    mServer->state.database().close();
    QVERIFY(!open());
    QCOMPARE(mServer->dialogs.boxes,
             (QList<seam::Box>{{u"Could not open database ..."_s,
                                u"Connection Failed"_s,
                                seam::Icon::Exclamation,
                                seam::Buttons::Ok}}));
    QVERIFY(!mServer->state.windows().find(u"Employee"_s));
}

void TestEmployee::tabWalksTheFieldsAcrossPages()
{
    QVERIFY(open());
    mWindow->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(mWindow));
    click(u"PushButton1"_s);
    QVERIFY(control<QLineEdit>(u"emp_id"_s)->hasFocus());

    auto *tabs = control<QTabWidget>(u"SSTab1"_s);
    const QStringList stops = FieldOrder + QStringList{u"PushButton1"_s};
    auto focusedStop = [&]() {
        for (QWidget *w = QApplication::focusWidget(); w; w = w->parentWidget()) {
            if (stops.contains(w->objectName()))
                return w->objectName();
        }
        return QString();
    };

    QStringList walked{focusedStop()};
    QStringList pages{QString::number(tabs->currentIndex())};
    // A date picker takes one Tab per part of the day before handing on.
    for (int presses = 0; presses < 60 && walked.last() != u"PushButton1"_s; ++presses) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        const QString now = focusedStop();
        if (now != walked.last()) {
            walked << now;
            pages << QString::number(tabs->currentIndex());
        }
    }
    QCOMPARE(walked, stops);
    QCOMPARE(pages.at(FieldOrder.indexOf(u"SSS"_s)), u"0"_s);
    QCOMPARE(pages.at(FieldOrder.indexOf(u"Job_Description"_s)), u"1"_s);
    QCOMPARE(pages.at(FieldOrder.indexOf(u"reg_wage"_s)), u"2"_s);

    // Shift+Tab from the first field of a page goes back to the previous page.
    control<QLineEdit>(u"reg_wage"_s)->setFocus();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
    QCOMPARE(focusedStop(), u"Job_Description"_s);
    QCOMPARE(tabs->currentIndex(), 1);
}

void TestEmployee::readOnlyFieldsLookReadOnly()
{
    QVERIFY(addEmployee(db(), u"A1"_s, u"Doe"_s, u"Jane"_s));
    QVERIFY(open(u"A1"_s));
    const auto background = [](QWidget *field) {
        return field->palette().color(QPalette::Base);
    };
    const QColor open = QLineEdit().palette().color(QPalette::Base);
    QVERIFY(open != mWindow->palette().color(QPalette::Window));

    // Locked, the boxes take the window's colour, the address box and the sex box too.
    const QStringList names{u"emp_lname"_s, u"emp_address"_s};
    for (const QString &name : names) {
        QWidget *field = control<QWidget>(name);
        QVERIFY2(field, qPrintable(name));
        QVERIFY2(background(field) != open, qPrintable(name));
    }
    QVERIFY(background(control<QComboBox>(u"emp_sex1"_s)) != open);

    // Open for typing, they look it again.
    click(u"PushButton1"_s);
    for (const QString &name : names)
        QCOMPARE(background(control<QWidget>(name)), open);
    QCOMPARE(background(control<QComboBox>(u"emp_sex1"_s)), open);
}

void TestEmployee::readOnlyFieldsLookReadOnlyWithTheSkin()
{
    QFile skin(QFINDTESTDATA("../../server/desktop/resources/horaline.qss"));
    QVERIFY(skin.open(QIODevice::ReadOnly));
    qApp->setStyleSheet(QString::fromUtf8(skin.readAll()));
    const auto plain = qScopeGuard([] { qApp->setStyleSheet(QString()); });
    QVERIFY(addEmployee(db(), u"A1"_s, u"Doe"_s, u"Jane"_s));
    QVERIFY(open(u"A1"_s));
    mWindow->show();
    QVERIFY(QTest::qWaitForWindowExposed(mWindow));
    // The skin paints the boxes: the sex box is shaded as the line edits beside it are.
    const auto background = [](QWidget *field) {
        return field->palette().color(QPalette::Base);
    };
    auto *sex = control<QComboBox>(u"emp_sex1"_s);
    const QColor locked = background(control<QLineEdit>(u"emp_lname"_s));
    QCOMPARE(background(sex), locked);
    click(u"PushButton1"_s);
    const QColor open = background(control<QLineEdit>(u"emp_lname"_s));
    QVERIFY(open != locked);
    QVERIFY(background(sex) != locked);
}

void TestEmployee::doubleTimeWage_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QVariant>("stored"); // null: refused, or NULL when `shown` is empty
    QTest::addColumn<QString>("shown");
    // Blank: twice the regular wage, stored as NULL and shown blank again.
    QTest::newRow("blank") << QString() << QVariant() << QString();
    QTest::newRow("blanks") << u"   "_s << QVariant() << QString();
    QTest::newRow("a wage") << u" 31.5 "_s << QVariant(31.5) << u"31.5"_s;
    QTest::newRow("letters") << u"double"_s << QVariant() << u"refused"_s;
    QTest::newRow("decimal comma") << u"31,50"_s << QVariant() << u"refused"_s;
}

void TestEmployee::doubleTimeWage()
{
    QFETCH(QString, typed);
    QFETCH(QVariant, stored);
    QFETCH(QString, shown);
    QVERIFY(open());
    click(u"PushButton1"_s);
    setField(u"emp_id"_s, u"A1"_s);
    setField(u"emp_lname"_s, u"Doe"_s);
    setField(u"emp_fname"_s, u"Jane"_s);
    setField(u"reg_wage"_s, u"15"_s);
    setField(u"dt_wage"_s, typed);
    click(u"PushButton2"_s);

    if (shown == u"refused"_s) {
        QCOMPARE(mServer->dialogs.boxes,
                 QList<seam::Box>{infoIncomplete(
                     seam::twoParts(u"Double Time Wage Must Be a Number, Such as 25.00"_s,
                                    u"Leave it blank to pay twice the regular wage."_s))});
        QCOMPARE(employeeCount(), 0);
        QCOMPARE(fieldText(u"dt_wage"_s), typed);
        QVERIFY(control<QLineEdit>(u"dt_wage"_s)->hasFocus()
                || control<QTabWidget>(u"SSTab1"_s)->currentIndex() == 2);
        return;
    }
    QCOMPARE(mServer->dialogs.boxes, QList<seam::Box>());
    const QList<QVariantList> rows = queryRows(db(), u"SELECT reg_wage, dt_wage FROM employee"_s);
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows[0][0].toDouble(), 15.0);
    QCOMPARE(rows[0][1].isNull(), stored.isNull());
    if (!stored.isNull())
        QCOMPARE(rows[0][1].toDouble(), stored.toDouble());
    mWindow->closeWindow();
    flushDeletes();
    QVERIFY(open(u"A1"_s));
    QCOMPARE(fieldText(u"dt_wage"_s), shown);

    // An update keeps a blank blank, and a wage typed later is stored.
    mWindow->enableEdit();
    click(u"PushButton3"_s);
    click(u"PushButton3"_s);
    QCOMPARE(queryValue(db(), u"SELECT dt_wage FROM employee"_s).isNull(), stored.isNull());
    click(u"PushButton3"_s);
    setField(u"dt_wage"_s, u"40"_s);
    click(u"PushButton3"_s);
    QCOMPARE(queryValue(db(), u"SELECT dt_wage FROM employee"_s).toDouble(), 40.0);
}

// The choice beside the wages is the employee's own set from the day it is saved; the days
// before keep what they had.
void TestEmployee::payRulesChoiceTakesEffectToday()
{
    mServer->clock.set(2008, 3, 5, 7, 5);
    QVERIFY(open());
    auto *choice = control<QComboBox>(u"pay_rules"_s);
    QVERIFY(choice);
    QVERIFY(!choice->isEnabled());
    click(u"PushButton1"_s);
    QVERIFY(choice->isEnabled());
    QCOMPARE(choice->currentText(), u"Business Default"_s);
    QCOMPARE(choice->count(), 1 + PayRuleSet::presetNames().size());
    setField(u"emp_id"_s, u"A1"_s);
    setField(u"emp_lname"_s, u"Doe"_s);
    setField(u"emp_fname"_s, u"Jane"_s);
    setField(u"pay_rules"_s, u"california"_s);
    click(u"PushButton2"_s);
    QCOMPARE(mServer->dialogs.boxes, QList<seam::Box>());
    QCOMPARE(choice->currentText(), u"Business Default"_s); // the form is blank again

    auto rules = loadPayRules(db());
    QVERIFY(rules);
    QCOMPARE(rules->ruleSetFor(u"A1"_s, QDate(2008, 3, 4)).name, u"part"_s);
    QCOMPARE(rules->ruleSetFor(u"A1"_s, QDate(2008, 3, 5)).name, u"california"_s);
    QCOMPARE(queryValue(db(),
                        u"SELECT count(*) FROM change_log WHERE table_name = "
                        "'pay_rule_choice' AND emp_id = 'A1'"_s)
                 .toInt(),
             1);

    // Shown with the record the next day, and sent back to the default from that day.
    mWindow->closeWindow();
    flushDeletes();
    mServer->clock.set(2008, 3, 6, 8, 0);
    QVERIFY(open(u"A1"_s));
    choice = control<QComboBox>(u"pay_rules"_s);
    QCOMPARE(choice->currentText(), u"california"_s);
    mWindow->enableEdit();
    click(u"PushButton3"_s);
    setField(u"pay_rules"_s, u"Business Default"_s);
    click(u"PushButton3"_s);
    QCOMPARE(mServer->dialogs.boxes, QList<seam::Box>());
    rules = loadPayRules(db());
    QCOMPARE(rules->ruleSetFor(u"A1"_s, QDate(2008, 3, 5)).name, u"california"_s);
    QCOMPARE(rules->ruleSetFor(u"A1"_s, QDate(2008, 3, 6)).name, u"part"_s);

    // An update that leaves the choice alone writes no pay rule change.
    click(u"PushButton3"_s);
    setField(u"city"_s, u"Manila"_s);
    click(u"PushButton3"_s);
    QCOMPARE(queryValue(db(),
                        u"SELECT count(*) FROM change_log WHERE table_name = "
                        "'pay_rule_choice'"_s)
                 .toInt(),
             2);
}

void TestEmployee::closeWithUnsavedChangesAsks_data()
{
    QTest::addColumn<bool>("newRecord");
    QTest::addColumn<seam::Answer>("answer");
    QTest::addColumn<QString>("how");

    for (const bool newRecord : {true, false}) {
        const char *const what = newRecord ? "new" : "edit";
        for (const QString &how : {u"PushButton5"_s, u"close box"_s, u"Esc"_s, u"PushButton4"_s}) {
            QTest::addRow("%s, %s, Yes", what, qPrintable(how))
                << newRecord << seam::Answer::Yes << how;
            QTest::addRow("%s, %s, No", what, qPrintable(how))
                << newRecord << seam::Answer::No << how;
            QTest::addRow("%s, %s, Cancel", what, qPrintable(how))
                << newRecord << seam::Answer::Cancel << how;
        }
    }
}

// Every way out of the window ("Close", its close box, Esc, "Search", which replaces it) asks
// about a wage changed and not stored: Yes stores it through "Save" or "Update", No drops it,
// Cancel keeps the window as it was.
void TestEmployee::closeWithUnsavedChangesAsks()
{
    QFETCH(bool, newRecord);
    QFETCH(seam::Answer, answer);
    QFETCH(QString, how);

    QVERIFY(addEmployee(db(), u"A1"_s, u"Doe"_s, u"Jane"_s, {{u"reg_wage"_s, 12.5}}));
    QVERIFY(open(u"A1"_s));
    if (newRecord) {
        click(u"PushButton1"_s);
        setField(u"emp_id"_s, u"B2"_s);
        setField(u"emp_lname"_s, u"Roe"_s);
        setField(u"emp_fname"_s, u"Rick"_s);
    } else {
        mWindow->enableEdit();
        click(u"PushButton3"_s);
    }
    setField(u"reg_wage"_s, u"20"_s);
    mServer->dialogs.answers << answer;
    if (how == u"close box"_s)
        mWindow->close();
    else if (how == u"Esc"_s)
        QTest::keyClick(control<QLineEdit>(u"reg_wage"_s), Qt::Key_Escape);
    else
        click(how);
    flushDeletes();

    QCOMPARE(mServer->dialogs.boxes, QList<seam::Box>{saveTheChanges()});
    QCOMPARE(mWindow.isNull(), answer != seam::Answer::Cancel);
    // "Search" opens its window only once this one has gone.
    QCOMPARE(mServer->state.windows().find(u"SearchID"_s) != nullptr,
             how == u"PushButton4"_s && answer != seam::Answer::Cancel);
    QList<QVariantList> expected{{u"A1"_s, 12.5}};
    if (answer == seam::Answer::Yes) {
        if (newRecord)
            expected << QVariantList{u"B2"_s, 20.0};
        else
            expected[0][1] = 20.0;
    }
    QCOMPARE(queryRows(db(), u"SELECT emp_id, reg_wage FROM employee ORDER BY emp_id"_s), expected);
    if (answer == seam::Answer::Cancel)
        QCOMPARE(fieldText(u"reg_wage"_s), u"20"_s);
}

void TestEmployee::closeAsksNothingWithoutChanges()
{
    QVERIFY(addEmployee(db(), u"A1"_s, u"Doe"_s, u"Jane"_s));
    // Shown only; editing with nothing changed; "Add New" with nothing typed; a change stored.
    for (int round = 0; round < 4; ++round) {
        QVERIFY(open(u"A1"_s));
        mWindow->enableEdit();
        if (round == 1) {
            click(u"PushButton3"_s);
        } else if (round == 2) {
            click(u"PushButton1"_s);
        } else if (round == 3) {
            click(u"PushButton3"_s);
            setField(u"city"_s, u"Leeds"_s);
            click(u"PushButton3"_s);
        }
        QVERIFY2(mWindow->close(), qPrintable(QString::number(round)));
        flushDeletes();
        QVERIFY(!mWindow);
    }
    QVERIFY(mServer->dialogs.boxes.isEmpty());
    QCOMPARE(queryValue(db(), u"SELECT city FROM employee"_s).toString(), u"Leeds"_s);
}

// Yes goes through the checks of "Save": an ID already used is refused, said so, and the window
// stays with what was typed.
void TestEmployee::closeRefusedSaveKeepsTheWindow()
{
    QVERIFY(addEmployee(db(), u"A1"_s, u"Doe"_s, u"Jane"_s));
    QVERIFY(open());
    click(u"PushButton1"_s);
    setField(u"emp_id"_s, u"A1"_s);
    setField(u"emp_lname"_s, u"Roe"_s);
    setField(u"emp_fname"_s, u"Rick"_s);
    mServer->dialogs.answers << seam::Answer::Yes;
    QVERIFY(!mWindow->close());
    flushDeletes();
    QVERIFY(mWindow);
    QCOMPARE(mServer->dialogs.boxes.size(), 2);
    QCOMPARE(mServer->dialogs.boxes[0], saveTheChanges());
    QCOMPARE(mServer->dialogs.boxes[1].title, u"Employee ID Already Used"_s);
    QCOMPARE(fieldText(u"emp_lname"_s), u"Roe"_s);
    QCOMPARE(employeeCount(), 1);
}

QTEST_MAIN(TestEmployee)
#include "tst_employee.moc"
