/*
 * Runs the tool's commands for the change log, pay-period closing, payroll exceptions, late
 * punches, the time zone and database upgrades. Each run function checks its own arguments, mostly
 * with parseOptions and dayOption, and opens the database through openDatabase. Commands that only
 * read open it read-only, which also confirms the change log's parts are present. They then call
 * the store and rules code and print on io.out, passing names, hashes and reasons from the
 * database through terminalText. A bad argument or an unreadable database goes through failure and
 * exits 2, while a check that runs but finds a difference exits 1. "log head --every-hours" is the
 * one long-running path: StopSignals catches SIGTERM and SIGINT, and a self-pipe wakes its poll.
 */
#include "logcommands.h"

#include "admintool.h"
#include "common/clock.h"
#include "rules/exceptions.h"
#include "rules/latepunch.h"
#include "rules/payrollcsv.h"
#include "store/changelog.h"
#include "store/closedperiod.h"
#include "store/database.h"
#include "store/postgres.h"
#include "store/punchrecords.h"
#include "store/textforms.h"

#include <QFileInfo>
#include <QMap>
#include <QTextStream>

#include <chrono>
#include <cmath>
#include <fcntl.h>
#include <memory>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// Every error path returns this value directly, so a bad argument or an unreadable database always
// ends the tool with 2, kept apart from the 1 that verify and period verify return when they ran
// but found a difference.
int failure(AdminToolIo &io, const QString &reason)
{
    io.err << "horaline-admin: " << reason << Qt::endl;
    return 2;
}

// "--name value" and "--name=value" options, each at most once, only those in `known`.
bool parseOptions(const QString &command,
                  QStringList arguments,
                  const QStringList &known,
                  QMap<QString, QString> *options,
                  QString *reason)
{
    // `arguments` is a copy, so taking words off it leaves the caller's list as it was.
    while (!arguments.isEmpty()) {
        QString option = arguments.takeFirst();
        QString value;
        const qsizetype equals = option.indexOf(u'=');
        // The "--NAME=VALUE" form splits at the first '=': "--to=01/02/2024" gives option "--to"
        // and value "01/02/2024", and "--to=" gives an empty value. A word with '=' but no leading
        // "--" is not split and then fails as unknown.
        if (option.startsWith(u"--"_s) && equals > 0) {
            value = option.mid(equals + 1);
            option.truncate(equals);
        } else if (known.contains(option)) {
            // A known name given last, with no word after it, is refused here rather than stored
            // with an empty value.
            if (arguments.isEmpty()) {
                *reason = u"%1 needs a value"_s.arg(option);
                return false;
            }
            // The next word is taken as the value whatever it is, so "--from --to" makes "--to"
            // the value of --from.
            value = arguments.takeFirst();
        }
        // A bare word, or any name outside `known`, ends up here with an empty value and is
        // refused, so stray positional arguments are never ignored.
        if (!known.contains(option)) {
            *reason = u"%1 does not know \"%2\""_s.arg(command, option);
            return false;
        }
        // Duplicates are caught across both forms: "--to=x --to y" is refused as given twice.
        if (options->contains(option)) {
            *reason = u"%1 is given twice"_s.arg(option);
            return false;
        }
        options->insert(option, value);
    }
    return true;
}

// The day of option `name`, when given; false with a reason when it is not a day.
bool dayOption(const QMap<QString, QString> &options,
               const QString &name,
               QDate *day,
               QString *reason)
{
    // An absent option leaves `*day` as the caller set it (a null QDate in every caller here),
    // which they read as "no limit" or as "missing".
    if (!options.contains(name))
        return true;
    *day = TextForms::parseDay(options.value(name));
    if (!day->isValid()) {
        *reason = u"%1 \"%2\" is not a date written DD/MM/YYYY"_s.arg(name, options.value(name));
        return false;
    }
    return true;
}

