#pragma once

#include "store/periodrecords.h"

#include <QString>
#include <QVariant>

// The hours and earnings rule of the payroll reports: every in/out pair of a time record is
// worked out on its own, its whole hours and minutes become decimal hours rounded to four
// places, the first 4 hours of each pair are regular time and the rest is overtime.
// Window-free: used by the report windows and by horaline-admin alike.

// Hours of one pair, or sums of them; decimal hours.
struct PairHours
{
    double hours = 0;
    double regular = 0;
    double overtime = 0;
};

enum class PairOutcome {
    NotCounted, // the in slot is empty: adds nothing, no error
    Incomplete, // an in time without an out time, or a slot that is not a time of day
    Counted,
};

struct WorkPair
{
    PairOutcome outcome = PairOutcome::NotCounted;
    PairHours hours; // only for Counted
};

// Seconds since midnight of a slot's "hh:mm:ss" text (also "h:mm:ss" and "hh:mm"), or -1 when
// it is not a time of day.
int secondsOfDay(QStringView text);

// Rounds decimal hours to four places.
double roundHours(double hours);

// The pair rule for one in slot and its out slot; an empty slot is a null QVariant.
WorkPair pairRule(const QVariant &in, const QVariant &out);
// The same for the two slots as seconds since midnight, EmptySlot or NotATime (SlotSeconds).
WorkPair pairRule(int inSeconds, int outSeconds);

// The period sums of one employee.
struct PeriodHours
{
    double work = 0;
    double regular = 0;
    double overtime = 0;
    double doubleTime = 0; // only under pay rules that have it

    void add(const PairHours &pair);
    // Each sum rounded to four places: the sums of four-decimal values, without binary noise.
    PeriodHours rounded() const;
};

// Earnings from the period hours and the two wages. A null wage (missing or NULL) leaves the
// earnings that depend on it null, and the total with them. Each product is worked out in
// decimal and rounded once, to cents, half away from zero; the total is the sum of the two
// rounded amounts, so the columns of a report add up. The amounts are doubles holding whole
// cents (51.67), which every engine stores and shows without noise.
struct Earnings
{
    QVariant regular;
    QVariant overtime;
    QVariant total;
    QVariant doubleTime; // only from the four-wage form
};
Earnings computeEarnings(const PeriodHours &hours, const QVariant &regWage, const QVariant &otWage);
// The same with double time, paid at `dtWage`, or at twice `regWage` when `dtWage` is null; the
// total includes it.
Earnings computeEarnings(const PeriodHours &hours,
                         const QVariant &regWage,
                         const QVariant &otWage,
                         const QVariant &dtWage);

// Money in whole cents, so that sums of rounded amounts stay exact.
namespace Money {

// Hours × rate in cents: hours as their four decimals and the rate as the decimal it shows
// (10.333, not the binary 10.33299...), multiplied exactly and rounded half away from zero.
// 5 × 10.333 = 51.665 gives 5167.
qint64 earningsCents(double hours, double rate);
// Cents of an amount that already holds whole cents (a stored earnings value).
qint64 cents(double amount);
double amount(qint64 cents);
// Two decimals: "51.67", "120.00", "-0.05".
QString centsText(qint64 cents);
// A rate or an amount as money is written: at least two decimals, more only when the value has
// them (15.5 as "15.50", 10.333 as "10.333"), so a rate is never shown other than it is used.
QString text(double value);
// The same for a stored value; NULL as empty text.
QString display(const QVariant &value);

} // namespace Money
