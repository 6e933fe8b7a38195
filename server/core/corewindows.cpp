#include "corewindows.h"

#include "clockwindow.h"
#include "windowregistry.h"

void registerCoreWindows(WindowRegistry &registry)
{
    registry.add(QStringLiteral("Clock"), [](ServerState &state) { return new Clock(state); });
}
