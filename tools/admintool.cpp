/*
 * Runs the horaline-admin command line. runAdminTool first pulls --database and --settings out of
 * the arguments, wherever they stand, and loads the settings, which alone supply the database
 * password. It then dispatches on the first remaining word, either to a command function here or
 * to a handler from the included command headers. Each command writes its results to io.out and
 * returns the exit status; most failures go through failure as one line on io.err. Input comes
 * only through AdminToolIo's callbacks (readSecret, readLine, ask), so whether the tool prompts,
 * reads standard input or refuses depends on which callbacks are set.
 */
#include "admintool.h"

#include "logcommands.h"
#include "payrollexportcommand.h"
#include "rules/adminlogin.h"
#include "rules/password.h"
#include "rules/payrollcsv.h"
#include "rules/payrollrun.h"
#include "rules/settings.h"
#include "rulescommands.h"
#include "store/backup.h"
#include "store/database.h"
#include "store/employeerows.h"
#include "store/migration.h"
#include "store/postgres.h"
#include "store/recordset.h"
#include "store/serverlock.h"
#include "store/textforms.h"
#include "timecardcommand.h"

#include <QDateTime>
#include <QFileInfo>
#include <QHash>
#include <QTextStream>

using namespace Qt::StringLiterals;

namespace {

// The %1 to %4 markers are filled in runAdminTool by one multi-argument QString::arg call, with
// help text from the log, rules, timecards and payroll command groups. Any other percent sign
// followed by a digit in this text would be replaced as well.
const char HelpText[] = R"(Usage: horaline-admin COMMAND [--database PATH] [--settings FILE]
       horaline-admin check [--database PATH]
       horaline-admin export summary --from DD/MM/YYYY --to DD/MM/YYYY [--employee ID]...
       horaline-admin export details --from DD/MM/YYYY --to DD/MM/YYYY --employee ID
%2       horaline-admin export payroll --format FORMAT --from DD/MM/YYYY --to DD/MM/YYYY
       horaline-admin log verify [--expect HASH]
       horaline-admin log head [--every-hours N]
       horaline-admin log show [--employee ID] [--from DD/MM/YYYY] [--to DD/MM/YYYY]
       horaline-admin period close --through DD/MM/YYYY | period reopen | period verify | period
       horaline-admin time-zone [ZONE]
       horaline-admin exceptions --from DD/MM/YYYY --to DD/MM/YYYY
       horaline-admin exceptions late [accept PUNCH-ID | drop PUNCH-ID]
       horaline-admin migrate --from FILE --to postgresql://USER@HOST:PORT/DBNAME
       horaline-admin rules [set|default|assign|week-start ...]

Sets up and looks after the Horaline server's database.

Commands:
  init        Creates a new database with its tables and the administrator
              password. The password is asked twice on the terminal, or read
              as one line from standard input when that is not a terminal.
              An existing file is never touched. With a postgresql://
              address the tables are made in that database, which must hold
              none of them yet.
  where       Tells which database, settings files and backup folder are used,
              and why. "where database" prints only the database's path.
  backup PATH Copies the database into the new file PATH (mode 0600) while the
              server may go on running and punching, checks the copy and prints
              the head of its change log, which later tells whether the log was
              cut short. A PostgreSQL database is copied by pg_dump (custom
              format; install postgresql-client), with the head of each
              site's chain of the log.
  restore PATH [--yes]
              Puts the backup PATH in place of the database after checking it;
              the replaced database is kept beside it. Refused while a server
              has the database open. Asks first on a terminal; elsewhere only
              --yes lets it go ahead. A pg_dump copy goes by pg_restore into a
              new, empty PostgreSQL database (createdb makes one), never over
              one that holds anything.
  check       Lists what needs mending, one line per problem: employee IDs
              held by more than one employee (exactly or in another letter
              case), and whatever the database engine's own integrity check
              finds. Prints nothing when all is well. The database is only
              read.
  export summary
              Prints the summary report of the period as CSV: one line per
              employee given with --employee (in that order), or per employee
              of the database when none is given.
  export details
              Prints the detailed report of one employee for the period as
              CSV: one line per in/out pair.
              Both exports begin with a header line of the column names and
              use the figures of the server's payroll reports: hours with
              up to four decimals, wages and earnings with two (rounded to
              cents). Both dates belong to the period. The database is
              only read.
%3%4  migrate     Copies an SQLite database into a PostgreSQL database that holds
              no Horaline tables yet (it makes them), keeping every row and
              its key, the change log included, then compares the two row by
              row and prints the comparison. The SQLite file is only read.
%1  --help      Shows this text.

Options:
  --database PATH   The database: a file, or the address of a PostgreSQL
                    database (postgresql://USER@HOST:PORT/DBNAME; HOST may be
                    the folder of the server's socket). Without it, the one
                    named by the server's settings (horaline.ini beside the
                    programs; punched.mdb by default).
  --settings FILE   Another settings file to read instead of horaline.ini.
                    The PostgreSQL password is its DbPassword: it is never
                    given on the command line.

Exit status: 0 when done; otherwise 1 with a one-line reason on standard error.
The commands upgrade, log, period, time-zone and exceptions exit 2 with that
reason, so that "log verify" can exit 1 for a change log that does not verify.
check: 0 when there is no problem, 1 when it lists some, 2 when the database
could not be checked (with the reason on standard error).
)";

