/*
 * Drives the employee grid window against a test database and checks its headings, its cell text,
 * and moving through rows with the first and second push buttons. It also checks the warnings at
 * either end, reading more rows as the grid scrolls, and changes made in the other employee
 * windows. Each case gets a fresh TestServer in init, whose database must be open and whose
 * employee windows are registered before open() shows the window by name and finds its grid,
 * DataGrid1. Message boxes are checked against the list the server's dialogs record, not on
 * screen. cleanup closes every window and runs deferred deletes before the server goes, so no
 * window outlives its database.
 */
#include "desktop/mainwindow.h"
#include "employees/employeeswindows.h"
#include "employees/emptable.h"
#include "tests/support/testdatabase.h"

#include <QHeaderView>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QScrollBar>
#include <QTableView>
#include <QTest>
#include <QTextDocument>
#include <QToolButton>
#include <QTreeWidget>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

// Expected box for stepping back before the first row; it is compared whole with the recorded
// boxes, so text, title, icon and buttons must all match.
const seam::Box Bof{
    u"You're At The First Record"_s, u"BOF Reached"_s, seam::Icon::Exclamation, seam::Buttons::Ok};
// The matching box for stepping forward past the last row.
const seam::Box Eof{
    u"You're At The Last Record"_s, u"EOF Reached"_s, seam::Icon::Exclamation, seam::Buttons::Ok};

} // namespace

// Cases run by QTest, each with a fresh server. mWindow is a QPointer so a test can see the window
// deleted after it closes, while mGrid is a plain pointer that is valid only while that window
// lives.
class TestEmpTable : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void headingsAndRows();
    void oneEmployeeWarnsAtFirstPress();
    void walkingBothEnds();
    void gridClickMovesThePosition();
    void emptyTableOnlyWarns();
    void databaseNotOpen();
    void gridReadsAsItIsScrolled();
    void nextReadsOnToTheLastEmployee();
    void gridFollowsTheOtherEmployeeWindows();
    void everyColumnShowsAtTheDefaultSize();

private:
    EmpTable *open();
    void press(const QString &button);
    int currentRow() const;
    Database &db() { return mServer->state.database(); }

    std::unique_ptr<TestServer> mServer;
    QPointer<EmpTable> mWindow;
    QTableView *mGrid = nullptr;
};

void TestEmpTable::init()
{
    mServer = std::make_unique<TestServer>();
    // Checked first so that a failed setup cannot pass as an empty table.
    QVERIFY(mServer->state.database().isOpen());
    // Registration must come before any show() by name, which is how open() and the cross-window
    // test reach each window.
    registerEmployeeWindows(mServer->state.windows());
}

void TestEmpTable::cleanup()
{
    mServer->state.windows().closeAll();
    // Closed windows are deleted later; flushing deferred deletes here destroys them while the
    // server and its database still exist.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    mServer.reset();
}

EmpTable *TestEmpTable::open()
{
    // qobject_cast yields null if the name gives no window or another type of window.
    mWindow = qobject_cast<EmpTable *>(mServer->state.windows().show(u"EmpTable"_s));
    mGrid = mWindow ? mWindow->findChild<QTableView *>(u"DataGrid1"_s) : nullptr;
    // Non-null only when both the window and its grid were found, so QVERIFY(open()) stops a test
    // early.
    return mGrid ? mWindow.data() : nullptr;
}

void TestEmpTable::press(const QString &button)
{
    // The button is found by object name; the window must be open, since mWindow is used
    // unchecked.
    QTest::mouseClick(mWindow->findChild<QPushButton *>(button), Qt::LeftButton);
}

// The grid's current row, -1 when none is current.
int TestEmpTable::currentRow() const
{
    const QModelIndex current = mGrid->currentIndex();
    // A current index whose row is not selected also counts as none, so a position off either end
    // reads as -1 even when the view still holds an index.
    if (!current.isValid() || !mGrid->selectionModel()->isRowSelected(current.row()))
        return -1;
    return current.row();
}

