#include "timerecords.h"

#include "store/database.h"
#include "store/employeerows.h"
#include "store/textforms.h"
#include "store/timerecords.h"

using namespace Qt::StringLiterals;

namespace {

using Outcome = TimeAnswer::Outcome;

const char *const SlotColumns[Schema::SlotCount] = {"in1", "out1", "in2", "out2", "in3", "out3"};

TimeAnswer answer(Outcome outcome, const QString &text, const QString &detail = QString())
{
    return TimeAnswer{outcome, text, detail};
}

} // namespace

TimeRecords::TimeRecords(Database &db)
    : mDb(db)
    , mRows(db)
{}

QString TimeRecords::slotColumn(int slot)
{
    return QString::fromLatin1(SlotColumns[slot]);
}

QString TimeRecords::slotLabel(int slot)
{
    return (slot % 2 == 0 ? u"In %1"_s : u"Out %1"_s).arg(slot / 2 + 1);
}

std::optional<QString> TimeRecords::slotTime(const QString &typed)
{
    const QString trimmed = typed.trimmed();
    if (trimmed.isEmpty())
        return QString();
    const QTime time = TextForms::parseTime(trimmed);
    if (!time.isValid())
        return std::nullopt;
    return TextForms::time(time);
}

TimeAnswer TimeRecords::checkTimes(const TimeEntry &typed)
{
    for (int i = 0; i < Schema::SlotCount; ++i) {
        if (slotTime(typed.times[i]))
            continue;
        TimeAnswer refused
            = answer(Outcome::BadTime,
                     u"\"%1\" in %2 is not a time of day."_s.arg(typed.times[i], slotLabel(i)),
                     u"Please Enter the Time as h:mm, hh:mm or hh:mm:ss, from 0:00 to 23:59:59 "
                     "(for example 8:05, 17:30 or 07:55:00), or leave the box empty"_s);
        refused.slot = i;
        return refused;
    }
    return {};
}

QString TimeRecords::dayPlaceholder()
{
    return u"DD/MM/YYYY"_s;
}

bool TimeRecords::openAll()
{
    mOneEmployee = false;
    mEmpId.clear();
    return mDb.isOpen() && mRows.openTable(u"timesheet"_s, QString(), {}, Recordset::Fetch::Lazy);
}

bool TimeRecords::openPeriod(const QString &empId, const QDate &from, const QDate &to)
{
    mOneEmployee = true;
    mEmpId = empId;
    return openTimeRecordsOfPeriod(mRows, empId, from, to);
}

bool TimeRecords::isListed() const
{
    // The query ignores letter case; another employee's "a12" is not "A12".
    const QVariant id = mRows.value(u"emp_id"_s);
    return !id.isNull() && id.toString() == mEmpId;
}

void TimeRecords::skipUnlisted(bool forward)
{
    if (!mOneEmployee)
        return;
    while (mRows.hasCurrent() && !isListed()) {
        if (forward)
            mRows.moveNext();
        else
            mRows.movePrevious();
    }
}

void TimeRecords::moveFirst()
{
    mRows.moveFirst();
    skipUnlisted(true);
}

void TimeRecords::moveNext()
{
    mRows.moveNext();
    skipUnlisted(true);
}

void TimeRecords::movePrevious()
{
    mRows.movePrevious();
    skipUnlisted(false);
}

bool TimeRecords::find(const QString &empId, const QString &day)
{
    // One search for both, which asks the database for that ID's rows of that day: quick on a
    // large table and on a long history alike.
    mRows.moveFirst();
    return mRows.find(
        {{u"emp_id"_s, empId}, {u"rsdate"_s, day.isEmpty() ? QVariant() : QVariant(day)}});
}

QString TimeRecords::text(const QString &column) const
{
    return TextForms::display(mRows.value(column));
}

