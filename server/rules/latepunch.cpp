#include "latepunch.h"

#include "common/clock.h"
#include "payrules.h"
#include "punch.h"
#include "store/closedperiod.h"
#include "store/database.h"
#include "store/deliveredpunches.h"
#include "store/punchrecords.h"
#include "store/textforms.h"

#include <QTimeZone>

#include <array>

using namespace Qt::StringLiterals;

namespace {

std::nullopt_t fail(QString *errorString, const QString &reason)
{
    if (errorString)
        *errorString = reason;
    return std::nullopt;
}

QString offsetText(qint64 offsetMs)
{
    return (offsetMs < 0 ? u"-"_s : u"+"_s) + QString::number(std::abs(offsetMs) / 1000.0, 'f', 3)
           + u" s"_s;
}

QString momentText(const QDateTime &moment)
{
    return moment.toString(u"yyyy-MM-dd hh:mm:ss"_s);
}

// Why a late punch cannot be placed by itself; empty when it can. `times` gets the day's times.
struct Placement
{
    QString reason;
    QDate day;
    std::optional<PunchRecords::DayRecord> record;
    std::array<QString, Schema::SlotCount> times{};
    int slot = -1;
};

bool place(Database &db,
           const QDateTime &corrected,
           const QString &empId,
           const LatePunchRules &rules,
           Placement *placement,
           QString *errorString)
{
    if (!recordDayOf(db, empId, corrected, rules.pairLimitHours, &placement->day, errorString))
        return false;
    // An out after midnight closing yesterday's shift goes after its sign-in.
    const bool overnight = placement->day != corrected.date();
    QDate closed;
    if (!ClosedPeriod::closedThrough(db, &closed, errorString))
        return false;
    if (closed.isValid() && placement->day <= closed) {
        placement->reason = u"it falls on a closed day (%1)"_s.arg(TextForms::day(placement->day));
        return true;
    }
    if (!PunchRecords::readDay(db, empId, placement->day, &placement->record, errorString))
        return false;
    const QTime at = TextForms::parseTime(TextForms::time(corrected.time()));
    QList<QTime> kept;
    if (placement->record) {
        bool gap = false;
        for (int slot = 0; slot < Schema::SlotCount; ++slot) {
            if (!placement->record->filled[size_t(slot)]) {
                gap = true;
                continue;
            }
            const QTime time = TextForms::parseTime(placement->record->times[size_t(slot)]);
            // A slot after an empty one, a text that is no time, or times out of order: an edit
            // left the day so, and where the punch belongs is a person's call.
            if (gap || !time.isValid() || (!kept.isEmpty() && time < kept.last())) {
                placement->reason = u"it would break the order of the day's times"_s;
                return true;
            }
            kept << time;
        }
    }
    if (kept.size() == Schema::SlotCount) {
        placement->reason = u"the day already holds six punches"_s;
        return true;
    }
    const QDateTime atMoment(corrected.date(), at);
    for (const QTime &time : std::as_const(kept)) {
        if (rules.repeatSeconds > 0
            && std::abs(QDateTime(placement->day, time).secsTo(atMoment)) < rules.repeatSeconds) {
            placement->reason = u"it is within %1 seconds of another punch at %2"_s.arg(
                QString::number(rules.repeatSeconds), TextForms::time(time));
            return true;
        }
    }
    int slot = 0;
    if (overnight)
        slot = int(kept.size());
    while (!overnight && slot < kept.size() && kept[slot] <= at)
        ++slot;
    placement->slot = slot;
    // The later times each move one slot on.
    for (int i = 0; i < Schema::SlotCount; ++i) {
        if (i < slot)
            placement->times[size_t(i)] = TextForms::time(kept[i]);
        else if (i == slot)
            placement->times[size_t(i)] = TextForms::time(at);
        else if (i - 1 < kept.size())
            placement->times[size_t(i)] = TextForms::time(kept[i - 1]);
    }
    return true;
}

} // namespace

QDateTime DeliveredPunch::correctedTime() const
{
    return QDateTime::fromMSecsSinceEpoch(terminalMs + offsetMs, Qt::UTC).toLocalTime();
}

