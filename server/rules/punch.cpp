#include "punch.h"

#include "common/clock.h"
#include "payrules.h"
#include "store/changelog.h"
#include "store/closedperiod.h"
#include "store/database.h"
#include "store/punchrecords.h"
#include "store/schema.h"
#include "store/textforms.h"

using namespace Qt::StringLiterals;

namespace {

std::nullopt_t fail(QString *errorString, const QString &reason)
{
    if (errorString)
        *errorString = reason;
    return std::nullopt;
}

// The slot the last punch went into: the one before the first empty slot (the last one of a
// full day); -1 when none is filled from in1 on.
int lastPunchSlot(const PunchRecords::DayRecord &row)
{
    int slot = 0;
    while (slot < Schema::SlotCount && row.filled[size_t(slot)])
        ++slot;
    return slot - 1;
}

PunchResult resultOfSlot(int slot)
{
    return slot % 2 == 0 ? PunchResult::SignedIn : PunchResult::SignedOut;
}

// The employee's last punch, when it was less than `repeatSeconds` before `now`. A slot that does
// not hold a time (an edit may leave any text) is no punch to repeat.
bool findRecentPunch(Database &db,
                     const QString &empId,
                     const QDateTime &now,
                     int repeatSeconds,
                     const std::optional<PunchRecords::DayRecord> &today,
                     std::optional<PunchOutcome> *recent,
                     QString *errorString)
{
    recent->reset();
    if (repeatSeconds <= 0)
        return true;
    auto check = [&](const PunchRecords::DayRecord &row, const QDate &day) {
        const int slot = lastPunchSlot(row);
        if (slot < 0)
            return false;
        const QTime time = TextForms::parseTime(row.times[size_t(slot)]);
        if (!time.isValid())
            return false;
        const qint64 age = QDateTime(day, time).secsTo(now);
        if (age < 0 || age >= repeatSeconds)
            return false;
        *recent = PunchOutcome{resultOfSlot(slot), true, time};
        return true;
    };
    if (today && check(*today, now.date()))
        return true;
    // Just after midnight the last punch may be on yesterday's record.
    if ((today && lastPunchSlot(*today) >= 0)
        || now.time().msecsSinceStartOfDay() / 1000 >= repeatSeconds)
        return true;
    std::optional<PunchRecords::DayRecord> yesterday;
    const QDate previous = now.date().addDays(-1);
    if (!PunchRecords::readDay(db, empId, previous, &yesterday, errorString))
        return false;
    if (yesterday)
        check(*yesterday, previous);
    return true;
}

// Where the rules let a shift run past midnight (cross-midnight), the first punch of a day
// signs out the shift begun yesterday: when yesterday's record ends with an open sign-in, its
// last filled slot, begun less than `pairLimitHours` ago. A second punch within the repeat
// window repeats that sign-out. Nothing in `outcome` when the usual rule applies. Yesterday's
// record is read only by a punch early enough in the day, and the rules only when that record
// ends as such a shift would, so most punches pay nothing for it.
bool punchOvernightShift(Database &db,
                         const QString &empId,
                         const QDateTime &now,
                         int repeatSeconds,
                         double pairLimitHours,
                         std::optional<PunchOutcome> *outcome,
                         QString *errorString)
{
    outcome->reset();
    const qint64 limit = qint64(pairLimitHours * 3600);
    const qint64 sinceMidnight = now.time().msecsSinceStartOfDay() / 1000;
    if (sinceMidnight >= std::max<qint64>(limit, repeatSeconds))
        return true;
    const QDate previous = now.date().addDays(-1);
    std::optional<PunchRecords::DayRecord> yesterday;
    if (!PunchRecords::readDay(db, empId, previous, &yesterday, errorString))
        return false;
    if (!yesterday)
        return true;
    const int last = lastPunchSlot(*yesterday);
    if (last < 0)
        return true;
    for (int slot = last + 1; slot < Schema::SlotCount; ++slot) {
        if (yesterday->filled[size_t(slot)])
            return true; // a gap before a later slot: not the end of a shift
    }
    const QTime lastTime = TextForms::parseTime(yesterday->times[size_t(last)]);
    if (!lastTime.isValid())
        return true;
    auto crossesMidnight = [&](bool *on) {
        const std::unique_ptr<PayRulesInForce> rules = loadPayRules(db, errorString);
        if (!rules)
            return false;
        *on = rules->ruleSetFor(empId, previous).crossMidnight;
        return true;
    };
    bool on = false;
    if (last % 2 == 1) {
        // Signed out already, after midnight: a tap again is the same punch.
        const QTime in = TextForms::parseTime(yesterday->times[size_t(last - 1)]);
        if (!in.isValid() || lastTime >= in)
            return true;
        const qint64 age = QDateTime(now.date(), lastTime).secsTo(now);
        if (age < 0 || age >= repeatSeconds)
            return true;
        if (!crossesMidnight(&on))
            return false;
        if (on)
            *outcome = PunchOutcome{PunchResult::SignedOut, true, lastTime};
        return true;
    }
    const qint64 age = QDateTime(previous, lastTime).secsTo(now);
    if (age < 0 || age >= limit)
        return true;
    if (!crossesMidnight(&on))
        return false;
    if (!on)
        return true;
    // A closed day's record stays as it is; the punch opens today instead.
    QDate closed;
    if (!ClosedPeriod::closedThrough(db, &closed, errorString))
        return false;
    if (closed.isValid() && previous <= closed)
        return true;
    const QString time = TextForms::time(now.time());
    if (!PunchRecords::fillSlot(db, empId, previous, &*yesterday, last + 1, time, errorString))
        return false;
    *outcome = PunchOutcome{PunchResult::SignedOut, false, TextForms::parseTime(time)};
    return true;
}

// The rule itself, inside a transaction the caller holds. Nothing is written for DayFull or a
// repeated punch.
std::optional<PunchOutcome> punchRows(Database &db,
                                      const seam::Clock &clock,
                                      const QString &empId,
                                      int repeatSeconds,
                                      double pairLimitHours,
                                      QString *errorString)
{
    const QDateTime now = clock.now();
    const QDate today = now.date();
    // The change log dates the punch with the moment it records.
    const ChangeMoment moment(db, now);

    // Only today's rows can take the punch; reading the employee's whole history on every punch
    // would make each one slower than the last.
    std::optional<PunchRecords::DayRecord> row;
    if (!PunchRecords::readDay(db, empId, today, &row, errorString))
        return std::nullopt;

    std::optional<PunchOutcome> recent;
    if (!findRecentPunch(db, empId, now, repeatSeconds, row, &recent, errorString))
        return std::nullopt;
    if (recent)
        return recent;

    if (!row || lastPunchSlot(*row) < 0) {
        std::optional<PunchOutcome> overnight;
        if (!punchOvernightShift(
                db, empId, now, repeatSeconds, pairLimitHours, &overnight, errorString))
            return std::nullopt;
        if (overnight)
            return overnight;
    }

    int slot = 0;
    if (row) {
        slot = lastPunchSlot(*row) + 1;
        if (slot == Schema::SlotCount)
            return PunchOutcome{PunchResult::DayFull, false, QTime()}; // nothing to write
    }
    const QString time = TextForms::time(now.time());
    if (!PunchRecords::fillSlot(db, empId, today, row ? &*row : nullptr, slot, time, errorString))
        return std::nullopt;
    return PunchOutcome{resultOfSlot(slot), false, TextForms::parseTime(time)};
}

} // namespace

