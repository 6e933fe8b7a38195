#include "sqlitelogwriter.h"

#include "sqlitelink.h"

#include <algorithm>

namespace {

// The log's two statements, prepared at their first use and kept: a punch appends one row.
class SqliteLogWriter final : public LogWriter
{
public:
    explicit SqliteLogWriter(sqlite3 *db)
        : mDb(db)
    {}
    ~SqliteLogWriter() override
    {
        sqlite3_finalize(mHead);
        sqlite3_finalize(mInsert);
        sqlite3_finalize(mIndexEnds);
        sqlite3_finalize(mIndexRows);
    }

    bool readHead(qint64 *seq, QByteArray *hash, QString *errorString) override
    {
        if (!prepared(
                &mHead, "SELECT seq, hash FROM change_log ORDER BY seq DESC LIMIT 1", errorString))
            return false;
        *seq = 0;
        hash->clear();
        int rc = sqlite3_step(mHead);
        if (rc == SQLITE_ROW) {
            *seq = sqlite3_column_int64(mHead, 0);
            const auto *text = static_cast<const char *>(sqlite3_column_blob(mHead, 1));
            *hash = QByteArray(text, sqlite3_column_bytes(mHead, 1));
            rc = SQLITE_DONE;
        }
        return finish(mHead, rc, errorString);
    }

