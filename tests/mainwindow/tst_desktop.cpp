/*
 * Drives the real main window, with every library's windows registered, the way a person would use
 * it. Dialogs go through the server's seam: each box asked is appended to dialogs.boxes and
 * answered in turn from dialogs.answers. init builds a TestServer, registers the windows and seeds
 * employee E1 with one timesheet row, then shows and loads the main window. cleanup closes every
 * child window and runs deferred deletes before destroying the main window and then the server, so
 * the windows are gone before the state they read. Tests open windows by menu command number or
 * through the registry, find controls by object name, and check both the screen and the database.
 */
#include "admin/adminwindows.h"
#include "audit/auditwindows.h"
#include "desktop/childwindow.h"
#include "desktop/corewindows.h"
#include "desktop/mainwindow.h"
#include "desktop/taborder.h"
#include "employees/employee.h"
#include "employees/employeeswindows.h"
#include "payroll/payrollwindows.h"
#include "seams/dialogs.h"
#include "tests/support/testdatabase.h"
#include "timesheets/timesheetswindows.h"

#include <QAbstractSpinBox>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QInputDialog>
#include <QLayout>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;

// Registered so seam::Buttons can be a column of QTest data in boxesHaveACloseButtonOnly_data.
Q_DECLARE_METATYPE(seam::Buttons)

namespace {

// Runs pending deleteLater deletions at once. Without it, a closed window would live on until the
// event loop next ran, and QPointer checks such as !employee would still see it.
void flushDeletes()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// The save question the tests expect for a window with this title. Boxes are compared whole, so
// text, icon and buttons must all match too.
seam::Box saveTheChanges(const QString &title)
{
    return {u"Save the changes?"_s, title, seam::Icon::Question, seam::Buttons::YesNoCancel};
}

} // namespace

// The real windows of every library in the real main window, worked as a person would.
class TestDesktop : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void exitAsksAboutEachUnsavedWindow_data();
    void exitAsksAboutEachUnsavedWindow();
    void exitWithARefusedSaveKeepsRunning();
    void everyMenuHasAnAltKey();
    void editMenuWorksOnTheFocusedField();
    void ctrlF4AndEscCloseTheActiveWindowAskingFirst();
    void ctrlTabMovesBetweenWindows();
    void windowUsedLastComesBackAfterAMaximisedOneCloses();
    void tabFollowsTheLayout_data();
    void tabFollowsTheLayout();
    void boxesHaveACloseButtonOnly_data();
    void boxesHaveACloseButtonOnly();
    void inputBoxHasACloseButtonOnlyAndItsWholeTitle_data();
    void inputBoxHasACloseButtonOnlyAndItsWholeTitle();

private:
    // Returns false when no action named for that number exists, so callers can QVERIFY the result
    // instead of dereferencing null.
    bool triggerCommand(int id);
    // The open child window registered under this name, as the registry finds it; control() allows
    // for a null result.
    ChildWindow *window(const QString &name) const { return mServer->state.windows().find(name); }
    template<typename T>
    T *control(const QString &window, const QString &name) const;

    // mServer is declared before mWindow, so by default the window is destroyed first; cleanup
    // resets them explicitly in that same order.
    std::unique_ptr<TestServer> mServer;
    std::unique_ptr<MainWindow> mWindow;
};

void TestDesktop::init()
{
    mServer = std::make_unique<TestServer>();
    QVERIFY(mServer->state.database().isOpen());
    WindowRegistry &windows = mServer->state.windows();
    registerCoreWindows(windows);
    registerAdminWindows(windows);
    registerEmployeeWindows(windows);
    registerTimesheetWindows(windows);
    registerPayrollWindows(windows);
    registerAuditWindows(windows);
    // E1 with a regular wage of 10 and an overtime wage of 15, plus one 5 March 2008 row holding
    // only In1. That row gives AddTime something to edit and leaves out1 null unless a test saves
    // it.
    QVERIFY(addEmployee(mServer->state.database(),
                        u"E1"_s,
                        u"Lee"_s,
                        u"Ann"_s,
                        {{u"reg_wage"_s, 10.0}, {u"ot_wage"_s, 15.0}}));
    QVERIFY(addTimesheet(mServer->state.database(), u"E1"_s, QDate(2008, 3, 5), {u"08:00:00"_s}));
    mWindow = std::make_unique<MainWindow>(mServer->state);
    mWindow->show();
    mWindow->load();
    mServer->state.setAdminLocked(false);
}

