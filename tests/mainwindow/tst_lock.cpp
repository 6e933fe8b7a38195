#include "admin/adminpasswindow.h"
#include "admin/adminwindows.h"
#include "audit/auditwindows.h"
#include "audit/changelogwindow.h"
#include "audit/closeperiodwindow.h"
#include "audit/exceptionswindow.h"
#include "desktop/childwindow.h"
#include "desktop/corewindows.h"
#include "desktop/mainwindow.h"
#include "employees/employee.h"
#include "employees/employeeswindows.h"
#include "employees/emptable.h"
#include "employees/searchid.h"
#include "payroll/payroll.h"
#include "payroll/payrollwindows.h"
#include "payroll/reportpreview.h"
#include "payrules/payruleswindow.h"
#include "payrules/payrulewindows.h"
#include "tests/support/testdatabase.h"
#include "timesheets/addtime.h"
#include "timesheets/timesheets.h"
#include "timesheets/timesheetswindows.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QAction>
#include <QCalendarWidget>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QTabBar>
#include <QTest>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <QTreeWidget>

#include <memory>

using namespace Qt::StringLiterals;

// "Lock" with the real windows of every library open in the real main window.
class TestLock : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void lockClosesTheAdministratorWindow_data();
    void lockClosesTheAdministratorWindow();
    void lockClosesEveryAdministratorWindowAtOnce();
    void payrollCannotRunAfterLock();
    void everyActionRefusedOnceLocked();
    void lockedServerOpensNoAdministratorWindow();

private:
    bool triggerCommand(int id);
    ChildWindow *openWindow(const QString &name);
    QStringList framedWindows() const;

    std::unique_ptr<TestServer> mServer;
    std::unique_ptr<MainWindow> mWindow;
};

