#include "auditwindows.h"

#include "changelogwindow.h"
#include "closeperiodwindow.h"
#include "desktop/windowregistry.h"
#include "exceptionswindow.h"

void registerAuditWindows(WindowRegistry &registry)
{
    // Each of them shows or changes what only the administrator may see.
    constexpr auto Admin = WindowRegistry::Access::Administrator;
    registry.add(
        QStringLiteral("ChangeLog"),
        [](ServerState &state) { return new ChangeLogWindow(state); },
        Admin);
    registry.add(
        QStringLiteral("ClosePeriod"),
        [](ServerState &state) { return new ClosePeriod(state); },
        Admin);
    registry.add(
        QStringLiteral("Exceptions"),
        [](ServerState &state) { return new Exceptions(state); },
        Admin);
}