void TestDesktop::cleanup()
{
    mServer->state.windows().closeAll();
    flushDeletes();
    mWindow.reset();
    mServer.reset();
}

bool TestDesktop::triggerCommand(int id)
{
    auto *command = mWindow->findChild<QAction *>(u"command%1"_s.arg(id));
    if (!command)
        return false;
    command->trigger();
    return true;
}

template<typename T>
T *TestDesktop::control(const QString &window, const QString &name) const
{
    ChildWindow *open = this->window(window);
    // A missing window or control gives null plus a warning naming both, so a failing test shows
    // which lookup went wrong.
    T *found = open ? open->findChild<T *>(name) : nullptr;
    if (!found)
        qWarning("no control %s in %s", qPrintable(name), qPrintable(window));
    return found;
}

void TestDesktop::exitAsksAboutEachUnsavedWindow_data()
{
    // Answers are given to the boxes in the order they are asked; a shorter list means fewer boxes
    // are expected.
    QTest::addColumn<QList<seam::Answer>>("answers");
    QTest::addColumn<bool>("exits");
    // When E2 is not stored, wage "10" is the value checked and only E1 exists; an empty Out 1
    // means the timesheet change was not stored.
    QTest::addColumn<QStringList>("stored"); // the employee's wage and the record's Out 1

    using A = seam::Answer;
    // AddTime is opened last and so stands in front: the first answer goes to the timesheet and
    // the second to the employee. "Yes, No" therefore stores Out 1 but not E2.
    QTest::newRow("Yes, Yes") << QList<A>{A::Yes, A::Yes} << true
                              << QStringList{u"20"_s, u"16:00:00"_s};
    QTest::newRow("No, No") << QList<A>{A::No, A::No} << true << QStringList{u"10"_s, QString()};
    QTest::newRow("Yes, No") << QList<A>{A::Yes, A::No} << true
                             << QStringList{u"10"_s, u"16:00:00"_s};
    // A Cancel on the first box ends the exit at once, so only one box is asked and nothing is
    // stored.
    QTest::newRow("Cancel") << QList<A>{A::Cancel} << false << QStringList{u"10"_s, QString()};
    QTest::newRow("No, Cancel") << QList<A>{A::No, A::Cancel} << false
                                << QStringList{u"10"_s, QString()};
}

// Exit asks about each window with changes not stored, the one in front first; a Cancel stops
// it with every window still open and asking again at the next try.
void TestDesktop::exitAsksAboutEachUnsavedWindow()
{
    QFETCH(QList<seam::Answer>, answers);
    QFETCH(bool, exits);
    QFETCH(QStringList, stored);

    // The following lines rely on this command having opened the Employee window.
    QVERIFY(triggerCommand(1024));
    QTest::mouseClick(control<QPushButton>(u"Employee"_s, u"PushButton1"_s), Qt::LeftButton);
    control<QLineEdit>(u"Employee"_s, u"emp_id"_s)->setText(u"E2"_s);
    control<QLineEdit>(u"Employee"_s, u"emp_lname"_s)->setText(u"Roe"_s);
    control<QLineEdit>(u"Employee"_s, u"emp_fname"_s)->setText(u"Rick"_s);
    control<QLineEdit>(u"Employee"_s, u"reg_wage"_s)->setText(u"20"_s);

    // Opens the seeded E1 row of 5 March 2008.
    QVERIFY(mServer->state.windows().show(u"AddTime"_s, {u"E1"_s, u"05/03/2008"_s}));
    // Clicking edit before changing Out1 is what makes the change count as unsaved.
    control<QPushButton>(u"AddTime"_s, u"edit"_s)->click();
    control<QLineEdit>(u"AddTime"_s, u"Out1"_s)->setText(u"16:00"_s);
    // A window with nothing to save is not asked about.
    QVERIFY(triggerCommand(1029));

    // Set just before close, so no earlier step can use up an answer.
    mServer->dialogs.answers = answers;
    QCOMPARE(mWindow->close(), exits);
    QCOMPARE(mWindow->isVisible(), !exits);
    QList<seam::Box> asked{saveTheChanges(u"Add/Edit/Delete Timesheet"_s),
                           saveTheChanges(u"Employee Form/Records"_s)};
    // Only as many boxes as answers were given: each answer closes one box, and a Cancel stops the
    // rest.
    QCOMPARE(mServer->dialogs.boxes, asked.mid(0, answers.size()));

    Database &db = mServer->state.database();
    QCOMPARE(queryValue(db, u"SELECT count(*) FROM employee"_s).toInt(),
             stored[0] == u"20"_s ? 2 : 1);
    if (stored[0] == u"20"_s)
        QCOMPARE(queryValue(db, u"SELECT reg_wage FROM employee WHERE emp_id = 'E2'"_s).toDouble(),
                 20.0);
    // A null out1 reads as an empty string, matching the QString() in the data.
    QCOMPARE(queryValue(db, u"SELECT out1 FROM timesheet"_s).toString(), stored[1]);
    // After a Cancel, both windows must still be open with their changes, ready to ask again.
    if (!exits) {
        QVERIFY(window(u"Employee"_s) && window(u"AddTime"_s));
        mServer->dialogs.clear();
        mServer->dialogs.answers = {seam::Answer::No, seam::Answer::No};
        QVERIFY(mWindow->close());
        // Each asked again, in the order they now stand.
        QCOMPARE(mServer->dialogs.boxes.size(), 2);
        // Sorted, because which window stands in front after the first attempt is not fixed; the
        // check is only that each window is asked once.
        QStringList titles;
        for (const seam::Box &box : std::as_const(mServer->dialogs.boxes)) {
            QVERIFY(box == saveTheChanges(box.title));
            titles << box.title;
        }
        titles.sort();
        QCOMPARE(titles, (QStringList{u"Add/Edit/Delete Timesheet"_s, u"Employee Form/Records"_s}));
    }
}