    bool append(const Row &row, QString *errorString) override
    {
        if (!prepared(&mInsert,
                      "INSERT INTO change_log (seq, changed_at, changed_by, action, table_name, "
                      "row_key, emp_id, old_values, new_values, hash) "
                      "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                      errorString))
            return false;
        auto text = [this](int index, QByteArrayView bytes) {
            // Bound as they are: the bytes outlive the statement's step.
            return sqlite3_bind_text(
                mInsert, index, bytes.data() ? bytes.data() : "", int(bytes.size()), SQLITE_STATIC);
        };
        int rc = sqlite3_bind_int64(mInsert, 1, row.seq);
        const QByteArrayView texts[] = {row.changedAt, row.changedBy, row.action, row.table};
        for (int i = 0; i < 4 && rc == SQLITE_OK; ++i)
            rc = text(2 + i, texts[i]);
        if (rc == SQLITE_OK) {
            rc = row.rowKey ? sqlite3_bind_int64(mInsert, 6, *row.rowKey)
                            : sqlite3_bind_null(mInsert, 6);
        }
        if (rc == SQLITE_OK)
            rc = row.empId ? text(7, *row.empId) : sqlite3_bind_null(mInsert, 7);
        if (rc == SQLITE_OK)
            rc = text(8, row.oldValues);
        if (rc == SQLITE_OK)
            rc = text(9, row.newValues);
        if (rc == SQLITE_OK)
            rc = text(10, row.hash);
        if (rc == SQLITE_OK)
            rc = sqlite3_step(mInsert);
        if (!finish(mInsert, rc, errorString))
            return false;
        mAppended = std::max(mAppended, row.seq);
        return true;
    }

    bool indexEmployees(qint64 atLeast, QString *errorString) override
    {
        // Inside a transaction the rows may still be taken back, and the index waits for them.
        if (mNoIndex || sqlite3_get_autocommit(mDb) == 0)
            return true;
        if (mIndexed < 0) {
            // The log may have grown before this connection appended to it.
            qint64 ends[2] = {0, 0};
            bool present = false;
            if (!readIndexEnds(&present, ends, errorString))
                return false;
            if (!present) {
                mNoIndex = true;
                return true;
            }
            mIndexed = ends[0];
            mAppended = std::max(mAppended, ends[1]);
        }
        if (mAppended - mIndexed < std::max<qint64>(atLeast, 1))
            return true;

        // Committed without waiting for the disk: the index can be made again from the log,
        // and the next durable commit writes it out too. Another writer is not waited for: the
        // next turn does the work.
        sqlite3_busy_timeout(mDb, 0);
        sqlite3_exec(mDb, "PRAGMA synchronous = NORMAL", nullptr, nullptr, nullptr);
        const int begun = sqlite3_exec(mDb, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
        bool ok = true;
        QString reason;
        if (begun == SQLITE_OK) {
            qint64 ends[2] = {0, 0};
            bool present = false;
            qint64 through = 0;
            ok = readIndexEnds(&present, ends, &reason);
            if (ok && present) {
                through = std::min(ends[1], ends[0] + IndexBatch);
                ok = indexRows(ends[0], through, &reason);
            }
            if (ok && sqlite3_exec(mDb, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
                ok = false;
                reason = QString::fromUtf8(sqlite3_errmsg(mDb));
            }
            if (!ok) {
                sqlite3_exec(mDb, "ROLLBACK", nullptr, nullptr, nullptr);
                // Tried again only after as many rows again, not on every punch.
                mIndexed = mAppended;
            } else if (!present) {
                mNoIndex = true;
            } else {
                mIndexed = through;
                mAppended = std::max(mAppended, ends[1]);
            }
        } else if (begun != SQLITE_BUSY) {
            ok = false;
            reason = QString::fromUtf8(sqlite3_errmsg(mDb));
        }
        sqlite3_exec(mDb, "PRAGMA synchronous = FULL", nullptr, nullptr, nullptr);
        sqlite3_busy_timeout(mDb, SqliteBusyTimeoutMs);
        return ok || fail(errorString, reason);
    }

    bool employeeIndexEnd(qint64 *end, QString *errorString) override
    {
        *end = 0;
        if (mNoIndex)
            return true;
        qint64 ends[2] = {0, 0};
        bool present = false;
        if (!readIndexEnds(&present, ends, errorString))
            return false;
        mNoIndex = !present;
        *end = ends[0];
        return true;
    }

private:
    // Rows an index step takes at most, so that a long tail (after many changes by another
    // program) holds the write lock for short steps only.
    static constexpr qint64 IndexBatch = 65536;

    // The last sequence number in the employee index and in the log; `present` false when the
    // database has no employee index.
    bool readIndexEnds(bool *present, qint64 ends[2], QString *errorString)
    {
        *present = false;
        if (!prepared(&mIndexEnds,
                      "SELECT (SELECT coalesce(max(seq), 0) FROM change_log_employee), "
                      "(SELECT coalesce(max(seq), 0) FROM change_log)",
                      errorString)) {
            // It does not prepare on a database made before the index was.
            return !hasTable("change_log_employee");
        }
        int rc = sqlite3_step(mIndexEnds);
        if (rc == SQLITE_ROW) {
            ends[0] = sqlite3_column_int64(mIndexEnds, 0);
            ends[1] = sqlite3_column_int64(mIndexEnds, 1);
            *present = true;
            rc = SQLITE_DONE;
        }
        return finish(mIndexEnds, rc, errorString);
    }

    bool hasTable(const char *name)
    {
        sqlite3_stmt *statement = nullptr;
        bool found = false;
        if (sqlite3_prepare_v2(mDb,
                               "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?",
                               -1,
                               &statement,
                               nullptr)
                == SQLITE_OK
            && sqlite3_bind_text(statement, 1, name, -1, SQLITE_STATIC) == SQLITE_OK)
            found = sqlite3_step(statement) == SQLITE_ROW;
        sqlite3_finalize(statement);
        return found;
    }

    bool indexRows(qint64 after, qint64 through, QString *errorString)
    {
        if (!prepared(&mIndexRows,
                      "INSERT OR IGNORE INTO change_log_employee (seq, emp_id) "
                      "SELECT seq, emp_id FROM change_log "
                      "WHERE seq > ? AND seq <= ? AND emp_id IS NOT NULL",
                      errorString))
            return false;
        int rc = sqlite3_bind_int64(mIndexRows, 1, after);
        if (rc == SQLITE_OK)
            rc = sqlite3_bind_int64(mIndexRows, 2, through);
        if (rc == SQLITE_OK)
            rc = sqlite3_step(mIndexRows);
        return finish(mIndexRows, rc, errorString);
    }

    bool prepared(sqlite3_stmt **statement, const char *sql, QString *errorString)
    {
        return prepareKept(mDb, statement, sql, errorString);
    }

    bool finish(sqlite3_stmt *statement, int rc, QString *errorString)
    {
        return endRun(mDb, statement, rc, errorString);
    }

    sqlite3 *mDb;
    sqlite3_stmt *mHead = nullptr;
    sqlite3_stmt *mInsert = nullptr;
    sqlite3_stmt *mIndexEnds = nullptr;
    sqlite3_stmt *mIndexRows = nullptr;
    qint64 mAppended = 0; // the last row this connection appended, or found at the log's end
    qint64 mIndexed = -1; // the employee index's end as last seen; -1: not read yet
    bool mNoIndex = false;
};

} // namespace

std::unique_ptr<LogWriter> sqliteLogWriter(sqlite3 *db)
{
    return std::make_unique<SqliteLogWriter>(db);
}
