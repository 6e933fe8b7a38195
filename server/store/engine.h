#pragma once

#include "periodrecords.h"

#include <QByteArrayView>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

class Database;
class QSqlDatabase;
class QSqlQuery;

// Reads one employee's time records of a pay period straight from the engine, each value
// into the record without a Qt SQL value in between. A summary reads every record of the
// period for every employee, so this is most of its time. Made by Engine::periodReader for one
// connection and kept by Database until the connection closes; prepared once, used for every
// employee.
class PeriodReader
{
public:
    virtual ~PeriodReader() = default;

    // The records of the employee ID `empId` exactly (letter case and blanks counting) dated
    // from `from` to `to` (stored days), both included, in the order the engine returns them.
    // False with the reason in `errorString` when they cannot be read.
    virtual bool read(const QString &empId,
                      const QString &from,
                      const QString &to,
                      std::vector<TimeRecord> *records,
                      QString *errorString)
        = 0;
    // The same records' slots as seconds since midnight (SlotSeconds).
    virtual bool readSeconds(const QString &empId,
                             const QString &from,
                             const QString &to,
                             std::vector<SlotSeconds> *records,
                             QString *errorString)
        = 0;
    // The same for the first of `empIds` in one go, as many as the engine takes at a time (at
    // least one): the records of empIds[i] are records[ends[i - 1]] up to records[ends[i]]
    // (from 0 for the first). False when they are not read so, with the reason when one is
    // known; the caller then reads them one by one. By default they are never read so.
    virtual bool readSecondsAhead(std::span<const QString> empIds,
                                  const QString &from,
                                  const QString &to,
                                  std::vector<SlotSeconds> *records,
                                  std::vector<size_t> *ends,
                                  QString *errorString)
    {
        Q_UNUSED(empIds);
        Q_UNUSED(from);
        Q_UNUSED(to);
        Q_UNUSED(records);
        Q_UNUSED(ends);
        Q_UNUSED(errorString);
        return false;
    }
    // The same as readSecondsAhead, each record with its day (DatedSeconds). By default they are
    // never read so.
    virtual bool readDatedAhead(std::span<const QString> empIds,
                                const QString &from,
                                const QString &to,
                                std::vector<DatedSeconds> *records,
                                std::vector<size_t> *ends,
                                QString *errorString)
    {
        Q_UNUSED(empIds);
        Q_UNUSED(from);
        Q_UNUSED(to);
        Q_UNUSED(records);
        Q_UNUSED(ends);
        Q_UNUSED(errorString);
        return false;
    }
    // Whether one pass over the whole table reads the period's records of every employee of
    // `empIds` for less than reading them employee by employee: when most of the table lies in
    // the period. By default it never does.
    virtual bool
    onePassIsCheaper(std::span<const QString> empIds, const QString &from, const QString &to)
    {
        Q_UNUSED(empIds);
        Q_UNUSED(from);
        Q_UNUSED(to);
        return false;
    }
    // The period's records of every employee of `empIds` in one pass over the table: each
    // record of the ID empIds[i] to take(i, slots), for every i that holds the ID, in the
    // table's order. False with the reason when they cannot be read; what was handed on
    // before then is not taken back.
    virtual bool readSecondsInOnePass(std::span<const QString> empIds,
                                      const QString &from,
                                      const QString &to,
                                      const std::function<void(size_t, const SlotSeconds &)> &take,
                                      QString *errorString)
    {
        Q_UNUSED(empIds);
        Q_UNUSED(from);
        Q_UNUSED(to);
        Q_UNUSED(take);
        if (errorString)
            *errorString = QStringLiteral("This database reads time records employee by employee");
        return false;
    }
    // Said when the records read ahead have all been handed on: the engine may let go of what
    // it kept in memory while reading them.
    virtual void endReadAhead() {}
};

// The change log's two statements on a fast path: reading its last row, and appending one, with
// the bytes the log hashed bound as they are. Made by Engine::logWriter for one connection and
// kept by Database until the connection closes; prepared once, used for every change.
class LogWriter
{
public:
    virtual ~LogWriter() = default;

    // One change_log row; the texts are UTF-8. A null row key or employee ID is stored as NULL.
    struct Row
    {
        qint64 seq = 0;
        QByteArrayView changedAt;
        QByteArrayView changedBy;
        QByteArrayView action;
        QByteArrayView table;
        std::optional<qint64> rowKey;
        std::optional<QByteArrayView> empId;
        QByteArrayView oldValues;
        QByteArrayView newValues;
        QByteArrayView hash; // lower-case hex
    };

