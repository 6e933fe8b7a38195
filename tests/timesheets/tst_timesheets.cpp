/*
 * Drives the employee timesheet browser through a TimesheetServer. It clicks rows and buttons as a
 * person would, then checks the lists shown, the rows left in the database and every box the fake
 * dialogs recorded. Each test starts from a fresh server made in init and freed in cleanup, and
 * fills employees and time records straight into its database. It then calls open, which shows the
 * browser and keeps it in mWindow for the control lookups. Answers to questions are queued on the
 * fake dialogs before the click that asks them. Boxes pile up until cleared, so tests clear them
 * before the step they check.
 */
#include "desktop/mainwindow.h"
#include "seams/dialogs.h"
#include "store/textforms.h"
#include "windowdriver.h"

#include <QDateEdit>
#include <QMdiSubWindow>
#include <QPointer>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTreeView>

using namespace Qt::StringLiterals;

namespace {

// The only box the browser shows when the picked employee has no time record in the period.
// periodListsOnlyThatEmployee expects exactly this one box whenever its row's day list is empty.
const seam::Box NoTimes{seam::twoParts(u"Unable to Browse Employee Timesheets"_s,
                                       u"Please Add a Time-In/Time-Out..."_s),
                        u"Timesheet Error!"_s,
                        seam::Icon::Information,
                        seam::Buttons::Ok};
// The question first, then the record that goes; Enter answers No.
seam::Box deleteQuestion(const QString &day)
{
    // The second part gives the test employee's ID and name on lines split by carriage returns,
    // then the given day, so it only matches questions about that employee's records.
    seam::Box box{seam::twoParts(u"Are You Sure to Delete This Time Record"_s,
                                 u"Employee ID: A12\rName: Cruz, Juan\rDate: %1"_s.arg(day)),
                  u"Warning! Deletion in Progress"_s,
                  seam::Icon::None,
                  seam::Buttons::YesNo};
    // Part of the compared value: a recorded question whose default button is Yes does not equal
    // this box.
    box.defaultNo = true;
    return box;
}

// Builds the texts of one time-list line: the given slot texts, padded with empty strings to six
// slots, then the day, seven columns in all. For example, a single time and a day give that time,
// five empty texts and the day.
QStringList timeRow(const QStringList &slotTexts, const QString &day)
{
    QStringList row = slotTexts;
    while (row.size() < 6)
        row << QString();
    return row << day;
}

} // namespace

// Qt Test runs each private slot as one test, with init before it and cleanup after it; a slot
// ending in _data gives rows, and the test of the same name runs once per row.
class tst_Timesheets : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void noEmployees();
    void employeeListAndStartState();
    void periodListsOnlyThatEmployee_data();
    void periodListsOnlyThatEmployee();
    void deleteAnsweredNo();
    void deleteAnsweredYes();
    void deleteTakesTheFirstRecordOfTheDay();
    void deleteRefusedKeepsTheLine();
    void idsInOtherLetterCaseAreOtherEmployees();
    void editHandsTheRecordToTheEditor();
    void editWithTheEditorOpenOnlyBringsItForward();
    void addOpensTheEditorReadyForANewRecord_data();
    void addOpensTheEditorReadyForANewRecord();
    void addKeepsWhatIsBeingTyped();
    void listFollowsTheEditorsChanges();
    void closedConnection();
    void fixedSizeChildrenOfTheMainWindow_data();
    void fixedSizeChildrenOfTheMainWindow();
    void employeeListReadsAsItIsScrolled();

private:
    // Returns null when the browser could not be shown, as closedConnection checks.
    QWidget *open();
    // Both list lookups search mWindow, so they only find anything after open; the time list is a
    // QTreeWidget whose top-level items are its lines.
    QTreeView *empList() { return control<QTreeView>(mWindow, "EmpList"); }
    QTreeWidget *timeList() { return control<QTreeWidget>(mWindow, "TimeList"); }
    // Tests call this before clicking an employee, and that click lists the records of the period
    // the two pickers hold.
    void setPeriod(const QDate &from, const QDate &to);

    // Owned here so that each test gets its own database and fake dialogs, remade in init and
    // destroyed in cleanup.
    std::unique_ptr<TimesheetServer> mServer;
    // Not owned: the server's window registry holds the browser. It is reset in init so that a
    // test that never opens has no stale window.
    QWidget *mWindow = nullptr;
};

void tst_Timesheets::init()
{
    // A new server per test gives a new database, so records added by one test never reach the
    // next.
    mServer = std::make_unique<TimesheetServer>();
    QVERIFY(mServer->db().isOpen());
    mWindow = nullptr;
}

void tst_Timesheets::cleanup()
{
    // The server's destructor deletes its open windows before anything else goes, so mWindow
    // dangles from here on until the next init resets it.
    mServer.reset();
}

