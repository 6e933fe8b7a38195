#include "adminwindows.h"

#include "adminpasswindow.h"
#include "desktop/windowregistry.h"
#include "loginwindow.h"

using namespace Qt::StringLiterals;

void registerAdminWindows(WindowRegistry &registry)
{
    // Each of them shows or changes what only the administrator may see.
    constexpr auto Admin = WindowRegistry::Access::Administrator;
    registry.add(u"LogIn"_s, [](ServerState &state) { return new LogIn(state); });
    registry.add(
        u"AdminPass"_s, [](ServerState &state) { return new AdminPass(state); }, Admin);
}
