#include "admin/adminwindows.h"
#include "common/journalprotocol.h"
#include "desktop/childwindow.h"
#include "desktop/clockwindow.h"
#include "desktop/commands.h"
#include "desktop/corewindows.h"
#include "desktop/helpwindow.h"
#include "desktop/icons.h"
#include "desktop/mainwindow.h"
#include "seams/punchpanel.h"
#include "service/terminallistener.h"
#include "store/terminaltable.h"
#include "tests/support/testdatabase.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QStatusBar>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextBrowser>
#include <QToolBar>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

// Stands in for a window of another library, registered under its name, counting its loads.
class StandIn : public ChildWindow
{
public:
    StandIn(ServerState &state, int *loads)
        : ChildWindow(state)
        , mLoads(loads)
    {
        setMinimumSize(200, 120);
    }
    bool load() override
    {
        ++*mLoads;
        return true;
    }

private:
    int *mLoads;
};

// A window whose fixed size comes from its layout alone, as most dialogs' do.
class LayoutFixed : public ChildWindow
{
public:
    explicit LayoutFixed(ServerState &state)
        : ChildWindow(state)
    {
        auto *layout = new QVBoxLayout(this);
        layout->setSizeConstraint(QLayout::SetFixedSize);
        layout->addWidget(new QLabel(u"A fixed-size dialog"_s, this));
    }
};

const QList<int> AdminCommands{1023, 1024, 1033, 1035, 1036, 1037, 1040, 1041, 1042, 1050};
const QList<int> EditCommands{57643, 57635, 57634, 57637, 57642};

// A desktop with no icon theme at all, while it lives.
class NoIconTheme
{
public:
    NoIconTheme()
        : mPaths(QIcon::themeSearchPaths())
        , mTheme(QIcon::themeName())
        , mFallback(QIcon::fallbackThemeName())
    {
        QIcon::setThemeSearchPaths({mEmpty.path()});
        QIcon::setThemeName(u"none"_s);
        QIcon::setFallbackThemeName(u"none"_s);
    }
    ~NoIconTheme()
    {
        QIcon::setThemeSearchPaths(mPaths);
        QIcon::setThemeName(mTheme);
        QIcon::setFallbackThemeName(mFallback);
    }

private:
    QTemporaryDir mEmpty;
    QStringList mPaths;
    QString mTheme;
    QString mFallback;
};

seam::Box connectionFailedBox()
{
    return {u"Could not open database ..."_s, u"Connection Failed"_s, seam::Icon::Exclamation};
}

} // namespace

class TestMainWindow : public QObject
{
    Q_OBJECT

private slots:
    void portInUseIsShownInTheStatusBarUntilItIsHad();
    void init();
    void cleanup();

    void menuBarFollowsTheCommandTable();
    void statusBarShowsTheDatabaseWhileItIsDown();
    void toolbarFollowsTheCommandTable();
    void commandStatesFollowTheLock();
    void lockedCommandsCannotBeRun();
    void lockClosesOnlyAdministratorWindows();
    void clockTwiceGivesOneWindow();
    void layoutFixedWindowGetsAFixedFrame();
    void helpPagesShowInTheProgram_data();
    void helpPagesShowInTheProgram();
    void helpLinksFindAndHistory();
    void viewAndWindowMenus();
    void exitClosesTheMainWindow();
    void exitWithTerminalsConnectedAsksFirst();
    void fixedWindowsStayFramedBesideAMaximisedOne();
    void fixedWindowCannotBeMaximised();
    void messageBoxesShowTheirTitleWithACloseButtonOnly();
    void statusBarShowsTheLockAndTheListener();

    void terminalsListsConnectedTerminalsInSocketOrder();
    void terminalsWithNoneConnectedEmptiesTheTable();
    void terminalsOfOneAddressAreToldApart();
    void terminalsWithAJournalAreListedWithTheirLatePunches();
    void reconnectedTerminalListedOnce();
    void openTerminalsWindowKeepsItsList();
    void terminalsWithDatabaseClosed();
    void terminalsNotStoredKeepsTheOldList();
    void aboutWindow();
    void bundledIconsStandInForTheTheme_data();
    void bundledIconsStandInForTheTheme();
    void clockButtonHasAPictureWithoutATheme();

private:
    QAction *action(int id) const;
    bool triggerCommand(int id);
    // A terminal connecting from `from` (any 127.x.y.z address), accepted by the listener.
    QTcpSocket *connectTerminal(const QString &from);
    QStringList terminalRows();
    QStringList listedTerminals(ChildWindow *window);

    std::unique_ptr<TestServer> mServer;
    std::unique_ptr<MainWindow> mWindow;
    std::vector<std::unique_ptr<QTcpSocket>> mTerminals;
    int mClockLoads = 0;
    int mTimesheetLoads = 0;
};

void TestMainWindow::init()
{
    mServer = std::make_unique<TestServer>();
    QVERIFY(mServer->state.database().isOpen());
    WindowRegistry &windows = mServer->state.windows();
    registerCoreWindows(windows);
    registerAdminWindows(windows);
    mClockLoads = 0;
    mTimesheetLoads = 0;
    windows.add(u"Clock"_s,
                [this](ServerState &state) { return new StandIn(state, &mClockLoads); });
    windows.add(
        u"Timesheets"_s,
        [this](ServerState &state) { return new StandIn(state, &mTimesheetLoads); },
        WindowRegistry::Access::Administrator);
    mWindow = std::make_unique<MainWindow>(mServer->state);
    mWindow->show();
    mWindow->load();
    QVERIFY(mWindow->listener().isListening());
}

void TestMainWindow::cleanup()
{
    mTerminals.clear();
    mWindow.reset();
    mServer.reset();
}

QAction *TestMainWindow::action(int id) const
{
    return mWindow->findChild<QAction *>(u"command%1"_s.arg(id));
}

bool TestMainWindow::triggerCommand(int id)
{
    QAction *command = action(id);
    if (!command)
        return false;
    command->trigger();
    return true;
}

