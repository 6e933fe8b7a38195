#pragma once

#include "engine.h"

#include <memory>

struct sqlite3;

// The time records of pay periods read straight from SQLite (PeriodReader), on the open
// connection `db`: employee by employee, a batch ahead in key order, or in one pass over the
// table.
std::unique_ptr<PeriodReader> sqlitePeriodReader(sqlite3 *db);