void TestEmpTable::headingsAndRows()
{
    // One fully filled employee, and one (B2) with a NULL first name and no optional fields.
    QVERIFY(addEmployee(db(),
                        u"A1"_s,
                        u"Doe"_s,
                        u"Jane"_s,
                        {{u"emp_mname"_s, u"Lee"_s},
                         {u"emp_sex"_s, u"Female"_s},
                         {u"emp_dob"_s, QDate(1980, 1, 31)},
                         {u"emp_address"_s, u"1 Main St"_s},
                         {u"emp_apt"_s, u"4B"_s},
                         {u"city"_s, u"Manila"_s},
                         {u"emp_state"_s, u"NCR"_s},
                         {u"zip"_s, u"1000"_s},
                         {u"reg_wage"_s, 12.5},
                         {u"sss"_s, u"99-1"_s}}));
    QVERIFY(addEmployee(db(), u"B2"_s, u"Roe"_s, QVariant()));
    QVERIFY(open());
    // Opening on a working database raises no box.
    QCOMPARE(mServer->dialogs.boxes.size(), 0);

    const QAbstractItemModel *model = mGrid->model();
    QStringList headings;
    for (int c = 0; c < model->columnCount(); ++c)
        headings << model->headerData(c, Qt::Horizontal).toString();
    // Eleven columns; reg_wage and sss, set above, are not among them.
    QCOMPARE(headings,
             (QStringList{u"Employee ID"_s,
                          u"Last Name"_s,
                          u"First Name"_s,
                          u"Middle Name"_s,
                          u"Sex"_s,
                          u"Birth Date"_s,
                          u"Address"_s,
                          u"Apartment"_s,
                          u"City"_s,
                          u"State"_s,
                          u"Zip"_s}));

    QCOMPARE(model->rowCount(), 2);
    QStringList first;
    for (int c = 0; c < model->columnCount(); ++c)
        first << model->index(0, c).data().toString();
    // The birth date 1980-01-31 comes out as day/month/year, 31/01/1980.
    QCOMPARE(first,
             (QStringList{u"A1"_s,
                          u"Doe"_s,
                          u"Jane"_s,
                          u"Lee"_s,
                          u"Female"_s,
                          u"31/01/1980"_s,
                          u"1 Main St"_s,
                          u"4B"_s,
                          u"Manila"_s,
                          u"NCR"_s,
                          u"1000"_s}));
    // NULL shows as empty.
    QCOMPARE(model->index(1, 2).data().toString(), QString());
    // Column 5 is Birth Date, which B2 never had.
    QCOMPARE(model->index(1, 5).data().toString(), QString());

    QCOMPARE(mGrid->editTriggers(), QAbstractItemView::NoEditTriggers);
    // The first row is current as soon as the window opens.
    QCOMPARE(currentRow(), 0);
}

void TestEmpTable::oneEmployeeWarnsAtFirstPress()
{
    QVERIFY(addEmployee(db(), u"A1"_s, u"Doe"_s, u"Jane"_s));
    QVERIFY(open());
    QCOMPARE(currentRow(), 0);

    // PushButton1 steps back; from row 0 it warns with Bof and leaves no row current.
    press(u"PushButton1"_s);
    QCOMPARE(mServer->dialogs.boxes, QList<seam::Box>{Bof});
    QCOMPARE(currentRow(), -1);
    // PushButton2 steps forward; from off the start it returns to row 0 without a box.
    press(u"PushButton2"_s);
    QCOMPARE(currentRow(), 0);
    QCOMPARE(mServer->dialogs.boxes.size(), 1);

    // With one employee, row 0 is also the last, so stepping forward now warns Eof.
    press(u"PushButton2"_s);
    QCOMPARE(mServer->dialogs.boxes, (QList<seam::Box>{Bof, Eof}));
    QCOMPARE(currentRow(), -1);
}

void TestEmpTable::walkingBothEnds()
{
    for (const QString &id : {u"A1"_s, u"A2"_s, u"A3"_s})
        QVERIFY(addEmployee(db(), id, u"Doe"_s, u"Jane"_s));
    QVERIFY(open());

    // Three rows: two forward presses reach row 2, the last, with no warning.
    press(u"PushButton2"_s);
    QCOMPARE(currentRow(), 1);
    press(u"PushButton2"_s);
    QCOMPARE(currentRow(), 2);
    QCOMPARE(mServer->dialogs.boxes.size(), 0);

    // Past the last row, and a further press stays there and warns again.
    press(u"PushButton2"_s);
    press(u"PushButton2"_s);
    QCOMPARE(mServer->dialogs.boxes, (QList<seam::Box>{Eof, Eof}));
    QCOMPARE(currentRow(), -1);
    // From off the end, one step back returns to the last row, 2.
    press(u"PushButton1"_s);
    QCOMPARE(currentRow(), 2);

    // Clearing the recorded boxes makes the next checks count only the walk back.
    mServer->dialogs.clear();
    press(u"PushButton1"_s);
    press(u"PushButton1"_s);
    QCOMPARE(currentRow(), 0);
    QCOMPARE(mServer->dialogs.boxes.size(), 0);
    // From row 0 the first press warns and leaves -1, and the second, from off the start, warns
    // again.
    press(u"PushButton1"_s);
    press(u"PushButton1"_s);
    QCOMPARE(mServer->dialogs.boxes, (QList<seam::Box>{Bof, Bof}));
    press(u"PushButton2"_s);
    QCOMPARE(currentRow(), 0);

    // PushButton3 closes the window; once deferred deletes run, the QPointer is null.
    press(u"PushButton3"_s);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!mWindow);
}