QWidget *tst_Timesheets::open()
{
    // Shows the browser by the name it was registered under and keeps it for the control lookups;
    // null when showing fails.
    mWindow = mServer->state().windows().show(u"Timesheets"_s);
    return mWindow;
}

void tst_Timesheets::setPeriod(const QDate &from, const QDate &to)
{
    // DTPicker1 holds the first day of the period and DTPicker2 the last, in the order setPeriod
    // takes them.
    control<QDateEdit>(mWindow, "DTPicker1")->setDate(from);
    control<QDateEdit>(mWindow, "DTPicker2")->setDate(to);
}

// With an empty employee table the window still opens and stays visible, with one error box and an
// empty list. The From picker starts on the same fixed day the other tests treat as today.
void tst_Timesheets::noEmployees()
{
    QVERIFY(open());
    // Comparing the whole list checks the box's parts and also that no other box came with it.
    QCOMPARE(mServer->dialogs().boxes,
             (QList<seam::Box>{{seam::twoParts(u"No Record to Filter..."_s,
                                               u"Please Add an Employee to Continue"_s),
                                u"Error! Filtering Database"_s,
                                seam::Icon::Information,
                                seam::Buttons::Ok}}));
    QVERIFY(mWindow->isVisible());
    QCOMPARE(lineCount(empList()), 0);
    QCOMPARE(control<QDateEdit>(mWindow, "DTPicker1")->date(), QDate(2008, 3, 5));
}

void tst_Timesheets::employeeListAndStartState()
{
    Database &db = mServer->db();
    QVERIFY(addEmployee(db, u"A12"_s, u"Cruz"_s, u"Juan"_s, {{u"emp_mname"_s, u"Santos"_s}}));
    QVERIFY(addEmployee(db, u"B7"_s, u"Reyes"_s, u"Ana"_s));
    // Null last and first names: the employee is still listed, as the third expected line shows.
    QVERIFY(addEmployee(db, u"C3"_s, QVariant(), QVariant()));

    QVERIFY(open());
    QVERIFY(mServer->dialogs().boxes.isEmpty());
    QCOMPARE(mWindow->windowTitle(), u"Employee Timesheets"_s);
    QCOMPARE(lineCount(empList()), 3);
    QCOMPARE(rowTexts(empList(), 0), (QStringList{u"A12"_s, u"Cruz, Juan Santos"_s}));
    // A missing middle name leaves the blank that would stand before it.
    QCOMPARE(rowTexts(empList(), 1), (QStringList{u"B7"_s, u"Reyes, Ana "_s}));
    // With every name part null, only the comma and the two joining blanks are left.
    QCOMPARE(rowTexts(empList(), 2), (QStringList{u"C3"_s, u",  "_s}));
    QCOMPARE(control<QDateEdit>(mWindow, "DTPicker1")->date(), QDate(2008, 3, 5));
    QCOMPARE(control<QDateEdit>(mWindow, "DTPicker2")->date(), QDate(2008, 3, 5));
    // PushButton1, which later tests use to add, and PushButton4 are enabled. PushButton2 and
    // PushButton3, which later tests use to edit and delete, stay disabled until a time record is
    // picked.
    QVERIFY(button(mWindow, "PushButton1")->isEnabled());
    QVERIFY(!button(mWindow, "PushButton2")->isEnabled());
    QVERIFY(!button(mWindow, "PushButton3")->isEnabled());
    QVERIFY(button(mWindow, "PushButton4")->isEnabled());
    // Equal minimum and maximum sizes mean the window cannot be resized.
    QCOMPARE(mWindow->minimumSize(), mWindow->maximumSize());
}

// Each row gives a period and the days expected for A12, in list order and as day-first texts. The
// records lie on six days that include both ends of some periods, a leap day and the day after a
// month ends.
void tst_Timesheets::periodListsOnlyThatEmployee_data()
{
    QTest::addColumn<QDate>("from");
    QTest::addColumn<QDate>("to");
    QTest::addColumn<QStringList>("days");

    QTest::newRow("today, as after load")
        << QDate(2008, 3, 5) << QDate(2008, 3, 5) << QStringList{u"05/03/2008"_s};
    // Both ends are inclusive: records on the first and last day are listed, while the one on the
    // following day is not.
    QTest::newRow("records on From and on To")
        << QDate(2008, 3, 1) << QDate(2008, 3, 31)
        << QStringList{u"01/03/2008"_s, u"05/03/2008"_s, u"31/03/2008"_s};
    // As day-first text, the December day would sort after the two later ones, so this row checks
    // that the period and the order follow the dates themselves.
    QTest::newRow("across a year end")
        << QDate(2007, 12, 1) << QDate(2008, 3, 1)
        << QStringList{u"31/12/2007"_s, u"29/02/2008"_s, u"01/03/2008"_s};
    // A reversed period lists nothing and, like an empty one, shows the NoTimes box.
    QTest::newRow("From after To") << QDate(2008, 3, 31) << QDate(2008, 3, 1) << QStringList{};
    QTest::newRow("nothing in the period")
        << QDate(2009, 1, 1) << QDate(2009, 12, 31) << QStringList{};
}

