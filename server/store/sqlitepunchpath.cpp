#include "sqlitepunchpath.h"

#include "schema.h"
#include "sqlitelink.h"

#include <array>

using namespace Qt::StringLiterals;

namespace {

// A punch's statements, each prepared at its first use and kept: every terminal's punch runs
// them. Texts are bound as UTF-16 straight from the QString, which SQLite turns into the file's
// UTF-8 as Qt SQL does.
class SqlitePunchStatements final : public PunchStatements
{
public:
    explicit SqlitePunchStatements(sqlite3 *db)
        : mDb(db)
    {}
    ~SqlitePunchStatements() override
    {
        sqlite3_finalize(mEmployee);
        sqlite3_finalize(mDay);
        sqlite3_finalize(mAdd);
        for (sqlite3_stmt *statement : mFill)
            sqlite3_finalize(statement);
    }

    bool findEmployee(const QString &empId,
                      bool *found,
                      QString *firstName,
                      QString *lastName,
                      QString *errorString) override
    {
        *found = false;
        if (!prepared(&mEmployee,
                      "SELECT emp_id, emp_fname, emp_lname FROM employee WHERE emp_id = ?",
                      errorString))
            return false;
        int rc = bindText(mEmployee, 1, empId);
        if (rc == SQLITE_OK) {
            // The index compares IDs ignoring letter case; "p1" is another employee than "P1".
            while ((rc = sqlite3_step(mEmployee)) == SQLITE_ROW) {
                if (!sameText(mEmployee, 0, empId))
                    continue;
                *found = true;
                *firstName = text(mEmployee, 1);
                *lastName = text(mEmployee, 2);
                rc = SQLITE_DONE;
                break;
            }
        }
        return finish(mEmployee, rc, errorString);
    }

    bool readDay(const QString &empId,
                 const QString &day,
                 qint64 *key,
                 std::array<bool, Schema::SlotCount> *filled,
                 std::array<QString, Schema::SlotCount> *times,
                 QString *errorString) override
    {
        *key = 0;
        filled->fill(false);
        times->fill(QString());
        // The index on (emp_id, rsdate) gives a day's records of an ID in key order.
        if (!prepared(&mDay,
                      "SELECT row_key, emp_id, in1, out1, in2, out2, in3, out3 FROM timesheet "
                      "WHERE emp_id = ? AND rsdate = ? ORDER BY row_key",
                      errorString))
            return false;
        int rc = bindText(mDay, 1, empId);
        if (rc == SQLITE_OK)
            rc = bindText(mDay, 2, day);
        if (rc == SQLITE_OK) {
            while ((rc = sqlite3_step(mDay)) == SQLITE_ROW) {
                if (!sameText(mDay, 1, empId))
                    continue;
                *key = sqlite3_column_int64(mDay, 0);
                for (int i = 0; i < Schema::SlotCount; ++i) {
                    (*filled)[size_t(i)] = sqlite3_column_type(mDay, 2 + i) != SQLITE_NULL;
                    (*times)[size_t(i)] = text(mDay, 2 + i);
                }
                rc = SQLITE_DONE;
                break;
            }
        }
        return finish(mDay, rc, errorString);
    }

    bool fillSlot(
        qint64 key, int slot, const QString &time, bool *changed, QString *errorString) override
    {
        *changed = false;
        static const char *const sql[Schema::SlotCount] = {
            "UPDATE timesheet SET in1 = ? WHERE row_key = ? AND in1 IS NULL",
            "UPDATE timesheet SET out1 = ? WHERE row_key = ? AND out1 IS NULL",
            "UPDATE timesheet SET in2 = ? WHERE row_key = ? AND in2 IS NULL",
            "UPDATE timesheet SET out2 = ? WHERE row_key = ? AND out2 IS NULL",
            "UPDATE timesheet SET in3 = ? WHERE row_key = ? AND in3 IS NULL",
            "UPDATE timesheet SET out3 = ? WHERE row_key = ? AND out3 IS NULL",
        };
        if (slot < 0 || slot >= Schema::SlotCount)
            return fail(errorString, u"No such time slot"_s);
        sqlite3_stmt **statement = &mFill[size_t(slot)];
        if (!prepared(statement, sql[slot], errorString))
            return false;
        int rc = bindText(*statement, 1, time);
        if (rc == SQLITE_OK)
            rc = sqlite3_bind_int64(*statement, 2, key);
        if (rc == SQLITE_OK)
            rc = sqlite3_step(*statement);
        if (rc == SQLITE_DONE)
            *changed = sqlite3_changes(mDb) > 0;
        return finish(*statement, rc, errorString);
    }

    bool addDay(const QString &empId,
                const QString &day,
                const QString &time,
                qint64 *key,
                QString *errorString) override
    {
        *key = 0;
        if (!prepared(
                &mAdd, "INSERT INTO timesheet (emp_id, rsdate, in1) VALUES (?, ?, ?)", errorString))
            return false;
        int rc = bindText(mAdd, 1, empId);
        if (rc == SQLITE_OK)
            rc = bindText(mAdd, 2, day);
        if (rc == SQLITE_OK)
            rc = bindText(mAdd, 3, time);
        if (rc == SQLITE_OK)
            rc = sqlite3_step(mAdd);
        if (rc == SQLITE_DONE)
            *key = sqlite3_last_insert_rowid(mDb);
        return finish(mAdd, rc, errorString);
    }

private:
    bool prepared(sqlite3_stmt **statement, const char *sql, QString *errorString)
    {
        return prepareKept(mDb, statement, sql, errorString);
    }

    // A null text is bound as NULL, as Qt SQL binds it: it matches no record.
    static int bindText(sqlite3_stmt *statement, int index, const QString &value)
    {
        if (value.isNull())
            return sqlite3_bind_null(statement, index);
        return sqlite3_bind_text16(
            statement, index, value.utf16(), int(value.size() * sizeof(char16_t)), SQLITE_STATIC);
    }

    static QString text(sqlite3_stmt *statement, int column)
    {
        if (sqlite3_column_type(statement, column) == SQLITE_NULL)
            return QString();
        const auto *data = static_cast<const char16_t *>(sqlite3_column_text16(statement, column));
        return QString::fromUtf16(data, sqlite3_column_bytes16(statement, column) / 2);
    }

    // Whether the column holds exactly `wanted`, compared as the QString it reads as.
    static bool sameText(sqlite3_stmt *statement, int column, const QString &wanted)
    {
        if (sqlite3_column_type(statement, column) == SQLITE_NULL)
            return false;
        const auto *data = static_cast<const char16_t *>(sqlite3_column_text16(statement, column));
        return QStringView(data, sqlite3_column_bytes16(statement, column) / 2) == wanted;
    }

    bool finish(sqlite3_stmt *statement, int rc, QString *errorString)
    {
        return endRun(mDb, statement, rc, errorString);
    }

    sqlite3 *mDb;
    sqlite3_stmt *mEmployee = nullptr;
    sqlite3_stmt *mDay = nullptr;
    sqlite3_stmt *mAdd = nullptr;
    std::array<sqlite3_stmt *, Schema::SlotCount> mFill{};
};

} // namespace

std::unique_ptr<PunchStatements> sqlitePunchStatements(sqlite3 *db)
{
    return std::make_unique<SqlitePunchStatements>(db);
}
