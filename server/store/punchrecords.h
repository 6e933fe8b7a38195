#pragma once

#include "schema.h"

#include <QDate>
#include <QDateTime>
#include <QString>

#include <array>
#include <optional>
#include <vector>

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

// A batch of punches in few statements, where the database is a round trip away (the engine's
// readsPunchesInBatches()): one statement takes the punch locks of the batch's employees and reads
// all they need, another writes every slot with its log row. The rule between stays the caller's.

// What one employee of a batch needs: the names, and the first record of today and of yesterday.
struct BatchEntry
{
    std::optional<Employee> employee; // nothing: no employee has exactly this ID
    std::optional<DayRecord> today;
    std::optional<DayRecord> yesterday;
};

struct Batch
{
    // The database's clock when the locks were had, in the business's time zone.
    QDateTime now;
    // The day the records are read for: `today` as asked, or the date of `now`.
    QDate today;
    // The last closed day; null when none is closed.
    QDate closedThrough;
    std::vector<BatchEntry> entries; // one per ID, in order
};

// Whether the open database reads and writes punches in batches. Such a database keeps the
// clock punches are stamped by, in the business's time zone (databaseNow()).
bool readsInBatches(const Database &db);
// The database's clock, as readBatch() reads it.
bool databaseNow(Database &db, QDateTime *now, QString *errorString);
// The business's time zone, kept once in a database shared by sites; an empty name where the
// database keeps none (SQLite: the server's machine's clock). setTimeZone() refuses a name the
// database does not know as an IANA zone.
bool timeZone(Database &db, QString *name, QString *errorString);
bool setTimeZone(Database &db, const QString &name, QString *errorString);

// Inside a write transaction: takes the punch locks of `ids` (as Database::lockEmployees) and
// reads the batch for the day `today` (null: the day of the database's clock). False with the
// reason; `oneByOne` then says whether punching one by one may still succeed (not after a lock or a
// statement waited too long, nor when the connection is lost).
bool readBatch(Database &db,
               const std::vector<QString> &ids,
               const QDate &today,
               Batch *batch,
               QString *errorString,
               bool *oneByOne);

// One slot a batch fills, with its change log row as fillSlot() would append it.
struct SlotWrite
{
    QString empId;
    QDate day;
    qint64 key = 0; // the record; 0: a new one, with `time` in in1
    int slot = 0;
    QString time;
    QString changedAt;
    QString changedBy;
    QString oldValues;
    QString newValues;
};

// Writes the slots and appends their log rows, in order, in one statement, inside the write
// transaction readBatch() began; a slot filled elsewhere since it was read fails them all. False
// with the reason, and `oneByOne` as readBatch() says it.
bool writeBatch(Database &db,
                const std::vector<SlotWrite> &writes,
                QString *errorString,
                bool *oneByOne);

} // namespace PunchRecords