std::optional<PunchOutcome> punch(Database &db,
                                  const seam::Clock &clock,
                                  const QString &empId,
                                  int repeatSeconds,
                                  QString *errorString,
                                  double pairLimitHours)
{
    Transaction transaction(db);
    if (!transaction.isActive())
        return fail(errorString, transaction.errorString());
    if (!db.lockEmployees({empId}))
        return fail(errorString, db.errorString());
    const std::optional<PunchOutcome> outcome
        = punchRows(db, clock, empId, repeatSeconds, pairLimitHours, errorString);
    if (!outcome || outcome->repeated || outcome->result == PunchResult::DayFull)
        return outcome; // the transaction rolls back
    if (!transaction.commit())
        return fail(errorString, transaction.errorString());
    return outcome;
}

std::optional<PunchOutcome> punchInTransaction(Database &db,
                                               const seam::Clock &clock,
                                               const QString &empId,
                                               int repeatSeconds,
                                               QString *errorString,
                                               double pairLimitHours)
{
    // A savepoint, so that a failed punch takes back its own writes and no others.
    Savepoint savepoint(db, u"punch"_s);
    if (!savepoint.isActive())
        return fail(errorString, savepoint.errorString());
    if (!db.lockEmployees({empId}))
        return fail(errorString, db.errorString());
    const std::optional<PunchOutcome> outcome
        = punchRows(db, clock, empId, repeatSeconds, pairLimitHours, errorString);
    if (!outcome)
        return std::nullopt; // the savepoint takes back this punch's writes
    if (!savepoint.release())
        return fail(errorString, savepoint.errorString());
    return outcome;
}

std::optional<PunchResult>
recordPunch(Database &db, const seam::Clock &clock, const QString &empId, QString *errorString)
{
    const std::optional<PunchOutcome> outcome = punch(db, clock, empId, 0, errorString);
    return outcome ? std::optional(outcome->result) : std::nullopt;
}

std::optional<PunchResult> recordPunchInTransaction(Database &db,
                                                    const seam::Clock &clock,
                                                    const QString &empId,
                                                    QString *errorString)
{
    const std::optional<PunchOutcome> outcome
        = punchInTransaction(db, clock, empId, 0, errorString);
    return outcome ? std::optional(outcome->result) : std::nullopt;
}

bool afterPunches(Database &db, QString *errorString)
{
    return ChangeLog::indexEmployees(db, ChangeLog::IndexStep, errorString);
}