// "8am" is not accepted as a time. Answering Yes tries to save, an Invalid Time box follows as the
// second box, and close() fails with the window, its text and the database untouched.
void TestDesktop::exitWithARefusedSaveKeepsRunning()
{
    QVERIFY(mServer->state.windows().show(u"AddTime"_s, {u"E1"_s, u"05/03/2008"_s}));
    control<QPushButton>(u"AddTime"_s, u"edit"_s)->click();
    control<QLineEdit>(u"AddTime"_s, u"Out1"_s)->setText(u"8am"_s);
    mServer->dialogs.answers = {seam::Answer::Yes};
    QVERIFY(!mWindow->close());
    QVERIFY(mWindow->isVisible());
    QCOMPARE(mServer->dialogs.boxes.size(), 2);
    QCOMPARE(mServer->dialogs.boxes[1].title, u"Invalid Time"_s);
    QCOMPARE(control<QLineEdit>(u"AddTime"_s, u"Out1"_s)->text(), u"8am"_s);
    QVERIFY(queryValue(mServer->state.database(), u"SELECT out1 FROM timesheet"_s).isNull());
}

void TestDesktop::everyMenuHasAnAltKey()
{
    // Keys are lowercased first, so &F and &f count as the same Alt key.
    QSet<QChar> keys;
    for (QAction *menu : mWindow->menuBar()->actions()) {
        const QString text = menu->text();
        const qsizetype amp = text.indexOf(u'&');
        // An ampersand as the last character has no key after it and fails the check.
        QVERIFY2(amp >= 0 && amp + 1 < text.size(), qPrintable(text));
        // Each its own key: one Alt key cannot open two menus.
        const QChar key = text.at(amp + 1).toLower();
        QVERIFY2(!keys.contains(key), qPrintable(text));
        keys.insert(key);
    }
    // Exactly six menus, each with its own key.
    QCOMPARE(keys.size(), 6);
}