void tst_Timesheets::periodListsOnlyThatEmployee()
{
    QFETCH(QDate, from);
    QFETCH(QDate, to);
    QFETCH(QStringList, days);

    Database &db = mServer->db();
    QVERIFY(addEmployee(db, u"A12"_s, u"Cruz"_s, u"Juan"_s));
    QVERIFY(addEmployee(db, u"B7"_s, u"Reyes"_s, u"Ana"_s));
    // Every day gets a record for each of three IDs, so only the filter on the employee keeps the
    // lists apart.
    const QList<QDate> recordDays{QDate(2007, 12, 31),
                                  QDate(2008, 2, 29),
                                  QDate(2008, 3, 1),
                                  QDate(2008, 3, 5),
                                  QDate(2008, 3, 31),
                                  QDate(2008, 4, 1)};
    for (const QDate &day : recordDays) {
        QVERIFY(addTimesheet(db, u"B7"_s, day, {u"06:00:00"_s}));
        // Another employee's ID in other letter case: never this employee's records.
        QVERIFY(addTimesheet(db, u"a12"_s, day, {u"09:00:00"_s}));
        // Two slots for A12, so its lines can be told from B7's single-slot lines.
        QVERIFY(addTimesheet(db, u"A12"_s, day, {u"08:00:00"_s, u"12:00:00"_s}));
    }

    QVERIFY(open());
    setPeriod(from, to);
    // The first employee line is A12 and the second is B7, in the order they were added.
    clickRow(empList(), 0);

    QCOMPARE(timeList()->topLevelItemCount(), days.size());
    for (int row = 0; row < days.size(); ++row) {
        QCOMPARE(rowTexts(timeList(), row), timeRow({u"08:00:00"_s, u"12:00:00"_s}, days[row]));
    }
    // The empty-period box comes only when nothing is listed.
    if (days.isEmpty())
        QCOMPARE(mServer->dialogs().boxes, QList<seam::Box>{NoTimes});
    else
        QVERIFY(mServer->dialogs().boxes.isEmpty());

    // The other employee's list holds only theirs.
    clickRow(empList(), 1);
    // B7 has one record on each of the same days, so its list has the same count, and every line
    // starts with B7's own time.
    for (int row = 0; row < timeList()->topLevelItemCount(); ++row)
        QCOMPARE(rowTexts(timeList(), row).first(), u"06:00:00"_s);
    QCOMPARE(timeList()->topLevelItemCount(), days.size());
}

void tst_Timesheets::deleteAnsweredNo()
{
    Database &db = mServer->db();
    QVERIFY(addEmployee(db, u"A12"_s, u"Cruz"_s, u"Juan"_s));
    QVERIFY(addTimesheet(db, u"A12"_s, QDate(2008, 3, 5), {u"08:00:00"_s}));

    QVERIFY(open());
    clickRow(empList(), 0);
    clickRow(timeList(), 0);
    // The answer is queued before the click because the question is asked during it. No leaves
    // both the list and the table as they were.
    mServer->dialogs().answers = {seam::Answer::No};
    click(mWindow, "PushButton3");

    // The question names the day of the selected record.
    QCOMPARE(mServer->dialogs().boxes, QList<seam::Box>{deleteQuestion(u"05/03/2008"_s)});
    QCOMPARE(timeList()->topLevelItemCount(), 1);
    QCOMPARE(queryValue(db, u"SELECT count(*) FROM timesheet"_s).toInt(), 1);
}

