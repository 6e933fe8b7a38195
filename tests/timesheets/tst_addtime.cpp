/*
 * Drives the AddTime timesheet window through a TimesheetServer on a fresh database for each test.
 * Each test clicks buttons by object name, types into the boxes and checks three things: the
 * message boxes the fake dialogs record, the texts and read-only state of the eight boxes, and the
 * rows of the timesheet table. init() builds the server before each test and cleanup() drops it,
 * so every test starts on an empty table. Answers set on the fake dialogs answer the question
 * boxes the window asks.
 */
#include "rules/punch.h"
#include "seams/dialogs.h"
#include "store/recordset.h"
#include "tests/support/terminalpunch.h"
#include "windowdriver.h"

#include <QPointer>

using namespace Qt::StringLiterals;

// Lets Recordset::Fetch be held in a QVariant.
Q_DECLARE_METATYPE(Recordset::Fetch)

namespace {

const char *const TimeBoxes[] = {"In1", "Out1", "In2", "Out2", "In3", "Out3"};
// Object names of the eight boxes in screen order: index 0 is the ID, 1 the day, and 2 to 7 the
// three in/out pairs. texts() and readOnly() return their values in this order.
const char *const AllBoxes[] = {"EmpID", "rDate", "In1", "Out1", "In2", "Out2", "In3", "Out3"};

// Boxes expected when a move passes the last or first record or a Fetch finds nothing; tests
// compare whole boxes, so text, title, icon and buttons must all match.
const seam::Box LastRecord{
    u"This is the Last Record"_s, u"EOF Reached"_s, seam::Icon::Exclamation, seam::Buttons::Ok};
const seam::Box FirstRecord{
    u"This is the First Record"_s, u"BOF Reached"_s, seam::Icon::Exclamation, seam::Buttons::Ok};
const seam::Box NoMatch{u"No Matching Record Found"_s,
                        u"Re-Enter Filter Criteria"_s,
                        seam::Icon::Exclamation,
                        seam::Buttons::Ok};
// The question first, then the record that goes; Enter answers No.
seam::Box deleteQuestion(const QString &what)
{
    seam::Box box{seam::twoParts(u"Are You Sure to Delete This Time Record"_s, what),
                  u"Warning! Deletion in Progress"_s,
                  seam::Icon::None,
                  seam::Buttons::YesNo};
    box.defaultNo = true;
    return box;
}

// Asked when the window closes with unsaved typing; Yes, No and Cancel are each tried below.
seam::Box saveTheChanges()
{
    return {u"Save the changes?"_s,
            u"Add/Edit/Delete Timesheet"_s,
            seam::Icon::Question,
            seam::Buttons::YesNoCancel};
}

// Every column of every row in row_key order, so a row added by Save comes last; an empty slot
// reads as a null QVariant.
const QString EveryRow = u"SELECT emp_id, rsdate, in1, out1, in2, out2, in3, out3 FROM timesheet "
                         "ORDER BY row_key"_s;

} // namespace

class tst_AddTime : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void emptyTable();
    void opensOnTheSelectedRecord();
    void opensWithNothingSelected();
    void previousStopsAtTheFirstRecord();
    void newAndSave_data();
    void newAndSave();
    void timeThatIsNoTimeIsRefused_data();
    void timeThatIsNoTimeIsRefused();
    void boxDuringSaveOrUpdateLetsTerminalsPunch_data();
    void boxDuringSaveOrUpdateLetsTerminalsPunch();
    void saveRefusesAnUnreadableDate_data();
    void saveRefusesAnUnreadableDate();
    void update_data();
    void update();
    void updateRefusesAnUnreadableDate();
    void updateWithNoCurrentRecord();
    void fetchFinds();
    void fetchFindsNothing_data();
    void fetchFindsNothing();
    void fetchSeesTheEditorsOwnChanges();
    void deleteAnsweredNoAndYes();
    void deleteRefusedIsReported();
    void closedConnection();
    void rowShownWhileTheConnectionIsLostIsReadLater();
    void punchStoredMeanwhileIsNotOverwritten();
    void updateOfARecordDeletedMeanwhile();
    void failedWritesAreReported_data();
    void failedWritesAreReported();
    void searchesAgreeWithTheFullSnapshot_data();
    void searchesAgreeWithTheFullSnapshot();
    void snapshotIsWhatItHeldAtOpenAndItsOwnWrites();
    void closeWithUnsavedChangesAsks_data();
    void closeWithUnsavedChangesAsks();
    void closeAsksNothingWithoutChanges();
    void closeRefusedSaveKeepsTheWindow();

private:
    QWidget *open(const QString &empId = QString(), const QString &day = QString());
    QString text(const char *name) { return fieldText(mWindow, name); }
    void type(const char *name, const QString &text) { typeInto(mWindow, name, text); }
    QStringList texts();
    // Read-only state of the boxes, in the order of AllBoxes.
    QList<bool> readOnly();
    void addThreeRecords();

    // Rebuilt in init() for each test, so nothing done to the database carries over.
    std::unique_ptr<TimesheetServer> mServer;
    // The last window opened; null when open() failed.
    QWidget *mWindow = nullptr;
};

void tst_AddTime::init()
{
    mServer = std::make_unique<TimesheetServer>();
    QVERIFY(mServer->db().isOpen());
    mWindow = nullptr;
}

void tst_AddTime::cleanup()
{
    mServer.reset();
}

QWidget *tst_AddTime::open(const QString &empId, const QString &day)
{
    // An empty ID and day open the window on no record; a null return means the window was not
    // shown, as closedConnection() expects.
    mWindow = mServer->state().windows().show(u"AddTime"_s, {empId, day});
    return mWindow;
}

QStringList tst_AddTime::texts()
{
    QStringList result;
    for (const char *name : AllBoxes)
        result << text(name);
    return result;
}

QList<bool> tst_AddTime::readOnly()
{
    QList<bool> result;
    for (const char *name : AllBoxes)
        result << fieldReadOnly(mWindow, name);
    return result;
}

void tst_AddTime::addThreeRecords()
{
    // Three records in row_key order: A12 on 04/03/2008 with one pair, B7 on 04/03/2008 with one
    // in-time, and A12 on 05/03/2008 with two pairs. Most tests step through them in this order.
    Database &db = mServer->db();
    QVERIFY(addTimesheet(db, u"A12"_s, QDate(2008, 3, 4), {u"07:00:00"_s, u"11:00:00"_s}));
    QVERIFY(addTimesheet(db, u"B7"_s, QDate(2008, 3, 4), {u"06:00:00"_s}));
    QVERIFY(addTimesheet(db,
                         u"A12"_s,
                         QDate(2008, 3, 5),
                         {u"08:00:00"_s, u"12:00:00"_s, u"13:00:00"_s, u"17:00:00"_s}));
}