// Exit status 1 with the reason prefixed by the tool's name. check uses its own lambda so that it
// can return 2 instead.
int failure(AdminToolIo &io, const QString &reason)
{
    io.err << "horaline-admin: " << reason << Qt::endl;
    return 1;
}

// Takes "--NAME VALUE" (or "--NAME=VALUE") out of the arguments; false with a reason when it
// is malformed.
bool takeOption(QStringList &arguments,
                const QString &name,
                const QString &what,
                QString *value,
                QString *reason)
{
    // The whole list is searched, so the option may come before or after the command word. For
    // example, ["check", "--database", "x.mdb"] gives value "x.mdb" and leaves ["check"]. Only the
    // first occurrence is taken; a repeated one stays in the list for the command to meet. When
    // the option is absent, the result is true and *value is left untouched.
    const QString option = u"--"_s + name;
    for (int i = 0; i < arguments.size(); ++i) {
        if (arguments[i] == option) {
            // The following word is taken as the value even if it begins with "--"; only a missing
            // or empty word is refused.
            if (i + 1 >= arguments.size() || arguments[i + 1].isEmpty()) {
                *reason = u"%1 needs %2"_s.arg(option, what);
                return false;
            }
            *value = arguments[i + 1];
            arguments.remove(i, 2);
            return true;
        }
        if (arguments[i].startsWith(option + u'=')) {
            *value = arguments[i].mid(option.size() + 1);
            if (value->isEmpty()) {
                *reason = u"%1 needs %2"_s.arg(option, what);
                return false;
            }
            // The "=" form is a single word, so only that one element is removed.
            arguments.remove(i);
            return true;
        }
    }
    return true;
}

bool takeDatabase(QStringList &arguments, QString *path, QString *reason)
{
    return takeOption(arguments, u"database"_s, u"a file path"_s, path, reason);
}

// Opens the database for a command, or gives the one-line reason.
bool openDatabase(Database &db, const QString &path, const QString &password, QString *reason)
{
    if (!Postgres::Address::isAddress(path) && !QFileInfo::exists(path)) {
        *reason = u"there is no database %1"_s.arg(path);
        return false;
    }
    // Reads only: nothing in the database, nor beside it, is changed.
    if (!db.open(path, password, Database::Access::ReadOnly)) {
        *reason = u"%1 could not be opened: %2"_s.arg(path, db.errorString().simplified());
        return false;
    }
    return true;
}

std::optional<QString> readNewPassword(AdminToolIo &io, QString *reason)
{
    // With a secret reader, the password is asked twice, and the second prompt comes only if the
    // first got an answer. Without one, a single line is read, and a missing readLine callback
    // counts the same as an empty standard input.
    if (io.readSecret) {
        const auto first = io.readSecret(u"New administrator password: "_s);
        const auto second = first ? io.readSecret(u"The same password again: "_s) : std::nullopt;
        if (!first || !second) {
            *reason = u"no password was given"_s;
            return std::nullopt;
        }
        if (*first != *second) {
            *reason = u"the two passwords differ"_s;
            return std::nullopt;
        }
        return first;
    }
    const auto line = io.readLine ? io.readLine() : std::nullopt;
    if (!line) {
        *reason = u"no password on standard input"_s;
        return std::nullopt;
    }
    return line;
}

// The parsed "export summary" or "export details" request. The dates have already been checked to
// form a period of at least one day.
struct ExportOptions
{
    // Either "summary" or "details"; the timecards and payroll exports never reach this struct.
    QString kind;
    QDate from;
    QDate to;
    // IDs in the order they were given. This is empty for a summary of every employee, and exactly
    // one for details.
    QStringList employees;
};

