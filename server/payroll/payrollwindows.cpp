#include "payrollwindows.h"

#include "windowregistry.h"

void registerPayrollWindows(WindowRegistry &)
{
}