void tst_AddTime::emptyTable()
{
    // Opening on an empty table reports it, yet the window is still shown.
    QVERIFY(open(u"A12"_s, u"05/03/2008"_s));
    QCOMPARE(mServer->dialogs().boxes,
             (QList<seam::Box>{{u"Please Add an Employee Before Adding/Editing Time-Ins"_s,
                                u"Error! No Records to View"_s,
                                seam::Icon::Information,
                                seam::Buttons::Ok}}));
    QCOMPARE(mWindow->windowTitle(), u"Add/Edit/Delete Timesheet"_s);
    // As created: the key boxes editable, the times read-only, nothing to save.
    QCOMPARE(readOnly(), (QList<bool>{false, false, true, true, true, true, true, true}));
    QVERIFY(!button(mWindow, "Save")->isEnabled());
    QCOMPARE(button(mWindow, "edit")->text(), u"Edit"_s);
    QCOMPARE(button(mWindow, "Srch")->text(), u"Search"_s);
    // Equal minimum and maximum sizes keep the window from being resized.
    QCOMPARE(mWindow->minimumSize(), mWindow->maximumSize());

    mServer->dialogs().clear();
    // Of Next and Previous on an empty table, only one box comes up, the last-record one.
    click(mWindow, "Neks");
    click(mWindow, "Prev");
    QCOMPARE(mServer->dialogs().boxes, QList<seam::Box>{LastRecord});

    // The first record is added with New and Save.
    click(mWindow, "New");
    type("EmpID", u"A12"_s);
    type("In1", u"08:00:00"_s);
    click(mWindow, "Save");
    // The day left at 05/03/2008, the day the tests take as today, is stored as an ISO date, and
    // the untouched slots as NULLs.
    QCOMPARE(queryRows(mServer->db(), EveryRow),
             (QList<QVariantList>{{u"A12"_s,
                                   u"2008-03-05"_s,
                                   u"08:00:00"_s,
                                   QVariant(),
                                   QVariant(),
                                   QVariant(),
                                   QVariant(),
                                   QVariant()}}));
}

void tst_AddTime::opensOnTheSelectedRecord()
{
    addThreeRecords();
    // A12 on 05/03/2008 is the third record; it opens with no box and every box read-only until
    // Edit or New.
    QVERIFY(open(u"A12"_s, u"05/03/2008"_s));
    QVERIFY(mServer->dialogs().boxes.isEmpty());
    QCOMPARE(texts(),
             (QStringList{u"A12"_s,
                          u"05/03/2008"_s,
                          u"08:00:00"_s,
                          u"12:00:00"_s,
                          u"13:00:00"_s,
                          u"17:00:00"_s,
                          QString(),
                          QString()}));
    QCOMPARE(readOnly(), QList<bool>(8, true));
    QVERIFY(!button(mWindow, "Save")->isEnabled());

    // Previous from the third record reaches B7, whose NULL Out1 shows as empty text.
    click(mWindow, "Prev");
    QCOMPARE(texts().mid(0, 3), (QStringList{u"B7"_s, u"04/03/2008"_s, u"06:00:00"_s}));
    QCOMPARE(text("Out1"), QString());
}

void tst_AddTime::opensWithNothingSelected()
{
    addThreeRecords();
    QVERIFY(open());
    // Nothing shown but the day, which starts at today.
    const QStringList startTexts = QStringList{QString(), u"05/03/2008"_s} + QStringList(6);
    QCOMPARE(texts(), startTexts);
    QCOMPARE(readOnly(), QList<bool>(8, true));

    // No current record: past the last one.
    click(mWindow, "Neks");
    click(mWindow, "Neks");
    // Each Next past the end shows the box again, and the boxes keep their start texts.
    QCOMPARE(mServer->dialogs().boxes, (QList<seam::Box>{LastRecord, LastRecord}));
    QCOMPARE(texts(), startTexts);

    // Previous from past the end reaches the last record with no new box.
    click(mWindow, "Prev");
    QCOMPARE(texts().mid(0, 3), (QStringList{u"A12"_s, u"05/03/2008"_s, u"08:00:00"_s}));
    QCOMPARE(mServer->dialogs().boxes.size(), 2);
}

void tst_AddTime::previousStopsAtTheFirstRecord()
{
    addThreeRecords();
    QVERIFY(open(u"B7"_s, u"04/03/2008"_s));
    // B7 is the second record, so one Previous reaches the first, A12 on 04/03/2008.
    click(mWindow, "Prev");
    QCOMPARE(texts().mid(0, 3), (QStringList{u"A12"_s, u"04/03/2008"_s, u"07:00:00"_s}));
    click(mWindow, "Prev");
    QCOMPARE(mServer->dialogs().boxes, QList<seam::Box>{FirstRecord});
    // The boxes keep the first record; already before it, Previous says nothing more.
    QCOMPARE(texts().mid(0, 3), (QStringList{u"A12"_s, u"04/03/2008"_s, u"07:00:00"_s}));
    click(mWindow, "Prev");
    QCOMPARE(mServer->dialogs().boxes.size(), 1);
    // From before the first record, Next lands on the first, not on the second.
    click(mWindow, "Neks");
    QCOMPARE(text("EmpID"), u"A12"_s);
    QCOMPARE(text("rDate"), u"04/03/2008"_s);
}

void tst_AddTime::newAndSave_data()
{
    QTest::addColumn<QString>("typedDate");
    QTest::addColumn<QString>("storedDate");
    QTest::addColumn<QString>("shownDate");

    // Each row gives the day typed (empty leaves today), the ISO date stored, and the day shown
    // afterwards as dd/MM/yyyy.
    QTest::newRow("left at today") << QString() << u"2008-03-05"_s << u"05/03/2008"_s;
    QTest::newRow("one-digit day and month") << u"4/3/2008"_s << u"2008-03-04"_s << u"04/03/2008"_s;
    QTest::newRow("leap day") << u"29/02/2008"_s << u"2008-02-29"_s << u"29/02/2008"_s;
    QTest::newRow("another year") << u"1/12/2007"_s << u"2007-12-01"_s << u"01/12/2007"_s;
}