void TestDesktop::editMenuWorksOnTheFocusedField()
{
    QVERIFY(QTest::qWaitForWindowActive(mWindow.get()));
    auto action = [this](int id) {
        return mWindow->findChild<QAction *>(u"command%1"_s.arg(id));
    };
    // The edit actions are found by these command numbers, the same way triggerCommand finds the
    // window commands.
    const int undo = 57643, cut = 57635, copy = 57634, paste = 57637, selectAll = 57642;
    // Opened on E1 with the fields read-only; clicking PushButton1 is what makes them editable
    // further down.
    QVERIFY(mServer->state.windows().show(u"Employee"_s, {u"E1"_s, {}}));
    auto *lastName = control<QLineEdit>(u"Employee"_s, u"emp_lname"_s);
    auto *city = control<QLineEdit>(u"Employee"_s, u"city"_s);

    // A read-only field: copy and select, nothing that changes it.
    lastName->setFocus();
    // Focus arrives through the event loop, so the test waits for it rather than checking at once.
    QTRY_VERIFY(lastName->hasFocus());
    QVERIFY(action(copy)->isEnabled());
    QVERIFY(action(selectAll)->isEnabled());
    QVERIFY(!action(cut)->isEnabled());
    QVERIFY(!action(paste)->isEnabled());
    QVERIFY(!action(undo)->isEnabled());
    action(selectAll)->trigger();
    QCOMPARE(lastName->selectedText(), u"Lee"_s);
    // Cleared, so "Lee" on the clipboard can only have come from the copy below.
    QApplication::clipboard()->clear();
    action(copy)->trigger();
    QCOMPARE(QApplication::clipboard()->text(), u"Lee"_s);

    // An editable one: cut from one field, paste into another, undo the paste.
    QTest::mouseClick(control<QPushButton>(u"Employee"_s, u"PushButton1"_s), Qt::LeftButton);
    lastName->setText(u"Smith"_s);
    lastName->setFocus();
    QTRY_VERIFY(lastName->hasFocus());
    for (int id : {undo, cut, copy, paste, selectAll})
        QVERIFY2(action(id)->isEnabled(), qPrintable(QString::number(id)));
    action(selectAll)->trigger();
    action(cut)->trigger();
    // A cut empties the field and leaves the whole text on the clipboard.
    QCOMPARE(lastName->text(), QString());
    QCOMPARE(QApplication::clipboard()->text(), u"Smith"_s);
    city->setFocus();
    QTRY_VERIFY(city->hasFocus());
    action(paste)->trigger();
    QCOMPARE(city->text(), u"Smith"_s);
    // Undo acts on the focused city field and removes only the paste.
    action(undo)->trigger();
    QCOMPARE(city->text(), QString());

    // A button has the keyboard: nothing to edit.
    control<QPushButton>(u"Employee"_s, u"PushButton2"_s)->setFocus();
    // The actions' enabled state follows focus changes after they happen, so the test polls for
    // it.
    QTRY_VERIFY(!action(copy)->isEnabled());
    QVERIFY(!action(paste)->isEnabled());

    // A password is never copied out.
    QVERIFY(triggerCommand(1022));
    auto *password = control<QLineEdit>(u"LogIn"_s, u"Text1"_s);
    password->setText(u"secret"_s);
    password->setFocus();
    QTRY_VERIFY(password->hasFocus());
    QVERIFY(!action(copy)->isEnabled());
    QVERIFY(!action(cut)->isEnabled());
    QVERIFY(action(paste)->isEnabled());
}

void TestDesktop::ctrlF4AndEscCloseTheActiveWindowAskingFirst()
{
    QVERIFY(QTest::qWaitForWindowActive(mWindow.get()));
    // The same scenario runs twice from fresh windows, once closing with Ctrl+F4 and once with
    // Escape.
    for (const bool escape : {false, true}) {
        mServer->dialogs.clear();
        QPointer<ChildWindow> about = mServer->state.windows().show(u"About"_s);
        QPointer<ChildWindow> employee
            = mServer->state.windows().show(u"Employee"_s, {u"E1"_s, {}});
        QVERIFY(about && employee);
        auto *edit = control<QPushButton>(u"Employee"_s, u"PushButton3"_s);
        qobject_cast<Employee *>(employee.data())->enableEdit();
        edit->click();
        auto *wage = control<QLineEdit>(u"Employee"_s, u"emp_lname"_s);
        wage->setText(u"Leigh"_s);
        wage->setFocus();
        QTRY_VERIFY(wage->hasFocus());

        // Cancel: it stays; No: it goes, and the change with it.
        mServer->dialogs.answers = {seam::Answer::Cancel, seam::Answer::No};
        for (int round = 0; round < 2; ++round) {
            if (escape)
                QTest::keyClick(wage, Qt::Key_Escape);
            else
                QTest::keyClick(wage, Qt::Key_F4, Qt::ControlModifier);
            // Flushed after each press, so the employee QPointer turns null as soon as the window
            // is really deleted.
            flushDeletes();
        }
        // Two identical questions, one for each press.
        QCOMPARE(mServer->dialogs.boxes,
                 QList<seam::Box>(2, saveTheChanges(u"Employee Form/Records"_s)));
        QVERIFY(!employee);
        QVERIFY(about);
        // The database still holds Lee, so the No discarded "Leigh".
        QCOMPARE(
            queryValue(mServer->state.database(), u"SELECT emp_lname FROM employee"_s).toString(),
            u"Lee"_s);
        // With nothing unsaved it closes without a word.
        QTRY_VERIFY(mWindow->mdiArea()->activeSubWindow());
        // About comes to the front once Employee is gone, and the key goes to whatever holds focus
        // inside it.
        QCOMPARE(mWindow->mdiArea()->activeSubWindow()->widget(), about.data());
        QWidget *focus = QApplication::focusWidget();
        QVERIFY(focus);
        if (escape)
            QTest::keyClick(focus, Qt::Key_Escape);
        else
            QTest::keyClick(focus, Qt::Key_F4, Qt::ControlModifier);
        flushDeletes();
        QVERIFY(!about);
        // Still two boxes: closing About asked nothing.
        QCOMPARE(mServer->dialogs.boxes.size(), 2);
    }
}