// The database for a command, its changes named as made on the command line. A command that
// only reads opens it read-only: nothing in the file nor beside it changes, and a copy kept with
// a checksum still matches it afterwards.
// The checks (`checksGuards`) open a database whose guarding triggers are gone too, to say so.
std::unique_ptr<Database> openDatabase(const QString &path,
                                       const QString &password,
                                       AdminToolIo &io,
                                       int *code,
                                       Database::Access access = Database::Access::ReadWrite,
                                       bool checksGuards = false)
{
    // A PostgreSQL address has no file to look for, so only a file path is checked for existence
    // before opening.
    if (!Postgres::Address::isAddress(path) && !QFileInfo::exists(path)) {
        *code = failure(io, u"there is no database %1"_s.arg(path));
        return nullptr;
    }
    auto db = std::make_unique<Database>(u"horaline-admin-log"_s);
    if (!db->open(path, password, access)) {
        *code = failure(io, u"%1 could not be opened: %2"_s.arg(path, db->errorString()));
        return nullptr;
    }
    // Opened for writing, the engine refuses a database without its log; read-only, it is
    // said here.
    if (access == Database::Access::ReadOnly) {
        // The engine's list of what the log lacks. An empty first entry is its sign that the
        // database could not be read at all, which is why that case prints errorString instead of
        // the list.
        QStringList missing = db->missingLogParts();
        // value(0) rather than first(), so an empty list is not indexed. With `checksGuards`,
        // missing guard triggers are dropped from the list, so the database still opens and the
        // check can report them instead of refusing.
        if (checksGuards && !missing.value(0).isEmpty()) {
            for (const QString &trigger : ChangeLog::guardTriggers(*db))
                missing.removeAll(trigger);
        }
        if (!missing.isEmpty()) {
            *code = failure(io,
                            missing.first().isEmpty()
                                ? u"%1 could not be read: %2"_s.arg(path, db->errorString())
                                : u"%1 lacks the change log and the closed pay periods (%2). Run "
                                  "\"horaline-admin upgrade --database %1\" once to add "
                                  "them"_s.arg(path, missing.join(u", "_s)));
            return nullptr;
        }
    }
    // Recorded as the author of any change this handle writes, so log rows made by the tool are
    // told apart.
    db->setChangeAuthor(u"command line"_s);
    return db;
}

// Stored ISO times are shown as the tool's day and time text; a value that does not parse is shown
// unchanged rather than dropped.
QString shownTime(const QString &stored)
{
    const QDateTime at = QDateTime::fromString(stored, Qt::ISODate);
    return at.isValid() ? TextForms::day(at.date()) + u' ' + TextForms::time(at.time()) : stored;
}

// One head for a log of one chain; where sites keep chains of their own, each has its head.
QStringList headLines(const QList<ChangeLog::Verdict::Chain> &chains)
{
    QStringList heads;
    // Three shapes: no chain, one chain with a single "Head:" line, or a line per chain. Each
    // head's hash and site name go through terminalText.
    if (chains.isEmpty()) {
        heads << u"Head: the log is empty"_s;
    } else if (chains.size() == 1) {
        heads << u"Head: row %1, hash %2"_s.arg(chains.first().headSeq)
                     .arg(terminalText(chains.first().headHash));
    } else {
        for (const ChangeLog::Verdict::Chain &chain : chains) {
            // A chain with a null name holds the rows written before sites kept chains of their
            // own.
            const QString whose = chain.name.isNull()
                                      ? u"the rows from before the sites' chains"_s
                                      : u"site \"%1\""_s.arg(terminalText(chain.name));
            heads << u"Head of %1: row %2, hash %3"_s.arg(whose)
                         .arg(chain.headSeq)
                         .arg(terminalText(chain.headHash));
        }
    }
    return heads;
}

QString daysText(const ClosedPeriod::DaysCheck::Days &days)
{
    // A null `from` marks a stretch with no known first day, shown as "every day through" its last
    // one.
    if (days.from.isNull())
        return u"every day through %1"_s.arg(TextForms::day(days.through));
    if (days.from == days.through)
        return TextForms::day(days.from);
    return u"%1 to %2"_s.arg(TextForms::day(days.from), TextForms::day(days.through));
}

// The stretches one after the other as one.
QList<ClosedPeriod::DaysCheck::Days> joined(const QList<ClosedPeriod::DaysCheck::Days> &list)
{
    QList<ClosedPeriod::DaysCheck::Days> out;
    for (const ClosedPeriod::DaysCheck::Days &days : list) {
        // Only neighbours in list order merge, when one starts the day after the previous ends:
        // 01/03–05/03 followed by 06/03–10/03 becomes 01/03–10/03. A stretch with a null `from` is
        // never merged onto the one before.
        if (!out.isEmpty() && days.from.isValid() && out.last().through.addDays(1) == days.from)
            out.last().through = days.through;
        else
            out.append(days);
    }
    return out;
}

