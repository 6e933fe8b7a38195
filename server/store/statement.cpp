#include "statement.h"

#include "database.h"
#include "failure.h"

#include <QSqlError>
#include <QSqlQuery>

using namespace Qt::StringLiterals;

namespace Statement {

QSqlQuery *run(Database &db, const QString &sql, const QVariantList &values, QString *errorString)
{
    if (!db.isOpen()) {
        fail(errorString, u"The database is not open"_s);
        return nullptr;
    }
    QSqlQuery *query = db.statement(sql);
    if (!query) {
        fail(errorString, db.errorString());
        return nullptr;
    }
    for (int i = 0; i < values.size(); ++i)
        query->bindValue(i, values[i]);
    if (!query->exec()) {
        fail(errorString, query->lastError().text());
        query->finish();
        return nullptr;
    }
    return query;
}

bool finish(QSqlQuery *query, QString *errorString)
{
    const QSqlError error = query->lastError();
    query->finish();
    return !error.isValid() || fail(errorString, error.text());
}

bool execute(Database &db, const QString &sql, const QVariantList &values, QString *errorString)
{
    QSqlQuery *query = run(db, sql, values, errorString);
    return query && finish(query, errorString);
}

} // namespace Statement