void tst_Timesheets::deleteAnsweredYes()
{
    Database &db = mServer->db();
    QVERIFY(addEmployee(db, u"A12"_s, u"Cruz"_s, u"Juan"_s));
    QVERIFY(addTimesheet(db, u"A12"_s, QDate(2008, 3, 4), {u"07:00:00"_s}));
    QVERIFY(addTimesheet(db, u"A12"_s, QDate(2008, 3, 5), {u"08:00:00"_s}));

    QVERIFY(open());
    setPeriod(QDate(2008, 3, 1), QDate(2008, 3, 31));
    clickRow(empList(), 0);
    // Row index 1 is the second record listed, the later day, so the question below names that
    // day.
    clickRow(timeList(), 1);
    QVERIFY(button(mWindow, "PushButton2")->isEnabled());
    QVERIFY(button(mWindow, "PushButton3")->isEnabled());
    mServer->dialogs().answers = {seam::Answer::Yes};
    click(mWindow, "PushButton3");

    // The question and nothing after it.
    QCOMPARE(mServer->dialogs().boxes, QList<seam::Box>{deleteQuestion(u"05/03/2008"_s)});
    QCOMPARE(timeList()->topLevelItemCount(), 1);
    QCOMPARE(rowTexts(timeList(), 0), timeRow({u"07:00:00"_s}, u"04/03/2008"_s));
    // The table gives the day as year-month-day text, while the list shows it day first.
    QCOMPARE(queryRows(db, u"SELECT rsdate, in1 FROM timesheet"_s),
             (QList<QVariantList>{{u"2008-03-04"_s, u"07:00:00"_s}}));

    // Edit and Delete stay available once a record has been picked, even with no selection.
    clickRow(empList(), 0);
    QVERIFY(button(mWindow, "PushButton2")->isEnabled());
    QVERIFY(button(mWindow, "PushButton3")->isEnabled());
    // Once the list has been read again nothing is selected, and the click asks nothing: no box is
    // recorded at all.
    mServer->dialogs().clear();
    click(mWindow, "PushButton3");
    QVERIFY(mServer->dialogs().boxes.isEmpty());
}

void tst_Timesheets::deleteTakesTheFirstRecordOfTheDay()
{
    Database &db = mServer->db();
    QVERIFY(addEmployee(db, u"A12"_s, u"Cruz"_s, u"Juan"_s));
    QVERIFY(addTimesheet(db, u"A12"_s, QDate(2008, 3, 5), {u"08:00:00"_s}));
    // Two records on the same day, so the day alone cannot tell them apart.
    QVERIFY(addTimesheet(db, u"A12"_s, QDate(2008, 3, 5), {u"09:00:00"_s}));

    QVERIFY(open());
    clickRow(empList(), 0);
    QCOMPARE(timeList()->topLevelItemCount(), 2);
    // The second line, the later time, is the one picked, which is what makes the check below
    // meaningful.
    clickRow(timeList(), 1);
    mServer->dialogs().answers = {seam::Answer::Yes};
    click(mWindow, "PushButton3");

    // The record first in the list goes, whichever line of that day was selected; the list is
    // then read again, so it shows the record that is left.
    QCOMPARE(queryRows(db, u"SELECT in1 FROM timesheet"_s), (QList<QVariantList>{{u"09:00:00"_s}}));
    QCOMPARE(timeList()->topLevelItemCount(), 1);
    QCOMPARE(rowTexts(timeList(), 0), timeRow({u"09:00:00"_s}, u"05/03/2008"_s));

    // Deleting again takes the record that is left.
    clickRow(timeList(), 0);
    mServer->dialogs().answers = {seam::Answer::Yes};
    click(mWindow, "PushButton3");
    QCOMPARE(queryValue(db, u"SELECT count(*) FROM timesheet"_s).toInt(), 0);
    QCOMPARE(timeList()->topLevelItemCount(), 0);
}

void tst_Timesheets::deleteRefusedKeepsTheLine()
{
    Database &db = mServer->db();
    QVERIFY(addEmployee(db, u"A12"_s, u"Cruz"_s, u"Juan"_s));
    QVERIFY(addTimesheet(db, u"A12"_s, QDate(2008, 3, 5), {u"08:00:00"_s}));
    // An SQLite trigger aborts every delete on the table with the given message, so the delete
    // fails after the Yes.
    QVERIFY(execSql(db,
                    u"CREATE TRIGGER refuse BEFORE DELETE ON timesheet "
                    "BEGIN SELECT RAISE(ABORT, 'disk says no'); END"_s));

    QVERIFY(open());
    clickRow(empList(), 0);
    clickRow(timeList(), 0);
    mServer->dialogs().answers = {seam::Answer::Yes};
    click(mWindow, "PushButton3");

    // Two boxes: the question, then the failure.
    QCOMPARE(mServer->dialogs().boxes.size(), 2);
    const seam::Box shown = mServer->dialogs().last();
    // The failure text starts with a fixed line and two carriage returns, then carries the
    // engine's message.
    QVERIFY2(shown.text.startsWith(u"The Time Record Could Not Be Deleted\r\r"_s),
             qPrintable(shown.text));
    QVERIFY2(shown.text.contains(u"disk says no"_s), qPrintable(shown.text));
    QCOMPARE(shown.title, u"Delete Failed"_s);
    QCOMPARE(shown.icon, seam::Icon::Exclamation);
    // The list still shows the record the table still holds.
    QCOMPARE(timeList()->topLevelItemCount(), 1);
    QCOMPARE(rowTexts(timeList(), 0), timeRow({u"08:00:00"_s}, u"05/03/2008"_s));
    QCOMPARE(queryValue(db, u"SELECT count(*) FROM timesheet"_s).toInt(), 1);

    // With the trigger gone, the same selected record can still be deleted, so the failed attempt
    // left the selection usable.
    QVERIFY(execSql(db, u"DROP TRIGGER refuse"_s));
    mServer->dialogs().clear();
    mServer->dialogs().answers = {seam::Answer::Yes};
    click(mWindow, "PushButton3");
    QCOMPARE(mServer->dialogs().boxes, QList<seam::Box>{deleteQuestion(u"05/03/2008"_s)});
    QCOMPARE(timeList()->topLevelItemCount(), 0);
    QCOMPARE(queryValue(db, u"SELECT count(*) FROM timesheet"_s).toInt(), 0);
}