// Prints what the check of the closed days found, one line each; false (after a line on err)
// when a day differs from its closing or the period disagrees with its log.
bool reportClosedDays(const ClosedPeriod::DaysCheck &check, AdminToolIo &io)
{
    // Days closed without a digest are listed whether or not the rest verifies, since they cannot
    // be checked either way.
    for (const ClosedPeriod::DaysCheck::Days &days : joined(check.notCovered))
        io.out << "Not covered: " << daysText(days)
               << " was closed by an older version, which kept no digest of its time records."
               << Qt::endl;
    // On success only the covered stretches are printed, merged by joined, and nothing goes to
    // err.
    if (check.intact()) {
        QStringList covered;
        for (const ClosedPeriod::DaysCheck::Days &days : joined(check.covered))
            covered << daysText(days);
        if (!covered.isEmpty())
            io.out << "The closed days verify: the time records of " << covered.join(u", "_s)
                   << " are as they were when they were closed." << Qt::endl;
        return true;
    }
    for (const QString &problem : check.problems)
        io.out << "The closed days do not verify: " << terminalText(problem) << "." << Qt::endl;
    // The first differing day, the check's description of it and, when known, the employees whose
    // records changed go on out; err gets one shorter line for scripts that only watch it.
    if (check.firstDifferent.isValid()) {
        io.out << "The closed days do not verify: the first day that differs is "
               << TextForms::day(check.firstDifferent) << ": " << check.difference;
        if (!check.employees.isEmpty()) {
            QStringList ids;
            for (const QString &id : check.employees)
                ids << u"\"%1\""_s.arg(terminalText(id));
            io.out << (ids.size() == 1 ? " (employee " : " (employees ") << ids.join(u", "_s)
                   << ")";
        }
        io.out << "." << Qt::endl;
        io.err << "horaline-admin: the closed days do not verify; the first day that differs is "
               << TextForms::day(check.firstDifferent) << Qt::endl;
    } else {
        io.err << "horaline-admin: the closed days do not verify" << Qt::endl;
    }
    return false;
}

int verify(Database &db, const QStringList &arguments, AdminToolIo &io)
{
    QMap<QString, QString> options;
    QString reason;
    // --expect is the only option. When absent, options.value gives an empty string, passed to
    // ChangeLog::verify as the hashes to look for.
    if (!parseOptions(u"log verify"_s, arguments, {u"--expect"_s}, &options, &reason))
        return failure(io, reason);
    const ChangeLog::Verdict verdict = ChangeLog::verify(db, options.value(u"--expect"_s));
    if (!verdict.readable)
        return failure(io, u"the change log could not be read: %1"_s.arg(verdict.errorString));
    // The closed days too: a record changed with the triggers dropped leaves the chain whole.
    const ClosedPeriod::DaysCheck days = ClosedPeriod::checkClosedDays(db);
    // A change log that reads but cannot be checked against its closed days still exits 2, before
    // anything is printed on out.
    if (!days.readable)
        return failure(io, u"the closed days could not be checked: %1"_s.arg(days.errorString));
    const QStringList heads = headLines(verdict.chains);
    auto printHeads = [&] {
        for (const QString &line : std::as_const(heads))
            io.out << line << Qt::endl;
    };
    // A broken chain is reported first and returns 1 at once, so guard problems and --expect are
    // not looked at for a log that is already broken.
    if (!verdict.intact()) {
        const QString where = verdict.chains.size() < 2
                                  ? QString::number(verdict.firstBad)
                                  : u"%1 of site \"%2\""_s.arg(verdict.firstBad)
                                        .arg(terminalText(verdict.badChain));
        io.out << "The change log is broken at row " << where << ": "
               << terminalText(verdict.problem) << "." << Qt::endl;
        printHeads();
        // Its result is ignored here: the exit is already 1, but the closed-days lines still go
        // out for the same run.
        reportClosedDays(days, io);
        io.err << "horaline-admin: the change log does not verify; the first bad row is " << where
               << Qt::endl;
        return 1;
    }
    io.out << "The change log verifies: " << verdict.rows << " rows, each matching the one before."
           << Qt::endl;
    printHeads();
    // A closed-days difference gives 1. Missing guards or a missing expected head below also
    // return 1, whatever this gave.
    int code = reportClosedDays(days, io) ? 0 : 1;
    // Without its guards the log still shows a change, but no longer refuses one.
    if (!verdict.guardProblems.isEmpty()) {
        for (const QString &problem : verdict.guardProblems)
            io.out << "Not guarded: " << terminalText(problem) << "." << Qt::endl;
        io.err << "horaline-admin: the database's guards are not all in place" << Qt::endl;
        return 1;
    }
    // Only checked when --expect was given: a hash written down earlier that no row holds any more
    // means rows went from the end or the log was rewritten.
    if (options.contains(u"--expect"_s) && !verdict.expectedFound) {
        io.err << "horaline-admin: no row of the change log has the hash "
               << verdict.missingExpected.join(u", "_s)
               << "; rows were removed from its end or it was rewritten" << Qt::endl;
        return 1;
    }
    return code;
}