void TestDesktop::ctrlTabMovesBetweenWindows()
{
    QVERIFY(QTest::qWaitForWindowActive(mWindow.get()));
    QMdiArea *area = mWindow->mdiArea();
    QList<ChildWindow *> opened;
    for (const QString &name : {u"About"_s, u"Terminals"_s, u"Employee"_s})
        opened << mServer->state.windows().show(name);
    // The window opened last is the active one.
    QCOMPARE(area->activeSubWindow()->widget(), opened[2]);
    QStringList visited;
    for (int i = 0; i < 3; ++i) {
        // Falls back to the main window when nothing holds focus, since keyClick needs a widget.
        QWidget *focus = QApplication::focusWidget() ? QApplication::focusWidget() : mWindow.get();
        QTest::keyClick(focus, Qt::Key_Tab, Qt::ControlModifier);
        QTRY_VERIFY(area->activeSubWindow());
        visited << area->activeSubWindow()->widget()->objectName();
    }
    // Every window once, and round to the first.
    QCOMPARE(QSet<QString>(visited.begin(), visited.end()).size(), 3);
    QCOMPARE(visited.last(), u"Employee"_s);
    QWidget *focus = QApplication::focusWidget() ? QApplication::focusWidget() : mWindow.get();
    // Three forward steps end at Employee, which is visited[2], so one backward step must reach
    // visited[1].
    QTest::keyClick(focus, Qt::Key_Tab, Qt::ControlModifier | Qt::ShiftModifier);
    QTRY_COMPARE(area->activeSubWindow()->widget()->objectName(), visited[1]);
}

void TestDesktop::windowUsedLastComesBackAfterAMaximisedOneCloses()
{
    QMdiArea *area = mWindow->mdiArea();
    // Three windows are opened before any is used.
    QVERIFY(triggerCommand(1035)); // the payroll window, opened first
    QVERIFY(triggerCommand(1036));
    QVERIFY(triggerCommand(1038));
    // Each child window sits inside a QMdiSubWindow as its parent, which is what the MDI area
    // activates and stacks.
    auto frameOf = [this](const QString &name) {
        return qobject_cast<QMdiSubWindow *>(window(name)->parentWidget());
    };
    // The employee table is used, then the terminals list is maximised and closed.
    area->setActiveSubWindow(frameOf(u"EmpTable"_s));
    QMdiSubWindow *big = frameOf(u"Terminals"_s);
    area->setActiveSubWindow(big);
    big->showMaximized();
    big->close();
    flushDeletes();
    QTRY_VERIFY(area->activeSubWindow());
    // After the maximised window closes, the window used last comes back, not the payroll window
    // opened first, and it ends on top of the stacking order.
    QCOMPARE(area->activeSubWindow(), frameOf(u"EmpTable"_s));
    QCOMPARE(area->subWindowList(QMdiArea::StackingOrder).last(), frameOf(u"EmpTable"_s));
}

