#pragma once

#include "store/recordset.h"
#include "store/schema.h"

#include <QDate>
#include <QString>
#include <QVariant>

#include <array>
#include <optional>

class Database;

// A time record as typed: the employee ID, the day and the six times (in1 ... out3).
struct TimeEntry
{
    QString empId;
    QString day;
    std::array<QString, Schema::SlotCount> times;
};

// What a write of a time record came to; when refused, why, in words a person reads.
struct TimeAnswer
{
    enum class Outcome {
        Done,
        NoRecord,         // no current record to change or delete
        BadDay,           // the day is not a date
        BadTime,          // a slot holds no time of day; `slot` names it
        Refused,          // the database refused the write (a closed day among others)
        ChangedElsewhere, // changed since it was read: now read again, nothing written
        DeletedElsewhere, // deleted since it was read: nothing written
        Unreadable,       // changed since it was read and cannot be read again
    };

    Outcome outcome = Outcome::Done;
    QString text;
    QString detail; // a second paragraph, or empty
    int slot = -1;  // BadTime: the slot to go back to (0: in1 ... 5: out3)
    bool ok() const { return outcome == Outcome::Done; }
};

// The time records and their rules: what the slots and the day are written as, and the insert,
// update and delete of a record. A slot left blank is stored empty (NULL), so a pair without its
// out stays incomplete rather than ending at midnight; a slot that is no time is refused. A day of
// a closed pay period refuses all three; the database holds that, and the answer names the closed
// day. All member functions are to be called from the thread that opened the database.
class TimeRecords
{
public:
    explicit TimeRecords(Database &db);

    // The column of slot `slot` (0: in1 ... 5: out3).
    static QString slotColumn(int slot);
    // The slot's name as the editor labels it ("In 1" ... "Out 3").
    static QString slotLabel(int slot);
    // A typed time in its stored form "hh:mm:ss": "h:mm", "hh:mm", "h:mm:ss" or "hh:mm:ss" with
    // hours 0 to 23, blanks around it ignored. Empty for a text of blanks, which stays an empty
    // slot (NULL); nothing when the text is no time of day.
    static std::optional<QString> slotTime(const QString &typed);
    // The day as a new record shows it before one is typed; written as today.
    static QString dayPlaceholder();

    // Every record, in key order, read a few at a time as they are used.
    bool openAll();
    // The records of the employee ID `empId` exactly (letter case counting) dated from `from`
    // to `to`, both included.
    bool openPeriod(const QString &empId, const QDate &from, const QDate &to);
    QString errorString() const { return mRows.errorString(); }
    // Why a read of the records failed since they were opened (a find that found nothing may
    // have missed the row); empty when none did.
    QString readError() const { return mRows.readError(); }

    bool bof() const { return mRows.bof(); }
    bool eof() const { return mRows.eof(); }
    bool hasCurrent() const { return mRows.hasCurrent(); }
    void moveFirst();
    void moveNext();
    void movePrevious();
    // Moves to the first record of that employee ID and day text, both compared exactly; past
    // the last record when there is none. No day text is a record without a day.
    bool find(const QString &empId, const QString &day);

    QVariant value(const QString &column) const { return mRows.value(column); }
    // The value as the lists show it.
    QString text(const QString &column) const;
    // "Employee ID: ...", the employee's name when there is one and "Date: ..." of the current
    // record, a line each; empty when there is none.
    QString describeCurrent();

    // Inserts `typed` as a new record, which becomes the current one. An empty day or the
    // placeholder is `today`.
    TimeAnswer add(const TimeEntry &typed, const QDate &today);
    // Writes `typed` over the current record. An empty day is `today`.
    TimeAnswer update(const TimeEntry &typed, const QDate &today);
    // Deletes the current record.
    TimeAnswer remove();

private:
    bool isListed() const;
    void skipUnlisted(bool forward);
    bool store(const TimeEntry &typed, const QVariant &day);
    static TimeAnswer badDay(const QString &typed);
    // The first slot of `typed` that holds no time of day, refused; Done when all are times.
    static TimeAnswer checkTimes(const TimeEntry &typed);
    // After an update refused because the record changed since it was read.
    TimeAnswer readAgain();

    Database &mDb;
    Recordset mRows;
    // openPeriod: the one ID whose records are seen.
    bool mOneEmployee = false;
    QString mEmpId;
};
