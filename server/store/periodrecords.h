#pragma once

#include <QDate>
#include <QString>
#include <QVariant>

#include <array>
#include <vector>

class Database;

// One `timesheet` row of a pay period.
struct TimeRecord
{
    QString empId;
    QDate day;
    // in1, out1, in2, out2, in3, out3; NULL as a null QVariant.
    std::array<QVariant, 6> times;
};

// Reads employees' time records of a period. Reads only: a plain forward query kept prepared by
// the connection rather than a Recordset, since a summary reads a year of records for every
// employee and needs no snapshot of them.
class PeriodRecords
{
public:
    explicit PeriodRecords(Database &db);

    // The time records of the employee ID `empId` exactly (letter case and blanks counting)
    // dated from `from` to `to`, both days included, in the order
    // the database returns them. False with the reason in `errorString` when they cannot be
    // read.
    bool read(const QString &empId,
              const QDate &from,
              const QDate &to,
              std::vector<TimeRecord> *records,
              QString *errorString);

private:
    Database &mDb;
};

// One employee's records through a PeriodRecords of its own.
bool ReadPeriodRecords(Database &db,
                       const QString &empId,
                       const QDate &from,
                       const QDate &to,
                       std::vector<TimeRecord> *records,
                       QString *errorString);
