#pragma once

#include "schema.h"

#include <QDate>
#include <QString>

#include <array>
#include <optional>

class Database;

// What a punch reads and writes, each through a statement kept by the connection: a terminal's
// punch passes here, and a snapshot (Recordset) of one row costs more than the punch's own work.
// The rule that picks the slot stays with the caller. All functions are to be called from the
// thread that opened the database.
namespace PunchRecords {

// The names shown for a punch.
struct Employee
{
    QString firstName;
    QString lastName;
};

// The employee whose ID is exactly `empId` (letter case and blanks counting) into `employee`,
// nothing when there is none. False with the reason when it cannot be read.
bool findEmployee(Database &db,
                  const QString &empId,
                  std::optional<Employee> *employee,
                  QString *errorString);

// One time record as a punch sees it: its key, which of in1, out1, in2, out2, in3, out3 hold a
// value (an empty text counts as one), and what they hold.
struct DayRecord
{
    qint64 key = 0;
    std::array<bool, Schema::SlotCount> filled{};
    std::array<QString, Schema::SlotCount> times{};
};

// The first record (in key order) of the employee `empId` exactly, dated `day`, into `record`;
// nothing when there is none. False with the reason when it cannot be read.
bool readDay(Database &db,
             const QString &empId,
             const QDate &day,
             std::optional<DayRecord> *record,
             QString *errorString);

// Writes `time` into slot `slot` (0 = in1 ... 5 = out3) of `record`, which readDay() found
// empty there, or, when `record` is nullptr, adds the employee's record for `day` with `time`
// in in1; and appends its row to the change log. Inside a write transaction the caller holds,
// which it rolls back (or to its savepoint) when this fails: the change and its log row go in
// together or not at all. A slot filled elsewhere since it was read is refused.
bool fillSlot(Database &db,
              const QString &empId,
              const QDate &day,
              const DayRecord *record,
              int slot,
              const QString &time,
              QString *errorString);

} // namespace PunchRecords
