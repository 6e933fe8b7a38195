#include "employeeswindows.h"

#include "employee.h"
#include "emptable.h"
#include "searchid.h"
#include "windowregistry.h"

void registerEmployeeWindows(WindowRegistry &registry)
{
    using namespace Qt::StringLiterals;
    registry.add(u"Employee"_s, [](ServerState &state) { return new Employee(state); });
    registry.add(u"SearchID"_s, [](ServerState &state) { return new SearchID(state); });
    registry.add(u"EmpTable"_s, [](ServerState &state) { return new EmpTable(state); });
}
