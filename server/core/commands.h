#pragma once

#include <QKeySequence>
#include <QList>
#include <QString>

#include <functional>

class Horaline;

// The main window's commands: one table drives the menu bar and the toolbar "Standard". The same
// ID may sit in a menu and on the toolbar; it is then one action doing one thing.
struct Command
{
    // When the command can be chosen.
    enum class Rule {
        Always,
        Never,
        WhileUnlocked, // only while the administrator commands are unlocked
    };

    // What the entry is, beyond a plain action.
    enum class Kind {
        Action,
        ToolbarsMenu,    // a submenu listing the toolbars, each shown or hidden through it
        StatusBarToggle, // shows or hides the status bar
        WindowList,      // the list of open windows, rebuilt each time the menu opens
    };

    int id;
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
    std::function<void(Horaline &)> action;

    bool isEnabled(bool adminLocked) const;
};

// A menu of the menu bar, in order.
struct CommandMenu
{
    QString caption;
    // The menu's own ID, 0 when it has none.
    int id = 0;
};

const QList<CommandMenu> &commandMenus();
const QList<Command> &commandTable();
// The command with that ID, or nullptr.
const Command *findCommand(int id);
