#include "periodrecords.h"

#include "database.h"
#include "engine.h"
#include "textforms.h"

#include <QSqlError>
#include <QSqlQuery>

using namespace Qt::StringLiterals;

PeriodRecords::PeriodRecords(Database &db)
    : mDb(db)
{}

bool PeriodRecords::read(const QString &empId,
                         const QDate &from,
                         const QDate &to,
                         std::vector<TimeRecord> *records,
                         QString *errorString)
{
    records->clear();
    auto fail = [&](const QString &reason) {
        if (errorString)
            *errorString = reason;
        return false;
    };
    if (!mDb.isOpen())
        return fail(u"The database is not open"_s);
    bool supported = false;
    QString engineReason;
    if (mDb.engine().readPeriod(mDb.connection(),
                                empId,
                                TextForms::storedDay(from),
                                TextForms::storedDay(to),
                                records,
                                &supported,
                                &engineReason)) {
        // The engine compares IDs ignoring letter case; "p1" is another employee than "P1".
        std::erase_if(*records, [&](const TimeRecord &record) { return record.empId != empId; });
        return true;
    }
    if (supported) {
        records->clear();
        return fail(engineReason);
    }
    // Days are stored in ISO form, so the bound ISO days compare as calendar days.
    QSqlQuery *query
        = mDb.statement(u"SELECT emp_id, rsdate, in1, out1, in2, out2, in3, out3 FROM timesheet "
                        "WHERE emp_id = ? AND rsdate >= ? AND rsdate <= ?"_s);
    if (!query)
        return fail(mDb.errorString());
    query->bindValue(0, empId);
    query->bindValue(1, TextForms::storedDay(from));
    query->bindValue(2, TextForms::storedDay(to));
    if (!query->exec())
        return fail(query->lastError().text());
    while (query->next()) {
        TimeRecord record;
        record.empId = query->value(0).toString();
        // The comparison in the query ignores letter case; "p1" is another employee than "P1".
        if (record.empId != empId)
            continue;
        record.day = TextForms::parseStoredDay(query->value(1).toString());
        for (int i = 0; i < 6; ++i) {
            const QVariant slot = query->value(2 + i);
            // NULL is an empty slot; every stored value is text.
            if (!slot.isNull())
                record.times[i] = slot.toString();
        }
        records->push_back(std::move(record));
    }
    const bool failed = query->lastError().isValid();
    const QString reason = query->lastError().text();
    query->finish();
    return failed ? fail(reason) : true;
}

bool ReadPeriodRecords(Database &db,
                       const QString &empId,
                       const QDate &from,
                       const QDate &to,
                       std::vector<TimeRecord> *records,
                       QString *errorString)
{
    PeriodRecords reader(db);
    return reader.read(empId, from, to, records, errorString);
}
