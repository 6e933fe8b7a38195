#include "sqliteperiodread.h"

#include "idplaces.h"
#include "schema.h"
#include "sqlitelink.h"
#include "textforms.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <utility>
#include <vector>

namespace {

// One statement prepared at the first read and kept for the next employee: a summary reads
// thousands of employees, and preparing costs as much as reading a few of their records.
class SqlitePeriodReader final : public PeriodReader
{
public:
    explicit SqlitePeriodReader(sqlite3 *db)
        : mDb(db)
    {}
    ~SqlitePeriodReader() override
    {
        sqlite3_finalize(mStatement);
        sqlite3_finalize(mKeys);
        sqlite3_finalize(mRange);
        sqlite3_finalize(mHighestKey);
        sqlite3_finalize(mCount);
        sqlite3_finalize(mPass);
    }

    bool read(const QString &empId,
              const QString &from,
              const QString &to,
              std::vector<TimeRecord> *records,
              QString *errorString) override
    {
        return walk(empId, from, to, errorString, [&](sqlite3_stmt *statement) {
            TimeRecord &record = records->emplace_back();
            record.empId = empId;
            record.day = TextForms::parseStoredDay(text(statement, 1));
            for (int i = 0; i < Schema::SlotCount; ++i) {
                // NULL is an empty slot; every stored value is text.
                if (sqlite3_column_type(statement, 2 + i) != SQLITE_NULL)
                    record.times[size_t(i)] = text(statement, 2 + i).toString();
            }
        });
    }

    bool readSeconds(const QString &empId,
                     const QString &from,
                     const QString &to,
                     std::vector<SlotSeconds> *records,
                     QString *errorString) override
    {
        // No text is made: a year of records for every employee passes here.
        return walk(empId, from, to, errorString, [&](sqlite3_stmt *statement) {
            seconds(statement, 2, &records->emplace_back());
        });
    }

    // Employee after employee, each record's row is a step to another place in the table: one
    // a page apart when the table holds a day's records of every employee, so that a large
    // table is read from memory far slower than a small one that stays in the processor's
    // cache. Here the keys of a batch of employees' records come from the index first, and
    // the rows are then read in key order, a run of neighbouring keys in one pass.
    bool readSecondsAhead(std::span<const QString> empIds,
                          const QString &from,
                          const QString &to,
                          std::vector<SlotSeconds> *records,
                          std::vector<size_t> *ends,
                          QString *errorString) override
    {
        return readAhead(empIds, from, to, records, ends, errorString);
    }