// The arguments are taken by value, so options are consumed from a copy. The kind word must come
// first; the options after it may come in any order.
bool parseExport(QStringList arguments, ExportOptions *options, QString *reason)
{
    if (arguments.isEmpty()) {
        *reason = u"export needs \"summary\", \"details\" or \"payroll\""_s;
        return false;
    }
    options->kind = arguments.takeFirst();
    if (options->kind != u"summary"_s && options->kind != u"details"_s) {
        *reason = u"unknown export \"%1\"; use \"summary\" or \"details\""_s.arg(options->kind);
        return false;
    }
    QString fromText;
    QString toText;
    while (!arguments.isEmpty()) {
        QString option;
        QString value;
        // A word that is neither an option with "=" nor one of the three listed options comes back
        // as the option with an empty value, and is refused by the else branch below.
        if (!takeNextOption(
                arguments, {u"--from"_s, u"--to"_s, u"--employee"_s}, &option, &value, reason))
            return false;
        if (option == u"--from"_s) {
            // A repeated --from or --to simply overwrites the earlier value.
            fromText = value;
        } else if (option == u"--to"_s) {
            toText = value;
        } else if (option == u"--employee"_s) {
            options->employees << value;
        } else {
            *reason = u"export does not know \"%1\""_s.arg(option);
            return false;
        }
    }
    // The dates are parsed only after every option has been read, so their order on the line does
    // not matter.
    if (!parsePeriod(u"export"_s, fromText, toText, &options->from, &options->to, reason))
        return false;
    if (options->kind == u"details"_s && options->employees.size() != 1) {
        *reason = u"export details needs exactly one --employee"_s;
        return false;
    }
    return true;
}

int exportReport(const QString &path,
                 const QString &password,
                 const QStringList &arguments,
                 AdminToolIo &io)
{
    ExportOptions options;
    QString reason;
    if (!parseExport(arguments, &options, &reason))
        return failure(io, reason);
    Database db(u"horaline-admin-export"_s);
    if (!openDatabase(db, path, password, &reason))
        return failure(io, reason);

    QList<ReportEmployee> employees;
    // Failure to resolve the requested employees stops the command before any report runs.
    if (!reportEmployees(db, options.employees, &employees, &reason))
        return failure(io, reason);

    // The rows are printed only when the whole run succeeded.
    QList<QVariantList> rows;
    // The sink never refuses a row and ignores its reason pointer, so the run's outcome rests only
    // on the report itself.
    const RowSink collect = [&rows](const QVariantList &row, QString *) {
        rows << row;
        return true;
    };
    RunResult result;
    QStringList columns;
    // The column list is picked after the run, because it depends on result.doubleTime, which the
    // run reports.
    if (options.kind == u"summary"_s) {
        result = runSummary(db, employees, options.from, options.to, collect);
        columns = summaryColumns(result.doubleTime);
    } else {
        // employees.first() relies on parseExport's one-employee rule and on reportEmployees
        // having returned at least one entry.
        result = runDetail(db, employees.first(), options.from, options.to, collect, nullptr);
        columns = detailColumns(result.doubleTime);
    }
    if (!result.ok())
        return failure(io, result.reason());
    // Under "part" alone the rows end where the columns do.
    for (QVariantList &row : rows)
        row = row.mid(0, columns.size());
    // payrollCsv receives the header and all rows at once, so nothing reaches io.out from a failed
    // run.
    io.out << payrollCsv(columns, rows);
    io.out.flush();
    return 0;
}

// Employee IDs that more than one `employee` row holds, exactly or in another letter case: one
// line per ID, naming every holder so the administrator can find and renumber them.
bool sharedIds(Database &db, QStringList *problems, QString *reason)
{
    // The whole employee table is read through a recordset. A table that cannot be opened is
    // reported as a reason, not as a problem line.
    Recordset rs(db);
    if (!rs.openTable(u"employee"_s)) {
        *reason = rs.errorString();
        return false;
    }
    struct Holders
    {
        QString firstId; // as the first holder has it
        QStringList who;
    };
    // Rows are grouped by case-folded ID, while order keeps each key's first appearance, so the
    // output follows table order and not hash order.
    QHash<QString, Holders> byFoldedId;
    QStringList order;
    for (rs.moveFirst(); !rs.eof(); rs.moveNext()) {
        const QVariant stored = rs.value(u"emp_id"_s);
        // A row with no ID shares nothing with another row and is left out.
        if (stored.isNull())
            continue;
        const QString id = stored.toString();
        // With case folding, IDs such as "a7" and "A7" fall under one key. The line printed for
        // them would read: employee ID "a7" is held by 2 employees: "a7", "A7".
        const QString key = TextForms::foldCase(id);
        Holders &holders = byFoldedId[key];
        // An empty holder list marks a key seen for the first time; its spelling is then kept for
        // the heading of the line.
        if (holders.who.isEmpty()) {
            holders.firstId = id;
            order << key;
        }
        const QString name
            = employeeName(rs.value(u"emp_fname"_s), rs.value(u"emp_lname"_s)).trimmed();
        holders.who << (name.isEmpty() ? u"\"%1\""_s.arg(id) : u"\"%1\" (%2)"_s.arg(id, name));
    }
    // Only keys with two or more holders become problem lines; an ID held once is skipped
    // silently.
    for (const QString &key : std::as_const(order)) {
        const Holders &holders = byFoldedId[key];
        if (holders.who.size() > 1) {
            *problems << u"employee ID \"%1\" is held by %2 employees: %3"_s.arg(
                holders.firstId, QString::number(holders.who.size()), holders.who.join(u", "_s));
        }
    }
    return true;
}

