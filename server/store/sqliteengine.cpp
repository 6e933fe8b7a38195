#include "sqliteengine.h"

#include "database.h"
#include "failure.h"
#include "periodrecords.h"
#include "schema.h"
#include "textforms.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QUrl>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <sqlite3.h>
#include <string>
#include <string_view>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

bool exists(const QString &path)
{
    return QFileInfo::exists(path) || QFileInfo(path).isSymLink();
}

// How long a statement waits for another program's write lock before it gives up.
constexpr int BusyTimeoutMs = 5000;

// Prepares `sql` into `*statement` unless it already holds it: the engine's own statements are
// prepared at their first use and kept for the connection's life.
bool prepareKept(sqlite3 *db, sqlite3_stmt **statement, const char *sql, QString *errorString)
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
bool endRun(sqlite3 *db, sqlite3_stmt *statement, int rc, QString *errorString)
{
    const QString reason = rc == SQLITE_DONE ? QString() : QString::fromUtf8(sqlite3_errmsg(db));
    sqlite3_reset(statement);
    sqlite3_clear_bindings(statement);
    return rc == SQLITE_DONE ? true : fail(errorString, reason);
}

QString columnSql(const Schema::Column &column)
{
    switch (column.kind) {
    case Schema::Kind::Text:
    case Schema::Kind::LongText:
        return column.name + u" TEXT COLLATE NOCASE"_s;
    case Schema::Kind::Date:
        // Only a real calendar day in ISO form gets in, so text order is date order.
        return column.name + u" TEXT COLLATE NOCASE CHECK ("_s + column.name + u" IS NULL OR "_s
               + column.name + u" IS date("_s + column.name + u"))"_s;
    case Schema::Kind::Number:
        return column.name + u" REAL"_s;
    case Schema::Kind::Integer:
        return column.name + u" INTEGER CHECK ("_s + column.name + u" IS NULL OR "_s + column.name
               + u" BETWEEN -2147483648 AND 2147483647)"_s;
    }
    return column.name;
}

// The tables, their indexes and the one `admin` row, in one transaction.
bool createTables(QSqlDatabase &db, const QString &adminPassword, QString *errorString)
{
    QSqlQuery query(db);
    auto failed = [&](const QSqlQuery &q) {
        fail(errorString, q.lastError().text());
        QSqlQuery(db).exec(u"ROLLBACK"_s);
        return false;
    };
    if (!query.exec(u"BEGIN IMMEDIATE"_s))
        return failed(query);
    for (const QString &statement : SqliteEngine::tableStatements()) {
        if (!query.exec(statement))
            return failed(query);
    }
    if (!query.prepare(u"INSERT INTO admin (password) VALUES (?)"_s))
        return failed(query);
    query.addBindValue(adminPassword);
    if (!query.exec())
        return failed(query);
    if (!query.exec(u"COMMIT"_s))
        return failed(query);
    return true;
}

sqlite3 *sqliteHandle(const QSqlDatabase &db)
{
    const QVariant handle = db.driver() ? db.driver()->handle() : QVariant();
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0)
        return nullptr;
    return *static_cast<sqlite3 *const *>(handle.constData());
}

// The change log and the closed periods, each part with the statements that make it.
struct LogPart
{
    QString kind; // "table", "index" or "trigger", as sqlite_master names it
    QString name;
    QStringList statements;
    // The database works without it: the log's own guards, and its employee index (without
    // which the log is filtered by its emp_id column).
    bool optional = false;
};