void tst_AddTime::newAndSave()
{
    QFETCH(QString, typedDate);
    QFETCH(QString, storedDate);
    QFETCH(QString, shownDate);

    addThreeRecords();
    QVERIFY(open(u"B7"_s, u"04/03/2008"_s));
    click(mWindow, "New");
    // The day starts at today; the time boxes start empty: a slot left alone is stored empty,
    // not as midnight.
    QCOMPARE(texts(), (QStringList{QString(), u"05/03/2008"_s} + QStringList(6, QString())));
    QCOMPARE(readOnly(), QList<bool>(8, false));
    QVERIFY(button(mWindow, "Save")->isEnabled());

    type("EmpID", u"C3"_s);
    type("rDate", typedDate);
    type("In1", u"7:30"_s); // stored in the form hh:mm:ss
    // Empty text leaves Out1 and Out3 NULL.
    type("Out1", QString());
    type("Out3", QString());
    click(mWindow, "Save");

    QVERIFY(mServer->dialogs().boxes.isEmpty());
    const QList<QVariantList> rows = queryRows(mServer->db(), EveryRow);
    QCOMPARE(rows.size(), 4);
    QCOMPARE(rows.last(),
             (QVariantList{u"C3"_s,
                           storedDate,
                           u"07:30:00"_s,
                           QVariant(),
                           QVariant(),
                           QVariant(),
                           QVariant(),
                           QVariant()}));
    // After Save the boxes lock again and Save is disabled.
    QVERIFY(!button(mWindow, "Save")->isEnabled());
    QCOMPARE(readOnly(), QList<bool>(8, true));
    QCOMPARE(text("rDate"), shownDate);

    // The new record is the current one, after the others.
    click(mWindow, "Neks");
    QCOMPARE(mServer->dialogs().boxes, QList<seam::Box>{LastRecord});
    click(mWindow, "Prev");
    QCOMPARE(text("EmpID"), u"C3"_s);
    // Previous from C3 reaches the last of the three original records.
    click(mWindow, "Prev");
    QCOMPARE(text("EmpID"), u"A12"_s);
    QCOMPARE(text("rDate"), u"05/03/2008"_s);
}

void tst_AddTime::saveRefusesAnUnreadableDate_data()
{
    QTest::addColumn<QString>("typedDate");
    // One day that does not exist and one with a month past 12, as days are read day first.
    QTest::newRow("no such day") << u"31/02/2008"_s;
    QTest::newRow("month first past 12") << u"03/13/2008"_s;
}

void tst_AddTime::saveRefusesAnUnreadableDate()
{
    QFETCH(QString, typedDate);

    addThreeRecords();
    QVERIFY(open());
    click(mWindow, "New");
    type("EmpID", u"C3"_s);
    type("rDate", u"6/3/2008"_s);
    // A day that does not exist is refused as it is typed: the picker keeps the day it held.
    type("rDate", typedDate);
    QCOMPARE(text("rDate"), u"06/03/2008"_s);
    type("In1", u"07:30:00"_s);
    QCOMPARE(readOnly(), QList<bool>(8, false));
    // Save stores 06/03/2008, the day the picker kept.
    click(mWindow, "Save");

    QVERIFY(mServer->dialogs().boxes.isEmpty());
    QCOMPARE(queryRows(mServer->db(),
                       u"SELECT emp_id, rsdate, in1 FROM timesheet WHERE emp_id = 'C3'"_s),
             (QList<QVariantList>{{u"C3"_s, u"2008-03-06"_s, u"07:30:00"_s}}));
    QVERIFY(!button(mWindow, "Save")->isEnabled());
}

void tst_AddTime::timeThatIsNoTimeIsRefused_data()
{
    // Object name of the button that writes: Save after New, or edit, which reads Update while
    // editing.
    QTest::addColumn<QString>("button");
    QTest::newRow("save") << u"Save"_s;
    QTest::newRow("update") << u"edit"_s;
}

void tst_AddTime::timeThatIsNoTimeIsRefused()
{
    QFETCH(QString, button);
    addThreeRecords();
    QVERIFY(open(u"A12"_s, u"04/03/2008"_s));
    const QList<QVariantList> before = queryRows(mServer->db(), EveryRow);
    if (button == u"Save"_s) {
        click(mWindow, "New");
        type("EmpID", u"C3"_s);
        type("In1", u"08:00"_s);
    } else {
        click(mWindow, "edit");
    }
    // Out1 gets an hour past 23.
    type("Out1", u"25:00:00"_s);
    // button holds an object name; toLatin1 gives the char pointer click() takes.
    click(mWindow, button.toLatin1().constData());

    // The box quotes the text as typed and names the box Out 1.
    QCOMPARE(mServer->dialogs().boxes,
             (QList<seam::Box>{seam::Box{
                 u"\"25:00:00\" in Out 1 is not a time of day.\r\rPlease Enter the Time as h:mm, "
                 "hh:mm or hh:mm:ss, from 0:00 to 23:59:59 (for example 8:05, 17:30 or 07:55:00), "
                 "or leave the box empty"_s,
                 u"Invalid Time"_s,
                 seam::Icon::Exclamation,
                 seam::Buttons::Ok}}));
    QCOMPARE(queryRows(mServer->db(), EveryRow), before);
    // What was typed stays for another try.
    QCOMPARE(text("Out1"), u"25:00:00"_s);
    QVERIFY(!box(mWindow, "Out1")->isReadOnly());
}

void tst_AddTime::boxDuringSaveOrUpdateLetsTerminalsPunch_data()
{
    // The same two rows: the write is tried with Save and with Update.
    timeThatIsNoTimeIsRefused_data();
}

// While the box of a refused Save or Update waits, a terminal's punch on the same connection
// goes through: no transaction is left open behind the box.
void tst_AddTime::boxDuringSaveOrUpdateLetsTerminalsPunch()
{
    QFETCH(QString, button);
    addThreeRecords();
    QVERIFY(addEmployee(mServer->db(), u"P1"_s, u"Punch"_s, u"Paul"_s));
    // The clock puts the punch on 9 March 2008 at 07:05, a day none of the three records uses, so
    // the query below finds it alone.
    mServer->server.clock.set(2008, 3, 9, 7, 5);
    PunchingTerminal terminal(mServer->server);
    QVERIFY(terminal.isListening());
    QList<bool> inTransaction;
    QByteArrayList replies;
    // Runs while the refused write's box is open: it records whether a transaction is open, then
    // punches P1 at the terminal.
    mServer->dialogs().whileOpen = [&](const seam::Box &) {
        inTransaction << mServer->db().inTransaction();
        replies << terminal.punch("P1");
    };

    QVERIFY(open(u"A12"_s, u"04/03/2008"_s));
    click(mWindow, button == u"Save"_s ? "New" : "edit");
    type("EmpID", u"C3"_s);
    // "8am" is none of the accepted forms, so the write is refused with the Invalid Time box.
    type("In2", u"8am"_s);
    click(mWindow, button.toLatin1().constData());

    QVERIFY(!mServer->dialogs().boxes.isEmpty());
    QCOMPARE(mServer->dialogs().boxes.first().title, u"Invalid Time"_s);
    QCOMPARE(inTransaction, QList<bool>{false});
    // The terminal was answered during the box, and the row below holds the punch at the clock's
    // time.
    QCOMPARE(replies, QByteArrayList{QByteArray("RINPaul Punch")});
    QCOMPARE(queryRows(mServer->db(),
                       u"SELECT emp_id, in1 FROM timesheet WHERE rsdate = '2008-03-09'"_s),
             (QList<QVariantList>{{u"P1"_s, u"07:05:00"_s}}));
}

void tst_AddTime::update_data()
{
    QTest::addColumn<QString>("typedDate");
    QTest::addColumn<QString>("storedDate");

    QTest::newRow("typed as shown") << u"06/03/2008"_s << u"2008-03-06"_s;
    QTest::newRow("one-digit day and month") << u"6/3/2008"_s << u"2008-03-06"_s;
    // An empty day leaves the record at 04/03/2008.
    QTest::newRow("day left as it was") << QString() << u"2008-03-04"_s;
}

