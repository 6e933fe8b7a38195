#include "employeerecords.h"

#include "store/database.h"
#include "store/employeerows.h"

#include <cmath>

using namespace Qt::StringLiterals;

namespace {

using Outcome = EmployeeAnswer::Outcome;

const QString NotSavedText = u"The Employee Record Could Not Be Saved"_s;

EmployeeAnswer refuse(Outcome outcome,
                      const QString &text,
                      const QString &detail = QString(),
                      const QString &column = QString())
{
    return EmployeeAnswer{outcome, text, detail, column};
}

// The same test the store applies to a number handed over as text, so a wage is refused by its
// field's name before anything is written. An empty text is no wage: stored as NULL it would
// leave the employee out of the summary.
bool isNumberText(const QString &text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return false;
    bool ok = false;
    const double value = trimmed.toDouble(&ok);
    return ok && std::isfinite(value);
}

} // namespace

EmployeeRecords::EmployeeRecords(Database &db)
    : mDb(db)
    , mRecords(db)
{}

const QList<EmployeeColumn> &EmployeeRecords::columns()
{
    using enum EmployeeForm;
    static const QList<EmployeeColumn> all{
        {u"emp_id"_s, u"Employee ID"_s, Trimmed},
        {u"emp_lname"_s, u"Last Name"_s, Trimmed},
        {u"emp_fname"_s, u"First Name"_s, Trimmed},
        {u"emp_mname"_s, u"Middle Name"_s, Trimmed},
        {u"emp_sex"_s, u"Sex"_s, Choice},
        {u"emp_dob"_s, u"Date of Birth"_s, Day},
        {u"emp_apt"_s, u"Appartment"_s, AsTyped},
        {u"emp_address"_s, u"Address"_s, AsTyped},
        {u"city"_s, u"City"_s, AsTyped},
        {u"emp_state"_s, u"State"_s, AsTyped},
        {u"zip"_s, u"Zip"_s, AsTyped},
        {u"emp_home_phone"_s, u"Home Phone"_s, AsTyped},
        {u"emp_work_phone"_s, u"Work Phone"_s, AsTyped},
        {u"emp_cp"_s, u"Mobile Phone"_s, AsTyped},
        {u"sss"_s, u"Social Security"_s, AsTyped},
        {u"Job_Description"_s, u"Job Definition && Responsibilities"_s, AsTyped},
        {u"reg_wage"_s, u"Regular Wage"_s, Number},
        {u"ot_wage"_s, u"Overtime Wage"_s, Number},
        // Blank: twice the regular wage.
        {u"dt_wage"_s, u"Double Time Wage"_s, OptionalNumber},
        {u"date_hired"_s, u"Date Hired"_s, Day},
        {u"status"_s, u"Current Status"_s, Flag},
        {u"Notes"_s, u"Notes"_s, AsTyped},
        {u"payroll_key"_s, u"Payroll Key"_s, Trimmed},
    };
    return all;
}

bool EmployeeRecords::open()
{
    return mDb.isOpen() && mRecords.openTable(u"employee"_s, QString(), {}, Recordset::Fetch::Lazy);
}

bool EmployeeRecords::find(const QString &empId)
{
    return mRecords.find(u"emp_id"_s, empId);
}

QStringList EmployeeRecords::choices(const QString &column)
{
    if (column == u"emp_sex"_s)
        return {u"Male"_s, u"Female"_s};
    return {};
}

EmployeeAnswer EmployeeRecords::checkValues(const QVariantMap &typed, const QDate &today)
{
    // Two blanks or a tab are no ID: trimmed, they would be stored as an empty one.
    if (typed.value(u"emp_id"_s).toString().trimmed().isEmpty())
        return refuse(Outcome::Missing, u"Employee ID Empty"_s, QString(), u"emp_id"_s);
    const QString sex = typed.value(u"emp_sex"_s).toString();
    if (!sex.isEmpty() && !choices(u"emp_sex"_s).contains(sex)) {
        return refuse(Outcome::BadValue,
                      u"Sex Must Be Male, Female or Left Empty"_s,
                      QString(),
                      u"emp_sex"_s);
    }
    const QDate born = typed.value(u"emp_dob"_s).toDate();
    if (born.isValid() && born >= today) {
        return refuse(Outcome::BadValue,
                      u"Date of Birth Must Be a Past Date"_s,
                      u"Enter the day the employee was born, or leave it empty."_s,
                      u"emp_dob"_s);
    }
    for (const QString &column : {u"reg_wage"_s, u"ot_wage"_s}) {
        if (isNumberText(typed.value(column).toString()))
            continue;
        const QString label = column == u"reg_wage"_s ? u"Regular Wage"_s : u"Overtime Wage"_s;
        return refuse(Outcome::NotANumber,
                      u"%1 Must Be a Number, Such as 12.50"_s.arg(label),
                      QString(),
                      column);
    }
    const QString doubleTime = typed.value(u"dt_wage"_s).toString();
    if (!doubleTime.trimmed().isEmpty() && !isNumberText(doubleTime)) {
        return refuse(Outcome::NotANumber,
                      u"Double Time Wage Must Be a Number, Such as 25.00"_s,
                      u"Leave it blank to pay twice the regular wage."_s,
                      u"dt_wage"_s);
    }
    return {};
}

