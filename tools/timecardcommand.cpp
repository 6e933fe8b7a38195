#include "timecardcommand.h"

#include "admintool.h"
#include "rules/pdfpages.h"
#include "rules/timecards.h"
#include "store/database.h"
#include "store/postgres.h"
#include "store/textforms.h"

#include <QDate>
#include <QFileInfo>
#include <QTextStream>

using namespace Qt::StringLiterals;

namespace {

int failure(AdminToolIo &io, const QString &reason)
{
    io.err << "horaline-admin: " << terminalText(reason) << Qt::endl;
    return 1;
}

struct TimecardOptions
{
    QDate from;
    QDate to;
    QStringList employees;
    QString out;
};

bool parse(QStringList arguments, TimecardOptions *options, QString *reason)
{
    QString fromText;
    QString toText;
    while (!arguments.isEmpty()) {
        QString option;
        QString value;
        if (!takeNextOption(arguments,
                            {u"--from"_s, u"--to"_s, u"--employee"_s, u"--out"_s},
                            &option,
                            &value,
                            reason))
            return false;
        if (option == u"--from"_s) {
            fromText = value;
        } else if (option == u"--to"_s) {
            toText = value;
        } else if (option == u"--employee"_s) {
            options->employees << value;
        } else if (option == u"--out"_s) {
            options->out = value;
        } else {
            *reason = u"export timecards does not know \"%1\""_s.arg(option);
            return false;
        }
    }
    // The file is asked for once the period is there, before the period is read.
    if (!fromText.isEmpty() && !toText.isEmpty() && options->out.isEmpty()) {
        *reason = u"export timecards needs --out FILE.pdf"_s;
        return false;
    }
    return parsePeriod(
        u"export timecards"_s, fromText, toText, &options->from, &options->to, reason);
}

} // namespace

QString exportTimecardsUsage()
{
    return u"       horaline-admin export timecards --from DD/MM/YYYY --to DD/MM/YYYY "
           "[--employee ID]... --out FILE.pdf\n"_s;
}

QString exportTimecardsHelp()
{
    return u"  export timecards\n"
           "              Writes the timecards of the period to FILE.pdf, one page per\n"
           "              employee given with --employee (in that order), or per employee\n"
           "              of the database: every day with its times and hours, the week\n"
           "              totals, the period's regular, overtime and double-time hours,\n"
           "              lines to sign, and a mark on each day changed by hand.\n"_s;
}

int runExportTimecards(const QString &databasePath,
                       const QString &dbPassword,
                       QStringList arguments,
                       AdminToolIo &io)
{
    TimecardOptions options;
    QString reason;
    if (!parse(arguments, &options, &reason))
        return failure(io, reason);
    if (!Postgres::Address::isAddress(databasePath) && !QFileInfo::exists(databasePath))
        return failure(io, u"there is no database %1"_s.arg(databasePath));
    Database db(u"horaline-admin-timecards"_s);
    // Reads only: nothing in the database, nor beside it, is changed.
    if (!db.open(databasePath, dbPassword, Database::Access::ReadOnly)) {
        return failure(
            io, u"%1 could not be opened: %2"_s.arg(databasePath, db.errorString().simplified()));
    }
    QList<Timecard> timecards;
    if (!makeTimecards(db, options.employees, options.from, options.to, &timecards, &reason))
        return failure(io, reason);
    if (timecards.isEmpty())
        return failure(io, u"the database holds no employee; no file was written"_s);
    const PdfPages pages = timecardPages(timecards, QDate::currentDate());
    if (!pages.save(options.out, u"Timecards"_s, &reason))
        return failure(io, u"%1 could not be written: %2"_s.arg(options.out, reason));
    io.out << "Wrote " << timecards.size() << (timecards.size() == 1 ? " timecard" : " timecards")
           << " (" << pages.pageCount() << (pages.pageCount() == 1 ? " page" : " pages") << ") to "
           << options.out << Qt::endl;
    return 0;
}
