#pragma once

#include <QDate>
#include <QString>
#include <QVariant>

#include <array>
#include <vector>

class Database;
class Recordset;

// A time record with its row key, as the checks before payroll read them.
struct KeyedTimeRecord
{
    qint64 key = 0;
    QString empId;
    QDate day;
    // in1, out1, in2, out2, in3, out3 as stored; NULL as a null QVariant.
    std::array<QVariant, 6> times;
};

// Every employee's time records dated from `from` to `to`, both included, ordered by the
// employee ID (exactly, letter case counting), day and key. False with the reason when they cannot
// be read.
bool readTimeRecords(Database &db,
                     const QDate &from,
                     const QDate &to,
                     std::vector<KeyedTimeRecord> *records,
                     QString *errorString);

// Opens `rows` on the time records whose ID equals `empId` as the database compares texts,
// dated from `from` to `to`, both included.
bool openTimeRecordsOfPeriod(Recordset &rows,
                             const QString &empId,
                             const QDate &from,
                             const QDate &to);