int show(Database &db, const QStringList &arguments, AdminToolIo &io)
{
    QMap<QString, QString> options;
    QString reason;
    if (!parseOptions(
            u"log show"_s, arguments, {u"--employee"_s, u"--from"_s, u"--to"_s}, &options, &reason))
        return failure(io, reason);
    ChangeLog::Filter filter;
    filter.empId = options.value(u"--employee"_s);
    // "--employee=" or "--employee ''" parses with an empty value; it is refused rather than read
    // as "every employee".
    if (options.contains(u"--employee"_s) && filter.empId.isEmpty())
        return failure(io, u"--employee needs an ID"_s);
    if (!dayOption(options, u"--from"_s, &filter.from, &reason)
        || !dayOption(options, u"--to"_s, &filter.to, &reason))
        return failure(io, reason);
    // Each bound is optional; the order is only checked when both are given.
    if (filter.from.isValid() && filter.to.isValid() && filter.from > filter.to)
        return failure(io, u"--from is after --to"_s);
    QList<QVariantList> rows;
    // Every entry is gathered into rows first, so a read error ends the command before any CSV
    // line has been written.
    const bool ok = ChangeLog::read(
        db,
        filter,
        [&rows](const ChangeLog::Entry &e) {
            rows << QVariantList{e.seq,
                                 shownTime(e.changedAt),
                                 e.changedBy,
                                 e.action,
                                 e.table,
                                 e.rowKey,
                                 e.empId,
                                 e.oldValues,
                                 e.newValues,
                                 e.hash};
            return true;
        },
        &reason);
    if (!ok)
        return failure(io, u"the change log could not be read: %1"_s.arg(reason));
    // The header names must stay in the order of the fields in each row above, since payrollCsv
    // pairs them by position.
    io.out << payrollCsv({u"seq"_s,
                          u"changed_at"_s,
                          u"changed_by"_s,
                          u"action"_s,
                          u"table"_s,
                          u"row_key"_s,
                          u"emp_id"_s,
                          u"old_values"_s,
                          u"new_values"_s,
                          u"hash"_s},
                         rows);
    // Flushed explicitly because the CSV can be large and the stream may hold part of it buffered.
    io.out.flush();
    return 0;
}

// The longest wait between two heads: a year.
constexpr double MostHours = 24 * 366;

// SIGTERM or SIGINT while the heads are printed: the handler only notes it and wakes the wait.
int stopPipe[2] = {-1, -1};
// Written only by the handler and read by the wait loop; volatile sig_atomic_t is the type a
// handler may set.
volatile sig_atomic_t stopped = 0;

extern "C" void stopPrinting(int)
{
    stopped = 1;
    // write is callable from a handler; its result is ignored. The pipe is non-blocking, so a full
    // pipe cannot hang the handler. The byte only wakes poll, and `stopped` carries the news.
    const char byte = 0;
    [[maybe_unused]] const ssize_t written = ::write(stopPipe[1], &byte, 1);
}

// Catches SIGTERM and SIGINT while it lives, and puts back what was there before.
class StopSignals
{
public:
    StopSignals()
    {
        // Reset so a later instance does not see a stop left by an earlier one.
        stopped = 0;
        // Close-on-exec keeps the pipe out of child programs; non-blocking serves the handler's
        // write. If the pipe cannot be made, no handler is installed and ok() stays false.
        if (::pipe2(stopPipe, O_CLOEXEC | O_NONBLOCK) != 0)
            return;
        // Value-initialised, so sa_flags is zero and the handler runs with no extra flags.
        struct sigaction action
        {
        };
        action.sa_handler = stopPrinting;
        sigemptyset(&action.sa_mask);
        // Both must succeed; the previous handlers are kept in mTerm and mInt for the destructor.
        mOk = ::sigaction(SIGTERM, &action, &mTerm) == 0
              && ::sigaction(SIGINT, &action, &mInt) == 0;
    }
    // The old handlers go back before the pipe is closed, so no signal can reach stopPrinting once
    // its write end is gone.
    ~StopSignals()
    {
        ::sigaction(SIGTERM, &mTerm, nullptr);
        ::sigaction(SIGINT, &mInt, nullptr);
        // Descriptors are reset to -1 after closing so the handler and a later instance never use
        // stale numbers.
        for (int &fd : stopPipe) {
            if (fd >= 0)
                ::close(fd);
            fd = -1;
        }
    }
    StopSignals(const StopSignals &) = delete;
    StopSignals &operator=(const StopSignals &) = delete;

