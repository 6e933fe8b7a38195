#include "adminwindows.h"

#include "windowregistry.h"

void registerAdminWindows(WindowRegistry &)
{
}
