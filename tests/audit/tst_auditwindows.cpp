// The Change Log, Close Pay Period and Exceptions windows, worked as a person would, and the
// closed period as the time record editor shows it.

#include "admin/adminwindows.h"
#include "audit/auditwindows.h"
#include "audit/exceptionswindow.h"
#include "common/journalprotocol.h"
#include "desktop/childwindow.h"
#include "desktop/corewindows.h"
#include "desktop/noticeboxes.h"
#include "desktop/serverstate.h"
#include "rules/latepunch.h"
#include "rules/punch.h"
#include "service/terminallistener.h"
#include "service/terminalnotices.h"
#include "store/changelog.h"
#include "store/closedperiod.h"
#include "store/recordset.h"
#include "store/terminaltable.h"
#include "tests/support/testdatabase.h"
#include "timesheets/timesheetswindows.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTcpSocket>
#include <QTest>
#include <QTreeView>
#include <QTreeWidget>

using namespace Qt::StringLiterals;

namespace {

// Looks up a named control of type T in the window. A null window or a missing name gives nullptr
// and a warning that names the control, so the QVERIFY that follows in the caller has a name to
// point at.
template<typename T>
T *child(QWidget *window, const QString &name)
{
    T *found = window ? window->findChild<T *>(name) : nullptr;
    if (!found)
        qWarning("no control %s", qPrintable(name));
    return found;
}

// Checks that the named button exists and is enabled, naming it on failure, then clicks it with
// the left mouse button, so the window reacts as it would to a person's click.
void press(QWidget *window, const QString &name)
{
    auto *button = child<QPushButton>(window, name);
    QVERIFY(button);
    QVERIFY2(button->isEnabled(), qPrintable(name));
    QTest::mouseClick(button, Qt::LeftButton);
}

// Selects a row by clicking the centre of its first column. The row is scrolled into view first,
// because visualRect of a row off screen lies outside the viewport and the click would miss it.
void clickRow(QAbstractItemView *list, int row)
{
    const QModelIndex index = list->model()->index(row, 0);
    QVERIFY(index.isValid());
    list->scrollTo(index);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(index).center());
}

// Gives the texts of column c for every top-level item, in display order, so whole lists can be
// compared at once, e.g. {"3","2","1"} for the change log's sequence column.
QStringList column(QTreeWidget *list, int c)
{
    QStringList texts;
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        texts << list->topLevelItem(i)->text(c);
    return texts;
}

} // namespace

class tst_AuditWindows : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void changeLogShowsNewestFirstPunchesApart();
    void changeLogFiltersByEmployee();
    void changeLogVerify();
    void changeLogFollowsChanges_data();
    void changeLogFollowsChanges();
    void changeLogFollowsWithTheFilterShown();
    void closePeriodWindowClosesAndReopens();
    void closePeriodWarnsOfTerminalsNotHeardFrom();
    void editorShowsTheClosedDay();
    void deletesShowTheClosedDayAndPunchesGoOn();
    void exceptionsListAndOpenTheRecord();
    void exceptionsLatePunchesAcceptedOrDropped();
    void exceptionsTodayIsNotOver();
    void exceptionsFollowPunchesAndEdits();
    void exceptionsSlowToReadSayTheyAreBehind();

private:
    // The database held by the test server's state; every query, edit and window in these tests
    // goes through it.
    Database &db() { return mServer->state.database(); }
    bool
    editTime(const QString &empId, const QDate &day, const QString &slot, const QString &value);
    // A punch through the clock window, as typed there.
    void punchAtTheClock(const QString &empId);

    // Created anew in init and destroyed in cleanup, so each test function starts from its own
    // server, database and clock.
    std::unique_ptr<TestServer> mServer;
};

void tst_AuditWindows::init()
{
    mServer = std::make_unique<TestServer>();
    QVERIFY(db().isOpen());
    // Every test starts at 07:05 on 5 March 2008. The windows derive their dates from this clock
    // and punches take their times from it; for example, Close Pay Period then offers 29/02/2008.
    mServer->clock.set(2008, 3, 5, 7, 5);
    // Admin buttons act while unlocked; exceptionsLatePunchesAcceptedOrDropped turns the lock on
    // near its end to see the locked case.
    mServer->state.setAdminLocked(false);
    // Each window family is registered before show is called with one of its names, such as
    // "ChangeLog", "ClosePeriod", "AddTime", "Clock" or "Exceptions".
    registerCoreWindows(mServer->state.windows());
    registerAdminWindows(mServer->state.windows());
    registerTimesheetWindows(mServer->state.windows());
    registerAuditWindows(mServer->state.windows());
}

void tst_AuditWindows::cleanup()
{
    // Windows are closed before the server goes, and deferred deletions are delivered at once. Any
    // window scheduled with deleteLater is then destroyed while the state it was built on still
    // exists.
    mServer->state.windows().closeAll();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    mServer.reset();
}

// Sets one slot of an employee's timesheet row for a day through a Recordset, with no window
// involved, and returns false if the table cannot be opened or the store fails. In the change log,
// a first call for a day shows as an insert of emp_id, in1 and rsdate; a later call shows as an
// update of that slot only.
bool tst_AuditWindows::editTime(const QString &empId,
                                const QDate &day,
                                const QString &slot,
                                const QString &value)
{
    Recordset rs(db());
    if (!rs.openTable(u"timesheet"_s, u"emp_id = ? AND rsdate = ?"_s, {empId, day}))
        return false;
    rs.moveFirst();
    // When the filter finds no row for this employee and day, a new one is added carrying both
    // keys, so the slot lands on a row the same filter finds next time.
    if (!rs.hasCurrent()) {
        rs.addNew();
        rs.setValue(u"emp_id"_s, empId);
        rs.setValue(u"rsdate"_s, day);
    }
    rs.setValue(slot, value);
    return rs.store();
}

// Opens the Clock window, types the ID into its box and presses Return, as a person at the clock
// would.
void tst_AuditWindows::punchAtTheClock(const QString &empId)
{
    ChildWindow *clock = mServer->state.windows().show(u"Clock"_s);
    QVERIFY(clock);
    auto *idBox = child<QLineEdit>(clock, u"Text1"_s);
    QVERIFY(idBox);
    QTest::keyClicks(idBox, empId);
    QTest::keyClick(idBox, Qt::Key_Return);
    // The box empties once the punch is recorded.
    QCOMPARE(idBox->text(), QString());
}