void TestDesktop::tabFollowsTheLayout_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("expected"); // the whole order, where it is known by name
    // Rows with an empty list check only reading order and that each stop appears once.
    QTest::newRow("log-in") << u"LogIn"_s << QStringList();
    QTest::newRow("employee record") << u"Employee"_s << QStringList();
    // Opened on a record: "Save" is disabled and Tab passes it by.
    QTest::newRow("time record editor") << u"AddTime"_s
                                        << QStringList{u"In1"_s,
                                                       u"Out1"_s,
                                                       u"In2"_s,
                                                       u"Out2"_s,
                                                       u"In3"_s,
                                                       u"Out3"_s,
                                                       u"New"_s,
                                                       u"Prev"_s,
                                                       u"Neks"_s,
                                                       u"EmpID"_s,
                                                       u"rDate"_s,
                                                       u"Srch"_s,
                                                       u"edit"_s,
                                                       u"cancel"_s};
    QTest::newRow("payroll") << u"Payroll"_s << QStringList();
}

// Tab from the window's start visits its fields and buttons in reading order, each once.
void TestDesktop::tabFollowsTheLayout()
{
    QFETCH(QString, name);
    QFETCH(QStringList, expected);

    // Every row opens with the same E1 and date arguments.
    ChildWindow *window = mServer->state.windows().show(name, {u"E1"_s, u"05/03/2008"_s});
    QVERIFY(window);
    mWindow->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(mWindow.get()));
    // A part of a date picker or a box stands for the whole.
    const auto stopOf = [window](QWidget *focused) {
        for (QWidget *up = focused; up && up != window; up = up->parentWidget()) {
            if (qobject_cast<QAbstractSpinBox *>(up) || qobject_cast<QComboBox *>(up))
                return up;
        }
        return focused;
    };
    // Focus starts on the window itself, so the first Tab lands on its first stop.
    window->setFocus();
    QList<QWidget *> visited;
    // The walk ends when focus leaves the window, is lost, or reaches a stop already seen; the
    // bound of 100 only stops a walk that would otherwise never end.
    for (int step = 0; step < 100; ++step) {
        QWidget *focused = QApplication::focusWidget();
        QVERIFY(focused);
        QTest::keyClick(focused, Qt::Key_Tab);
        QWidget *next = stopOf(QApplication::focusWidget());
        // A date picker takes Tab from its day to its month and year first.
        if (!visited.isEmpty() && next == visited.last())
            continue;
        if (!next || !window->isAncestorOf(next) || visited.contains(next))
            break;
        visited << next;
    }
    QStringList names;
    for (const QWidget *stop : std::as_const(visited))
        names << stop->objectName();
    // Needs at least three stops, so a window where Tab goes nowhere fails; the message lists the
    // stops that were reached.
    QVERIFY2(visited.size() >= 3, qPrintable(name + u": "_s + names.join(u", "_s)));
    names.clear();
    for (qsizetype i = 0; i < visited.size(); ++i) {
        names << visited[i]->objectName();
        if (i > 0) {
            // Each stop must not come before the one before it in readsBefore's order within the
            // window.
            QVERIFY2(!readsBefore(visited[i], visited[i - 1], window),
                     qPrintable(u"%1: Tab goes from %2 back to %3"_s.arg(
                         name, visited[i - 1]->objectName(), visited[i]->objectName())));
        }
    }
    if (!expected.isEmpty())
        QCOMPARE(names.join(u", "_s), expected.join(u", "_s));
}

void TestDesktop::boxesHaveACloseButtonOnly_data()
{
    QTest::addColumn<seam::Buttons>("buttons");
    QTest::addColumn<bool>("shownWithoutWaiting");
    // Made but never shown: the flags checked are the ones the box asks for.
    QTest::newRow("OK") << seam::Buttons::Ok << false;
    QTest::newRow("Yes/No") << seam::Buttons::YesNo << false;
    QTest::newRow("Yes/No/Cancel") << seam::Buttons::YesNoCancel << false;
    // Opened without waiting for an answer and found under the object name "messageBox", so the
    // flags checked are those in force once shown.
    QTest::newRow("notice left open") << seam::Buttons::Ok << true;
}