QList<LogPart> logParts()
{
    const QString closed = u"(SELECT closed_through FROM closed_period WHERE id = 1)"_s;
    // RAISE takes a constant text only; the store adds the closed day to it.
    const QString raiseClosed
        = u"SELECT RAISE(ABORT, '%1');"_s.arg(QLatin1String(Schema::Log::ClosedPeriodMarker));
    const QString raiseAppendOnly
        = u"SELECT RAISE(ABORT, '%1');"_s.arg(QLatin1String(Schema::Log::AppendOnlyMarker));
    return {
        {u"table"_s,
         u"change_log"_s,
         {u"CREATE TABLE change_log ("
          "seq INTEGER PRIMARY KEY, "
          "changed_at TEXT NOT NULL, "
          "changed_by TEXT NOT NULL, "
          "action TEXT NOT NULL, "
          "table_name TEXT NOT NULL, "
          "row_key INTEGER, "
          "emp_id TEXT, "
          "old_values TEXT NOT NULL, "
          "new_values TEXT NOT NULL, "
          "hash TEXT NOT NULL) STRICT"_s}},
        // Which rows name which employee, filled after the commits that append them: indexed
        // in the log itself, every punch would write an index page of its own, at a place of
        // its own. Readers take the rows after the last one here from the log directly. A
        // database made before it had the log indexed by emp_id; the upgrade replaces that.
        {u"table"_s,
         u"change_log_employee"_s,
         {u"CREATE TABLE change_log_employee ("
          "seq INTEGER PRIMARY KEY, "
          "emp_id TEXT NOT NULL) STRICT"_s,
          u"CREATE INDEX change_log_employee_emp_id ON change_log_employee (emp_id)"_s,
          u"INSERT INTO change_log_employee (seq, emp_id) "
          "SELECT seq, emp_id FROM change_log WHERE emp_id IS NOT NULL"_s,
          u"DROP INDEX IF EXISTS change_log_emp_id"_s},
         true},
        // The rows of changes made by hand, by what they changed.
        {u"index"_s, u"change_log_hand"_s, Schema::Log::handIndexStatements(), true},
        {u"table"_s,
         u"closed_period"_s,
         {u"CREATE TABLE closed_period ("
          "id INTEGER PRIMARY KEY CHECK (id = 1), "
          "closed_through TEXT CHECK (closed_through IS NULL OR closed_through IS "
          "date(closed_through))) STRICT"_s,
          u"INSERT INTO closed_period (id, closed_through) VALUES (1, NULL)"_s}},
        {u"trigger"_s,
         u"change_log_no_update"_s,
         {u"CREATE TRIGGER change_log_no_update BEFORE UPDATE ON change_log BEGIN "_s
          + raiseAppendOnly + u" END"_s},
         true},
        {u"trigger"_s,
         u"change_log_no_delete"_s,
         {u"CREATE TRIGGER change_log_no_delete BEFORE DELETE ON change_log BEGIN "_s
          + raiseAppendOnly + u" END"_s},
         true},
        {u"trigger"_s,
         u"timesheet_closed_insert"_s,
         {u"CREATE TRIGGER timesheet_closed_insert BEFORE INSERT ON timesheet WHEN NEW.rsdate <= "_s
          + closed + u" BEGIN "_s + raiseClosed + u" END"_s}},
        {u"trigger"_s,
         u"timesheet_closed_update"_s,
         {u"CREATE TRIGGER timesheet_closed_update BEFORE UPDATE ON timesheet WHEN OLD.rsdate <= "_s
          + closed + u" OR NEW.rsdate <= "_s + closed + u" BEGIN "_s + raiseClosed + u" END"_s}},
        {u"trigger"_s,
         u"timesheet_closed_delete"_s,
         {u"CREATE TRIGGER timesheet_closed_delete BEFORE DELETE ON timesheet WHEN OLD.rsdate <= "_s
          + closed + u" BEGIN "_s + raiseClosed + u" END"_s}},
    };
}

// The parts the open database lacks, guards included.
bool missingParts(QSqlDatabase &db, QList<LogPart> *missing, QString *errorString)
{
    QSqlQuery query(db);
    if (!query.exec(
            u"SELECT type, name FROM sqlite_master WHERE type IN ('table', 'index', 'trigger')"_s))
        return fail(errorString, query.lastError().text());
    QSet<QString> present;
    while (query.next())
        present.insert(query.value(0).toString() + u' ' + query.value(1).toString().toLower());
    for (const LogPart &part : logParts()) {
        if (!present.contains(part.kind + u' ' + part.name))
            *missing << part;
    }
    return true;
}

const char FoldFunction[] = "horaline_fold";

// horaline_fold(text): the text in TextForms::foldCase form; NULL stays NULL. Deterministic, so
// SQLite may compute it once per value.
void foldText(sqlite3_context *context, int, sqlite3_value **arguments)
{
    sqlite3_value *value = arguments[0];
    if (sqlite3_value_type(value) == SQLITE_NULL) {
        sqlite3_result_null(context);
        return;
    }
    const auto *text = reinterpret_cast<const char *>(sqlite3_value_text(value));
    const QByteArray folded
        = TextForms::foldCase(QString::fromUtf8(text, sqlite3_value_bytes(value))).toUtf8();
    sqlite3_result_text(context, folded.constData(), int(folded.size()), SQLITE_TRANSIENT);
}

} // namespace

