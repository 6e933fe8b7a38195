#include "schema.h"

#include "textforms.h"

using namespace Qt::StringLiterals;

namespace Schema {

int Table::indexOf(const QString &column) const
{
    for (int i = 0; i < columns.size(); ++i) {
        if (columns[i].name.compare(column, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

const QList<Table> &tables()
{
    static const QList<Table> all = {
        {u"employee"_s,
         {
             {u"emp_id"_s, Kind::Text},
             {u"emp_lname"_s, Kind::Text},
             {u"emp_fname"_s, Kind::Text},
             {u"emp_mname"_s, Kind::Text},
             {u"emp_sex"_s, Kind::Text},
             {u"emp_dob"_s, Kind::Date},
             {u"emp_apt"_s, Kind::Text},
             {u"emp_address"_s, Kind::Text},
             {u"city"_s, Kind::Text},
             {u"emp_state"_s, Kind::Text},
             {u"zip"_s, Kind::Text},
             {u"emp_home_phone"_s, Kind::Text},
             {u"emp_work_phone"_s, Kind::Text},
             {u"emp_cp"_s, Kind::Text},
             {u"sss"_s, Kind::Text},
             {u"Job_Description"_s, Kind::LongText},
             {u"reg_wage"_s, Kind::Number},
             {u"ot_wage"_s, Kind::Number},
             {u"date_hired"_s, Kind::Date},
             {u"status"_s, Kind::Integer},
             {u"Notes"_s, Kind::LongText},
             // Blank: twice the regular wage.
             {u"dt_wage"_s, Kind::Number, true},
             // The payroll service's own number for the employee, for its import files.
             {u"payroll_key"_s, Kind::Text, true},
         }},
        {u"timesheet"_s,
         {
             {u"emp_id"_s, Kind::Text},
             {u"rsdate"_s, Kind::Date},
             {u"in1"_s, Kind::Text},
             {u"out1"_s, Kind::Text},
             {u"in2"_s, Kind::Text},
             {u"out2"_s, Kind::Text},
             {u"in3"_s, Kind::Text},
             {u"out3"_s, Kind::Text},
         }},
        {u"Terminal"_s, {{u"ip"_s, Kind::Text}}},
        {u"admin"_s, {{u"password"_s, Kind::Text}}},
        {u"details"_s,
         {
             {u"in1"_s, Kind::Text},
             {u"out1"_s, Kind::Text},
             {u"rsdate"_s, Kind::Date},
             {u"emp_id"_s, Kind::Text},
             {u"work_hours"_s, Kind::Number},
             {u"rsot"_s, Kind::Number},
             {u"regular"_s, Kind::Number},
             {u"dt"_s, Kind::Number, true},
             {u"reasons"_s, Kind::Text, true},
             {QLatin1StringView(WorkRunColumn), Kind::Text, true},
         }},
        {u"summary"_s,
         {
             {u"emp_id"_s, Kind::Text},
             {u"emp_name"_s, Kind::Text},
             {u"work_hours"_s, Kind::Number},
             {u"wage"_s, Kind::Number},
             {u"ot_wage"_s, Kind::Number},
             {u"regular"_s, Kind::Number},
             {u"ot"_s, Kind::Number},
             {u"tot_earnings"_s, Kind::Number},
             {u"ot_earnings"_s, Kind::Number},
             {u"reg_earnings"_s, Kind::Number},
             {u"dt"_s, Kind::Number, true},
             {u"dt_wage"_s, Kind::Number, true},
             {u"dt_earnings"_s, Kind::Number, true},
             {QLatin1StringView(WorkRunColumn), Kind::Text, true},
         }},
    };
    return all;
}

const Table *table(const QString &name)
{
    for (const Table &t : tables()) {
        if (t.name.compare(name, Qt::CaseInsensitive) == 0)
            return &t;
    }
    return nullptr;
}

QStringList Log::handIndexStatements()
{
    return {u"CREATE INDEX change_log_hand ON change_log (table_name, row_key) WHERE %1"_s.arg(
                QLatin1StringView(HandChange)),
            u"DROP INDEX IF EXISTS change_log_row"_s};
}

} // namespace Schema

QVariant Schema::fromStored(Kind kind, const QVariant &stored)
{
    if (stored.isNull())
        return QVariant();
    switch (kind) {
    case Schema::Kind::Date:
        return TextForms::parseStoredDay(stored.toString());
    case Schema::Kind::Number:
        return stored.toDouble();
    case Schema::Kind::Integer:
        return stored.toInt();
    case Schema::Kind::Text:
    case Schema::Kind::LongText:
        return stored.toString();
    }
    return stored;
}
