#include "payrollexport.h"

#include "payrollcsv.h"
#include "store/employeerows.h"
#include "store/periodrecords.h"
#include "store/recordset.h"

#include <cmath>

using namespace Qt::StringLiterals;

namespace {

const QString Regular = u"REG"_s;
const QString Overtime = u"OT"_s;
const QString DoubleTime = u"DT"_s;

// Hours with two decimals, from their four, half away from zero: 7.125 gives "7.13".
QString hoursText(double hours, QChar decimal = u'.')
{
    const qint64 tenThousandths = std::llround(hours * 10000.0);
    const qint64 magnitude = tenThousandths < 0 ? -tenThousandths : tenThousandths;
    const qint64 hundredths = (magnitude + 50) / 100;
    return u"%1%2%3%4"_s.arg(tenThousandths < 0 && hundredths > 0 ? u"-"_s : QString())
        .arg(hundredths / 100)
        .arg(decimal)
        .arg(hundredths % 100, 2, 10, QChar(u'0'));
}

QString withDecimal(const QString &number, QChar decimal)
{
    if (decimal == u'.')
        return number;
    QString text = number;
    text.replace(u'.', decimal);
    return text;
}

// A CSV field with its own separator: quoted when it holds the separator, a quote or a line
// break; a text cell neutralised so no spreadsheet runs it as a formula.
QString field(const QString &text, QChar delimiter, bool isText = true)
{
    const QString cell = isText ? csvText(text) : text;
    if (!cell.contains(delimiter) && !cell.contains(u'"') && !cell.contains(u'\n')
        && !cell.contains(u'\r'))
        return cell;
    QString quoted = cell;
    quoted.replace(u"\""_s, u"\"\""_s);
    return u'"' + quoted + u'"';
}

struct Line
{
    QStringList cells;
    QList<bool> numeric;
    void text(const QString &value)
    {
        cells << value;
        numeric << false;
    }
    void number(const QString &value)
    {
        cells << value;
        numeric << true;
    }
};

QString csvLineOf(const Line &line, QChar delimiter)
{
    QStringList fields;
    for (qsizetype i = 0; i < line.cells.size(); ++i)
        fields << field(line.cells[i], delimiter, !line.numeric[i]);
    return fields.join(delimiter) + u"\r\n"_s;
}

QString headerLine(const QStringList &titles, QChar delimiter)
{
    Line line;
    for (const QString &title : titles)
        line.text(title);
    return csvLineOf(line, delimiter);
}

QString who(const PayrollEmployee &employee)
{
    const QString name = employee.name();
    return name.isEmpty() ? employee.empId : u"%1 (%2)"_s.arg(employee.empId, name);
}

QString refuseWithoutKeys(PayrollFormat format, const PayrollData &data)
{
    QStringList missing;
    for (const PayrollEmployee &employee : data.employees) {
        if (employee.payrollKey.trimmed().isEmpty())
            missing << who(employee);
    }
    if (missing.isEmpty())
        return QString();
    return u"The %1 file names every employee by the payroll service's own number, and %2 no "
           "payroll key: %3. Enter it on the employee's record (Other Information); nothing "
           "was written."_s.arg(payrollFormatTitle(format),
                                missing.size() == 1 ? u"this employee has"_s
                                                    : u"these employees have"_s,
                                missing.join(u", "_s));
}

QByteArray utf8(const QString &text, bool byteOrderMark)
{
    QByteArray bytes;
    if (byteOrderMark)
        bytes = QByteArrayLiteral("\xEF\xBB\xBF");
    return bytes + text.toUtf8();
}

// Layout: one row per employee and pay code; a REG row for everyone, OT and DT rows where
// there are such hours. Days in ISO form, which no spreadsheet reads as another day.
PayrollFile writeGeneric(const PayrollData &data, const PayrollExportOptions &options)
{
    const QChar delimiter = options.delimiter;
    const QChar decimal = delimiter == u';' ? u',' : u'.';
    QString text = headerLine({u"Employee Key"_s,
                               u"Name"_s,
                               u"Period Start"_s,
                               u"Period End"_s,
                               u"Pay Code"_s,
                               u"Hours"_s,
                               u"Rate"_s,
                               u"Amount"_s},
                              delimiter);
    const QString start = data.from.toString(Qt::ISODate);
    const QString end = data.to.toString(Qt::ISODate);
    for (const PayrollEmployee &employee : data.employees) {
        for (const PayLine &pay : employee.lines) {
            if (pay.code != Regular && std::llround(pay.hours * 10000.0) == 0)
                continue;
            Line line;
            line.text(employee.payrollKey);
            line.text(employee.name());
            line.text(start);
            line.text(end);
            line.text(pay.code);
            line.number(hoursText(pay.hours, decimal));
            line.number(pay.rate.isNull() ? QString()
                                          : withDecimal(Money::display(pay.rate), decimal));
            line.number(pay.amountCents ? withDecimal(Money::centsText(*pay.amountCents), decimal)
                                        : QString());
            text += csvLineOf(line, delimiter);
        }
    }
    return {utf8(text, options.byteOrderMark), QString()};
}

// Gusto's CSV upload of hours ("Upload payroll data with a CSV", Gusto support): columns
// first_name and last_name (required), gusto_employee_id (optional, the service's ID) and the
// regular and overtime hours. Gusto takes no double-time column there, so hours of it are
// refused rather than dropped. Left out: ssn (only for two employees of the same name), title
// (only for several pay rates; an employee here has one), bonus, commission, tips,
// reimbursement, correction payment and personal note.
PayrollFile writeGusto(const PayrollData &data)
{
    QStringList doubleTime;
    for (const PayrollEmployee &employee : data.employees) {
        if (std::llround(employee.hours(DoubleTime) * 10000.0) != 0)
            doubleTime << who(employee);
    }
    if (!doubleTime.isEmpty()) {
        return {QByteArray(),
                u"Gusto's hours upload has no column for double time, which %1 worked; enter "
                "those hours in Gusto by hand or use another format. Nothing was written."_s.arg(
                    doubleTime.join(u", "_s))};
    }
    QString text = headerLine({u"first_name"_s,
                               u"last_name"_s,
                               u"gusto_employee_id"_s,
                               u"regular_hours"_s,
                               u"overtime_hours"_s},
                              u',');
    for (const PayrollEmployee &employee : data.employees) {
        Line line;
        line.text(employee.firstName);
        line.text(employee.lastName);
        line.text(employee.payrollKey);
        line.number(hoursText(employee.hours(Regular)));
        line.number(hoursText(employee.hours(Overtime)));
        text += csvLineOf(line, u',');
    }
    return {utf8(text, false), QString()};
}

bool isCompanyCode(const QString &code)
{
    if (code.size() != 3)
        return false;
    for (const QChar c : code) {
        if (!(c.isDigit() || (c.isLetter() && c.unicode() < 0x80)))
            return false;
    }
    return true;
}

// ADP Workforce Now's pay-data import (the EPI file; "Automated Paydata Integration for ADP
// Workforce Now", ADP Marketplace): Co Code first, Batch ID second, File # third, then regular
// hours, overtime hours and double time as an Hours 3 code with its amount. Left out: Pay #,
// Temp Rate, the earnings columns, Hours 4, Earnings 3-5, memo and deduction codes, temporary
// cost number and department, FLSA workweek.
PayrollFile writeAdp(const PayrollData &data, const PayrollExportOptions &options)
{
    if (!isCompanyCode(options.adpCompanyCode)) {
        return {QByteArray(),
                options.adpCompanyCode.isEmpty()
                    ? u"The ADP file needs the company code: set AdpCompanyCode in the server's "
                      "settings (horaline.ini). Nothing was written."_s
                    : u"The ADP company code \"%1\" (AdpCompanyCode) is not three letters or "
                      "digits. Nothing was written."_s.arg(options.adpCompanyCode)};
    }
    if (options.adpBatchId.trimmed().isEmpty()) {
        return {QByteArray(),
                u"The ADP file needs a batch ID: set AdpBatchId in the server's settings "
                "(horaline.ini). Nothing was written."_s};
    }
    bool anyDoubleTime = false;
    for (const PayrollEmployee &employee : data.employees)
        anyDoubleTime = anyDoubleTime || std::llround(employee.hours(DoubleTime) * 10000.0) != 0;
    // The code is the company's own; a guessed one would pay the hours as something else.
    if (anyDoubleTime && options.adpDoubleTimeCode.trimmed().isEmpty()) {
        return {QByteArray(),
                u"There are double-time hours, and ADP takes them under the company's own Hours 3 "
                "code: set AdpDoubleTimeCode in the server's settings (horaline.ini). Nothing "
                "was written."_s};
    }
    if (const QString refusal = refuseWithoutKeys(PayrollFormat::Adp, data); !refusal.isEmpty())
        return {QByteArray(), refusal};

    QString text = headerLine({u"Co Code"_s,
                               u"Batch ID"_s,
                               u"File #"_s,
                               u"Reg Hours"_s,
                               u"O/T Hours"_s,
                               u"Hours 3 Code"_s,
                               u"Hours 3 Amount"_s},
                              u',');
    for (const PayrollEmployee &employee : data.employees) {
        const double doubleTime = employee.hours(DoubleTime);
        const bool hasDoubleTime = std::llround(doubleTime * 10000.0) != 0;
        Line line;
        line.text(options.adpCompanyCode.toUpper());
        line.text(options.adpBatchId.trimmed());
        line.text(employee.payrollKey);
        line.number(hoursText(employee.hours(Regular)));
        line.number(hoursText(employee.hours(Overtime)));
        line.text(hasDoubleTime ? options.adpDoubleTimeCode.trimmed() : QString());
        line.number(hasDoubleTime ? hoursText(doubleTime) : QString());
        text += csvLineOf(line, u',');
    }
    return {utf8(text, false), QString()};
}

bool holdsLineBreakOrTab(const QString &text)
{
    return text.contains(u'\t') || text.contains(u'\n') || text.contains(u'\r');
}

// QuickBooks Desktop's IIF timer activities (Intuit's IIF Import Kit: "Timer header block
// (TIMERHDR)" and "Activities timed with the Timer (TIMEACT)"): a header block, then one
// activity per employee and day, tab-separated. DATE is MM/DD/YY, EMP the name as on the
// Employee list, DURATION H:MM of at most 23:59, BILLINGSTATUS 0 (not billable). Left out:
// COMPANYNAME and COMPANYCREATETIME (the company file's own; QuickBooks asks on import), JOB,
// ITEM, PITEM (unused), PROJ and NOTE.
PayrollFile writeQuickBooks(const PayrollData &data)
{
    QString text
        = u"!TIMERHDR\tVER\tREL\tCOMPANYNAME\tFROMTIMER\tCOMPANYCREATETIME\r\n"
          "TIMERHDR\t8\t0\t\tY\t\r\n"
          "!TIMEACT\tDATE\tJOB\tEMP\tITEM\tPITEM\tDURATION\tPROJ\tNOTE\tBILLINGSTATUS\r\n"_s;
    for (const PayrollEmployee &employee : data.employees) {
        QString name = employee.lastName.trimmed() + u", "_s + employee.firstName.trimmed();
        const QString middle = employee.middleName.trimmed();
        if (!middle.isEmpty())
            name += u' ' + middle.left(1);
        // A tab or line break would end the field or the line: the activity would land on
        // another employee or none.
        if (holdsLineBreakOrTab(name)) {
            return {QByteArray(),
                    u"The name of employee %1 holds a tab or a line break, which a QuickBooks "
                    "file cannot carry; correct it on the employee's record. Nothing was "
                    "written."_s.arg(employee.empId)};
        }
        for (auto day = employee.dayMinutes.cbegin(); day != employee.dayMinutes.cend(); ++day) {
            if (day.value() <= 0)
                continue;
            if (day.value() > 23 * 60 + 59) {
                return {QByteArray(),
                        u"Employee %1 worked %2:%3 on %4, more than the 23:59 QuickBooks takes "
                        "for one day; check that day's time records. Nothing was written."_s
                            .arg(who(employee))
                            .arg(day.value() / 60)
                            .arg(day.value() % 60, 2, 10, QChar(u'0'))
                            .arg(day.key().toString(u"dd/MM/yyyy"_s))};
            }
            text += u"TIMEACT\t%1\t\t%2\t\t\t%3:%4\t\t\t0\r\n"_s.arg(
                day.key().toString(u"MM/dd/yy"_s),
                name,
                QString::number(day.value() / 60),
                u"%1"_s.arg(day.value() % 60, 2, 10, QChar(u'0')));
        }
    }
    return {text.toUtf8(), QString()};
}

} // namespace