void tst_AuditWindows::changeLogShowsNewestFirstPunchesApart()
{
    {
        // While this guard lives, changes are logged under the terminal's name with kind Punch.
        // Once the block ends, the next edit is logged as the administrator's, by hand.
        ChangeAuthor terminal(db(), u"terminal 10.0.0.7 socket 2"_s);
        QVERIFY(editTime(u"A12"_s, QDate(2008, 3, 5), u"in1"_s, u"07:05:00"_s));
    }
    // Moving the clock to 09:00 gives the second change a later time, so the newest-first order
    // can be checked: seq 2 at 09:00 above seq 1 at 07:05.
    mServer->clock.set(2008, 3, 5, 9, 0);
    QVERIFY(editTime(u"A12"_s, QDate(2008, 3, 5), u"in1"_s, u"07:00:00"_s));

    ChildWindow *window = mServer->state.windows().show(u"ChangeLog"_s);
    QVERIFY(window);
    QCOMPARE(window->windowTitle(), u"Change Log"_s);
    auto *list = child<QTreeWidget>(window, u"ListView1"_s);
    QVERIFY(list);
    QCOMPARE(list->topLevelItemCount(), 2);
    QStringList newest;
    QStringList oldest;
    for (int c = 0; c < list->columnCount(); ++c) {
        newest << list->topLevelItem(0)->text(c);
        oldest << list->topLevelItem(1)->text(c);
    }
    // Columns, left to right: sequence, time, changed by, kind, action, table, employee and the
    // fields changed. The second edit touched only in1, so it is an update of that one field.
    QCOMPARE(newest,
             (QStringList{u"2"_s,
                          u"05/03/2008 09:00:00"_s,
                          u"administrator"_s,
                          u"By hand"_s,
                          u"update"_s,
                          u"timesheet"_s,
                          u"A12"_s,
                          u"in1"_s}));
    // The first edit found no row, so it is logged as an insert of every field it set. They are
    // listed as emp_id, in1, rsdate, which is not the order editTime set them in.
    QCOMPARE(oldest,
             (QStringList{u"1"_s,
                          u"05/03/2008 07:05:00"_s,
                          u"terminal 10.0.0.7 socket 2"_s,
                          u"Punch"_s,
                          u"insert"_s,
                          u"timesheet"_s,
                          u"A12"_s,
                          u"emp_id, in1, rsdate"_s}));
    // The punch is drawn apart from the change by hand.
    QVERIFY(list->topLevelItem(1)->foreground(0) != list->topLevelItem(0)->foreground(0));

    // The selected change shows below, a field a line, old beside new, changed ones marked.
    auto *details = child<QTreeWidget>(window, u"ListView2"_s);
    QVERIFY(details);
    // Reads the detail pane into one list per line: the field label, the old value, the new value,
    // and "bold" where the line's font is bold.
    const auto detailLines = [details] {
        QList<QStringList> lines;
        for (int row = 0; row < details->topLevelItemCount(); ++row) {
            const QTreeWidgetItem *line = details->topLevelItem(row);
            lines << QStringList{line->text(0),
                                 line->text(1),
                                 line->text(2),
                                 line->font(0).bold() ? u"bold"_s : QString()};
        }
        return lines;
    };
    // The newest change is picked when the window opens, so its details show without a click.
    QCOMPARE(list->currentItem(), list->topLevelItem(0));
    QCOMPARE(detailLines(),
             (QList<QStringList>{{u"in1 (changed)"_s, u"07:05:00"_s, u"07:00:00"_s, u"bold"_s}}));
    // Picking the insert instead: every field was empty before and shows as "(empty)", and the
    // date shows in day/month/year form.
    list->setCurrentItem(list->topLevelItem(1));
    QCOMPARE(
        detailLines(),
        (QList<QStringList>{{u"emp_id (changed)"_s, u"(empty)"_s, u"A12"_s, u"bold"_s},
                            {u"in1 (changed)"_s, u"(empty)"_s, u"07:05:00"_s, u"bold"_s},
                            {u"rsdate (changed)"_s, u"(empty)"_s, u"05/03/2008"_s, u"bold"_s}}));
}

void tst_AuditWindows::changeLogFiltersByEmployee()
{
    // Three changes are made: seq 1 and 2 on 5 March at 07:05, and seq 3 on 2 April, after the
    // clock moves.
    QVERIFY(editTime(u"A12"_s, QDate(2008, 3, 5), u"in1"_s, u"07:05:00"_s));
    QVERIFY(editTime(u"B7"_s, QDate(2008, 3, 5), u"in1"_s, u"07:06:00"_s));
    mServer->clock.set(2008, 4, 2, 8, 0);
    QVERIFY(editTime(u"B7"_s, QDate(2008, 3, 5), u"out1"_s, u"17:00:00"_s));

    ChildWindow *window = mServer->state.windows().show(u"ChangeLog"_s);
    QVERIFY(window);
    auto *list = child<QTreeWidget>(window, u"ListView1"_s);
    // It opens on this month's changes.
    QCOMPARE(column(list, 0), (QStringList{u"3"_s}));
    // Ticking Check1 and pressing Show brings back the March changes the opening range left out,
    // so all three are listed, newest first.
    child<QCheckBox>(window, u"Check1"_s)->setChecked(true);
    press(window, u"PushButton1"_s);
    QCOMPARE(column(list, 0), (QStringList{u"3"_s, u"2"_s, u"1"_s}));
    // The employee filter keeps seq 3 and 2, both B7's, and leaves out A12's seq 1.
    child<QLineEdit>(window, u"Text1"_s)->setText(u"B7"_s);
    press(window, u"PushButton1"_s);
    QCOMPARE(column(list, 0), (QStringList{u"3"_s, u"2"_s}));
    // IDs are exact.
    child<QLineEdit>(window, u"Text1"_s)->setText(u"b7"_s);
    press(window, u"PushButton1"_s);
    QCOMPARE(list->topLevelItemCount(), 0);
    child<QLineEdit>(window, u"Text1"_s)->clear();
    child<QCheckBox>(window, u"Check1"_s)->setChecked(false);
    // With the box unticked, the days 1 to 31 March take over. Seq 1 and 2 fall inside, seq 3 of 2
    // April does not, and Label1 counts the two.
    child<QDateEdit>(window, u"DTPicker1"_s)->setDate(QDate(2008, 3, 1));
    child<QDateEdit>(window, u"DTPicker2"_s)->setDate(QDate(2008, 3, 31));
    press(window, u"PushButton1"_s);
    QCOMPARE(column(list, 0), (QStringList{u"2"_s, u"1"_s}));
    QCOMPARE(child<QLabel>(window, u"Label1"_s)->text(), u"2 changes"_s);
}

