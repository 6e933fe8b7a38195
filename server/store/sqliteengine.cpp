#include "sqliteengine.h"

#include "database.h"
#include "failure.h"
#include "periodrecords.h"
#include "schema.h"
#include "sqlitelink.h"
#include "sqlitelogwriter.h"
#include "sqliteperiodread.h"
#include "sqlitepunchpath.h"
#include "textforms.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QUrl>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

bool exists(const QString &path)
{
    return QFileInfo::exists(path) || QFileInfo(path).isSymLink();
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

// The change log and the closed periods, each part with the statements that make it.
struct LogPart
{
    QString kind; // "table", "index" or "trigger", as sqlite_master names it; or "column"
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
    const QString raisePeriodLogged = u"SELECT RAISE(ABORT, 'horaline: the closed pay period "
                                      "changes only by closing or reopening it');"_s;
    QList<LogPart> parts{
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
        // The copies the backup schedule made, so that it counts the hours and removes old
        // copies by what it wrote itself, not by the names in the folder.
        {u"table"_s,
         u"backup_copy"_s,
         {u"CREATE TABLE backup_copy ("
          "path TEXT PRIMARY KEY, "
          "made_at TEXT NOT NULL) STRICT"_s},
         true},
        // Punches delivered from terminals' journals, so that none is stored twice. Without it
        // the server runs and such terminals wait: their punches stay in their journals.
        {u"table"_s,
         u"delivered_punch"_s,
         {u"CREATE TABLE delivered_punch ("
          "punch_id TEXT PRIMARY KEY, "
          "terminal_id TEXT NOT NULL, "
          "seq INTEGER NOT NULL, "
          "emp_id TEXT NOT NULL, "
          "terminal_time TEXT NOT NULL, "
          "offset_ms INTEGER NOT NULL, "
          "arrived_at TEXT NOT NULL, "
          "outcome TEXT NOT NULL, "
          "reply_name TEXT NOT NULL, "
          "reply_time TEXT NOT NULL, "
          "reason TEXT NOT NULL, "
          "UNIQUE (terminal_id, seq)) STRICT"_s},
         true},
        // The terminals with a journal this database has heard from, and when last: their
        // punches may still arrive. Without it they are not listed, and punches go on.
        // What arrived today, for the list of terminals.
        {u"index"_s,
         u"delivered_punch_arrived"_s,
         {u"CREATE INDEX delivered_punch_arrived ON delivered_punch (arrived_at)"_s},
         true},
        {u"table"_s,
         u"journal_terminal"_s,
         {u"CREATE TABLE journal_terminal ("
          "terminal_id TEXT PRIMARY KEY, "
          "name TEXT NOT NULL, "
          "site TEXT NOT NULL, "
          "last_contact TEXT NOT NULL) STRICT"_s},
         true},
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
        // The closed period changes only with the log row that records it, appended first in
        // the same transaction; plain SQL that sets it without one is refused, and one that
        // appends its own row breaks the log's chain.
        {u"trigger"_s,
         u"closed_period_logged"_s,
         {u"CREATE TRIGGER closed_period_logged BEFORE UPDATE ON closed_period WHEN NEW.id IS NOT "
          "OLD.id OR NOT EXISTS (SELECT 1 FROM change_log WHERE seq = (SELECT max(seq) FROM "
          "change_log) AND table_name = 'closed_period' AND json_extract(new_values, "
          "'$.closed_through') IS NEW.closed_through) BEGIN "_s
          + raisePeriodLogged + u" END"_s},
         true},
        {u"trigger"_s,
         u"closed_period_no_delete"_s,
         {u"CREATE TRIGGER closed_period_no_delete BEFORE DELETE ON closed_period BEGIN "_s
          + raisePeriodLogged + u" END"_s},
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
        // The pay rules: every database starts on "part" from its first day, workweeks from
        // Monday.
        {u"table"_s,
         u"pay_rule_set"_s,
         {u"CREATE TABLE pay_rule_set ("
          "id INTEGER PRIMARY KEY, "
          "name TEXT NOT NULL, "
          "effective TEXT CHECK (effective IS NULL OR effective IS date(effective)), "
          "keys TEXT NOT NULL) STRICT"_s}},
        {u"table"_s,
         u"pay_rule_choice"_s,
         {u"CREATE TABLE pay_rule_choice ("
          "id INTEGER PRIMARY KEY, "
          "emp_id TEXT, "
          "effective TEXT CHECK (effective IS NULL OR effective IS date(effective)), "
          "rule_set TEXT, "
          "CHECK (emp_id IS NOT NULL OR rule_set IS NOT NULL)) STRICT"_s,
          u"INSERT INTO pay_rule_choice (id, emp_id, effective, rule_set) "
          "VALUES (1, NULL, NULL, 'part')"_s}},
        {u"table"_s,
         u"pay_week"_s,
         {u"CREATE TABLE pay_week ("
          "id INTEGER PRIMARY KEY CHECK (id = 1), "
          "week_start INTEGER NOT NULL CHECK (week_start BETWEEN 1 AND 7)) STRICT"_s,
          u"INSERT INTO pay_week (id, week_start) VALUES (1, 1)"_s}},
    };
    // Columns newer than the database: made with their tables, added to older ones.
    for (const Schema::Table &t : Schema::tables()) {
        for (const Schema::Column &c : t.columns) {
            if (c.added)
                parts.append({u"column"_s,
                              t.name.toLower() + u'.' + c.name.toLower(),
                              {u"ALTER TABLE "_s + t.name + u" ADD COLUMN "_s + columnSql(c)}});
        }
    }
    return parts;
}

// The parts the open database lacks, guards included.
bool missingParts(QSqlDatabase &db, QList<LogPart> *missing, QString *errorString)
{
    QSqlQuery query(db);
    if (!query.exec(
            u"SELECT type, name FROM sqlite_master WHERE type IN ('table', 'index', 'trigger') "
            "UNION ALL SELECT 'column', m.name || '.' || c.name FROM sqlite_master m "
            "JOIN pragma_table_info(m.name) c WHERE m.type = 'table'"_s))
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

QString SqliteEngine::writeProblem(const QString &location)
{
    const QByteArray file = QFile::encodeName(location);
    const QString folderPath = QFileInfo(location).absolutePath();
    const QByteArray folder = QFile::encodeName(folderPath);
    // Found at the first write otherwise, after terminals were told they are served.
    if (::access(file.constData(), R_OK | W_OK) != 0)
        return u"%1 cannot be written by this user (%2); give it to the user the server runs "
               "as, with mode 0600"_s.arg(location, QString::fromLocal8Bit(std::strerror(errno)));
    // SQLite keeps its -wal and -shm files beside the database.
    if (::access(folder.constData(), W_OK | X_OK) != 0)
        return u"The folder %1 cannot be written by this user (%2); the database needs its "
               "-wal and -shm files beside it"_s.arg(folderPath,
                                                     QString::fromLocal8Bit(std::strerror(errno)));
    // Anyone who may write the folder may replace the database or plant its -wal file.
    struct stat info
    {
    };
    if (::stat(folder.constData(), &info) == 0 && (info.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return u"The folder %1 that holds the database may be written by other users, who could "
               "replace the database or put a -wal file of their own beside it. Run \"chmod "
               "go-w '%1'\" and start again"_s.arg(folderPath);
    return QString();
}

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
    for (const LogPart &part : logParts()) {
        if (part.kind != u"column"_s)
            statements << part.statements;
    }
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
    if (const QString problem = writeProblem(location); !problem.isEmpty())
        return fail(errorString, problem);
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
                    u"The database lacks parts this version needs (%1). Run "
                    "\"horaline-admin upgrade --database %2\" once to add them; no data is "
                    "changed"_s.arg(missing.join(u", "_s), connection.databaseName()));
    }
    const QStringList pragmas = {
        u"PRAGMA journal_mode = WAL"_s,
        u"PRAGMA synchronous = FULL"_s,
        // Another program (the set-up tool) may hold the file for a moment.
        u"PRAGMA busy_timeout = %1"_s.arg(SqliteBusyTimeoutMs),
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
    // and write the database without it. A driver on another SQLite cannot take it; text is
    // then compared by SQLite's own lower().
    sqlite3 *handle = SqliteLink::handle(connection);
    mFoldsText = handle != nullptr;
    if (!handle) {
        if (SqliteLink::mismatched())
            return true;
        return fail(errorString, u"The SQLite connection gives no handle"_s);
    }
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
    if (!QFileInfo(location).isFile())
        return fail(errorString, u"No database file at %1"_s.arg(location));
    connection.setDatabaseName(location);
    connection.setPassword(password);
    QString options = u"QSQLITE_OPEN_READONLY"_s;
    // A WAL file is read through its -shm index, which a reader makes when it is missing, and a
    // read-only connection cannot fold in and remove again. With no -wal file there is nothing
    // the index would be needed for, so the file is read as it stands and nothing is made
    // beside it (a copy kept with its checksum, a folder on read-only media). A server on it
    // would have both files there.
    const QFileInfo folder(QFileInfo(location).absolutePath());
    const bool wal = exists(location + u"-wal"_s);
    if (!exists(location + u"-shm"_s) && wal && !folder.isWritable()) {
        return fail(errorString,
                    u"%1 cannot be read here: its -wal file holds changes, and reading them "
                    "needs a -shm file that this user cannot make in %2. Copy the database "
                    "with its -wal file to a folder you can write and read it there"_s.arg(
                        location, folder.filePath()));
    }
    if (!wal && !exists(location + u"-shm"_s)) {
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
    if (!mFoldsText)
        return Engine::sameTextAnyCase(column);
    return u"%1(%2) = %1(?)"_s.arg(QString::fromLatin1(FoldFunction), column);
}

qint64 SqliteEngine::insertedKey(QSqlQuery &query) const
{
    return query.lastInsertId().toLongLong();
}

bool SqliteEngine::inTransaction(const QSqlDatabase &connection) const
{
    if (sqlite3 *db = SqliteLink::handle(connection))
        return sqlite3_get_autocommit(db) == 0;
    if (!connection.isOpen())
        return false;
    // Without the handle: BEGIN is refused inside a transaction. Outside one it opens a deferred
    // transaction, which holds no lock until a statement reads, and COMMIT ends it again without
    // cutting short a query still being read (ROLLBACK would).
    QSqlQuery probe(connection);
    if (!probe.exec(u"BEGIN"_s))
        return true;
    if (!probe.exec(u"COMMIT"_s))
        probe.exec(u"ROLLBACK"_s);
    return false;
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
        } else if (!query.exec(u"PRAGMA busy_timeout = %1"_s.arg(SqliteBusyTimeoutMs))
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

std::unique_ptr<PeriodReader> SqliteEngine::periodReader(const QSqlDatabase &connection) const
{
    sqlite3 *db = SqliteLink::handle(connection);
    return db ? sqlitePeriodReader(db) : nullptr;
}

std::unique_ptr<LogWriter> SqliteEngine::logWriter(const QSqlDatabase &connection) const
{
    sqlite3 *db = SqliteLink::handle(connection);
    return db ? sqliteLogWriter(db) : nullptr;
}

std::unique_ptr<PunchStatements> SqliteEngine::punchStatements(const QSqlDatabase &connection) const
{
    sqlite3 *db = SqliteLink::handle(connection);
    return db ? sqlitePunchStatements(db) : nullptr;
}