double PayrollEmployee::hours(const QString &code) const
{
    for (const PayLine &line : lines) {
        if (line.code == code)
            return line.hours;
    }
    return 0;
}

QString PayrollEmployee::name() const
{
    return (firstName.trimmed() + u' ' + lastName.trimmed()).trimmed();
}

QString payrollFormatName(PayrollFormat format)
{
    switch (format) {
    case PayrollFormat::Generic:
        return u"generic"_s;
    case PayrollFormat::Gusto:
        return u"gusto"_s;
    case PayrollFormat::Adp:
        return u"adp"_s;
    case PayrollFormat::QuickBooks:
        return u"quickbooks"_s;
    }
    return QString();
}

std::optional<PayrollFormat> payrollFormat(const QString &name)
{
    for (const PayrollFormat format : payrollFormats()) {
        if (payrollFormatName(format) == name)
            return format;
    }
    return std::nullopt;
}

QList<PayrollFormat> payrollFormats()
{
    return {PayrollFormat::Generic,
            PayrollFormat::Gusto,
            PayrollFormat::Adp,
            PayrollFormat::QuickBooks};
}

QString payrollFormatTitle(PayrollFormat format)
{
    switch (format) {
    case PayrollFormat::Generic:
        return u"Generic CSV"_s;
    case PayrollFormat::Gusto:
        return u"Gusto hours CSV"_s;
    case PayrollFormat::Adp:
        return u"ADP Workforce Now pay data (EPI)"_s;
    case PayrollFormat::QuickBooks:
        return u"QuickBooks Desktop timer activities (IIF)"_s;
    }
    return QString();
}