void tst_AuditWindows::changeLogVerify()
{
    QVERIFY(editTime(u"A12"_s, QDate(2008, 3, 5), u"in1"_s, u"07:05:00"_s));
    QVERIFY(editTime(u"A12"_s, QDate(2008, 3, 5), u"out1"_s, u"17:00:00"_s));
    // The hash stored on the last row is read here because the Verify box must report it as the
    // head.
    const QString head
        = queryValue(db(), u"SELECT hash FROM change_log WHERE seq = 2"_s).toString();
    ChildWindow *window = mServer->state.windows().show(u"ChangeLog"_s);
    QVERIFY(window);
    // PushButton2 runs Verify. The test dialogs record each box instead of showing it, so its
    // title, icon and text can be compared.
    press(window, u"PushButton2"_s);
    QCOMPARE(mServer->dialogs.boxes.size(), 1);
    seam::Box box = mServer->dialogs.last();
    QCOMPARE(box.title, u"Verify"_s);
    QCOMPARE(box.icon, seam::Icon::Information);
    QVERIFY(box.text.startsWith(u"The change log verifies: 2 rows"_s));
    QVERIFY(box.text.contains(u"Head: row 2, hash %1"_s.arg(head)));

    // The database file is changed directly, outside the program, by a batch that drops
    // change_log_no_update and then updates row 1. An empty returned string means the batch ran.
    // Verify must then find row 1 changed and report it with an exclamation icon.
    QCOMPARE(TestEngine::execBehindTheProgram(
                 mServer->database.path(),
                 u"DROP TRIGGER change_log_no_update; "
                 "UPDATE change_log SET changed_by = 'clock window' WHERE seq = 1"_s),
             QString());
    press(window, u"PushButton2"_s);
    box = mServer->dialogs.last();
    QCOMPARE(box.icon, seam::Icon::Exclamation);
    QVERIFY2(box.text.startsWith(u"The change log is broken at row 1: "_s), qPrintable(box.text));
}

void tst_AuditWindows::changeLogFollowsChanges_data()
{
    // Each row names a change made while the change log is open, together with the By, Kind,
    // Action, Table and Employee columns its new line must show. Closing a period and changing the
    // password leave Employee empty.
    QTest::addColumn<QString>("change");
    QTest::addColumn<QStringList>("expected"); // By, Kind, Action, Table, Employee

    QTest::newRow("clock window punch")
        << u"clock"_s
        << QStringList{u"clock window"_s, u"Punch"_s, u"update"_s, u"timesheet"_s, u"A12"_s};
    QTest::newRow("terminal punch")
        << u"terminal"_s
        << QStringList{
               u"terminal 127.0.0.1 socket 1"_s, u"Punch"_s, u"update"_s, u"timesheet"_s, u"A12"_s};
    QTest::newRow("time record editor")
        << u"editor"_s
        << QStringList{u"administrator"_s, u"By hand"_s, u"update"_s, u"timesheet"_s, u"A12"_s};
    QTest::newRow("pay period closed")
        << u"close"_s
        << QStringList{u"administrator"_s, u"By hand"_s, u"close"_s, u"closed_period"_s, QString()};
    QTest::newRow("password changed")
        << u"password"_s
        << QStringList{u"administrator"_s, u"By hand"_s, u"update"_s, u"admin"_s, QString()};
}

// An open change log takes in each change made through the program as it is made, at its top,
// and the line picked stays picked.
void tst_AuditWindows::changeLogFollowsChanges()
{
    QFETCH(QString, change);
    QFETCH(QStringList, expected);
    // The employee must exist for the clock window and the terminal to accept the ID. The two
    // edits give the log seq 1 and 2 before the window opens.
    QVERIFY(addEmployee(db(), u"A12"_s, u"Lopez"_s, u"Maria"_s));
    QVERIFY(editTime(u"A12"_s, QDate(2008, 3, 4), u"in1"_s, u"08:00:00"_s));
    QVERIFY(editTime(u"A12"_s, QDate(2008, 3, 5), u"in1"_s, u"07:05:00"_s));
    // Starting on port 0 lets the system pick a free port; the terminal case reads it back with
    // port().
    NoticeBoxes notices(mServer->dialogs, nullptr);
    TerminalListener listener(mServer->state, notices);
    QVERIFY(listener.start(0));

    ChildWindow *window = mServer->state.windows().show(u"ChangeLog"_s);
    QVERIFY(window);
    auto *list = child<QTreeWidget>(window, u"ListView1"_s);
    QVERIFY(list);
    const QStringList before = column(list, 0);
    QCOMPARE(before.size(), 2);
    // The older line, seq 1, is picked, so the test can check that the pick survives a new line
    // being put above it.
    list->setCurrentItem(list->topLevelItem(1));
    const QString picked = list->currentItem()->text(0);

    // A12 already has in1 on 5 March, so each kind of punch at noon writes to that row and is
    // logged as an update.
    mServer->clock.set(2008, 3, 5, 12, 0);
    if (change == u"clock"_s) {
        punchAtTheClock(u"A12"_s);
    } else if (change == u"terminal"_s) {
        // The terminal is a local TCP socket. It waits for the listener's opening bytes, sends the
        // ID, and waits for a reply ending with the employee's name as added above.
        QTcpSocket terminal;
        terminal.connectToHost(QHostAddress::LocalHost, listener.port());
        QVERIFY(terminal.waitForConnected(5000));
        QByteArray received;
        connect(&terminal, &QTcpSocket::readyRead, this, [&] { received += terminal.readAll(); });
        QTRY_COMPARE(received, QByteArray("CRA"));
        terminal.write("A12");
        QTRY_VERIFY(received.endsWith("Maria Lopez"));
    } else if (change == u"editor"_s) {
        // The editor opens on A12's record of 4 March. edit is pressed once before typing Out1 and
        // once after, and the log shows the result as an update by hand.
        ChildWindow *editor
            = mServer->state.windows().show(u"AddTime"_s, {u"A12"_s, u"04/03/2008"_s});
        QVERIFY(editor);
        press(editor, u"edit"_s);
        child<QLineEdit>(editor, u"Out1"_s)->setText(u"17:00:00"_s);
        press(editor, u"edit"_s);
    } else if (change == u"close"_s) {
        ChildWindow *close = mServer->state.windows().show(u"ClosePeriod"_s);
        QVERIFY(close);
        // The Yes queued here answers the confirmation box, so the close goes through on the date
        // the window offers.
        mServer->dialogs.answers = {seam::Answer::Yes};
        press(close, u"PushButton1"_s);
    } else if (change == u"password"_s) {
        ChildWindow *password = mServer->state.windows().show(u"AdminPass"_s);
        QVERIFY(password);
        // The new password is typed twice, in Text2 and Text3, and the confirming box shows that
        // the update took place.
        QTest::keyClicks(child<QLineEdit>(password, u"Text1"_s), u"secret"_s);
        QTest::keyClicks(child<QLineEdit>(password, u"Text2"_s), u"new password"_s);
        QTest::keyClicks(child<QLineEdit>(password, u"Text3"_s), u"new password"_s);
        press(password, u"Pushbutton1"_s);
        QCOMPARE(mServer->dialogs.last().text, u"Admin Password Updated"_s);
    }
    // Each kind of change adds exactly one row to the log, taking the count from 2 to 3.
    QCOMPARE(queryValue(db(), u"SELECT count(*) FROM change_log"_s).toInt(), 3);

    // The window takes in the change on its own, which may need the event loop to turn, hence QTRY
    // rather than a plain compare.
    QTRY_COMPARE(list->topLevelItemCount(), 3);
    // The new seq 3 goes on top, and the older lines keep their order below it.
    QCOMPARE(column(list, 0), QStringList{u"3"_s} + before);
    const QTreeWidgetItem *newest = list->topLevelItem(0);
    QCOMPARE(
        (QStringList{
            newest->text(2), newest->text(3), newest->text(4), newest->text(5), newest->text(6)}),
        expected);
    QCOMPARE(list->currentItem()->text(0), picked);
    QCOMPARE(child<QLabel>(window, u"Label1"_s)->text(), u"3 changes"_s);
}

