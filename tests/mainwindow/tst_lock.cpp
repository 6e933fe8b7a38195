#include "admin/adminwindows.h"
#include "desktop/childwindow.h"
#include "desktop/corewindows.h"
#include "desktop/mainwindow.h"
#include "employees/employeeswindows.h"
#include "payroll/payrollwindows.h"
#include "tests/support/testdatabase.h"
#include "timesheets/timesheetswindows.h"

#include <QAction>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QPushButton>
#include <QTest>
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

QTEST_MAIN(TestLock)
#include "tst_lock.moc"
