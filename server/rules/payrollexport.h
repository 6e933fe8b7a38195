#pragma once

#include "payrollrun.h"

#include <QByteArray>
#include <QDate>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <optional>

class Database;

// Files of hours per employee and pay code that payroll services import, made from the same
// figures as the summary report. Window-free: the payroll window and horaline-admin share it.
// All functions that take a Database are to be called from the thread that opened it.

// One pay code of one employee: "REG", "OT" or "DT", its hours (four decimals), the rate and
// the amount in cents. A rate the employee lacks is null, and so is its amount.
struct PayLine
{
    QString code;
    double hours = 0;
    QVariant rate;
    std::optional<qint64> amountCents;
};

struct PayrollEmployee
{
    QString empId;
    QString firstName;
    QString lastName;
    QString middleName;
    QString payrollKey; // the payroll service's number for the employee; may be empty
    // REG and OT always; DT when the summary run gives double time.
    QList<PayLine> lines;
    // Minutes worked on each day of the period with any (filled only when asked for).
    QMap<QDate, int> dayMinutes;

    // The hours of a pay code, 0 when the employee has no such line.
    double hours(const QString &code) const;
    // First name, a blank and the last name, trimmed; for messages.
    QString name() const;
};

struct PayrollData
{
    QDate from;
    QDate to;
    QList<PayrollEmployee> employees;
};

enum class PayrollFormat {
    Generic,
    Gusto,
    Adp,
    QuickBooks,
};

// "generic", "gusto", "adp", "quickbooks".
QString payrollFormatName(PayrollFormat format);
std::optional<PayrollFormat> payrollFormat(const QString &name);
QList<PayrollFormat> payrollFormats();
// What a person picks from: "Generic CSV", "Gusto (hours CSV)", ...
QString payrollFormatTitle(PayrollFormat format);
// Whether the format names employees by their payroll key (all but QuickBooks, which matches
// them by name).
bool needsPayrollKey(PayrollFormat format);
// Whether the file needs each day's hours rather than the period's.
bool needsDays(PayrollFormat format);

struct PayrollExportOptions
{
    // The generic file's separator: ',' or ';'. With ';' numbers take a decimal comma, as
    // spreadsheets set to such languages read them.
    QChar delimiter = u',';
    bool byteOrderMark = false;
    // ADP's three-character company code and the batch ID of the pay data (settings).
    QString adpCompanyCode;
    QString adpBatchId;
    // The Hours 3 code the ADP company uses for double time; needed only when there is some.
    QString adpDoubleTimeCode;
};

// The employees' pay lines for the period from the summary run, in the order given; with
// `withDays` also each day's minutes. False with a reason when the run stops (an employee
// without a record or regular wage) or the database cannot be read.
bool collectPayroll(Database &db,
                    const QList<ReportEmployee> &employees,
                    const QDate &from,
                    const QDate &to,
                    bool withDays,
                    PayrollData *data,
                    QString *reason);

// The file's bytes, or why it cannot be made (employees without a payroll key, named; a
// missing ADP setting; a name the format cannot carry). Nothing is to be written then.
struct PayrollFile
{
    QByteArray bytes;
    QString refusal;
    bool ok() const { return refusal.isEmpty(); }
};
PayrollFile
writePayroll(PayrollFormat format, const PayrollData &data, const PayrollExportOptions &options);

// The name to save the file under: ADP's PRcccEPI.csv; the others carry the period, e.g.
// "payroll-generic-2026-12-01-to-2026-12-15.csv".
QString payrollFileName(PayrollFormat format,
                        const QDate &from,
                        const QDate &to,
                        const PayrollExportOptions &options);
