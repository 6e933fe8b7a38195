#include "payrules.h"

#include <QRegularExpression>

using namespace Qt::StringLiterals;

namespace {

bool fail(QString *errorString, const QString &reason)
{
    if (errorString)
        *errorString = reason;
    return false;
}

QString overtimeText(PayRuleSet::Overtime overtime)
{
    switch (overtime) {
    case PayRuleSet::Overtime::Pair:
        return u"pair"_s;
    case PayRuleSet::Overtime::Day:
        return u"day"_s;
    case PayRuleSet::Overtime::Week:
        return u"week"_s;
    case PayRuleSet::Overtime::DayWeek:
        return u"day+week"_s;
    }
    return u"pair"_s;
}

QString hoursText(double hours)
{
    return QString::number(hours, 'g', 10);
}

// Hours as a plain decimal number from 0 to `most`: "8", "7.5".
bool parseHours(
    const QString &key, const QString &value, double most, double *hours, QString *errorString)
{
    static const QRegularExpression decimal(u"^[0-9]{1,3}(\\.[0-9]{1,4})?$"_s);
    if (!decimal.match(value).hasMatch() || value.toDouble() > most)
        return fail(errorString,
                    u"%1 takes hours from 0 to %2, such as 8 or 7.5; \"%3\" is not"_s.arg(
                        key, hoursText(most), value));
    *hours = value.toDouble();
    return true;
}

bool parseSwitch(const QString &key, const QString &value, bool *on, QString *errorString)
{
    if (value != u"on"_s && value != u"off"_s)
        return fail(errorString, u"%1 takes on or off; \"%2\" is not"_s.arg(key, value));
    *on = value == u"on"_s;
    return true;
}

} // namespace

QStringList PayRuleSet::keys()
{
    return {u"overtime"_s,
            u"pair-hours"_s,
            u"day-hours"_s,
            u"week-hours"_s,
            u"double-after"_s,
            u"seventh-day"_s,
            u"round"_s,
            u"meal-after"_s,
            u"meal-minutes"_s,
            u"cross-midnight"_s};
}

QString PayRuleSet::keysText() const
{
    const QStringList values{overtimeText(overtime),
                             hoursText(pairHours),
                             hoursText(dayHours),
                             hoursText(weekHours),
                             hoursText(doubleAfter),
                             seventhDay ? u"on"_s : u"off"_s,
                             QString::number(roundMinutes),
                             hoursText(mealAfter),
                             QString::number(mealMinutes),
                             crossMidnight ? u"on"_s : u"off"_s};
    const QStringList names = keys();
    QStringList words;
    for (qsizetype i = 0; i < names.size(); ++i)
        words << names.at(i) + u'=' + values.at(i);
    return words.join(u' ');
}

bool PayRuleSet::set(const QString &key, const QString &value, QString *errorString)
{
    if (key == u"overtime"_s) {
        static const QList<Overtime> all{
            Overtime::Pair, Overtime::Day, Overtime::Week, Overtime::DayWeek};
        for (Overtime o : all) {
            if (overtimeText(o) == value) {
                overtime = o;
                return true;
            }
        }
        return fail(errorString,
                    u"overtime takes pair, day, week or day+week; \"%1\" is not"_s.arg(value));
    }
    if (key == u"pair-hours"_s)
        return parseHours(key, value, 24, &pairHours, errorString);
    if (key == u"day-hours"_s)
        return parseHours(key, value, 24, &dayHours, errorString);
    if (key == u"week-hours"_s)
        return parseHours(key, value, 168, &weekHours, errorString);
    if (key == u"double-after"_s)
        return parseHours(key, value, 24, &doubleAfter, errorString);
    if (key == u"meal-after"_s)
        return parseHours(key, value, 24, &mealAfter, errorString);
    if (key == u"seventh-day"_s)
        return parseSwitch(key, value, &seventhDay, errorString);
    if (key == u"cross-midnight"_s)
        return parseSwitch(key, value, &crossMidnight, errorString);
    if (key == u"round"_s) {
        static const QStringList allowed{u"0"_s, u"5"_s, u"6"_s, u"10"_s, u"15"_s};
        if (!allowed.contains(value))
            return fail(errorString, u"round takes 0, 5, 6, 10 or 15; \"%1\" is not"_s.arg(value));
        roundMinutes = value.toInt();
        return true;
    }
    if (key == u"meal-minutes"_s) {
        static const QRegularExpression minutes(u"^[0-9]{1,3}$"_s);
        if (!minutes.match(value).hasMatch() || value.toInt() > 240)
            return fail(
                errorString,
                u"meal-minutes takes whole minutes from 0 to 240; \"%1\" is not"_s.arg(value));
        mealMinutes = value.toInt();
        return true;
    }
    return fail(errorString,
                u"Unknown pay rule key \"%1\"; the keys are %2"_s.arg(key, keys().join(u", "_s)));
}

bool PayRuleSet::apply(const QStringList &assignments, QString *errorString)
{
    for (const QString &word : assignments) {
        const qsizetype equals = word.indexOf(u'=');
        if (equals <= 0)
            return fail(errorString, u"\"%1\" is not KEY=VALUE"_s.arg(word));
        if (!set(word.left(equals), word.mid(equals + 1), errorString))
            return false;
    }
    return true;
}

std::optional<PayRuleSet>
PayRuleSet::fromKeysText(const QString &name, const QString &text, QString *errorString)
{
    PayRuleSet rules;
    rules.name = name;
    if (!rules.apply(text.split(u' ', Qt::SkipEmptyParts), errorString))
        return std::nullopt;
    return rules;
}

QStringList PayRuleSet::presetNames()
{
    return {u"part"_s, u"us-federal"_s, u"california"_s};
}

bool PayRuleSet::isPreset(const QString &name)
{
    return presetNames().contains(name);
}

PayRuleSet PayRuleSet::part()
{
    PayRuleSet rules;
    rules.name = u"part"_s;
    return rules;
}

std::optional<PayRuleSet> PayRuleSet::preset(const QString &name)
{
    PayRuleSet rules;
    rules.name = name;
    if (name == u"part"_s)
        return rules;
    if (name == u"us-federal"_s) {
        rules.overtime = Overtime::Week;
        rules.weekHours = 40;
        rules.crossMidnight = true;
        return rules;
    }
    if (name == u"california"_s) {
        rules.overtime = Overtime::DayWeek;
        rules.dayHours = 8;
        rules.weekHours = 40;
        rules.doubleAfter = 12;
        rules.seventhDay = true;
        rules.crossMidnight = true;
        return rules;
    }
    return std::nullopt;
}

bool PayRulesInForce::partOnly(const QString &empId, const QDate &from, const QDate &to) const
{
    const PayRuleSet part = PayRuleSet::part();
    for (QDate day = from; day.isValid() && day <= to; day = day.addDays(1)) {
        PayRuleSet rules = ruleSetFor(empId, day);
        rules.name = part.name;
        if (!(rules == part))
            return false;
    }
    return true;
}

PayRuleSet PartRulesOnly::ruleSetFor(const QString &, const QDate &) const
{
    return PayRuleSet::part();
}
