#pragma once

#include "windowregistry.h"

#include <QHash>
#include <QMainWindow>
#include <QPointer>

#include <memory>

class BackupScheduler;
class QAction;
class QLabel;
class QMdiArea;
class QMdiSubWindow;
class QMenu;
class QToolBar;
class NoticeBoxes;
class ServerState;
class TerminalListener;
struct Command;
enum class CommandId : int;

// The server's main window: the frame every other server window is shown in. It carries the
// menu bar and the toolbar "Standard" built from the command table (commands.h), owns the
// terminal listener and lives as long as the program.
// All member functions are to be called from the UI thread only.
class MainWindow : public QMainWindow, public WindowRegistry::Host
{
    Q_OBJECT

public:
    explicit MainWindow(ServerState &state, QWidget *parent = nullptr);
    ~MainWindow() override;

    // The window's load: start page, skin, lock, scheduled backups. The listener starts with
    // the window.
    void load();

    TerminalListener &listener() const { return *mListener; }
    BackupScheduler &backups() const { return *mBackups; }
    QMdiArea *mdiArea() const { return mMdiArea; }
    QToolBar *toolBar() const { return mToolBar; }

    // Runs a command as if it had been chosen; an ID with no action does nothing.
    void execute(CommandId id);

    // The actions of the command table.
    void showWindow(const QString &name);
    // Writes the addresses of the connected terminals into `Terminal` and shows the list.
    void refreshTerminals();
    void lock();
    // Starts a copy of the database into the backup folder; the outcome shows in the status bar.
    void backUpNow();
    void arrangeIcons();
    // Window > Tile and Cascade, with every window kept inside the area: a window that cannot
    // shrink to its place is moved back in.
    void tileWindows();
    void cascadeWindows();
    // The smallest the main window may be made: every window opens whole inside it.
    static QSize minimumMainSize();
    // Closes the active window as its close button would, asking about unsaved changes.
    void closeActiveWindow();
    // Undo, Cut, Copy, Paste or Select All on the text field that has (or last had) the
    // keyboard in this window.
    void editField(CommandId id);
    // Shows a page of the program's help ("help.html", "manual.html") in the help window.
    void showHelp(const QString &name);

    static QString helpFileName();
    static QString manualFileName();

    // WindowRegistry::Host
    void addChild(ChildWindow *window) override;
    void activate(ChildWindow *window) override;

    // The terminals connected now.
    int connectedTerminals() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void createActions();
    void connectSignals();
    void createMenus();
    void createToolBar();
    void updateCommands();
    // The Edit menu follows the field that has the keyboard.
    void updateEditCommands();
    void onFocusChanged(QWidget *now);
    void updateWindowMenu();
    void updateBackground();
    void centreOnScreen();
    void keepWindowsInside();
    void onSubWindowActivated(QMdiSubWindow *frame);
    void applySkin();
    void updateAdminStatus();
    void updateListenerStatus();
    void updateDatabaseStatus();

    ServerState &mState;
    QMdiArea *mMdiArea;
    // The listener's notices, shown over this window.
    std::unique_ptr<NoticeBoxes> mNotices;
    TerminalListener *mListener;
    // Scheduled backups; a failure is shown in the status bar, never in a box.
    BackupScheduler *mBackups;
    QToolBar *mToolBar = nullptr;
    QMenu *mWindowMenu = nullptr;
    QAction *mWindowListSeparator = nullptr;
    QMenu *mToolbarsMenu = nullptr;
    QHash<CommandId, QAction *> mActions;
    QLabel *mAdminStatus = nullptr;
    QLabel *mListenerStatus = nullptr;
    // Shown while the database cannot be reached.
    QLabel *mDatabaseStatus = nullptr;
    // The frame last reported active, so that a window is told only when it becomes active,
    // not each time the main window regains the focus (after a message box, for instance).
    QPointer<QMdiSubWindow> mActiveFrame;
    // The text field of this window that has the keyboard, kept while a menu is open.
    QPointer<QWidget> mField;
};
