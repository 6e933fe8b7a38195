#include "punch.h"

#include "common/clock.h"
#include "payrules.h"
#include "store/changelog.h"
#include "store/closedperiod.h"
#include "store/database.h"
#include "store/punchrecords.h"
#include "store/schema.h"
#include "store/textforms.h"

#include <set>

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

// Where the rule reads and writes an employee's records: the database, statement by statement,
// or a batch read at once whose writes go in together afterwards.
class PunchRows
{
public:
    virtual ~PunchRows() = default;
    virtual bool readDay(const QString &empId,
                         const QDate &day,
                         std::optional<PunchRecords::DayRecord> *record,
                         QString *errorString)
        = 0;
    virtual bool fillSlot(const QString &empId,
                          const QDate &day,
                          const PunchRecords::DayRecord *record,
                          int slot,
                          const QString &time,
                          QString *errorString)
        = 0;
    virtual bool closedThrough(QDate *day, QString *errorString) = 0;
    // Whether the pay rules in force for the employee on `day` let a shift cross midnight.
    virtual bool
    crossesMidnight(const QString &empId, const QDate &day, bool *on, QString *errorString)
        = 0;
};

class DatabaseRows final : public PunchRows
{
public:
    explicit DatabaseRows(Database &db)
        : mDb(db)
    {}
    bool readDay(const QString &empId,
                 const QDate &day,
                 std::optional<PunchRecords::DayRecord> *record,
                 QString *errorString) override
    {
        return PunchRecords::readDay(mDb, empId, day, record, errorString);
    }
    bool fillSlot(const QString &empId,
                  const QDate &day,
                  const PunchRecords::DayRecord *record,
                  int slot,
                  const QString &time,
                  QString *errorString) override
    {
        return PunchRecords::fillSlot(mDb, empId, day, record, slot, time, errorString);
    }
    bool closedThrough(QDate *day, QString *errorString) override
    {
        return ClosedPeriod::closedThrough(mDb, day, errorString);
    }
    bool
    crossesMidnight(const QString &empId, const QDate &day, bool *on, QString *errorString) override
    {
        const std::unique_ptr<PayRulesInForce> rules = loadPayRules(mDb, errorString);
        if (!rules)
            return false;
        *on = rules->ruleSetFor(empId, day).crossMidnight;
        return true;
    }

private:
    Database &mDb;
};

