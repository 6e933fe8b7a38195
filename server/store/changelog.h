#pragma once

#include <QDate>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVarLengthArray>
#include <QVariant>

#include <functional>

class Database;

// The change log: one row for every change to an employee, a time record, the administrator row
// or the closed pay period, appended in the same transaction as the change, by Recordset and the
// period lock; nothing updates or deletes a log row. Each row's hash covers its own fields and
// the hash of the row before it, so a row edited, removed or put in between breaks the chain at
// that row. The hash of the last row (the head) stands for the whole log: kept elsewhere, it
// shows when rows were cut off the end.
//
// Where several sites share one database (PostgreSQL), each site appends to a chain of its own
// (columns chain and chain_seq), so that no site waits for another's transaction; a row is
// hashed with its place in its chain as the number, and seq only orders rows across sites.
// Each chain then has its head, and the heads together stand for the log.
//
// Row layout (table change_log), and so the fields of an Entry:
//   seq         1, 2, 3, ... without gaps (on a database shared by sites: increasing, gaps left
//               by changes rolled back)
//   changed_at  the moment from the server's Clock, "yyyy-MM-ddThh:mm:ss"
//   changed_by  "administrator", "clock window", "terminal ADDRESS socket N", "command line"
//   action      "insert", "update", "delete" (a row), "close", "reopen" (the pay period)
//   table_name  "employee", "timesheet", "admin" or "closed_period"
//   row_key     the row's key in its table
//   emp_id      the employee the row belongs to (after the change; before it for a delete);
//               NULL for the administrator row and the pay period
//   old_values  a compact JSON object: each changed column's stored value before ({} for insert)
//   new_values  the same after ({} for delete). The password is never written: "(not shown)".
//   hash        lower-case hex of SHA-256 over hashInput()
//
// All functions are to be called from the thread that opened the database.
namespace ChangeLog {

struct Entry
{
    qint64 seq = 0;
    QString changedAt;
    QString changedBy;
    QString action;
    QString table;
    QVariant rowKey; // null when there is none
    QVariant empId;  // null when there is none
    QString oldValues;
    QString newValues;
    QString hash;
};

// The bytes hashed for `entry` when the row before it has the hash `previousHash` (hex; empty for
// the first row): the 32 bytes of the previous hash (all zero for the first row), then each of
// seq, changed_at, changed_by, action, table_name, row_key, emp_id, old_values, new_values as a
// 4-byte big-endian length and that many bytes of UTF-8 (numbers in decimal digits); a NULL as
// the length FF FF FF FF and no bytes.
QByteArray hashInput(const QString &previousHash, const Entry &entry);
// Lower-case hex of the SHA-256 of hashInput().
QString hashOf(const QString &previousHash, const Entry &entry);

// Whether changes to `table` are logged (employee, timesheet, admin).
bool isLogged(const QString &table);

// One column's stored value (null: NULL).
struct Field
{
    QString column;
    QVariant value;
};
using Fields = QVarLengthArray<Field, 8>;

// The compact JSON object of old_values / new_values: the fields by column name in code-point
// order, each value a JSON null, number or string; a secret column's value is "(not shown)".
QString valuesText(const QString &table, const Fields &values);

// Whether two stored values are the same: both NULL, equal numbers, or equal texts.
bool sameValue(const QVariant &a, const QVariant &b);

// Appends one row inside the transaction the caller holds: its sequence number, time and author
// (from the database's change author and clock) and hash are filled in here. `before` and
// `after` hold the stored values of the changed columns. False with the reason; the caller then
// rolls back its change too.
bool append(Database &db,
            const QString &action,
            const QString &table,
            const QVariant &rowKey,
            const QVariant &empId,
            const Fields &before,
            const Fields &after,
            QString *errorString);

// Whether the entry was made by a punch (a terminal or the clock window) rather than by hand.
bool isPunch(const Entry &entry);

// The keys of the rows of `table` that the log shows changed by hand at least once (anything but
// a punch), with the number of such changes, into `counts`.
bool handChanges(Database &db,
                 const QString &table,
                 QHash<qint64, int> *counts,
                 QString *errorString);

struct Verdict
{
    // One chain of the log: where several sites share the database each appends to its own
    // (named by the site); otherwise, and for the rows made before that, there is one without a
    // name. Rows are counted by their place in their chain.
    struct Chain
    {
        QString name; // null: the chain without a name
        qint64 rows = 0;
        qint64 headSeq = 0; // the last row's place
        QString headHash;   // its stored hash
    };

    bool readable = true; // false: the log could not be read; see errorString
    QString errorString;
    qint64 rows = 0;     // rows read
    qint64 firstBad = 0; // the place of the first row that does not match, in badChain; 0: none
    QString badChain;
    QString problem;             // what is wrong there
    qint64 headSeq = 0;          // the newest row as stored, in its chain (0 for an empty log)
    QString headHash;            // its stored hash
    QList<Chain> chains;         // every chain, the one without a name first
    bool expectedFound = false;  // every hash of `expectedHash` is a row's of the log (up to
                                 // where its chain broke)
    QStringList missingExpected; // those that are not
    // The triggers that guard the log, the closed period and the closed days that are missing,
    // turned off, or (SQLite) not as this program makes them: one line each.
    QStringList guardProblems;

    bool intact() const { return readable && firstBad == 0; }
};

// The names of the triggers that guard the log, the closed period and the closed days, as this
// program makes them on the database's engine.
QStringList guardTriggers(Database &db);

// Walks every chain from its first row. `expectedHash`, when given, is one or more head hashes
// written down earlier (separated by commas or blanks): a log that no longer holds one of them
// has lost rows at the end of that chain (or was rewritten).
Verdict verify(Database &db, const QString &expectedHash = QString());

// Each chain's head as stored, without walking the chains (verify() checks them): one chain
// without a name, or each site's, that one first. None for an empty log.
bool heads(Database &db, QList<Verdict::Chain> *chains, QString *errorString);

struct Filter
{
    QString empId;       // exactly this employee; empty: everyone
    QDate from;          // changes on or after this day; null: no bound
    QDate to;            // changes on or before this day; null: no bound
    qint64 afterSeq = 0; // only rows appended after this one
};

// Brings the log's employee index up to its last row once this connection has appended at least
// `atLeast` rows beyond it: called after commits, outside a transaction (inside one it does
// nothing). The index only speeds up reading one employee's rows; without it, or behind, reads
// give the same rows. False with the reason when it failed.
bool indexEmployees(Database &db, qint64 atLeast, QString *errorString);
// How far the index may fall behind before a writer brings it up: reading an employee's rows
// takes at most this many more from the log itself.
constexpr qint64 IndexStep = 4096;

// Hands `each` the entries that pass `filter`, newest first, until it returns false. False with
// the reason when the log cannot be read.
bool read(Database &db,
          const Filter &filter,
          const std::function<bool(const Entry &)> &each,
          QString *errorString);

} // namespace ChangeLog
