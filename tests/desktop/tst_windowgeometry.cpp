#include "admin/adminwindows.h"
#include "audit/auditwindows.h"
#include "desktop/childwindow.h"
#include "desktop/corewindows.h"
#include "desktop/mainwindow.h"
#include "employees/employeeswindows.h"
#include "payroll/payrollwindows.h"
#include "payrules/payrulewindows.h"
#include "tests/support/testdatabase.h"
#include "timesheets/timesheetswindows.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QAction>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QScrollBar>
#include <QTest>
#include <QTreeView>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

void flushDeletes()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Inside a scrolled view (a list's rows, a page's text) a widget may lie beyond what is shown:
// the view scrolls to it.
bool insideScrolledView(const QWidget *widget, const QWidget *window)
{
    for (const QWidget *up = widget->parentWidget(); up && up != window; up = up->parentWidget()) {
        if (auto *view = qobject_cast<const QAbstractScrollArea *>(up->parentWidget());
            view && view->viewport() == up)
            return true;
    }
    return false;
}

QString describe(const QWidget *widget)
{
    QString text;
    if (auto *button = qobject_cast<const QAbstractButton *>(widget))
        text = button->text();
    else if (auto *label = qobject_cast<const QLabel *>(widget))
        text = label->text().left(30);
    return u"%1 %2 \"%3\""_s.arg(
        QString::fromLatin1(widget->metaObject()->className()), widget->objectName(), text);
}

QString rectText(const QRect &rect)
{
    return u"(%1,%2 %3x%4)"_s.arg(rect.x()).arg(rect.y()).arg(rect.width()).arg(rect.height());
}

} // namespace

// Every window on the smallest main window the program allows, at the scale the run is given
// (QT_SCALE_FACTOR): whole inside the area, each of its parts inside it and no button cut.
class TestWindowGeometry : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void everyWindowOpensWholeInsideTheArea_data();
    void everyWindowOpensWholeInsideTheArea();
    void tileAndCascadeKeepEveryWindowInside_data();
    void tileAndCascadeKeepEveryWindowInside();
    void mainWindowCannotBeMadeSmaller();
    void clockKeepsItsButtonAndDateWithALongName();

private:
    QMdiSubWindow *frameOf(const QWidget *window) const;
    // Each visible part of the window lies inside the area, and each button inside its window.
    void checkInside(ChildWindow *window);
    ChildWindow *open(const QString &name);

    std::unique_ptr<TestServer> mServer;
    std::unique_ptr<MainWindow> mWindow;
};

void TestWindowGeometry::init()
{
    mServer = std::make_unique<TestServer>();
    QVERIFY(mServer->state.database().isOpen());
    WindowRegistry &windows = mServer->state.windows();
    registerCoreWindows(windows);
    registerAdminWindows(windows);
    registerEmployeeWindows(windows);
    registerTimesheetWindows(windows);
    registerPayrollWindows(windows);
    registerPayRuleWindows(windows);
    registerAuditWindows(windows);
    // Names long enough to show whether a window grows with them.
    QVERIFY(addEmployee(mServer->state.database(),
                        u"E1"_s,
                        u"Vandermeulen-Oppenheimer"_s,
                        u"Maximiliana Alexandra"_s,
                        {{u"reg_wage"_s, 10.0}, {u"ot_wage"_s, 15.0}}));
    QVERIFY(addTimesheet(mServer->state.database(), u"E1"_s, QDate(2008, 3, 5), {u"08:00:00"_s}));
    mWindow = std::make_unique<MainWindow>(mServer->state);
    mWindow->show();
    mWindow->load();
    mWindow->resize(MainWindow::minimumMainSize());
    QVERIFY(QTest::qWaitForWindowExposed(mWindow.get()));
    QCOMPARE(mWindow->size(), MainWindow::minimumMainSize());
    mServer->state.setAdminLocked(false);
}

void TestWindowGeometry::cleanup()
{
    mServer->state.windows().closeAll();
    flushDeletes();
    mWindow.reset();
    mServer.reset();
}

QMdiSubWindow *TestWindowGeometry::frameOf(const QWidget *window) const
{
    return window ? qobject_cast<QMdiSubWindow *>(window->parentWidget()) : nullptr;
}

ChildWindow *TestWindowGeometry::open(const QString &name)
{
    // The editor opens on a record, as from the browser.
    const WindowRegistry::Selection selection{u"E1"_s, u"05/03/2008"_s};
    ChildWindow *window = mServer->state.windows().show(name, selection);
    QCoreApplication::processEvents();
    return window;
}

