#include "timesheetswindows.h"

#include "windowregistry.h"

void registerTimesheetWindows(WindowRegistry &)
{
}
