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

// The columns a report run shows: those added for double time only when it does.
QStringList columnsOf(const QString &table, bool doubleTime)
{
    static const QStringList forDoubleTime{u"dt"_s, u"dt_wage"_s, u"dt_earnings"_s, u"reasons"_s};
    QStringList names;
    if (const Schema::Table *t = Schema::table(table)) {
        for (const Schema::Column &column : t->columns) {
            if (column.name != QLatin1StringView(Schema::WorkRunColumn)
                && (doubleTime || !forDoubleTime.contains(column.name)))
                names << column.name;
        }
    }
    return names;
}

// The rules the run was given, or those the database holds.
const PayRulesInForce *rulesInForce(Database &db,
                                    const PayRulesInForce *given,
                                    std::unique_ptr<PayRulesInForce> *loaded,
                                    QString *errorString)
{
    if (given)
        return given;
    *loaded = loadPayRules(db, errorString);
    return loaded->get();
}

std::vector<PayRecord> payRecords(const std::vector<TimeRecord> &records)
{
    std::vector<PayRecord> input;
    input.reserve(records.size());
    for (const TimeRecord &record : records)
        input.push_back(datedSeconds(record));
    return input;
}

// The double-time wage as paid: the employee's own, or twice the regular wage.
QVariant dtWageAsPaid(const QVariant &regWage, const QVariant &dtWage)
{
    if (!dtWage.isNull() || regWage.isNull())
        return dtWage;
    // Twice the rate as the decimal it shows: 10.333 pays 20.666.
    return regWage.toDouble() * 2;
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

QStringList detailColumns(bool doubleTime)
{
    return columnsOf(u"details"_s, doubleTime);
}

QStringList summaryColumns(bool doubleTime)
{
    return columnsOf(u"summary"_s, doubleTime);
}

QString employeeName(const QVariant &firstName, const QVariant &lastName)
{
    return firstName.toString() + u' ' + lastName.toString();
}

bool reportEmployees(Database &db,
                     const QStringList &ids,
                     QList<ReportEmployee> *employees,
                     QString *errorString)
{
    Recordset rs(db);
    const auto take = [&rs, employees] {
        *employees << ReportEmployee{
            rs.value(u"emp_id"_s).toString(),
            employeeName(rs.value(u"emp_fname"_s), rs.value(u"emp_lname"_s))};
    };
    if (ids.isEmpty()) {
        if (!rs.openTable(u"employee"_s)) {
            *errorString = rs.errorString();
            return false;
        }
        for (rs.moveFirst(); !rs.eof(); rs.moveNext())
            take();
        return true;
    }
    for (const QString &id : ids) {
        if (!openEmployeesById(rs, id)) {
            *errorString = rs.errorString();
            return false;
        }
        rs.moveFirst();
        // Exactly that ID: "p1" is another employee than "P1".
        if (!rs.find(u"emp_id"_s, id)) {
            *errorString = u"there is no employee with the ID \"%1\""_s.arg(id);
            return false;
        }
        take();
    }
    return true;
}

RunResult runDetail(Database &db,
                    const std::optional<ReportEmployee> &employee,
                    const QDate &from,
                    const QDate &to,
                    const RowSink &sink,
                    DetailTotals *totals,
                    const PayRulesInForce *rules)
{
    DetailTotals result;
    RunResult run;
    if (employee) {
        result.hasEmployee = true;
        result.empId = employee->id;
        result.name = employee->name;
        run.empId = employee->id;
        run.name = employee->name;

        std::unique_ptr<PayRulesInForce> loaded;
        const PayRulesInForce *inForce = rulesInForce(db, rules, &loaded, &run.errorString);
        if (!inForce) {
            run.status = RunStatus::DatabaseError;
            return run;
        }
        run.doubleTime = !inForce->partOnly(employee->id, from, to);
        result.doubleTime = run.doubleTime;
        // Under other rules the earlier days of From's workweek count toward its overtime.
        const QDate first = run.doubleTime ? workweekStart(from, inForce->weekStart()) : from;

        std::vector<TimeRecord> records;
        PeriodRecords reader(db);
        if (!reader.read(employee->id, first, to, &records, &run.errorString)) {
            run.status = RunStatus::DatabaseError;
            return run;
        }
        PeriodHours sums;
        if (run.doubleTime) {
            const QString empId = employee->id;
            const PayComputation pay = computePay(
                payRecords(records),
                from,
                to,
                [inForce, &empId](const QDate &day) { return inForce->ruleSetFor(empId, day); },
                inForce->weekStart(),
                true);
            const QDate stop = pay.incomplete.empty() ? QDate() : pay.incomplete.front().day;
            for (const PaidPair &pair : pay.pairs) {
                if (!pair.day.isValid() || pair.day < from)
                    continue;
                if (stop.isValid() && pair.day >= stop)
                    break;
                const TimeRecord &record = records[size_t(pair.record)];
                const QVariantList row{record.times[size_t(2 * pair.pair)],
                                       record.times[size_t(2 * pair.pair + 1)],
                                       record.day,
                                       record.empId,
                                       pair.hours.hours,
                                       pair.hours.overtime,
                                       pair.hours.regular,
                                       pair.hours.doubleTime,
                                       pair.reasons.join(u"; "_s)};
                if (!sink(row, &run.errorString)) {
                    run.status = RunStatus::DatabaseError;
                    return run;
                }
                sums.work += pair.hours.hours;
                sums.regular += pair.hours.regular;
                sums.overtime += pair.hours.overtime;
                sums.doubleTime += pair.hours.doubleTime;
            }
            if (stop.isValid()) {
                run.status = RunStatus::IncompletePair;
                run.day = stop;
                return run;
            }
            records.clear();
        }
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
            result.dtWage = dtWageAsPaid(result.regWage, rs.value(u"dt_wage"_s));
        }
    }
    result.earnings
        = result.doubleTime
              ? computeEarnings(result.hours, result.regWage, result.otWage, result.dtWage)
              : computeEarnings(result.hours, result.regWage, result.otWage);
    if (totals)
        *totals = result;
    return run;
}

