#include "employeeswindows.h"

#include "desktop/windowregistry.h"
#include "employee.h"
#include "emptable.h"
#include "searchid.h"

void registerEmployeeWindows(WindowRegistry &registry)
{
    // Each of them shows or changes what only the administrator may see.
    constexpr auto Admin = WindowRegistry::Access::Administrator;
    using namespace Qt::StringLiterals;
    registry.add(
        u"Employee"_s,
        [](ServerState &state, const WindowRegistry::Selection &selection) {
            return new Employee(state, selection);
        },
        Admin);
    registry.add(
        u"SearchID"_s, [](ServerState &state) { return new SearchID(state); }, Admin);
    registry.add(
        u"EmpTable"_s, [](ServerState &state) { return new EmpTable(state); }, Admin);
}