bool needsPayrollKey(PayrollFormat format)
{
    return format != PayrollFormat::QuickBooks;
}

bool needsDays(PayrollFormat format)
{
    return format == PayrollFormat::QuickBooks;
}

bool collectPayroll(Database &db,
                    const QList<ReportEmployee> &employees,
                    const QDate &from,
                    const QDate &to,
                    bool withDays,
                    PayrollData *data,
                    QString *reason)
{
    data->from = from;
    data->to = to;
    data->employees.clear();

    const QStringList columns = summaryColumns();
    const auto column = [&columns](const QVariantList &row, const QString &name) {
        const qsizetype i = columns.indexOf(name);
        return i >= 0 && i < row.size() ? row[i] : QVariant();
    };
    QList<PayrollEmployee> collected;
    const RowSink take = [&](const QVariantList &row, QString *) {
        PayrollEmployee employee;
        employee.empId = column(row, u"emp_id"_s).toString();
        const auto line = [&](const QString &code,
                              const QString &hours,
                              const QString &rate,
                              const QString &amount) {
            const QVariant paid = column(row, amount);
            PayLine pay{code, column(row, hours).toDouble(), column(row, rate), std::nullopt};
            if (!paid.isNull())
                pay.amountCents = Money::cents(paid.toDouble());
            return pay;
        };
        employee.lines << line(Regular, u"regular"_s, u"wage"_s, u"reg_earnings"_s)
                       << line(Overtime, u"ot"_s, u"ot_wage"_s, u"ot_earnings"_s);
        // Double time where the summary run has it.
        if (columns.contains(u"dt"_s))
            employee.lines << line(DoubleTime, u"dt"_s, u"dt_wage"_s, u"dt_earnings"_s);
        collected << employee;
        return true;
    };
    const RunResult run = runSummary(db, employees, from, to, take);
    if (!run.ok()) {
        *reason = run.reason();
        return false;
    }

    PeriodRecords reader(db);
    for (PayrollEmployee &employee : collected) {
        Recordset rs(db);
        if (!openEmployeesById(rs, employee.empId)) {
            *reason = rs.errorString();
            return false;
        }
        rs.moveFirst();
        // Exactly that ID, as the summary run read it.
        if (!rs.find(u"emp_id"_s, employee.empId)) {
            *reason = u"there is no employee with the ID \"%1\""_s.arg(employee.empId);
            return false;
        }
        employee.firstName = rs.value(u"emp_fname"_s).toString().trimmed();
        employee.lastName = rs.value(u"emp_lname"_s).toString().trimmed();
        employee.middleName = rs.value(u"emp_mname"_s).toString().trimmed();
        employee.payrollKey = rs.value(u"payroll_key"_s).toString().trimmed();
        if (!withDays)
            continue;
        std::vector<TimeRecord> records;
        if (!reader.read(employee.empId, from, to, &records, reason))
            return false;
        for (const TimeRecord &record : records) {
            for (int pair = 0; pair < 3; ++pair) {
                // As in the summary: an incomplete pair adds nothing.
                const WorkPair worked
                    = pairRule(record.times[2 * pair], record.times[2 * pair + 1]);
                if (worked.outcome == PairOutcome::Counted)
                    employee.dayMinutes[record.day] += int(std::llround(worked.hours.hours * 60.0));
            }
        }
    }
    data->employees = collected;
    return true;
}

