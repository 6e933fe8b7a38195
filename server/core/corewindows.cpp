#include "corewindows.h"

#include "windowregistry.h"

void registerCoreWindows(WindowRegistry &)
{
}