void tst_AddTime::update()
{
    QFETCH(QString, typedDate);
    QFETCH(QString, storedDate);

    addThreeRecords();
    // A12 on 04/03/2008 is the first record, so rows.first() below is the edited one.
    QVERIFY(open(u"A12"_s, u"04/03/2008"_s));
    click(mWindow, "edit");
    QCOMPARE(button(mWindow, "edit")->text(), u"Update"_s);
    QCOMPARE(readOnly(), QList<bool>(8, false));

    // A changed ID moves the record to that employee.
    type("EmpID", u"B7"_s);
    type("rDate", typedDate);
    type("Out1", QString());
    type("In2", u"12:30:00"_s);
    // The same button, now reading Update, writes the record.
    click(mWindow, "edit");

    QVERIFY(mServer->dialogs().boxes.isEmpty());
    QCOMPARE(button(mWindow, "edit")->text(), u"Edit"_s);
    QCOMPARE(readOnly(), QList<bool>(8, true));
    const QList<QVariantList> rows = queryRows(mServer->db(), EveryRow);
    QCOMPARE(rows.size(), 3);
    // The cleared Out1 is stored as NULL while In1 keeps 07:00:00.
    QCOMPARE(rows.first(),
             (QVariantList{u"B7"_s,
                           storedDate,
                           u"07:00:00"_s,
                           QVariant(),
                           u"12:30:00"_s,
                           QVariant(),
                           QVariant(),
                           QVariant()}));
    // The others are untouched.
    QCOMPARE(rows[1].mid(0, 4),
             (QVariantList{u"B7"_s, u"2008-03-04"_s, u"06:00:00"_s, QVariant()}));
}

void tst_AddTime::updateRefusesAnUnreadableDate()
{
    addThreeRecords();
    QVERIFY(open(u"A12"_s, u"04/03/2008"_s));
    const QList<QVariantList> before = queryRows(mServer->db(), EveryRow);
    click(mWindow, "edit");
    type("In1", u"06:45:00"_s);
    // The impossible day is refused as typed, leaving the day, the rows and editing as they were.
    type("rDate", u"31/02/2008"_s);
    QCOMPARE(text("rDate"), u"04/03/2008"_s);
    QCOMPARE(queryRows(mServer->db(), EveryRow), before);
    QCOMPARE(button(mWindow, "edit")->text(), u"Update"_s);

    // 2008 is a leap year, so this day is accepted and written by Update.
    type("rDate", u"29/02/2008"_s);
    click(mWindow, "edit");
    QVERIFY(mServer->dialogs().boxes.isEmpty());
    QCOMPARE(button(mWindow, "edit")->text(), u"Edit"_s);
    QCOMPARE(queryRows(mServer->db(), EveryRow).first().mid(0, 3),
             (QVariantList{u"A12"_s, u"2008-02-29"_s, u"06:45:00"_s}));
}

void tst_AddTime::updateWithNoCurrentRecord()
{
    addThreeRecords();
    QVERIFY(open(u"A12"_s, u"05/03/2008"_s));
    const QList<QVariantList> before = queryRows(mServer->db(), EveryRow);
    // Editing starts on the third record, then Next moves past it, so Update has nothing to write.
    click(mWindow, "edit");
    click(mWindow, "Neks");
    QCOMPARE(mServer->dialogs().boxes, QList<seam::Box>{LastRecord});
    type("In1", u"09:00:00"_s);
    click(mWindow, "edit");

    // Update with no current record writes nothing, shows no box of its own and stays in editing.
    QCOMPARE(queryRows(mServer->db(), EveryRow), before);
    QCOMPARE(button(mWindow, "edit")->text(), u"Update"_s);
    QCOMPARE(readOnly(), QList<bool>(8, false));
    QCOMPARE(mServer->dialogs().boxes.size(), 1);

    // Back on a record, the click after next writes into it.
    click(mWindow, "Prev");
    click(mWindow, "edit");
    type("Out3", u"18:00:00"_s);
    click(mWindow, "edit");
    QCOMPARE(button(mWindow, "edit")->text(), u"Edit"_s);
    // The correction lands on the third record, the only one on 05/03/2008.
    QCOMPARE(queryValue(mServer->db(), u"SELECT out3 FROM timesheet WHERE rsdate = '2008-03-05'"_s)
                 .toString(),
             u"18:00:00"_s);
}

void tst_AddTime::fetchFinds()
{
    addThreeRecords();
    QVERIFY(open(u"B7"_s, u"04/03/2008"_s));
    // Search turns the button into Fetch.
    click(mWindow, "Srch");
    QCOMPARE(button(mWindow, "Srch")->text(), u"Fetch"_s);
    // Only the key boxes open for typing.
    QCOMPARE(readOnly(), (QList<bool>{false, false, true, true, true, true, true, true}));

    type("EmpID", u"A12"_s);
    type("rDate", u"04/03/2008"_s);
    // Fetch matches the typed ID and day; A12 on 04/03/2008 is the first record.
    click(mWindow, "Srch");
    QVERIFY(mServer->dialogs().boxes.isEmpty());
    QCOMPARE(button(mWindow, "Srch")->text(), u"Search"_s);
    // Slots that are NULL show empty.
    QCOMPARE(texts(),
             (QStringList{u"A12"_s,
                          u"04/03/2008"_s,
                          u"07:00:00"_s,
                          u"11:00:00"_s,
                          QString(),
                          QString(),
                          QString(),
                          QString()}));
    QCOMPARE(readOnly(), QList<bool>(8, true));

    // Searching and editing are independent of each other.
    click(mWindow, "edit");
    click(mWindow, "Srch");
    QCOMPARE(button(mWindow, "edit")->text(), u"Update"_s);
    QCOMPARE(button(mWindow, "Srch")->text(), u"Fetch"_s);
    // The fetch works while editing; the fetched record keeps edit mode, with the key boxes locked
    // and the times open.
    type("rDate", u"05/03/2008"_s);
    click(mWindow, "Srch");
    QCOMPARE(text("Out2"), u"17:00:00"_s);
    QCOMPARE(button(mWindow, "edit")->text(), u"Update"_s);
    QCOMPARE(readOnly(), (QList<bool>{true, true, false, false, false, false, false, false}));
}

void tst_AddTime::fetchFindsNothing_data()
{
    QTest::addColumn<QString>("empId");
    QTest::addColumn<QString>("day");

    // Each row must miss all three records: the ID is matched with its case and blanks, and no
    // record falls on 6/3/2008.
    QTest::newRow("another day") << u"A12"_s << u"6/3/2008"_s;
    QTest::newRow("ID in another letter case") << u"a12"_s << u"05/03/2008"_s;
    QTest::newRow("ID with a blank") << u"A12 "_s << u"05/03/2008"_s;
    QTest::newRow("no record that day") << u"B7"_s << u"05/03/2008"_s;
    QTest::newRow("no such employee") << u"Z9"_s << u"05/03/2008"_s;
    QTest::newRow("nothing typed") << QString() << QString();
}