// What follows is what passes the filter of the list shown, also when the boxes were changed
// since without Show.
void tst_AuditWindows::changeLogFollowsWithTheFilterShown()
{
    QVERIFY(addEmployee(db(), u"A12"_s, u"Lopez"_s, u"Maria"_s));
    QVERIFY(addEmployee(db(), u"B7"_s, u"Chen"_s, u"Wei"_s));
    // B7's edit by hand becomes seq 1, made before the window opens.
    QVERIFY(editTime(u"B7"_s, QDate(2008, 3, 4), u"in1"_s, u"08:00:00"_s));

    ChildWindow *window = mServer->state.windows().show(u"ChangeLog"_s);
    QVERIFY(window);
    auto *list = child<QTreeWidget>(window, u"ListView1"_s);
    // A12 is the filter in force once Show is pressed, so B7's seq 1 is left out and the list
    // starts empty.
    child<QLineEdit>(window, u"Text1"_s)->setText(u"A12"_s);
    press(window, u"PushButton1"_s);
    QCOMPARE(list->topLevelItemCount(), 0);
    QCOMPARE(child<QLabel>(window, u"Label1"_s)->text(), u"0 changes"_s);
    // B7 is typed but Show is not pressed, so the filter in force stays A12.
    child<QLineEdit>(window, u"Text1"_s)->setText(u"B7"_s);

    // B7 first: once A12's punch is listed, B7's has been seen and left out.
    punchAtTheClock(u"B7"_s);
    punchAtTheClock(u"A12"_s);
    // The punches are logged in order: seq 2 for B7, then seq 3 for A12. Once seq 3 is listed, seq
    // 2 has been weighed too, so waiting for one line is enough.
    QTRY_COMPARE(list->topLevelItemCount(), 1);
    QCOMPARE(list->topLevelItem(0)->text(0), u"3"_s);
    QCOMPARE(list->topLevelItem(0)->text(6), u"A12"_s);

    // The days shown: a change made after the last day listed is not taken in.
    child<QLineEdit>(window, u"Text1"_s)->clear();
    // The list now ends on 5 March with no employee filter, and holds seq 1 to 3.
    child<QDateEdit>(window, u"DTPicker2"_s)->setDate(QDate(2008, 3, 5));
    press(window, u"PushButton1"_s);
    QCOMPARE(column(list, 0), (QStringList{u"3"_s, u"2"_s, u"1"_s}));
    // B7's punch on 6 March becomes seq 4, after the last day shown, and is left out. The clock
    // then goes back to 23:59 on 5 March, so A12's punch, seq 5, falls inside. Waiting for four
    // lines therefore also shows that seq 4 was passed over.
    mServer->clock.set(2008, 3, 6, 7, 0);
    punchAtTheClock(u"B7"_s);
    mServer->clock.set(2008, 3, 5, 23, 59);
    punchAtTheClock(u"A12"_s);
    QTRY_COMPARE(list->topLevelItemCount(), 4);
    QCOMPARE(column(list, 0), (QStringList{u"5"_s, u"3"_s, u"2"_s, u"1"_s}));
}

void tst_AuditWindows::closePeriodWindowClosesAndReopens()
{
    ChildWindow *window = mServer->state.windows().show(u"ClosePeriod"_s);
    QVERIFY(window);
    QCOMPARE(window->windowTitle(), u"Close Pay Period"_s);
    auto *state = child<QLabel>(window, u"Label1"_s);
    QCOMPARE(state->text(), u"No pay period is closed."_s);
    // It offers the end of last month, and nothing from today on.
    auto *through = child<QDateEdit>(window, u"DTPicker1"_s);
    // With the clock on 5 March 2008, last month ends on 29 February, since 2008 is a leap year.
    // The latest day that can be picked is yesterday, 4 March.
    QCOMPARE(through->date(), QDate(2008, 2, 29));
    QCOMPARE(through->maximumDate(), QDate(2008, 3, 4));
    // Reopen is disabled while no period is closed.
    QVERIFY(!child<QPushButton>(window, u"PushButton2"_s)->isEnabled());

    // Answered No: nothing closes.
    mServer->dialogs.answers = {seam::Answer::No};
    press(window, u"PushButton1"_s);
    // The confirmation names the day in day/month/year form and offers Yes and No. After No, the
    // change log still has no rows.
    QCOMPARE(mServer->dialogs.last().text,
             u"Close every day through 29/02/2008? Time records of those days can then no longer "
             "be added, changed or deleted."_s);
    QCOMPARE(mServer->dialogs.last().buttons, seam::Buttons::YesNo);
    QCOMPARE(queryValue(db(), u"SELECT count(*) FROM change_log"_s).toInt(), 0);

    mServer->dialogs.answers = {seam::Answer::Yes};
    press(window, u"PushButton1"_s);
    // Answered Yes, the period is closed through 29/02/2008, and the label and
    // ClosedPeriod::closedThrough agree on the day.
    QCOMPARE(state->text(), u"Time records are closed through 29/02/2008."_s);
    QDate closed;
    QString error;
    QVERIFY(ClosedPeriod::closedThrough(db(), &closed, &error));
    QCOMPARE(closed, QDate(2008, 2, 29));

    // Fewer days than are closed already: refused with the reason.
    through->setDate(QDate(2008, 2, 1));
    mServer->dialogs.answers = {seam::Answer::Yes};
    press(window, u"PushButton1"_s);
    QCOMPARE(mServer->dialogs.last().text,
             seam::twoParts(u"The Period Was Not Closed"_s,
                            u"Every day through 29/02/2008 is closed already; reopen first to "
                            "close fewer days"_s));
    QCOMPARE(mServer->dialogs.last().icon, seam::Icon::Exclamation);

    // Reopening with Yes clears the closed period. The log then holds the close and the reopen,
    // both by the administrator, in that order.
    mServer->dialogs.answers = {seam::Answer::Yes};
    press(window, u"PushButton2"_s);
    QCOMPARE(state->text(), u"No pay period is closed."_s);
    QCOMPARE(
        queryRows(db(), u"SELECT changed_by, action FROM change_log ORDER BY seq"_s),
        (QList<QVariantList>{{u"administrator"_s, u"close"_s}, {u"administrator"_s, u"reopen"_s}}));
}

