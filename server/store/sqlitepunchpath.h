#pragma once

#include "engine.h"

#include <memory>

struct sqlite3;

// A punch's statements straight through SQLite (PunchStatements), on the open connection
// `db`.
std::unique_ptr<PunchStatements> sqlitePunchStatements(sqlite3 *db);