void tst_AddTime::fetchFindsNothing()
{
    QFETCH(QString, empId);
    QFETCH(QString, day);

    addThreeRecords();
    QVERIFY(open(u"B7"_s, u"04/03/2008"_s));
    click(mWindow, "Srch");
    type("EmpID", empId);
    type("rDate", day);
    click(mWindow, "Srch");

    QCOMPARE(mServer->dialogs().boxes, QList<seam::Box>{NoMatch});
    QCOMPARE(button(mWindow, "Srch")->text(), u"Search"_s);
    QCOMPARE(readOnly(), (QList<bool>{false, false, true, true, true, true, true, true}));
    // After a miss the boxes keep B7's record.
    QCOMPARE(text("In1"), u"06:00:00"_s);
    // No current record: past the last.
    click(mWindow, "Neks");
    QCOMPARE(mServer->dialogs().last(), LastRecord);
}

void tst_AddTime::fetchSeesTheEditorsOwnChanges()
{
    addThreeRecords();
    QVERIFY(open(u"A12"_s, u"04/03/2008"_s));
    click(mWindow, "edit");
    // Update moves the first record to D4 and Save adds E5 on 07/03/2008; later fetches must find
    // both and no longer find A12 on 04/03/2008.
    type("EmpID", u"D4"_s);
    click(mWindow, "edit");
    click(mWindow, "New");
    type("EmpID", u"E5"_s);
    type("rDate", u"7/3/2008"_s);
    type("In1", u"10:00:00"_s);
    click(mWindow, "Save");
    QVERIFY(mServer->dialogs().boxes.isEmpty());

    // Each fetch opens the search, types both keys and fetches.
    const auto fetch = [this](const QString &empId, const QString &day) {
        click(mWindow, "Srch");
        type("EmpID", empId);
        type("rDate", day);
        click(mWindow, "Srch");
    };
    fetch(u"D4"_s, u"04/03/2008"_s);
    QCOMPARE(text("In1"), u"07:00:00"_s);
    fetch(u"E5"_s, u"07/03/2008"_s);
    QCOMPARE(text("In1"), u"10:00:00"_s);
    QVERIFY(mServer->dialogs().boxes.isEmpty());
    fetch(u"A12"_s, u"04/03/2008"_s);
    QCOMPARE(mServer->dialogs().boxes, QList<seam::Box>{NoMatch});
}

void tst_AddTime::deleteAnsweredNoAndYes()
{
    addThreeRecords();
    // The employee row supplies the name the question shows.
    QVERIFY(addEmployee(mServer->db(), u"B7"_s, u"Reyes"_s, u"Ana"_s));
    QVERIFY(open(u"B7"_s, u"04/03/2008"_s));
    // The first question is answered No, so all three records stay.
    mServer->dialogs().answers = {seam::Answer::No};
    click(mWindow, "cancel");
    const seam::Box DeleteQuestion
        = deleteQuestion(u"Employee ID: B7\rName: Reyes, Ana\rDate: 04/03/2008"_s);
    QCOMPARE(mServer->dialogs().boxes, QList<seam::Box>{DeleteQuestion});
    QCOMPARE(queryValue(mServer->db(), u"SELECT count(*) FROM timesheet"_s).toInt(), 3);

    mServer->dialogs().answers = {seam::Answer::Yes};
    click(mWindow, "cancel");
    QCOMPARE(mServer->dialogs().boxes, (QList<seam::Box>{DeleteQuestion, DeleteQuestion}));
    // Yes deletes B7's record, leaving the two A12 records.
    QCOMPARE(queryRows(mServer->db(), u"SELECT emp_id FROM timesheet ORDER BY row_key"_s),
             (QList<QVariantList>{{u"A12"_s}, {u"A12"_s}}));
    // The boxes still show what was deleted, until the next move.
    QCOMPARE(text("EmpID"), u"B7"_s);
    QCOMPARE(text("In1"), u"06:00:00"_s);
    // Next from the deleted record reaches the third, and Previous then skips the deleted one to
    // reach the first.
    click(mWindow, "Neks");
    QCOMPARE(text("rDate"), u"05/03/2008"_s);
    click(mWindow, "Prev");
    QCOMPARE(text("rDate"), u"04/03/2008"_s);
    QCOMPARE(text("In1"), u"07:00:00"_s);
}

void tst_AddTime::deleteRefusedIsReported()
{
    addThreeRecords();
    // A trigger that aborts every delete makes the database refuse it with its own message.
    QVERIFY(execSql(mServer->db(),
                    u"CREATE TRIGGER refuse BEFORE DELETE ON timesheet "
                    "BEGIN SELECT RAISE(ABORT, 'disk says no'); END"_s));
    QVERIFY(open(u"B7"_s, u"04/03/2008"_s));
    mServer->dialogs().answers = {seam::Answer::Yes};
    click(mWindow, "cancel");

    // Two boxes: the question, then the failure, whose text opens with the message and carries the
    // database's reason.
    QCOMPARE(mServer->dialogs().boxes.size(), 2);
    const seam::Box shown = mServer->dialogs().last();
    QVERIFY2(shown.text.startsWith(u"The Time Record Could Not Be Deleted\r\r"_s),
             qPrintable(shown.text));
    QVERIFY2(shown.text.contains(u"disk says no"_s), qPrintable(shown.text));
    QCOMPARE(shown.title, u"Delete Failed"_s);
    QCOMPARE(shown.icon, seam::Icon::Exclamation);
    QCOMPARE(queryValue(mServer->db(), u"SELECT count(*) FROM timesheet"_s).toInt(), 3);

    // The record is still there to step to and to delete once the database allows it.
    QVERIFY(execSql(mServer->db(), u"DROP TRIGGER refuse"_s));
    mServer->dialogs().clear();
    mServer->dialogs().answers = {seam::Answer::Yes};
    click(mWindow, "cancel");
    // After clear(), only the question is shown and the delete goes through.
    QCOMPARE(mServer->dialogs().boxes.size(), 1);
    QCOMPARE(mServer->dialogs().last().buttons, seam::Buttons::YesNo);
    QCOMPARE(
        queryValue(mServer->db(), u"SELECT count(*) FROM timesheet WHERE emp_id = 'B7'"_s).toInt(),
        0);
}

void tst_AddTime::closedConnection()
{
    addThreeRecords();
    // With the connection closed, open() fails, shows the failure box and leaves no AddTime
    // window.
    mServer->db().close();
    QVERIFY(!open());
    QCOMPARE(mServer->dialogs().boxes,
             (QList<seam::Box>{{u"Could not open database ..."_s,
                                u"Connection Failed"_s,
                                seam::Icon::Exclamation,
                                seam::Buttons::Ok}}));
    QVERIFY(!mServer->state().windows().find(u"AddTime"_s));
}

