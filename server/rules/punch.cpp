#include "punch.h"

#include "common/clock.h"
#include "store/changelog.h"
#include "store/database.h"
#include "store/punchrecords.h"
#include "store/schema.h"
#include "store/textforms.h"

using namespace Qt::StringLiterals;

namespace {

std::optional<PunchResult> fail(QString *errorString, const QString &reason)
{
    if (errorString)
        *errorString = reason;
    return std::nullopt;
}

// The rule itself, inside a transaction the caller holds. Nothing is written for DayFull.
std::optional<PunchResult>
punchRows(Database &db, const seam::Clock &clock, const QString &empId, QString *errorString)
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

    int slot = 0;
    if (row) {
        while (slot < Schema::SlotCount && row->filled[size_t(slot)])
            ++slot;
        if (slot == Schema::SlotCount)
            return PunchResult::DayFull; // nothing to write
    }
    if (!PunchRecords::fillSlot(db,
                                empId,
                                today,
                                row ? &*row : nullptr,
                                slot,
                                TextForms::time(now.time()),
                                errorString))
        return std::nullopt;
    return slot % 2 == 0 ? PunchResult::SignedIn : PunchResult::SignedOut;
}

} // namespace

std::optional<PunchResult>
recordPunch(Database &db, const seam::Clock &clock, const QString &empId, QString *errorString)
{
    Transaction transaction(db);
    if (!transaction.isActive())
        return fail(errorString, transaction.errorString());
    if (!db.lockEmployees({empId}))
        return fail(errorString, db.errorString());
    const std::optional<PunchResult> result = punchRows(db, clock, empId, errorString);
    if (!result || *result == PunchResult::DayFull)
        return result; // the transaction rolls back
    if (!transaction.commit())
        return fail(errorString, transaction.errorString());
    return result;
}

std::optional<PunchResult> recordPunchInTransaction(Database &db,
                                                    const seam::Clock &clock,
                                                    const QString &empId,
                                                    QString *errorString)
{
    // A savepoint, so that a failed punch takes back its own writes and no others.
    Savepoint savepoint(db, u"punch"_s);
    if (!savepoint.isActive())
        return fail(errorString, savepoint.errorString());
    if (!db.lockEmployees({empId}))
        return fail(errorString, db.errorString());
    const std::optional<PunchResult> result = punchRows(db, clock, empId, errorString);
    if (!result)
        return std::nullopt; // the savepoint takes back this punch's writes
    if (!savepoint.release())
        return fail(errorString, savepoint.errorString());
    return result;
}

bool afterPunches(Database &db, QString *errorString)
{
    return ChangeLog::indexEmployees(db, ChangeLog::IndexStep, errorString);
}