    bool readDatedAhead(std::span<const QString> empIds,
                        const QString &from,
                        const QString &to,
                        std::vector<DatedSeconds> *records,
                        std::vector<size_t> *ends,
                        QString *errorString) override
    {
        return readAhead(empIds, from, to, records, ends, errorString);
    }

private:
    template<typename Record>
    bool readAhead(std::span<const QString> empIds,
                   const QString &from,
                   const QString &to,
                   std::vector<Record> *records,
                   std::vector<size_t> *ends,
                   QString *errorString)
    {
        // The keys and the rows are read by two statements, which see the same table only
        // inside one transaction.
        if (sqlite3_get_autocommit(mDb))
            return false;
        if (!prepare(&mKeys,
                     "SELECT row_key, emp_id FROM timesheet "
                     "WHERE emp_id = ? AND rsdate >= ? AND rsdate <= ?",
                     errorString)
            || !prepare(&mRange,
                        "SELECT row_key, rsdate, in1, out1, in2, out2, in3, out3 FROM timesheet "
                        "WHERE row_key >= ? AND row_key <= ?",
                        errorString))
            return false;

        // Each record's key, and its place among the records in the order readSeconds gives
        // them.
        std::vector<std::pair<sqlite3_int64, size_t>> keys;
        const QByteArray first = from.toUtf8();
        const QByteArray last = to.toUtf8();
        for (const QString &empId : empIds) {
            if (keys.size() >= BatchRecords)
                break;
            const QByteArray id = empId.toUtf8();
            int rc = bindEmployeeAndPeriod(mKeys, empId.isNull() ? nullptr : &id, first, last);
            if (rc == SQLITE_OK) {
                while ((rc = sqlite3_step(mKeys)) == SQLITE_ROW) {
                    if (sameId(mKeys, 1, id))
                        keys.emplace_back(sqlite3_column_int64(mKeys, 0), keys.size());
                }
            }
            if (!finish(mKeys, rc, errorString))
                return false;
            ends->push_back(keys.size());
        }
        records->resize(keys.size());
        std::sort(keys.begin(), keys.end());

        // Runs of keys at most RunGap apart are read in one pass; a pass costs as much as a few
        // records read by key, so runs of a few records are read as before.
        std::vector<std::pair<size_t, size_t>> runs; // [begin, end) in keys
        for (size_t begin = 0; begin < keys.size();) {
            size_t end = begin + 1;
            while (end < keys.size() && keys[end].first - keys[end - 1].first <= RunGap)
                ++end;
            runs.emplace_back(begin, end);
            begin = end;
        }
        if (runs.size() * MinRun > keys.size())
            return false;
        for (const auto &[begin, end] : runs) {
            int rc = sqlite3_bind_int64(mRange, 1, keys[begin].first);
            if (rc == SQLITE_OK)
                rc = sqlite3_bind_int64(mRange, 2, keys[end - 1].first);
            size_t next = begin;
            size_t found = 0;
            if (rc == SQLITE_OK) {
                while ((rc = sqlite3_step(mRange)) == SQLITE_ROW) {
                    const sqlite3_int64 key = sqlite3_column_int64(mRange, 0);
                    while (next < end && keys[next].first < key)
                        ++next;
                    if (next < end && keys[next].first == key) {
                        fill(mRange, 1, &(*records)[keys[next].second]);
                        ++found;
                    }
                }
            }
            if (!finish(mRange, rc, errorString))
                return false;
            // Inside the transaction every key read from the index has its row.
            if (found != end - begin)
                return false;
        }
        return true;
    }

public:
    // A pass over the table reads each page once, in order, with nothing looked up in the
    // index: about half the cost of a record read by key, and a cost per record that stays the
    // same however large the table grows, while each key's read slows once the table no
    // longer fits the processor's caches. It also reads the records outside the period, so it
    // pays when the period's records of these employees are at least half the table's
    // (OnePassShare): a summary of all of its history or of a year in a young database, not
    // of two weeks in ten years. The share is estimated from the records a sample of the
    // employees has in the period, counted in the index, against the table's highest key.
    bool onePassIsCheaper(std::span<const QString> empIds,
                          const QString &from,
                          const QString &to) override
    {
        QString ignored;
        if (empIds.empty() || !prepare(&mHighestKey, "SELECT max(row_key) FROM timesheet", &ignored)
            || !prepare(&mCount,
                        "SELECT count(*) FROM timesheet "
                        "WHERE emp_id = ? AND rsdate >= ? AND rsdate <= ?",
                        &ignored))
            return false;
        int rc = sqlite3_step(mHighestKey);
        const sqlite3_int64 tableRecords
            = rc == SQLITE_ROW ? sqlite3_column_int64(mHighestKey, 0) : 0;
        endRun(mDb, mHighestKey, rc == SQLITE_ROW ? SQLITE_DONE : rc, &ignored);
        if (tableRecords <= 0)
            return false;

        const QByteArray first = from.toUtf8();
        const QByteArray last = to.toUtf8();
        const size_t samples = std::min(empIds.size(), SampleEmployees);
        sqlite3_int64 counted = 0;
        for (size_t s = 0; s < samples; ++s) {
            // Spread over the list: neighbouring IDs are often hired together.
            const QString &empId = empIds[s * empIds.size() / samples];
            const QByteArray id = empId.toUtf8();
            rc = bindEmployeeAndPeriod(mCount, empId.isNull() ? nullptr : &id, first, last);
            if (rc == SQLITE_OK && (rc = sqlite3_step(mCount)) == SQLITE_ROW) {
                counted += sqlite3_column_int64(mCount, 0);
                rc = SQLITE_DONE;
            }
            if (!endRun(mDb, mCount, rc, &ignored))
                return false;
        }
        const double estimate = double(counted) * double(empIds.size()) / double(samples);
        return estimate >= OnePassShare * double(tableRecords);
    }

