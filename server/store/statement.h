#pragma once

#include <QString>
#include <QVariantList>

class Database;
class QSqlQuery;

// The kept statements of a connection run in one way everywhere in the store.
namespace Statement {

// Runs the kept statement for `sql` with `values` bound in order; nullptr with the reason when
// the database is closed or the statement cannot be prepared or run.
QSqlQuery *run(Database &db, const QString &sql, const QVariantList &values, QString *errorString);
// Ends the run of a statement run() gave, once its rows are read: false with the reason when
// reading them failed.
bool finish(QSqlQuery *query, QString *errorString);
// run() and finish() for a statement whose rows are not wanted.
bool execute(Database &db, const QString &sql, const QVariantList &values, QString *errorString);

} // namespace Statement