int check(const QString &path,
          const QString &dbPassword,
          const QStringList &arguments,
          AdminToolIo &io)
{
    // check reports failure to check with exit 2, keeping 1 for "problems found". This is why it
    // does not use failure.
    auto cannotCheck = [&io](const QString &reason) {
        io.err << "horaline-admin: " << reason << Qt::endl;
        return 2;
    };
    // check accepts no arguments; any word left after the options ends it here with 2.
    if (!arguments.isEmpty())
        return cannotCheck(u"check takes no argument \"%1\""_s.arg(arguments.first()));
    if (!Postgres::Address::isAddress(path) && !QFileInfo::exists(path))
        return cannotCheck(u"there is no database %1"_s.arg(path));
    Database db(u"horaline-admin-check"_s);
    // Reads only: a backup checked keeps its bytes, and its checksum kept elsewhere still holds.
    if (!db.open(path, dbPassword, Database::Access::ReadOnly))
        return cannotCheck(u"%1 could not be opened: %2"_s.arg(path, db.errorString()));

    QStringList problems;
    QString reason;
    if (!sharedIds(db, &problems, &reason))
        return cannotCheck(u"the employees could not be read: %1"_s.arg(reason));
    QStringList faults;
    // A false return means the check could not run; faults it finds still count as a successful
    // run and become problem lines.
    if (!db.checkIntegrity(&faults))
        return cannotCheck(u"the integrity check could not run: %1"_s.arg(db.errorString()));
    for (const QString &fault : std::as_const(faults))
        problems << u"database integrity: "_s + fault;

    // Names and IDs come from the database: a terminal must not take them for commands.
    for (const QString &problem : std::as_const(problems))
        io.out << terminalText(problem) << Qt::endl;
    io.out.flush();
    // 0 means nothing was printed. 1 means at least one shared ID or integrity fault was listed.
    return problems.isEmpty() ? 0 : 1;
}

int init(const QString &path, const QString &dbPassword, AdminToolIo &io)
{
    const bool postgres = Postgres::Address::isAddress(path);
    // A -wal file left without its database may still hold rows; SQLite would delete it.
    for (const QString &file : {path, path + u"-wal"_s, path + u"-shm"_s}) {
        // QFileInfo::exists is false for a symlink whose target is missing, so isSymLink also
        // catches a dangling link in any of the three names.
        if (!postgres && (QFileInfo::exists(file) || QFileInfo(file).isSymLink()))
            return failure(io, u"%1 already exists; it was left as it is"_s.arg(file));
    }
    QString reason;
    const auto password = readNewPassword(io, &reason);
    if (!password)
        return failure(io, reason);
    // A non-empty text from adminPasswordProblem is the refusal itself, and no database is
    // created.
    if (const QString problem = adminPasswordProblem(*password); !problem.isEmpty())
        return failure(io, problem);
    // The hash is made from a copy, which is wiped once hashed. An empty hash is treated as
    // failure, not as a valid hash.
    QString typed = *password;
    const QString hash = makeAdminPasswordHash(typed);
    wipeSecret(typed);
    if (hash.isEmpty())
        return failure(io, u"the password could not be hashed (out of memory?)"_s);
    // The database password from the settings is passed along for the PostgreSQL case;
    // Database::create reports its own reason on failure.
    if (!Database::create(path, hash, &reason, dbPassword))
        return failure(io, reason);
    io.out << (postgres ? "Created the tables in " : "Created ") << path << Qt::endl;
    return 0;
}

