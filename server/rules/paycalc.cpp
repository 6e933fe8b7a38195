#include "paycalc.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

using namespace Qt::StringLiterals;

namespace {

// Time is counted in 1/25 s: whole minutes and hours of four decimals (0.36 s) are both whole
// numbers of it, so thresholds such as 7.5 h or 8.3333 h split a day without binary noise.
constexpr qint64 UnitsPerSecond = 25;
constexpr qint64 UnitsPerMinute = 60 * UnitsPerSecond;
constexpr qint64 UnitsPerHour = 60 * UnitsPerMinute;
constexpr int SecondsPerDay = 86400;
constexpr qint64 SeventhDayOvertime = 8 * UnitsPerHour;

qint64 unitsOfHours(double hours)
{
    return std::llround(hours * double(UnitsPerHour));
}

double hoursOf(qint64 units)
{
    return roundHours(double(units) / double(UnitsPerHour));
}

// The length of [begin, end) that lies within [low, high).
qint64 overlap(qint64 begin, qint64 end, qint64 low, qint64 high)
{
    return std::max<qint64>(0, std::min(end, high) - std::max(begin, low));
}

QString hoursText(double hours)
{
    return QString::number(hours, 'g', 10);
}

// "08:07", or "08:07:12" when the seconds are not 0.
QString clockText(int seconds)
{
    const QString text = u"%1:%2"_s.arg(seconds / 3600, 2, 10, QChar(u'0'))
                             .arg(seconds % 3600 / 60, 2, 10, QChar(u'0'));
    if (seconds % 60 == 0)
        return text;
    return text + u":%1"_s.arg(seconds % 60, 2, 10, QChar(u'0'));
}

enum Reason : unsigned {
    PairOver = 1,
    DayOver = 2,
    DoubleOver = 4,
    WeekOver = 8,
    SeventhDay = 16,
    Meal = 32,
    Rounded = 64,
    NextDay = 128,
};

struct Work
{
    int record = 0;
    int pair = 0;
    int in = 0;
    int out = 0;
    int roundedIn = 0;
    int roundedOut = 0;
    qint64 start = 0; // seconds from the day's midnight
    qint64 end = 0;
    qint64 units = 0; // whole minutes of the pair
    qint64 worked = 0;
    qint64 regular = 0;
    qint64 overtime = 0;
    qint64 doubleTime = 0;
    unsigned reasons = 0;
};

QStringList reasonTexts(const Work &work, const PayRuleSet &rules)
{
    QStringList texts;
    if (work.reasons & Rounded)
        texts << u"%1-%2 rounded to %3-%4"_s.arg(clockText(work.in),
                                                 clockText(work.out),
                                                 clockText(work.roundedIn),
                                                 clockText(work.roundedOut));
    if (work.reasons & NextDay)
        texts << u"ends next day"_s;
    if (work.reasons & Meal)
        texts << u"meal %1 min"_s.arg(rules.mealMinutes);
    if (work.reasons & SeventhDay)
        texts << u"7th day"_s;
    if (work.reasons & PairOver)
        texts << u"pair over %1 h"_s.arg(hoursText(rules.pairHours));
    if (work.reasons & DayOver)
        texts << u"day over %1 h"_s.arg(hoursText(rules.dayHours));
    if (work.reasons & DoubleOver)
        texts << u"double time over %1 h"_s.arg(hoursText(rules.doubleAfter));
    if (work.reasons & WeekOver)
        texts << u"week over %1 h"_s.arg(hoursText(rules.weekHours));
    return texts;
}

// Takes the meal break off the day when its work exceeds the threshold and no gap between its
// pairs was long enough to be the break.
void deductMeal(std::vector<Work> &works, const PayRuleSet &rules)
{
    if (rules.mealAfter <= 0 || rules.mealMinutes <= 0 || works.empty())
        return;
    qint64 total = 0;
    for (const Work &work : works)
        total += work.units;
    if (total <= unitsOfHours(rules.mealAfter))
        return;
    const qint64 breakSeconds = qint64(rules.mealMinutes) * 60;
    qint64 latestEnd = works.front().end;
    for (size_t i = 1; i < works.size(); ++i) {
        if (works[i].start - latestEnd >= breakSeconds)
            return;
        latestEnd = std::max(latestEnd, works[i].end);
    }
    std::vector<size_t> longest(works.size());
    for (size_t i = 0; i < works.size(); ++i)
        longest[i] = i;
    std::stable_sort(longest.begin(), longest.end(), [&works](size_t a, size_t b) {
        return works[a].units > works[b].units;
    });
    qint64 left = qint64(rules.mealMinutes) * UnitsPerMinute;
    for (size_t i : longest) {
        if (left == 0)
            break;
        const qint64 taken = std::min(left, works[i].worked);
        works[i].worked -= taken;
        works[i].reasons |= Meal;
        left -= taken;
    }
}

// Splits each pair's worked time into regular, overtime and double time by the day's own
// thresholds, the day's hours in the order worked.
void splitDay(std::vector<Work> &works, const PayRuleSet &rules, bool seventhDay)
{
    constexpr qint64 Never = std::numeric_limits<qint64>::max() / 4;
    const qint64 doubleAfter = rules.doubleAfter > 0 ? unitsOfHours(rules.doubleAfter) : Never;
    qint64 before = 0; // the day's worked time before this pair
    for (Work &work : works) {
        const qint64 begin = before;
        const qint64 end = before + work.worked;
        before = end;
        if (seventhDay) {
            work.overtime = overlap(begin, end, 0, SeventhDayOvertime);
            work.doubleTime = work.worked - work.overtime;
            work.reasons |= SeventhDay;
            continue;
        }
        work.doubleTime = overlap(begin, end, doubleAfter, Never);
        switch (rules.overtime) {
        case PayRuleSet::Overtime::Pair: {
            const qint64 regularEnd = begin + std::min(work.worked, unitsOfHours(rules.pairHours));
            work.overtime = overlap(regularEnd, end, 0, doubleAfter);
            if (end > regularEnd)
                work.reasons |= PairOver;
            break;
        }
        case PayRuleSet::Overtime::Day:
        case PayRuleSet::Overtime::DayWeek: {
            const qint64 dayHours = unitsOfHours(rules.dayHours);
            work.overtime = overlap(begin, end, dayHours, doubleAfter);
            if (end > dayHours)
                work.reasons |= DayOver;
            break;
        }
        case PayRuleSet::Overtime::Week:
            work.overtime = 0;
            break;
        }
        if (work.doubleTime > 0)
            work.reasons |= DoubleOver;
        work.regular = work.worked - work.overtime - work.doubleTime;
    }
}

bool countsWeek(const PayRuleSet &rules)
{
    return rules.overtime == PayRuleSet::Overtime::Week
           || rules.overtime == PayRuleSet::Overtime::DayWeek;
}

PayHours hoursOf(const Work &work)
{
    PayHours hours;
    hours.hours = hoursOf(work.worked);
    hours.overtime = hoursOf(work.overtime);
    hours.doubleTime = hoursOf(work.doubleTime);
    // The rest is regular, so the three parts add up to the hours as shown.
    hours.regular = roundHours(hours.hours - hours.overtime - hours.doubleTime);
    return hours;
}

} // namespace

