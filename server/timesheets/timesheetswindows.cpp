#include "timesheetswindows.h"

#include "addtime.h"
#include "desktop/windowregistry.h"
#include "timesheets.h"

void registerTimesheetWindows(WindowRegistry &registry)
{
    // Each of them shows or changes what only the administrator may see.
    constexpr auto Admin = WindowRegistry::Access::Administrator;
    registry.add(
        QStringLiteral("Timesheets"),
        [](ServerState &state) { return new Timesheets(state); },
        Admin);
    registry.add(
        QStringLiteral("AddTime"),
        [](ServerState &state, const WindowRegistry::Selection &selection) {
            return new AddTime(state, selection);
        },
        Admin);
}