// Both ends are given explicitly; the --database and --settings choice of database plays no part,
// and only the settings' database password is used.
int migrate(QStringList arguments, const QString &dbPassword, AdminToolIo &io)
{
    QString from;
    QString to;
    QString reason;
    // The || stops at the first malformed option, so its reason is the one reported.
    if (!takeOption(arguments, u"from"_s, u"an SQLite database file"_s, &from, &reason)
        || !takeOption(arguments, u"to"_s, u"a postgresql:// address"_s, &to, &reason))
        return failure(io, reason);
    if (!arguments.isEmpty())
        return failure(io, u"migrate does not know \"%1\""_s.arg(arguments.first()));
    // An option that is absent leaves its string empty; this is the only place where a missing
    // --from or --to is caught.
    if (from.isEmpty() || to.isEmpty())
        return failure(io, u"migrate needs --from FILE and --to postgresql://..."_s);
    if (!Postgres::Address::isAddress(to))
        return failure(io, u"--to needs a postgresql:// address"_s);
    if (!QFileInfo(from).isFile())
        return failure(io, u"there is no database %1"_s.arg(from));
    // A server punching into the file meanwhile would add rows after they were read: held for
    // the whole copy, so that none starts either.
    ServerLock lock(from);
    // When the lock cannot be taken and no server holds it, the copy goes ahead.
    if (!lock.tryLock()) {
        QString holder;
        if (ServerLock::isHeld(from, &holder))
            return failure(io,
                           u"%1 is open in a running server: %2. Stop it first, so that no "
                           "punch comes after the copy; nothing was copied"_s.arg(from, holder));
        // A file in a folder this user cannot write (a copy on read-only media) has no
        // server writing into it either.
    }
    // A failed copy reports result.reason. A finished copy always prints its comparison lines
    // before the outcome is judged.
    const MigrationResult result = MigrateToPostgres(from, to, dbPassword);
    if (!result.copied)
        return failure(io, result.reason);
    io.out << "Copied " << from << " into " << to << Qt::endl;
    for (const QString &line : result.comparison)
        io.out << line << Qt::endl;
    io.out.flush();
    // A copy that was made but compares differently still exits 1, after the comparison has been
    // printed.
    if (!result.identical)
        return failure(io, u"the copy differs from the file (see above)"_s);
    return 0;
}

// The heads of a PostgreSQL copy's change log, to be kept with it for "log verify --expect".
void printHeads(const Backup::Copy &copy, AdminToolIo &io)
{
    // A null chain name means a log with one chain, printed without a name. Named chains pass
    // through terminalText because the names come from the database.
    for (const Backup::Copy::ChainHead &head : copy.chainHeads) {
        if (head.chain.isNull())
            io.out << "Change log head: " << head.hash << Qt::endl;
        else
            io.out << "Change log head of " << terminalText(head.chain) << ": " << head.hash
                   << Qt::endl;
    }
}

// The dump is checked by Backup::dump itself. A change log that fails to verify leaves the copy in
// place but still exits 1, after the heads are printed.
int backupPostgres(const QString &database,
                   const QString &dbPassword,
                   const QString &target,
                   AdminToolIo &io)
{
    const Backup::Copy copy = Backup::dump(database, dbPassword, target);
    if (!copy.ok)
        return failure(io, copy.errorString);
    io.out << "Backed up " << database << " to " << target << " (pg_dump custom format, checked)"
           << Qt::endl;
    printHeads(copy, io);
    if (!copy.logProblem.isEmpty())
        return failure(
            io,
            u"the copy was made, but its change log does not verify: %1"_s.arg(copy.logProblem));
    return 0;
}

int restorePostgres(const QString &database,
                    const QString &dbPassword,
                    const QString &dumpFile,
                    AdminToolIo &io)
{
    // Nothing is replaced: the copy goes only into an empty database, so nothing is asked.
    Backup::Copy restored;
    QString reason;
    if (!Backup::restoreDump(dumpFile, database, dbPassword, &restored, &reason))
        return failure(io, reason);
    io.out << "Restored " << database << " from " << dumpFile << Qt::endl;
    printHeads(restored, io);
    if (!restored.logProblem.isEmpty())
        return failure(io,
                       u"the restored change log does not verify: %1"_s.arg(restored.logProblem));
    return 0;
}

