#include "payrollrule.h"

#include "store/textforms.h"

#include <cmath>
#include <cstdlib>
#include <optional>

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
    return {roundHours(work), roundHours(regular), roundHours(overtime), roundHours(doubleTime)};
}

Earnings computeEarnings(const PeriodHours &hours, const QVariant &regWage, const QVariant &otWage)
{
    Earnings earnings;
    std::optional<qint64> regular;
    std::optional<qint64> overtime;
    if (!regWage.isNull()) {
        regular = Money::earningsCents(hours.regular, regWage.toDouble());
        earnings.regular = Money::amount(*regular);
    }
    if (!otWage.isNull()) {
        overtime = Money::earningsCents(hours.overtime, otWage.toDouble());
        earnings.overtime = Money::amount(*overtime);
    }
    if (regular && overtime)
        earnings.total = Money::amount(*regular + *overtime);
    return earnings;
}

Earnings computeEarnings(const PeriodHours &hours,
                         const QVariant &regWage,
                         const QVariant &otWage,
                         const QVariant &dtWage)
{
    Earnings earnings = computeEarnings(hours, regWage, otWage);
    std::optional<qint64> doubleTime;
    if (!dtWage.isNull()) {
        doubleTime = Money::earningsCents(hours.doubleTime, dtWage.toDouble());
    } else if (!regWage.isNull()) {
        // Twice the rate as the decimal it shows, so 10.333 pays 20.666 exactly.
        doubleTime = (Money::earningsCents(hours.doubleTime, regWage.toDouble() * 2));
    }
    if (doubleTime)
        earnings.doubleTime = Money::amount(*doubleTime);
    if (!earnings.total.isNull()) {
        if (doubleTime)
            earnings.total = Money::amount(Money::cents(earnings.total.toDouble()) + *doubleTime);
        else
            earnings.total = QVariant();
    }
    return earnings;
}

namespace Money {

namespace {

using Wide = __int128;

// The decimal a double shows in general form (15 significant digits): digits and the number
// of them after the point. False for a value too large or too small to be money.
bool decimalOf(double value, Wide *digits, int *scale)
{
    if (!std::isfinite(value))
        return false;
    const QString text = TextForms::number(value);
    QStringView mantissa = text;
    int exponent = 0;
    if (const qsizetype e = text.indexOf(u'e'); e >= 0) {
        bool ok = false;
        exponent = text.mid(e + 1).toInt(&ok);
        if (!ok)
            return false;
        mantissa = QStringView(text).left(e);
    }
    bool negative = false;
    if (mantissa.startsWith(u'-')) {
        negative = true;
        mantissa = mantissa.mid(1);
    }
    Wide n = 0;
    int decimals = 0;
    bool afterPoint = false;
    for (const QChar c : mantissa) {
        if (c == u'.') {
            afterPoint = true;
            continue;
        }
        if (!c.isDigit())
            return false;
        n = n * 10 + c.digitValue();
        if (afterPoint)
            ++decimals;
    }
    decimals -= exponent;
    for (; decimals < 0; ++decimals) {
        n *= 10;
        if (n > Wide(1'000'000'000'000'000'000LL))
            return false;
    }
    if (decimals > 20)
        return false;
    *digits = negative ? -n : n;
    *scale = decimals;
    return true;
}

Wide powerOfTen(int exponent)
{
    Wide p = 1;
    for (int i = 0; i < exponent; ++i)
        p *= 10;
    return p;
}

// n / d rounded half away from zero; d > 0.
Wide divideRounded(Wide n, Wide d)
{
    const Wide quotient = n / d;
    const Wide remainder = n % d;
    const Wide twice = remainder < 0 ? -2 * remainder : 2 * remainder;
    if (twice >= d)
        return quotient + (n < 0 ? -1 : 1);
    return quotient;
}

} // namespace

qint64 earningsCents(double hours, double rate)
{
    // Hours hold four decimals by the pair rule.
    const Wide tenThousandths = Wide(std::llround(hours * 10000.0));
    Wide rateDigits = 0;
    int rateScale = 0;
    if (!decimalOf(rate, &rateDigits, &rateScale))
        return std::llround(hours * rate * 100.0);
    // hours × rate has 4 + rateScale decimals; cents keep 2 of them.
    const Wide product = tenThousandths * rateDigits;
    return qint64(divideRounded(product, powerOfTen(4 + rateScale - 2)));
}

qint64 cents(double amount)
{
    return std::llround(amount * 100.0);
}

double amount(qint64 cents)
{
    return double(cents) / 100.0;
}

QString centsText(qint64 cents)
{
    const quint64 magnitude = cents < 0 ? quint64(0) - quint64(cents) : quint64(cents);
    return u"%1%2.%3"_s.arg(cents < 0 ? u"-"_s : QString())
        .arg(magnitude / 100)
        .arg(magnitude % 100, 2, 10, QChar(u'0'));
}

QString text(double value)
{
    Wide digits = 0;
    int scale = 0;
    if (!decimalOf(value, &digits, &scale))
        return TextForms::number(value);
    if (scale < 2) {
        digits *= powerOfTen(2 - scale);
        scale = 2;
    }
    const bool negative = digits < 0;
    Wide magnitude = negative ? -digits : digits;
    QString fraction;
    for (int i = 0; i < scale; ++i) {
        fraction.prepend(QChar(u'0' + int(magnitude % 10)));
        magnitude /= 10;
    }
    QString whole;
    do {
        whole.prepend(QChar(u'0' + int(magnitude % 10)));
        magnitude /= 10;
    } while (magnitude > 0);
    return (negative ? u"-"_s : QString()) + whole + u'.' + fraction;
}

QString display(const QVariant &value)
{
    if (value.isNull())
        return QString();
    bool ok = false;
    const double number = value.toDouble(&ok);
    return ok ? text(number) : value.toString();
}

} // namespace Money