RunResult runSummary(Database &db,
                     const QList<ReportEmployee> &employees,
                     const QDate &from,
                     const QDate &to,
                     const RowSink &sink,
                     const PayRulesInForce *rules)
{
    RunResult failed;
    failed.status = RunStatus::DatabaseError;
    std::unique_ptr<PayRulesInForce> loaded;
    const PayRulesInForce *inForce = rulesInForce(db, rules, &loaded, &failed.errorString);
    if (!inForce)
        return failed;

    // Employees on "part" throughout have their pairs summed as the pair rule has it; the
    // others are worked out day by day.
    QStringList ids;
    std::vector<qsizetype> places; // of ids[i] in `employees`
    std::vector<qsizetype> others;
    for (qsizetype e = 0; e < employees.size(); ++e) {
        if (inForce->partOnly(employees[e].id, from, to)) {
            ids << employees[e].id;
            places.push_back(e);
        } else {
            others.push_back(e);
        }
    }
    const bool doubleTime = !others.empty();

    // Sums do not depend on the order of the records, so the store may read them in the
    // order that costs least, all employees at once.
    std::vector<PeriodHours> sums(size_t(employees.size()));
    if (!ids.isEmpty()) {
        PeriodRecords reader(db);
        const bool read = reader.forEachSeconds(
            ids,
            from,
            to,
            [&sums, &places](qsizetype i, const SlotSeconds &record) {
                PeriodHours &sum = sums[size_t(places[size_t(i)])];
                for (size_t pair = 0; pair < 3; ++pair) {
                    // An incomplete pair adds nothing here and does not stop the run.
                    const WorkPair worked = pairRule(record[2 * pair], record[2 * pair + 1]);
                    if (worked.outcome == PairOutcome::Counted)
                        sum.add(worked.hours);
                }
            },
            &failed.errorString);
        if (!read)
            return failed;
    }
    if (!others.empty()) {
        const QDate first = workweekStart(from, inForce->weekStart());
        QStringList otherIds;
        for (qsizetype e : others)
            otherIds << employees[e].id;
        PeriodRecords reader(db);
        const bool read = reader.forEachEmployee(
            otherIds,
            first,
            to,
            [&](qsizetype i, const std::vector<PayRecord> &records, QString *) {
                const QString &empId = otherIds[i];
                // An incomplete pair adds nothing, as above.
                const PayComputation pay = computePay(
                    records,
                    from,
                    to,
                    [inForce, &empId](const QDate &day) { return inForce->ruleSetFor(empId, day); },
                    inForce->weekStart());
                sums[size_t(others[size_t(i)])]
                    = {pay.paid.hours, pay.paid.regular, pay.paid.overtime, pay.paid.doubleTime};
                return true;
            },
            &failed.errorString);
        if (!read)
            return failed;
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
        const QVariant dtWage = dtWageAsPaid(regWage, rs.value(u"dt_wage"_s));
        const PeriodHours hours = sums[size_t(e)].rounded();
        const Earnings earnings = computeEarnings(hours, regWage, otWage, dtWage);
        QVariantList row{employee.id,
                         name,
                         hours.work,
                         regWage,
                         otWage,
                         hours.regular,
                         hours.overtime,
                         earnings.total,
                         earnings.overtime,
                         earnings.regular};
        if (doubleTime)
            row << hours.doubleTime << dtWage << earnings.doubleTime;
        if (!sink(row, &run.errorString)) {
            run.status = RunStatus::DatabaseError;
            return run;
        }
    }
    RunResult done;
    done.doubleTime = doubleTime;
    return done;
}