    // The last row's sequence number and hash (hex), or 0 and empty for an empty log. False
    // with the reason when it cannot be read.
    virtual bool readHead(qint64 *seq, QByteArray *hash, QString *errorString) = 0;
    // Inserts the row; false with the engine's reason.
    virtual bool append(const Row &row, QString *errorString) = 0;

    // Brings the log's employee index (a table of its own, filled after the fact so that a
    // punch's commit does not write an index page per employee) up to the log's last row, once
    // this connection has appended at least `atLeast` rows beyond it. Outside a transaction
    // only, in one of its own; it gives way at once to another writer. True when there was
    // nothing to do or it could not run now; false with the reason when it failed.
    virtual bool indexEmployees(qint64 atLeast, QString *errorString)
    {
        Q_UNUSED(atLeast);
        Q_UNUSED(errorString);
        return true;
    }
    // The last sequence number that index holds; 0 when it is empty or the database has none,
    // so that one employee's rows are all found by the log's emp_id.
    virtual bool employeeIndexEnd(qint64 *end, QString *errorString)
    {
        Q_UNUSED(errorString);
        *end = 0;
        return true;
    }
};

// A punch's statements on a fast path (PunchRecords): the employee's names, today's record of
// an employee, one slot filled or a record added, with the values bound as they are. Every
// terminal's punch runs them, so a general statement's overhead would be most of their cost.
// Made by Engine::punchStatements for one connection and kept by Database until the connection
// closes; prepared at the first use. Days are in their stored form (TextForms::storedDay).
class PunchStatements
{
public:
    virtual ~PunchStatements() = default;

    // The first and last name of the employee whose ID is exactly `empId` (letter case and
    // blanks counting); `found` false when there is none.
    virtual bool findEmployee(const QString &empId,
                              bool *found,
                              QString *firstName,
                              QString *lastName,
                              QString *errorString)
        = 0;
    // The key of the first record (in key order) of the employee `empId` exactly, dated `day`,
    // which of its six slots hold a value, and what they hold; `key` 0 when there is none.
    virtual bool readDay(const QString &empId,
                         const QString &day,
                         qint64 *key,
                         std::array<bool, 6> *filled,
                         std::array<QString, 6> *times,
                         QString *errorString)
        = 0;
    // Writes `time` into slot `slot` (0 = in1 ... 5 = out3) of the record `key` while that slot
    // is empty; `changed` says whether it was written.
    virtual bool
    fillSlot(qint64 key, int slot, const QString &time, bool *changed, QString *errorString)
        = 0;
    // Adds the record of `empId` for `day` with `time` in in1; its key into `key`.
    virtual bool addDay(const QString &empId,
                        const QString &day,
                        const QString &time,
                        qint64 *key,
                        QString *errorString)
        = 0;
};

// The engine seam: everything one database engine does its own way, in one place. Above store,
// windows and rules speak standard SQL with bound values (through Recordset and the named
// operations of Database); whatever differs between engines is a member here, and Database
// picks the engine when it opens or creates a database (Engine::forLocation).
//
// To add an engine (e.g. PostgreSQL): derive from Engine in server/store/<name>engine.{h,cpp},
// answer every member, add the files to store's CMakeLists and a branch in
// Engine::forLocation that recognises the engine's locations (e.g. "postgresql://..."). The
// schema's portable description (Schema::tables) stays as it is; the engine turns it into its
// own DDL. Text columns compare without letter case on every engine: SQLite declares them
// COLLATE NOCASE, another engine uses its own collation, so that a filter such as
// "emp_id = ?" means the same everywhere. Nothing outside server/store changes.
class Engine
{
public:
    virtual ~Engine() = default;

    // Why a database could not be opened, as far as it decides what the user does next.
    enum class OpenFailure {
        // Its server cannot be reached now: waiting and trying again may do.
        Unreachable,
        WrongPassword,
        NoSuchDatabase,
        // Anything else; the reason says it.
        Other,
    };

    // The engine for a database location: a "postgresql://" address names a server; anything
    // else is a SQLite file.
    static std::unique_ptr<Engine> forLocation(const QString &location);

    // A short name for messages ("SQLite").
    virtual QString name() const = 0;
    // The Qt SQL driver.
    virtual QString driverName() const = 0;

