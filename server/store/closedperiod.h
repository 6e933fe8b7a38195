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

// The reason shown when a time record of a closed day was to be written.
QString refusal(const QDate &closedThrough);

// `error` as a person reads it: the database's refusal of a closed day becomes refusal() naming
// the day; any other text is returned as it is.
QString explain(Database &db, const QString &error);

} // namespace ClosedPeriod
