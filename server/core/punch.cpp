#include "punch.h"

#include "clock.h"
#include "database.h"
#include "recordset.h"
#include "textforms.h"

using namespace Qt::StringLiterals;

std::optional<PunchResult> RecordPunch(Database &db,
                                       const seam::Clock &clock,
                                       const QString &empId,
                                       QString *errorString)
{
    auto fail = [errorString](const QString &reason) -> std::optional<PunchResult> {
        if (errorString)
            *errorString = reason;
        return std::nullopt;
    };

    const QDateTime now = clock.now();
    const QDate today = now.date();
    const QString timeText = TextForms::time(now.time());

    Transaction transaction(db);
    if (!transaction.isActive())
        return fail(transaction.errorString());

    // Only today's rows: the first of them in table order is the one the punch goes to, and an
    // employee's history never has to be read for it.
    Recordset rows(db);
    if (!rows.openTable(u"timesheet"_s, u"emp_id = ? AND rsdate = ?"_s, {empId, today}))
        return fail(rows.errorString());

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
            return result; // nothing to write; the transaction rolls back
    }
    if (!rows.store())
        return fail(rows.errorString());
    if (!transaction.commit())
        return fail(transaction.errorString());
    return result;
}