namespace {

bool computeWeek(Database &db,
                 const QString &empId,
                 const QDate &day,
                 const RulesForDay &rulesFor,
                 Qt::DayOfWeek weekStart,
                 PayComputation *week,
                 QString *errorString)
{
    const QDate first = workweekStart(day, weekStart);
    const QDate last = first.addDays(6);
    std::vector<TimeRecord> records;
    PeriodRecords reader(db);
    if (!reader.read(empId, first, last, &records, errorString))
        return false;
    *week = computePay(payRecords(records), first, last, rulesFor, weekStart, true);
    return true;
}

} // namespace

bool workedWeek(Database &db,
                const QString &empId,
                const QDate &day,
                const PayRuleSet &rules,
                Qt::DayOfWeek weekStart,
                PayComputation *week,
                QString *errorString)
{
    return computeWeek(
        db, empId, day, [&rules](const QDate &) { return rules; }, weekStart, week, errorString);
}

bool workedWeek(Database &db,
                const QString &empId,
                const QDate &day,
                const PayRulesInForce &rules,
                PayComputation *week,
                QString *errorString)
{
    return computeWeek(
        db,
        empId,
        day,
        [&rules, &empId](const QDate &d) { return rules.ruleSetFor(empId, d); },
        rules.weekStart(),
        week,
        errorString);
}

bool paidDays(Database &db,
              const QString &empId,
              const QDate &from,
              const QDate &to,
              const PayRulesInForce &rules,
              QHash<QDate, PayHours> *days,
              QString *errorString)
{
    days->clear();
    std::vector<TimeRecord> records;
    PeriodRecords reader(db);
    if (!reader.read(empId, workweekStart(from, rules.weekStart()), to, &records, errorString))
        return false;
    const PayComputation pay = computePay(
        payRecords(records),
        from,
        to,
        [&rules, &empId](const QDate &day) { return rules.ruleSetFor(empId, day); },
        rules.weekStart());
    for (const PaidDay &day : pay.days) {
        if (day.paid)
            days->insert(day.day, day.hours);
    }
    return true;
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
        mColumns = columnsOf(mTable, true);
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
    rows.columns = columnsOf(mTable, true);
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