void tst_AddTime::rowShownWhileTheConnectionIsLostIsReadLater()
{
    addThreeRecords();
    QVERIFY(open());
    // The window opens with no current record and the connection is closed before the first move.
    mServer->db().close();
    click(mWindow, "Prev"); // the last record, which cannot be read now
    // The connection reopens on the same database file.
    QVERIFY(mServer->db().open(mServer->server.database.path()));
    // Previous then Next come back to the last record, now read with its values and with no box.
    click(mWindow, "Prev");
    click(mWindow, "Neks");

    QCOMPARE(texts(),
             (QStringList{u"A12"_s,
                          u"05/03/2008"_s,
                          u"08:00:00"_s,
                          u"12:00:00"_s,
                          u"13:00:00"_s,
                          u"17:00:00"_s,
                          QString(),
                          QString()}));
    QVERIFY(mServer->dialogs().boxes.isEmpty());
}

// The employee signs out at a terminal while the record is being corrected: the update is
// refused, the editor shows the row as it is now, and "Update" pressed again writes the
// correction on top of the punch.
void tst_AddTime::punchStoredMeanwhileIsNotOverwritten()
{
    Database &db = mServer->db();
    QVERIFY(addEmployee(db, u"A12"_s, u"Cruz"_s, u"Juan"_s));
    QVERIFY(addTimesheet(db, u"A12"_s, QDate(2008, 3, 5), {u"08:00:00"_s}));
    QVERIFY(open(u"A12"_s, u"05/03/2008"_s));
    click(mWindow, "edit");
    type("In1", u"07:55:00"_s);

    // A punch at 17:02 on the same day, stored while the edit is open, signs A12 out into Out1.
    mServer->server.clock.set(2008, 3, 5, 17, 2);
    QCOMPARE(recordPunch(db, mServer->server.clock, u"A12"_s), PunchResult::SignedOut);
    // Update now finds the row changed and refuses to write.
    click(mWindow, "edit");

    QCOMPARE(mServer->dialogs().boxes,
             (QList<seam::Box>{
                 {seam::twoParts(u"This Time Record Was Changed While You Were Editing It"_s,
                                 u"It now shows what is stored, for example a punch made "
                                 "meanwhile. Make your correction again and press Update."_s),
                  u"Record Changed"_s,
                  seam::Icon::Exclamation,
                  seam::Buttons::Ok}}));
    // Nothing was written over the punch, and the punch is on screen.
    QCOMPARE(queryRows(db, u"SELECT in1, out1, in2 FROM timesheet"_s),
             (QList<QVariantList>{{u"08:00:00"_s, u"17:02:00"_s, QVariant()}}));
    QCOMPARE(texts(),
             (QStringList{u"A12"_s,
                          u"05/03/2008"_s,
                          u"08:00:00"_s,
                          u"17:02:00"_s,
                          QString(),
                          QString(),
                          QString(),
                          QString()}));
    QCOMPARE(button(mWindow, "edit")->text(), u"Update"_s);
    QCOMPARE(readOnly(), QList<bool>(8, false));

    // The correction made again on the fresh row goes through, punch and all.
    type("In1", u"07:55:00"_s);
    click(mWindow, "edit");
    // No new box: the count stays at the single Record Changed box.
    QCOMPARE(mServer->dialogs().boxes.size(), 1);
    QCOMPARE(button(mWindow, "edit")->text(), u"Edit"_s);
    QCOMPARE(readOnly(), QList<bool>(8, true));
    QCOMPARE(queryRows(db, u"SELECT in1, out1, in2 FROM timesheet"_s),
             (QList<QVariantList>{{u"07:55:00"_s, u"17:02:00"_s, QVariant()}}));
}

void tst_AddTime::updateOfARecordDeletedMeanwhile()
{
    addThreeRecords();
    QVERIFY(open(u"B7"_s, u"04/03/2008"_s));
    click(mWindow, "edit");
    type("In1", u"06:30:00"_s);
    // B7's record is deleted elsewhere while the editor is editing it.
    QVERIFY(execSql(mServer->db(), u"DELETE FROM timesheet WHERE emp_id = 'B7'"_s));
    click(mWindow, "edit");

    QCOMPARE(mServer->dialogs().boxes,
             (QList<seam::Box>{
                 {seam::twoParts(u"This Time Record Was Deleted While You Were Editing It"_s,
                                 u"Nothing was written."_s),
                  u"Record Changed"_s,
                  seam::Icon::Exclamation,
                  seam::Buttons::Ok}}));
    // Only the delete made elsewhere took effect, and editing ends.
    QCOMPARE(queryValue(mServer->db(), u"SELECT count(*) FROM timesheet"_s).toInt(), 2);
    QCOMPARE(button(mWindow, "edit")->text(), u"Edit"_s);
    QCOMPARE(readOnly(), QList<bool>(8, true));
    // The deleted row is no longer among the records to step through.
    click(mWindow, "Neks");
    // Next from the deleted record reaches the third record, and Previous reaches the first.
    QCOMPARE(text("EmpID"), u"A12"_s);
    QCOMPARE(text("rDate"), u"05/03/2008"_s);
    click(mWindow, "Prev");
    QCOMPARE(text("rDate"), u"04/03/2008"_s);
    QCOMPARE(text("EmpID"), u"A12"_s);
}

void tst_AddTime::failedWritesAreReported_data()
{
    QTest::addColumn<QByteArray>("action");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("title");

    // The action names the button, Save after New or edit after Edit; the message opens the
    // failure box's text and the title is its title.
    QTest::newRow("save") << QByteArray("Save") << u"The Time Record Could Not Be Saved"_s
                          << u"Save Failed"_s;
    QTest::newRow("update") << QByteArray("edit") << u"The Time Record Could Not Be Updated"_s
                            << u"Update Failed"_s;
}

void tst_AddTime::failedWritesAreReported()
{
    QFETCH(QByteArray, action);
    QFETCH(QString, message);
    QFETCH(QString, title);

    addThreeRecords();
    QVERIFY(open(u"B7"_s, u"04/03/2008"_s));
    click(mWindow, action == "Save" ? "New" : "edit");
    type("EmpID", u"C3"_s);
    type("In1", u"09:15:00"_s);
    // Closing the connection after typing makes the write itself fail.
    mServer->db().close();
    click(mWindow, action.constData());

    QCOMPARE(mServer->dialogs().boxes.size(), 1);
    const seam::Box shown = mServer->dialogs().last();
    QVERIFY2(shown.text.startsWith(message + u"\r\r"_s), qPrintable(shown.text));
    QVERIFY(shown.text.size() > message.size() + 2); // with the reason
    QCOMPARE(shown.title, title);
    QCOMPARE(shown.icon, seam::Icon::Exclamation);
    // What was typed stays, ready for another try.
    QCOMPARE(text("EmpID"), u"C3"_s);
    QCOMPARE(text("In1"), u"09:15:00"_s);
    QCOMPARE(readOnly(), QList<bool>(8, false));
    if (action == "Save")
        QVERIFY(button(mWindow, "Save")->isEnabled());
    else
        QCOMPARE(button(mWindow, "edit")->text(), u"Update"_s);

    // After reopening, the same click writes what was kept without a new box: a fourth row for
    // Save, while Update turns B7's record into C3 and leaves three.
    QVERIFY(mServer->db().open(mServer->server.database.path()));
    click(mWindow, action.constData());
    QCOMPARE(mServer->dialogs().boxes.size(), 1);
    QCOMPARE(
        queryValue(mServer->db(), u"SELECT in1 FROM timesheet WHERE emp_id = 'C3'"_s).toString(),
        u"09:15:00"_s);
    QCOMPARE(queryValue(mServer->db(), u"SELECT count(*) FROM timesheet"_s).toInt(),
             action == "Save" ? 4 : 3);
}

