#include "mainwindow.h"

#include "childwindow.h"
#include "commands.h"
#include "helpwindow.h"
#include "icons.h"
#include "noticeboxes.h"
#include "seams/desktop.h"
#include "seams/dialogs.h"
#include "serverstate.h"
#include "service/backupscheduler.h"
#include "service/logging.h"
#include "service/terminallistener.h"
#include "store/terminaltable.h"
#include "taborder.h"
#include "terminalswindow.h"

#include <QAbstractSpinBox>
#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QLinearGradient>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QScreen>
#include <QStatusBar>
#include <QTextEdit>
#include <QToolBar>

#include <algorithm>

using namespace Qt::StringLiterals;

MainWindow::MainWindow(ServerState &state, QWidget *parent)
    : QMainWindow(parent)
    , mState(state)
    , mMdiArea(new QMdiArea(this))
    , mNotices(std::make_unique<NoticeBoxes>(state.dialogs(), this))
    , mListener(new TerminalListener(state, *mNotices, this))
    , mBackups(new BackupScheduler(state, this))
{
    // Terminals can punch as soon as the port is open: it opens before anything they do not
    // need (menus, pictures, the skin) is made.
    for (const QString &file : mState.settings().exposedPasswordFiles)
        qCWarning(lcCore).noquote() << Settings::exposedPasswordWarning(file);
    for (const QString &bad : mState.settings().badTerminalNetworks)
        qCWarning(
            lcListener, "TerminalNetworks: \"%s\" is not a network; left out", qUtf8Printable(bad));
    mListener->setTerminalNetworks(mState.settings().terminalNetworks);
    mListener->start(mState.settings().listenPort);

    setObjectName(u"Horaline"_s);
    setWindowTitle(u"Horaline Clock System"_s);
    setWindowIcon(themedIcon(u"appointment-soon"_s));
    mMdiArea->setObjectName(u"mdiArea"_s);
    mMdiArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    mMdiArea->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    mMdiArea->viewport()->installEventFilter(this);
    // A maximised window does not maximise the next one activated: a fixed-size window would
    // lose its frame and stick to the corner. Each window keeps the state it was given.
    mMdiArea->setOption(QMdiArea::DontMaximizeSubWindowOnActivation);
    // A window that closes hands the front to the one used before it, not to the oldest.
    mMdiArea->setActivationOrder(QMdiArea::ActivationHistoryOrder);
    setCentralWidget(mMdiArea);

    createActions();
    createMenus();
    createToolBar();
    statusBar()->setObjectName(u"statusBar"_s);
    statusBar()->showMessage(u"Ready"_s);
    mListenerStatus = new QLabel(this);
    mListenerStatus->setObjectName(u"ListenerStatus"_s);
    mAdminStatus = new QLabel(this);
    mAdminStatus->setObjectName(u"AdminStatus"_s);
    mDatabaseStatus = new QLabel(this);
    mDatabaseStatus->setObjectName(u"DatabaseStatus"_s);
    mDatabaseStatus->setStyleSheet(u"color: #b00020; font-weight: bold;"_s);
    for (QLabel *label : {mDatabaseStatus, mListenerStatus, mAdminStatus}) {
        label->setContentsMargins(6, 0, 6, 0);
        statusBar()->addPermanentWidget(label);
    }
    connectSignals();
    updateCommands();
    connect(mBackups, &BackupScheduler::failed, this, [this](const QString &message) {
        statusBar()->showMessage(message);
    });
    connect(mBackups, &BackupScheduler::backedUp, this, [this](const QString &path) {
        statusBar()->showMessage(u"Backed up to %1"_s.arg(path), 15000);
    });
    // Asked for and not made: said where the operator looks, for as long as it lasts.
    connect(mBackups, &BackupScheduler::off, this, [this](const QString &reason) {
        auto *label = new QLabel(u"No scheduled backups"_s, this);
        label->setObjectName(u"BackupStatus"_s);
        label->setToolTip(reason);
        label->setContentsMargins(6, 0, 6, 0);
        statusBar()->addPermanentWidget(label);
        statusBar()->showMessage(reason);
    });
    updateAdminStatus();
    // The listener opened (or failed to open) its port before the status bar existed, and the
    // database may be waited for since the start.
    updateListenerStatus();
    updateDatabaseStatus();

    mState.windows().setHost(this);
    setMinimumSize(minimumMainSize());
    centreOnScreen();
}