int backup(const QString &database,
           const QString &dbPassword,
           QStringList arguments,
           AdminToolIo &io)
{
    // backup takes exactly one non-empty word, the target path.
    if (arguments.size() != 1 || arguments.first().isEmpty())
        return failure(io, u"backup needs the path of the new copy"_s);
    const QString target = arguments.first();
    // A PostgreSQL database skips the file checks below, and pg_dump does the copying.
    if (Postgres::Address::isAddress(database))
        return backupPostgres(database, dbPassword, target, io);
    // Any non-empty text from notCopiedHere is a refusal and is shown as given.
    if (const QString refusal = Backup::notCopiedHere(database); !refusal.isEmpty())
        return failure(io, refusal);
    if (!QFileInfo::exists(database))
        return failure(io, u"there is no database %1"_s.arg(database));
    // Backup::make both copies and checks. The change log head is printed only when the copy
    // reports one.
    const Backup::Copy copy = Backup::make(database, target);
    if (!copy.ok)
        return failure(io, copy.errorString);
    io.out << "Backed up " << database << " to " << target << " (checked)" << Qt::endl;
    if (!copy.changeLogHead.isEmpty())
        io.out << "Change log head: " << copy.changeLogHead << Qt::endl;
    return 0;
}

int restore(const QString &database,
            const QString &dbPassword,
            QStringList arguments,
            AdminToolIo &io)
{
    // --yes is accepted anywhere in the arguments, and every occurrence is removed before the
    // single backup path is looked for.
    const bool yes = arguments.removeAll(u"--yes"_s) > 0;
    if (arguments.size() != 1 || arguments.first().isEmpty())
        return failure(io, u"restore needs the path of the backup"_s);
    const QString copy = arguments.first();
    // A PostgreSQL restore needs no confirmation or lock check here; restorePostgres relies on the
    // target being empty.
    if (Postgres::Address::isAddress(database))
        return restorePostgres(database, dbPassword, copy, io);
    if (const QString refusal = Backup::notCopiedHere(database); !refusal.isEmpty())
        return failure(io, refusal + u"; nothing was replaced"_s);
    if (!QFileInfo(copy).isFile())
        return failure(io, u"there is no backup %1"_s.arg(copy));
    // canonicalFilePath resolves links and relative paths, so a backup path that leads to the
    // database file itself is caught.
    if (QFileInfo(copy).canonicalFilePath() == QFileInfo(database).canonicalFilePath())
        return failure(io, u"%1 is the database itself"_s.arg(copy));
    QString holder;
    // A running server is refused before the backup is checked or anything is asked.
    if (ServerLock::isHeld(database, &holder)) {
        return failure(io,
                       u"%1 is open in a running server: %2. Stop it first; nothing was "
                       "replaced"_s.arg(database, holder));
    }
    // The backup is checked before the question, so an unusable copy never leads to a prompt.
    const Backup::Copy checked = Backup::check(copy);
    if (!checked.ok)
        return failure(
            io, u"the backup is not usable, nothing was replaced: %1"_s.arg(checked.errorString));
    // Without --yes, a prompt is the only way on; with no ask callback, restore stops and nothing
    // is replaced.
    if (!yes) {
        if (!io.ask)
            return failure(io, u"restore replaces the database; confirm with --yes"_s);
        const auto answer = io.ask(
            u"Replace %1 with the backup %2? The replaced database is kept beside it. [y/N] "_s.arg(
                database, copy));
        // Only "y" or "yes", in any letter case and with surrounding spaces trimmed, goes ahead.
        // Any other answer, or no answer, leaves the database as it was.
        if (!answer
            || (answer->trimmed().toLower() != u"y"_s && answer->trimmed().toLower() != u"yes"_s))
            return failure(io, u"nothing was replaced"_s);
    }
    // The replaced database's name is the database path followed by ".before-restore-" and the
    // local time as yyyyMMdd-HHmmss.
    const QString kept = database + u".before-restore-"_s
                         + QDateTime::currentDateTime().toString(u"yyyyMMdd-HHmmss"_s);
    QString reason;
    if (!Backup::restore(copy, database, kept, &reason))
        return failure(io, reason);
    io.out << "Restored " << database << " from " << copy << Qt::endl;
    // The kept name is printed only when a file with that name exists after the restore.
    if (QFileInfo::exists(kept))
        io.out << "The replaced database is kept as " << kept << Qt::endl;
    if (!checked.changeLogHead.isEmpty())
        io.out << "Change log head: " << checked.changeLogHead << Qt::endl;
    return 0;
}