void TestEmpTable::gridClickMovesThePosition()
{
    for (const QString &id : {u"A1"_s, u"A2"_s, u"A3"_s})
        QVERIFY(addEmployee(db(), id, u"Doe"_s, u"Jane"_s));
    QVERIFY(open());
    // Setting the grid's current index to row 2 moves the window's position too, so the next
    // forward press warns at once.
    mGrid->setCurrentIndex(mGrid->model()->index(2, 1));
    QCOMPARE(currentRow(), 2);
    press(u"PushButton2"_s);
    QCOMPARE(mServer->dialogs.boxes, QList<seam::Box>{Eof});
    // From off the end, two steps back go to row 2 and then row 1.
    press(u"PushButton1"_s);
    press(u"PushButton1"_s);
    QCOMPARE(currentRow(), 1);
}

void TestEmpTable::emptyTableOnlyWarns()
{
    // With no employees the grid still has all eleven columns.
    QVERIFY(open());
    QCOMPARE(mGrid->model()->rowCount(), 0);
    QCOMPARE(mGrid->model()->columnCount(), 11);
    // On an empty table every press warns, Bof going back and Eof going forward, and the window
    // stays open.
    press(u"PushButton1"_s);
    press(u"PushButton2"_s);
    press(u"PushButton2"_s);
    QCOMPARE(mServer->dialogs.boxes, (QList<seam::Box>{Bof, Eof, Eof}));
    QVERIFY(mWindow);
}

void TestEmpTable::databaseNotOpen()
{
    // The database is closed before the window opens.
    mServer->state.database().close();
    QVERIFY(open()); // the window stays open
    // A single box with no icon is shown, and the grid then opens with no rows.
    QCOMPARE(mServer->dialogs.boxes,
             (QList<seam::Box>{{u"Could not open database ..."_s,
                                u"Horaline Server"_s,
                                seam::Icon::None,
                                seam::Buttons::Ok}}));
    QCOMPARE(mGrid->model()->rowCount(), 0);
    // Next then acts as it does on an empty table and warns Eof.
    press(u"PushButton2"_s);
    QCOMPARE(mServer->dialogs.last(), Eof);
}

namespace {

// Employees E1000, E1001, ... in key order.
bool addEmployees(Database &db, int count)
{
    // A recursive CTE counts i from 0 up to the bound count - 1, so count rows go in with one
    // statement; count 3 gives E1000, E1001, E1002 with Last0 to Last2 and First0 to First2.
    return execSql(db,
                   u"INSERT INTO employee (emp_id, emp_lname, emp_fname) "
                   "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < ?) "
                   "SELECT 'E' || (1000 + i), 'Last' || i, 'First' || i FROM n"_s,
                   {count - 1});
}

} // namespace

void TestEmpTable::gridReadsAsItIsScrolled()
{
    // Enough rows that the grid should not read them all at open.
    const int employees = 2000;
    QVERIFY(addEmployees(db(), employees));
    QVERIFY(open());
    QAbstractItemModel *model = mGrid->model();
    const int first = model->rowCount();
    QVERIFY(first > 0);
    QVERIFY2(first < employees, "every employee was read at open");
    // The first batch is read in key order, so its last row is E(1000 + first - 1).
    QCOMPARE(model->index(first - 1, 0).data().toString(), u"E%1"_s.arg(1000 + first - 1));

    // Added after the window opened: never shown.
    QVERIFY(addEmployee(db(), u"LATE"_s, u"x"_s, u"y"_s));
    // Each scroll to the bottom reads more, until every employee of the open is there.
    int scrolls = 0;
    // The scroll count is capped at the employee count so a grid that stopped reading cannot loop
    // forever; each pass must still add rows.
    while (model->rowCount() < employees && scrolls < employees) {
        const int before = model->rowCount();
        mGrid->scrollToBottom();
        QCoreApplication::processEvents();
        QVERIFY2(model->rowCount() > before, "scrolling to the bottom read nothing more");
        ++scrolls;
    }
    QCOMPARE(model->rowCount(), employees);
    QVERIFY(scrolls > 0);
    // Once all are read, one more scroll adds no row, and the count holds at 2000.
    mGrid->scrollToBottom();
    QCoreApplication::processEvents();
    QCOMPARE(model->rowCount(), employees);
    // The last row is E2999 with Last1999, from 1000 + 1999 and index 1999.
    QCOMPARE(model->index(employees - 1, 0).data().toString(), u"E%1"_s.arg(1000 + employees - 1));
    QCOMPARE(model->index(employees - 1, 1).data().toString(), u"Last%1"_s.arg(employees - 1));
    QCOMPARE(mServer->dialogs.boxes.size(), 0);
}