    bool ok() const { return mOk; }
    // Waits up to `wait`; true when a signal came to stop.
    bool waitFor(std::chrono::milliseconds wait) const
    {
        // poll takes an int of milliseconds: a long wait is taken in steps.
        const int step = int(std::min<std::chrono::milliseconds::rep>(wait.count(), 3600 * 1000));
        // poll ends on the handler's byte, on a signal interrupting it, or after `step`; a
        // negative wait is clamped to 0 so poll never waits without end.
        pollfd watched{stopPipe[0], POLLIN, 0};
        ::poll(&watched, 1, std::max(step, 0));
        // Whichever way poll ended, the answer comes from `stopped`; the caller loops and waits
        // again while time is left.
        return stopped != 0;
    }

private:
    struct sigaction mTerm
    {
    };
    struct sigaction mInt
    {
    };
    bool mOk = false;
};

// The moment a line of the heads is printed: local time with its offset, so lines sent elsewhere
// still compare.
QString stampNow()
{
    const QDateTime now = QDateTime::currentDateTime();
    // Re-expressed at its own fixed offset so the ISO text ends with it, such as "+02:00", instead
    // of leaving the zone implicit.
    return now.toOffsetFromUtc(now.offsetFromUtc()).toString(Qt::ISODate);
}

// Prints the heads as stored now, each line time-stamped. The database is opened for each print
// and closed after it, so that a wait of hours holds nothing open.
bool printStampedHeads(const QString &databasePath, const QString &password, AdminToolIo &io)
{
    int code = 0;
    // Read-only, with guard triggers allowed to be missing, so heads are still printed from a
    // database whose guards were dropped. The exit code is not needed here.
    const std::unique_ptr<Database> db
        = openDatabase(databasePath, password, io, &code, Database::Access::ReadOnly, true);
    if (!db)
        return false;
    QList<ChangeLog::Verdict::Chain> chains;
    QString reason;
    if (!ChangeLog::heads(*db, &chains, &reason)) {
        failure(io, u"the change log could not be read: %1"_s.arg(reason));
        return false;
    }
    // One stamp per print, so every chain's line from the same print carries the same time.
    const QString stamp = stampNow();
    for (const QString &line : headLines(chains))
        io.out << stamp << ' ' << line << Qt::endl;
    return true;
}

int head(const QString &databasePath,
         const QString &password,
         const QStringList &arguments,
         AdminToolIo &io)
{
    QMap<QString, QString> options;
    QString reason;
    if (!parseOptions(u"log head"_s, arguments, {u"--every-hours"_s}, &options, &reason))
        return failure(io, reason);
    double hours = 0;
    if (options.contains(u"--every-hours"_s)) {
        const QString text = options.value(u"--every-hours"_s);
        bool number = false;
        // Surrounding spaces are allowed. "0.5" gives half an hour; "inf", "nan", "0", a negative
        // value or anything above MostHours (8784) is refused.
        hours = text.trimmed().toDouble(&number);
        if (!number || !std::isfinite(hours) || hours <= 0 || hours > MostHours)
            return failure(io,
                           u"--every-hours needs a number of hours greater than 0 and at most "
                           "%1, not \"%2\""_s.arg(MostHours)
                               .arg(terminalText(text)));
    }
    // Zero only when --every-hours is absent, since any given value must be above 0: one print,
    // then exit 0 or 2.
    if (hours == 0)
        return printStampedHeads(databasePath, password, io) ? 0 : 2;

    // Handlers are installed before the first print, so a signal during it is already noted for
    // the loop.
    const StopSignals stopSignals;
    if (!stopSignals.ok())
        return failure(io, u"SIGTERM and SIGINT could not be caught to end cleanly"_s);
    // The first print says whether the database can be read at all; later ones that fail are
    // told on the error output, and the next one tries again.
    if (!printStampedHeads(databasePath, password, io))
        return 2;
    using Clock = std::chrono::steady_clock;
    // Hours as a double are turned into the steady clock's ticks: 0.5 becomes 1800 seconds.
    const auto every = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double, std::ratio<3600>>(hours));
    // The steady clock does not move with changes to the wall clock, so the spacing of prints
    // holds when the system time is set.
    auto next = Clock::now() + every;
    for (;;) {
        // Rounded up so that a remainder under a millisecond waits 1 ms rather than 0, which would
        // spin.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(next - Clock::now());
        if (left.count() > 0) {
            if (stopSignals.waitFor(left))
                return 0;
            // Back to recompute the time left, since waitFor waits at most an hour per call.
            continue;
        }
        // A signal can arrive just as the wait ended; it is honoured before starting another
        // print.
        if (stopped)
            return 0;
        if (!printStampedHeads(databasePath, password, io))
            io.err << stampNow() << " the heads could not be read; trying again in "
                   << QString::number(hours) << " hours" << Qt::endl;
        // Added to the planned time rather than to now, so print times do not drift by how long
        // each print takes.
        next += every;
        // A machine that slept does not print all it missed.
        if (next <= Clock::now())
            next = Clock::now() + every;
    }
}

} // namespace

