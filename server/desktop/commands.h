#pragma once

#include <QKeySequence>
#include <QList>
#include <QString>

#include <functional>

class MainWindow;

// The numbers of the main window's commands and menus. They are the commands' identities: an
// action's data and object name ("command1023") carry them.
enum class CommandId : int {
    None = 0,

    // File
    Terminals = 1038,
    TimeSheets = 1023,
    ChangeAdminPassword = 1033,
    Exit = 1034,
    // Edit
    Undo = 57643,
    Cut = 57635,
    Copy = 57634,
    Paste = 57637,
    SelectAll = 57642,
    // View
    Toolbars = 59392,
    StatusBar = 59393,
    // Administrator
    AdministratorMenu = 1031,
    PayrollReports = 1035,
    EmployeeTable = 1036,
    NewEmployee = 1024,
    ChangeEmployeeId = 1037,
    ChangeLog = 1040,
    ClosePayPeriod = 1041,
    Exceptions = 1042,
    PayRules = 1043,
    BackUpNow = 1050,
    // Window
    Cascade = 57650,
    Tile = 57651,
    ArrangeIcons = 57649,
    WindowList = 35000,
    CloseWindow = 1060,
    NextWindow = 1061,
    PreviousWindow = 1062,
    // Help
    HelpMenu = 1028,
    Manual = 1030,
    About = 1029,
    // The toolbar's own
    LogIn = 1022,
    Clock = 1026,
    Lock = 1027,
    Help = 1020,
};

// The main window's commands: one table drives the menu bar and the toolbar "Standard". The same
// ID may sit in a menu and on the toolbar; it is then one action doing one thing.
struct Command
{
    // When the command can be chosen.
    enum class Rule {
        Always,
        Never,
        WhileUnlocked, // only while the administrator commands are unlocked
        OnField,       // on the text field that has the keyboard (the Edit menu)
    };

    // What the entry is, beyond a plain action.
    enum class Kind {
        Action,
        ToolbarsMenu,    // a submenu listing the toolbars, each shown or hidden through it
        StatusBarToggle, // shows or hides the status bar
        WindowList,      // the list of open windows, rebuilt each time the menu opens
    };

    CommandId id;
    QString caption;
    // The menu bar menu it is in; empty when it is on the toolbar only.
    QString menu;
    // Its place on the toolbar, from 0; -1 when it is not there.
    int toolbarSlot = -1;
    Rule rule = Rule::Always;
    Kind kind = Kind::Action;
    QKeySequence shortcut;
    // Icon theme name; a bundled picture of the same name stands in when the theme has none.
    QString icon;
    QString statusTip;
    // Nothing for the commands with no action of the program's own.
    std::function<void(MainWindow &)> action;

    bool isEnabled(bool adminLocked) const;
};

// A menu of the menu bar, in order.
struct CommandMenu
{
    QString caption;
    // The menu's own ID, None when it has none.
    CommandId id = CommandId::None;
};

const QList<CommandMenu> &commandMenus();
const QList<Command> &commandTable();
// The command with that ID, or nullptr.
const Command *findCommand(CommandId id);
