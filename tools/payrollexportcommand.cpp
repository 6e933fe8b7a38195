#include "payrollexportcommand.h"

#include "admintool.h"
#include "rules/payrollexport.h"
#include "rules/settings.h"
#include "store/database.h"
#include "store/postgres.h"
#include "store/textforms.h"

#include <QFileInfo>
#include <QSaveFile>
#include <QTextStream>

using namespace Qt::StringLiterals;

namespace {

int failure(AdminToolIo &io, const QString &reason)
{
    io.err << "horaline-admin: " << terminalText(reason) << Qt::endl;
    return 1;
}

struct Options
{
    PayrollFormat format = PayrollFormat::Generic;
    QDate from;
    QDate to;
    QStringList employees;
    QString out;
    PayrollExportOptions file;
};

bool parse(QStringList arguments, Options *options, QString *reason)
{
    QString formatName;
    QString fromText;
    QString toText;
    QString delimiter;
    bool delimiterGiven = false;
    while (!arguments.isEmpty()) {
        if (arguments.first() == u"--bom"_s) {
            arguments.removeFirst();
            options->file.byteOrderMark = true;
            continue;
        }
        QString option;
        QString value;
        if (!takeNextOption(arguments,
                            {u"--format"_s,
                             u"--from"_s,
                             u"--to"_s,
                             u"--employee"_s,
                             u"--out"_s,
                             u"--delimiter"_s},
                            &option,
                            &value,
                            reason))
            return false;
        if (option == u"--format"_s) {
            formatName = value;
        } else if (option == u"--from"_s) {
            fromText = value;
        } else if (option == u"--to"_s) {
            toText = value;
        } else if (option == u"--employee"_s) {
            options->employees << value;
        } else if (option == u"--out"_s) {
            options->out = value;
        } else if (option == u"--delimiter"_s) {
            delimiter = value;
            delimiterGiven = true;
        } else {
            *reason = u"export payroll does not know \"%1\""_s.arg(option);
            return false;
        }
    }
    QStringList names;
    for (const PayrollFormat format : payrollFormats())
        names << payrollFormatName(format);
    if (formatName.isEmpty()) {
        *reason = u"export payroll needs --format (%1)"_s.arg(names.join(u", "_s));
        return false;
    }
    const std::optional<PayrollFormat> format = payrollFormat(formatName);
    if (!format) {
        *reason = u"unknown payroll format \"%1\"; use %2"_s.arg(formatName, names.join(u", "_s));
        return false;
    }
    options->format = *format;
    if (delimiterGiven) {
        if (options->format != PayrollFormat::Generic) {
            *reason = u"--delimiter is for the generic format only"_s;
            return false;
        }
        if (delimiter != u","_s && delimiter != u";"_s) {
            *reason = u"--delimiter takes \",\" or \";\", not \"%1\""_s.arg(delimiter);
            return false;
        }
        options->file.delimiter = delimiter.front();
    }
    if (options->file.byteOrderMark && options->format != PayrollFormat::Generic) {
        *reason = u"--bom is for the generic format only"_s;
        return false;
    }
    return parsePeriod(u"export payroll"_s, fromText, toText, &options->from, &options->to, reason);
}

} // namespace

int runPayrollExport(const QString &databasePath,
                     const Settings &settings,
                     const QStringList &arguments,
                     AdminToolIo &io)
{
    Options options;
    QString reason;
    if (!parse(arguments, &options, &reason))
        return failure(io, reason);
    options.file.adpCompanyCode = settings.adpCompanyCode;
    options.file.adpBatchId = settings.adpBatchId;
    options.file.adpDoubleTimeCode = settings.adpDoubleTimeCode;

    if (!Postgres::Address::isAddress(databasePath) && !QFileInfo::exists(databasePath))
        return failure(io, u"there is no database %1"_s.arg(databasePath));
    Database db(u"horaline-admin-payroll"_s);
    // Reads only: nothing in the database, nor beside it, is changed.
    if (!db.open(databasePath, settings.dbPassword, Database::Access::ReadOnly)) {
        return failure(
            io, u"%1 could not be opened: %2"_s.arg(databasePath, db.errorString().simplified()));
    }
    QList<ReportEmployee> employees;
    if (!reportEmployees(db, options.employees, &employees, &reason))
        return failure(io, reason);
    PayrollData data;
    if (!collectPayroll(
            db, employees, options.from, options.to, needsDays(options.format), &data, &reason))
        return failure(io, reason);
    const PayrollFile file = writePayroll(options.format, data, options.file);
    if (!file.ok())
        return failure(io, file.refusal);

    if (options.out.isEmpty()) {
        // The bytes as they are, byte order mark included.
        io.out.flush();
        if (QIODevice *device = io.out.device())
            device->write(file.bytes);
        else
            io.out << QString::fromUtf8(file.bytes);
        io.out.flush();
        return 0;
    }
    // Whole or not at all: a file cut short would import as a smaller payroll.
    QSaveFile out(options.out);
    if (!out.open(QIODevice::WriteOnly) || out.write(file.bytes) != file.bytes.size()
        || !out.commit())
        return failure(io, u"%1 could not be written: %2"_s.arg(options.out, out.errorString()));
    io.out << "Wrote " << options.out << Qt::endl;
    return 0;
}

QString payrollExportHelp()
{
    return uR"(  export payroll --format FORMAT --from DD/MM/YYYY --to DD/MM/YYYY
                 [--employee ID]... [--out FILE]
              Writes the period's hours per employee and pay code in a file a
              payroll service imports (to FILE, or standard output), for every
              employee or those given. FORMAT is one of:
                generic     one row per employee and pay code (REG, OT, DT):
                            payroll key, name, period, hours, rate, amount.
                            --delimiter ';' separates with semicolons and
                            writes decimal commas; --bom starts the file with
                            a UTF-8 byte order mark, for spreadsheets.
                gusto       Gusto's hours upload.
                adp         ADP Workforce Now pay data (EPI); the settings
                            AdpCompanyCode and AdpBatchId (and
                            AdpDoubleTimeCode for double time) must be set.
                            ADP takes the file named PR<company code>EPI.csv.
                quickbooks  QuickBooks Desktop timer activities (IIF), one
                            per employee and day.
              All but quickbooks name employees by their payroll key (the
              service's own number, on the employee's record); an employee
              without one stops the export, and nothing is written.
)"_s;
}
