#include "payrulerecords.h"

#include "store/database.h"
#include "store/failure.h"
#include "store/payrulestore.h"
#include "store/punchrecords.h"
#include "store/textforms.h"

#include <QHash>
#include <QMap>
#include <QRegularExpression>

#include <algorithm>
#include <limits>

using namespace Qt::StringLiterals;

namespace {

// A day as an ordered number; "from the first day" before every real one.
qint64 order(const QDate &day)
{
    return day.isValid() ? day.toJulianDay() : std::numeric_limits<qint64>::min();
}

template<typename List, typename DayOf>
void sortByDay(List &list, DayOf dayOf)
{
    std::stable_sort(list.begin(), list.end(), [&](const auto &a, const auto &b) {
        return order(dayOf(a)) < order(dayOf(b));
    });
}

// The last of `dated` (oldest first) in force on `day`, or nullptr.
template<typename T, typename DayOf>
const T *inForce(const QList<T> &dated, const QDate &day, DayOf dayOf)
{
    const qint64 at = order(day);
    const auto after = std::upper_bound(
        dated.begin(), dated.end(), at, [&](qint64 d, const T &x) { return d < order(dayOf(x)); });
    return after == dated.begin() ? nullptr : &*(after - 1);
}

QDate effectiveDay(Database &db, const QDate &effective)
{
    return effective.isValid() ? effective : db.changeTime().date();
}

bool isName(const QString &name)
{
    static const QRegularExpression form(u"^[A-Za-z0-9][A-Za-z0-9_.+-]{0,39}$"_s);
    return form.match(name).hasMatch();
}

// The stored rules in the form the report runs ask for, one employee-day at a time: every
// choice and every version read once, looked up in memory.
class StoredPayRules final : public PayRulesInForce
{
public:
    explicit StoredPayRules(PayRuleRecords::Overview overview)
        : mOverview(std::move(overview))
    {
        mAllPart = mOverview.ownChoices.isEmpty()
                   && std::all_of(
                       mOverview.defaults.begin(),
                       mOverview.defaults.end(),
                       [](const PayRuleRecords::DatedChoice &c) { return c.ruleSet == u"part"_s; });
        for (const PayRuleRecords::NamedSet &set : std::as_const(mOverview.sets))
            mSets.insert(set.name, &set);
        for (const PayRuleRecords::DatedChoice &choice : std::as_const(mOverview.ownChoices))
            mOwn[TextForms::foldCase(choice.empId)].append(choice);
    }

    PayRuleSet ruleSetFor(const QString &empId, const QDate &day) const override
    {
        if (mAllPart)
            return mPart;
        // A report asks for one employee's days in a row.
        if (empId != mLastEmpId) {
            mLastEmpId = empId;
            const auto found = mOwn.constFind(TextForms::foldCase(empId));
            mLastOwn = found == mOwn.constEnd() ? nullptr : &*found;
        }
        QString name;
        if (mLastOwn) {
            if (const auto *own = inForce(*mLastOwn, day, dayOfChoice))
                name = own->ruleSet;
        }
        if (name.isEmpty()) {
            if (const auto *fallback = inForce(mOverview.defaults, day, dayOfChoice))
                name = fallback->ruleSet;
        }
        const auto set = mSets.constFind(name);
        if (set == mSets.constEnd() || (*set)->versions.isEmpty())
            return mPart;
        const auto *version = inForce((*set)->versions, day, dayOfVersion);
        return version ? version->rules : (*set)->versions.first().rules;
    }

    Qt::DayOfWeek weekStart() const override { return mOverview.weekStart; }

    // What is in force changes only on the days a choice or a version takes effect, so those
    // days and From are all a long period needs asking about.
    bool partOnly(const QString &empId, const QDate &from, const QDate &to) const override
    {
        if (mAllPart)
            return true;
        QList<QDate> days{from};
        const auto within = [&](const QDate &day) {
            if (day > from && day <= to)
                days << day;
        };
        for (const PayRuleRecords::DatedChoice &choice : std::as_const(mOverview.defaults))
            within(choice.effective);
        for (const PayRuleRecords::DatedChoice &choice : mOwn.value(TextForms::foldCase(empId)))
            within(choice.effective);
        for (const PayRuleRecords::NamedSet &set : std::as_const(mOverview.sets)) {
            for (const PayRuleRecords::Version &version : set.versions)
                within(version.effective);
        }
        PayRuleSet part = PayRuleSet::part();
        for (const QDate &day : std::as_const(days)) {
            PayRuleSet rules = ruleSetFor(empId, day);
            rules.name = part.name;
            if (!(rules == part))
                return false;
        }
        return true;
    }

private:
    static QDate dayOfChoice(const PayRuleRecords::DatedChoice &c) { return c.effective; }
    static QDate dayOfVersion(const PayRuleRecords::Version &v) { return v.effective; }