void TestEmpTable::nextReadsOnToTheLastEmployee()
{
    const int employees = 300;
    QVERIFY(addEmployees(db(), employees));
    QVERIFY(open());
    // Fewer rows are read at open than exist, so the forward presses below must read further rows.
    QVERIFY(mGrid->model()->rowCount() < employees);
    // 299 presses from row 0 reach row 299, the last.
    for (int i = 1; i < employees; ++i)
        press(u"PushButton2"_s);
    QCOMPARE(currentRow(), employees - 1);
    QCOMPARE(mGrid->model()->index(currentRow(), 0).data().toString(),
             u"E%1"_s.arg(1000 + employees - 1));
    QCOMPARE(mServer->dialogs.boxes.size(), 0);
    // Only the press past the last row warns.
    press(u"PushButton2"_s);
    QCOMPARE(mServer->dialogs.boxes, QList<seam::Box>{Eof});
    QCOMPARE(currentRow(), -1);
    press(u"PushButton1"_s);
    QCOMPARE(currentRow(), employees - 1);
}

void TestEmpTable::gridFollowsTheOtherEmployeeWindows()
{
    for (const QString &id : {u"A1"_s, u"A2"_s, u"A3"_s})
        QVERIFY(addEmployee(db(), id, u"Doe"_s, u"Jane"_s));
    QVERIFY(open());
    // Row 1 is made current before the other windows change the table.
    press(u"PushButton2"_s);
    QCOMPARE(currentRow(), 1);
    // Collects column 0 of every grid row, in order.
    const auto ids = [this] {
        QStringList shown;
        for (int r = 0; r < mGrid->model()->rowCount(); ++r)
            shown << mGrid->model()->index(r, 0).data().toString();
        return shown;
    };

    // An employee saved in the record window appears, the position staying where it was.
    ChildWindow *record = mServer->state.windows().show(u"Employee"_s);
    QVERIFY(record);
    // In the record window PushButton1 is pressed before the fields are filled, and PushButton2
    // then saves.
    QTest::mouseClick(record->findChild<QPushButton *>(u"PushButton1"_s), Qt::LeftButton);
    record->findChild<QLineEdit *>(u"emp_id"_s)->setText(u"C4"_s);
    record->findChild<QLineEdit *>(u"emp_lname"_s)->setText(u"Cruz"_s);
    record->findChild<QLineEdit *>(u"emp_fname"_s)->setText(u"Carl"_s);
    QTest::mouseClick(record->findChild<QPushButton *>(u"PushButton2"_s), Qt::LeftButton);
    QVERIFY(mServer->dialogs.boxes.isEmpty());
    // The new ID C4 joins at the end, and row 1 stays current.
    QCOMPARE(ids(), (QStringList{u"A1"_s, u"A2"_s, u"A3"_s, u"C4"_s}));
    QCOMPARE(currentRow(), 1);

    // One deleted in the search window goes.
    ChildWindow *search = mServer->state.windows().show(u"SearchID"_s);
    QVERIFY(search);
    search->findChild<QLineEdit *>(u"Srch_Emp_ID"_s)->setText(u"A1"_s);
    QTest::mouseClick(search->findChild<QPushButton *>(u"PushButton1"_s), Qt::LeftButton);
    auto *found = search->findChild<QTreeWidget *>(u"ListView1"_s);
    QCOMPARE(found->topLevelItemCount(), 1);
    found->topLevelItem(0)->setSelected(true);
    // The queued Yes answers the prompt that PushButton4 raises.
    mServer->dialogs.answers << seam::Answer::Yes;
    QTest::mouseClick(search->findChild<QToolButton *>(u"PushButton4"_s), Qt::LeftButton);
    // A1 is gone and the rows below it move up; the current row index stays 1, which now holds A3.
    QCOMPARE(ids(), (QStringList{u"A2"_s, u"A3"_s, u"C4"_s}));
    QCOMPARE(currentRow(), 1);
}