bool recordDayOf(Database &db,
                 const QString &empId,
                 const QDateTime &moment,
                 double pairLimitHours,
                 QDate *day,
                 QString *errorString)
{
    *day = moment.date();
    const qint64 limit = qint64(pairLimitHours * 3600);
    if (moment.time().msecsSinceStartOfDay() / 1000 >= limit)
        return true;
    const QTime at = TextForms::parseTime(TextForms::time(moment.time()));
    // A punch of that day up to this one: the live punch would have gone there too.
    std::optional<PunchRecords::DayRecord> today;
    if (!PunchRecords::readDay(db, empId, moment.date(), &today, errorString))
        return false;
    if (today && today->filled[0]) {
        const QTime first = TextForms::parseTime(today->times[0]);
        if (!first.isValid() || first <= at)
            return true;
    }
    const QDate previous = moment.date().addDays(-1);
    std::optional<PunchRecords::DayRecord> yesterday;
    if (!PunchRecords::readDay(db, empId, previous, &yesterday, errorString))
        return false;
    if (!yesterday)
        return true;
    int last = -1;
    for (int slot = 0; slot < Schema::SlotCount; ++slot) {
        if (yesterday->filled[size_t(slot)])
            last = slot;
    }
    // Its last filled slot an in: a shift begun and not ended.
    if (last < 0 || last % 2 == 1)
        return true;
    const QTime signedIn = TextForms::parseTime(yesterday->times[size_t(last)]);
    if (!signedIn.isValid())
        return true;
    const qint64 age = QDateTime(previous, signedIn).secsTo(QDateTime(moment.date(), at));
    if (age < 0 || age >= limit)
        return true;
    // A closed day's record stays as it is; the punch opens its own day.
    QDate closed;
    if (!ClosedPeriod::closedThrough(db, &closed, errorString))
        return false;
    if (closed.isValid() && previous <= closed)
        return true;
    const std::unique_ptr<PayRulesInForce> rules = loadPayRules(db, errorString);
    if (!rules)
        return false;
    if (rules->ruleSetFor(empId, previous).crossMidnight)
        *day = previous;
    return true;
}