MainWindow::~MainWindow()
{
    // The listener goes before its notices do.
    delete mListener;
    mListener = nullptr;
    // Closing the children while this window is torn down must not reach its handlers.
    disconnect(mMdiArea, nullptr, this, nullptr);
    mState.windows().setHost(nullptr);
}

void MainWindow::load()
{
    const QString startPage = mState.settings().startPageAddress;
    if (!startPage.isEmpty())
        mState.desktop().open(QUrl::fromUserInput(startPage));
    applySkin();
    mState.setAdminLocked(true);
    // Commands follow the flag through adminLockedChanged; refresh once more in case it was
    // already set before the window existed.
    updateCommands();
    mBackups->start();
}

void MainWindow::backUpNow()
{
    if (!mState.checkUnlocked(this))
        return;
    if (mBackups->backUpNow())
        statusBar()->showMessage(u"Backing up the database..."_s);
    else if (mBackups->isRunning())
        statusBar()->showMessage(u"A backup is being made already"_s);
}

void MainWindow::updateAdminStatus()
{
    mAdminStatus->setText(mState.isAdminLocked() ? u"Administrator commands locked"_s
                                                 : u"Administrator logged in"_s);
}

void MainWindow::updateDatabaseStatus()
{
    const DatabaseWatch &watch = mState.databaseWatch();
    mDatabaseStatus->setText(watch.problem());
    mDatabaseStatus->setVisible(watch.isDown());
}

void MainWindow::updateListenerStatus()
{
    const QString problem = mListener->listenProblem();
    if (!problem.isEmpty()) {
        mListenerStatus->setText(problem);
        mListenerStatus->setStyleSheet(u"color: #b00020; font-weight: bold;"_s);
        return;
    }
    mListenerStatus->setStyleSheet(QString());
    if (!mListener->isListening()) {
        mListenerStatus->setText(u"Not listening for terminals"_s);
        return;
    }
    const int count = mListener->terminalCount();
    mListenerStatus->setText(
        u"Listening on port %1 \u00b7 %2"_s.arg(mListener->port())
            .arg(count == 1 ? u"1 terminal connected"_s : u"%1 terminals connected"_s.arg(count)));
}

void MainWindow::applySkin()
{
    QFile skin(mState.settings().programFile(u"horaline.qss"_s));
    if (skin.open(QIODevice::ReadOnly | QIODevice::Text))
        qApp->setStyleSheet(QString::fromUtf8(skin.readAll()));
}

void MainWindow::createActions()
{
    for (const Command &command : commandTable()) {
        if (command.kind == Command::Kind::ToolbarsMenu
            || command.kind == Command::Kind::WindowList)
            continue;
        auto *action = new QAction(themedIcon(command.icon), command.caption, this);
        action->setObjectName(u"command%1"_s.arg(int(command.id)));
        action->setData(int(command.id));
        action->setStatusTip(command.statusTip);
        if (!command.shortcut.isEmpty())
            action->setShortcut(command.shortcut);
        if (command.kind == Command::Kind::StatusBarToggle) {
            action->setCheckable(true);
            action->setChecked(true);
        }
        mActions.insert(command.id, action);
    }
}

void MainWindow::connectSignals()
{
    connect(mMdiArea, &QMdiArea::subWindowActivated, this, &MainWindow::onSubWindowActivated);
    connect(&mState, &ServerState::adminLockedChanged, this, &MainWindow::updateCommands);
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget *, QWidget *now) {
        onFocusChanged(now);
    });
    connect(&mState, &ServerState::adminLockedChanged, this, &MainWindow::updateAdminStatus);
    connect(&mState, &ServerState::statusMessage, this, [this](const QString &text) {
        statusBar()->showMessage(text, 8000);
    });
    connect(&mState.databaseWatch(),
            &DatabaseWatch::downChanged,
            this,
            &MainWindow::updateDatabaseStatus);
    connect(
        mListener, &TerminalListener::listeningChanged, this, &MainWindow::updateListenerStatus);
    connect(mListener,
            &TerminalListener::listenProblemChanged,
            this,
            &MainWindow::updateListenerStatus);
    connect(mListener,
            &TerminalListener::terminalCountChanged,
            this,
            &MainWindow::updateListenerStatus);
    if (mWindowMenu)
        connect(mWindowMenu, &QMenu::aboutToShow, this, &MainWindow::updateWindowMenu);
    if (auto *edit = findChild<QMenu *>(u"menuEdit"_s))
        connect(edit, &QMenu::aboutToShow, this, &MainWindow::updateEditCommands);
    for (const Command &command : commandTable()) {
        QAction *action = mActions.value(command.id);
        if (!action)
            continue;
        const CommandId id = command.id;
        switch (command.kind) {
        case Command::Kind::Action:
            connect(action, &QAction::triggered, this, [this, id] { execute(id); });
            break;
        case Command::Kind::StatusBarToggle:
            connect(
                action, &QAction::toggled, this, [this](bool on) { statusBar()->setVisible(on); });
            break;
        case Command::Kind::ToolbarsMenu:
        case Command::Kind::WindowList:
            break;
        }
    }
}

