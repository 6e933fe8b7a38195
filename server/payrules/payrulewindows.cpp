#include "payrulewindows.h"

#include "desktop/windowregistry.h"
#include "payruleswindow.h"

void registerPayRuleWindows(WindowRegistry &registry)
{
    // The rules decide what everyone is paid: the administrator's alone.
    registry.add(
        QStringLiteral("PayRules"),
        [](ServerState &state) { return new PayRulesWindow(state); },
        WindowRegistry::Access::Administrator);
}
