#pragma once

#include "engine.h"

#include <QDateTime>
#include <QLoggingCategory>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>

Q_DECLARE_LOGGING_CATEGORY(lcStore)

class Engine;
class LogWriter;
class PeriodReader;
class PunchStatements;

// The server's one database connection (the shared `database()` of the server state). Opening never
// creates a database: it is made by the set-up tool. The engine (engine.h) is chosen from the
// location when it opens; the SQLite file is used in WAL mode with synchronous=FULL, so a write
// that returned is on disk. All member functions are to be called from the thread that opened it
// (the UI thread).
class Database
{
public:
    explicit Database(const QString &connectionName = QStringLiteral("Db"));
    ~Database();

    Database(const Database &) = delete;
    Database &operator=(const Database &) = delete;

    enum class Access {
        ReadWrite,
        // Reads only and changes nothing in the database, nor beside it (SQLite: its -wal and
        // -shm files); a file in a folder this user cannot write is read too.
        ReadOnly,
    };

    // Opens an existing database. `password` is the password of engines that have one; SQLite
    // has none, so the file is protected by its mode (0600) instead. A location that is not a
    // Horaline database is refused before anything in it is changed.
    bool open(const QString &location,
              const QString &password = QString(),
              Access access = Access::ReadWrite);
    void close();
    bool isOpen() const;

    // After a ROLLBACK that failed: the connection may still be inside the transaction, which
    // would hold every later write of the program (the terminals' punches among them). It is
    // closed, which ends the transaction on every engine, and opened again in place (reopen());
    // both are logged with `reason`. False when it could not be opened again.
    bool reopenAfterFailedRollback(const QString &reason);

    QString errorString() const { return mErrorString; }
    // Why the last open() or reopen() failed, as far as it decides what to do next.
    Engine::OpenFailure openFailure() const { return mOpenFailure; }
    // The location of the last open(), whether it opened or not.
    QString location() const { return mLocation; }

    // A database on a server of its own (PostgreSQL) may be lost while open: then every
    // statement fails until reopen() succeeds. connectionLost() says so once a statement has
    // found it; stillConnected() also reads what the server sent unasked (a notice that it
    // shuts down, the end of the connection), for a watch on connectionSocket() (-1: nothing
    // to watch). An embedded database is never lost.
    bool connectionLost() const;
    int connectionSocket() const;
    bool stillConnected() const;
    // The parts of the change log and the closed periods the open database lacks (the engine
    // refuses to open such a database for writing, not for reading); {""} when that could not be
    // read, with the reason in errorString().
    QStringList missingLogParts();

    // A database file (SQLite) opened for writing is watched for being deleted or replaced under
    // the program, which would then write into a file nobody can see and lose all of it when it
    // stops: why the file opened is no longer the one at its name, empty while it is (always for
    // a database on a server of its own). Looked at on each call (a stat); once lost it stays
    // lost until open() again, and no write transaction begins meanwhile.
    QString fileLost();

    // Opens the location of the last open() again, with the same password and access: in
    // place, under the same connection name, when it was open before. Prepared statements are
    // made again as they are used. False with the reason and openFailure().
    bool reopen();
    // Whether the database of the last open() answers now, found on a connection of its own
    // that is closed again at once. The function holds copies of what it needs and no part of
    // this object, so it may run on another thread: a server that does not answer then holds
    // that thread for its connect timeout, not the one serving the terminals and windows.
    struct Reach
    {
        bool ok = false;
        Engine::OpenFailure failure = Engine::OpenFailure::Other;
        QString errorString;
    };
    std::function<Reach()> reachProbe() const;
    // Counts the connection's openings: a transaction begun under another number was ended
    // with the session it was open on.
    quint64 session() const { return mSession; }

    // The engine of the last open (SQLite before any).
    const Engine &engine() const { return *mEngine; }

    // Inside a write transaction (Transaction): holds the punch locks of these employees until
    // it ends. False with the reason in errorString() when they cannot be had.
    bool lockEmployees(const QStringList &empIds);
    // Inside a write transaction: holds the ID `empId`, letter case ignored, until it ends, so
    // that a look for who holds it and the write that takes it are not overtaken by another
    // server taking it meanwhile. False with the reason in errorString().
    bool lockEmployeeId(const QString &empId);

    // A condition for Recordset: the text column equals the one bound value, letter case
    // ignored in every script (TextForms::foldCase), on whichever engine is open.
    QString sameTextAnyCase(const QString &column) const;