// givenDatabase is empty unless --database was used. The choice between it and the settings' path
// is what the "Why" section explains.
int where(const Settings &settings,
          const QString &givenDatabase,
          const QStringList &arguments,
          AdminToolIo &io)
{
    // A database server's address is printed as it is (it holds no password; one written
    // into it anyway is not repeated), never as a folder made from it.
    const bool postgres = Postgres::Address::isAddress(
        givenDatabase.isEmpty() ? settings.databasePath : givenDatabase);
    // The database line is printed through withoutPassword, both here and for "where database".
    const QString database = Postgres::Address::withoutPassword(
        givenDatabase.isEmpty() ? settings.databasePath : givenDatabase);
    // Only the exact single word "database" selects the short form; any other argument is refused
    // below.
    if (arguments == QStringList{u"database"_s}) {
        io.out << database << Qt::endl;
        return 0;
    }
    if (!arguments.isEmpty())
        return failure(io, u"where takes no argument \"%1\""_s.arg(arguments.first()));
    // A file path that does not exist yet gets a hint to run init. Addresses are never checked,
    // since they are not files.
    io.out << "Database: " << database
           << (postgres || QFileInfo::exists(database) ? ""
                                                       : " (not made yet: horaline-admin init)")
           << '\n';
    io.out << "Settings: " << settings.settingsFile << '\n';
    if (!settings.systemSettingsFile.isEmpty())
        io.out << "Settings for everyone: " << settings.systemSettingsFile << '\n';
    if (postgres)
        io.out << "Backups: none scheduled by the server; \"horaline-admin backup FILE\" makes a "
                  "pg_dump copy\n";
    else
        io.out << "Backups: " << settings.backupFolder << '\n';
    io.out << "Why:\n";
    if (!givenDatabase.isEmpty())
        io.out << "  Database: given with --database.\n";
    // When --database was given, the settings' own "Database:" explanation is skipped, because the
    // line printed above replaces it.
    for (const QString &line : settings.explanation) {
        if (givenDatabase.isEmpty() || !line.startsWith(u"Database:"_s))
            io.out << "  " << Postgres::Address::withoutPassword(line) << '\n';
    }
    io.out.flush();
    return 0;
}

} // namespace

// Takes one word off the front of the list, which must not be empty. For example,
// "--from=01/02/2024" splits into "--from" and "01/02/2024". "--to" followed by another word takes
// that next word as its value. A word that matches neither form is returned as the option with an
// empty value, for the caller to accept or refuse.
bool takeNextOption(QStringList &arguments,
                    const QStringList &withValue,
                    QString *option,
                    QString *value,
                    QString *reason)
{
    *option = arguments.takeFirst();
    value->clear();
    const qsizetype equals = option->indexOf(u'=');
    // equals > 0 requires the "=" to come after the start of the word. Only words beginning with
    // "--" are split; other words are kept whole.
    if (option->startsWith(u"--"_s) && equals > 0) {
        *value = option->mid(equals + 1);
        option->truncate(equals);
    } else if (withValue.contains(*option)) {
        if (arguments.isEmpty()) {
            *reason = u"%1 needs a value"_s.arg(*option);
            return false;
        }
        *value = arguments.takeFirst();
    }
    return true;
}

bool parsePeriod(const QString &command,
                 const QString &fromText,
                 const QString &toText,
                 QDate *from,
                 QDate *to,
                 QString *reason)
{
    // Both ends of the period are required. An empty text from "--from=" is caught here like a
    // missing option.
    if (fromText.isEmpty() || toText.isEmpty()) {
        *reason = u"%1 needs --from and --to"_s.arg(command);
        return false;
    }
    *from = TextForms::parseDay(fromText);
    if (!from->isValid()) {
        *reason = u"--from \"%1\" is not a date written DD/MM/YYYY"_s.arg(fromText);
        return false;
    }
    *to = TextForms::parseDay(toText);
    if (!to->isValid()) {
        *reason = u"--to \"%1\" is not a date written DD/MM/YYYY"_s.arg(toText);
        return false;
    }
    // A period whose two dates are equal is allowed and covers one day; only a start after the end
    // is refused.
    if (*from > *to) {
        *reason
            = u"--from %1 is after --to %2; the period would hold no day"_s.arg(fromText, toText);
        return false;
    }
    return true;
}

