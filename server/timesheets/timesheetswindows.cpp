#include "timesheetswindows.h"

#include "addtime.h"
#include "timesheets.h"
#include "windowregistry.h"

void registerTimesheetWindows(WindowRegistry &registry)
{
    registry.add(QStringLiteral("Timesheets"),
                 [](ServerState &state) { return new Timesheets(state); });
    registry.add(QStringLiteral("AddTime"), [](ServerState &state) { return new AddTime(state); });
}
