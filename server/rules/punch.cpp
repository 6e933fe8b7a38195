#include "punch.h"

#include "clock.h"
#include "database.h"
#include "recordset.h"
#include "textforms.h"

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
    const QString timeText = TextForms::time(now.time());
    // The change log dates the punch with the moment it records.
    const ChangeMoment moment(db, now);

    // Only today's rows can take the punch; reading the employee's whole history on every punch
    // would make each one slower than the last.
    Recordset rows(db);
    if (!rows.openTable(u"timesheet"_s, u"emp_id = ? AND rsdate = ?"_s, {empId, today}))
        return fail(errorString, rows.errorString());

    // The query ignores letter case, so rows of "a12" come back for "A12" too: only this
    // employee's own row may take the punch.
    bool found = false;
    for (rows.moveFirst(); !rows.eof(); rows.moveNext()) {
        if (rows.value(u"emp_id"_s).toString() == empId) {
            found = true;
            break;
        }
    }

    PunchResult result = PunchResult::DayFull;
    if (!found) {
        rows.addNew();
        rows.setValue(u"rsdate"_s, today);
        rows.setValue(u"emp_id"_s, empId);
        rows.setValue(u"in1"_s, timeText);
        result = PunchResult::SignedIn;
    } else {
        static const char *const slotNames[] = {"in1", "out1", "in2", "out2", "in3", "out3"};
        for (int i = 0; i < 6; ++i) {
            const QString slot = QString::fromLatin1(slotNames[i]);
            if (rows.value(slot).isNull()) {
                rows.setValue(slot, timeText);
                result = i % 2 == 0 ? PunchResult::SignedIn : PunchResult::SignedOut;
                break;
            }
        }
        if (result == PunchResult::DayFull)
            return result; // nothing to write
    }
    if (!rows.store())
        return fail(errorString, rows.errorString());
    return result;
}

} // namespace

std::optional<PunchResult>
RecordPunch(Database &db, const seam::Clock &clock, const QString &empId, QString *errorString)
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

std::optional<PunchResult> RecordPunchInTransaction(Database &db,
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