void tst_AuditWindows::closePeriodWarnsOfTerminalsNotHeardFrom()
{
    // The ID this terminal announces with its journal; the warning quotes it in parentheses after
    // the terminal's name.
    const QString front = u"0123456789abcdef0123456789abcdef"_s;
    {
        // A terminal with a journal, last heard from at 18:00 on the 29th by a server that
        // has stopped since.
        UnattendedNotices notices;
        // The listener and the socket live only in this block, which ends before the window opens,
        // so this terminal's last contact stays at 18:00 on 29 February while the clock moves on.
        TerminalListener listener(mServer->state, notices);
        QVERIFY(listener.start(0));
        mServer->clock.set(2008, 2, 29, 18, 0);
        QTcpSocket terminal;
        QByteArray received;
        connect(&terminal, &QTcpSocket::readyRead, this, [&] { received += terminal.readAll(); });
        terminal.connectToHost(QHostAddress::LocalHost, listener.port());
        // The announcement is sent only after the listener's opening bytes arrive, and a received
        // line ending in '\n' marks the listener's answer to it.
        QTRY_COMPARE(received, QByteArray("CRA"));
        terminal.write(JournalProtocol::announcement({front, u"Front door"_s}));
        QTRY_VERIFY(received.endsWith('\n'));
        // The clock returns to today before the disconnect. Waiting for terminalCount to reach
        // zero ensures the listener has let the terminal go before it is destroyed.
        mServer->clock.set(2008, 3, 5, 7, 5);
        terminal.disconnectFromHost();
        QTRY_COMPARE(listener.terminalCount(), 0);
    }
    // Another, heard from since the 29th ended.
    QString error;
    // The second terminal's contact is written straight to the table at 00:00 on 1 March, the
    // first moment after 29 February ended.
    QVERIFY2(JournalTerminals::noteContact(db(),
                                           {u"ffffffffffffffffffffffffffffffff"_s,
                                            QString(),
                                            u"Northside"_s,
                                            QDateTime(QDate(2008, 3, 1), QTime(0, 0))},
                                           &error),
             qPrintable(error));

    ChildWindow *window = mServer->state.windows().show(u"ClosePeriod"_s);
    QVERIFY(window);
    // The plain confirmation text; any warning about terminals is added after it.
    const QString plain = u"Close every day through %1? Time records of those days can then no "
                          "longer be added, changed or deleted."_s;
    mServer->dialogs.answers = {seam::Answer::No};
    press(window, u"PushButton1"_s);
    // Closing through 29 February warns only of Front door, last heard from at 18:00 that day. The
    // other terminal, heard from at 00:00 on 1 March, counts as heard from after the day ended.
    QCOMPARE(mServer->dialogs.last().text,
             plain.arg(u"29/02/2008"_s)
                 + u"\n\nThese terminals keep punches while the server is away and have not "
                   "been heard from since 29/02/2008 ended. Punches they still hold of those "
                   "days would arrive on a closed day and wait for review:\nFront door "
                   "(0123456789abcdef0123456789abcdef), last heard from 29/02/2008 18:00"_s);
    QCOMPARE(mServer->dialogs.last().title, u"Close Pay Period"_s);
    QCOMPARE(mServer->dialogs.last().buttons, seam::Buttons::YesNo);

    // Heard from after the day ended: no warning.
    child<QDateEdit>(window, u"DTPicker1"_s)->setDate(QDate(2008, 2, 28));
    mServer->dialogs.answers = {seam::Answer::No};
    press(window, u"PushButton1"_s);
    // Both terminals were heard from after 28 February ended, so the box holds only the plain
    // text.
    QCOMPARE(mServer->dialogs.last().text, plain.arg(u"28/02/2008"_s));
    // Both of them, closing through a later day; answered Yes, it closes.
    child<QDateEdit>(window, u"DTPicker1"_s)->setDate(QDate(2008, 3, 3));
    mServer->dialogs.answers = {seam::Answer::Yes};
    press(window, u"PushButton1"_s);
    // Front door's line ends with 18:00, and the second terminal follows it, shown by its ID alone
    // with its time of 00:00 on 1 March.
    QVERIFY2(mServer->dialogs.last().text.endsWith(
                 u"18:00\nffffffffffffffffffffffffffffffff, last heard from 01/03/2008 00:00"_s),
             qPrintable(mServer->dialogs.last().text));
    QDate closed;
    QVERIFY(ClosedPeriod::closedThrough(db(), &closed, &error));
    QCOMPARE(closed, QDate(2008, 3, 3));
}

