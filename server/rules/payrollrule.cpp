#include "payrollrule.h"

#include "database.h"
#include "textforms.h"

#include <QSqlError>
#include <QSqlQuery>

#include <cmath>
#include <cstdlib>

using namespace Qt::StringLiterals;

namespace {

int digit(QChar c)
{
    return c >= u'0' && c <= u'9' ? c.unicode() - u'0' : -1;
}

int twoDigits(QStringView text, int at)
{
    const int high = digit(text[at]);
    const int low = digit(text[at + 1]);
    return high < 0 || low < 0 ? -1 : high * 10 + low;
}

} // namespace

int SecondsOfDay(QStringView text)
{
    // The form every punch writes, read by hand: a year of records is read per report and
    // QTime::fromString is several times slower.
    if (text.size() == 8 && text[2] == u':' && text[5] == u':') {
        const int h = twoDigits(text, 0);
        const int m = twoDigits(text, 3);
        const int s = twoDigits(text, 6);
        if (h < 0 || m < 0 || s < 0 || h > 23 || m > 59 || s > 59)
            return -1;
        return h * 3600 + m * 60 + s;
    }
    // Anything else a person may have typed in the editor.
    const QTime time = TextForms::parseTime(text.toString());
    return time.isValid() ? time.msecsSinceStartOfDay() / 1000 : -1;
}

double RoundHours(double hours)
{
    return std::round(hours * 10000.0) / 10000.0;
}

WorkPair PairRule(const QVariant &in, const QVariant &out)
{
    if (in.isNull())
        return {PairOutcome::NotCounted, {}};
    if (out.isNull())
        return {PairOutcome::Incomplete, {}};
    const int start = SecondsOfDay(in.toString());
    const int end = SecondsOfDay(out.toString());
    if (start < 0 || end < 0)
        return {PairOutcome::Incomplete, {}};

    // Both times lie on one day: an out before the in counts from out to in.
    const int seconds = std::abs(end - start);
    const int h = seconds / 3600;
    const int m = seconds % 3600 / 60; // seconds are dropped, not rounded
    const double exact = h + m / 60.0;

    PairHours hours;
    hours.hours = RoundHours(exact);
    if (exact > 4) {
        hours.regular = 4;
        hours.overtime = RoundHours(exact - 4);
    } else {
        hours.regular = hours.hours;
        hours.overtime = 0;
    }
    return {PairOutcome::Counted, hours};
}

void PeriodHours::add(const PairHours &pair)
{
    work += pair.hours;
    regular += pair.regular;
    overtime += pair.overtime;
}

PeriodHours PeriodHours::rounded() const
{
    return {RoundHours(work), RoundHours(regular), RoundHours(overtime)};
}

Earnings ComputeEarnings(const PeriodHours &hours, const QVariant &regWage, const QVariant &otWage)
{
    Earnings earnings;
    if (!regWage.isNull())
        earnings.regular = hours.regular * regWage.toDouble();
    if (!otWage.isNull())
        earnings.overtime = hours.overtime * otWage.toDouble();
    if (!earnings.regular.isNull() && !earnings.overtime.isNull())
        earnings.total = earnings.overtime.toDouble() + earnings.regular.toDouble();
    return earnings;
}

namespace {

// "yyyy-mm-dd" as stored; the schema lets no other form in.
QDate isoDay(const QString &text)
{
    if (text.size() != 10 || text[4] != u'-' || text[7] != u'-')
        return QDate::fromString(text, Qt::ISODate);
    int digits[8];
    const int at[8] = {0, 1, 2, 3, 5, 6, 8, 9};
    for (int i = 0; i < 8; ++i) {
        digits[i] = digit(text[at[i]]);
        if (digits[i] < 0)
            return {};
    }
    return QDate(digits[0] * 1000 + digits[1] * 100 + digits[2] * 10 + digits[3],
                 digits[4] * 10 + digits[5],
                 digits[6] * 10 + digits[7]);
}

} // namespace

PeriodRecords::PeriodRecords(Database &db)
    : mDb(db)
{}

PeriodRecords::~PeriodRecords() = default;

bool PeriodRecords::read(const QString &empId,
                         const QDate &from,
                         const QDate &to,
                         std::vector<TimeRecord> *records,
                         QString *errorString)
{
    records->clear();
    auto fail = [&](const QString &reason) {
        if (errorString)
            *errorString = reason;
        return false;
    };
    if (!mDb.isOpen())
        return fail(u"The database is not open"_s);
    if (!mQuery) {
        auto query = std::make_unique<QSqlQuery>(mDb.connection());
        query->setForwardOnly(true);
        // Days are stored in ISO form, so the bound ISO days compare as calendar days.
        if (!query->prepare(
                u"SELECT emp_id, rsdate, in1, out1, in2, out2, in3, out3 FROM timesheet "
                "WHERE emp_id = ? AND rsdate >= ? AND rsdate <= ?"_s))
            return fail(query->lastError().text());
        mQuery = std::move(query);
    }
    mQuery->bindValue(0, empId);
    mQuery->bindValue(1, from.toString(Qt::ISODate));
    mQuery->bindValue(2, to.toString(Qt::ISODate));
    if (!mQuery->exec())
        return fail(mQuery->lastError().text());
    while (mQuery->next()) {
        TimeRecord record;
        record.empId = mQuery->value(0).toString();
        record.day = isoDay(mQuery->value(1).toString());
        for (int i = 0; i < 6; ++i) {
            const QVariant slot = mQuery->value(2 + i);
            // NULL is an empty slot; every stored value is text.
            if (!slot.isNull())
                record.times[i] = slot.toString();
        }
        records->push_back(std::move(record));
    }
    const bool failed = mQuery->lastError().isValid();
    const QString reason = mQuery->lastError().text();
    mQuery->finish();
    return failed ? fail(reason) : true;
}

bool ReadPeriodRecords(Database &db,
                       const QString &empId,
                       const QDate &from,
                       const QDate &to,
                       std::vector<TimeRecord> *records,
                       QString *errorString)
{
    PeriodRecords reader(db);
    return reader.read(empId, from, to, records, errorString);
}
