#include "worktables.h"

#include "database.h"
#include "failure.h"

#include <QSqlError>
#include <QSqlQuery>

using namespace Qt::StringLiterals;

bool WorkTables::clear(Database &db, const QString &table, QString *errorString)
{
    // The name goes into the statement's text, so it is one of the two known names.
    const QString name = table.toLower();
    if (name != u"details"_s && name != u"summary"_s)
        return fail(errorString, u"%1 is not a payroll work table"_s.arg(table));
    QSqlQuery *query = db.statement(u"DELETE FROM "_s + name);
    if (!query)
        return fail(errorString, db.errorString());
    if (!query->exec())
        return fail(errorString, query->lastError().text());
    return true;
}