void tst_AuditWindows::editorShowsTheClosedDay()
{
    // A finished day, 3 March, is stored first, and then the period is closed through 4 March, so
    // that day falls inside the closed days.
    QVERIFY(addTimesheet(db(), u"A12"_s, QDate(2008, 3, 3), {u"08:00:00"_s, u"17:00:00"_s}));
    QString error;
    QVERIFY(ClosedPeriod::close(db(), QDate(2008, 3, 4), &error));
    const QString refusal = u"The pay period is closed through 04/03/2008: time records of that "
                            "day and before cannot be added, changed or deleted."_s;

    ChildWindow *editor = mServer->state.windows().show(u"AddTime"_s, {u"A12"_s, u"03/03/2008"_s});
    QVERIFY(editor);
    // edit is pressed to start and again to save the changed Out1. The save is refused, and the
    // message names the day the period is closed through.
    press(editor, u"edit"_s);
    child<QLineEdit>(editor, u"Out1"_s)->setText(u"16:00:00"_s);
    press(editor, u"edit"_s);
    QCOMPARE(mServer->dialogs.last().text,
             seam::twoParts(u"The Time Record Could Not Be Updated"_s, refusal));

    // A new record on 4 March, the last closed day, is refused too: the closed days include the
    // day closed through.
    press(editor, u"New"_s);
    child<QLineEdit>(editor, u"EmpID"_s)->setText(u"A12"_s);
    child<QDateEdit>(editor, u"rDate"_s)->setDate(QDate(2008, 3, 4));
    press(editor, u"Save"_s);
    QCOMPARE(mServer->dialogs.last().text,
             seam::twoParts(u"The Time Record Could Not Be Saved"_s, refusal));

    // A day after the closed ones is saved as ever.
    child<QDateEdit>(editor, u"rDate"_s)->setDate(QDate(2008, 3, 5));
    // Saving 5 March adds no box to the dialogs. The table then holds 3 March unchanged at 17:00
    // and 5 March with out1 still empty.
    const qsizetype boxes = mServer->dialogs.boxes.size();
    press(editor, u"Save"_s);
    QCOMPARE(mServer->dialogs.boxes.size(), boxes);
    QCOMPARE(
        queryRows(db(), u"SELECT rsdate, out1 FROM timesheet ORDER BY rsdate"_s),
        (QList<QVariantList>{{u"2008-03-03"_s, u"17:00:00"_s}, {u"2008-03-05"_s, QVariant()}}));
}

// The editor's and the browser's deletes of a closed day are refused with a box naming the day,
// and leave the record and the log as they were; a punch of today is recorded and logged.
void tst_AuditWindows::deletesShowTheClosedDayAndPunchesGoOn()
{
    QVERIFY(addEmployee(db(), u"A12"_s, u"Lopez"_s, u"Maria"_s));
    QVERIFY(addTimesheet(db(), u"A12"_s, QDate(2008, 3, 3), {u"08:00:00"_s, u"17:00:00"_s}));
    QString error;
    QVERIFY(ClosedPeriod::close(db(), QDate(2008, 3, 4), &error));
    // The log count is taken after the close, so the refused deletes can be shown to add nothing.
    const qint64 logged = queryValue(db(), u"SELECT count(*) FROM change_log"_s).toLongLong();
    const QString refusal
        = seam::twoParts(u"The Time Record Could Not Be Deleted"_s,
                         u"The pay period is closed through 04/03/2008: time records of that "
                         "day and before cannot be added, changed or deleted."_s);

    ChildWindow *editor = mServer->state.windows().show(u"AddTime"_s, {u"A12"_s, u"03/03/2008"_s});
    QVERIFY(editor);
    // The editor's button named cancel, answered Yes, attempts the delete and gets the refusal
    // naming the closed day.
    mServer->dialogs.answers = {seam::Answer::Yes};
    press(editor, u"cancel"_s);
    QCOMPARE(mServer->dialogs.last().text, refusal);

    ChildWindow *browser = mServer->state.windows().show(u"Timesheets"_s);
    QVERIFY(browser);
    // The browser's range covers March. Clicking the first employee loads that person's records,
    // and QTRY waits for the single line of 3 March.
    child<QDateEdit>(browser, u"DTPicker1"_s)->setDate(QDate(2008, 3, 1));
    child<QDateEdit>(browser, u"DTPicker2"_s)->setDate(QDate(2008, 3, 31));
    auto *employees = child<QTreeView>(browser, u"EmpList"_s);
    auto *times = child<QTreeWidget>(browser, u"TimeList"_s);
    QVERIFY(employees && times);
    clickRow(employees, 0);
    QTRY_COMPARE(times->topLevelItemCount(), 1);
    clickRow(times, 0);
    // The count of boxes is taken before the delete, so a new box can be shown to come from
    // PushButton3 and not from an earlier step.
    const qsizetype boxes = mServer->dialogs.boxes.size();
    mServer->dialogs.answers = {seam::Answer::Yes};
    press(browser, u"PushButton3"_s);
    QVERIFY(mServer->dialogs.boxes.size() > boxes);
    QCOMPARE(mServer->dialogs.last().text, refusal);
    // The refused record keeps its line.
    QCOMPARE(times->topLevelItemCount(), 1);

    QCOMPARE(queryRows(db(), u"SELECT rsdate, in1, out1 FROM timesheet"_s),
             (QList<QVariantList>{{u"2008-03-03"_s, u"08:00:00"_s, u"17:00:00"_s}}));
    QCOMPARE(queryValue(db(), u"SELECT count(*) FROM change_log"_s).toLongLong(), logged);

    // Today, 5 March, is after the closed days: the punch is recorded and logged.
    QCOMPARE(recordPunch(db(), mServer->clock, u"A12"_s), PunchResult::SignedIn);
    QCOMPARE(queryValue(db(), u"SELECT in1 FROM timesheet WHERE rsdate = '2008-03-05'"_s),
             QVariant(u"07:05:00"_s));
    QCOMPARE(queryValue(db(), u"SELECT count(*) FROM change_log"_s).toLongLong(), logged + 1);
    // ChangeLog::verify still reports the log intact after the refused deletes and the new punch.
    QVERIFY(ChangeLog::verify(db()).intact());
}

