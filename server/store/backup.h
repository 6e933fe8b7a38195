#pragma once

#include <QDateTime>
#include <QList>
#include <QString>

#include <functional>

// Copies of the database file, made while the server may be running and punching, and putting
// one back. Each call opens connections of its own, so a copy may be made on any thread; a call
// uses its connections on the calling thread only.
namespace Backup {

struct Copy
{
    bool ok = false;
    QString errorString;
    // The hash at the head of the copy's change log; empty when the copy has no change log.
    QString changeLogHead;
    // A PostgreSQL copy: the head of each chain of its change log (chain null: the one without
    // a name), and why the log does not verify, empty when it does.
    struct ChainHead
    {
        QString chain;
        QString hash;
    };
    QList<ChainHead> chainHeads;
    QString logProblem;
};

// Why the database at `location` is not copied as a file, naming what copies it instead (a
// PostgreSQL database: dump() and restoreDump()); empty for an SQLite file. make(), check() and
// restore() refuse it.
QString notCopiedHere(const QString &location);

// Makes `target` (which must not exist yet, not even as a symlink) a consistent copy of the
// database `source`: the state of the moment the copy began, writers going on meanwhile. The
// copy is written, synced and checked (integrity check, a Horaline database) in a private folder
// beside `target`, and only then given its name with mode 0600; nothing else is ever at
// `target`, and a copy that fails or is cut short leaves nothing there.
Copy make(const QString &source, const QString &target);

// Checks that `path` is a whole Horaline database: readable, integrity check passed. Changes
// nothing in the file.
Copy check(const QString &path);

// Puts the copy `copy` in place of the database `database`: it copies first and checks what it
// copied, and the new file takes the owner and mode of the one it replaces (refused when it
// cannot). The replaced
// database is kept as `keptPath` (its last changes folded in from its -wal file first). Refuses
// while any other connection has `database` open. False with the reason; the database is then
// as it was.
bool restore(const QString &copy,
             const QString &database,
             const QString &keptPath,
             QString *errorString);

// A PostgreSQL database (a postgresql:// address with the DbPassword `password`) copied by
// pg_dump into `target` in its custom format: the state of one moment, while sites go on
// punching. As with make(), the file is written in a private folder beside `target`, made by
// this program with mode 0600 before pg_dump writes into it, checked with pg_restore, and
// only then given its name; it is never at `target` half-written. The change log is verified
// in the same moment's state, and the heads of its chains come back with the copy. The
// password reaches pg_dump in a file only this user can read, never on its command line.
Copy dump(const QString &location, const QString &password, const QString &target);

// Puts the pg_dump copy `dumpFile` into the PostgreSQL database at `location`, which must be
// empty: a database holding anything is refused and left as it was. All of it comes in one
// transaction, or nothing. `restored` gets the heads of the restored change log and what is
// wrong with it, if anything. False with the reason.
bool restoreDump(const QString &dumpFile,
                 const QString &location,
                 const QString &password,
                 Copy *restored,
                 QString *errorString);

// A copy the backup schedule made, as the database records it. The schedule's timing and its
// removal of old copies go by these records only, never by the names found in a folder, where
// anyone may have put a file.
struct MadeCopy
{
    QString path;
    QDateTime madeAt;
};

// The copies recorded in the SQLite database `database`, newest first. `*kept` is false (and
// the call succeeds) when the database keeps no record yet: `horaline-admin upgrade` adds it.
bool madeCopies(const QString &database, QList<MadeCopy> *copies, bool *kept, QString *errorString);
// Adds `copy` to the record, or takes the copy at `path` out of it.
bool recordCopy(const QString &database, const MadeCopy &copy, QString *errorString);
bool forgetCopy(const QString &database, const QString &path, QString *errorString);

// Points where tests step in; empty in the programs.
struct Hooks
{
    // make(): the copy is checked and about to get its name; false stops it there.
    std::function<bool()> beforePublish;
    // restore(): the backup has been copied and is about to be checked.
    std::function<void()> afterRestoreCopy;
};
Hooks &hooks();

} // namespace Backup
