#pragma once

#include <QDate>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class Database;

// A named set of pay rules: how the hours of a day and of a workweek split into regular time,
// overtime and double time, whether times are rounded, whether a meal break is taken off, and
// whether a shift may run past midnight. Window-free; the report runs, the punch rule and
// horaline-admin share it.
struct PayRuleSet
{
    enum class Overtime {
        Pair,    // the first pairHours of each in/out pair are regular, the rest overtime
        Day,     // a day's hours beyond dayHours are overtime
        Week,    // a workweek's regular hours beyond weekHours become overtime
        DayWeek, // both, no hour counted twice
    };

    QString name;
    Overtime overtime = Overtime::Pair;
    double pairHours = 4;
    double dayHours = 8;
    double weekHours = 40;
    double doubleAfter = 0; // a day's hours beyond it are double time; 0: none
    bool seventhDay = false;
    int roundMinutes = 0; // 0, 5, 6, 10 or 15
    double mealAfter = 0; // hours; 0: no meal deduction
    int mealMinutes = 0;  // 0: no meal deduction
    bool crossMidnight = false;

    bool operator==(const PayRuleSet &) const = default;

    // Every key with its value, in keys() order: "overtime=pair pair-hours=4 ...".
    QString keysText() const;
    // Sets one key from its text; false with a reason naming the key or the value.
    bool set(const QString &key, const QString &value, QString *errorString);
    // Applies "KEY=VALUE" words in order; stops at the first that is refused.
    bool apply(const QStringList &assignments, QString *errorString);
    // A set read back from keysText() (missing keys keep their defaults).
    static std::optional<PayRuleSet>
    fromKeysText(const QString &name, const QString &text, QString *errorString);

    static QStringList keys();

    // The sets every database has and no one changes: "part" (the default of every database:
    // the first 4 hours of each pair regular, no shift past midnight), "us-federal" and
    // "california".
    static QStringList presetNames();
    static bool isPreset(const QString &name);
    static std::optional<PayRuleSet> preset(const QString &name);
    static PayRuleSet part();
};

// What is in force: the rule set an employee follows on a day, and the business's workweek.
class PayRulesInForce
{
public:
    virtual ~PayRulesInForce() = default;
    virtual PayRuleSet ruleSetFor(const QString &empId, const QDate &day) const = 0;
    // The first day of every workweek, which starts at 00:00 of that day.
    virtual Qt::DayOfWeek weekStart() const = 0;
    // Whether the employee follows "part" on every day from `from` to `to`: a report then runs
    // as the pair rule alone has it. Asks day by day unless overridden with something faster.
    virtual bool partOnly(const QString &empId, const QDate &from, const QDate &to) const;
};

// Every employee on "part", workweeks from Monday.
class PartRulesOnly final : public PayRulesInForce
{
public:
    PayRuleSet ruleSetFor(const QString &, const QDate &) const override;
    Qt::DayOfWeek weekStart() const override { return Qt::Monday; }
    bool partOnly(const QString &, const QDate &, const QDate &) const override { return true; }
};

// The rules the database holds, read once: for a report, or for one punch. Nothing, with the
// reason, when reading failed. Defined with the rules of changing them (payrulerecords.cpp).
std::unique_ptr<PayRulesInForce> loadPayRules(Database &db, QString *errorString = nullptr);