// The employee's last punch, when it was less than `repeatSeconds` before `now`. A slot that does
// not hold a time (an edit may leave any text) is no punch to repeat.
bool findRecentPunch(PunchRows &rows,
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
    if (!rows.readDay(empId, previous, &yesterday, errorString))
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
bool punchOvernightShift(PunchRows &rows,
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
    if (!rows.readDay(empId, previous, &yesterday, errorString))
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
        return rows.crossesMidnight(empId, previous, on, errorString);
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
    if (!rows.closedThrough(&closed, errorString))
        return false;
    if (closed.isValid() && previous <= closed)
        return true;
    const QString time = TextForms::time(now.time());
    if (!rows.fillSlot(empId, previous, &*yesterday, last + 1, time, errorString))
        return false;
    *outcome = PunchOutcome{PunchResult::SignedOut, false, TextForms::parseTime(time)};
    return true;
}

// The rule itself, inside a transaction the caller holds. Nothing is written for DayFull or a
// repeated punch.
std::optional<PunchOutcome> punchRows(PunchRows &rows,
                                      const QDateTime &now,
                                      const QString &empId,
                                      int repeatSeconds,
                                      double pairLimitHours,
                                      QString *errorString)
{
    const QDate today = now.date();

    // Only today's rows can take the punch; reading the employee's whole history on every punch
    // would make each one slower than the last.
    std::optional<PunchRecords::DayRecord> row;
    if (!rows.readDay(empId, today, &row, errorString))
        return std::nullopt;

    std::optional<PunchOutcome> recent;
    if (!findRecentPunch(rows, empId, now, repeatSeconds, row, &recent, errorString))
        return std::nullopt;
    if (recent)
        return recent;

    if (!row || lastPunchSlot(*row) < 0) {
        std::optional<PunchOutcome> overnight;
        if (!punchOvernightShift(
                rows, empId, now, repeatSeconds, pairLimitHours, &overnight, errorString))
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
    if (!rows.fillSlot(empId, today, row ? &*row : nullptr, slot, time, errorString))
        return std::nullopt;
    return PunchOutcome{resultOfSlot(slot), false, TextForms::parseTime(time)};
}

// The rule on the database, at the clock's moment, which the change log dates the punch with.
std::optional<PunchOutcome> punchRows(Database &db,
                                      const seam::Clock &clock,
                                      const QString &empId,
                                      int repeatSeconds,
                                      double pairLimitHours,
                                      QString *errorString)
{
    // Where the database keeps the clock, a site's own plays no part.
    QDateTime now = clock.now();
    if (PunchRecords::readsInBatches(db) && !PunchRecords::databaseNow(db, &now, errorString))
        return std::nullopt;
    const ChangeMoment moment(db, now);
    DatabaseRows rows(db);
    return punchRows(rows, now, empId, repeatSeconds, pairLimitHours, errorString);
}

// A batch's rows: read before the rule runs, written after it for the whole batch. Each
// employee's punch reads its own entry only, so the IDs of a batch are all different.
class BatchRows final : public PunchRows
{
public:
    BatchRows(Database &db, const PunchRecords::Batch &batch)
        : mDb(db)
        , mBatch(batch)
    {}

    // The punch now ruled on: the batch's entry `index`, logged as made by `author`.
    void select(size_t index, const QString &author)
    {
        mEntry = &mBatch.entries[index];
        mAuthor = author;
    }
    const std::vector<PunchRecords::SlotWrite> &writes() const { return mWrites; }

    bool readDay(const QString &,
                 const QDate &day,
                 std::optional<PunchRecords::DayRecord> *record,
                 QString *errorString) override
    {
        if (day == mBatch.today)
            *record = mEntry->today;
        else if (day == mBatch.today.addDays(-1))
            *record = mEntry->yesterday;
        else {
            if (errorString)
                *errorString = u"The day %1 was not read"_s.arg(TextForms::storedDay(day));
            return false;
        }
        return true;
    }
    bool fillSlot(const QString &empId,
                  const QDate &day,
                  const PunchRecords::DayRecord *record,
                  int slot,
                  const QString &time,
                  QString *) override
    {
        static const QString Slots[Schema::SlotCount]
            = {u"in1"_s, u"out1"_s, u"in2"_s, u"out2"_s, u"in3"_s, u"out3"_s};
        // The log row as PunchRecords::fillSlot appends it.
        ChangeLog::Fields before;
        ChangeLog::Fields after;
        if (record) {
            before.append({Slots[slot], QVariant()});
            after.append({Slots[slot], time});
        } else {
            after.append({u"emp_id"_s, empId});
            after.append({u"rsdate"_s, TextForms::storedDay(day)});
            after.append({u"in1"_s, time});
        }
        mWrites.push_back({empId,
                           day,
                           record ? record->key : 0,
                           slot,
                           time,
                           mDb.changeTime().toString(u"yyyy-MM-dd'T'HH:mm:ss"_s),
                           mAuthor,
                           ChangeLog::valuesText(u"timesheet"_s, before),
                           ChangeLog::valuesText(u"timesheet"_s, after)});
        return true;
    }
    bool closedThrough(QDate *day, QString *) override
    {
        *day = mBatch.closedThrough;
        return true;
    }
    bool
    crossesMidnight(const QString &empId, const QDate &day, bool *on, QString *errorString) override
    {
        // Read once for the batch, and only by a punch early enough after midnight.
        if (!mRules) {
            mRules = loadPayRules(mDb, errorString);
            if (!mRules)
                return false;
        }
        *on = mRules->ruleSetFor(empId, day).crossMidnight;
        return true;
    }

private:
    Database &mDb;
    const PunchRecords::Batch &mBatch;
    const PunchRecords::BatchEntry *mEntry = nullptr;
    QString mAuthor;
    std::vector<PunchRecords::SlotWrite> mWrites;
    std::unique_ptr<PayRulesInForce> mRules;
};

} // namespace

bool punchBatch(Database &db,
                const std::vector<QString> &ids,
                const std::vector<QString> &authors,
                int repeatSeconds,
                double pairLimitHours,
                std::vector<BatchPunch> *punches,
                QString *errorString,
                bool *oneByOne,
                bool employeesOnly)
{
    *oneByOne = true;
    punches->assign(ids.size(), BatchPunch());
    if (std::set<QString>(ids.begin(), ids.end()).size() != ids.size()) {
        if (errorString)
            *errorString = u"An ID comes twice in the batch"_s;
        return false;
    }
    PunchRecords::Batch batch;
    if (!PunchRecords::readBatch(db, ids, QDate(), &batch, errorString, oneByOne))
        return false;
    const QDateTime now = batch.now;
    const ChangeMoment moment(db, now);
    BatchRows rows(db, batch);
    for (size_t i = 0; i < ids.size(); ++i) {
        const PunchRecords::BatchEntry &entry = batch.entries[i];
        BatchPunch &punched = (*punches)[i];
        if (entry.employee) {
            punched.found = true;
            punched.firstName = entry.employee->firstName;
            punched.lastName = entry.employee->lastName;
        } else if (employeesOnly) {
            continue;
        }
        const ChangeAuthor author(db, i < authors.size() ? authors[i] : u"terminal"_s);
        rows.select(i, db.loggedAuthor());
        // A failed read (the pay rules) has failed the whole transaction on this engine.
        const std::optional<PunchOutcome> outcome
            = punchRows(rows, now, ids[i], repeatSeconds, pairLimitHours, errorString);
        if (!outcome) {
            *oneByOne = !db.connectionLost();
            return false;
        }
        punched.outcome = *outcome;
    }
    return PunchRecords::writeBatch(db, rows.writes(), errorString, oneByOne);
}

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
    std::optional<PunchOutcome> outcome;
    std::vector<BatchPunch> punched;
    bool oneByOne = true;
    if (PunchRecords::readsInBatches(db)) {
        if (!punchBatch(db,
                        {empId},
                        {db.changeAuthor()},
                        repeatSeconds,
                        pairLimitHours,
                        &punched,
                        errorString,
                        &oneByOne,
                        false))
            return std::nullopt;
        outcome = punched.front().outcome;
    } else {
        if (!db.lockEmployees({empId}))
            return fail(errorString, db.errorString());
        outcome = punchRows(db, clock, empId, repeatSeconds, pairLimitHours, errorString);
    }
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