void tst_AuditWindows::exceptionsListAndOpenTheRecord()
{
    // Three records: A12 on 3 March has only in1; B7 on 4 March has in1 17:00 and out1 08:00; B7
    // on 2 March runs from 08:00 to 12:00. Only the first two are listed, one line each, sorted by
    // employee.
    QVERIFY(addTimesheet(db(), u"A12"_s, QDate(2008, 3, 3), {u"08:00:00"_s}));
    QVERIFY(addTimesheet(db(), u"B7"_s, QDate(2008, 3, 4), {u"17:00:00"_s, u"08:00:00"_s}));
    QVERIFY(addTimesheet(db(), u"B7"_s, QDate(2008, 3, 2), {u"08:00:00"_s, u"12:00:00"_s}));

    ChildWindow *window = mServer->state.windows().show(u"Exceptions"_s);
    QVERIFY(window);
    QCOMPARE(window->windowTitle(), u"Exceptions"_s);
    auto *lines = child<QTreeWidget>(window, u"ListView1"_s);
    QCOMPARE(lines->topLevelItemCount(), 2);
    QCOMPARE(column(lines, 0), (QStringList{u"A12"_s, u"B7"_s}));
    QCOMPARE(column(lines, 1), (QStringList{u"03/03/2008"_s, u"04/03/2008"_s}));
    QCOMPARE(lines->topLevelItem(0)->text(2), u"in1 08:00:00 has no out1"_s);

    // PushButton2 opens the picked line's record in the editor. The editor is found by its window
    // name and shows that record's employee, date and in1.
    lines->setCurrentItem(lines->topLevelItem(1));
    press(window, u"PushButton2"_s);
    ChildWindow *editor = mServer->state.windows().find(u"AddTime"_s);
    QVERIFY(editor);
    QCOMPARE(child<QLineEdit>(editor, u"EmpID"_s)->text(), u"B7"_s);
    QCOMPARE(child<QDateEdit>(editor, u"rDate"_s)->text(), u"04/03/2008"_s);
    QCOMPARE(child<QLineEdit>(editor, u"In1"_s)->text(), u"17:00:00"_s);

    // A period without exceptions lists nothing.
    child<QDateEdit>(window, u"DTPicker1"_s)->setDate(QDate(2008, 3, 2));
    child<QDateEdit>(window, u"DTPicker2"_s)->setDate(QDate(2008, 3, 2));
    // Only 2 March lies in the period, and its record has no fault, so List shows nothing and
    // Label1 says so.
    press(window, u"PushButton1"_s);
    QCOMPARE(lines->topLevelItemCount(), 0);
    QCOMPARE(child<QLabel>(window, u"Label1"_s)->text(), u"Nothing to look at in this period."_s);
}

void tst_AuditWindows::exceptionsLatePunchesAcceptedOrDropped()
{
    QVERIFY(addEmployee(db(), u"A12"_s, u"Lopez"_s, u"Maria"_s));
    // A12's stored day has in1 07:00:00 and out1 07:00:30, so a punch at 07:00:20 falls between
    // the two.
    QVERIFY(addTimesheet(db(), u"A12"_s, QDate(2008, 3, 5), {u"07:00:00"_s, u"07:00:30"_s}));
    // Two late punches a terminal delivered: one more than five minutes ahead of the server's
    // clock, one a few seconds after a stored punch.
    const QString terminal = u"0123456789abcdef0123456789abcdef"_s;
    const QString ahead = u"11111111111111111111111111111111"_s;
    const QString close = u"22222222222222222222222222222222"_s;
    {
        // Both punches are delivered in one transaction with A12 locked, and committed once after
        // the loop. Their sequence numbers, 1 and 2, follow the loop order.
        Transaction transaction(db());
        QVERIFY(db().lockEmployees({u"A12"_s}));
        int sequence = 0;
        for (const auto &[id, time] :
             {std::pair(ahead, QTime(7, 30)), std::pair(close, QTime(7, 0, 20))}) {
            // With the clock at 07:05, 07:30 is 25 minutes ahead, and 07:00:20 is 20 seconds after
            // the stored 07:00:00. Each delivery comes back with outcome REVIEW.
            const std::optional<Delivery> delivery
                = deliverInTransaction(db(),
                                       mServer->clock,
                                       {id,
                                        terminal,
                                        ++sequence,
                                        u"A12"_s,
                                        QDateTime(QDate(2008, 3, 5), time).toMSecsSinceEpoch(),
                                        0,
                                        std::nullopt},
                                       LatePunchRules(),
                                       u"terminal 127.0.0.1 socket 1"_s);
            QVERIFY(delivery);
            QCOMPARE(delivery->outcome, u"REVIEW"_s);
        }
        QVERIFY(transaction.commit());
    }
    ChildWindow *window = mServer->state.windows().show(u"Exceptions"_s);
    QVERIFY(window);
    auto *late = child<QTreeWidget>(window, u"ListView2"_s);
    // ListView2 lists the late punches in delivery order. Column 4 gives the reason, here the
    // nearby stored punch within 60 seconds.
    QCOMPARE(late->topLevelItemCount(), 2);
    QCOMPARE(column(late, 0), (QStringList{u"A12"_s, u"A12"_s}));
    QCOMPARE(column(late, 2), (QStringList{u"05/03/2008 07:30:00"_s, u"05/03/2008 07:00:20"_s}));
    QCOMPARE(late->topLevelItem(1)->text(4),
             u"it is within 60 seconds of another punch at 07:00:00"_s);

    // The one close to a stored punch cannot go between 07:00:00 and 07:00:30 unseen by a
    // person, who accepts it: it goes where its time falls.
    late->setCurrentItem(late->topLevelItem(1));
    // PushButton4 accepts the picked punch without any box. It goes in as out1, and the former
    // out1, 07:00:30, moves to in2.
    press(window, u"PushButton4"_s);
    QVERIFY(mServer->dialogs.boxes.isEmpty());
    QCOMPARE(queryRows(db(), u"SELECT in1, out1, in2 FROM timesheet"_s),
             (QList<QVariantList>{{u"07:00:00"_s, u"07:00:20"_s, u"07:00:30"_s}}));
    QCOMPARE(late->topLevelItemCount(), 1);
    // The other is dropped.
    late->setCurrentItem(late->topLevelItem(0));
    // PushButton5 drops the 07:30 punch. The timesheet keeps its three slots and out2 stays empty,
    // while delivered_punch records DROPPED for seq 1 and ACCEPTED for seq 2.
    press(window, u"PushButton5"_s);
    QCOMPARE(late->topLevelItemCount(), 0);
    QCOMPARE(queryRows(db(), u"SELECT in1, out1, in2, out2 FROM timesheet"_s),
             (QList<QVariantList>{{u"07:00:00"_s, u"07:00:20"_s, u"07:00:30"_s, QVariant()}}));
    QCOMPARE(queryRows(db(), u"SELECT outcome FROM delivered_punch ORDER BY seq"_s),
             (QList<QVariantList>{{u"DROPPED"_s}, {u"ACCEPTED"_s}}));

    // Locked, the buttons do nothing but say so.
    mServer->state.setAdminLocked(true);
    // With the lock on, the press logs nothing more: there are still only the two delivered_punch
    // rows from the accept and the drop.
    press(window, u"PushButton4"_s);
    QCOMPARE(queryRows(db(),
                       u"SELECT count(*) FROM change_log WHERE table_name = "
                       "'delivered_punch'"_s)
                 .value(0)
                 .value(0)
                 .toInt(),
             2);
}