int runUpgrade(const QString &databasePath,
               const QString &password,
               const QStringList &arguments,
               AdminToolIo &io)
{
    // upgrade takes only the global database and password, so any word left over is refused.
    if (!arguments.isEmpty())
        return failure(io, u"upgrade takes no argument \"%1\""_s.arg(arguments.first()));
    if (!Postgres::Address::isAddress(databasePath) && !QFileInfo::exists(databasePath))
        return failure(io, u"there is no database %1"_s.arg(databasePath));
    QStringList added;
    QString reason;
    // Goes straight to Database::upgrade instead of openDatabase, since opened for writing the
    // engine refuses a database without its log, which is the case upgrade exists for.
    if (!Database::upgrade(databasePath, &added, &reason, password))
        return failure(io, u"%1 was not upgraded: %2"_s.arg(databasePath, reason));
    if (added.isEmpty())
        io.out << databasePath << " is up to date; nothing was changed" << Qt::endl;
    else
        io.out << "Added to " << databasePath << ": " << added.join(u", "_s) << Qt::endl;
    return 0;
}

int runLog(const QString &databasePath,
           const QString &password,
           const QStringList &argumentList,
           AdminToolIo &io)
{
    QStringList arguments = argumentList;
    if (arguments.isEmpty())
        return failure(io, u"log needs \"verify\", \"show\" or \"head\""_s);
    // The sub-command is taken off the front; the rest are its options.
    const QString what = arguments.takeFirst();
    // head opens the database itself for each print, so none is opened here.
    if (what == u"head"_s)
        return head(databasePath, password, arguments, io);
    if (what != u"verify"_s && what != u"show"_s)
        return failure(
            io, u"unknown log command \"%1\"; use \"verify\", \"show\" or \"head\""_s.arg(what));
    int code = 0;
    const std::unique_ptr<Database> db = openDatabase(
        databasePath, password, io, &code, Database::Access::ReadOnly, what == u"verify"_s);
    if (!db)
        return code;
    return what == u"verify"_s ? verify(*db, arguments, io) : show(*db, arguments, io);
}

int runPeriod(const QString &databasePath,
              const QString &password,
              const QStringList &argumentList,
              AdminToolIo &io)
{
    QStringList arguments = argumentList;
    // "period" alone means "period show".
    const QString what = arguments.isEmpty() ? u"show"_s : arguments.takeFirst();
    QMap<QString, QString> options;
    QString reason;
    QDate through;
    if (what == u"close"_s) {
        if (!parseOptions(u"period close"_s, arguments, {u"--through"_s}, &options, &reason))
            return failure(io, reason);
        if (!options.contains(u"--through"_s))
            return failure(io, u"period close needs --through DD/MM/YYYY"_s);
        if (!dayOption(options, u"--through"_s, &through, &reason))
            return failure(io, reason);
    } else if (what == u"reopen"_s || what == u"show"_s || what == u"verify"_s) {
        if (!arguments.isEmpty())
            return failure(io,
                           u"period %1 takes no argument \"%2\""_s.arg(what, arguments.first()));
    } else {
        return failure(io,
                       u"unknown period command \"%1\"; use \"close\", \"reopen\", \"show\" or "
                       "\"verify\""_s.arg(what));
    }
    int code = 0;
    // show and verify open read-only, and only verify accepts missing guard triggers; close and
    // reopen need writing.
    const std::unique_ptr<Database> db
        = openDatabase(databasePath,
                       password,
                       io,
                       &code,
                       what == u"show"_s || what == u"verify"_s ? Database::Access::ReadOnly
                                                                : Database::Access::ReadWrite,
                       what == u"verify"_s);
    if (!db)
        return code;
    if (what == u"verify"_s) {
        const ClosedPeriod::DaysCheck check = ClosedPeriod::checkClosedDays(*db);
        if (!check.readable)
            return failure(io,
                           u"the closed days could not be checked: %1"_s.arg(check.errorString));
        // An intact check with no closing date means nothing was ever closed, said plainly instead
        // of printing nothing.
        if (check.intact() && check.closedThrough.isNull()) {
            io.out << "No pay period is closed; there is nothing to check" << Qt::endl;
            return 0;
        }
        return reportClosedDays(check, io) ? 0 : 1;
    }
    // After a close or reopen, the code falls through to print the closed-through day as it now
    // stands, the same line show prints.
    if (what == u"close"_s && !ClosedPeriod::close(*db, through, &reason))
        return failure(io, reason);
    if (what == u"reopen"_s && !ClosedPeriod::reopen(*db, &reason))
        return failure(io, reason);
    QDate closed;
    if (!ClosedPeriod::closedThrough(*db, &closed, &reason))
        return failure(io, reason);
    if (closed.isValid())
        io.out << "Time records are closed through " << TextForms::day(closed) << Qt::endl;
    else
        io.out << "No pay period is closed" << Qt::endl;
    return 0;
}