    PayRuleRecords::Overview mOverview;
    PayRuleSet mPart = PayRuleSet::part();
    bool mAllPart = false;
    QHash<QString, const PayRuleRecords::NamedSet *> mSets;
    QHash<QString, QList<PayRuleRecords::DatedChoice>> mOwn;
    mutable QString mLastEmpId;
    mutable const QList<PayRuleRecords::DatedChoice> *mLastOwn = nullptr;
};

} // namespace

std::unique_ptr<PayRulesInForce> loadPayRules(Database &db, QString *errorString)
{
    PayRuleRecords::Overview overview;
    if (!PayRuleRecords::read(db, &overview, errorString))
        return nullptr;
    return std::make_unique<StoredPayRules>(std::move(overview));
}

namespace PayRuleRecords {

QStringList Overview::setNames() const
{
    QStringList names;
    for (const NamedSet &set : sets)
        names << set.name;
    return names;
}

std::optional<PayRuleSet> Overview::setOn(const QString &name, const QDate &day) const
{
    for (const NamedSet &set : sets) {
        if (set.name != name || set.versions.isEmpty())
            continue;
        const Version *version
            = inForce(set.versions, day, [](const Version &v) { return v.effective; });
        return version ? version->rules : set.versions.first().rules;
    }
    return std::nullopt;
}

QString Overview::ownChoiceOn(const QString &empId, const QDate &day) const
{
    const QString folded = TextForms::foldCase(empId);
    QString name;
    for (const DatedChoice &choice : ownChoices) {
        if (TextForms::foldCase(choice.empId) == folded && order(choice.effective) <= order(day))
            name = choice.ruleSet;
    }
    return name;
}

QString Overview::defaultOn(const QDate &day) const
{
    const DatedChoice *choice
        = inForce(defaults, day, [](const DatedChoice &c) { return c.effective; });
    return choice ? choice->ruleSet : u"part"_s;
}

bool read(Database &db, Overview *overview, QString *errorString)
{
    *overview = Overview();
    PayRuleStore::Stored stored;
    if (!PayRuleStore::read(db, &stored, errorString))
        return false;
    for (const QString &name : PayRuleSet::presetNames())
        overview->sets.append({name, true, {{QDate(), *PayRuleSet::preset(name)}}});

    QMap<QString, NamedSet> own;
    for (const PayRuleStore::SetVersion &version : std::as_const(stored.sets)) {
        QString reason;
        const std::optional<PayRuleSet> rules
            = PayRuleSet::fromKeysText(version.name, version.keys, &reason);
        if (!rules)
            return fail(errorString,
                        u"The rule set \"%1\" holds what this version cannot read: %2"_s.arg(
                            version.name, reason));
        NamedSet &set = own[version.name];
        set.name = version.name;
        set.versions.append({version.effective, *rules});
    }
    for (NamedSet &set : own) {
        sortByDay(set.versions, [](const Version &v) { return v.effective; });
        overview->sets.append(set);
    }

    const QStringList names = overview->setNames();
    for (const PayRuleStore::Choice &choice : std::as_const(stored.choices)) {
        if (!choice.ruleSet.isEmpty() && !names.contains(choice.ruleSet))
            return fail(errorString,
                        u"The pay rules name a rule set the database does not hold: \"%1\""_s.arg(
                            choice.ruleSet));
        const DatedChoice dated{choice.empId, choice.effective, choice.ruleSet};
        (choice.empId.isEmpty() ? overview->defaults : overview->ownChoices).append(dated);
    }
    sortByDay(overview->defaults, [](const DatedChoice &c) { return c.effective; });
    sortByDay(overview->ownChoices, [](const DatedChoice &c) { return c.effective; });
    std::stable_sort(overview->ownChoices.begin(),
                     overview->ownChoices.end(),
                     [](const DatedChoice &a, const DatedChoice &b) {
                         return TextForms::foldCase(a.empId) < TextForms::foldCase(b.empId);
                     });
    if (stored.weekStart < 1 || stored.weekStart > 7)
        return fail(errorString, u"The workweek's first day is not a day of the week"_s);
    overview->weekStart = Qt::DayOfWeek(stored.weekStart);
    return true;
}

bool saveSet(Database &db,
             const QString &name,
             const QStringList &words,
             const QDate &effective,
             QString *errorString)
{
    if (!isName(name))
        return fail(errorString,
                    u"\"%1\" cannot name a rule set: use up to 40 letters, digits, \".\", \"_\", "
                    "\"+\" or \"-\", starting with a letter or a digit"_s.arg(name));
    for (const QString &preset : PayRuleSet::presetNames()) {
        if (name.compare(preset, Qt::CaseInsensitive) == 0)
            return fail(errorString,
                        u"\"%1\" is a preset and cannot be changed; make a set of your own from "
                        "it instead"_s.arg(preset));
    }
    Overview overview;
    if (!read(db, &overview, errorString))
        return false;
    for (const QString &held : overview.setNames()) {
        if (held != name && held.compare(name, Qt::CaseInsensitive) == 0)
            return fail(errorString,
                        u"A rule set named \"%1\" exists already; names that differ only in "
                        "letter case count as the same"_s.arg(held));
    }
    const QDate day = effectiveDay(db, effective);

    QString preset;
    QStringList assignments;
    for (const QString &word : words) {
        if (!word.startsWith(u"from="_s)) {
            assignments << word;
            continue;
        }
        if (!preset.isEmpty())
            return fail(errorString, u"Only one from=PRESET may be given"_s);
        preset = word.mid(5);
        if (!PayRuleSet::isPreset(preset))
            return fail(errorString,
                        u"from takes a preset: %1; \"%2\" is not one"_s.arg(
                            PayRuleSet::presetNames().join(u", "_s), preset));
    }
    PayRuleSet rules;
    if (!preset.isEmpty())
        rules = *PayRuleSet::preset(preset);
    else if (const std::optional<PayRuleSet> current = overview.setOn(name, day))
        rules = *current;
    rules.name = name;
    if (!rules.apply(assignments, errorString))
        return false;
    return PayRuleStore::writeSet(db, name, day, rules.keysText(), errorString);
}

bool setDefault(Database &db, const QString &name, const QDate &effective, QString *errorString)
{
    Overview overview;
    if (!read(db, &overview, errorString))
        return false;
    if (!overview.setNames().contains(name))
        return fail(errorString,
                    u"There is no rule set \"%1\"; the sets are %2"_s.arg(
                        name, overview.setNames().join(u", "_s)));
    return PayRuleStore::writeChoice(db, QString(), effectiveDay(db, effective), name, errorString);
}

bool assign(Database &db,
            const QString &empId,
            const QString &name,
            const QDate &effective,
            QString *errorString)
{
    std::optional<PunchRecords::Employee> employee;
    if (!PunchRecords::findEmployee(db, empId, &employee, errorString))
        return false;
    if (!employee)
        return fail(errorString, u"No employee has the ID \"%1\""_s.arg(empId));
    const bool toDefault = name.isEmpty() || name == u"-"_s;
    if (!toDefault) {
        Overview overview;
        if (!read(db, &overview, errorString))
            return false;
        if (!overview.setNames().contains(name))
            return fail(errorString,
                        u"There is no rule set \"%1\"; the sets are %2, or - for the business "
                        "default"_s.arg(name, overview.setNames().join(u", "_s)));
    }
    return PayRuleStore::writeChoice(
        db, empId, effectiveDay(db, effective), toDefault ? QString() : name, errorString);
}

bool setWeekStart(Database &db, Qt::DayOfWeek day, QString *errorString)
{
    return PayRuleStore::writeWeekStart(db, int(day), errorString);
}

QString weekDayName(Qt::DayOfWeek day)
{
    static const QStringList names{u"monday"_s,
                                   u"tuesday"_s,
                                   u"wednesday"_s,
                                   u"thursday"_s,
                                   u"friday"_s,
                                   u"saturday"_s,
                                   u"sunday"_s};
    return names.value(int(day) - 1);
}

int parseWeekDay(const QString &text)
{
    for (int day = 1; day <= 7; ++day) {
        if (text.compare(weekDayName(Qt::DayOfWeek(day)), Qt::CaseInsensitive) == 0)
            return day;
    }
    return 0;
}

} // namespace PayRuleRecords
