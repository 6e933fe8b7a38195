#include "payrollrun.h"

#include "store/database.h"
#include "store/employeerows.h"
#include "store/recordset.h"
#include "store/schema.h"
#include "store/textforms.h"
#include "store/worktables.h"

#include <QUuid>

using namespace Qt::StringLiterals;

namespace {

QStringList columnsOf(const QString &table)
{
    QStringList names;
    if (const Schema::Table *t = Schema::table(table)) {
        for (const Schema::Column &column : t->columns) {
            if (column.name != QLatin1StringView(Schema::WorkRunColumn))
                names << column.name;
        }
    }
    return names;
}

QString who(const QString &empId, const QString &name)
{
    const QString trimmed = name.trimmed();
    return trimmed.isEmpty() ? empId : u"%1 (%2)"_s.arg(empId, trimmed);
}

// Moves to the first `employee` row whose ID is exactly `empId` (letter case counting: "p1" is
// another employee than "P1"), past the last row when there is none; false with the reason when
// it cannot be read.
bool readEmployee(const QString &empId, Recordset &rs, QString *errorString)
{
    if (!openEmployeesById(rs, empId)) {
        *errorString = rs.errorString();
        return false;
    }
    rs.moveFirst();
    rs.find(u"emp_id"_s, empId);
    return true;
}

} // namespace

QString RunResult::reason() const
{
    switch (status) {
    case RunStatus::Done:
        return QString();
    case RunStatus::IncompletePair:
        return u"the time record of %1 of employee %2 has a time-in without a time-out"_s.arg(
            TextForms::day(day), who(empId, name));
    case RunStatus::NoEmployee:
        return u"there is no employee with the ID \"%1\""_s.arg(empId);
    case RunStatus::NoRegularWage:
        return u"employee %1 has no regular wage"_s.arg(who(empId, name));
    case RunStatus::DatabaseError:
        return errorString;
    }
    return QString();
}

QStringList detailColumns()
{
    return columnsOf(u"details"_s);
}

QStringList summaryColumns()
{
    return columnsOf(u"summary"_s);
}

QString employeeName(const QVariant &firstName, const QVariant &lastName)
{
    return firstName.toString() + u' ' + lastName.toString();
}

RunResult runDetail(Database &db,
                    const std::optional<ReportEmployee> &employee,
                    const QDate &from,
                    const QDate &to,
                    const RowSink &sink,
                    DetailTotals *totals)
{
    DetailTotals result;
    RunResult run;
    if (employee) {
        result.hasEmployee = true;
        result.empId = employee->id;
        result.name = employee->name;
        run.empId = employee->id;
        run.name = employee->name;

        std::vector<TimeRecord> records;
        PeriodRecords reader(db);
        if (!reader.read(employee->id, from, to, &records, &run.errorString)) {
            run.status = RunStatus::DatabaseError;
            return run;
        }
        PeriodHours sums;
        for (const TimeRecord &record : records) {
            for (int pair = 0; pair < 3; ++pair) {
                const QVariant &in = record.times[2 * pair];
                const QVariant &out = record.times[2 * pair + 1];
                const WorkPair worked = pairRule(in, out);
                if (worked.outcome == PairOutcome::NotCounted)
                    continue;
                if (worked.outcome == PairOutcome::Incomplete) {
                    run.status = RunStatus::IncompletePair;
                    run.day = record.day;
                    return run;
                }
                const QVariantList row{in,
                                       out,
                                       record.day,
                                       record.empId,
                                       worked.hours.hours,
                                       worked.hours.overtime,
                                       worked.hours.regular};
                if (!sink(row, &run.errorString)) {
                    run.status = RunStatus::DatabaseError;
                    return run;
                }
                sums.add(worked.hours);
            }
        }
        result.hours = sums.rounded();

        // A wage that cannot be had leaves its cells empty; the report still shows.
        Recordset rs(db);
        QString ignored;
        if (readEmployee(employee->id, rs, &ignored) && rs.hasCurrent()) {
            result.wagesFound = true;
            result.regWage = rs.value(u"reg_wage"_s);
            result.otWage = rs.value(u"ot_wage"_s);
        }
    }
    result.earnings = computeEarnings(result.hours, result.regWage, result.otWage);
    if (totals)
        *totals = result;
    return run;
}