namespace {

// The database's own change clock, as every change of this tool is dated.
class ChangeClock final : public seam::Clock
{
public:
    // Holds a reference to the database, so it must not outlive it; in runLatePunches it is made
    // after the database handle and so is destroyed first.
    explicit ChangeClock(const Database &db)
        : mDb(db)
    {}
    QDateTime now() const override { return mDb.changeTime(); }

private:
    const Database &mDb;
};

// exceptions late [accept ID | drop ID]
int runLatePunches(const QString &databasePath,
                   const QString &password,
                   const QStringList &arguments,
                   AdminToolIo &io)
{
    // `arguments` still starts with "late": one word lists, and three words act, as in "late
    // accept ID". value(1) gives an empty string when there is no second word.
    const QString action = arguments.value(1);
    if (!(arguments.size() == 1
          || (arguments.size() == 3 && (action == u"accept"_s || action == u"drop"_s))))
        return failure(io, u"exceptions late takes nothing, or accept ID or drop ID"_s);
    int code = 0;
    // Opened for writing whether it lists or acts.
    const std::unique_ptr<Database> db = openDatabase(databasePath, password, io, &code);
    if (!db)
        return code;
    QString reason;
    if (arguments.size() == 3) {
        // Accepting or dropping is dated by the database's change clock, the same clock as the log
        // rows it writes.
        const ChangeClock clock(*db);
        const QString punchId = arguments[2];
        const bool done = action == u"accept"_s
                              ? acceptLatePunch(*db, clock, punchId, u"command line"_s, &reason)
                              : dropLatePunch(*db, clock, punchId, u"command line"_s, &reason);
        if (!done)
            return failure(io, terminalText(reason));
        io.out << (action == u"accept"_s ? "accepted " : "dropped ") << terminalText(punchId)
               << Qt::endl;
        return 0;
    }
    std::vector<LateReview> reviews;
    // Listing prints one line per review, in the order lateReviews returns them.
    if (!lateReviews(*db, &reviews, &reason))
        return failure(io, u"the late punches could not be read: %1"_s.arg(reason));
    // One line each: what to accept or drop it by, then what a person decides on.
    for (const LateReview &review : reviews)
        io.out << review.punchId << ' ' << terminalText(review.empId) << ' '
               << review.taken.toString(u"dd/MM/yyyy hh:mm:ss"_s) << ' '
               << terminalText(review.reason) << Qt::endl;
    io.out.flush();
    return 0;
}

} // namespace

int runExceptions(const QString &databasePath,
                  const QString &password,
                  const QStringList &arguments,
                  double pairLimitHours,
                  AdminToolIo &io)
{
    // "late" is dispatched before option parsing, which would otherwise refuse it as an unknown
    // word.
    if (arguments.value(0) == u"late"_s)
        return runLatePunches(databasePath, password, arguments, io);
    QMap<QString, QString> options;
    QString reason;
    if (!parseOptions(u"exceptions"_s, arguments, {u"--from"_s, u"--to"_s}, &options, &reason))
        return failure(io, reason);
    if (!options.contains(u"--from"_s) || !options.contains(u"--to"_s))
        return failure(io, u"exceptions needs --from and --to"_s);
    QDate from;
    QDate to;
    if (!dayOption(options, u"--from"_s, &from, &reason)
        || !dayOption(options, u"--to"_s, &to, &reason))
        return failure(io, reason);
    // Both bounds are required here, so unlike log show the order is always checked.
    if (from > to)
        return failure(io, u"--from is after --to"_s);
    int code = 0;
    const std::unique_ptr<Database> db
        = openDatabase(databasePath, password, io, &code, Database::Access::ReadOnly);
    if (!db)
        return code;
    std::vector<TimeException> found;
    // "Today" for the check is the date of the database's change clock, not of this machine;
    // pairLimitHours comes from the caller.
    if (!findExceptions(*db, from, to, db->changeTime().date(), pairLimitHours, &found, &reason))
        return failure(io, u"the time records could not be read: %1"_s.arg(reason));
    for (const TimeException &e : found)
        io.out << terminalText(e.empId) << ' ' << TextForms::day(e.day) << ' '
               << terminalText(e.what) << Qt::endl;
    io.out.flush();
    return 0;
}

