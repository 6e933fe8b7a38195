#include "auditwindows.h"

#include "changelogwindow.h"
#include "closeperiodwindow.h"
#include "desktop/windowregistry.h"
#include "exceptionswindow.h"

void registerAuditWindows(WindowRegistry &registry)
{
    registry.add(QStringLiteral("ChangeLog"),
                 [](ServerState &state) { return new ChangeLogWindow(state); });
    registry.add(QStringLiteral("ClosePeriod"),
                 [](ServerState &state) { return new ClosePeriod(state); });
    registry.add(QStringLiteral("Exceptions"),
                 [](ServerState &state) { return new Exceptions(state); });
}