namespace {

// How each window is opened: by its command where it has one, else by the window that opens it.
struct Opening
{
    QString name;
    int command; // 0: opened by another window
};

const QList<Opening> AdministratorWindows{
    {u"Timesheets"_s, 1023},
    {u"AddTime"_s, 0},
    {u"Employee"_s, 1024},
    {u"SearchID"_s, 1037},
    {u"EmpTable"_s, 1036},
    {u"AdminPass"_s, 1033},
    {u"Payroll"_s, 1035},
    {u"Detail"_s, 0},
    {u"Summary"_s, 0},
    {u"ChangeLog"_s, 1040},
    {u"ClosePeriod"_s, 1041},
    {u"Exceptions"_s, 1042},
    {u"PayRules"_s, 1043},
};

const QStringList StayingWindows{u"Clock"_s, u"Terminals"_s, u"About"_s};

void flushDeletes()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace

void TestLock::init()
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
    registerPayRuleWindows(windows);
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

void TestLock::cleanup()
{
    mServer->state.windows().closeAll();
    flushDeletes();
    mWindow.reset();
    mServer.reset();
}

bool TestLock::triggerCommand(int id)
{
    auto *command = mWindow->findChild<QAction *>(u"command%1"_s.arg(id));
    if (!command || !command->isEnabled())
        return false;
    command->trigger();
    return true;
}

ChildWindow *TestLock::openWindow(const QString &name)
{
    for (const Opening &opening : AdministratorWindows) {
        if (opening.name == name && opening.command != 0) {
            if (!triggerCommand(opening.command))
                return nullptr;
            return mServer->state.windows().find(name);
        }
    }
    if (name == u"Clock"_s)
        triggerCommand(1026);
    else if (name == u"Terminals"_s)
        triggerCommand(1038);
    else if (name == u"About"_s)
        triggerCommand(1029);
    else
        mServer->state.windows().show(name);
    return mServer->state.windows().find(name);
}

QStringList TestLock::framedWindows() const
{
    QStringList names;
    for (QMdiSubWindow *frame : mWindow->mdiArea()->subWindowList()) {
        if (frame->widget())
            names << frame->widget()->objectName();
    }
    names.sort();
    return names;
}

void TestLock::lockClosesTheAdministratorWindow_data()
{
    QTest::addColumn<QString>("name");
    for (const Opening &opening : AdministratorWindows)
        QTest::newRow(qPrintable(opening.name)) << opening.name;
}

void TestLock::lockClosesTheAdministratorWindow()
{
    QFETCH(QString, name);
    QPointer<ChildWindow> window = openWindow(name);
    QVERIFY(window);
    QVERIFY(framedWindows().contains(name));
    mServer->dialogs.clear();

    QVERIFY(triggerCommand(1027));
    QVERIFY(mServer->state.isAdminLocked());
    QVERIFY(!mServer->state.windows().find(name));
    QVERIFY(!framedWindows().contains(name));
    flushDeletes();
    QVERIFY(!window);
    QVERIFY(mServer->dialogs.boxes.isEmpty());

    // A window with a command of its own opens again only after the next login.
    for (const Opening &opening : AdministratorWindows) {
        if (opening.name == name && opening.command != 0)
            QVERIFY(!triggerCommand(opening.command));
    }
    QVERIFY(!mServer->state.windows().find(name));
    mServer->state.setAdminLocked(false);
    QVERIFY(openWindow(name));
}

void TestLock::lockClosesEveryAdministratorWindowAtOnce()
{
    QList<QPointer<ChildWindow>> administrator;
    for (const Opening &opening : AdministratorWindows) {
        administrator << openWindow(opening.name);
        QVERIFY2(administrator.last(), qPrintable(opening.name));
    }
    QList<QPointer<ChildWindow>> staying;
    for (const QString &name : StayingWindows) {
        staying << openWindow(name);
        QVERIFY2(staying.last(), qPrintable(name));
    }
    // The login window is no administrator window either.
    mServer->state.windows().show(u"LogIn"_s);
    QVERIFY(mServer->state.windows().find(u"LogIn"_s));

    QVERIFY(triggerCommand(1027));
    flushDeletes();
    for (int i = 0; i < administrator.size(); ++i)
        QVERIFY2(!administrator[i], qPrintable(AdministratorWindows[i].name));
    QStringList expected = StayingWindows;
    expected << u"LogIn"_s;
    expected.sort();
    QCOMPARE(framedWindows(), expected);
    for (const QPointer<ChildWindow> &window : staying) {
        QVERIFY(window);
        QVERIFY(window->isVisible());
        QVERIFY(window->isEnabled());
    }
}

// What the newcomer saw: after "Lock" the payroll window ran a summary with every wage on
// screen. Now the window and its list are gone, and with them any way to run it.
void TestLock::payrollCannotRunAfterLock()
{
    QVERIFY(triggerCommand(1035));
    QPointer<ChildWindow> payroll = mServer->state.windows().find(u"Payroll"_s);
    QVERIFY(payroll);
    QPointer<QPushButton> summary = payroll->findChild<QPushButton *>(u"PushButton2"_s);
    QVERIFY(summary);
    QAbstractItemModel *employees = payroll->findChild<QTreeView *>(u"ListView1"_s)->model();
    QVERIFY(employees->setData(employees->index(0, 0), Qt::Checked, Qt::CheckStateRole));

    QVERIFY(triggerCommand(1027));
    QVERIFY(!payroll || !payroll->isVisible());
    flushDeletes();
    QVERIFY(!payroll);
    QVERIFY(!summary);
    QVERIFY(!mServer->state.windows().find(u"Summary"_s));
    QVERIFY(!triggerCommand(1035));
    QVERIFY(!mServer->state.windows().find(u"Payroll"_s));
}

namespace {

const seam::Box AccessDenied{u"The administrator commands are locked. Log in to use them."_s,
                             u"Access Denied"_s,
                             seam::Icon::Exclamation};

// Everything an administrator action could change, read back as plain rows.
QList<QVariantList> everyRow(Database &db)
{
    QList<QVariantList> rows;
    for (const QString &table :
         {u"employee"_s, u"timesheet"_s, u"admin"_s, u"change_log"_s, u"closed_period"_s}) {
        rows << QVariantList{table};
        rows << queryRows(db, u"SELECT * FROM "_s + table);
    }
    return rows;
}

// The buttons Qt's own parts carry (a tab bar's arrows, a calendar's month buttons) are no
// window's action.
bool insideQtParts(QWidget *widget, QWidget *window)
{
    for (QWidget *up = widget->parentWidget(); up && up != window; up = up->parentWidget()) {
        if (qobject_cast<QTabBar *>(up) || qobject_cast<QCalendarWidget *>(up)
            || qobject_cast<QAbstractItemView *>(up) || qobject_cast<QAbstractSpinBox *>(up))
            return true;
    }
    return false;
}

// Controls that act on nothing an administrator guards: closing a window, a zoom, a tick box.
bool actsOnNothing(const QString &caption)
{
    static const QStringList harmless{
        u"Close"_s, u"Cancel"_s, u"Zoom In"_s, u"Zoom Out"_s, u"Fit Width"_s};
    return harmless.contains(QString(caption).remove(u'&'));
}

} // namespace

// A window that outlived the lock (made here by hand, as no command can make one now) must
// refuse every action itself: save, delete, search, open the editor, run, print, export.
void TestLock::everyActionRefusedOnceLocked()
{
    ServerState &state = mServer->state;
    Database &db = state.database();
    state.windows().closeAll();
    const WindowRegistry::Selection record{u"E1"_s, u"05/03/2008"_s};
    QList<ChildWindow *> survivors{
        new Timesheets(state),
        new AddTime(state, record),
        new Employee(state, {u"E1"_s, {}}),
        new SearchID(state),
        new EmpTable(state),
        new AdminPass(state),
        new Payroll(state),
        new ReportPreview(state, u"Timesheet Report Summary"_s),
        new ChangeLogWindow(state),
        new ClosePeriod(state),
        new Exceptions(state),
        new PayRulesWindow(state),
    };
    std::vector<std::unique_ptr<ChildWindow>> owned;
    for (ChildWindow *window : survivors) {
        owned.emplace_back(window);
        QVERIFY2(window->load(), window->metaObject()->className());
        window->show();
    }
    // Fill every box a save would take, so a missing check would store something.
    for (QLineEdit *box : survivors[1]->findChildren<QLineEdit *>())
        box->setText(u"09:00:00"_s);
    for (QLineEdit *box : survivors[5]->findChildren<QLineEdit *>())
        box->setText(u"new-secret-1"_s);
    const QList<QVariantList> before = everyRow(db);

    QVERIFY(triggerCommand(1027));
    mServer->dialogs.clear();
    int tried = 0;
    for (ChildWindow *window : survivors) {
        const QString name = QString::fromLatin1(window->metaObject()->className());
        QList<QObject *> controls;
        for (QAbstractButton *button : window->findChildren<QAbstractButton *>()) {
            auto *push = qobject_cast<QPushButton *>(button);
            auto *tool = qobject_cast<QToolButton *>(button);
            // A button with a menu only opens the menu, whose entries act on their own.
            const bool own = ((push && !push->menu()) || (tool && !tool->menu()))
                             && !insideQtParts(button, window);
            if (own && !actsOnNothing(button->text()))
                controls << button;
        }
        for (QAction *action : window->findChildren<QAction *>()) {
            if (qobject_cast<QToolBar *>(action->parent()) && !action->text().isEmpty()
                && !actsOnNothing(action->text()))
                controls << action;
        }
        for (QObject *control : controls) {
            mServer->dialogs.clear();
            QString caption;
            if (auto *button = qobject_cast<QAbstractButton *>(control)) {
                caption = button->text();
                // A button the window keeps disabled must be refused by its handler all the same.
                button->setEnabled(true);
                button->click();
            } else {
                auto *action = static_cast<QAction *>(control);
                caption = action->text();
                action->setEnabled(true);
                action->trigger();
            }
            ++tried;
            const QString what = name + u' ' + caption + u' ' + control->objectName() + u' '
                                 + QString::fromLatin1(control->metaObject()->className());
            QVERIFY2(mServer->dialogs.boxes.size() == 1
                         && mServer->dialogs.boxes.first() == AccessDenied,
                     qPrintable(what));
            QVERIFY2(mServer->dialogs.savePaths.isEmpty(), qPrintable(what));
        }
    }
    // The lists that open a record or show one on a click.
    auto *employees = survivors[0]->findChild<QTreeView *>(u"EmpList"_s);
    if (!employees)
        employees = survivors[0]->findChild<QTreeView *>();
    QVERIFY(employees && employees->model()->rowCount() > 0);
    mServer->dialogs.clear();
    emit employees->clicked(employees->model()->index(0, 0));
    QCOMPARE(mServer->dialogs.boxes, QList<seam::Box>{AccessDenied});
    auto *lines = survivors[10]->findChild<QTreeWidget *>();
    QVERIFY(lines);
    auto *item = new QTreeWidgetItem(lines, QStringList{u"E1"_s, u"05/03/2008"_s});
    mServer->dialogs.clear();
    emit lines->itemActivated(item, 0);
    QCOMPARE(mServer->dialogs.boxes, QList<seam::Box>{AccessDenied});

    QVERIFY2(tried >= 25, qPrintable(QString::number(tried)));
    QCOMPARE(everyRow(db), before);
    for (const Opening &opening : AdministratorWindows)
        QVERIFY2(!state.windows().find(opening.name), qPrintable(opening.name));
    QVERIFY(mServer->dialogs.fileRequests.isEmpty());
    QVERIFY(mServer->printing.titles.isEmpty());
}

// Windows open each other, not only through the disabled commands.
void TestLock::lockedServerOpensNoAdministratorWindow()
{
    QVERIFY(triggerCommand(1027));
    mServer->dialogs.clear();
    for (const Opening &opening : AdministratorWindows) {
        QVERIFY2(!mServer->state.windows().show(opening.name, {u"E1"_s, u"05/03/2008"_s}),
                 qPrintable(opening.name));
        QVERIFY(!mServer->state.windows().find(opening.name));
    }
    QCOMPARE(mServer->dialogs.boxes.size(), AdministratorWindows.size());
    for (const seam::Box &box : mServer->dialogs.boxes)
        QCOMPARE(box, AccessDenied);
    mServer->dialogs.clear();
    for (const QString &name : StayingWindows)
        QVERIFY2(openWindow(name), qPrintable(name));
    QVERIFY(mServer->dialogs.boxes.isEmpty());
}

QTEST_MAIN(TestLock)
#include "tst_lock.moc"