void MainWindow::createMenus()
{
    QMenuBar *bar = menuBar();
    bar->setObjectName(u"CommandBars1"_s);
    for (const CommandMenu &entry : commandMenus()) {
        QMenu *menu = bar->addMenu(entry.caption);
        if (entry.id != CommandId::None) {
            menu->setObjectName(u"menu%1"_s.arg(int(entry.id)));
            menu->menuAction()->setObjectName(u"command%1"_s.arg(int(entry.id)));
            menu->menuAction()->setData(int(entry.id));
        } else {
            menu->setObjectName(u"menu"_s + QString(entry.caption).remove(u'&'));
        }
        for (const Command &command : commandTable()) {
            if (command.menu != entry.caption)
                continue;
            switch (command.kind) {
            case Command::Kind::ToolbarsMenu: {
                QMenu *toolbars = menu->addMenu(command.caption);
                toolbars->setObjectName(u"menuToolbars"_s);
                toolbars->menuAction()->setObjectName(u"command%1"_s.arg(int(command.id)));
                toolbars->menuAction()->setData(int(command.id));
                mActions.insert(command.id, toolbars->menuAction());
                // Filled once the toolbar exists.
                mToolbarsMenu = toolbars;
                break;
            }
            case Command::Kind::WindowList:
                mWindowMenu = menu;
                mWindowListSeparator = menu->addSeparator();
                mWindowListSeparator->setVisible(false);
                break;
            default:
                menu->addAction(mActions.value(command.id));
                break;
            }
        }
    }
}

void MainWindow::createToolBar()
{
    mToolBar = addToolBar(u"Standard"_s);
    mToolBar->setObjectName(u"Standard"_s);
    mToolBar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    mToolBar->setIconSize(QSize(32, 32));
    mToolBar->setMovable(false);

    QList<const Command *> buttons;
    for (const Command &command : commandTable()) {
        if (command.toolbarSlot >= 0)
            buttons << &command;
    }
    std::sort(buttons.begin(), buttons.end(), [](const Command *a, const Command *b) {
        return a->toolbarSlot < b->toolbarSlot;
    });
    for (const Command *command : std::as_const(buttons))
        mToolBar->addAction(mActions.value(command->id));

    if (mToolbarsMenu)
        mToolbarsMenu->addAction(mToolBar->toggleViewAction());
}

void MainWindow::updateCommands()
{
    const bool locked = mState.isAdminLocked();
    for (const Command &command : commandTable()) {
        if (QAction *action = mActions.value(command.id))
            action->setEnabled(command.isEnabled(locked));
    }
    updateEditCommands();
}

namespace {

// The text editor behind a field: a date picker's or an editable list's own line.
QWidget *textEditorOf(QWidget *widget)
{
    if (auto *spin = qobject_cast<QAbstractSpinBox *>(widget))
        return spin->findChild<QLineEdit *>();
    if (qobject_cast<QLineEdit *>(widget) || qobject_cast<QPlainTextEdit *>(widget)
        || qobject_cast<QTextEdit *>(widget))
        return widget;
    return nullptr;
}

bool isReadOnly(QWidget *editor)
{
    if (auto *line = qobject_cast<QLineEdit *>(editor))
        return line->isReadOnly();
    if (auto *plain = qobject_cast<QPlainTextEdit *>(editor))
        return plain->isReadOnly();
    if (auto *text = qobject_cast<QTextEdit *>(editor))
        return text->isReadOnly();
    return true;
}

} // namespace

