#include "employeerows.h"

#include "database.h"
#include "recordset.h"

using namespace Qt::StringLiterals;

bool openEmployeesById(Recordset &rows, const QVariant &empId)
{
    return rows.openTable(u"employee"_s, u"emp_id = ?"_s, {empId});
}

bool openEmployeesAnyCase(Database &db, Recordset &rows, const QString &column, const QString &text)
{
    return rows.openTable(u"employee"_s, db.sameTextAnyCase(column), {text});
}
