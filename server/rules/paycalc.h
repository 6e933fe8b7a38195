#pragma once

#include "payrollrule.h"
#include "payrules.h"
#include "store/periodrecords.h"

#include <QDate>
#include <QStringList>

#include <functional>
#include <vector>

// How an employee's time records split into regular time, overtime and double time under the
// pay rules in force on each day. Window-free and reads nothing: the report runs hand it the
// records and the rules.
//
// Every pair is worked out as the pair rule does (whole hours and minutes of out - in, seconds
// dropped, four decimals), after its times are rounded when the day's rules round. A pair whose
// out time is earlier than its in time ends the next day when the rules let a shift cross
// midnight, and counts toward the day and workweek of its record; otherwise it counts from out
// to in, as the pair rule does.
//
// Within a day the hours are taken in the order they were worked: the first hours of the day
// (or of the pair, when overtime is counted per pair) are regular, the later ones overtime or
// double time. A workweek's regular hours are added up day after day; once they pass the
// week's threshold the rest of the week's regular hours become overtime, so no hour is
// overtime twice.
//
// Choices of our own:
// - A week whose rules change on one of its days: each day is split under its own rules, and
//   every regular hour of the week counts toward the running weekly total, whatever the rules
//   of its day; only a day whose rules count weekly overtime turns hours beyond its own
//   threshold into overtime. The seventh day follows the rules of that day.
// - A meal break belongs to the day the shift began, like the shift itself: a pair across
//   midnight counts whole toward that day's meal threshold, and the deduction comes off that day.
// - The deduction comes off the day's longest pair (the first of equals), and off the next
//   longest when that one is shorter than the break.

// One time record: its day and its six slots as seconds since midnight (EmptySlot, NotATime).
using PayRecord = DatedSeconds;

// A pair's or a day's hours: worked (after any meal deduction) = regular + overtime + double
// time, each rounded to four places.
struct PayHours
{
    double hours = 0;
    double regular = 0;
    double overtime = 0;
    double doubleTime = 0;

    void add(const PayHours &other);
    PayHours rounded() const;
};

struct PaidPair
{
    int record = 0; // index of the record in the computation's input
    int pair = 0;   // 0, 1 or 2
    QDate day;      // the record's day
    int in = 0;     // seconds since midnight, as stored
    int out = 0;
    int roundedIn = 0; // as worked out; the same as stored when the rules do not round
    int roundedOut = 0;
    bool rounded = false;
    bool nextDay = false; // ends after midnight
    PayHours hours;
    QStringList reasons; // only when asked for
};

struct PaidDay
{
    QDate day;
    bool paid = false; // within the report's From..To
    PayHours hours;
    QStringList reasons; // every reason of its pairs, once, in order; only when asked for
};

struct IncompletePair
{
    int record = 0;
    int pair = 0;
    QDate day;
};

struct PayComputation
{
    // The days with counted pairs, in day order, and their pairs in the order worked. Days
    // before From are there (they count toward their workweek) but not paid.
    std::vector<PaidDay> days;
    std::vector<PaidPair> pairs;
    // Pairs with an in time and no usable out time, on the paid days, in day order.
    std::vector<IncompletePair> incomplete;
    // The sums over the paid days' pairs.
    PayHours paid;
};

// The rule set in force on a day.
using RulesForDay = std::function<PayRuleSet(const QDate &day)>;

// The first day of the workweek that holds `day`.
QDate workweekStart(const QDate &day, Qt::DayOfWeek weekStart);

// The pay of `records` (any order, any span). Days from `from` to `to` are paid; earlier days
// of From's workweek count toward its weekly threshold and seventh day; days outside both add
// nothing. `explain` fills the reasons ("day over 8 h", "week over 40 h", "7th day",
// "meal 30 min", the exact and rounded times), which a summary has no use for.
PayComputation computePay(const std::vector<PayRecord> &records,
                          const QDate &from,
                          const QDate &to,
                          const RulesForDay &rulesFor,
                          Qt::DayOfWeek weekStart,
                          bool explain = false);

// A time of day rounded to the nearest multiple of `minutes` (0: as it is); exactly halfway
// rounds up. May give 24:00 (86400).
int roundTimeOfDay(int seconds, int minutes);