void MainWindow::onFocusChanged(QWidget *now)
{
    // A menu opened from the menu bar is a window of its own: the field keeps its place.
    if (!now || now->window() != this)
        return;
    mField = textEditorOf(now);
    updateEditCommands();
}

void MainWindow::updateEditCommands()
{
    QWidget *editor = mField;
    const bool field = editor && editor->isEnabled() && editor->isVisible();
    const bool writable = field && !isReadOnly(editor);
    // A password is never copied out of its box.
    const auto *line = qobject_cast<QLineEdit *>(editor);
    const bool hidden = line && line->echoMode() != QLineEdit::Normal;
    const QList<std::pair<CommandId, bool>> states{
        {CommandId::Undo, writable},
        {CommandId::Cut, writable && !hidden},
        {CommandId::Copy, field && !hidden},
        {CommandId::Paste, writable},
        {CommandId::SelectAll, field},
    };
    for (const auto &[id, enabled] : states) {
        if (QAction *action = mActions.value(id))
            action->setEnabled(enabled);
    }
}

void MainWindow::editField(CommandId id)
{
    updateEditCommands();
    QAction *action = mActions.value(id);
    QWidget *editor = mField;
    if (!editor || !action || !action->isEnabled())
        return;
    const char *slot = nullptr;
    switch (id) {
    case CommandId::Undo:
        slot = "undo";
        break;
    case CommandId::Cut:
        slot = "cut";
        break;
    case CommandId::Copy:
        slot = "copy";
        break;
    case CommandId::Paste:
        slot = "paste";
        break;
    case CommandId::SelectAll:
        slot = "selectAll";
        break;
    default:
        return;
    }
    QMetaObject::invokeMethod(editor, slot);
    // The keyboard goes back to the field, as it was before the menu opened.
    editor->setFocus(Qt::OtherFocusReason);
    updateEditCommands();
}

void MainWindow::closeActiveWindow()
{
    if (QMdiSubWindow *frame = mMdiArea->activeSubWindow())
        frame->close();
}

void MainWindow::execute(CommandId id)
{
    const Command *command = findCommand(id);
    if (!command || !command->action || !command->isEnabled(mState.isAdminLocked()))
        return;
    command->action(*this);
}

void MainWindow::updateWindowMenu()
{
    if (!mWindowMenu)
        return;
    const QList<QAction *> actions = mWindowMenu->actions();
    const qsizetype first = actions.indexOf(mWindowListSeparator) + 1;
    for (qsizetype i = first; i < actions.size(); ++i) {
        mWindowMenu->removeAction(actions[i]);
        actions[i]->deleteLater();
    }
    const QList<QMdiSubWindow *> frames = mMdiArea->subWindowList();
    mWindowListSeparator->setVisible(!frames.isEmpty());
    auto *group = new QActionGroup(mWindowMenu);
    for (qsizetype i = 0; i < frames.size(); ++i) {
        QMdiSubWindow *frame = frames[i];
        const QString title
            = frame->widget() ? frame->widget()->windowTitle() : frame->windowTitle();
        QAction *action = mWindowMenu->addAction(i < 9 ? u"&%1 %2"_s.arg(i + 1).arg(title)
                                                       : u"%1 %2"_s.arg(i + 1).arg(title));
        action->setData(int(CommandId::WindowList));
        action->setCheckable(true);
        action->setChecked(frame == mMdiArea->activeSubWindow());
        action->setActionGroup(group);
        connect(action, &QAction::triggered, this, [this, frame = QPointer<QMdiSubWindow>(frame)] {
            if (frame) {
                if (frame->windowState().testFlag(Qt::WindowMinimized))
                    frame->showNormal();
                mMdiArea->setActiveSubWindow(frame);
            }
        });
    }
}

void MainWindow::showWindow(const QString &name)
{
    mState.windows().show(name);
}