void TestMainWindow::menuBarFollowsTheCommandTable()
{
    struct Entry
    {
        int id;
        QString caption;
        QKeySequence shortcut;
    };
    const QList<std::pair<QString, QList<Entry>>> expected{
        {u"&File"_s,
         {{1038, u"Terminals"_s, {}},
          {1023, u"Time Sheets"_s, {}},
          {1033, u"Change Admin Password"_s, {}},
          {1034, u"Exit"_s, {}}}},
        {u"&Edit"_s,
         {{57643, u"&Undo"_s, QKeySequence(u"Ctrl+Z"_s)},
          {57635, u"Cu&t"_s, QKeySequence(u"Ctrl+X"_s)},
          {57634, u"&Copy"_s, QKeySequence(u"Ctrl+C"_s)},
          {57637, u"&Paste"_s, QKeySequence(u"Ctrl+V"_s)},
          {57642, u"Select &All"_s, QKeySequence(u"Ctrl+A"_s)}}},
        {u"&View"_s, {{59392, u"Toolbars"_s, {}}, {59393, u"&Status Bar"_s, {}}}},
        {u"&Administrator"_s,
         {{1035, u"Payroll Reports"_s, {}},
          {1036, u"Employee Table"_s, {}},
          {1024, u"New Employee"_s, {}},
          {1037, u"Change Employee ID"_s, {}},
          {1040, u"Change Log"_s, {}},
          {1041, u"Close Pay Period"_s, {}},
          {1042, u"Exceptions"_s, {}},
          {1043, u"Pay Rules"_s, {}},
          {1050, u"Back Up Now"_s, {}}}},
        {u"&Window"_s,
         {{57650, u"&Cascade"_s, {}},
          {57651, u"&Tile"_s, {}},
          {57649, u"&Arrange Icons"_s, {}},
          {1060, u"Cl&ose"_s, {}},
          {1061, u"Ne&xt"_s, QKeySequence(u"Ctrl+Tab"_s)},
          {1062, u"Pre&vious"_s, QKeySequence(u"Ctrl+Shift+Tab"_s)}}},
        {u"&Help"_s, {{1030, u"Manual"_s, {}}, {1029, u"About Horaline Clock"_s, {}}}},
    };

    const QList<QAction *> menus = mWindow->menuBar()->actions();
    QCOMPARE(menus.size(), expected.size());
    for (qsizetype m = 0; m < menus.size(); ++m) {
        QCOMPARE(menus[m]->text(), expected[m].first);
        QList<Entry> items;
        for (QAction *item : menus[m]->menu()->actions()) {
            if (item->isSeparator())
                continue;
            items << Entry{item->data().toInt(), item->text(), item->shortcut()};
        }
        const QList<Entry> &want = expected[m].second;
        QCOMPARE(items.size(), want.size());
        for (qsizetype i = 0; i < items.size(); ++i) {
            QCOMPARE(items[i].id, want[i].id);
            QCOMPARE(items[i].caption, want[i].caption);
            QCOMPARE(items[i].shortcut, want[i].shortcut);
        }
    }
    QCOMPARE(menus[3]->data().toInt(), 1031);
    QCOMPARE(menus[5]->data().toInt(), 1028);
}

void TestMainWindow::toolbarFollowsTheCommandTable()
{
    QToolBar *toolbar = mWindow->findChild<QToolBar *>(u"Standard"_s);
    QVERIFY(toolbar);
    QCOMPARE(toolbar->windowTitle(), u"Standard"_s);
    const QList<std::pair<int, QString>> expected{
        {1022, u"Log-In"_s},
        {1024, u"New Employee"_s},
        {1023, u"Time Sheets"_s},
        {1026, u"Clock"_s},
        {1027, u"Lock"_s},
        {1020, u"Help"_s},
    };
    const QList<QAction *> buttons = toolbar->actions();
    QCOMPARE(buttons.size(), expected.size());
    for (qsizetype i = 0; i < buttons.size(); ++i) {
        QCOMPARE(buttons[i]->data().toInt(), expected[i].first);
        QCOMPARE(buttons[i]->text(), expected[i].second);
        // A picture on every button, from the theme or bundled.
        QVERIFY2(!buttons[i]->icon().isNull(), qPrintable(expected[i].second));
        QVERIFY(!buttons[i]->icon().pixmap(32, 32).isNull());
    }
    // A command on the menu and the toolbar is one action.
    QCOMPARE(action(1024)->associatedObjects().size() >= 2, true);
}

void TestMainWindow::commandStatesFollowTheLock()
{
    const QList<int> always{
        1038, 1034, 59392, 59393, 57650, 57651, 57649, 1030, 1029, 1022, 1026, 1027, 1020};
    auto check = [&](bool adminEnabled) {
        for (int id : AdminCommands) {
            QVERIFY2(action(id), qPrintable(QString::number(id)));
            QVERIFY2(action(id)->isEnabled() == adminEnabled, qPrintable(QString::number(id)));
        }
        // No text field has the keyboard: nothing to edit, whatever the lock.
        for (int id : EditCommands)
            QVERIFY2(!action(id)->isEnabled(), qPrintable(QString::number(id)));
        for (int id : always)
            QVERIFY2(action(id)->isEnabled(), qPrintable(QString::number(id)));
    };

    // Right after start.
    QVERIFY(mServer->state.isAdminLocked());
    check(false);

    // A real login through the toolbar's "Log-In".
    QVERIFY(triggerCommand(1022));
    ChildWindow *login = mServer->state.windows().find(u"LogIn"_s);
    QVERIFY(login);
    QTest::keyClicks(login->findChild<QLineEdit *>(u"Text1"_s), u"secret"_s);
    QTest::mouseClick(login->findChild<QPushButton *>(u"PushButton2"_s), Qt::LeftButton);
    QVERIFY(!mServer->state.isAdminLocked());
    check(true);

    // "Lock", with no message.
    mServer->dialogs.clear();
    QVERIFY(triggerCommand(1027));
    QVERIFY(mServer->state.isAdminLocked());
    QVERIFY(mServer->dialogs.boxes.isEmpty());
    check(false);

    // "Lock" while locked and a second unlock leave nothing behind.
    QVERIFY(triggerCommand(1027));
    check(false);
    mServer->state.setAdminLocked(false);
    check(true);
}

void TestMainWindow::lockedCommandsCannotBeRun()
{
    mWindow->execute(CommandId::TimeSheets);
    QCOMPARE(mTimesheetLoads, 0);
    QVERIFY(!mServer->state.windows().find(u"Timesheets"_s));
    // An ID with no action does nothing.
    mWindow->execute(CommandId::Copy);
    mWindow->execute(CommandId(4242));
    QVERIFY(mWindow->mdiArea()->subWindowList().isEmpty());

    mServer->state.setAdminLocked(false);
    QVERIFY(triggerCommand(1023));
    QCOMPARE(mTimesheetLoads, 1);
}