    // Before the connection is opened: refuses a location that cannot be a database (SQLite: no
    // such file; opening never creates one) and hands the location to the connection.
    virtual bool prepare(QSqlDatabase &connection,
                         const QString &location,
                         const QString &password,
                         QString *errorString) const = 0;
    // Once open: tells a Horaline database from anything else and sets the connection's
    // options (SQLite: WAL, synchronous=FULL, the busy timeout).
    virtual bool configure(QSqlDatabase &connection, QString *errorString) const = 0;
    // Like prepare(), for a connection that only reads and changes nothing in the database or
    // beside it; configure() is not called for it. Default: prepare().
    virtual bool prepareReadOnly(QSqlDatabase &connection,
                                 const QString &location,
                                 const QString &password,
                                 QString *errorString) const;

    // Backups. copyInto() writes a consistent copy of the open database into the new, empty
    // file `target`, while other connections go on writing (SQLite: VACUUM INTO, one read
    // transaction); a copy is checked by checkIntegrity() below. settle() folds changes kept beside
    // the database into it before the file is replaced (SQLite: a truncating WAL checkpoint); false
    // when another connection holds them. Defaults: no copy, nothing to fold.
    virtual bool
    copyInto(QSqlDatabase &connection, const QString &target, QString *errorString) const;
    // The programs that back up and restore a database of this engine where Horaline's own
    // file copies cannot (PostgreSQL: pg_dump and pg_restore); empty when they can.
    virtual QString ownBackupTools() const { return QString(); }
    virtual bool settle(QSqlDatabase &connection, QString *errorString) const;

    // Makes a new database at `location` with the tables and the one `admin` row; refuses to
    // touch an existing one and leaves nothing behind when it fails.
    // `password` is the database user's (PostgreSQL), unused by SQLite.
    virtual bool create(const QString &location,
                        const QString &adminPassword,
                        const QString &password,
                        QString *errorString) const = 0;

    // Transactions and savepoints. A write transaction is taken before its first read, so a
    // read followed by a write cannot be overtaken by another writer (SQLite: BEGIN IMMEDIATE).
    virtual QString beginWrite() const = 0;
    virtual QString commit() const { return QStringLiteral("COMMIT"); }
    virtual QString rollback() const { return QStringLiteral("ROLLBACK"); }
    virtual QString savepoint(const QString &name) const;
    virtual QString releaseSavepoint(const QString &name) const;
    virtual QString rollbackToSavepoint(const QString &name) const;
    // Whether the statements above may be prepared and kept like any other (PostgreSQL cannot
    // prepare them; they are then sent as they are).
    virtual bool preparesTransactionControl() const { return true; }
    // Whether the open transaction already failed as a whole (PostgreSQL: after any failed
    // statement outside a savepoint every further one is refused and COMMIT rolls back while
    // reporting success). Such a transaction must not count as committed.
    virtual bool transactionFailed(const QSqlDatabase &) const { return false; }

    // Inside a write transaction: holds the employees' punch locks until it ends, taken in
    // sorted order so that two transactions cannot wait for each other. SQLite's write
    // transaction already excludes every other writer: nothing to do there.
    virtual bool lockEmployees(Database &db, const QStringList &empIds, QString *errorString) const;
    // The same for an employee ID being given out (`foldedId`, letter case folded), apart from
    // the punches' locks. Nothing to do on SQLite either.
    virtual bool lockEmployeeId(Database &, const QString &, QString *) const { return true; }

    // "column equals the bound value, NULL equal to NULL", for the optimistic check of an
    // update (SQLite: "column IS ?").
    virtual QString sameValue(const QString &column) const = 0;
    // "the text column equals the bound text, letter case ignored in every script", as
    // TextForms::foldCase compares (SQLite: a folding function of the connection; SQLite's own
    // NOCASE folds only A to Z). The default, lower() on both sides, suits an engine whose
    // lower() knows all of Unicode.
    virtual QString sameTextAnyCase(const QString &column) const;
    // What follows a table's WHERE so that its rows come in one lasting order (PostgreSQL:
    // ORDER BY the key, as pages are rewritten by every update); empty where table order
    // already lasts.
    virtual QString rowOrder(const QString &) const { return QString(); }
    // Whether text can hold the NUL character (PostgreSQL's cannot: no stored value equals a
    // text holding one).
    virtual bool textHoldsNul() const { return true; }
    // The name of a column of a query's result as the program wrote it, where the engine
    // changes unquoted names (PostgreSQL folds them to lower case).
    virtual QString columnName(const QString &name) const { return name; }
    // An insert of the named columns (none: a row of defaults) whose new row key
    // insertedKey() reads afterwards.
    virtual QString insert(const QString &table, const QStringList &columns) const;
    virtual qint64 insertedKey(QSqlQuery &query) const = 0;