void MainWindow::refreshTerminals()
{
    if (!mState.database().isOpen()) {
        mState.dialogs().connectionFailed(this);
        return;
    }
    // Socket 0 is the listener itself, never connected; it is looked at all the same.
    QStringList addresses;
    for (int i = 0; i <= mListener->sockCount(); ++i) {
        if (mListener->isConnected(i))
            addresses << dottedAddress(mListener->peerAddress(i)).toString();
    }
    QString reason;
    if (!replaceTerminals(mState.database(), addresses, &reason)) {
        mState.dialogs().inform(
            this,
            seam::twoParts(u"The list of terminals could not be saved."_s, reason),
            u"Terminals"_s,
            seam::Icon::Exclamation);
        return;
    }
    const bool wasOpen = mState.windows().find(u"Terminals"_s);
    showWindow(u"Terminals"_s);
    // An open list stays as it was read; a new one gets what only the listener knows.
    auto *window = qobject_cast<Terminals *>(mState.windows().find(u"Terminals"_s));
    if (window && !wasOpen)
        window->addConnectionFacts(*mListener);
}

void MainWindow::lock()
{
    mState.setAdminLocked(true);
}

void MainWindow::arrangeIcons()
{
    // Minimised windows in a row along the bottom edge, left to right.
    const QRect area = mMdiArea->viewport()->rect();
    int x = 0;
    int y = area.bottom() + 1;
    int rowHeight = 0;
    for (QMdiSubWindow *frame : mMdiArea->subWindowList()) {
        if (!frame->isMinimized())
            continue;
        const QSize size = frame->size();
        if (x > 0 && x + size.width() > area.width()) {
            x = 0;
            y -= rowHeight;
            rowHeight = 0;
        }
        rowHeight = std::max(rowHeight, size.height());
        frame->move(x, y - size.height());
        x += size.width();
    }
}

void MainWindow::tileWindows()
{
    mMdiArea->tileSubWindows();
    keepWindowsInside();
}

void MainWindow::cascadeWindows()
{
    mMdiArea->cascadeSubWindows();
    keepWindowsInside();
}

void MainWindow::keepWindowsInside()
{
    // The area's own arrangement sizes each window to its place; a fixed-size one keeps its size
    // and would hang over the edge.
    const QRect area = mMdiArea->viewport()->rect();
    for (QMdiSubWindow *frame : mMdiArea->subWindowList()) {
        if (!frame->isVisible() || frame->isMinimized() || frame->isMaximized())
            continue;
        QRect placed = frame->geometry();
        placed.setSize(placed.size().boundedTo(area.size()).expandedTo(frame->minimumSize()));
        placed.moveLeft(std::clamp(placed.left(), 0, std::max(0, area.width() - placed.width())));
        placed.moveTop(std::clamp(placed.top(), 0, std::max(0, area.height() - placed.height())));
        frame->setGeometry(placed);
    }
}

QSize MainWindow::minimumMainSize()
{
    return {800, 560};
}

void MainWindow::showHelp(const QString &name)
{
    if (auto *help = qobject_cast<Help *>(mState.windows().show(u"Help"_s)))
        help->showDocument(name);
}

QString MainWindow::helpFileName()
{
    return u"help.html"_s;
}

QString MainWindow::manualFileName()
{
    return u"manual.html"_s;
}