std::optional<Delivery> deliverInTransaction(Database &db,
                                             const seam::Clock &clock,
                                             const DeliveredPunch &punch,
                                             const LatePunchRules &rules,
                                             const QString &source,
                                             QString *errorString)
{
    // Its own savepoint: a failure takes back this punch's writes and no others of the batch.
    Savepoint savepoint(db, u"delivery"_s);
    if (!savepoint.isActive())
        return fail(errorString, savepoint.errorString());
    std::optional<DeliveredPunches::Entry> seen;
    if (!DeliveredPunches::find(
            db, punch.punchId, punch.terminalId, punch.sequence, &seen, errorString))
        return std::nullopt;
    if (seen) {
        Delivery again{seen->outcome, seen->name, seen->time, seen->reason};
        again.duplicate = true;
        if (!savepoint.release())
            return fail(errorString, savepoint.errorString());
        return again;
    }

    const QDateTime now = clock.now();
    const QDateTime corrected = punch.correctedTime();
    Delivery delivery;
    std::optional<PunchRecords::Employee> employee;
    if (!PunchRecords::findEmployee(db, punch.empId, &employee, errorString))
        return std::nullopt;
    if (!employee) {
        delivery.outcome = u"NRF"_s;
        delivery.reason = u"no employee has this ID"_s;
    } else {
        delivery.name = employee->firstName + u' ' + employee->lastName;
        const qint64 age = corrected.msecsTo(now);
        const qint64 drift
            = punch.measuredOffsetMs ? std::abs(*punch.measuredOffsetMs - punch.offsetMs) : 0;
        if (drift > qint64(rules.driftSeconds) * 1000) {
            // Its corrected time is off by as much, and which way is not known.
            delivery.late = true;
            delivery.outcome = u"REVIEW"_s;
            delivery.reason
                = u"the terminal's clock drifted by %1 s since its offset was last measured"_s.arg(
                    QString::number(qRound64(drift / 1000.0)));
        } else if (age <= qint64(rules.liveSeconds) * 1000
                   && age >= -qint64(rules.futureSeconds) * 1000) {
            // Taken just now: the same punch as one typed at the server.
            const ChangeAuthor author(db, source);
            const std::optional<PunchOutcome> outcome = punchInTransaction(
                db, clock, punch.empId, rules.repeatSeconds, errorString, rules.pairLimitHours);
            if (!outcome)
                return std::nullopt;
            if (outcome->result == PunchResult::DayFull) {
                delivery.outcome = u"FULL"_s;
                delivery.reason = u"the day is full (six punches today)"_s;
            } else {
                delivery.outcome = outcome->result == PunchResult::SignedIn ? u"RIN"_s : u"OUT"_s;
                delivery.time = TextForms::time(outcome->time);
                delivery.stored = !outcome->repeated;
            }
        } else {
            delivery.late = true;
            Placement placement;
            if (age > qint64(rules.maxAgeHours) * 3600 * 1000)
                placement.reason = u"it is older than %1 hours"_s.arg(rules.maxAgeHours);
            else if (age < 0)
                placement.reason = u"it lies %1 minutes ahead of the server's clock"_s.arg(
                    QString::number(-age / 60000));
            else if (!place(db, corrected, punch.empId, rules, &placement, errorString))
                return std::nullopt;
            if (!placement.reason.isEmpty()) {
                delivery.outcome = u"REVIEW"_s;
                delivery.reason = placement.reason;
            } else {
                const QDateTime taken
                    = QDateTime::fromMSecsSinceEpoch(punch.terminalMs, Qt::UTC).toLocalTime();
                const ChangeAuthor author(
                    db,
                    u"%1, delivered late: taken %2 by the terminal's clock, %3 corrected "
                    "(offset %4), arrived %5"_s.arg(source,
                                                    momentText(taken),
                                                    momentText(corrected),
                                                    offsetText(punch.offsetMs),
                                                    momentText(now)));
                const ChangeMoment moment(db, now);
                if (!DeliveredPunches::writeDay(db,
                                                punch.empId,
                                                placement.day,
                                                placement.record ? &*placement.record : nullptr,
                                                placement.times,
                                                errorString))
                    return std::nullopt;
                delivery.outcome = placement.slot % 2 == 0 ? u"RIN"_s : u"OUT"_s;
                delivery.time = placement.times[size_t(placement.slot)];
                delivery.stored = true;
            }
        }
    }

    DeliveredPunches::Entry entry;
    entry.punchId = punch.punchId;
    entry.terminalId = punch.terminalId;
    entry.sequence = punch.sequence;
    entry.empId = punch.empId;
    entry.terminalTime = QDateTime::fromMSecsSinceEpoch(punch.terminalMs, Qt::UTC);
    entry.offsetMs = punch.offsetMs;
    entry.arrivedAt = now;
    entry.outcome = delivery.outcome;
    entry.name = delivery.name;
    entry.time = delivery.time;
    entry.reason = delivery.reason;
    if (!DeliveredPunches::add(db, entry, errorString))
        return std::nullopt;
    if (!savepoint.release())
        return fail(errorString, savepoint.errorString());
    return delivery;
}

bool latePunchCounts(Database &db,
                     const QDateTime &since,
                     const LatePunchRules &rules,
                     QHash<QString, int> *counts,
                     QString *errorString)
{
    counts->clear();
    std::vector<DeliveredPunches::Entry> entries;
    if (!DeliveredPunches::arrivedSince(db, since, &entries, errorString))
        return false;
    for (const DeliveredPunches::Entry &entry : entries) {
        if (entry.outcome == u"NRF"_s)
            continue;
        const qint64 age = entry.terminalTime.addMSecs(entry.offsetMs).msecsTo(entry.arrivedAt);
        const bool reviewed = entry.outcome == u"REVIEW"_s || entry.outcome == u"ACCEPTED"_s
                              || entry.outcome == u"DROPPED"_s;
        if (reviewed || age > qint64(rules.liveSeconds) * 1000
            || age < -qint64(rules.futureSeconds) * 1000)
            ++(*counts)[entry.terminalId];
    }
    return true;
}