EmployeeAnswer EmployeeRecords::checkIdFree(const QString &id, qint64 ownRow)
{
    Recordset holders(mDb);
    if (!openEmployeesAnyCase(mDb, holders, u"emp_id"_s, id))
        return refuse(Outcome::NotSaved, NotSavedText, holders.errorString());
    for (holders.moveFirst(); !holders.eof(); holders.moveNext()) {
        const QString held = holders.value(u"emp_id"_s).toString();
        if (holders.rowKey() == ownRow)
            continue;
        QString name = (holders.value(u"emp_fname"_s).toString() + u' '
                        + holders.value(u"emp_lname"_s).toString())
                           .trimmed();
        if (name.isEmpty())
            name = u"Another Employee"_s;
        if (held != id)
            name += u" as \"%1\""_s.arg(held);
        return refuse(Outcome::IdInUse,
                      u"Employee ID \"%1\" Is Already Used by %2"_s.arg(id, name),
                      u"Each employee needs an ID of their own; IDs that differ only in "
                      "letter case count as the same. Please enter another ID."_s,
                      u"emp_id"_s);
    }
    return {};
}

void EmployeeRecords::writeColumns(const QVariantMap &typed)
{
    for (const EmployeeColumn &column : columns()) {
        const QVariant given = typed.value(column.column);
        const QString text = given.toString();
        QVariant value;
        switch (column.form) {
        case EmployeeForm::Trimmed:
            value = text.trimmed();
            break;
        case EmployeeForm::AsTyped:
            value = text.trimmed().isEmpty() ? QString(u""_s) : text;
            break;
        case EmployeeForm::Choice:
            value = text.isEmpty() ? QString(u""_s) : text;
            break;
        case EmployeeForm::Day:
            value = given.toDate().isValid() ? QVariant(given.toDate()) : QVariant();
            break;
        case EmployeeForm::Number:
            value = text;
            break;
        case EmployeeForm::OptionalNumber:
            value = text.trimmed().isEmpty() ? QVariant() : QVariant(text.trimmed());
            break;
        case EmployeeForm::Flag:
            value = given.toBool() ? 1 : 0;
            break;
        }
        mRecords.setValue(column.column, value);
    }
}

EmployeeAnswer EmployeeRecords::storeCurrent(Transaction &transaction)
{
    if (!transaction.isActive()) {
        mRecords.cancelUpdate();
        return refuse(Outcome::NotSaved, NotSavedText, transaction.errorString());
    }
    if (!mRecords.store()) {
        const QString failed = mRecords.failedColumn();
        const QString reason = mRecords.errorString();
        // Drops the unsaved row or change.
        mRecords.cancelUpdate();
        QString label;
        for (const EmployeeColumn &column : columns()) {
            if (column.column.compare(failed, Qt::CaseInsensitive) == 0)
                label = column.label;
        }
        return refuse(Outcome::NotSaved,
                      label.isEmpty() ? NotSavedText : u"%1 Could Not Be Saved"_s.arg(label),
                      reason);
    }
    if (!transaction.commit()) {
        // Rolled back: the snapshot takes the row as the table holds it again.
        mRecords.refresh();
        return refuse(Outcome::NotSaved, NotSavedText, transaction.errorString());
    }
    return {};
}

EmployeeAnswer EmployeeRecords::add(const QVariantMap &typed, const QDate &today)
{
    const QString id = typed.value(u"emp_id"_s).toString();
    if (id.trimmed().isEmpty())
        return refuse(Outcome::Missing, u"Employee ID Empty"_s);
    if (typed.value(u"emp_lname"_s).toString().isEmpty())
        return refuse(Outcome::Missing, u"Employee Last Name Empty"_s);
    if (typed.value(u"emp_fname"_s).toString().isEmpty())
        return refuse(Outcome::Missing, u"Employee First Name Empty"_s);
    if (EmployeeAnswer values = checkValues(typed, today); !values.ok())
        return values;

    // Held from the look for the ID to the write, also against another server.
    Transaction transaction(mDb);
    if (transaction.isActive() && !mDb.lockEmployeeId(id.trimmed()))
        return refuse(Outcome::NotSaved, NotSavedText, mDb.errorString());
    if (EmployeeAnswer free = checkIdFree(id.trimmed(), 0); !free.ok())
        return free;
    mRecords.addNew();
    writeColumns(typed);
    return storeCurrent(transaction);
}

EmployeeAnswer EmployeeRecords::update(const QVariantMap &typed, const QDate &today)
{
    if (!mRecords.hasCurrent())
        return refuse(Outcome::NoRecord, u"There Is No Employee Record to Update"_s);
    if (EmployeeAnswer values = checkValues(typed, today); !values.ok())
        return values;
    Transaction transaction(mDb);
    const QString id = typed.value(u"emp_id"_s).toString().trimmed();
    if (id != mRecords.value(u"emp_id"_s).toString()) {
        if (transaction.isActive() && !mDb.lockEmployeeId(id))
            return refuse(Outcome::NotSaved, NotSavedText, mDb.errorString());
        if (EmployeeAnswer free = checkIdFree(id, mRecords.rowKey()); !free.ok())
            return free;
    }
    writeColumns(typed);
    return storeCurrent(transaction);
}