// The frame a window manager draws follows these flags: a title and a close button, no
// minimise or maximise button, also once the box is shown. Some window managers draw their
// buttons whatever the flags say and go by the size hints instead: a box of a fixed size is
// not maximised there.
void TestDesktop::boxesHaveACloseButtonOnly()
{
    QFETCH(seam::Buttons, buttons);
    QFETCH(bool, shownWithoutWaiting);

    const seam::Box box{u"Employee E1 saved"_s, u"Saved"_s, seam::Icon::Information, buttons};
    seam::QtDialogs dialogs;
    std::unique_ptr<QMessageBox> made;
    std::shared_ptr<seam::OpenBox> open;
    QMessageBox *messageBox = nullptr;
    if (shownWithoutWaiting) {
        open = dialogs.openBox(mWindow.get(), box, nullptr);
        messageBox = mWindow->findChild<QMessageBox *>(u"messageBox"_s);
        QVERIFY(messageBox);
        QVERIFY(messageBox->isVisible());
    } else {
        made.reset(seam::QtDialogs::makeMessageBox(mWindow.get(), box));
        messageBox = made.get();
    }
    const Qt::WindowFlags flags = messageBox->windowFlags();
    // The window type must be exactly Dialog, not a tool window or a sheet.
    QCOMPARE(flags & Qt::WindowType_Mask, Qt::Dialog);
    // Asked for by the box as made; once shown, the flags the platform went by.
    QVERIFY(shownWithoutWaiting || flags.testFlag(Qt::CustomizeWindowHint));
    QVERIFY(flags.testFlag(Qt::WindowTitleHint));
    QVERIFY(flags.testFlag(Qt::WindowCloseButtonHint));
    QVERIFY(!flags.testFlag(Qt::WindowMinimizeButtonHint));
    QVERIFY(!flags.testFlag(Qt::WindowMaximizeButtonHint));
    QVERIFY(!flags.testFlag(Qt::WindowContextHelpButtonHint));
    QCOMPARE(messageBox->windowTitle(), u"Saved"_s);
    // Shown so the layout settles its size. A non-empty minimum equal to both the maximum and the
    // current size means the box is fixed.
    messageBox->show();
    QVERIFY(!messageBox->minimumSize().isEmpty());
    QCOMPARE(messageBox->maximumSize(), messageBox->minimumSize());
    QCOMPARE(messageBox->size(), messageBox->minimumSize());
    // The open box is closed so it does not outlive the test.
    if (open)
        open->close();
}

void TestDesktop::inputBoxHasACloseButtonOnlyAndItsWholeTitle_data()
{
    QTest::addColumn<QString>("title");
    QTest::newRow("terminal's server") << u"Connect to Remote Server"_s;
    // Wider than the prompt and the field: only the title's room keeps it whole.
    QTest::newRow("title wider than the content")
        << u"Please Enter the Name of the Employee You Are Looking For"_s;
}

void TestDesktop::inputBoxHasACloseButtonOnlyAndItsWholeTitle()
{
    QFETCH(QString, title);
    std::unique_ptr<QInputDialog> box(seam::QtDialogs::makeInputBox(
        mWindow.get(), u"Please Enter the Server's IP Address"_s, title, QString()));
    const Qt::WindowFlags flags = box->windowFlags();
    QVERIFY(flags.testFlag(Qt::WindowCloseButtonHint));
    QVERIFY(!flags.testFlag(Qt::WindowMinimizeButtonHint));
    QVERIFY(!flags.testFlag(Qt::WindowMaximizeButtonHint));
    // Its frame draws the title in bold beside an icon and the close button: wide enough not
    // to cut it.
    QFont bold = box->font();
    bold.setBold(true);
    // The bold title's width plus room for three lines of text, for the icon and the close button.
    // For example, a title 300 pixels wide in bold with a line height of 16 needs 348.
    const int needed
        = QFontMetrics(bold).horizontalAdvance(title) + 3 * box->fontMetrics().height();
    box->show();
    QVERIFY2(box->width() >= needed, qPrintable(u"%1 < %2"_s.arg(box->width()).arg(needed)));
    // Fixed once laid out, as a message box is, and still with room for all it holds.
    QCOMPARE(box->maximumSize(), box->minimumSize());
    QCOMPARE(box->size(), box->minimumSize());
    QVERIFY(box->width() >= box->layout()->minimumSize().width());
    QVERIFY(box->height() >= box->layout()->minimumSize().height());
    // Hidden before the box is destroyed at the end of the scope.
    box->hide();
}

QTEST_MAIN(TestDesktop)
#include "tst_desktop.moc"