QString TimeRecords::describeCurrent()
{
    if (!mRows.hasCurrent())
        return QString();
    QString described = u"Employee ID: %1"_s.arg(text(u"emp_id"_s));
    Recordset employee(mDb);
    if (openEmployeesById(employee, mRows.value(u"emp_id"_s)) && employee.count() > 0) {
        employee.moveFirst();
        const QString last = TextForms::display(employee.value(u"emp_lname"_s)).trimmed();
        const QString first = TextForms::display(employee.value(u"emp_fname"_s)).trimmed();
        described += u"\rName: %1"_s.arg(first.isEmpty() ? last : last + u", "_s + first);
    }
    return described + u"\rDate: %1"_s.arg(text(u"rsdate"_s));
}

TimeAnswer TimeRecords::badDay(const QString &typed)
{
    return answer(Outcome::BadDay,
                  u"\"%1\" is not a valid date."_s.arg(typed),
                  u"Please Enter the Date as DD/MM/YYYY"_s);
}

bool TimeRecords::store(const TimeEntry &typed, const QVariant &day)
{
    mRows.setValue(u"emp_id"_s, typed.empId);
    mRows.setValue(u"rsdate"_s, day);
    for (int i = 0; i < Schema::SlotCount; ++i) {
        // Checked before: every slot reads.
        const QString slot = slotTime(typed.times[i]).value_or(QString());
        mRows.setValue(slotColumn(i), slot.isEmpty() ? QVariant() : QVariant(slot));
    }
    return mRows.store();
}

TimeAnswer TimeRecords::add(const TimeEntry &typed, const QDate &today)
{
    QDate day = today;
    if (!typed.day.trimmed().isEmpty() && typed.day != dayPlaceholder()) {
        day = TextForms::parseDay(typed.day);
        if (!day.isValid())
            return badDay(typed.day);
    }
    if (TimeAnswer times = checkTimes(typed); !times.ok())
        return times;
    mRows.addNew();
    if (!store(typed, day)) {
        const QString reason = mRows.errorString();
        // The unsaved row goes.
        mRows.cancelUpdate();
        return answer(Outcome::Refused, u"The Time Record Could Not Be Saved"_s, reason);
    }
    return {};
}

TimeAnswer TimeRecords::update(const TimeEntry &typed, const QDate &today)
{
    if (!mRows.hasCurrent())
        return answer(Outcome::NoRecord, QString());
    if (TimeAnswer times = checkTimes(typed); !times.ok())
        return times;
    // The database reads the day text: a text that is no date is refused by its column.
    const QVariant day = typed.day.trimmed().isEmpty() ? QVariant(today) : QVariant(typed.day);
    if (!store(typed, day)) {
        const bool badDate = mRows.failedColumn() == u"rsdate"_s;
        const QString reason = mRows.errorString();
        mRows.cancelUpdate();
        if (mRows.storeConflicted())
            return readAgain();
        if (badDate)
            return badDay(typed.day);
        return answer(Outcome::Refused, u"The Time Record Could Not Be Updated"_s, reason);
    }
    return {};
}

// A punch (or another program) changed the record since it was read. Writing over it would lose
// that punch unseen, so it is read again; the correction is made on what is stored now.
TimeAnswer TimeRecords::readAgain()
{
    const QString changed = u"This Time Record Was Changed While You Were Editing It"_s;
    if (mRows.refresh()) {
        return answer(Outcome::ChangedElsewhere,
                      changed,
                      u"It now shows what is stored, for example a punch made meanwhile. "
                      "Make your correction again and press Update."_s);
    }
    if (!mRows.hasCurrent()) {
        return answer(Outcome::DeletedElsewhere,
                      u"This Time Record Was Deleted While You Were Editing It"_s,
                      u"Nothing was written."_s);
    }
    return answer(
        Outcome::Unreadable, changed, u"It could not be read again: %1"_s.arg(mRows.errorString()));
}

TimeAnswer TimeRecords::remove()
{
    if (!mRows.hasCurrent())
        return answer(Outcome::NoRecord, QString());
    if (!mRows.remove())
        return answer(Outcome::Refused, u"The Time Record Could Not Be Deleted"_s, errorString());
    return {};
}
