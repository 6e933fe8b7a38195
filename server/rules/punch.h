#pragma once

#include "exceptions.h"

#include <QString>
#include <QTime>

#include <optional>
#include <vector>

class Database;
namespace seam {
class Clock;
}

// The outcome of one punch.
enum class PunchResult {
    SignedIn,  // an in-slot was written
    SignedOut, // an out-slot was written
    DayFull,   // all six slots of today's row were filled already; nothing was written
};

// What a punch did.
struct PunchOutcome
{
    PunchResult result = PunchResult::DayFull;
    // The employee had punched within the repeat window before: nothing was written, and
    // `result` and `time` are those of that punch.
    bool repeated = false;
    // When the punch was recorded (as stored, to the second); null for DayFull.
    QTime time;
};

// Where the database keeps the clock (PunchRecords::readsInBatches), every punch is stamped by it
// and `clock` plays no part.
// A punch with the repeat rule: when the employee's last punch is less than `repeatSeconds` old
// (0: never), nothing is written and that punch is the outcome, so that a double tap, or an ID
// sent again, does not fill the day. Where the pay rules in force for the employee yesterday
// let a shift run past midnight (cross-midnight=on), the first punch of a day signs out
// yesterday's record when it ends with an open sign-in, its last filled slot, begun less than
// `pairLimitHours` ago (the PairLimitHours setting). Otherwise as recordPunch().
std::optional<PunchOutcome> punch(Database &db,
                                  const seam::Clock &clock,
                                  const QString &empId,
                                  int repeatSeconds,
                                  QString *errorString = nullptr,
                                  double pairLimitHours = DefaultPairLimitHours);
// The same inside a transaction the caller has begun, as recordPunchInTransaction().
std::optional<PunchOutcome> punchInTransaction(Database &db,
                                               const seam::Clock &clock,
                                               const QString &empId,
                                               int repeatSeconds,
                                               QString *errorString = nullptr,
                                               double pairLimitHours = DefaultPairLimitHours);

// One punch of a batch (punchBatch).
struct BatchPunch
{
    // Whether an employee has exactly the ID, and the names shown for it.
    bool found = false;
    QString firstName;
    QString lastName;
    PunchOutcome outcome;
};

// Punches each of `ids` as punchInTransaction() would one after another, inside the write
// transaction the caller has begun, where the database reads and writes a batch at once
// (PunchRecords::readsInBatches): one statement takes the punch locks and reads what the rule
// needs, another writes every slot with its log row, whatever the batch's size. The punches are
// stamped by the database's clock once the locks are had. The IDs are all different;
// authors[i] is who the change log names for ids[i]. An ID no employee has is punched only
// unless `employeesOnly`. False with the reason when
// any of it failed: then nothing of the batch stands (the caller rolls back), and `oneByOne` says
// whether punching the IDs one by one may still succeed.
bool punchBatch(Database &db,
                const std::vector<QString> &ids,
                const std::vector<QString> &authors,
                int repeatSeconds,
                double pairLimitHours,
                std::vector<BatchPunch> *punches,
                QString *errorString,
                bool *oneByOne,
                bool employeesOnly = true);

// Records a punch of the employee `empId` (exactly an existing employee's ID): writes the
// current time into the first empty slot of the employee's row for today, in the order in1,
// out1, in2, out2, in3, out3, making the row when there is none. Read and write happen in one
// immediate transaction and are on disk when it returns. Nothing, with the reason in
// `errorString`, when the database failed; then no punch was recorded.
std::optional<PunchResult> recordPunch(Database &db,
                                       const seam::Clock &clock,
                                       const QString &empId,
                                       QString *errorString = nullptr);

// The same punch inside a transaction the caller has begun (Transaction), so that the punches of
// several terminals can be committed, and made durable, at once. Nothing of this punch is left in
// the transaction when it returns nothing; it is on disk once the caller has committed. A caller
// punching several employees takes all their punch locks first (Database::lockEmployees), so
// that two transactions never wait for each other.
std::optional<PunchResult> recordPunchInTransaction(Database &db,
                                                    const seam::Clock &clock,
                                                    const QString &empId,
                                                    QString *errorString = nullptr);

// What may wait until punches have been answered: now and then the change log's employee index
// is brought up to them, in a short transaction of its own. False with the reason when that
// failed; the punches stand either way.
bool afterPunches(Database &db, QString *errorString = nullptr);