PayrollFile
writePayroll(PayrollFormat format, const PayrollData &data, const PayrollExportOptions &options)
{
    if (format != PayrollFormat::Adp && needsPayrollKey(format)) {
        if (const QString refusal = refuseWithoutKeys(format, data); !refusal.isEmpty())
            return {QByteArray(), refusal};
    }
    switch (format) {
    case PayrollFormat::Generic:
        return writeGeneric(data, options);
    case PayrollFormat::Gusto:
        return writeGusto(data);
    case PayrollFormat::Adp:
        return writeAdp(data, options);
    case PayrollFormat::QuickBooks:
        return writeQuickBooks(data);
    }
    return {QByteArray(), u"unknown payroll format"_s};
}

QString payrollFileName(PayrollFormat format,
                        const QDate &from,
                        const QDate &to,
                        const PayrollExportOptions &options)
{
    const QString period = u"%1-to-%2"_s.arg(from.toString(Qt::ISODate), to.toString(Qt::ISODate));
    switch (format) {
    case PayrollFormat::Generic:
        return u"payroll-generic-%1.csv"_s.arg(period);
    case PayrollFormat::Gusto:
        return u"payroll-gusto-%1.csv"_s.arg(period);
    case PayrollFormat::Adp:
        // ADP takes the file by this name: PR, the company code, EPI.
        return u"PR%1EPI.csv"_s.arg(
            isCompanyCode(options.adpCompanyCode) ? options.adpCompanyCode.toUpper() : u"XXX"_s);
    case PayrollFormat::QuickBooks:
        return u"payroll-quickbooks-%1.iif"_s.arg(period);
    }
    return QString();
}