// An empty list and a list with nothing left after the options both give the same "no command"
// failure. Every other outcome comes from the chosen command.
int runAdminTool(const QStringList &argumentList, AdminToolIo &io)
{
    QStringList arguments = argumentList;
    if (arguments.isEmpty())
        return failure(io, u"no command given; see horaline-admin --help"_s);
    // --help or -h anywhere in the list wins over every command, and the tool prints help without
    // loading settings.
    if (arguments.contains(u"--help"_s) || arguments.contains(u"-h"_s)) {
        // The log and rules help texts share %1. The timecards usage, the timecards help and the
        // payroll help fill %2, %3 and %4.
        io.out << QString::fromUtf8(HelpText).arg(logCommandsHelp() + rulesCommandsHelp(),
                                                  exportTimecardsUsage(),
                                                  exportTimecardsHelp(),
                                                  payrollExportHelp());
        io.out.flush();
        return 0;
    }
    QString databasePath;
    QString settingsFile;
    QString reason;
    if (!takeDatabase(arguments, &databasePath, &reason)
        || !takeOption(arguments, u"settings"_s, u"a settings file"_s, &settingsFile, &reason))
        return failure(io, reason);
    // A named settings file must exist; without --settings, Settings::load looks in the program
    // folder.
    if (!settingsFile.isEmpty() && !QFileInfo(settingsFile).isFile())
        return failure(io, u"there is no settings file %1"_s.arg(settingsFile));
    // The database password is read from the settings file, never from the command line,
    // where other users of the machine could see it.
    const Settings settings = settingsFile.isEmpty()
                                  ? Settings::load(io.programFolder)
                                  : Settings::loadFile(io.programFolder, settingsFile);
    // It is recorded whether --database was given, before the path is filled from the settings, so
    // that "where" can tell which source was used.
    const bool databaseGiven = !databasePath.isEmpty();
    if (!databaseGiven)
        databasePath = settings.databasePath;
    if (arguments.isEmpty())
        return failure(io, u"no command given; see horaline-admin --help"_s);

    const QString command = arguments.takeFirst();
    if (command == u"init"_s) {
        if (!arguments.isEmpty())
            return failure(io, u"init takes no argument \"%1\""_s.arg(arguments.first()));
        return init(databasePath, settings.dbPassword, io);
    }
    // The "timecards" and "payroll" exports are matched before the generic export, which accepts
    // only "summary" and "details".
    if (command == u"export"_s && arguments.value(0) == u"timecards"_s)
        return runExportTimecards(databasePath, settings.dbPassword, arguments.mid(1), io);
    if (command == u"export"_s && arguments.value(0) == u"payroll"_s)
        return runPayrollExport(databasePath, settings, arguments.mid(1), io);
    if (command == u"export"_s)
        return exportReport(databasePath, settings.dbPassword, arguments, io);
    if (command == u"migrate"_s)
        return migrate(arguments, settings.dbPassword, io);
    if (command == u"upgrade"_s)
        return runUpgrade(databasePath, settings.dbPassword, arguments, io);
    if (command == u"log"_s)
        return runLog(databasePath, settings.dbPassword, arguments, io);
    if (command == u"time-zone"_s)
        return runTimeZone(databasePath, settings.dbPassword, arguments, io);
    if (command == u"period"_s)
        return runPeriod(databasePath, settings.dbPassword, arguments, io);
    if (command == u"exceptions"_s) {
        return runExceptions(
            databasePath, settings.dbPassword, arguments, settings.pairLimitHours, io);
    }
    if (command == u"check"_s)
        return check(databasePath, settings.dbPassword, arguments, io);
    if (command == u"backup"_s)
        return backup(databasePath, settings.dbPassword, arguments, io);
    if (command == u"restore"_s)
        return restore(databasePath, settings.dbPassword, arguments, io);
    if (command == u"rules"_s)
        return runRules(databasePath, settings.dbPassword, arguments, io);
    // "where" receives an empty path unless --database was given, so that it can tell the two
    // sources apart.
    if (command == u"where"_s)
        return where(settings, databaseGiven ? databasePath : QString(), arguments, io);
    return failure(io, u"unknown command \"%1\"; see horaline-admin --help"_s.arg(command));
}

// Makes text taken from the database harmless to print on a terminal. A backslash is doubled so
// that an escape can always be told apart from literal text. C0 controls, DEL, C1 controls and
// Unicode format characters become \x followed by at least two hex digits. For example, ESC
// becomes "\x1b" and U+202E becomes "\x202e".
QString terminalText(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        // Escaping the backslash first keeps the output unambiguous: a literal "\x1b" in a name
        // prints as "\\x1b".
        if (c == u'\\')
            out += u"\\\\"_s;
        else if (u < 0x20 || (u >= 0x7f && u <= 0x9f) || c.category() == QChar::Other_Format)
            out += u"\\x%1"_s.arg(uint(u), 2, 16, QLatin1Char('0'));
        else
            out += c;
    }
    return out;
}