// The editor's recordset reads rows only when they are used and lets the database pick the
// rows a search has to look at; it must land where a search over every value lands.
void tst_AddTime::searchesAgreeWithTheFullSnapshot_data()
{
    QTest::addColumn<QString>("column");
    QTest::addColumn<QVariant>("wanted");

    // Values hit the ID a12 in another case, the empty and NULL IDs, a day in two text forms and
    // as a QDate, text that is no day, a NULL slot and a time.
    QTest::newRow("ID") << u"emp_id"_s << QVariant(u"A12"_s);
    QTest::newRow("ID in another case") << u"emp_id"_s << QVariant(u"a12"_s);
    QTest::newRow("empty ID") << u"emp_id"_s << QVariant(QString());
    QTest::newRow("NULL ID") << u"emp_id"_s << QVariant();
    QTest::newRow("day as text") << u"rsdate"_s << QVariant(u"05/03/2008"_s);
    QTest::newRow("day in another form") << u"rsdate"_s << QVariant(u"5/3/2008"_s);
    QTest::newRow("day as a date") << u"rsdate"_s << QVariant(QDate(2008, 3, 4));
    QTest::newRow("not a day") << u"rsdate"_s << QVariant(u"soon"_s);
    QTest::newRow("NULL slot") << u"out1"_s << QVariant();
    QTest::newRow("slot") << u"in1"_s << QVariant(u"08:00:00"_s);
}

void tst_AddTime::searchesAgreeWithTheFullSnapshot()
{
    QFETCH(QString, column);
    QFETCH(QVariant, wanted);

    Database &db = mServer->db();
    addThreeRecords();
    // After the three records come a12 on 05/03/2008, an empty ID, a row with NULL ID and day, and
    // A12 on 06/03/2008.
    QVERIFY(addTimesheet(db, u"a12"_s, QDate(2008, 3, 5), {u"08:00:00"_s}));
    QVERIFY(addTimesheet(db, QString(), QDate(2008, 3, 5), {}));
    QVERIFY(execSql(db, u"INSERT INTO timesheet (emp_id, rsdate) VALUES (NULL, NULL)"_s));
    QVERIFY(addTimesheet(db, u"A12"_s, QDate(2008, 3, 6), {u"08:00:00"_s}));

    // One recordset reads the whole table at open; the other is opened with Fetch::Lazy.
    Recordset all(db);
    Recordset lazy(db);
    QVERIFY(all.openTable(u"timesheet"_s));
    QVERIFY(lazy.openTable(u"timesheet"_s, QString(), {}, Recordset::Fetch::Lazy));
    // Changed in the snapshots only, and changed elsewhere after the lazy one read it: both are
    // searched as the snapshot holds them.
    for (Recordset *rs : {&all, &lazy}) {
        // In both, the second record becomes A12 and is stored; moveNext then reads the third
        // record into each before the database changes it.
        rs->moveFirst();
        rs->moveNext();
        rs->setValue(u"emp_id"_s, u"A12"_s);
        QVERIFY(rs->store());
        rs->moveNext();
        QVERIFY(rs->value(u"emp_id"_s).isValid());
    }
    QVERIFY(execSql(db, u"UPDATE timesheet SET emp_id = 'X', in1 = 'X' WHERE row_key = 3"_s));
    all.moveFirst();
    lazy.moveFirst();

    QList<QVariantList> found[2];
    for (int i = 0; i < 2; ++i) {
        Recordset &rs = i == 0 ? all : lazy;
        // find() from the current record on and moveNext past each hit, until the set reaches its
        // end; both sets must list the same ID and day pairs in the same order.
        while (rs.find(column, wanted)) {
            found[i] << QVariantList{rs.value(u"emp_id"_s), rs.value(u"rsdate"_s)};
            rs.moveNext();
        }
        QVERIFY(rs.eof());
    }
    QCOMPARE(found[1], found[0]);
}

void tst_AddTime::snapshotIsWhatItHeldAtOpenAndItsOwnWrites()
{
    Database &db = mServer->db();
    addThreeRecords();
    QVERIFY(open());
    // Stored elsewhere (a terminal's punch) and deleted elsewhere after the editor opened.
    QVERIFY(addTimesheet(db, u"Z9"_s, QDate(2008, 3, 6), {u"09:00:00"_s}));

    // From past the end: the last record it held at open, not the later one.
    click(mWindow, "Prev");
    QCOMPARE(text("EmpID"), u"A12"_s);
    QCOMPARE(text("rDate"), u"05/03/2008"_s);
    click(mWindow, "Neks");
    // Next from the last record held at open is past the end, so Z9's row is never reached.
    QCOMPARE(mServer->dialogs().boxes, QList<seam::Box>{LastRecord});

    // Its own new record follows the records of the open.
    click(mWindow, "New");
    type("EmpID", u"C3"_s);
    type("rDate", u"07/03/2008"_s);
    // Save adds no box to the one from before.
    click(mWindow, "Save");
    QCOMPARE(mServer->dialogs().boxes.size(), 1);
    click(mWindow, "Neks");
    QCOMPARE(mServer->dialogs().boxes, (QList<seam::Box>{LastRecord, LastRecord}));
    click(mWindow, "Prev");
    QCOMPARE(text("EmpID"), u"C3"_s);
    click(mWindow, "Prev");
    QCOMPARE(text("EmpID"), u"A12"_s);
    QCOMPARE(text("rDate"), u"05/03/2008"_s);

    // Its own correction is what it shows when it comes back to the record.
    click(mWindow, "edit");
    type("In1", u"07:59:00"_s);
    click(mWindow, "edit");
    // After the Update, two Previous from the third record reach the first.
    click(mWindow, "Prev");
    click(mWindow, "Prev");
    QCOMPARE(text("EmpID"), u"A12"_s);
    QCOMPARE(text("rDate"), u"04/03/2008"_s);
    click(mWindow, "Prev");
    QCOMPARE(mServer->dialogs().last(), FirstRecord);
    // Three Next from before the first reach the third, which shows the corrected In1.
    click(mWindow, "Neks");
    click(mWindow, "Neks");
    click(mWindow, "Neks");
    QCOMPARE(text("rDate"), u"05/03/2008"_s);
    QCOMPARE(text("In1"), u"07:59:00"_s);

    // A search sees its own records and not the later one.
    click(mWindow, "Srch");
    type("EmpID", u"Z9"_s);
    type("rDate", u"06/03/2008"_s);
    click(mWindow, "Srch");
    QCOMPARE(mServer->dialogs().last(), NoMatch);
    // Remembered so the check after the C3 fetch shows it added no box.
    const qsizetype shown = mServer->dialogs().boxes.size();
    click(mWindow, "Srch");
    type("EmpID", u"C3"_s);
    type("rDate", u"07/03/2008"_s);
    click(mWindow, "Srch");
    QCOMPARE(mServer->dialogs().boxes.size(), shown);
    // C3 was saved with no times, so In1 is empty.
    QCOMPARE(text("In1"), QString());
    click(mWindow, "Neks");
    QCOMPARE(mServer->dialogs().last(), LastRecord);
}

