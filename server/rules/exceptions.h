#pragma once

#include <QDate>
#include <QString>

#include <vector>

class Database;

// The time records to look at before payroll: what the pair rule would count as nothing or
// count oddly, and what was changed by hand.
struct TimeException
{
    enum class Kind {
        MissingOut,    // an in time without its out on a day that is over
        NotATime,      // a slot that does not read as a time of day
        TooLong,       // a pair longer than the limit
        OutBeforeIn,   // an out earlier than its in; counted as the gap between them
        EditorBlank,   // "00:00:00" slots, as the editor saves a blank
        ChangedByHand, // the change log shows the record changed by someone other than a punch
        TwoRecords,    // more than one record for the employee and day
    };

    QString empId;
    QDate day;
    Kind kind;
    QString what; // one line, as a person reads it
};

// The exceptions of every employee's records dated from `from` to `to` (both included), by
// employee, day and kind. `today` decides which days are over; a pair longer than
// `pairLimitHours` is too long. False with the reason when the records cannot be read.
bool findExceptions(Database &db,
                    const QDate &from,
                    const QDate &to,
                    const QDate &today,
                    double pairLimitHours,
                    std::vector<TimeException> *exceptions,
                    QString *errorString);

// The pair limit when the settings name none.
inline constexpr double DefaultPairLimitHours = 16;
