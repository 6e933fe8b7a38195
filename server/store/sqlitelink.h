#pragma once

#include "failure.h"

#include <QString>

#include <sqlite3.h>

class QSqlDatabase;

// The engine's own statements run on the SQLite handle behind Qt's QSQLITE connection, through
// the SQLite library linked into this program. That is sound only when the driver runs the same
// library: a handle of another copy of SQLite (one built into the driver, another version) has
// another layout and other locks. Checked at the first connection and kept for the process (one
// driver, one library); when they differ the store goes through Qt SQL only, and says so once.
namespace SqliteLink {

// The handle behind an open connection; nullptr when it has none or when the driver runs
// another SQLite than the one linked here.
sqlite3 *handle(const QSqlDatabase &connection);

// Whether a connection was found to run on another SQLite than the one linked here.
bool mismatched();

// For tests: as though every driver ran another SQLite (true), or as checked (false). The next
// connection checks, and logs a mismatch, again.
void pretendMismatch(bool pretend);

} // namespace SqliteLink

// How long a statement waits for another program's write lock before it gives up.
inline constexpr int SqliteBusyTimeoutMs = 5000;

// Prepares `sql` into `*statement` unless it already holds it: the engine's own statements are
// prepared at their first use and kept for the connection's life.
inline bool
prepareKept(sqlite3 *db, sqlite3_stmt **statement, const char *sql, QString *errorString)
{
    if (*statement)
        return true;
    if (sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, statement, nullptr) == SQLITE_OK)
        return true;
    *statement = nullptr;
    return fail(errorString, QString::fromUtf8(sqlite3_errmsg(db)));
}

// Ends a kept statement's run now and lets go of its bound values, so that it holds nothing
// until the next; the reason when `rc` is not SQLITE_DONE.
inline bool endRun(sqlite3 *db, sqlite3_stmt *statement, int rc, QString *errorString)
{
    const QString reason = rc == SQLITE_DONE ? QString() : QString::fromUtf8(sqlite3_errmsg(db));
    sqlite3_reset(statement);
    sqlite3_clear_bindings(statement);
    return rc == SQLITE_DONE ? true : fail(errorString, reason);
}