    bool readSecondsInOnePass(std::span<const QString> empIds,
                              const QString &from,
                              const QString &to,
                              const std::function<void(size_t, const SlotSeconds &)> &take,
                              QString *errorString) override
    {
        if (!prepare(&mPass,
                     "SELECT emp_id, in1, out1, in2, out2, in3, out3 FROM timesheet NOT INDEXED "
                     "WHERE rsdate >= ? AND rsdate <= ?",
                     errorString))
            return false;
        const IdPlaces places(empIds);
        const QByteArray first = from.toUtf8();
        const QByteArray last = to.toUtf8();
        int rc = bindPeriod(mPass, 1, first, last);
        SlotSeconds record;
        size_t sinceRelease = 0;
        if (rc == SQLITE_OK) {
            while ((rc = sqlite3_step(mPass)) == SQLITE_ROW) {
                // Each page is read once. Let go of the pages behind the pass as it goes, so
                // that the next pages are read into the same few buffers, still in the
                // processor's cache, rather than into fresh memory page after page: on a table
                // larger than the cache that was an eighth of the pass. Pages the transaction
                // changed stay.
                if (++sinceRelease == ReleaseEvery) {
                    sqlite3_db_release_memory(mDb);
                    sinceRelease = 0;
                }
                if (sqlite3_column_type(mPass, 0) == SQLITE_NULL)
                    continue;
                const auto *stored = static_cast<const char *>(sqlite3_column_blob(mPass, 0));
                const size_t place
                    = places.find(std::string_view(stored, size_t(sqlite3_column_bytes(mPass, 0))));
                if (place == IdPlaces::None)
                    continue;
                seconds(mPass, 1, &record);
                for (size_t i = place; i != IdPlaces::None; i = places.next(i))
                    take(i, record);
            }
        }
        return finish(mPass, rc, errorString);
    }

    // A summary reads every page of its period once; kept, those pages would fill the whole
    // cache (64 MiB) and stay while the server sits idle. Pages a write transaction still
    // needs stay.
    void endReadAhead() override { sqlite3_db_release_memory(mDb); }

private:
    // Records read ahead at a time: enough that a pass reads many neighbouring rows, few
    // enough that they take a few megabytes.
    static constexpr size_t BatchRecords = 65536;
    // Keys this close are read in one pass, stepping over the rows between them.
    static constexpr sqlite3_int64 RunGap = 8;
    // A batch is read ahead only when its passes read this many records on average.
    static constexpr size_t MinRun = 16;
    // The share of the table's records a period must hold for one pass over the table.
    static constexpr double OnePassShare = 0.5;
    // Employees whose records are counted to estimate that share.
    static constexpr size_t SampleEmployees = 16;
    // Rows a pass reads between letting go of the pages behind it: a few dozen pages.
    static constexpr size_t ReleaseEvery = 1024;

    // A record from the day at `column` and the six slots after it.
    static void fill(sqlite3_stmt *statement, int column, SlotSeconds *record)
    {
        seconds(statement, column + 1, record);
    }
    static void fill(sqlite3_stmt *statement, int column, DatedSeconds *record)
    {
        record->day = TextForms::parseStoredDay(text(statement, column));
        seconds(statement, column + 1, &record->times);
    }

    // The six slots from `column` on as seconds since midnight.
    static void seconds(sqlite3_stmt *statement, int column, SlotSeconds *record)
    {
        for (int i = 0; i < Schema::SlotCount; ++i) {
            (*record)[size_t(i)] = sqlite3_column_type(statement, column + i) == SQLITE_NULL
                                       ? EmptySlot
                                       : TextForms::secondsOfDay(text(statement, column + i));
        }
    }

