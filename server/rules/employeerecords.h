#pragma once

#include "store/recordset.h"

#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

class Database;
class Transaction;

// How a typed value is written to its employee column.
enum class EmployeeForm {
    Trimmed,        // leading and trailing blanks removed
    AsTyped,        // untrimmed; a text of blanks only is written empty
    Choice,         // one of choices(column), or empty
    Day,            // a QDate; a null QDate writes NULL
    Number,         // the text, converted by the database
    OptionalNumber, // the same, or blank for NULL
    Flag,           // true writes 1, false 0
};

struct EmployeeColumn
{
    QString column;
    QString label; // the field's name in messages and on the record window
    EmployeeForm form;
};

// What a write of an employee came to; when refused, why, in words a person reads.
struct EmployeeAnswer
{
    enum class Outcome {
        Done,
        Missing,    // the ID or a name is empty
        NotANumber, // a wage is no number; `column` names it
        BadValue,   // a choice or a day that cannot be; `column` names it
        IdInUse,    // another employee holds the ID; `column` is emp_id
        NoRecord,   // no current employee to update
        NotSaved,   // the database refused the write or could not be reached
    };

    Outcome outcome = Outcome::Done;
    QString text;
    QString detail; // a second paragraph, or empty
    QString column; // the field to go back to, or empty
    bool ok() const { return outcome == Outcome::Done; }
};

// The employee records and their rules: what a record needs before it is written, one employee
// per ID (IDs that differ only in letter case count as the same; the look and the write share a
// transaction, so no other writer takes the ID in between), and the change of an ID, after which
// the employee's time records keep the ID they were made under.
//
// A write takes each column's value as typed (columns()): text for the text and wage columns,
// a QDate for the days, a bool for the status.
// All member functions are to be called from the thread that opened the database.
class EmployeeRecords
{
public:
    explicit EmployeeRecords(Database &db);

    // Every column an employee is written with, in the order the record window shows them.
    static const QList<EmployeeColumn> &columns();
    // The values a Choice column takes besides empty.
    static QStringList choices(const QString &column);

    // The whole table, read a few rows at a time as they are used.
    bool open();
    // Moves to the first employee whose ID is exactly `empId`, letter case and blanks counting;
    // false, past the last row, when there is none.
    bool find(const QString &empId);
    bool hasCurrent() const { return mRecords.hasCurrent(); }
    QVariant value(const QString &column) const { return mRecords.value(column); }
    // Why a read of the records failed since they were opened (a find that found nothing may
    // have missed the row); empty when none did.
    QString readError() const { return mRecords.readError(); }

    // Checks `typed` and inserts it as a new employee, which becomes the current row. A date of
    // birth must lie before `today` or be blank.
    EmployeeAnswer add(const QVariantMap &typed, const QDate &today);
    // Checks `typed` and writes it over the current employee. Only a changed ID is looked for:
    // a row that shares its ID with another (from an older database) can still be corrected.
    EmployeeAnswer update(const QVariantMap &typed, const QDate &today);

private:
    // Refused unless no other employee row than `ownRow` (0: none) holds `id`, exactly or in
    // another letter case; the refusal names that employee.
    EmployeeAnswer checkIdFree(const QString &id, qint64 ownRow);
    // The checks of every write: an ID that is more than blanks, wages that are numbers, a
    // choice from its list, a date of birth that is a real past date or blank.
    static EmployeeAnswer checkValues(const QVariantMap &typed, const QDate &today);
    void writeColumns(const QVariantMap &typed);
    // Stores the current row within `transaction` and commits; on refusal says why, with the
    // snapshot as the table holds it.
    EmployeeAnswer storeCurrent(Transaction &transaction);

    Database &mDb;
    Recordset mRecords;
};
