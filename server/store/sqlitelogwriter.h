#pragma once

#include "engine.h"

#include <memory>

struct sqlite3;

// The change log's head and appends straight through SQLite (LogWriter), on the open
// connection `db`, with the log's employee index brought up to date after the commits.
std::unique_ptr<LogWriter> sqliteLogWriter(sqlite3 *db);