int runTimeZone(const QString &databasePath,
                const QString &password,
                const QStringList &arguments,
                AdminToolIo &io)
{
    // Zero words show the zone, and one word sets it first; more are refused, naming the first
    // extra word.
    if (arguments.size() > 1)
        return failure(io, u"time-zone takes one zone name, not \"%1\""_s.arg(arguments[1]));
    int code = 0;
    const std::unique_ptr<Database> db = openDatabase(databasePath, password, io, &code);
    if (!db)
        return code;
    QString reason;
    // After setting, the zone is read back from the database, so what is printed is what was
    // stored.
    if (!arguments.isEmpty() && !PunchRecords::setTimeZone(*db, arguments.first(), &reason))
        return failure(io, reason);
    QString zone;
    if (!PunchRecords::timeZone(*db, &zone, &reason))
        return failure(io, u"the time zone could not be read: %1"_s.arg(reason));
    // An empty zone means none is stored, and punches follow the server's own clock.
    if (zone.isEmpty())
        io.out << "Punches take the server's own clock and time zone" << Qt::endl;
    else
        io.out << "Punches take the database's clock, in the time zone " << terminalText(zone)
               << Qt::endl;
    io.out.flush();
    return 0;
}

QString logCommandsHelp()
{
    // The help for this file's commands. Its option names, defaults and exit codes must match what
    // the functions above accept and return.
    return uR"(  time-zone [ZONE]
              Prints the business's time zone, or sets it (an IANA name such as
              Europe/Berlin). On PostgreSQL every site's punches take the
              database's clock in that zone, whatever the site's own clock
              says; a new database takes the zone of the machine that made it.
  upgrade     Adds the change log and the closed pay periods to a database
              made by an older version (on PostgreSQL also the business's time
              zone, the machine's own, and the functions punches run). Nothing
              else is changed; a second run finds nothing to do. The server
              refuses such a database until then.
  log verify [--expect HASH[,HASH...]]
              Checks the change log's chain of hashes from its first row. Prints
              the head (the last row and its hash: keep it with your backups or
              write it down) and exits 0 when every row matches; otherwise names
              the first row that does not and exits 1. On PostgreSQL each site
              keeps a chain of its own: every chain is checked and each head is
              printed (keep them all). With --expect, the heads written down
              earlier must still be in the log: a log cut short at its end exits
              1 too. It also checks the closed days as "period verify" does.
  log head [--every-hours N]
              Prints the head (each site's head on PostgreSQL) as stored, after
              the time. With --every-hours it prints them at once and then every
              N hours (a number above 0, such as 24 or 0.5) until SIGTERM or
              SIGINT ends it with status 0: pipe it to logger or a mail command
              so that the heads are kept away from the database.
  log show [--employee ID] [--from DD/MM/YYYY] [--to DD/MM/YYYY]
              Prints the change log as CSV, newest first: the changes to that
              employee and/or made in that period.
  period [show]
              Prints through which day time records are closed.
  period close --through DD/MM/YYYY
              Closes every day up to that one (it must be before today): no
              time record of a closed day can be added, changed or deleted, by
              any program. Punches are for today and go on.
  period reopen
              Opens every closed day again. Both are written to the change log.
              A closing also writes there a digest of the time records of the
              days it closes.
  period verify
              Computes those digests again for every closed day and compares
              them with the closings since the last reopening. Exits 0 when they
              match; otherwise names the first day that differs (and whose
              records, when the change log's rows of them tell) and exits 1.
              Days closed by a version that kept no digest are named "not
              covered". The database is only read.
  exceptions --from DD/MM/YYYY --to DD/MM/YYYY
              Lists the time records of the period to look at before payroll,
              one line each: employee ID, day, what is wrong. Exits 0 whether
              or not any is found. The longest pair that is not listed is the
              PairLimitHours setting (16 hours by default).
  exceptions late
              Lists the late punches to review: punches terminals delivered from
              their journals that were not recorded by themselves, one line
              each: punch ID, employee ID, when it was taken by the server's
              clock, why it waits.
  exceptions late accept PUNCH-ID | exceptions late drop PUNCH-ID
              Records that punch where its time falls in its day, or drops it.
              Either is written to the change log.
)"_s;
}