// "P1" and "p1" are two people: each sees only their own records, and Delete takes the record
// shown, never the other one's.
void tst_Timesheets::idsInOtherLetterCaseAreOtherEmployees()
{
    Database &db = mServer->db();
    QVERIFY(addEmployee(db, u"P1"_s, u"Upper"_s, u"Pat"_s));
    QVERIFY(addEmployee(db, u"p1"_s, u"Lower"_s, u"Pia"_s));
    QVERIFY(addTimesheet(db, u"p1"_s, QDate(2008, 3, 5), {u"06:00:00"_s}));
    QVERIFY(addTimesheet(db, u"P1"_s, QDate(2008, 3, 5), {u"08:00:00"_s}));

    QVERIFY(open());
    // P1 is the first employee line, so its own record is the one listed.
    clickRow(empList(), 0);
    QCOMPARE(timeList()->topLevelItemCount(), 1);
    QCOMPARE(rowTexts(timeList(), 0), timeRow({u"08:00:00"_s}, u"05/03/2008"_s));

    clickRow(timeList(), 0);
    mServer->dialogs().answers = {seam::Answer::Yes};
    click(mWindow, "PushButton3");
    // Only the question box, with no failure after it.
    QCOMPARE(mServer->dialogs().boxes.size(), 1);
    QCOMPARE(mServer->dialogs().last().buttons, seam::Buttons::YesNo);
    QCOMPARE(timeList()->topLevelItemCount(), 0);
    // p1's record stays, so the delete matched the ID in its own letter case.
    QCOMPARE(queryRows(db, u"SELECT emp_id, in1 FROM timesheet"_s),
             (QList<QVariantList>{{u"p1"_s, u"06:00:00"_s}}));

    mServer->dialogs().clear();
    clickRow(empList(), 1);
    // No NoTimes box: p1 still has a record on the start day.
    QVERIFY(mServer->dialogs().boxes.isEmpty());
    QCOMPARE(timeList()->topLevelItemCount(), 1);
    QCOMPARE(rowTexts(timeList(), 0), timeRow({u"06:00:00"_s}, u"05/03/2008"_s));
}

void tst_Timesheets::editHandsTheRecordToTheEditor()
{
    Database &db = mServer->db();
    QVERIFY(addEmployee(db, u"A12"_s, u"Cruz"_s, u"Juan"_s));
    // A record of an ID that has no employee row, on the same day, must not be the one handed on.
    QVERIFY(addTimesheet(db, u"B7"_s, QDate(2008, 3, 4), {u"06:00:00"_s}));
    QVERIFY(addTimesheet(db, u"A12"_s, QDate(2008, 3, 4), {u"07:00:00"_s, u"11:00:00"_s}));
    QVERIFY(addTimesheet(db, u"A12"_s, QDate(2008, 3, 5), {u"08:00:00"_s}));

    QVERIFY(open());
    setPeriod(QDate(2008, 3, 1), QDate(2008, 3, 31));
    clickRow(empList(), 0);
    // Nothing is handed on before a record is picked.
    QVERIFY(!button(mWindow, "PushButton2")->isEnabled());
    clickRow(timeList(), 0);
    click(mWindow, "PushButton2");

    // The editor is found by its registered name in the same window registry that holds the
    // browser.
    ChildWindow *editor = mServer->state().windows().find(u"AddTime"_s);
    QVERIFY(editor);
    QCOMPARE(box(editor, "EmpID")->text(), u"A12"_s);
    QCOMPARE(fieldText(editor, "rDate"), u"04/03/2008"_s);
    QCOMPARE(box(editor, "In1")->text(), u"07:00:00"_s);
    QCOMPARE(box(editor, "Out1")->text(), u"11:00:00"_s);
    QCOMPARE(box(editor, "In2")->text(), QString());
    // Every field opens read-only; listFollowsTheEditorsChanges presses the editor's edit button
    // before typing.
    for (const char *name : {"EmpID", "rDate", "In1", "Out1", "In2", "Out2", "In3", "Out3"})
        QVERIFY2(fieldReadOnly(editor, name), name);
    QVERIFY(mServer->dialogs().boxes.isEmpty());
}

