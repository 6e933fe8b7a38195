#include "timerecords.h"

#include "database.h"
#include "failure.h"
#include "recordset.h"
#include "schema.h"

#include <QSqlError>
#include <QSqlQuery>

#include <algorithm>

using namespace Qt::StringLiterals;

bool readTimeRecords(Database &db,
                     const QDate &from,
                     const QDate &to,
                     std::vector<KeyedTimeRecord> *records,
                     QString *errorString)
{
    records->clear();
    if (!db.isOpen())
        return fail(errorString, u"The database is not open"_s);
    QSqlQuery query(db.connection());
    query.setForwardOnly(true);
    if (!query.prepare(u"SELECT row_key, emp_id, rsdate, in1, out1, in2, out2, in3, out3 "
                       "FROM timesheet WHERE rsdate >= ? AND rsdate <= ?"_s))
        return fail(errorString, query.lastError().text());
    query.addBindValue(from.toString(Qt::ISODate));
    query.addBindValue(to.toString(Qt::ISODate));
    if (!query.exec())
        return fail(errorString, query.lastError().text());
    while (query.next()) {
        KeyedTimeRecord record;
        record.key = query.value(0).toLongLong();
        record.empId = query.value(1).toString();
        record.day = QDate::fromString(query.value(2).toString(), Qt::ISODate);
        for (int i = 0; i < Schema::SlotCount; ++i) {
            const QVariant value = query.value(3 + i);
            record.times[i] = value.isNull() ? QVariant() : QVariant(value.toString());
        }
        records->push_back(std::move(record));
    }
    if (query.lastError().isValid())
        return fail(errorString, query.lastError().text());
    // Ordered here, by the ID exactly as stored: the database compares IDs without letter
    // case, and A12 and a12 are two employees.
    std::sort(
        records->begin(), records->end(), [](const KeyedTimeRecord &a, const KeyedTimeRecord &b) {
            if (a.empId != b.empId)
                return a.empId < b.empId;
            if (a.day != b.day)
                return a.day < b.day;
            return a.key < b.key;
        });
    return true;
}

bool openTimeRecordsOfPeriod(Recordset &rows,
                             const QString &empId,
                             const QDate &from,
                             const QDate &to)
{
    return rows.openTable(
        u"timesheet"_s, u"emp_id = ? AND rsdate >= ? AND rsdate <= ?"_s, {empId, from, to});
}