bool lateReviews(Database &db, std::vector<LateReview> *reviews, QString *errorString)
{
    reviews->clear();
    std::vector<DeliveredPunches::Entry> entries;
    if (!DeliveredPunches::withOutcome(db, u"REVIEW"_s, &entries, errorString))
        return false;
    for (const DeliveredPunches::Entry &entry : entries) {
        LateReview review;
        review.punchId = entry.punchId;
        review.terminalId = entry.terminalId;
        review.empId = entry.empId;
        review.name = entry.name;
        review.taken = entry.terminalTime.addMSecs(entry.offsetMs).toLocalTime();
        review.arrived = entry.arrivedAt.toLocalTime();
        review.offsetMs = entry.offsetMs;
        review.reason = entry.reason;
        reviews->push_back(review);
    }
    return true;
}

namespace {

// The review entry `punchId`, with the employee's punch lock taken; false with the reason.
bool reviewEntry(Database &db,
                 const QString &punchId,
                 std::optional<DeliveredPunches::Entry> *entry,
                 QString *errorString)
{
    if (!DeliveredPunches::find(db, punchId, QString(), -1, entry, errorString))
        return false;
    if (!*entry || (*entry)->punchId != punchId || (*entry)->outcome != u"REVIEW"_s) {
        if (errorString)
            *errorString = u"No late punch %1 waits for review"_s.arg(punchId);
        return false;
    }
    if (!db.lockEmployees({(*entry)->empId})) {
        if (errorString)
            *errorString = db.errorString();
        return false;
    }
    return true;
}

} // namespace

bool acceptLatePunch(Database &db,
                     const seam::Clock &clock,
                     const QString &punchId,
                     const QString &who,
                     QString *errorString)
{
    Transaction transaction(db);
    if (!transaction.isActive()) {
        fail(errorString, transaction.errorString());
        return false;
    }
    std::optional<DeliveredPunches::Entry> entry;
    if (!reviewEntry(db, punchId, &entry, errorString))
        return false;
    const QDateTime corrected = entry->terminalTime.addMSecs(entry->offsetMs).toLocalTime();
    // A person decided that its age, its time or a punch close to it do not matter; the day's
    // record must still be able to take it in order.
    LatePunchRules rules;
    rules.repeatSeconds = 0;
    Placement placement;
    if (!place(db, corrected, entry->empId, rules, &placement, errorString))
        return false;
    if (!placement.reason.isEmpty()) {
        fail(errorString,
             u"The punch cannot be placed: %1. Correct the day's record first."_s.arg(
                 placement.reason));
        return false;
    }
    const QDateTime now = clock.now();
    {
        const ChangeAuthor author(
            db,
            u"%1, accepted a late punch from terminal %2: %3 corrected (offset %4), arrived %5"_s
                .arg(who,
                     entry->terminalId,
                     momentText(corrected),
                     offsetText(entry->offsetMs),
                     momentText(entry->arrivedAt.toLocalTime())));
        const ChangeMoment moment(db, now);
        if (!DeliveredPunches::writeDay(db,
                                        entry->empId,
                                        placement.day,
                                        placement.record ? &*placement.record : nullptr,
                                        placement.times,
                                        errorString)
            || !DeliveredPunches::changeOutcome(db,
                                                punchId,
                                                entry->empId,
                                                u"REVIEW"_s,
                                                u"ACCEPTED"_s,
                                                placement.times[size_t(placement.slot)],
                                                errorString))
            return false;
    }
    if (!transaction.commit()) {
        fail(errorString, transaction.errorString());
        return false;
    }
    return true;
}

bool dropLatePunch(Database &db,
                   const seam::Clock &clock,
                   const QString &punchId,
                   const QString &who,
                   QString *errorString)
{
    Transaction transaction(db);
    if (!transaction.isActive()) {
        fail(errorString, transaction.errorString());
        return false;
    }
    std::optional<DeliveredPunches::Entry> entry;
    if (!reviewEntry(db, punchId, &entry, errorString))
        return false;
    {
        const ChangeAuthor author(
            db, u"%1, dropped a late punch from terminal %2"_s.arg(who, entry->terminalId));
        const ChangeMoment moment(db, clock.now());
        if (!DeliveredPunches::changeOutcome(
                db, punchId, entry->empId, u"REVIEW"_s, u"DROPPED"_s, QString(), errorString))
            return false;
    }
    if (!transaction.commit()) {
        fail(errorString, transaction.errorString());
        return false;
    }
    return true;
}