QStringList SqliteEngine::tableStatements()
{
    QStringList statements;
    for (const Schema::Table &t : Schema::tables()) {
        // A key that is never handed out twice, so a snapshot's row key can only ever name the
        // row it was read from.
        QStringList columns{u"row_key INTEGER PRIMARY KEY AUTOINCREMENT"_s};
        for (const Schema::Column &c : t.columns)
            columns << columnSql(c);
        statements << u"CREATE TABLE "_s + t.name + u" ("_s + columns.join(u", "_s) + u") STRICT"_s;
    }
    statements << u"CREATE INDEX employee_emp_id ON employee (emp_id)"_s
               << u"CREATE INDEX timesheet_emp_id_rsdate ON timesheet (emp_id, rsdate)"_s;
    for (const LogPart &part : logParts())
        statements << part.statements;
    return statements;
}

bool SqliteEngine::prepare(QSqlDatabase &connection,
                           const QString &location,
                           const QString &password,
                           QString *errorString) const
{
    // Opening never creates a file: the database is made by the set-up tool.
    if (!QFileInfo(location).isFile())
        return fail(errorString, u"No database file at %1"_s.arg(location));
    connection.setDatabaseName(location);
    // SQLite has no file password; the file is protected by its mode (0600) instead.
    connection.setPassword(password);
    return true;
}

bool SqliteEngine::configure(QSqlDatabase &connection, QString *errorString) const
{
    QSqlQuery query(connection);
    // The first read tells a database from any other file.
    if (!query.exec(u"SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name IN "
                    "('employee', 'timesheet', 'admin')"_s)
        || !query.next())
        return fail(errorString, query.lastError().text());
    if (query.value(0).toInt() != 3)
        return fail(errorString, u"The file is not a Horaline database"_s);
    query.finish();
    // Without its log and its period lock a change would leave no trace and a closed day would
    // be open; the server does not alter tables itself, so it says what to run.
    const QStringList missing = missingLogParts(connection, errorString);
    if (!missing.isEmpty()) {
        if (missing.first().isEmpty())
            return false;
        return fail(errorString,
                    u"The database lacks the change log and the closed pay periods (%1). Run "
                    "\"horaline-admin upgrade --database %2\" once to add them; no data is "
                    "changed"_s.arg(missing.join(u", "_s), connection.databaseName()));
    }
    const QStringList pragmas = {
        u"PRAGMA journal_mode = WAL"_s,
        u"PRAGMA synchronous = FULL"_s,
        // Another program (the set-up tool) may hold the file for a moment.
        u"PRAGMA busy_timeout = %1"_s.arg(BusyTimeoutMs),
        // Deleted and overwritten values (a replaced password, a deleted employee) are zeroed
        // in the file rather than left readable in free space.
        u"PRAGMA secure_delete = ON"_s,

        // Up to 64 MiB of pages, taken only as they are read: a payroll run reads a year of
        // records inside the one transaction that writes its work table, and with the default
        // 2 MiB the table's pages crowd out the records' pages, so the run grows faster than
        // the records.
        u"PRAGMA cache_size = -65536"_s,
    };
    for (const QString &pragma : pragmas) {
        if (!query.exec(pragma))
            return fail(errorString, query.lastError().text());
    }
    // Registered on the connection, never stored in the file: other programs can still read
    // and write the database without it.
    sqlite3 *handle = sqliteHandle(connection);
    if (!handle)
        return fail(errorString, u"The SQLite connection gives no handle"_s);
    if (sqlite3_create_function_v2(handle,
                                   FoldFunction,
                                   1,
                                   SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS,
                                   nullptr,
                                   foldText,
                                   nullptr,
                                   nullptr,
                                   nullptr)
        != SQLITE_OK)
        return fail(errorString, QString::fromUtf8(sqlite3_errmsg(handle)));
    return true;
}