void TestMainWindow::lockClosesOnlyAdministratorWindows()
{
    mServer->state.setAdminLocked(false);
    QVERIFY(triggerCommand(1023));
    QVERIFY(triggerCommand(1026));
    QPointer<ChildWindow> browser = mServer->state.windows().find(u"Timesheets"_s);
    QPointer<ChildWindow> clock = mServer->state.windows().find(u"Clock"_s);
    QVERIFY(browser);
    QVERIFY(clock);
    QVERIFY(triggerCommand(1027));
    QVERIFY(!mServer->state.windows().find(u"Timesheets"_s));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!browser);
    QCOMPARE(mServer->state.windows().find(u"Clock"_s), clock.data());
    QVERIFY(clock->isVisible());
    QVERIFY(clock->isEnabled());
    QCOMPARE(mWindow->mdiArea()->subWindowList().size(), 1);
    QVERIFY(!action(1023)->isEnabled());
}

void TestMainWindow::layoutFixedWindowGetsAFixedFrame()
{
    mServer->state.windows().add(u"Fixed"_s,
                                 [](ServerState &state) { return new LayoutFixed(state); });
    ChildWindow *window = mServer->state.windows().show(u"Fixed"_s);
    QVERIFY(window);
    auto *frame = qobject_cast<QMdiSubWindow *>(window->parentWidget());
    QVERIFY(frame);
    QVERIFY(!frame->windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
    QVERIFY(!frame->windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
    QVERIFY(frame->windowFlags().testFlag(Qt::WindowCloseButtonHint));
    QCOMPARE(frame->minimumSize(), frame->maximumSize());
}

void TestMainWindow::clockTwiceGivesOneWindow()
{
    QVERIFY(triggerCommand(1026));
    ChildWindow *clock = mServer->state.windows().find(u"Clock"_s);
    QVERIFY(clock);
    QVERIFY(triggerCommand(1029)); // another window comes in front
    QVERIFY(mWindow->mdiArea()->activeSubWindow()->widget() != clock);

    QVERIFY(triggerCommand(1026));
    QCOMPARE(mClockLoads, 1);
    QCOMPARE(mServer->state.windows().find(u"Clock"_s), clock);
    int clocks = 0;
    for (QMdiSubWindow *frame : mWindow->mdiArea()->subWindowList()) {
        if (frame->widget() && frame->widget()->objectName() == u"Clock"_s)
            ++clocks;
    }
    QCOMPARE(clocks, 1);
    QCOMPARE(mWindow->mdiArea()->activeSubWindow()->widget(), clock);
    // The clock does not depend on the lock.
    QVERIFY(mServer->state.isAdminLocked());

    // Brought forward as the user left it: a maximised window stays maximised, a minimised
    // one comes back.
    auto *frame = qobject_cast<QMdiSubWindow *>(clock->parentWidget());
    QVERIFY(frame);
    frame->showMaximized();
    QVERIFY(frame->windowState().testFlag(Qt::WindowMaximized));
    QVERIFY(triggerCommand(1026));
    QVERIFY(frame->windowState().testFlag(Qt::WindowMaximized));
    frame->showMinimized();
    QVERIFY(triggerCommand(1026));
    QVERIFY(!frame->isMinimized());
    QCOMPARE(mWindow->mdiArea()->activeSubWindow(), frame);
    QCOMPARE(mClockLoads, 1);
}

void TestMainWindow::helpPagesShowInTheProgram_data()
{
    QTest::addColumn<int>("command");
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("heading");
    QTest::newRow("toolbar Help") << 1020 << u"help.html"_s << u"Toolbar"_s;
    QTest::newRow("Manual") << 1030 << u"manual.html"_s << u"8. Running payroll"_s;
}

void TestMainWindow::helpPagesShowInTheProgram()
{
    QFETCH(int, command);
    QFETCH(QString, file);
    QFETCH(QString, heading);

    // No copy in the program folder: the one built into the program shows, in its own window.
    QVERIFY(!QFile::exists(mServer->settings().programFile(file)));
    QVERIFY(triggerCommand(command));
    auto *help = qobject_cast<Help *>(mServer->state.windows().find(u"Help"_s));
    QVERIFY(help);
    QCOMPARE(help->source(), QUrl(u"qrc:/help/"_s + file));
    auto *browser = help->findChild<QTextBrowser *>(u"Browser"_s);
    QVERIFY(browser->toPlainText().contains(heading));
    QVERIFY(mServer->desktop.opened.isEmpty());
    QVERIFY(mServer->dialogs.boxes.isEmpty());

    // Its headings are the contents; choosing one shows it.
    auto *contents = help->findChild<QTreeWidget *>(u"Contents"_s);
    const QList<QTreeWidgetItem *> found
        = contents->findItems(heading, Qt::MatchExactly | Qt::MatchRecursive);
    QCOMPARE(found.size(), 1);
    // At the top level: the page's one title heading is not a line of its own over them all.
    QCOMPARE(found.first()->parent(), nullptr);
    emit contents->itemClicked(found.first(), 0);
    QCOMPARE(browser->textCursor().block().text(), heading);
    // A page's own list of contents is not a line of the tree that already is one.
    QVERIFY(contents->findItems(u"Contents"_s, Qt::MatchExactly | Qt::MatchRecursive).isEmpty());

    // A copy in the program folder comes first.
    QFile own(mServer->settings().programFile(file));
    QVERIFY(own.open(QIODevice::WriteOnly));
    own.write("<html><body><h1>Shop notes</h1></body></html>");
    own.close();
    help->showDocument(file);
    QCOMPARE(help->source(), QUrl::fromLocalFile(own.fileName()));
    QVERIFY(browser->toPlainText().contains(u"Shop notes"_s));
}

void TestMainWindow::helpLinksFindAndHistory()
{
    QVERIFY(triggerCommand(1020));
    auto *help = qobject_cast<Help *>(mServer->state.windows().find(u"Help"_s));
    QVERIFY(help);
    auto *browser = help->findChild<QTextBrowser *>(u"Browser"_s);
    auto *back = help->findChild<QAction *>(u"Back"_s);
    auto *forward = help->findChild<QAction *>(u"Forward"_s);
    QVERIFY(!back->isEnabled());

    // The help page's link to the manual opens it here; Back and Forward go between them.
    emit browser->anchorClicked(QUrl(u"manual.html"_s));
    QCOMPARE(help->source(), QUrl(u"qrc:/help/manual.html"_s));
    QVERIFY(back->isEnabled());
    back->trigger();
    QCOMPARE(help->source(), QUrl(u"qrc:/help/help.html"_s));
    QVERIFY(forward->isEnabled());
    forward->trigger();
    QCOMPARE(help->source(), QUrl(u"qrc:/help/manual.html"_s));

    // An address outside the program goes to the desktop; the page stays.
    const QUrl outside(u"https://example.org/horaline"_s);
    emit browser->anchorClicked(outside);
    QCOMPARE(mServer->desktop.opened, QList<QUrl>{outside});
    QCOMPARE(help->source(), QUrl(u"qrc:/help/manual.html"_s));

    // Find within the page, going round its end; a word not there says so.
    QVERIFY(help->find(u"punched.mdb"_s));
    QCOMPARE(browser->textCursor().selectedText(), u"punched.mdb"_s);
    const int first = browser->textCursor().position();
    int rounds = 0;
    do {
        QVERIFY(help->find(u"punched.mdb"_s));
        ++rounds;
    } while (browser->textCursor().position() != first && rounds < 50);
    QVERIFY2(rounds > 1 && rounds < 50, qPrintable(QString::number(rounds)));
    QVERIFY(!help->find(u"xylophone"_s));
    QCOMPARE(help->findChild<QLabel *>(u"FindStatus"_s)->text(), u"Not found"_s);
}

void TestMainWindow::viewAndWindowMenus()
{
    // "Toolbars" lists "Standard", which shows and hides the toolbar.
    QMenu *toolbars = action(59392)->menu();
    QVERIFY(toolbars);
    QCOMPARE(toolbars->actions().size(), 1);
    QAction *standard = toolbars->actions().first();
    QCOMPARE(standard->text(), u"Standard"_s);
    standard->trigger();
    QVERIFY(mWindow->toolBar()->isHidden());
    standard->trigger();
    QVERIFY(!mWindow->toolBar()->isHidden());

    QVERIFY(triggerCommand(59393));
    QVERIFY(mWindow->statusBar()->isHidden());
    QVERIFY(triggerCommand(59393));
    QVERIFY(!mWindow->statusBar()->isHidden());

    // The window list names the open windows and brings the chosen one forward.
    QVERIFY(triggerCommand(1026));
    QVERIFY(triggerCommand(1029));
    QMenu *windowMenu = mWindow->findChild<QMenu *>(u"menuWindow"_s);
    QVERIFY(windowMenu);
    emit windowMenu->aboutToShow();
    QList<QAction *> listed;
    for (QAction *item : windowMenu->actions()) {
        if (item->data().toInt() == 35000)
            listed << item;
    }
    QCOMPARE(listed.size(), 2);
    QVERIFY(listed[1]->text().endsWith(u"About Horaline Clock System"_s));
    QVERIFY(listed[1]->isChecked());
    listed[0]->trigger();
    QCOMPARE(mWindow->mdiArea()->activeSubWindow()->widget(),
             mServer->state.windows().find(u"Clock"_s));

    // Rebuilt, not appended to, each time the menu opens.
    emit windowMenu->aboutToShow();
    int count = 0;
    for (QAction *item : windowMenu->actions())
        count += item->data().toInt() == 35000 ? 1 : 0;
    QCOMPARE(count, 2);

    QVERIFY(triggerCommand(57650));
    QVERIFY(triggerCommand(57651));
    QCOMPARE(mWindow->mdiArea()->subWindowList().size(), 2);

    // "Arrange Icons" lines the minimised windows up along the bottom, left to right.
    const QList<QMdiSubWindow *> frames = mWindow->mdiArea()->subWindowList();
    for (QMdiSubWindow *frame : frames) {
        frame->showMinimized();
        frame->move(150, 40);
    }
    QVERIFY(triggerCommand(57649));
    const int bottom = mWindow->mdiArea()->viewport()->height();
    QCOMPARE(frames[0]->geometry().bottom() + 1, bottom);
    QCOMPARE(frames[1]->geometry().bottom() + 1, bottom);
    QCOMPARE(frames[0]->x(), 0);
    QCOMPARE(frames[1]->x(), frames[0]->width());
}

void TestMainWindow::exitClosesTheMainWindow()
{
    QVERIFY(triggerCommand(1026));
    QVERIFY(triggerCommand(1034));
    QVERIFY(!mWindow->isVisible());
    QVERIFY(mServer->dialogs.boxes.isEmpty());
}

void TestMainWindow::exitWithTerminalsConnectedAsksFirst()
{
    QVERIFY(connectTerminal(u"127.0.0.2"_s));
    QVERIFY(connectTerminal(u"127.0.0.3"_s));
    QCOMPARE(mWindow->connectedTerminals(), 2);

    // Enter answers No: the server goes on.
    QVERIFY(triggerCommand(1034));
    seam::Box question{u"2 terminals are connected. Exiting stops the server and cuts them off."
                       u"\r\rExit Horaline anyway?"_s,
                       u"Exit Horaline"_s,
                       seam::Icon::Question,
                       seam::Buttons::YesNo};
    question.defaultNo = true;
    QCOMPARE(mServer->dialogs.boxes, QList<seam::Box>{question});
    QVERIFY(mWindow->isVisible());
    QVERIFY(mWindow->listener().isListening());

    // The window's own close box asks the same; Yes ends it.
    mServer->dialogs.answers << seam::Answer::Yes;
    QVERIFY(mWindow->close());
    QCOMPARE(mServer->dialogs.boxes.size(), 2);
    QCOMPARE(mServer->dialogs.boxes.last(), question);
    QVERIFY(!mWindow->isVisible());
}

namespace {

// Whether the frame draws its own title bar above the window (a maximised frame in the main
// window hands its title to the menu bar and has none).
bool isFramed(QMdiSubWindow *frame)
{
    return !frame->isMaximized() && frame->widget() && frame->widget()->y() > 0
           && frame->isVisible();
}

} // namespace

void TestMainWindow::fixedWindowsStayFramedBesideAMaximisedOne()
{
    QVERIFY(QTest::qWaitForWindowExposed(mWindow.get()));
    QMdiArea *area = mWindow->mdiArea();
    // A resizable window, maximised.
    QVERIFY(triggerCommand(1026));
    auto *big
        = qobject_cast<QMdiSubWindow *>(mServer->state.windows().find(u"Clock"_s)->parentWidget());
    QVERIFY(big);
    big->showMaximized();
    QVERIFY(big->isMaximized());

    // Fixed-size windows opened after it keep their frames and sizes.
    QVERIFY(triggerCommand(1029));
    QVERIFY(triggerCommand(1022));
    QList<QMdiSubWindow *> fixed;
    for (const QString &name : {u"About"_s, u"LogIn"_s}) {
        auto *frame
            = qobject_cast<QMdiSubWindow *>(mServer->state.windows().find(name)->parentWidget());
        QVERIFY2(frame, qPrintable(name));
        QVERIFY2(isFramed(frame), qPrintable(name));
        QCOMPARE(frame->size(), frame->sizeHint());
        fixed << frame;
    }
    // Bringing them forward in turn changes nothing.
    for (int round = 0; round < 2; ++round) {
        for (QMdiSubWindow *frame : std::as_const(fixed)) {
            area->setActiveSubWindow(frame);
            for (QMdiSubWindow *each : std::as_const(fixed))
                QVERIFY(isFramed(each));
        }
    }

    // The maximised window closes: the others stay framed, inside the area, and usable.
    big->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QTRY_COMPARE(area->subWindowList().size(), 2);
    for (QMdiSubWindow *frame : std::as_const(fixed)) {
        QVERIFY(isFramed(frame));
        QVERIFY(area->viewport()->rect().contains(frame->geometry().topLeft()));
    }
    // Cascade keeps them so too.
    QVERIFY(triggerCommand(57650));
    for (QMdiSubWindow *frame : std::as_const(fixed)) {
        QVERIFY(isFramed(frame));
        QCOMPARE(frame->size(), frame->sizeHint());
    }
    // And the login still takes a password.
    area->setActiveSubWindow(fixed[1]);
    auto *password = fixed[1]->widget()->findChild<QLineEdit *>(u"Text1"_s);
    QTRY_VERIFY(password->hasFocus());
}

void TestMainWindow::fixedWindowCannotBeMaximised()
{
    QVERIFY(triggerCommand(1029));
    auto *frame
        = qobject_cast<QMdiSubWindow *>(mServer->state.windows().find(u"About"_s)->parentWidget());
    QVERIFY(frame);
    const QSize size = frame->size();
    QVERIFY(!frame->windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
    frame->showMaximized();
    QTRY_VERIFY(!frame->isMaximized());
    QVERIFY(isFramed(frame));
    QCOMPARE(frame->size(), size);
}

void TestMainWindow::messageBoxesShowTheirTitleWithACloseButtonOnly()
{
    seam::QtDialogs dialogs;
    const QString title = u"Warning! Deletion in Progress"_s;
    seam::Box box{u"Are You Sure to Delete This Time Record"_s,
                  title,
                  seam::Icon::None,
                  seam::Buttons::YesNo};
    box.defaultNo = true;
    dialogs.open(mWindow.get(), box, {});
    dialogs.open(mWindow.get(), seam::Box{u"Ok"_s, u"Access Denied"_s}, {});

    QList<QMessageBox *> shown;
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (auto *messageBox = qobject_cast<QMessageBox *>(widget);
            messageBox && widget->isVisible())
            shown << messageBox;
    }
    QCOMPARE(shown.size(), 2);
    for (QMessageBox *messageBox : std::as_const(shown)) {
        const Qt::WindowFlags flags = messageBox->windowFlags();
        QVERIFY(flags.testFlag(Qt::WindowCloseButtonHint));
        QVERIFY(!flags.testFlag(Qt::WindowMinimizeButtonHint));
        QVERIFY(!flags.testFlag(Qt::WindowMaximizeButtonHint));
        // Wide enough for the title in a bold font.
        QFont bold = messageBox->font();
        bold.setBold(true);
        QVERIFY(messageBox->width()
                > QFontMetrics(bold).horizontalAdvance(messageBox->windowTitle()));
        if (messageBox->windowTitle() == title) {
            // Enter answers No.
            QCOMPARE(messageBox->defaultButton(), messageBox->button(QMessageBox::No));
        }
        messageBox->close();
    }
}

void TestMainWindow::statusBarShowsTheLockAndTheListener()
{
    auto *admin = mWindow->findChild<QLabel *>(u"AdminStatus"_s);
    auto *listener = mWindow->findChild<QLabel *>(u"ListenerStatus"_s);
    QVERIFY(admin && listener);
    QCOMPARE(admin->text(), u"Administrator commands locked"_s);
    mServer->state.setAdminLocked(false);
    QCOMPARE(admin->text(), u"Administrator logged in"_s);
    QVERIFY(triggerCommand(1027));
    QCOMPARE(admin->text(), u"Administrator commands locked"_s);

    const QString port = QString::number(mWindow->listener().port());
    QCOMPARE(listener->text(), u"Listening on port %1 \u00b7 0 terminals connected"_s.arg(port));
    QVERIFY(connectTerminal(u"127.0.0.2"_s));
    QTRY_COMPARE(listener->text(), u"Listening on port %1 \u00b7 1 terminal connected"_s.arg(port));
    QVERIFY(connectTerminal(u"127.0.0.3"_s));
    QTRY_COMPARE(listener->text(),
                 u"Listening on port %1 \u00b7 2 terminals connected"_s.arg(port));
    // A terminal that goes away is counted out.
    mTerminals.front()->disconnectFromHost();
    QTRY_COMPARE(listener->text(), u"Listening on port %1 \u00b7 1 terminal connected"_s.arg(port));

    // A window's note shows for a while.
    mServer->state.showStatus(u"Employee A12 saved"_s);
    QCOMPARE(mWindow->statusBar()->currentMessage(), u"Employee A12 saved"_s);
}

void TestMainWindow::statusBarShowsTheDatabaseWhileItIsDown()
{
    auto *shown = mWindow->findChild<QLabel *>(u"DatabaseStatus"_s);
    QVERIFY(shown);
    QVERIFY(shown->isHidden());
    DatabaseWatch &watch = mServer->state.databaseWatch();
    watch.setDelays(50, 200);
    // As when a punch finds the connection lost.
    watch.reconnect(u"server closed the connection unexpectedly"_s);
    QVERIFY(!shown->isHidden());
    QVERIFY2(shown->text().startsWith(u"The database cannot be reached since "_s),
             qPrintable(shown->text()));
    QVERIFY2(shown->text().endsWith(
                 u"(server closed the connection unexpectedly); trying again by itself"_s),
             qPrintable(shown->text()));
    // Opened again by itself, the line goes.
    QTRY_VERIFY(shown->isHidden());
    QVERIFY(!watch.isDown());
    QVERIFY(mServer->state.database().isOpen());
}

QTcpSocket *TestMainWindow::connectTerminal(const QString &from)
{
    auto socket = std::make_unique<QTcpSocket>();
    const int before = mWindow->listener().terminalCount();
    if (!socket->bind(QHostAddress(from))) {
        qWarning("bind %s: %s", qPrintable(from), qPrintable(socket->errorString()));
        return nullptr;
    }
    socket->connectToHost(QHostAddress::LocalHost, mWindow->listener().port());
    if (!socket->waitForConnected(5000))
        return nullptr;
    // Accepted once the listener counts it.
    if (!QTest::qWaitFor([&] { return mWindow->listener().terminalCount() > before; }, 5000))
        return nullptr;
    // The operator is told of each terminal; that box is not what these tests look at.
    const seam::Box accepted{
        u"Connected with "_s + from, u"Client Accepted"_s, seam::Icon::Information};
    if (!(mServer->dialogs.last() == accepted)) {
        qWarning("no \"Client Accepted\" box for %s", qPrintable(from));
        return nullptr;
    }
    mServer->dialogs.boxes.clear();
    mTerminals.push_back(std::move(socket));
    return mTerminals.back().get();
}

QStringList TestMainWindow::terminalRows()
{
    QStringList rows;
    for (const QVariantList &row :
         queryRows(mServer->state.database(), u"SELECT ip FROM Terminal"_s))
        rows << row.value(0).toString();
    return rows;
}

QStringList TestMainWindow::listedTerminals(ChildWindow *window)
{
    QStringList lines;
    auto *list = window ? window->findChild<QTreeWidget *>(u"ListView1"_s) : nullptr;
    if (!list)
        return {u"<no list>"_s};
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        lines << list->topLevelItem(i)->text(0);
    return lines;
}

void TestMainWindow::terminalsListsConnectedTerminalsInSocketOrder()
{
    QVERIFY(execSql(mServer->state.database(), u"INSERT INTO Terminal (ip) VALUES ('10.1.1.1')"_s));
    // Addresses not in sorted order, so that the order of the sockets shows.
    QVERIFY(connectTerminal(u"127.0.0.3"_s));
    QVERIFY(connectTerminal(u"127.0.0.2"_s));
    QVERIFY(connectTerminal(u"127.0.0.4"_s));

    QVERIFY(triggerCommand(1038));
    const QStringList expected{u"127.0.0.3"_s, u"127.0.0.2"_s, u"127.0.0.4"_s};
    QCOMPARE(terminalRows(), expected);
    ChildWindow *window = mServer->state.windows().find(u"Terminals"_s);
    QVERIFY(window);
    QCOMPARE(window->windowTitle(), u"Terminals Connected"_s);
    QCOMPARE(window->findChild<QTreeWidget *>(u"ListView1"_s)->headerItem()->text(0),
             u"IP Address"_s);
    QCOMPARE(listedTerminals(window), expected);
    QVERIFY(mServer->dialogs.boxes.isEmpty());

    // "Done" closes it.
    QTest::mouseClick(window->findChild<QPushButton *>(u"PushButton1"_s), Qt::LeftButton);
    QTRY_VERIFY(!mServer->state.windows().find(u"Terminals"_s));
}

void TestMainWindow::terminalsWithNoneConnectedEmptiesTheTable()
{
    QVERIFY(execSql(mServer->state.database(), u"INSERT INTO Terminal (ip) VALUES ('10.1.1.1')"_s));
    QVERIFY(execSql(mServer->state.database(), u"INSERT INTO Terminal (ip) VALUES ('10.1.1.2')"_s));
    QVERIFY(triggerCommand(1038));
    QCOMPARE(terminalRows(), QStringList());
    ChildWindow *window = mServer->state.windows().find(u"Terminals"_s);
    QVERIFY(window);
    QCOMPARE(listedTerminals(window), QStringList());
}

void TestMainWindow::terminalsOfOneAddressAreToldApart()
{
    QVERIFY(connectTerminal(u"127.0.0.2"_s));
    mServer->clock.set(2008, 3, 5, 9, 30, 0);
    QVERIFY(connectTerminal(u"127.0.0.2"_s));
    QVERIFY(triggerCommand(1038));
    // The table keeps its one column; the window shows the socket and since when beside it.
    QCOMPARE(terminalRows(), (QStringList{u"127.0.0.2"_s, u"127.0.0.2"_s}));
    ChildWindow *window = mServer->state.windows().find(u"Terminals"_s);
    QVERIFY(window);
    auto *list = window->findChild<QTreeWidget *>(u"ListView1"_s);
    QCOMPARE(list->headerItem()->text(1), u"Socket"_s);
    QCOMPARE(list->headerItem()->text(2), u"Connected Since"_s);
    QCOMPARE(list->topLevelItemCount(), 2);
    QCOMPARE(list->topLevelItem(0)->text(1), u"1"_s);
    QCOMPARE(list->topLevelItem(0)->text(2),
             PunchPanel::dateTimeText(QDateTime(QDate(2008, 3, 5), QTime(7, 5, 0))));
    QCOMPARE(list->topLevelItem(1)->text(1), u"2"_s);
    QCOMPARE(list->topLevelItem(1)->text(2),
             PunchPanel::dateTimeText(QDateTime(QDate(2008, 3, 5), QTime(9, 30, 0))));
}

void TestMainWindow::terminalsWithAJournalAreListedWithTheirLatePunches()
{
    Database &db = mServer->state.database();
    QVERIFY(addEmployee(db, u"A12"_s, u"Lopez"_s, u"Maria"_s));
    const QString front = u"0123456789abcdef0123456789abcdef"_s;
    const QString dock = u"ffffffffffffffffffffffffffffffff"_s;
    // Heard from yesterday by the server of another site.
    QString error;
    QVERIFY2(
        JournalTerminals::noteContact(
            db,
            {dock, u"Loading dock"_s, u"Northside"_s, QDateTime(QDate(2008, 3, 4), QTime(18, 0))},
            &error),
        qPrintable(error));

    mServer->clock.set(2008, 3, 5, 15, 0, 0);
    QTcpSocket *journal = connectTerminal(u"127.0.0.2"_s);
    QVERIFY(journal);
    QByteArray received;
    connect(journal, &QTcpSocket::readyRead, this, [&] { received += journal->readAll(); });
    QTRY_COMPARE(received, QByteArray("CRA"));
    received.clear();
    journal->write(JournalProtocol::announcement({front, u"Front door"_s}));
    QTRY_VERIFY(received.startsWith("HLJ1\t") && received.endsWith('\n'));
    received.clear();
    // Two punches of the morning delivered late, one of just now.
    int sequence = 0;
    for (const QTime &time : {QTime(7, 0), QTime(12, 0), QTime(14, 59, 58)})
        journal->write(
            JournalProtocol::punch({JournalProtocol::randomId(),
                                    ++sequence,
                                    u"A12"_s,
                                    QDateTime(QDate(2008, 3, 5), time).toMSecsSinceEpoch(),
                                    0}));
    QTRY_COMPARE(received.count('\n'), 3);
    QVERIFY(connectTerminal(u"127.0.0.3"_s));

    QVERIFY(triggerCommand(1038));
    ChildWindow *window = mServer->state.windows().find(u"Terminals"_s);
    QVERIFY(window);
    auto *list = window->findChild<QTreeWidget *>(u"ListView1"_s);
    QStringList headers;
    for (int column = 0; column < list->columnCount(); ++column)
        headers << list->headerItem()->text(column);
    QCOMPARE(headers,
             (QStringList{u"IP Address"_s,
                          u"Socket"_s,
                          u"Connected Since"_s,
                          u"Terminal ID"_s,
                          u"Name"_s,
                          u"Site"_s,
                          u"Last Contact"_s,
                          u"Late Today"_s}));
    auto row = [list](int index) {
        QStringList texts;
        for (int column = 0; column < list->columnCount(); ++column)
            texts << list->topLevelItem(index)->text(column);
        return texts;
    };
    const QString site = mServer->state.settings().siteName;
    const QString now = PunchPanel::dateTimeText(QDateTime(QDate(2008, 3, 5), QTime(15, 0)));
    QCOMPARE(list->topLevelItemCount(), 3);
    QCOMPARE(row(0),
             (QStringList{u"127.0.0.2"_s, u"1"_s, now, front, u"Front door"_s, site, now, u"2"_s}));
    // A plain terminal has no ID of its own.
    QCOMPARE(row(1), (QStringList{u"127.0.0.3"_s, u"2"_s, now, {}, {}, site, {}, {}}));
    // Not connected here: known from the database, with the site that heard from it.
    QCOMPARE(row(2),
             (QStringList{{},
                          {},
                          {},
                          dock,
                          u"Loading dock"_s,
                          u"Northside"_s,
                          PunchPanel::dateTimeText(QDateTime(QDate(2008, 3, 4), QTime(18, 0))),
                          u"0"_s}));

    // Renamed on the terminal, and gone: kept with when it was last heard from.
    mServer->clock.set(2008, 3, 5, 15, 10, 0);
    journal->write("NAME\tBack%20door\n");
    QTRY_COMPARE(
        queryRows(db, u"SELECT name FROM journal_terminal WHERE terminal_id = ?"_s, {front})
            .value(0)
            .value(0)
            .toString(),
        u"Back door"_s);
    journal->disconnectFromHost();
    QTRY_VERIFY(!mWindow->listener().isConnected(1));
    std::vector<JournalTerminals::Contact> known;
    QVERIFY2(JournalTerminals::all(db, &known, &error), qPrintable(error));
    QCOMPARE(known.size(), size_t(2));
    QCOMPARE(known[1].terminalId, front);
    QCOMPARE(known[1].name, u"Back door"_s);
    QCOMPARE(known[1].site, site);
    QCOMPARE(known[1].lastContact, QDateTime(QDate(2008, 3, 5), QTime(15, 10)));
}

void TestMainWindow::reconnectedTerminalListedOnce()
{
    QTcpSocket *first = connectTerminal(u"127.0.0.2"_s);
    QVERIFY(first);
    QVERIFY(connectTerminal(u"127.0.0.5"_s));
    first->disconnectFromHost();
    QTRY_VERIFY(!mWindow->listener().isConnected(1));
    // Its index is free again and the next terminal takes it.
    QVERIFY(connectTerminal(u"127.0.0.6"_s));
    QCOMPARE(mWindow->listener().sockCount(), 2);

    QVERIFY(triggerCommand(1038));
    QCOMPARE(terminalRows(), (QStringList{u"127.0.0.6"_s, u"127.0.0.5"_s}));
}

void TestMainWindow::openTerminalsWindowKeepsItsList()
{
    QVERIFY(connectTerminal(u"127.0.0.2"_s));
    QVERIFY(triggerCommand(1038));
    ChildWindow *window = mServer->state.windows().find(u"Terminals"_s);
    QVERIFY(window);
    QCOMPARE(listedTerminals(window), QStringList{u"127.0.0.2"_s});

    // The table follows the command; the open window keeps the list it read.
    QVERIFY(connectTerminal(u"127.0.0.3"_s));
    QVERIFY(triggerCommand(1038));
    QCOMPARE(terminalRows(), (QStringList{u"127.0.0.2"_s, u"127.0.0.3"_s}));
    QCOMPARE(mServer->state.windows().find(u"Terminals"_s), window);
    QCOMPARE(listedTerminals(window), QStringList{u"127.0.0.2"_s});

    // Closed with "Done" and opened again: the new list.
    QTest::mouseClick(window->findChild<QPushButton *>(u"PushButton1"_s), Qt::LeftButton);
    QTRY_VERIFY(!mServer->state.windows().find(u"Terminals"_s));
    QVERIFY(triggerCommand(1038));
    QCOMPARE(listedTerminals(mServer->state.windows().find(u"Terminals"_s)),
             (QStringList{u"127.0.0.2"_s, u"127.0.0.3"_s}));
}

void TestMainWindow::terminalsWithDatabaseClosed()
{
    QVERIFY(connectTerminal(u"127.0.0.2"_s));
    mServer->state.database().close();

    // The command stops before touching the table or opening the window.
    QVERIFY(triggerCommand(1038));
    QCOMPARE(mServer->dialogs.boxes, QList<seam::Box>{connectionFailedBox()});
    QVERIFY(!mServer->state.windows().find(u"Terminals"_s));
    QVERIFY(mWindow->mdiArea()->subWindowList().isEmpty());

    // The window on its own says the same and closes.
    mServer->dialogs.clear();
    QVERIFY(!mServer->state.windows().show(u"Terminals"_s));
    QCOMPARE(mServer->dialogs.boxes, QList<seam::Box>{connectionFailedBox()});
    QVERIFY(mWindow->mdiArea()->subWindowList().isEmpty());

    // Commands that need no database still work.
    mServer->dialogs.clear();
    QVERIFY(triggerCommand(1029));
    QVERIFY(mServer->state.windows().find(u"About"_s));
    QVERIFY(mServer->dialogs.boxes.isEmpty());
}

void TestMainWindow::terminalsNotStoredKeepsTheOldList()
{
    QVERIFY(execSql(mServer->state.database(), u"INSERT INTO Terminal (ip) VALUES ('10.1.1.1')"_s));
    QVERIFY(connectTerminal(u"127.0.0.2"_s));
    QVERIFY(connectTerminal(u"127.0.0.3"_s));
    // The second address is refused after the old row is gone and the first is in.
    QVERIFY(execSql(mServer->state.database(),
                    u"CREATE TRIGGER refuse BEFORE INSERT ON Terminal WHEN NEW.ip = '127.0.0.3' "
                    "BEGIN SELECT RAISE(ABORT, 'disk says no'); END"_s));

    QVERIFY(triggerCommand(1038));
    QCOMPARE(mServer->dialogs.boxes.size(), 1);
    const seam::Box shown = mServer->dialogs.last();
    QVERIFY2(shown.text.startsWith(u"The list of terminals could not be saved.\r\r"_s),
             qPrintable(shown.text));
    QVERIFY2(shown.text.contains(u"disk says no"_s), qPrintable(shown.text));
    QCOMPARE(shown.title, u"Terminals"_s);
    QCOMPARE(shown.icon, seam::Icon::Exclamation);
    // Nothing half done: the table is as it was and no list is shown.
    QCOMPARE(terminalRows(), QStringList{u"10.1.1.1"_s});
    QVERIFY(!mServer->state.windows().find(u"Terminals"_s));

    QVERIFY(execSql(mServer->state.database(), u"DROP TRIGGER refuse"_s));
    mServer->dialogs.clear();
    QVERIFY(triggerCommand(1038));
    QVERIFY(mServer->dialogs.boxes.isEmpty());
    QCOMPARE(terminalRows(), (QStringList{u"127.0.0.2"_s, u"127.0.0.3"_s}));
}

void TestMainWindow::aboutWindow()
{
    QVERIFY(triggerCommand(1029));
    ChildWindow *about = mServer->state.windows().find(u"About"_s);
    QVERIFY(about);
    QCOMPARE(about->windowTitle(), u"About Horaline Clock System"_s);
    QCOMPARE(about->minimumSize(), about->maximumSize());
    QStringList texts;
    for (QLabel *label : about->findChildren<QLabel *>())
        texts << label->text();
    QVERIFY(texts.contains(u"Horaline Clock"_s));
    QVERIFY(texts.contains(u"Version 1.5"_s));
    auto *close = about->findChild<QAbstractButton *>(u"PushButton1"_s);
    QVERIFY(close);
    QCOMPARE(close->toolTip(), u"Close this window"_s);
    // Its own pointer over the button only.
    QCOMPARE(close->cursor().shape(), Qt::BitmapCursor);
    QCOMPARE(about->cursor().shape(), Qt::ArrowCursor);
    QTest::mouseClick(close, Qt::LeftButton);
    QTRY_VERIFY(!mServer->state.windows().find(u"About"_s));
}

void TestMainWindow::bundledIconsStandInForTheTheme_data()
{
    QTest::addColumn<QString>("name");
    // The toolbar's, the window buttons', the clock's and the report preview's.
    QStringList names;
    for (const Command &command : commandTable()) {
        if (command.toolbarSlot >= 0)
            names << command.icon;
    }
    names << u"dialog-ok"_s << u"dialog-cancel"_s << u"network-wired"_s << u"window-close"_s
          << u"document-print"_s << u"document-save-as"_s << u"x-office-spreadsheet"_s
          << u"zoom-in"_s << u"zoom-out"_s << u"zoom-fit-width"_s;
    names.removeDuplicates();
    for (const QString &name : std::as_const(names))
        QTest::newRow(qPrintable(name)) << name;
}

void TestMainWindow::bundledIconsStandInForTheTheme()
{
    QFETCH(QString, name);
    NoIconTheme noTheme;
    QVERIFY(QIcon::fromTheme(name).isNull());
    const QIcon icon = themedIcon(name);
    QVERIFY(!icon.isNull());
    QVERIFY(!icon.pixmap(32, 32).isNull());
}

void TestMainWindow::clockButtonHasAPictureWithoutATheme()
{
    NoIconTheme noTheme;
    Clock clock(mServer->state);
    auto *close = clock.findChild<QPushButton *>(u"PushButton1"_s);
    QVERIFY(close);
    QVERIFY(!close->icon().isNull());
    QVERIFY(!close->icon().pixmap(16, 16).isNull());
}

QTEST_MAIN(TestMainWindow)
void TestMainWindow::portInUseIsShownInTheStatusBarUntilItIsHad()
{
    QTcpServer other;
    QVERIFY(other.listen(QHostAddress::Any, 0));
    const quint16 port = other.serverPort();
    TempDatabase database;
    FakeDialogs dialogs;
    FakeDesktop desktop;
    FakePrinting printing;
    FakeClock clock;
    Settings settings;
    settings.programFolder = database.folder();
    settings.databasePath = database.path();
    settings.listenPort = port;
    settings.backupEveryHours = 0;
    ServerState state(dialogs, desktop, clock, printing, settings);
    QVERIFY(state.database().open(database.path()));
    MainWindow window(state);
    window.show();
    window.load();
    const QString problem
        = u"Port %1 is in use by another program; terminals cannot connect"_s.arg(port);
    auto *shown = window.findChild<QLabel *>(u"ListenerStatus"_s);
    QVERIFY(shown);
    QCOMPARE(window.listener().listenProblem(), problem);
    QCOMPARE(shown->text(), problem);
    // Shown once, there, and in no box.
    QVERIFY(dialogs.boxes.isEmpty());
    // A note of a save does not hide it: it has a place of its own.
    state.showStatus(u"Employee A12 saved"_s);
    QCOMPARE(shown->text(), problem);

    // The listener tries again by itself; once the port is free the message goes.
    other.close();
    QTRY_VERIFY_WITH_TIMEOUT(window.listener().isListening(), 30000);
    QCOMPARE(shown->text(), u"Listening on port %1 \u00b7 0 terminals connected"_s.arg(port));
    QVERIFY(dialogs.boxes.isEmpty());
}

#include "tst_mainwindow.moc"
