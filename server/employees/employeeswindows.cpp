#include "employeeswindows.h"

#include "windowregistry.h"

void registerEmployeeWindows(WindowRegistry &)
{
}