    // Whether a transaction is open on the connection, however it was begun.
    virtual bool inTransaction(const QSqlDatabase &connection) const = 0;

    // A database on a server of its own may be lost while open and found again. What the
    // driver said when a connection did not open, sorted. Whether the open connection is lost
    // for good; its socket (-1: none to watch); and, reading what the server sent unasked,
    // whether it still stands. An embedded engine is never lost.
    virtual OpenFailure openFailure(const QString &) const { return OpenFailure::Other; }
    // Whether several sites share one database of this engine, so that a change names its site.
    virtual bool servesSeveralSites() const { return false; }
    // Before the connection opens: the database server sees the session under `site` (empty:
    // the driver's default). Nothing for an embedded engine.
    virtual void nameSession(QSqlDatabase &, const QString &) const {}
    virtual bool connectionLost(const QSqlDatabase &) const { return false; }
    virtual int connectionSocket(const QSqlDatabase &) const { return -1; }
    virtual bool stillConnected(const QSqlDatabase &) const { return true; }

    // The change log and the closed pay periods (Schema::Log): the tables and the triggers that
    // hold them (the log append-only, no time record of a closed day added, changed or
    // deleted; the refusal's text holds Schema::Log::ClosedPeriodMarker). create() makes them
    // with the tables. missingLogParts() names those an open database lacks, apart from the
    // log's own guards against change, without which it still works and can be checked;
    // upgrade() adds every missing one to an existing database and names them in `added`.
    virtual QStringList missingLogParts(QSqlDatabase &connection, QString *errorString) const = 0;
    virtual bool upgrade(const QString &location,
                         const QString &password,
                         QStringList *added,
                         QString *errorString) const = 0;
    // Inside a write transaction, before its first logged write: holds the change log until the
    // transaction ends, so that the head a change reads is still the head when it appends, and
    // a closing of the pay period and a write of a time record cannot cross. Taken before the
    // write so that no transaction holds a logged row while it waits (no deadlock). SQLite's
    // write transaction already excludes every other writer: nothing to do there.
    virtual bool holdChangeLog(Database &, QString *) const { return true; }
    // Inside a write transaction: holds the change log alone until it ends, waiting for every
    // change under way, so that what the transaction reads of the time records stays so until
    // it commits (a closing of the pay period digests the days it closes). SQLite's write
    // transaction is alone already.
    virtual bool holdChangeLogAlone(Database &, QString *) const { return true; }

    // The engine's own consistency check of the whole database (pages, indexes, constraints):
    // one line per fault it finds in `problems`, none when all is sound. False, with the
    // reason, when the check cannot run; an engine without one says so.
    virtual bool checkIntegrity(Database &db, QStringList *problems, QString *errorString) const;

    // After a secret was overwritten (a plain password replaced by its hash): leaves no copy of
    // the old value in the engine's files that can be had now (SQLite: empties the write-ahead
    // log into the file; freed content is zeroed by the connection's setting). False, with the
    // reason, when that cannot be done now. An engine that keeps no such copy does nothing.
    virtual bool forgetOverwritten(Database &db, QString *errorString) const;

    // A fast path for the time records of pay periods (PeriodReader), made for the open
    // `connection`; nullptr when the engine has none, and the caller reads through Qt SQL.
    virtual std::unique_ptr<PeriodReader> periodReader(const QSqlDatabase &connection) const;

    // A fast path for the change log's head and appends (LogWriter), made for the open
    // `connection`; nullptr when the engine has none, and the log goes through Qt SQL.
    virtual std::unique_ptr<LogWriter> logWriter(const QSqlDatabase &connection) const;

    // Whether a batch of punches is read in one statement and written in another
    // (PunchRecords::readBatch): where each statement is a round trip to a server.
    virtual bool readsPunchesInBatches() const { return false; }

    // A fast path for a punch's statements (PunchStatements), made for the open `connection`;
    // nullptr when the engine has none, and the punch goes through Qt SQL.
    virtual std::unique_ptr<PunchStatements> punchStatements(const QSqlDatabase &connection) const;
};