void tst_Timesheets::listFollowsTheEditorsChanges()
{
    Database &db = mServer->db();
    QVERIFY(addEmployee(db, u"A12"_s, u"Cruz"_s, u"Juan"_s));
    QVERIFY(addTimesheet(db, u"A12"_s, QDate(2008, 3, 4), {u"07:00:00"_s, u"11:00:00"_s}));
    QVERIFY(addTimesheet(db, u"A12"_s, QDate(2008, 3, 5), {u"08:00:00"_s}));
    QVERIFY(open());
    setPeriod(QDate(2008, 3, 1), QDate(2008, 3, 31));
    clickRow(empList(), 0);
    clickRow(timeList(), 0);
    click(mWindow, "PushButton2");
    ChildWindow *editor = mServer->state().windows().find(u"AddTime"_s);
    QVERIFY(editor);
    // Spies on the state's status messages only from here on, so the count holds just the editor's
    // notes.
    QSignalSpy notes(&mServer->state(), &ServerState::statusMessage);

    // The editor stores a correction: the browser shows it at once, the same row picked.
    click(editor, "edit");
    // The first edit press makes the field writable, and the second one stores the record.
    box(editor, "In1")->setText(u"07:30:00"_s);
    click(editor, "edit");
    QCOMPARE(queryValue(db, u"SELECT in1 FROM timesheet WHERE rsdate = '2008-03-04'"_s).toString(),
             u"07:30:00"_s);
    QCOMPARE(rowTexts(timeList(), 0),
             timeRow({u"07:30:00"_s, u"11:00:00"_s, QString(), QString(), QString(), QString()},
                     u"04/03/2008"_s));
    // After the list is read again, the updated line is still the current item.
    QCOMPARE(timeList()->currentItem(), timeList()->topLevelItem(0));
    QCOMPARE(notes.size(), 1);
    QCOMPARE(notes.first().first().toString(), u"Time record of A12 on 04/03/2008 updated"_s);

    // The editor deletes it: gone from the browser too.
    mServer->dialogs().answers = {seam::Answer::Yes};
    // The editor's button named cancel asks its own question, which the queued Yes answers.
    click(editor, "cancel");
    QCOMPARE(timeList()->topLevelItemCount(), 1);
    QCOMPARE(rowTexts(timeList(), 0), timeRow({u"08:00:00"_s}, u"05/03/2008"_s));
    QCOMPARE(notes.last().first().toString(), u"Time record of A12 on 04/03/2008 deleted"_s);
    // No box of the browser's own came with it.
    QCOMPARE(mServer->dialogs().boxes.size(), 1);
}

void tst_Timesheets::editWithTheEditorOpenOnlyBringsItForward()
{
    Database &db = mServer->db();
    QVERIFY(addEmployee(db, u"A12"_s, u"Cruz"_s, u"Juan"_s));
    QVERIFY(addTimesheet(db, u"A12"_s, QDate(2008, 3, 4), {u"07:00:00"_s}));
    QVERIFY(addTimesheet(db, u"A12"_s, QDate(2008, 3, 5), {u"08:00:00"_s}));

    QVERIFY(open());
    setPeriod(QDate(2008, 3, 1), QDate(2008, 3, 31));
    clickRow(empList(), 0);
    clickRow(timeList(), 0);
    click(mWindow, "PushButton2");
    ChildWindow *editor = mServer->state().windows().find(u"AddTime"_s);
    QVERIFY(editor);

    // A second Edit with another line picked returns the same editor, whose fields keep the first
    // record.
    clickRow(timeList(), 1);
    click(mWindow, "PushButton2");
    QCOMPARE(mServer->state().windows().find(u"AddTime"_s), editor);
    // Still the record it opened on.
    QCOMPARE(fieldText(editor, "rDate"), u"04/03/2008"_s);
    QCOMPARE(box(editor, "In1")->text(), u"07:00:00"_s);

    // "Add" brings the same editor forward, ready for a new record of the picked employee.
    click(mWindow, "PushButton1");
    // Add clears the shown record, dates the new one today and turns Save on.
    QCOMPARE(mServer->state().windows().find(u"AddTime"_s), editor);
    QVERIFY(mServer->dialogs().boxes.isEmpty());
    QCOMPARE(box(editor, "EmpID")->text(), u"A12"_s);
    QCOMPARE(fieldText(editor, "rDate"), u"05/03/2008"_s);
    QCOMPARE(box(editor, "In1")->text(), QString());
    QVERIFY(button(editor, "Save")->isEnabled());
}

void tst_Timesheets::addOpensTheEditorReadyForANewRecord_data()
{
    QTest::addColumn<bool>("employeePicked");
    QTest::addColumn<bool>("withRecords");
    QTest::newRow("employee picked") << true << true;
    QTest::newRow("nobody picked") << false << true;
    QTest::newRow("employee picked, no records yet") << true << false;
}