void tst_AuditWindows::exceptionsTodayIsNotOver()
{
    // Signed in this morning and still at work: nothing wrong yet.
    QVERIFY(addTimesheet(db(), u"A12"_s, QDate(2008, 3, 5), {u"07:05:00"_s}));
    // At 07:05 on 5 March, an in1 of today with no out1 is not listed.
    ChildWindow *window = mServer->state.windows().show(u"Exceptions"_s);
    QVERIFY(window);
    QCOMPARE(child<QTreeWidget>(window, u"ListView1"_s)->topLevelItemCount(), 0);
    // One second into 6 March, 5 March is over, and List now shows the open in1 as an exception.
    mServer->clock.set(2008, 3, 6, 0, 0, 1);
    press(window, u"PushButton1"_s);
    QCOMPARE(child<QTreeWidget>(window, u"ListView1"_s)->topLevelItemCount(), 1);
}

// An open list of exceptions follows punches and edits for the period it lists, the line picked
// staying picked.
void tst_AuditWindows::exceptionsFollowPunchesAndEdits()
{
    QVERIFY(addEmployee(db(), u"A12"_s, u"Lopez"_s, u"Maria"_s));
    // A12 signs in at 05:00 today, so nothing is listed for A12 yet. B7 on 3 March and C3 on 4
    // March each lack out1 and are listed.
    QVERIFY(addTimesheet(db(), u"A12"_s, QDate(2008, 3, 5), {u"05:00:00"_s}));
    QVERIFY(addTimesheet(db(), u"B7"_s, QDate(2008, 3, 3), {u"08:00:00"_s}));
    QVERIFY(addTimesheet(db(), u"C3"_s, QDate(2008, 3, 4), {u"08:00:00"_s}));

    ChildWindow *window = mServer->state.windows().show(u"Exceptions"_s);
    QVERIFY(window);
    auto *lines = child<QTreeWidget>(window, u"ListView1"_s);
    QCOMPARE(column(lines, 0), (QStringList{u"B7"_s, u"C3"_s}));
    // C3's line is picked, to check that it stays picked as lines come in above it.
    lines->setCurrentItem(lines->topLevelItem(1));
    // Another period in the boxes, not listed: the list follows the one it shows.
    child<QDateEdit>(window, u"DTPicker1"_s)->setDate(QDate(2008, 2, 1));
    child<QDateEdit>(window, u"DTPicker2"_s)->setDate(QDate(2008, 2, 29));

    // A punch out seventeen hours after the punch in.
    mServer->clock.set(2008, 3, 5, 22, 0);
    // At 22:00 this punch becomes A12's out1. 05:00 to 22:00 is 17 hours, over the 16 named in the
    // reason, so A12's line appears at the top.
    punchAtTheClock(u"A12"_s);
    QTRY_COMPARE(column(lines, 0), (QStringList{u"A12"_s, u"B7"_s, u"C3"_s}));
    QCOMPARE(lines->topLevelItem(0)->text(2), u"in1 to out1 lasts 17 hours, more than 16"_s);
    QCOMPARE(lines->currentItem()->text(0), u"C3"_s);
    QCOMPARE(child<QLabel>(window, u"Label1"_s)->text(),
             u"3 exceptions; a line opens its time record."_s);

    // B7's missing out put in with the editor: that line goes, the change by hand comes. The
    // slots left empty stay empty, so no "00:00:00" line comes with it.
    ChildWindow *editor = mServer->state.windows().show(u"AddTime"_s, {u"B7"_s, u"03/03/2008"_s});
    QVERIFY(editor);
    press(editor, u"edit"_s);
    child<QLineEdit>(editor, u"Out1"_s)->setText(u"16:00:00"_s);
    press(editor, u"edit"_s);
    // B7's line now gives the count of changes by hand and points to the change log, in place of
    // the missing out1, and the lines stay sorted by employee.
    QTRY_COMPARE(column(lines, 2),
                 (QStringList{u"in1 to out1 lasts 17 hours, more than 16"_s,
                              u"changed by hand once (see the change log)"_s,
                              u"in1 08:00:00 has no out1"_s}));
    QCOMPARE(column(lines, 0), (QStringList{u"A12"_s, u"B7"_s, u"C3"_s}));
    QCOMPARE(lines->currentItem()->text(0), u"C3"_s);
}

void tst_AuditWindows::exceptionsSlowToReadSayTheyAreBehind()
{
    QVERIFY(addEmployee(db(), u"A12"_s, u"Lopez"_s, u"Maria"_s));
    QVERIFY(addTimesheet(db(), u"A12"_s, QDate(2008, 3, 5), {u"05:00:00"_s}));
    QVERIFY(addTimesheet(db(), u"B7"_s, QDate(2008, 3, 3), {u"08:00:00"_s}));

    // Cast to Exceptions so setFollowLimit can be called. Only B7 is listed at first, since A12's
    // day is still today.
    auto *window = qobject_cast<Exceptions *>(mServer->state.windows().show(u"Exceptions"_s));
    QVERIFY(window);
    auto *lines = child<QTreeWidget>(window, u"ListView1"_s);
    auto *status = child<QLabel>(window, u"Label1"_s);
    QCOMPARE(column(lines, 0), QStringList{u"B7"_s});
    // Every list counts as one that takes long to read: punches must not wait on reading it
    // again.
    window->setFollowLimit(std::chrono::milliseconds(0));

    mServer->clock.set(2008, 3, 5, 22, 0);
    punchAtTheClock(u"A12"_s);
    const QString behind
        = u"Time records have changed since this list was read; List reads them again."_s;
    QCOMPARE(status->text(), behind);
    // A list read again by itself would say how many it holds by now.
    QTest::qWait(200);
    // 200 ms later the status still says the list is behind and only B7 is listed, so the window
    // has not read the records again by itself.
    QCOMPARE(status->text(), behind);
    QCOMPARE(column(lines, 0), QStringList{u"B7"_s});

    // List reads them.
    press(window, u"PushButton1"_s);
    QCOMPARE(column(lines, 0), (QStringList{u"A12"_s, u"B7"_s}));
    QCOMPARE(status->text(), u"2 exceptions; a line opens its time record."_s);
}

// QTEST_MAIN creates the application the widgets need and runs each private slot in turn, calling
// init before each one and cleanup after it.
QTEST_MAIN(tst_AuditWindows)
#include "tst_auditwindows.moc"