bool SqliteEngine::create(const QString &location,
                          const QString &adminPassword,
                          const QString &,
                          QString *errorString) const
{
    if (exists(location))
        return fail(errorString, u"%1 already exists; it was left as it is"_s.arg(location));
    for (const QString &leftOver : {location + u"-wal"_s, location + u"-shm"_s}) {
        if (exists(leftOver))
            return fail(errorString,
                        u"%1 exists, left from an earlier database of that name; it was left as "
                        "it is (move it away, or restore it with its database)"_s.arg(leftOver));
    }
    // Made here, exclusively and with mode 0600, before SQLite sees it: the file holds payroll
    // data. SQLite gives its -wal and -shm files the same mode.
    const QByteArray nativePath = QFile::encodeName(location);
    const int fd = ::open(nativePath.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        if (errno == EEXIST)
            return fail(errorString, u"%1 already exists; it was left as it is"_s.arg(location));
        return fail(
            errorString,
            u"Cannot create %1: %2"_s.arg(location, QString::fromLocal8Bit(strerror(errno))));
    }
    ::close(fd);

    const QString connectionName = u"horaline-create"_s;
    bool ok = false;
    QString reason;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(driverName(), connectionName);
        db.setDatabaseName(location);
        if (!db.open()) {
            reason = db.lastError().text();
        } else {
            QSqlQuery query(db);
            if (!query.exec(u"PRAGMA journal_mode = WAL"_s)) {
                reason = query.lastError().text();
            } else {
                query.finish(); // an unread pragma row would hold the transaction open
                ok = createTables(db, adminPassword, &reason);
            }
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(connectionName);
    if (!ok) {
        QFile::remove(location);
        QFile::remove(location + u"-wal"_s);
        QFile::remove(location + u"-shm"_s);
        return fail(errorString, reason);
    }
    return true;
}

bool SqliteEngine::prepareReadOnly(QSqlDatabase &connection,
                                   const QString &location,
                                   const QString &password,
                                   QString *errorString) const
{
    if (!prepare(connection, location, password, errorString))
        return false;
    QString options = u"QSQLITE_OPEN_READONLY"_s;
    // A WAL file is read through its -shm index, which a reader makes when it is missing. In a
    // folder this user cannot write that is impossible; with no -wal file there is nothing the
    // index would be needed for, so the file is read as it stands.
    const QFileInfo folder(QFileInfo(location).absolutePath());
    if (!folder.isWritable() && !exists(location + u"-shm"_s)) {
        if (exists(location + u"-wal"_s)) {
            return fail(errorString,
                        u"%1 cannot be read here: its -wal file holds changes, and reading them "
                        "needs a -shm file that this user cannot make in %2. Copy the database "
                        "with its -wal file to a folder you can write and read it there"_s.arg(
                            location, folder.filePath()));
        }
        options += u";QSQLITE_OPEN_URI"_s;
        connection.setDatabaseName(
            QUrl::fromLocalFile(QFileInfo(location).absoluteFilePath()).toString(QUrl::FullyEncoded)
            + u"?immutable=1"_s);
    }
    connection.setConnectOptions(options);
    return true;
}

bool SqliteEngine::copyInto(QSqlDatabase &connection,
                            const QString &target,
                            QString *errorString) const
{
    QSqlQuery query(connection);
    if (!query.prepare(u"VACUUM INTO ?"_s))
        return fail(errorString, query.lastError().text());
    query.addBindValue(target);
    if (!query.exec())
        return fail(errorString, query.lastError().text());
    return true;
}

bool SqliteEngine::settle(QSqlDatabase &connection, QString *errorString) const
{
    QSqlQuery query(connection);
    if (!query.exec(u"PRAGMA wal_checkpoint(TRUNCATE)"_s) || !query.next())
        return fail(errorString, query.lastError().text());
    // The first column is 1 when a reader or writer kept the checkpoint from finishing.
    if (query.value(0).toInt() != 0)
        return fail(errorString, u"another connection is using it"_s);
    return true;
}

QString SqliteEngine::sameValue(const QString &column) const
{
    return column + u" IS ?"_s;
}

QString SqliteEngine::sameTextAnyCase(const QString &column) const
{
    return u"%1(%2) = %1(?)"_s.arg(QString::fromLatin1(FoldFunction), column);
}

qint64 SqliteEngine::insertedKey(QSqlQuery &query) const
{
    return query.lastInsertId().toLongLong();
}

bool SqliteEngine::inTransaction(const QSqlDatabase &connection) const
{
    sqlite3 *db = sqliteHandle(connection);
    return db && sqlite3_get_autocommit(db) == 0;
}

QStringList SqliteEngine::missingLogParts(QSqlDatabase &connection, QString *errorString) const
{
    QList<LogPart> missing;
    if (!missingParts(connection, &missing, errorString))
        return {QString()};
    QStringList names;
    for (const LogPart &part : std::as_const(missing)) {
        if (!part.optional)
            names << part.name;
    }
    return names;
}

bool SqliteEngine::upgrade(const QString &location,
                           const QString &,
                           QStringList *added,
                           QString *errorString) const
{
    if (!QFileInfo(location).isFile())
        return fail(errorString, u"No database file at %1"_s.arg(location));
    const QString connectionName = u"horaline-upgrade"_s;
    bool ok = false;
    QString reason;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(driverName(), connectionName);
        db.setDatabaseName(location);
        QSqlQuery query(db);
        QList<LogPart> missing;
        if (!db.open()) {
            reason = db.lastError().text();
        } else if (!query.exec(u"PRAGMA busy_timeout = %1"_s.arg(BusyTimeoutMs))
                   || !query.exec(u"SELECT count(*) FROM sqlite_master WHERE type = 'table' AND "
                                  "name IN ('employee', 'timesheet', 'admin')"_s)
                   || !query.next()) {
            reason = query.lastError().text();
        } else if (query.value(0).toInt() != 3) {
            reason = u"The file is not a Horaline database"_s;
        } else if (query.finish(); missingParts(db, &missing, &reason)) {
            QStringList statements{u"BEGIN IMMEDIATE"_s};
            for (const LogPart &part : std::as_const(missing)) {
                statements << part.statements;
                *added << part.name;
            }
            statements << u"COMMIT"_s;
            ok = true;
            for (const QString &statement : std::as_const(statements)) {
                if (missing.isEmpty())
                    break;
                if (!query.exec(statement)) {
                    reason = query.lastError().text();
                    QSqlQuery(db).exec(u"ROLLBACK"_s);
                    added->clear();
                    ok = false;
                    break;
                }
            }
        }
        query = QSqlQuery();
        db.close();
    }
    QSqlDatabase::removeDatabase(connectionName);
    return ok || fail(errorString, reason);
}