    // The period's first and last day to parameters `at` and `at + 1`. Bound as they are: the
    // bytes must outlive the statement's steps.
    static int
    bindPeriod(sqlite3_stmt *statement, int at, const QByteArray &first, const QByteArray &last)
    {
        int rc
            = sqlite3_bind_text(statement, at, first.constData(), int(first.size()), SQLITE_STATIC);
        if (rc == SQLITE_OK)
            rc = sqlite3_bind_text(
                statement, at + 1, last.constData(), int(last.size()), SQLITE_STATIC);
        return rc;
    }

    // An employee's ID to parameter 1 and the period to 2 and 3. No ID (a null one) is bound as
    // NULL, as Qt SQL binds it: it matches no record.
    static int bindEmployeeAndPeriod(sqlite3_stmt *statement,
                                     const QByteArray *id,
                                     const QByteArray &first,
                                     const QByteArray &last)
    {
        const int rc
            = id ? sqlite3_bind_text(statement, 1, id->constData(), int(id->size()), SQLITE_STATIC)
                 : sqlite3_bind_null(statement, 1);
        return rc == SQLITE_OK ? bindPeriod(statement, 2, first, last) : rc;
    }

    // The index compares IDs ignoring letter case; "p1" is another employee than "P1". Stored
    // text is the UTF-8 of the ID it was written from.
    static bool sameId(sqlite3_stmt *statement, int column, const QByteArray &id)
    {
        const auto *stored = static_cast<const char *>(sqlite3_column_blob(statement, column));
        const int size = sqlite3_column_bytes(statement, column);
        return size == id.size() && (size == 0 || memcmp(stored, id.constData(), size) == 0);
    }

    bool prepare(sqlite3_stmt **statement, const char *sql, QString *errorString)
    {
        return prepareKept(mDb, statement, sql, errorString);
    }

    bool finish(sqlite3_stmt *statement, int rc, QString *errorString)
    {
        return endRun(mDb, statement, rc, errorString);
    }

    static QUtf8StringView text(sqlite3_stmt *statement, int column)
    {
        const auto *data = reinterpret_cast<const char *>(sqlite3_column_text(statement, column));
        return QUtf8StringView(data, sqlite3_column_bytes(statement, column));
    }

    // Runs the query for one employee and hands each of the employee's rows to `take`.
    template<typename Take>
    bool walk(const QString &empId,
              const QString &from,
              const QString &to,
              QString *errorString,
              const Take &take)
    {
        if (!prepare(&mStatement,
                     "SELECT emp_id, rsdate, in1, out1, in2, out2, in3, out3 "
                     "FROM timesheet WHERE emp_id = ? AND rsdate >= ? AND rsdate <= ?",
                     errorString))
            return false;
        const QByteArray id = empId.toUtf8();
        const QByteArray first = from.toUtf8();
        const QByteArray last = to.toUtf8();
        int rc = bindEmployeeAndPeriod(mStatement, empId.isNull() ? nullptr : &id, first, last);
        if (rc == SQLITE_OK) {
            while ((rc = sqlite3_step(mStatement)) == SQLITE_ROW) {
                if (sameId(mStatement, 0, id))
                    take(mStatement);
            }
        }
        // The bound texts go out of scope here, and the read ends now, not at the next one.
        return finish(mStatement, rc, errorString);
    }

    sqlite3 *mDb;
    sqlite3_stmt *mStatement = nullptr;
    sqlite3_stmt *mKeys = nullptr;
    sqlite3_stmt *mRange = nullptr;
    sqlite3_stmt *mHighestKey = nullptr;
    sqlite3_stmt *mCount = nullptr;
    sqlite3_stmt *mPass = nullptr;
};

} // namespace

std::unique_ptr<PeriodReader> sqlitePeriodReader(sqlite3 *db)
{
    return std::make_unique<SqlitePeriodReader>(db);
}