RunResult runSummary(Database &db,
                     const QList<ReportEmployee> &employees,
                     const QDate &from,
                     const QDate &to,
                     const RowSink &sink)
{
    QStringList ids;
    ids.reserve(employees.size());
    for (const ReportEmployee &employee : employees)
        ids << employee.id;
    // Sums do not depend on the order of the records, so the store may read them in the
    // order that costs least, all employees at once.
    std::vector<PeriodHours> sums(size_t(employees.size()));
    {
        PeriodRecords reader(db);
        QString errorString;
        const bool read = reader.forEachSeconds(
            ids,
            from,
            to,
            [&sums](qsizetype i, const SlotSeconds &record) {
                for (size_t pair = 0; pair < 3; ++pair) {
                    // An incomplete pair adds nothing here and does not stop the run.
                    const WorkPair worked = pairRule(record[2 * pair], record[2 * pair + 1]);
                    if (worked.outcome == PairOutcome::Counted)
                        sums[size_t(i)].add(worked.hours);
                }
            },
            &errorString);
        if (!read) {
            RunResult run;
            run.status = RunStatus::DatabaseError;
            run.errorString = errorString;
            return run;
        }
    }

    for (qsizetype e = 0; e < employees.size(); ++e) {
        const ReportEmployee &employee = employees[e];
        RunResult run;
        run.empId = employee.id;
        run.name = employee.name;

        Recordset rs(db);
        if (!readEmployee(employee.id, rs, &run.errorString)) {
            run.status = RunStatus::DatabaseError;
            return run;
        }
        if (!rs.hasCurrent()) {
            run.status = RunStatus::NoEmployee;
            return run;
        }
        const QString name = employeeName(rs.value(u"emp_fname"_s), rs.value(u"emp_lname"_s));
        const QVariant regWage = rs.value(u"reg_wage"_s);
        const QVariant otWage = rs.value(u"ot_wage"_s);
        if (regWage.isNull()) {
            run.status = RunStatus::NoRegularWage;
            run.name = name;
            return run;
        }
        const PeriodHours hours = sums[size_t(e)].rounded();
        const Earnings earnings = computeEarnings(hours, regWage, otWage);
        const QVariantList row{employee.id,
                               name,
                               hours.work,
                               regWage,
                               otWage,
                               hours.regular,
                               hours.overtime,
                               earnings.total,
                               earnings.overtime,
                               earnings.regular};
        if (!sink(row, &run.errorString)) {
            run.status = RunStatus::DatabaseError;
            return run;
        }
    }
    return RunResult();
}

WorkTable::WorkTable(Database &db, const QString &table)
    : mDb(db)
    , mTable(table)
    , mRunKey(QUuid::createUuid().toString(QUuid::WithoutBraces))
{}

WorkTable::~WorkTable() = default;

bool WorkTable::clear()
{
    mRows.reset();
    return WorkTables::clear(mDb, mTable, &mErrorString);
}

bool WorkTable::append(const QVariantList &row)
{
    if (!mRows) {
        // Only keys are read: the rows already there are never looked at.
        mRows = std::make_unique<Recordset>(mDb);
        if (!mRows->openTable(mTable, QString(), {}, Recordset::Fetch::Lazy)) {
            mErrorString = mRows->errorString();
            mRows.reset();
            return false;
        }
        mColumns = columnsOf(mTable);
    }
    mRows->addNew();
    for (int i = 0; i < row.size() && i < mColumns.size(); ++i)
        mRows->setValue(mColumns[i], row[i]);
    mRows->setValue(QLatin1StringView(Schema::WorkRunColumn), mRunKey);
    if (!mRows->store()) {
        mErrorString = mRows->errorString();
        mRows->cancelUpdate();
        return false;
    }
    return true;
}

bool WorkTable::read(StoredRows *stored)
{
    Recordset rs(mDb);
    if (!rs.openTable(mTable, QLatin1StringView(Schema::WorkRunColumn) + u" = ?"_s, {mRunKey})) {
        mErrorString = rs.errorString();
        return false;
    }
    StoredRows rows;
    rows.columns = columnsOf(mTable);
    for (rs.moveFirst(); !rs.eof(); rs.moveNext()) {
        QVariantList row;
        for (const QString &column : std::as_const(rows.columns))
            row << rs.value(column);
        rows.rows << row;
    }
    *stored = std::move(rows);
    return true;
}

RowSink WorkTable::sink()
{
    return [this](const QVariantList &row, QString *errorString) {
        if (append(row))
            return true;
        *errorString = mErrorString;
        return false;
    };
}

RunResult runIntoWorkTable(Database &db,
                           const QString &table,
                           const std::function<RunResult(const RowSink &)> &run,
                           StoredRows *stored,
                           QString *failure)
{
    failure->clear();
    RunResult result;
    // One transaction for the whole table, committed whatever the run's outcome: the rows
    // stored before an incomplete pair stay, and a punch waits only for the run, not for a
    // box shown afterwards.
    Transaction transaction(db);
    WorkTable rows(db, table);
    if (!rows.clear()) {
        *failure = rows.errorString();
    } else {
        result = run(rows.sink());
        if (!rows.read(stored))
            *failure = rows.errorString();
    }
    if (transaction.isActive() && !transaction.commit() && failure->isEmpty())
        *failure = transaction.errorString();
    return result;
}