bool SqliteEngine::checkIntegrity(Database &db, QStringList *problems, QString *errorString) const
{
    problems->clear();
    QSqlQuery *query = db.statement(u"PRAGMA integrity_check"_s);
    if (!query)
        return fail(errorString, db.errorString());
    if (!query->exec())
        return fail(errorString, query->lastError().text());
    // One row "ok" for a sound file; otherwise one row per fault found.
    while (query->next()) {
        const QString line = query->value(0).toString();
        if (line != u"ok"_s)
            *problems << line;
    }
    const QSqlError error = query->lastError();
    query->finish();
    if (error.isValid())
        return fail(errorString, error.text());
    return true;
}

bool SqliteEngine::forgetOverwritten(Database &db, QString *errorString) const
{
    QSqlQuery *query = db.statement(u"PRAGMA wal_checkpoint(TRUNCATE)"_s);
    if (!query)
        return fail(errorString, db.errorString());
    if (!query->exec())
        return fail(errorString, query->lastError().text());
    // One row: whether a reader kept the log (1 = busy), the log's frames, the frames copied.
    const bool read = query->next();
    const bool busy = read && query->value(0).toInt() != 0;
    const QSqlError error = query->lastError();
    query->finish();
    if (!read)
        return fail(errorString,
                    error.isValid() ? error.text() : u"The checkpoint gave no answer"_s);
    if (busy)
        return fail(errorString,
                    u"Another connection is reading; the write-ahead log was not emptied"_s);
    return true;
}

namespace {

// Where IDs stand in a list, looked up once for every record a pass over the table reads: the
// IDs' bytes side by side, and an open-addressed table of a hash and a place for each, so that a
// lookup reads a slot and the ID beside its neighbours. A node-based map took a tenth of a
// summary's pass, and more as the list outgrew the processor's caches.
class IdPlaces
{
public:
    static constexpr size_t None = size_t(-1);

    // IDs are matched as stored, letter case counting; a null ID matches nothing.
    explicit IdPlaces(std::span<const QString> ids)
        : mNext(ids.size(), None)
    {
        size_t capacity = 16;
        while (capacity < 2 * ids.size())
            capacity *= 2;
        mSlots.assign(capacity, Slot{0, Empty});
        mMask = capacity - 1;
        mOffsets.reserve(ids.size() + 1);
        mOffsets.push_back(0);
        // The last place found so far of each ID, by its first place.
        std::vector<size_t> last(ids.size(), None);
        for (size_t i = 0; i < ids.size(); ++i) {
            const QByteArray bytes = ids[i].toUtf8();
            mBytes.append(bytes.constData(), size_t(bytes.size()));
            mOffsets.push_back(uint32_t(mBytes.size()));
            if (ids[i].isNull())
                continue;
            const std::string_view id = key(i);
            const size_t first = find(id);
            if (first == None) {
                add(id, i);
                last[i] = i;
            } else {
                mNext[last[first]] = i;
                last[first] = i;
            }
        }
    }

