#include "corewindows.h"

#include "aboutwindow.h"
#include "clockwindow.h"
#include "helpwindow.h"
#include "terminalswindow.h"
#include "windowregistry.h"

using namespace Qt::StringLiterals;

void registerCoreWindows(WindowRegistry &registry)
{
    registry.add(u"Clock"_s, [](ServerState &state) { return new Clock(state); });
    registry.add(u"Terminals"_s, [](ServerState &state) { return new Terminals(state); });
    registry.add(u"About"_s, [](ServerState &state) { return new About(state); });
    registry.add(u"Help"_s, [](ServerState &state) { return new Help(state); });
}
