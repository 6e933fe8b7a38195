#include "payrollwindows.h"

#include "desktop/windowregistry.h"
#include "payroll.h"
#include "reportpreview.h"

using namespace Qt::StringLiterals;

void registerPayrollWindows(WindowRegistry &registry)
{
    // Each of them shows or changes what only the administrator may see.
    constexpr auto Admin = WindowRegistry::Access::Administrator;
    registry.add(
        u"Payroll"_s, [](ServerState &state) { return new Payroll(state); }, Admin);
    registry.add(
        u"Detail"_s,
        [](ServerState &state) { return new ReportPreview(state, u"Full Detail Report"_s); },
        Admin);
    registry.add(
        u"Summary"_s,
        [](ServerState &state) { return new ReportPreview(state, u"Timesheet Report Summary"_s); },
        Admin);
}