void tst_AddTime::closeWithUnsavedChangesAsks_data()
{
    QTest::addColumn<bool>("newRecord");
    QTest::addColumn<seam::Answer>("answer");
    QTest::addColumn<QString>("how");

    // Both new and edited records are tried with each answer, closing either the window or by
    // Escape in a box.
    for (const bool newRecord : {true, false}) {
        const char *const what = newRecord ? "new" : "edit";
        QTest::addRow("%s, Yes", what) << newRecord << seam::Answer::Yes << u"close"_s;
        QTest::addRow("%s, No", what) << newRecord << seam::Answer::No << u"close"_s;
        QTest::addRow("%s, Cancel", what) << newRecord << seam::Answer::Cancel << u"close"_s;
        QTest::addRow("%s, Esc, Yes", what) << newRecord << seam::Answer::Yes << u"Esc"_s;
        QTest::addRow("%s, Esc, Cancel", what) << newRecord << seam::Answer::Cancel << u"Esc"_s;
    }
}

// Yes stores what was typed as "Save" or "Update" would, No drops it, Cancel keeps the window
// with what was typed.
void tst_AddTime::closeWithUnsavedChangesAsks()
{
    QFETCH(bool, newRecord);
    QFETCH(seam::Answer, answer);
    QFETCH(QString, how);

    addThreeRecords();
    // The QPointer turns null once the window is deleted, showing whether the close went through.
    QPointer<QWidget> window = open(u"B7"_s, u"04/03/2008"_s);
    QVERIFY(window);
    const QList<QVariantList> before = queryRows(mServer->db(), EveryRow);
    if (newRecord) {
        click(mWindow, "New");
        type("EmpID", u"C3"_s);
    } else {
        click(mWindow, "edit");
    }
    type("Out1", u"15:30"_s);
    mServer->dialogs().answers << answer;
    if (how == u"Esc"_s)
        QTest::keyClick(box(mWindow, "Out1"), Qt::Key_Escape);
    else
        mWindow->close();
    // Runs the deferred deletes so a closed window is gone before the checks.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    QCOMPARE(mServer->dialogs().boxes, QList<seam::Box>{saveTheChanges()});
    QCOMPARE(window.isNull(), answer != seam::Answer::Cancel);
    QList<QVariantList> expected = before;
    // Yes stores a new C3 record on today with Out1, or sets Out1 on B7's record, index 1 in
    // row_key order.
    if (answer == seam::Answer::Yes) {
        if (newRecord)
            expected << QVariantList{u"C3"_s,
                                     u"2008-03-05"_s,
                                     QVariant(),
                                     u"15:30:00"_s,
                                     QVariant(),
                                     QVariant(),
                                     QVariant(),
                                     QVariant()};
        else
            expected[1][3] = u"15:30:00"_s;
    }
    QCOMPARE(queryRows(mServer->db(), EveryRow), expected);
    if (answer == seam::Answer::Cancel) {
        QCOMPARE(text("Out1"), u"15:30"_s);
        // Asked again at the next close; No lets it go.
        mServer->dialogs().answers << seam::Answer::No;
        QVERIFY(mWindow->close());
        QCOMPARE(mServer->dialogs().boxes.size(), 2);
        QCOMPARE(queryRows(mServer->db(), EveryRow), before);
    }
}

void tst_AddTime::closeAsksNothingWithoutChanges()
{
    addThreeRecords();
    // Editing started, nothing changed; a new record left as "New" made it; a search typed.
    for (const char *start : {"edit", "New", "Srch"}) {
        // Each round opens a fresh window, so mWindow is the one just opened.
        QPointer<QWidget> window = open(u"B7"_s, u"04/03/2008"_s);
        click(mWindow, start);
        if (QByteArrayView(start) == "Srch")
            type("EmpID", u"A12"_s);
        QVERIFY2(mWindow->close(), start);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // The window closed with no box and was deleted.
        QVERIFY(!window);
    }
    // Typed and stored: nothing left to ask about.
    open(u"B7"_s, u"04/03/2008"_s);
    click(mWindow, "edit");
    // Update stores the change, so the close below asks nothing.
    type("In2", u"10:00"_s);
    click(mWindow, "edit");
    QVERIFY(mWindow->close());
    QVERIFY(mServer->dialogs().boxes.isEmpty());
}

// Yes goes through the checks of "Save" and "Update": a time that is no time is refused, said
// so, and the window stays with what was typed.
void tst_AddTime::closeRefusedSaveKeepsTheWindow()
{
    addThreeRecords();
    // Both rounds close with an hour past 23 in In2 and answer Yes.
    for (const char *start : {"New", "edit"}) {
        mServer->dialogs().clear();
        QPointer<QWidget> window = open(u"B7"_s, u"04/03/2008"_s);
        const QList<QVariantList> before = queryRows(mServer->db(), EveryRow);
        click(mWindow, start);
        type("EmpID", u"B7"_s);
        type("In2", u"25:00"_s);
        mServer->dialogs().answers << seam::Answer::Yes;
        // close() returns false because the Invalid Time box refused the write.
        QVERIFY2(!mWindow->close(), start);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(window);
        QCOMPARE(mServer->dialogs().boxes.size(), 2);
        QCOMPARE(mServer->dialogs().boxes[0], saveTheChanges());
        QCOMPARE(mServer->dialogs().boxes[1].title, u"Invalid Time"_s);
        QCOMPARE(text("In2"), u"25:00"_s);
        QCOMPARE(queryRows(mServer->db(), EveryRow), before);
        // No then lets the window close before the next round.
        mServer->dialogs().answers << seam::Answer::No;
        QVERIFY(mWindow->close());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// QTEST_MAIN builds the application object the widgets need and runs every private slot as a test.
QTEST_MAIN(tst_AddTime)
#include "tst_addtime.moc"
