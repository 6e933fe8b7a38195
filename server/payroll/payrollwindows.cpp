#include "payrollwindows.h"

#include "payroll.h"
#include "reportpreview.h"
#include "windowregistry.h"

using namespace Qt::StringLiterals;

void registerPayrollWindows(WindowRegistry &registry)
{
    registry.add(u"Payroll"_s, [](ServerState &state) { return new Payroll(state); });
    registry.add(u"Detail"_s, [](ServerState &state) {
        return new ReportPreview(state, u"Full Detail Report"_s);
    });
    registry.add(u"Summary"_s, [](ServerState &state) {
        return new ReportPreview(state, u"Timesheet Report Summary"_s);
    });
}