    // The engine's own consistency check of the whole database: one line per fault found in
    // `problems`. False, with the reason in errorString(), when the check cannot run.
    bool checkIntegrity(QStringList *problems);

    // For the store's own classes (and tests): the Qt connection, and a forward-only statement
    // for the constant `sql`, prepared once and kept while the connection is open: the same
    // few statements run for every punch and every row shown. nullptr, with the reason in
    // errorString(), when it does not prepare. Whoever runs it reads it to the end or finishes
    // it before it is used again.
    QSqlDatabase connection() const;

    // Whether a transaction is open on the connection (begun by Transaction or a savepoint).
    bool inTransaction() const;

    // Who the changes written through this connection are made by, as the change log names
    // them ("administrator", "clock window", "terminal 10.0.0.7 socket 3", "command line").
    // ChangeAuthor sets it for a while.
    QString changeAuthor() const { return mChangeAuthor; }
    void setChangeAuthor(const QString &who) { mChangeAuthor = who; }
    // The site this connection's changes are made at, among those sharing a database on a
    // server of its own: the session carries it as its name (set before open()), and the change
    // log names it after the author ("terminal 10.0.0.7 socket 3 at Northside"). An embedded
    // database serves one site, and the log names none.
    void setSiteName(const QString &site) { mSiteName = site; }
    QString siteName() const { return mSiteName; }
    // The chain of the change log this connection appends to where several sites share the
    // database: the site's name, or the computer's when none is set.
    QString logChain() const;
    // Who the change log names for a change written now.
    QString loggedAuthor() const;
    // The moment a change is dated with: the one ChangeMoment holds, otherwise the change
    // clock's (the system time unless set: the server's Clock).
    QDateTime changeTime() const;
    void setChangeMoment(const QDateTime &moment) { mChangeMoment = moment; }
    QDateTime changeMoment() const { return mChangeMoment; }
    void setChangeClock(std::function<QDateTime()> now) { mChangeClock = std::move(now); }

    QSqlQuery *statement(const QString &sql);
    // The engine's reader of pay-period records for this connection, made at the first use and
    // kept while the connection is open; nullptr when the engine has none (or it is not open).
    PeriodReader *periodReader();
    // The same for the change log (LogWriter); nullptr when the engine has none.
    LogWriter *logWriter();
    // The same for a punch's statements (PunchStatements); nullptr when the engine has none.
    PunchStatements *punchStatements();

    // For ChangeLog: the change log's last row as this connection appended it, known only while
    // the write transaction that appended it is open, when no other connection can append. Any
    // commit or rollback (of a savepoint too) forgets it, and the next append reads it again.
    struct LogHead
    {
        qint64 seq = 0;
        QByteArray hash; // the 32 bytes of the SHA-256
    };
    const LogHead *logHead() const { return mLogHead ? &*mLogHead : nullptr; }
    void keepLogHead(const LogHead &head) { mLogHead = head; }
    void forgetLogHead() { mLogHead.reset(); }

    // Makes sure a value just overwritten survives nowhere in the database's files: SQLite
    // copies what its write-ahead log holds into the file and empties the log (freed content is
    // overwritten on every connection). False, with the reason in errorString(), when that
    // could not be done now, for instance while another connection is reading.
    bool forgetOverwritten();

    // Creates a new database with the tables and the one `admin` row; a SQLite file gets mode
    // 0600. Refuses to touch an existing one, and (SQLite) a -wal or -shm file left over with
    // its name, which SQLite would take for the new file's and so lose the rows it holds.
    // A PostgreSQL database (postgresql://user@host:port/dbname) must exist and hold none of the
    // tables yet; `password` is its user's.
    static bool create(const QString &location,
                       const QString &adminPassword,
                       QString *errorString,
                       const QString &password = QString());

    // Adds to an existing database file what later versions keep beside the six tables (the
    // change log, the closed pay periods); their names go to `added`, empty when it had them
    // all. Nothing else is touched.
    // `password` is the database user's (PostgreSQL), unused by SQLite.
    static bool upgrade(const QString &location,
                        QStringList *added,
                        QString *errorString,
                        const QString &password = QString());

private:
    bool recognise(QSqlDatabase &connection);

    void forgetStatements();