void TestEmpTable::everyColumnShowsAtTheDefaultSize()
{
    // A shop's employees with full addresses, in a main window of its usual size.
    for (int i = 1; i <= 12; ++i) {
        QVERIFY(addEmployee(db(),
                            u"EMP-%1"_s.arg(i, 4, 10, QLatin1Char('0')),
                            u"Villanueva-Santos"_s,
                            u"Maria Cristina"_s,
                            {{u"emp_mname"_s, u"Dela Cruz"_s},
                             {u"emp_sex"_s, u"Female"_s},
                             {u"emp_dob"_s, QDate(1988, 4, 22)},
                             {u"emp_address"_s, u"1234 Mabini Street, Barangay San Roque"_s},
                             {u"emp_apt"_s, u"Unit 12-B"_s},
                             {u"city"_s, u"Quezon City"_s},
                             {u"emp_state"_s, u"Metro Manila"_s},
                             {u"zip"_s, u"1100"_s}}));
    }
    // A real main window, shown and exposed, so the table opens as a subwindow of its MDI area at
    // its true size.
    MainWindow main(mServer->state);
    main.resize(1024, 720);
    main.show();
    QVERIFY(QTest::qWaitForWindowExposed(&main));
    QVERIFY(open());
    auto *frame = qobject_cast<QMdiSubWindow *>(mWindow->parentWidget());
    QVERIFY(frame);
    // The subwindow fits inside the MDI viewport of a 1024 by 720 main window.
    QVERIFY(main.mdiArea()->viewport()->rect().contains(frame->geometry()));

    // State and Zip need no scrolling sideways; a long address is cut, its tool tip whole.
    QHeaderView *header = mGrid->horizontalHeader();
    // All sections together fit in the viewport, which is why the horizontal scroll bar's maximum
    // must be 0.
    QVERIFY2(header->length() <= mGrid->viewport()->width(),
             qPrintable(u"%1 > %2"_s.arg(header->length()).arg(mGrid->viewport()->width())));
    QCOMPARE(mGrid->horizontalScrollBar()->maximum(), 0);
    const QAbstractItemModel *model = mGrid->model();
    for (int c = 0; c < model->columnCount(); ++c) {
        const QString heading = model->headerData(c, Qt::Horizontal).toString();
        // No column is narrower than its size hint; a failure names the heading of the column.
        QVERIFY2(header->sectionSize(c) >= header->sectionSizeHint(c), qPrintable(heading));
    }
    // What a tool tip shows: markup is drawn, so a cell's text must reach the eye as typed.
    const auto shown = [](const QVariant &tip) {
        // Renders the tip as HTML and returns the plain text a reader would see.
        QTextDocument document;
        document.setHtml(tip.toString());
        return document.toPlainText();
    };
    // Column 6 is Address, and its tip holds the whole text.
    QCOMPARE(shown(model->index(0, 6).data(Qt::ToolTipRole)),
             u"1234 Mabini Street, Barangay San Roque"_s);
    // Closing the window here makes the next open read the table again, with the added row.
    mServer->state.windows().closeAll();

    // If this were rendered as HTML, the tags would drop out of the plain text, so the comparison
    // passes only when the tip shows the markup as typed.
    const QString markup = u"<img src=x width=400 height=300> <b>Big</b> Street"_s;
    QVERIFY(addEmployee(db(), u"EMP-0013"_s, u"Reyes"_s, u"Ana"_s, {{u"emp_address"_s, markup}}));
    QVERIFY(open());
    model = mGrid->model();
    int row = -1;
    // The row is found by its ID; row stays -1 if it is absent.
    for (int r = 0; r < model->rowCount(); ++r) {
        if (model->index(r, 0).data().toString() == u"EMP-0013"_s)
            row = r;
    }
    QVERIFY(row >= 0);
    QCOMPARE(shown(model->index(row, 6).data(Qt::ToolTipRole)), markup);
    mServer->state.windows().closeAll();
}

// QTEST_MAIN supplies main() with an application object, which the widgets need.
QTEST_MAIN(TestEmpTable)
#include "tst_emptable.moc"
