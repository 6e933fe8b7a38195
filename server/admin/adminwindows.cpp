#include "adminwindows.h"

#include "adminpasswindow.h"
#include "loginwindow.h"
#include "windowregistry.h"

using namespace Qt::StringLiterals;

void registerAdminWindows(WindowRegistry &registry)
{
    registry.add(u"LogIn"_s, [](ServerState &state) { return new LogIn(state); });
    registry.add(u"AdminPass"_s, [](ServerState &state) { return new AdminPass(state); });
}