void tst_Timesheets::addOpensTheEditorReadyForANewRecord()
{
    QFETCH(bool, employeePicked);
    QFETCH(bool, withRecords);

    Database &db = mServer->db();
    QVERIFY(addEmployee(db, u"A12"_s, u"Cruz"_s, u"Juan"_s));
    QVERIFY(addEmployee(db, u"B7"_s, u"Reyes"_s, u"Ana"_s));
    if (withRecords)
        QVERIFY(addTimesheet(db, u"A12"_s, QDate(2008, 3, 4), {u"07:00:00"_s}));
    QVERIFY(open());
    if (employeePicked) {
        // Row 1 is B7, who has no record on the start day, so the click shows the NoTimes box;
        // clearing it keeps that box out of the check after Add.
        clickRow(empList(), 1);
        mServer->dialogs().clear(); // B7 has no records today
    }
    click(mWindow, "PushButton1");

    ChildWindow *editor = mServer->state().windows().find(u"AddTime"_s);
    QVERIFY(editor);
    // One step: the boxes open for typing, the day at today, the browser's employee in place.
    QVERIFY(mServer->dialogs().boxes.isEmpty());
    // With nobody picked, the ID box is left empty.
    QCOMPARE(box(editor, "EmpID")->text(), employeePicked ? u"B7"_s : QString());
    QCOMPARE(fieldText(editor, "rDate"), u"05/03/2008"_s);
    // rDate is a date picker, not a line box, which is why fieldText reads it through its text
    // property.
    QVERIFY(qobject_cast<QDateEdit *>(editor->findChild<QWidget *>(u"rDate"_s)));
    for (const char *name : {"EmpID", "rDate", "In1", "Out1", "In2", "Out2", "In3", "Out3"})
        QVERIFY2(!fieldReadOnly(editor, name), name);
    QVERIFY(button(editor, "Save")->isEnabled());
    QCOMPARE(editor->windowTitle(), u"Add/Edit/Delete Timesheet"_s);

    // Typed as hours and minutes; the query below finds it stored with seconds added.
    typeInto(editor, "In1", u"09:00"_s);
    click(editor, "Save");
    QVERIFY(mServer->dialogs().boxes.isEmpty());
    // With nobody picked, the record is stored without ID text.
    QCOMPARE(queryRows(db, u"SELECT emp_id, rsdate, in1 FROM timesheet WHERE in1 = '09:00:00'"_s),
             (QList<QVariantList>{
                 {employeePicked ? u"B7"_s : QString(), u"2008-03-05"_s, u"09:00:00"_s}}));
}

void tst_Timesheets::addKeepsWhatIsBeingTyped()
{
    Database &db = mServer->db();
    QVERIFY(addEmployee(db, u"A12"_s, u"Cruz"_s, u"Juan"_s));
    QVERIFY(open());
    click(mWindow, "PushButton1");
    ChildWindow *editor = mServer->state().windows().find(u"AddTime"_s);
    QVERIFY(editor);
    typeInto(editor, "EmpID", u"Z1"_s);
    typeInto(editor, "In1", u"08:00"_s);
    // A12 has no record on the start day, so this click shows the NoTimes box, cleared on the next
    // line.
    clickRow(empList(), 0);
    mServer->dialogs().clear();
    // A second Add while unsaved text sits in the editor leaves both typed fields alone, although
    // an employee is now picked.
    click(mWindow, "PushButton1");
    // What was typed and not stored yet stays.
    QCOMPARE(box(editor, "EmpID")->text(), u"Z1"_s);
    QCOMPARE(box(editor, "In1")->text(), u"08:00"_s);
}

void tst_Timesheets::closedConnection()
{
    // Closed before open, so showing fails: one connection box, and no window kept.
    mServer->db().close();
    QVERIFY(!open());
    QCOMPARE(mServer->dialogs().boxes,
             (QList<seam::Box>{{u"Could not open database ..."_s,
                                u"Connection Failed"_s,
                                seam::Icon::Exclamation,
                                seam::Buttons::Ok}}));
    QVERIFY(!mServer->state().windows().find(u"Timesheets"_s));

    // Lost after the window opened: the employee click says so and closes the window.
    QVERIFY(mServer->db().open(mServer->server.database.path()));
    QVERIFY(addEmployee(mServer->db(), u"A12"_s, u"Cruz"_s, u"Juan"_s));
    QVERIFY(open());
    mServer->dialogs().clear();
    // QPointer becomes null when the window is deleted, which is how its closing is seen.
    QPointer<QWidget> window = mWindow;
    mServer->db().close();
    clickRow(empList(), 0);
    QCOMPARE(mServer->dialogs().boxes,
             (QList<seam::Box>{{u"Could not open database ..."_s,
                                u"Connection Failed"_s,
                                seam::Icon::Exclamation,
                                seam::Buttons::Ok}}));
    // Deletion is deferred, so the deferred-delete events are delivered before the pointer is
    // checked.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!window);
}