void MainWindow::addChild(ChildWindow *window)
{
    const QSize wanted
        = window->testAttribute(Qt::WA_Resized) ? window->size() : window->sizeHint();
    QMdiSubWindow *frame = mMdiArea->addSubWindow(window);
    frame->setAttribute(Qt::WA_DeleteOnClose);
    frame->setWindowIcon(window->windowIcon().isNull() ? windowIcon() : window->windowIcon());
    // A window whose layout fixes its size has that size only once the layout has run.
    if (QLayout *layout = window->layout())
        layout->activate();
    if (window->minimumSize() == window->maximumSize()) {
        // A fixed-size window: no minimise or maximise button, no resizing.
        frame->setWindowFlags(Qt::SubWindow | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                              | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
        frame->adjustSize();
        // The frame's hint follows the window's hint, and a window may be fixed at another size
        // than its hint: the frame fits the window's own size, with no strip and nothing cut.
        frame->setFixedSize(window->minimumSize().grownBy(frame->contentsMargins()));
        // Nothing may maximise it (a double click on its title, its system menu): it would lose
        // its frame.
        connect(frame,
                &QMdiSubWindow::windowStateChanged,
                frame,
                [frame](Qt::WindowStates, Qt::WindowStates state) {
                    if (state.testFlag(Qt::WindowMaximized))
                        frame->setWindowState(state & ~Qt::WindowMaximized);
                });
    }
    window->show();
    frame->show();
    orderTabsByLayout(window);
    const QRect area = mMdiArea->viewport()->rect();
    if (window->opensLarge()) {
        // Most of the area, leaving a margin of the background around it.
        const int marginX = area.width() / 40;
        const int marginY = area.height() / 40;
        frame->setGeometry(area.adjusted(marginX, marginY, -marginX, -marginY));
    } else {
        if (window->minimumSize() != window->maximumSize()) {
            // The size the window asked for (enough to show its columns), not what the area
            // happened to give it; never more than the area.
            const QSize decoration = frame->size() - window->size();
            frame->resize((wanted.expandedTo(window->minimumSizeHint()) + decoration)
                              .boundedTo(area.size())
                              .expandedTo(frame->minimumSize()));
        }
        // Centred over the main window's client area.
        frame->move(std::max(0, (area.width() - frame->width()) / 2),
                    std::max(0, (area.height() - frame->height()) / 2));
    }
    mMdiArea->setActiveSubWindow(frame);
}

void MainWindow::activate(ChildWindow *window)
{
    if (auto *frame = qobject_cast<QMdiSubWindow *>(window->parentWidget())) {
        // A minimised window comes back; a maximised one stays as the user left it.
        if (frame->windowState().testFlag(Qt::WindowMinimized))
            frame->showNormal();
        mMdiArea->setActiveSubWindow(frame);
        frame->raise();
    }
}

void MainWindow::onSubWindowActivated(QMdiSubWindow *frame)
{
    if (!frame || frame == mActiveFrame)
        return;
    mActiveFrame = frame;
    if (auto *window = qobject_cast<ChildWindow *>(frame->widget()))
        window->activated();
}

bool MainWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == mMdiArea->viewport() && event->type() == QEvent::Resize)
        updateBackground();
    return QMainWindow::eventFilter(watched, event);
}

int MainWindow::connectedTerminals() const
{
    return mListener->terminalCount();
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    // Ending the server cuts every terminal off: with some connected, ask first (No is the
    // answer Enter gives).
    if (const int count = connectedTerminals(); count > 0) {
        const QString connected = count == 1 ? u"1 terminal is connected."_s
                                             : u"%1 terminals are connected."_s.arg(count);
        const QString cut = count == 1 ? u"Exiting stops the server and cuts it off."_s
                                       : u"Exiting stops the server and cuts them off."_s;
        if (!mState.dialogs().askYesDefaultNo(
                this,
                seam::twoParts(connected + u' ' + cut, u"Exit Horaline anyway?"_s),
                u"Exit Horaline"_s,
                seam::Icon::Question)) {
            event->ignore();
            return;
        }
    }
    // Each window with changes not stored asks next, front first, brought forward so that one can
    // see what it is about; Cancel, or a save that is refused, keeps the program running.
    const QList<QMdiSubWindow *> frames = mMdiArea->subWindowList(QMdiArea::StackingOrder);
    for (auto it = frames.rbegin(); it != frames.rend(); ++it) {
        QMdiSubWindow *frame = *it;
        auto *window = qobject_cast<ChildWindow *>(frame->widget());
        if (!window || !window->hasUnsavedChanges())
            continue;
        activate(window);
        if (!window->confirmClose()) {
            event->ignore();
            return;
        }
    }
    QMainWindow::closeEvent(event);
}

void MainWindow::updateBackground()
{
    // A soft top-to-bottom shade behind the windows, sized to the area so it never tiles.
    const int height = std::max(1, mMdiArea->viewport()->height());
    QLinearGradient shade(0, 0, 0, height);
    shade.setColorAt(0.0, QColor(0x3b, 0x5f, 0x8a));
    shade.setColorAt(1.0, QColor(0x1d, 0x33, 0x50));
    mMdiArea->setBackground(shade);
}

void MainWindow::centreOnScreen()
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    if (!screen) {
        resize(1024, 720);
        return;
    }
    const QRect available = screen->availableGeometry();
    resize(std::min(1024, available.width() * 9 / 10), std::min(720, available.height() * 9 / 10));
    const QRect frame = frameGeometry();
    move(available.center() - QPoint(frame.width() / 2, frame.height() / 2));
}