    QString mConnectionName;
    std::unique_ptr<Engine> mEngine;
    // What the last open was given, for reopen() and reopenAfterFailedRollback().
    QString mLocation;
    QString mPassword;
    Access mAccess = Access::ReadWrite;
    Engine::OpenFailure mOpenFailure = Engine::OpenFailure::Other;
    QString mChangeAuthor = QStringLiteral("administrator");
    QString mSiteName;
    std::function<QDateTime()> mChangeClock;
    QDateTime mChangeMoment;
    std::unordered_map<QString, QSqlQuery> mStatements;
    std::unique_ptr<PeriodReader> mPeriodReader;
    bool mPeriodReaderMade = false;
    std::unique_ptr<LogWriter> mLogWriter;
    bool mLogWriterMade = false;
    std::unique_ptr<PunchStatements> mPunchStatements;
    bool mPunchStatementsMade = false;
    std::optional<LogHead> mLogHead;
    QString mErrorString;
    bool mOpen = false;
    quint64 mSession = 0;
    // The identity of the file opened for writing, for fileLost().
    bool mFileWatched = false;
    quint64 mFileDevice = 0;
    quint64 mFileInode = 0;
    QString mFileLost;
};

// A write transaction (SQLite: BEGIN IMMEDIATE ... COMMIT); rolls back when it goes out of scope
// uncommitted. Taken before the first read, so that a read followed by a write cannot be
// overtaken by another writer.
class Transaction
{
public:
    explicit Transaction(Database &db);
    ~Transaction();

    Transaction(const Transaction &) = delete;
    Transaction &operator=(const Transaction &) = delete;

    bool isActive() const { return mActive; }
    // Whether the connection was opened again since it began (after a lost connection or a
    // failed rollback): nothing written in it is kept, and commit() fails.
    bool lost() const { return mDb.session() != mSession; }
    bool commit();
    void rollback();
    QString errorString() const { return mErrorString; }

private:
    Database &mDb;
    quint64 mSession = 0;
    bool mActive = false;
    QString mErrorString;
};

// A savepoint inside a transaction the caller holds, so that a failed step takes back its own
// writes and no others. Rolled back to (and released) when it goes out of scope unreleased.
// `name` is a constant identifier.
class Savepoint
{
public:
    Savepoint(Database &db, const QString &name);
    ~Savepoint();

    Savepoint(const Savepoint &) = delete;
    Savepoint &operator=(const Savepoint &) = delete;

    bool isActive() const { return mActive; }
    // Keeps the writes since the savepoint in the enclosing transaction. On failure it stays
    // active, with the reason in errorString(), for rollback().
    bool release();
    // Takes back every write since the savepoint and releases it.
    void rollback();
    QString errorString() const { return mErrorString; }

private:
    Database &mDb;
    quint64 mSession = 0;
    QString mName;
    bool mActive = false;
    QString mErrorString;
};

// Names who makes the changes written through `db` while it lives, then gives the name back.
class ChangeAuthor
{
public:
    ChangeAuthor(Database &db, const QString &who)
        : mDb(db)
        , mSaved(db.changeAuthor())
    {
        mDb.setChangeAuthor(who);
    }
    ~ChangeAuthor() { mDb.setChangeAuthor(mSaved); }

    ChangeAuthor(const ChangeAuthor &) = delete;
    ChangeAuthor &operator=(const ChangeAuthor &) = delete;

private:
    Database &mDb;
    QString mSaved;
};

// Dates the changes written through `db` while it lives with `moment`, the one the change itself
// was made for (a punch's time), instead of reading the clock again.
class ChangeMoment
{
public:
    ChangeMoment(Database &db, const QDateTime &moment)
        : mDb(db)
        , mSaved(db.changeMoment())
    {
        mDb.setChangeMoment(moment);
    }
    ~ChangeMoment() { mDb.setChangeMoment(mSaved); }

    ChangeMoment(const ChangeMoment &) = delete;
    ChangeMoment &operator=(const ChangeMoment &) = delete;

private:
    Database &mDb;
    QDateTime mSaved;
};

// One change made whole or not at all: BEGIN IMMEDIATE when no transaction is open, otherwise
// a savepoint inside the caller's. Rolls back when it goes out of scope uncommitted. It holds
// the change log until the transaction ends (Engine::holdChangeLog), so its log row follows
// the one before in the order the changes are committed.
class WriteScope
{
public:
    explicit WriteScope(Database &db);
    ~WriteScope();

    WriteScope(const WriteScope &) = delete;
    WriteScope &operator=(const WriteScope &) = delete;

    bool isActive() const { return mActive; }
    bool commit();
    void rollback();
    QString errorString() const { return mErrorString; }

private:
    Database &mDb;
    bool mOwnTransaction = false;
    bool mActive = false;
    QString mErrorString;
};