void PayHours::add(const PayHours &other)
{
    hours += other.hours;
    regular += other.regular;
    overtime += other.overtime;
    doubleTime += other.doubleTime;
}

PayHours PayHours::rounded() const
{
    return {roundHours(hours), roundHours(regular), roundHours(overtime), roundHours(doubleTime)};
}

QDate workweekStart(const QDate &day, Qt::DayOfWeek weekStart)
{
    const int back = (day.dayOfWeek() - int(weekStart) + 7) % 7;
    return day.addDays(-back);
}

int roundTimeOfDay(int seconds, int minutes)
{
    if (minutes <= 0 || seconds < 0)
        return seconds;
    const int step = minutes * 60;
    const int below = seconds - seconds % step;
    return 2 * (seconds % step) >= step ? below + step : below;
}

PayComputation computePay(const std::vector<PayRecord> &records,
                          const QDate &from,
                          const QDate &to,
                          const RulesForDay &rulesFor,
                          Qt::DayOfWeek weekStart,
                          bool explain)
{
    PayComputation result;
    if (!from.isValid() || !to.isValid())
        return result;
    const QDate first = workweekStart(from, weekStart);

    std::vector<int> order;
    order.reserve(records.size());
    for (size_t i = 0; i < records.size(); ++i) {
        const QDate &day = records[i].day;
        if (day.isValid() && day >= first && day <= to)
            order.push_back(int(i));
    }
    std::stable_sort(order.begin(), order.end(), [&records](int a, int b) {
        return records[size_t(a)].day < records[size_t(b)].day;
    });

    QDate week;
    qint64 weekRegular = 0;
    unsigned daysWorked = 0; // one bit for each day of the workweek with work
    std::vector<Work> works;

    for (size_t next = 0; next < order.size();) {
        const QDate day = records[size_t(order[next])].day;
        const bool paid = day >= from;
        const PayRuleSet rules = rulesFor(day);

        works.clear();
        for (; next < order.size() && records[size_t(order[next])].day == day; ++next) {
            const int r = order[next];
            const SlotSeconds &times = records[size_t(r)].times;
            for (int pair = 0; pair < 3; ++pair) {
                const int in = times[size_t(2 * pair)];
                const int out = times[size_t(2 * pair + 1)];
                if (in == EmptySlot)
                    continue;
                if (out == EmptySlot || in < 0 || out < 0) {
                    if (paid)
                        result.incomplete.push_back({r, pair, day});
                    continue;
                }
                Work work;
                work.record = r;
                work.pair = pair;
                work.in = in;
                work.out = out;
                work.roundedIn = roundTimeOfDay(in, rules.roundMinutes);
                work.roundedOut = roundTimeOfDay(out, rules.roundMinutes);
                if (rules.roundMinutes > 0 && (work.roundedIn != in || work.roundedOut != out))
                    work.reasons |= Rounded;
                if (rules.crossMidnight && work.roundedOut < work.roundedIn) {
                    work.start = work.roundedIn;
                    work.end = qint64(work.roundedOut) + SecondsPerDay;
                    work.reasons |= NextDay;
                } else {
                    // Both times on the one day: an out before the in counts from out to in.
                    work.start = std::min(work.roundedIn, work.roundedOut);
                    work.end = std::max(work.roundedIn, work.roundedOut);
                }
                // Seconds are dropped, not rounded.
                work.units = (work.end - work.start) / 60 * UnitsPerMinute;
                work.worked = work.units;
                works.push_back(work);
            }
        }
        if (works.empty())
            continue;
        std::stable_sort(works.begin(), works.end(), [](const Work &a, const Work &b) {
            return a.start < b.start;
        });

        const QDate dayWeek = workweekStart(day, weekStart);
        if (dayWeek != week) {
            week = dayWeek;
            weekRegular = 0;
            daysWorked = 0;
        }
        const int place = int(week.daysTo(day));

        deductMeal(works, rules);
        qint64 dayWorked = 0;
        for (const Work &work : works)
            dayWorked += work.worked;
        const bool seventh = rules.seventhDay && place == 6 && daysWorked == 0x3f && dayWorked > 0;
        if (dayWorked > 0)
            daysWorked |= 1u << place;
        splitDay(works, rules, seventh);

        const qint64 weekHours = countsWeek(rules) ? unitsOfHours(rules.weekHours) : -1;
        for (Work &work : works) {
            if (weekHours >= 0) {
                const qint64 room = std::max<qint64>(0, weekHours - weekRegular);
                const qint64 moved = std::max<qint64>(0, work.regular - room);
                if (moved > 0) {
                    work.regular -= moved;
                    work.overtime += moved;
                    work.reasons |= WeekOver;
                }
            }
            weekRegular += work.regular;
        }

        PaidDay paidDay;
        paidDay.day = day;
        paidDay.paid = paid;
        for (const Work &work : works) {
            PaidPair pair;
            pair.record = work.record;
            pair.pair = work.pair;
            pair.day = day;
            pair.in = work.in;
            pair.out = work.out;
            pair.roundedIn = work.roundedIn;
            pair.roundedOut = work.roundedOut;
            pair.rounded = work.reasons & Rounded;
            pair.nextDay = work.reasons & NextDay;
            pair.hours = hoursOf(work);
            if (explain) {
                pair.reasons = reasonTexts(work, rules);
                for (const QString &reason : std::as_const(pair.reasons)) {
                    // Rounded times are told per pair, not per day.
                    if (!(work.reasons & Rounded && reason == pair.reasons.first())
                        && !paidDay.reasons.contains(reason))
                        paidDay.reasons << reason;
                }
            }
            paidDay.hours.add(pair.hours);
            if (paid)
                result.paid.add(pair.hours);
            result.pairs.push_back(std::move(pair));
        }
        paidDay.hours = paidDay.hours.rounded();
        result.days.push_back(std::move(paidDay));
    }
    result.paid = result.paid.rounded();
    return result;
}
