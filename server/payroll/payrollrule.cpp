#include "payrollrule.h"

#include "recordset.h"
#include "textforms.h"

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

bool ReadPeriodRecords(Database &db,
                       const QString &empId,
                       const QDate &from,
                       const QDate &to,
                       std::vector<TimeRecord> *records,
                       QString *errorString)
{
    records->clear();
    Recordset rs(db);
    // Days are stored in ISO form, so the bound QDates compare as calendar days.
    if (!rs.openTable(u"timesheet"_s,
                      u"emp_id = ? AND rsdate >= ? AND rsdate <= ?"_s,
                      {empId, from, to})) {
        if (errorString)
            *errorString = rs.errorString();
        return false;
    }
    static const char *const slotNames[] = {"in1", "out1", "in2", "out2", "in3", "out3"};
    int slotColumns[6];
    const QStringList columns = rs.columns();
    for (int i = 0; i < 6; ++i)
        slotColumns[i] = int(columns.indexOf(QString::fromLatin1(slotNames[i])));
    const int idColumn = int(columns.indexOf(u"emp_id"_s));
    const int dayColumn = int(columns.indexOf(u"rsdate"_s));

    records->reserve(size_t(rs.count()));
    for (rs.moveFirst(); !rs.eof(); rs.moveNext()) {
        TimeRecord record;
        record.empId = rs.value(idColumn).toString();
        record.day = rs.value(dayColumn).toDate();
        for (int i = 0; i < 6; ++i)
            record.times[i] = rs.value(slotColumns[i]);
        records->push_back(std::move(record));
    }
    return true;
}
