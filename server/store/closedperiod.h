#pragma once

#include <QDate>
#include <QString>

class Database;

// Closed pay periods: every day up to a date may be closed, after which no time record of such a
// day can be added, changed or deleted. The database itself refuses it (triggers on timesheet),
// so every program that writes the file is held, old copies and plain SQL included. Closing and
// reopening are logged in the change log. Punches are for today, which can never be closed.
// All functions are to be called from the thread that opened the database.
namespace ClosedPeriod {

// The last closed day into `day`; a null QDate when no day is closed. False with the reason
// when it cannot be read.
bool closedThrough(Database &db, QDate *day, QString *errorString);

// Closes every day up to and including `day`, which must be before today (the database's change
// clock) and not before a day closed already; closing the day closed already changes nothing.
// False with a readable reason.
bool close(Database &db, const QDate &day, QString *errorString);

// Opens every closed day again. Opening when nothing is closed changes nothing.
bool reopen(Database &db, QString *errorString);

// What the time records of the days a closing closes held, written into its log row beside
// "closed_through", so that a record changed later behind the triggers' back shows:
//   "records_digest"  lower-case hex of SHA-256 over, for each of those days that has records,
//                     in date order: the day as "yyyy-MM-dd" and that day's 32-byte digest
//   "record_days"     one "yyyy-MM-dd:N:HEX" per such day, joined by commas: its number of
//                     records and the first 16 hex digits of its digest, which name the first
//                     day that differs (the full digest above decides whether any does)
// A day's digest is SHA-256 over its records' forms in byte order, each form being emp_id,
// rsdate, in1, out1, in2, out2, in3, out3 as stored, each as a 4-byte big-endian length and its
// UTF-8 bytes, NULL as FF FF FF FF: the same on every engine. Days without records take no room,
// so the row grows with the days worked, not with the employees.
inline constexpr char RecordsDigestField[] = "records_digest";
inline constexpr char RecordDaysField[] = "record_days";

// The closed days checked against the closings that closed them.
struct DaysCheck
{
    // A stretch of closed days; `from` null: every day up to `through`.
    struct Days
    {
        QDate from;
        QDate through;
    };

    bool readable = true; // false: see errorString
    QString errorString;
    QDate closedThrough;    // as the closed period holds it; null: nothing closed
    QList<Days> covered;    // closed days whose closing kept their digest
    QList<Days> notCovered; // closed by a version that kept none
    QDate firstDifferent;   // the first day whose records differ from its closing's; null: none
    QString difference;     // what differs there
    // The employees whose records of that day differ, when the log's rows of its records show
    // what they held at the closing; empty when they do not (records written behind the
    // program's back).
    QStringList employees;
    QStringList problems; // the closed period and its log rows that disagree, rows unread

    bool intact() const { return readable && firstDifferent.isNull() && problems.isEmpty(); }
};

// Recomputes the digests of every closed day and compares them with the closings since the last
// reopening. Reads only.
DaysCheck checkClosedDays(Database &db);

// The reason shown when a time record of a closed day was to be written.
QString refusal(const QDate &closedThrough);

// `error` as a person reads it: the database's refusal of a closed day becomes refusal() naming
// the day; any other text is returned as it is.
QString explain(Database &db, const QString &error);

} // namespace ClosedPeriod
