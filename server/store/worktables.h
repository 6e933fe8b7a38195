#pragma once

#include <QString>

class Database;

// The payroll work tables, `details` and `summary`, where each report run stores its rows
// under a key of its own (Schema::WorkRunColumn), so that runs of several servers at once
// never read each other's rows.
namespace WorkTables {

// Deletes every row that earlier runs committed; rows of runs still in progress elsewhere are
// not seen and stay. Only a work table is accepted.
bool clear(Database &db, const QString &table, QString *errorString);

} // namespace WorkTables
