#include "payrollrule.h"

#include "store/textforms.h"

#include <cmath>
#include <cstdlib>

using namespace Qt::StringLiterals;

int secondsOfDay(QStringView text)
{
    return TextForms::secondsOfDay(text);
}

double roundHours(double hours)
{
    return std::round(hours * 10000.0) / 10000.0;
}

WorkPair pairRule(const QVariant &in, const QVariant &out)
{
    const auto seconds = [](const QVariant &slot) {
        return slot.isNull() ? EmptySlot : secondsOfDay(slot.toString());
    };
    return pairRule(seconds(in), seconds(out));
}

WorkPair pairRule(int start, int end)
{
    if (start == EmptySlot)
        return {PairOutcome::NotCounted, {}};
    if (end == EmptySlot || start < 0 || end < 0)
        return {PairOutcome::Incomplete, {}};

    // Both times lie on one day: an out before the in counts from out to in.
    const int seconds = std::abs(end - start);
    const int h = seconds / 3600;
    const int m = seconds % 3600 / 60; // seconds are dropped, not rounded
    const double exact = h + m / 60.0;

    PairHours hours;
    hours.hours = roundHours(exact);
    if (exact > 4) {
        hours.regular = 4;
        hours.overtime = roundHours(exact - 4);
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
    return {roundHours(work), roundHours(regular), roundHours(overtime)};
}

Earnings computeEarnings(const PeriodHours &hours, const QVariant &regWage, const QVariant &otWage)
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