void tst_Timesheets::fixedSizeChildrenOfTheMainWindow_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("browser") << u"Timesheets"_s;
    QTest::newRow("editor") << u"AddTime"_s;
}

void tst_Timesheets::fixedSizeChildrenOfTheMainWindow()
{
    QFETCH(QString, name);
    QVERIFY(addTimesheet(mServer->db(), u"A12"_s, QDate(2008, 3, 5), {u"08:00:00"_s}));
    // A real main window, so that each child shown gets a QMdiSubWindow frame.
    MainWindow mainWindow(mServer->state());
    // The main window must not outlive its children's frames here: its destructor still hears
    // them being removed.
    const auto closeChildren = qScopeGuard([this] {
        // Runs when the guard leaves scope; declared after mainWindow, it runs before that
        // destructor, closing every child and delivering their deferred deletions.
        mServer->state().windows().closeAll();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    });
    mainWindow.show();
    ChildWindow *window = mServer->state().windows().show(name);
    QVERIFY(window);
    // The child's parent widget is its MDI frame.
    auto *frame = qobject_cast<QMdiSubWindow *>(window->parentWidget());
    QVERIFY(frame);
    QVERIFY(!(frame->windowFlags() & Qt::WindowMinimizeButtonHint));
    QVERIFY(!(frame->windowFlags() & Qt::WindowMaximizeButtonHint));
    QVERIFY(frame->windowFlags() & Qt::WindowCloseButtonHint);
    // The frame fits the window: as much frame on the right and below as on the left.
    const QRect inside = window->geometry();
    // The right margin is the frame width minus one minus the child's right edge, because
    // QRect::right is left + width - 1. A frame 420 wide with the child from x 4 to 415 gives 420
    // - 1 - 415 = 4, equal to the left margin.
    QCOMPARE(frame->width() - 1 - inside.right(), inside.left());
    QCOMPARE(frame->height() - 1 - inside.bottom(), inside.left());
}

void tst_Timesheets::employeeListReadsAsItIsScrolled()
{
    const int employees = 2000;
    // The recursive query counts from 0 while the count is below the bound, 1999, so it inserts
    // 2000 rows with IDs E1000 upward and numbered last and first names.
    QVERIFY(execSql(mServer->db(),
                    u"INSERT INTO employee (emp_id, emp_lname, emp_fname) "
                    "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < ?) "
                    "SELECT 'E' || (1000 + i), 'Last' || i, 'First' || i FROM n"_s,
                    {employees - 1}));
    QVERIFY(open());
    QTreeView *list = empList();
    // Fewer lines than employees at open shows that the list is read in parts.
    const int first = lineCount(list);
    QVERIFY(first > 0);
    QVERIFY2(first < employees, "every employee was read at open");
    // At open the list is filled as far down as it shows: its last line read is out of sight.
    QTest::qWait(0);
    // The top of the last line read lies at or below the viewport's height, so the lines read at
    // open fill at least what is visible.
    QVERIFY2(list->visualRect(list->model()->index(first - 1, 0)).top()
                 >= list->viewport()->height(),
             qPrintable(u"%1 lines read fill %2 pixels of %3"_s.arg(first)
                            .arg(list->visualRect(list->model()->index(first - 1, 0)).bottom())
                            .arg(list->viewport()->height())));

    // Added after the window opened: never listed.
    QVERIFY(addEmployee(mServer->db(), u"LATE"_s, u"x"_s, u"y"_s));
    // Each scroll to the bottom must read more lines. The bound of as many scrolls as employees
    // means a list that stops growing ends the loop by failing the check, not by looping forever.
    for (int scrolls = 0; lineCount(list) < employees && scrolls < employees; ++scrolls) {
        const int before = lineCount(list);
        list->scrollToBottom();
        QCoreApplication::processEvents();
        QVERIFY2(lineCount(list) > before, "scrolling to the bottom read nothing more");
    }
    list->scrollToBottom();
    QCoreApplication::processEvents();
    // Counting LATE would give 2001; the count stays at the employees present at open.
    QCOMPARE(lineCount(list), employees);
    // The last line is index 1999: ID E2999, and Last1999, First1999 with a trailing blank for the
    // null middle name.
    QCOMPARE(rowTexts(list, employees - 1),
             (QStringList{u"E%1"_s.arg(1000 + employees - 1),
                          u"Last%1, First%1 "_s.arg(employees - 1)}));
    QVERIFY(mServer->dialogs().boxes.isEmpty());
}

QTEST_MAIN(tst_Timesheets)
#include "tst_timesheets.moc"
