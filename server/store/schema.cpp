#include "schema.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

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

namespace {

QString columnSql(const Column &column)
{
    switch (column.kind) {
    case Kind::Text:
    case Kind::LongText:
        return column.name + u" TEXT COLLATE NOCASE"_s;
    case Kind::Date:
        // Only a real calendar day in ISO form gets in, so text order is date order.
        return column.name + u" TEXT COLLATE NOCASE CHECK ("_s + column.name + u" IS NULL OR "_s
               + column.name + u" IS date("_s + column.name + u"))"_s;
    case Kind::Number:
        return column.name + u" REAL"_s;
    case Kind::Integer:
        return column.name + u" INTEGER CHECK ("_s + column.name + u" IS NULL OR "_s + column.name
               + u" BETWEEN -2147483648 AND 2147483647)"_s;
    }
    return column.name;
}

} // namespace

bool create(QSqlDatabase &db, const QString &adminPassword, QString *errorString)
{
    QStringList statements;
    for (const Table &t : tables()) {
        // A key that is never handed out twice, so a snapshot's row key can only ever name the
        // row it was read from.
        QStringList columns{u"row_key INTEGER PRIMARY KEY AUTOINCREMENT"_s};
        for (const Column &c : t.columns)
            columns << columnSql(c);
        statements << u"CREATE TABLE "_s + t.name + u" ("_s + columns.join(u", "_s) + u") STRICT"_s;
    }
    statements << u"CREATE INDEX employee_emp_id ON employee (emp_id)"_s
               << u"CREATE INDEX timesheet_emp_id_rsdate ON timesheet (emp_id, rsdate)"_s;

    QSqlQuery query(db);
    auto fail = [&](const QSqlQuery &q) {
        if (errorString)
            *errorString = q.lastError().text();
        QSqlQuery(db).exec(u"ROLLBACK"_s);
        return false;
    };
    if (!query.exec(u"BEGIN IMMEDIATE"_s))
        return fail(query);
    for (const QString &statement : std::as_const(statements)) {
        if (!query.exec(statement))
            return fail(query);
    }
    if (!query.prepare(u"INSERT INTO admin (password) VALUES (?)"_s))
        return fail(query);
    query.addBindValue(adminPassword);
    if (!query.exec())
        return fail(query);
    if (!query.exec(u"COMMIT"_s))
        return fail(query);
    return true;
}

} // namespace Schema