void TestWindowGeometry::checkInside(ChildWindow *window)
{
    const QWidget *viewport = mWindow->mdiArea()->viewport();
    const QRect area = viewport->rect();
    QMdiSubWindow *frame = frameOf(window);
    QVERIFY(frame);
    const QString name = window->objectName();
    QVERIFY2(area.contains(frame->geometry()),
             qPrintable(u"%1 %2 outside the area %3"_s.arg(
                 name, rectText(frame->geometry()), rectText(area))));
    // The area has nothing to scroll: the window is all in view.
    QVERIFY2(!mWindow->mdiArea()->horizontalScrollBar()->isVisible()
                 && !mWindow->mdiArea()->verticalScrollBar()->isVisible(),
             qPrintable(name));

    const QRect inWindow = window->rect();
    const QList<QWidget *> parts = window->findChildren<QWidget *>();
    for (QWidget *part : parts) {
        if (!part->isVisibleTo(frame) || part->isWindow() || insideScrolledView(part, window))
            continue;
        const QRect placed(part->mapTo(viewport, QPoint(0, 0)), part->size());
        QVERIFY2(area.contains(placed),
                 qPrintable(u"%1: %2 at %3 outside the area %4"_s.arg(
                     name, describe(part), rectText(placed), rectText(area))));
        // A list shows all its columns without sideways scrolling.
        if (auto *list = qobject_cast<QTreeView *>(part); list && !list->isHeaderHidden()) {
            QVERIFY2(list->header()->length() <= list->viewport()->width(),
                     qPrintable(u"%1: the columns of %2 (%3) are wider than the list (%4)"_s
                                    .arg(name, describe(part))
                                    .arg(list->header()->length())
                                    .arg(list->viewport()->width())));
        }
        if (qobject_cast<QAbstractButton *>(part)) {
            const QRect button(part->mapTo(window, QPoint(0, 0)), part->size());
            QVERIFY2(inWindow.contains(button),
                     qPrintable(u"%1: %2 at %3 cut by the window %4"_s.arg(
                         name, describe(part), rectText(button), rectText(inWindow))));
            // Its text and icon fit: a button narrower than it asks for cuts its caption.
            QVERIFY2(
                part->width() >= part->minimumSizeHint().width(),
                qPrintable(u"%1: %2 narrower (%3) than its caption (%4)"_s.arg(name, describe(part))
                               .arg(part->width())
                               .arg(part->minimumSizeHint().width())));
        }
    }
}

void TestWindowGeometry::everyWindowOpensWholeInsideTheArea_data()
{
    QTest::addColumn<QString>("name");
    // Every window the program can open, read from a registry filled as the program fills it.
    TestServer server;
    WindowRegistry &windows = server.state.windows();
    registerCoreWindows(windows);
    registerAdminWindows(windows);
    registerEmployeeWindows(windows);
    registerTimesheetWindows(windows);
    registerPayrollWindows(windows);
    registerPayRuleWindows(windows);
    registerAuditWindows(windows);
    const QStringList names = windows.names();
    for (const QString &name : names)
        QTest::newRow(qPrintable(name)) << name;
}

void TestWindowGeometry::everyWindowOpensWholeInsideTheArea()
{
    QFETCH(QString, name);
    ChildWindow *window = open(name);
    QVERIFY2(window, qPrintable(name));
    checkInside(window);
}

void TestWindowGeometry::tileAndCascadeKeepEveryWindowInside_data()
{
    QTest::addColumn<int>("command");
    QTest::newRow("Tile") << 57651;
    QTest::newRow("Cascade") << 57650;
}

void TestWindowGeometry::tileAndCascadeKeepEveryWindowInside()
{
    QFETCH(int, command);
    const QStringList names{u"Clock"_s,
                            u"ClosePeriod"_s,
                            u"Timesheets"_s,
                            u"Employee"_s,
                            u"AddTime"_s,
                            u"Payroll"_s,
                            u"Exceptions"_s,
                            u"About"_s};
    for (const QString &name : names)
        QVERIFY2(open(name), qPrintable(name));
    auto *action = mWindow->findChild<QAction *>(u"command%1"_s.arg(command));
    QVERIFY(action);
    action->trigger();
    QCoreApplication::processEvents();

    const QRect area = mWindow->mdiArea()->viewport()->rect();
    for (QMdiSubWindow *frame : mWindow->mdiArea()->subWindowList()) {
        QVERIFY2(area.contains(frame->geometry()),
                 qPrintable(u"%1 %2 outside the area %3"_s.arg(
                     frame->widget()->objectName(), rectText(frame->geometry()), rectText(area))));
    }
}

void TestWindowGeometry::mainWindowCannotBeMadeSmaller()
{
    mWindow->resize(300, 200);
    QCOMPARE(mWindow->size(), MainWindow::minimumMainSize());
}

void TestWindowGeometry::clockKeepsItsButtonAndDateWithALongName()
{
    ChildWindow *clock = open(u"Clock"_s);
    QVERIFY(clock);
    const QSize before = frameOf(clock)->size();
    auto *id = clock->findChild<QLineEdit *>(u"Text1"_s);
    QVERIFY(id);
    id->setText(u"E1"_s);
    QTest::keyClick(id, Qt::Key_Return);
    QCoreApplication::processEvents();

    auto *name = clock->findChild<QLabel *>(u"Label5"_s);
    QVERIFY(name);
    const QString full = u"Maximiliana Alexandra Vandermeulen-Oppenheimer"_s;
    // Cut short on screen, whole in its tooltip; the window keeps its size.
    QVERIFY2(name->text() != full && name->text().endsWith(QChar(0x2026)),
             qPrintable(name->text()));
    QVERIFY2(name->toolTip().contains(full), qPrintable(name->toolTip()));
    QCOMPARE(frameOf(clock)->size(), before);
    checkInside(clock);
    // The date and time line is not cut.
    auto *date = clock->findChild<QLabel *>(u"Label1"_s);
    QVERIFY(date);
    QVERIFY2(date->width() >= date->fontMetrics().horizontalAdvance(date->text()),
             qPrintable(date->text()));
}

QTEST_MAIN(TestWindowGeometry)
#include "tst_windowgeometry.moc"