    // The first place of `id`; None when it is not in the list.
    size_t find(std::string_view id) const
    {
        const uint64_t h = hash(id);
        const auto tag = uint32_t(h >> 32);
        for (size_t s = size_t(h) & mMask;; s = (s + 1) & mMask) {
            const Slot &slot = mSlots[s];
            if (slot.place == Empty)
                return None;
            if (slot.tag == tag && key(slot.place) == id)
                return slot.place;
        }
    }
    // The next place of the same ID after `place`; None after its last.
    size_t next(size_t place) const { return mNext[place]; }

private:
    struct Slot
    {
        uint32_t tag;
        uint32_t place;
    };
    static constexpr uint32_t Empty = UINT32_MAX;

    std::string_view key(size_t place) const
    {
        return std::string_view(mBytes).substr(mOffsets[place],
                                               mOffsets[place + 1] - mOffsets[place]);
    }

    void add(std::string_view id, size_t place)
    {
        const uint64_t h = hash(id);
        size_t s = size_t(h) & mMask;
        while (mSlots[s].place != Empty)
            s = (s + 1) & mMask;
        mSlots[s] = Slot{uint32_t(h >> 32), uint32_t(place)};
    }

    // Eight bytes at a time, each mixed in by a multiplication.
    static uint64_t hash(std::string_view id)
    {
        uint64_t h = 0x9e3779b97f4a7c15ULL ^ id.size();
        size_t at = 0;
        for (; at + 8 <= id.size(); at += 8) {
            uint64_t word;
            std::memcpy(&word, id.data() + at, 8);
            h = (h ^ word) * 0xbf58476d1ce4e5b9ULL;
            h ^= h >> 31;
        }
        uint64_t rest = 0;
        if (at < id.size())
            std::memcpy(&rest, id.data() + at, id.size() - at);
        h = (h ^ rest) * 0x94d049bb133111ebULL;
        h ^= h >> 29;
        h *= 0xbf58476d1ce4e5b9ULL;
        return h ^ (h >> 32);
    }

    std::string mBytes;
    std::vector<uint32_t> mOffsets;
    std::vector<Slot> mSlots;
    std::vector<size_t> mNext;
    size_t mMask = 0;
};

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
        // The keys and the rows are read by two statements, which see the same table only
        // inside one transaction.
        if (sqlite3_get_autocommit(mDb))
            return false;
        if (!prepare(&mKeys,
                     "SELECT row_key, emp_id FROM timesheet "
                     "WHERE emp_id = ? AND rsdate >= ? AND rsdate <= ?",
                     errorString)
            || !prepare(&mRange,
                        "SELECT row_key, in1, out1, in2, out2, in3, out3 FROM timesheet "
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
                        seconds(mRange, 1, &(*records)[keys[next].second]);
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

std::unique_ptr<PeriodReader> SqliteEngine::periodReader(const QSqlDatabase &connection) const
{
    sqlite3 *db = sqliteHandle(connection);
    if (!db)
        return nullptr;
    return std::make_unique<SqlitePeriodReader>(db);
}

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
        sqlite3_busy_timeout(mDb, BusyTimeoutMs);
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

std::unique_ptr<LogWriter> SqliteEngine::logWriter(const QSqlDatabase &connection) const
{
    sqlite3 *db = sqliteHandle(connection);
    if (!db)
        return nullptr;
    return std::make_unique<SqliteLogWriter>(db);
}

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
                 QString *errorString) override
    {
        *key = 0;
        filled->fill(false);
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
                for (int i = 0; i < Schema::SlotCount; ++i)
                    (*filled)[size_t(i)] = sqlite3_column_type(mDay, 2 + i) != SQLITE_NULL;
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

std::unique_ptr<PunchStatements> SqliteEngine::punchStatements(const QSqlDatabase &connection) const
{
    sqlite3 *db = sqliteHandle(connection);
    if (!db)
        return nullptr;
    return std::make_unique<SqlitePunchStatements>(db);
}
