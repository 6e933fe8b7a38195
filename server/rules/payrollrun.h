#pragma once

#include "paycalc.h"
#include "payrollrule.h"
#include "payrules.h"

#include <QDate>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <memory>
#include <optional>

class Database;
class Recordset;

// The two payroll runs, window-free: the report windows store their rows in the work tables
// `details` and `summary`; horaline-admin prints them. Both get the same rows from here.
// All member functions are to be called from the thread that owns the database (the UI thread).

// An employee chosen for a report: the ID as the list shows it, and the list's name text.
struct ReportEmployee
{
    QString id;
    QString name;
};

enum class RunStatus {
    Done,
    IncompletePair, // details only: an in time without a usable out time
    NoEmployee,     // summary: no `employee` row with the ID
    NoRegularWage,  // summary: the employee's `reg_wage` is NULL
    DatabaseError,  // reading or storing failed
};

struct RunResult
{
    RunStatus status = RunStatus::Done;
    // The employee the run stopped at (not for Done).
    QString empId;
    QString name;
    // The day of the record with the incomplete pair.
    QDate day;
    // The database's reason, for DatabaseError.
    QString errorString;
    // Some employee of the run follows rules other than "part" on a day of the period: the
    // report shows double time and the split of each day.
    bool doubleTime = false;

    bool ok() const { return status == RunStatus::Done; }
    // One line naming the employee and what is wrong, for a box or standard error.
    QString reason() const;
};

// Receives each row in the column order of the work table; false with a reason stops the run.
using RowSink = std::function<bool(const QVariantList &row, QString *errorString)>;

// What the detailed report shows besides its rows.
struct DetailTotals
{
    bool hasEmployee = false;
    QString empId;
    QString name;
    PeriodHours hours;       // sums of the stored rows, rounded to four places
    bool wagesFound = false; // the `employee` row was read
    QVariant regWage;        // null when missing or NULL
    QVariant otWage;
    QVariant dtWage;   // as paid: twice the regular wage when the employee has none of its own
    Earnings earnings; // each product null when its wage is; total null then too
    bool doubleTime = false; // as RunResult::doubleTime
};

// Column names of the work tables, in their order; the double-time columns (and the detail's
// reasons) only for a run that shows double time.
QStringList detailColumns(bool doubleTime = false);
QStringList summaryColumns(bool doubleTime = false);

// The employees with the IDs `ids`, each exactly (letter case and blanks counting), in that
// order; or every `employee` row in table order when none is given. The names as
// employeeName() makes them. False with a reason naming an ID no employee has, or the
// database's.
bool reportEmployees(Database &db,
                     const QStringList &ids,
                     QList<ReportEmployee> *employees,
                     QString *errorString);

// The first name, a blank and the last name; a NULL part counts as empty text.
QString employeeName(const QVariant &firstName, const QVariant &lastName);

// The detailed report's rows for `employee` (none when no list row was checked): one row per
// counted pair, records in the order read, within one pair 1, 2, 3. Stops at an incomplete
// pair after the rows of the pairs before it went to `sink`. `totals` gets the sums and wages
// when the rows are all done.
// The pay rules are `rules`, or those the database holds when none are given. On the days the
// employee follows rules other than "part" the rows are the pairs of each day in the order
// worked, each with its double time and its reasons.
RunResult runDetail(Database &db,
                    const std::optional<ReportEmployee> &employee,
                    const QDate &from,
                    const QDate &to,
                    const RowSink &sink,
                    DetailTotals *totals,
                    const PayRulesInForce *rules = nullptr);

// The summary report's rows, one per employee in the order given. An incomplete pair adds
// nothing. Stops at an employee without an `employee` row or without a regular wage. When the
// result says the run shows double time, each row ends with its double-time columns (dt,
// dt_wage as paid, dt_earnings). The pay rules as for runDetail.
RunResult runSummary(Database &db,
                     const QList<ReportEmployee> &employees,
                     const QDate &from,
                     const QDate &to,
                     const RowSink &sink,
                     const PayRulesInForce *rules = nullptr);

// A worked week of an employee under `rules`, for every day of it: the workweek (weeks from
// `weekStart`) that holds `day`, read from the database. False with the reason when the records
// cannot be read.
bool workedWeek(Database &db,
                const QString &empId,
                const QDate &day,
                const PayRuleSet &rules,
                Qt::DayOfWeek weekStart,
                PayComputation *week,
                QString *errorString);
// The same with the rules in force each day, and their workweek.
bool workedWeek(Database &db,
                const QString &empId,
                const QDate &day,
                const PayRulesInForce &rules,
                PayComputation *week,
                QString *errorString);

// The hours of each paid day of `empId` from `from` to `to` under the rules in force each day,
// as the reports count them (the earlier days of From's workweek count toward it). False with
// the reason when the records cannot be read.
bool paidDays(Database &db,
              const QString &empId,
              const QDate &from,
              const QDate &to,
              const PayRulesInForce &rules,
              QHash<QDate, PayHours> *days,
              QString *errorString);

// The rows a run stored in its work table, in the order stored, without the run's key.
struct StoredRows
{
    QStringList columns;
    QList<QVariantList> rows;
};

// A work table written through a Recordset: emptied of earlier runs' rows, then filled row by
// row under a key of this run's own, and read back by that key, so that a report shows its own
// rows even while another server runs one into the same table.
class WorkTable
{
public:
    WorkTable(Database &db, const QString &table);
    ~WorkTable();

    // Deletes every row of the table.
    bool clear();
    // Appends and stores one row given in the table's column order.
    bool append(const QVariantList &row);
    // The rows this run appended.
    bool read(StoredRows *stored);
    QString errorString() const { return mErrorString; }

    // A sink that appends to this table.
    RowSink sink();

private:
    Database &mDb;
    QString mTable;
    QString mRunKey;
    QString mErrorString;
    QStringList mColumns;
    std::unique_ptr<Recordset> mRows;
};

// Runs `run` into the work table `table` (emptied first) in one transaction, committed whatever
// the run's outcome, and reads back the rows it stored into `stored`. `failure` gets the reason
// when the table could not be written, read or committed; the run's result is returned as is.
RunResult runIntoWorkTable(Database &db,
                           const QString &table,
                           const std::function<RunResult(const RowSink &)> &run,
                           StoredRows *stored,
                           QString *failure);
