#include "rulescommands.h"

#include "admintool.h"
#include "rules/payrulerecords.h"
#include "store/database.h"
#include "store/postgres.h"
#include "store/textforms.h"

#include <QFileInfo>
#include <QTextStream>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

int failure(AdminToolIo &io, const QString &reason)
{
    io.err << "horaline-admin: " << terminalText(reason) << Qt::endl;
    return 1;
}

QString fromText(const QDate &day)
{
    return day.isValid() ? TextForms::day(day) : u"start"_s;
}

// Takes "--from DD/MM/YYYY" (or "--from=DD/MM/YYYY") out of `arguments`: a null day when it is
// not there; false with a reason when it is malformed.
bool takeFrom(QStringList &arguments, QDate *day, QString *reason)
{
    for (int i = 0; i < arguments.size(); ++i) {
        QString text;
        if (arguments[i] == u"--from"_s) {
            if (i + 1 >= arguments.size()) {
                *reason = u"--from needs a date written DD/MM/YYYY"_s;
                return false;
            }
            text = arguments[i + 1];
            arguments.remove(i, 2);
        } else if (arguments[i].startsWith(u"--from="_s)) {
            text = arguments[i].mid(7);
            arguments.remove(i);
        } else {
            continue;
        }
        *day = TextForms::parseDay(text);
        if (!day->isValid()) {
            *reason = u"--from \"%1\" is not a date written DD/MM/YYYY"_s.arg(text);
            return false;
        }
        for (const QString &rest : std::as_const(arguments)) {
            if (rest == u"--from"_s || rest.startsWith(u"--from="_s)) {
                *reason = u"--from is given twice"_s;
                return false;
            }
        }
        return true;
    }
    return true;
}

// The rules as lines a script can read: one per set version, default, own choice, and the
// workweek; "start" for a change in force from the first day.
void list(const PayRuleRecords::Overview &overview, AdminToolIo &io)
{
    for (const PayRuleRecords::NamedSet &set : overview.sets) {
        for (const PayRuleRecords::Version &version : set.versions) {
            io.out << "set " << terminalText(set.name) << ' '
                   << (set.preset ? u"preset"_s : u"from "_s + fromText(version.effective)) << ' '
                   << version.rules.keysText() << '\n';
        }
    }
    for (const PayRuleRecords::DatedChoice &choice : overview.defaults)
        io.out << "default " << terminalText(choice.ruleSet) << " from "
               << fromText(choice.effective) << '\n';
    for (const PayRuleRecords::DatedChoice &choice : overview.ownChoices) {
        io.out << "assign " << terminalText(choice.empId) << ' '
               << (choice.ruleSet.isEmpty() ? u"-"_s : terminalText(choice.ruleSet)) << " from "
               << fromText(choice.effective) << '\n';
    }
    io.out << "week-start " << PayRuleRecords::weekDayName(overview.weekStart) << '\n';
    io.out.flush();
}

} // namespace

int runRules(const QString &databasePath,
             const QString &password,
             const QStringList &argumentList,
             AdminToolIo &io)
{
    QStringList arguments = argumentList;
    const QString what = arguments.isEmpty() ? QString() : arguments.takeFirst();
    QDate from;
    QString reason;
    if (!takeFrom(arguments, &from, &reason))
        return failure(io, reason);
    if (from.isValid() && (what.isEmpty() || what == u"week-start"_s))
        return failure(io, u"rules %1 takes no --from"_s.arg(what).simplified());

    // Checked before the database is opened, so a typing error costs nothing.
    int weekDay = 0;
    if (what.isEmpty()) {
        if (!arguments.isEmpty())
            return failure(io, u"unknown rules command \"%1\""_s.arg(arguments.first()));
    } else if (what == u"set"_s) {
        if (arguments.isEmpty())
            return failure(io, u"rules set needs a NAME, then [from=PRESET] KEY=VALUE..."_s);
    } else if (what == u"default"_s) {
        if (arguments.size() != 1)
            return failure(io, u"rules default takes one NAME [--from DD/MM/YYYY]"_s);
    } else if (what == u"assign"_s) {
        if (arguments.size() != 2)
            return failure(io, u"rules assign takes an employee ID and a NAME (or -)"_s);
    } else if (what == u"week-start"_s) {
        weekDay = arguments.size() == 1 ? PayRuleRecords::parseWeekDay(arguments.first()) : 0;
        if (weekDay == 0)
            return failure(io,
                           u"rules week-start takes one of monday, tuesday, wednesday, "
                           "thursday, friday, saturday, sunday"_s);
    } else {
        return failure(
            io,
            u"unknown rules command \"%1\"; use set, default, assign or week-start"_s.arg(what));
    }

    if (!Postgres::Address::isAddress(databasePath) && !QFileInfo::exists(databasePath))
        return failure(io, u"there is no database %1"_s.arg(databasePath));
    auto db = std::make_unique<Database>(u"horaline-admin-rules"_s);
    if (!db->open(databasePath, password))
        return failure(io, u"%1 could not be opened: %2"_s.arg(databasePath, db->errorString()));
    db->setChangeAuthor(u"command line"_s);

    bool done = true;
    if (what == u"set"_s) {
        const QString name = arguments.takeFirst();
        done = PayRuleRecords::saveSet(*db, name, arguments, from, &reason);
    } else if (what == u"default"_s) {
        done = PayRuleRecords::setDefault(*db, arguments.first(), from, &reason);
    } else if (what == u"assign"_s) {
        done = PayRuleRecords::assign(*db, arguments.at(0), arguments.at(1), from, &reason);
    } else if (what == u"week-start"_s) {
        done = PayRuleRecords::setWeekStart(*db, Qt::DayOfWeek(weekDay), &reason);
    }
    if (!done)
        return failure(io, reason);
    PayRuleRecords::Overview overview;
    if (!PayRuleRecords::read(*db, &overview, &reason))
        return failure(io, reason);
    list(overview, io);
    return 0;
}

QString rulesCommandsHelp()
{
    return uR"(  rules       Lists the pay rules, one line each: every version of every rule
              set ("set NAME preset KEYS" or "set NAME from DAY KEYS"), the
              business default ("default NAME from DAY"), each employee's own
              set ("assign ID NAME from DAY"; NAME - is back to the default)
              and "week-start DAY". DAY "start" is the database's first day.
  rules set NAME [from=PRESET] KEY=VALUE... [--from DD/MM/YYYY]
              Makes the rule set NAME, from a preset (part, us-federal,
              california) or from scratch, or changes its keys. The keys:
              overtime (pair, day, week, day+week), pair-hours, day-hours,
              week-hours, double-after, meal-after (hours), seventh-day,
              cross-midnight (on, off), round (0, 5, 6, 10, 15), meal-minutes.
              Unknown keys and bad values are refused, by name. The presets
              cannot be changed.
  rules default NAME [--from DD/MM/YYYY]
              Every employee without a set of their own follows NAME.
  rules assign ID NAME [--from DD/MM/YYYY]
              The employee ID follows NAME; NAME - returns them to the default.
  rules week-start monday|tuesday|wednesday|thursday|friday|saturday|sunday
              The first day of every workweek (Monday unless changed).
              A change takes effect from the day given with --from, today
              without it; a day of a closed pay period is refused. Every
              change is written to the change log. After a change the rules
              are listed as by "rules".
)"_s;
}
