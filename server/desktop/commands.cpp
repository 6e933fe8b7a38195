#include "commands.h"

#include "mainwindow.h"

#include <QMdiArea>

using namespace Qt::StringLiterals;

bool Command::isEnabled(bool adminLocked) const
{
    switch (rule) {
    case Rule::Always:
        return true;
    case Rule::Never:
        return false;
    case Rule::WhileUnlocked:
        return !adminLocked;
    case Rule::OnField:
        // The main window follows the field that has the keyboard.
        return true;
    }
    return false;
}

namespace {

using R = Command::Rule;
using K = Command::Kind;
using Id = CommandId;

std::function<void(MainWindow &)> editField(CommandId id)
{
    return [id](MainWindow &window) {
        window.editField(id);
    };
}

std::function<void(MainWindow &)> showWindow(const QString &name)
{
    return [name](MainWindow &window) {
        window.showWindow(name);
    };
}

QList<Command> makeTable()
{
    const QString file = u"&File"_s;
    const QString edit = u"&Edit"_s;
    const QString view = u"&View"_s;
    const QString admin = u"&Administrator"_s;
    const QString windows = u"&Window"_s;
    const QString help = u"&Help"_s;
    const QString none;

    // Menu entries in menu order; toolbar slots give the toolbar's order.
    // clang-format off
    return {
        {Id::Terminals, u"Terminals"_s, file, -1, R::Always, K::Action, {}, u"network-wired"_s,
         u"List the terminals connected now"_s,
         [](MainWindow &window) { window.refreshTerminals(); }},
        {Id::TimeSheets, u"Time Sheets"_s, file, 2, R::WhileUnlocked, K::Action, {},
         u"x-office-spreadsheet"_s, u"Browse and correct time records"_s,
         showWindow(u"Timesheets"_s)},
        {Id::ChangeAdminPassword, u"Change Admin Password"_s, file, -1, R::WhileUnlocked,
         K::Action, {}, u"dialog-password"_s, u"Change the administrator password"_s,
         showWindow(u"AdminPass"_s)},
        {Id::Exit, u"Exit"_s, file, -1, R::Always, K::Action, {}, u"application-exit"_s,
         u"Stop the server"_s, [](MainWindow &window) { window.close(); }},

        {Id::Undo, u"&Undo"_s, edit, -1, R::OnField, K::Action, QKeySequence(u"Ctrl+Z"_s),
         u"edit-undo"_s, u"Undo the last change to the field"_s, editField(Id::Undo)},
        {Id::Cut, u"Cu&t"_s, edit, -1, R::OnField, K::Action, QKeySequence(u"Ctrl+X"_s),
         u"edit-cut"_s, u"Move the selected text to the clipboard"_s, editField(Id::Cut)},
        {Id::Copy, u"&Copy"_s, edit, -1, R::OnField, K::Action, QKeySequence(u"Ctrl+C"_s),
         u"edit-copy"_s, u"Copy the selected text to the clipboard"_s, editField(Id::Copy)},
        {Id::Paste, u"&Paste"_s, edit, -1, R::OnField, K::Action, QKeySequence(u"Ctrl+V"_s),
         u"edit-paste"_s, u"Put the clipboard's text into the field"_s, editField(Id::Paste)},
        {Id::SelectAll, u"Select &All"_s, edit, -1, R::OnField, K::Action,
         QKeySequence(u"Ctrl+A"_s), u"edit-select-all"_s, u"Select the whole text of the field"_s,
         editField(Id::SelectAll)},

        {Id::Toolbars, u"Toolbars"_s, view, -1, R::Always, K::ToolbarsMenu, {}, {}, {}, {}},
        {Id::StatusBar, u"&Status Bar"_s, view, -1, R::Always, K::StatusBarToggle, {}, {},
         u"Show or hide the status bar"_s, {}},

        {Id::PayrollReports, u"Payroll Reports"_s, admin, -1, R::WhileUnlocked, K::Action, {},
         u"x-office-document"_s, u"Make the payroll reports of a period"_s,
         showWindow(u"Payroll"_s)},
        {Id::EmployeeTable, u"Employee Table"_s, admin, -1, R::WhileUnlocked, K::Action, {},
         u"x-office-address-book"_s, u"List every employee"_s, showWindow(u"EmpTable"_s)},
        {Id::NewEmployee, u"New Employee"_s, admin, 1, R::WhileUnlocked, K::Action, {},
         u"contact-new"_s, u"Enter or change employee records"_s, showWindow(u"Employee"_s)},
        {Id::ChangeEmployeeId, u"Change Employee ID"_s, admin, -1, R::WhileUnlocked, K::Action,
         {}, u"edit-find"_s, u"Find an employee and change the ID"_s, showWindow(u"SearchID"_s)},
        {Id::ChangeLog, u"Change Log"_s, admin, -1, R::WhileUnlocked, K::Action, {},
         u"document-open-recent"_s, u"See who changed which record, and check the log"_s,
         showWindow(u"ChangeLog"_s)},
        {Id::ClosePayPeriod, u"Close Pay Period"_s, admin, -1, R::WhileUnlocked, K::Action, {},
         u"changes-prevent"_s, u"Close the time records of a paid period, or reopen them"_s,
         showWindow(u"ClosePeriod"_s)},
        {Id::Exceptions, u"Exceptions"_s, admin, -1, R::WhileUnlocked, K::Action, {},
         u"dialog-warning"_s, u"List the time records to look at before payroll"_s,
         showWindow(u"Exceptions"_s)},
        {Id::PayRules, u"Pay Rules"_s, admin, -1, R::WhileUnlocked, K::Action, {},
         u"accessories-calculator"_s, u"Choose how hours are paid: overtime, double time, the workweek"_s,
         showWindow(u"PayRules"_s)},
        {Id::BackUpNow, u"Back Up Now"_s, admin, -1, R::WhileUnlocked, K::Action, {},
         u"document-save-as"_s, u"Copy the database into the backup folder now"_s,
         [](MainWindow &window) { window.backUpNow(); }},

        {Id::Cascade, u"&Cascade"_s, windows, -1, R::Always, K::Action, {}, {},
         u"Arrange the windows overlapping"_s,
         [](MainWindow &window) { window.cascadeWindows(); }},
        {Id::Tile, u"&Tile"_s, windows, -1, R::Always, K::Action, {}, {},
         u"Arrange the windows side by side"_s,
         [](MainWindow &window) { window.tileWindows(); }},
        {Id::ArrangeIcons, u"&Arrange Icons"_s, windows, -1, R::Always, K::Action, {}, {},
         u"Line up the minimised windows"_s, [](MainWindow &window) { window.arrangeIcons(); }},
        // Ctrl+F4 is the window frame's own key for the same.
        {Id::CloseWindow, u"Cl&ose"_s, windows, -1, R::Always, K::Action, {}, {},
         u"Close the active window"_s,
         [](MainWindow &window) { window.closeActiveWindow(); }},
        {Id::NextWindow, u"Ne&xt"_s, windows, -1, R::Always, K::Action,
         QKeySequence(u"Ctrl+Tab"_s), {}, u"Bring the next window forward"_s,
         [](MainWindow &window) { window.mdiArea()->activateNextSubWindow(); }},
        {Id::PreviousWindow, u"Pre&vious"_s, windows, -1, R::Always, K::Action,
         QKeySequence(u"Ctrl+Shift+Tab"_s), {}, u"Bring the previous window forward"_s,
         [](MainWindow &window) { window.mdiArea()->activatePreviousSubWindow(); }},
        {Id::WindowList, QString(), windows, -1, R::Always, K::WindowList, {}, {}, {}, {}},

        {Id::Manual, u"Manual"_s, help, -1, R::Always, K::Action, {}, u"help-contents"_s,
         u"Open the user manual"_s,
         [](MainWindow &window) { window.showHelp(MainWindow::manualFileName()); }},
        {Id::About, u"About Horaline Clock"_s, help, -1, R::Always, K::Action, {}, u"help-about"_s,
         u"Program version"_s, showWindow(u"About"_s)},

        {Id::LogIn, u"Log-In"_s, none, 0, R::Always, K::Action, {}, u"dialog-password"_s,
         u"Unlock the administrator commands"_s, showWindow(u"LogIn"_s)},
        {Id::Clock, u"Clock"_s, none, 3, R::Always, K::Action, {}, u"appointment-soon"_s,
         u"Punch in or out at the server"_s, showWindow(u"Clock"_s)},
        {Id::Lock, u"Lock"_s, none, 4, R::Always, K::Action, {}, u"system-lock-screen"_s,
         u"Lock the administrator commands"_s, [](MainWindow &window) { window.lock(); }},
        {Id::Help, u"Help"_s, none, 5, R::Always, K::Action, {}, u"help-browser"_s,
         u"Open the help page"_s,
         [](MainWindow &window) { window.showHelp(MainWindow::helpFileName()); }},
    };
    // clang-format on
}

} // namespace

const QList<CommandMenu> &commandMenus()
{
    static const QList<CommandMenu> menus{
        {u"&File"_s},
        {u"&Edit"_s},
        {u"&View"_s},
        {u"&Administrator"_s, CommandId::AdministratorMenu},
        {u"&Window"_s},
        {u"&Help"_s, CommandId::HelpMenu},
    };
    return menus;
}

const QList<Command> &commandTable()
{
    static const QList<Command> table = makeTable();
    return table;
}

const Command *findCommand(CommandId id)
{
    for (const Command &command : commandTable()) {
        if (command.id == id)
            return &command;
    }
    return nullptr;
}
