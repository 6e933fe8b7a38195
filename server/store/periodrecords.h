#pragma once

#include <QDate>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <array>
#include <functional>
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

// One time record's six slots (in1, out1, in2, out2, in3, out3) as seconds since midnight
// (TextForms::secondsOfDay), for sums of hours that need no texts: EmptySlot for NULL,
// NotATime for a text that is not a time of day.
using SlotSeconds = std::array<int, 6>;
constexpr int EmptySlot = -2;
constexpr int NotATime = -1;

// A time record's day and its slots as seconds since midnight.
struct DatedSeconds
{
    QDate day;
    SlotSeconds times{};
};

// A TimeRecord's day and slots as DatedSeconds.
DatedSeconds datedSeconds(const TimeRecord &record);

// Reads employees' time records of a period. Reads only: a plain forward query kept prepared by
// the connection rather than a Recordset, since a summary reads a year of records for every
// employee and needs no snapshot of them.
class PeriodRecords
{
public:
    explicit PeriodRecords(Database &db);
    ~PeriodRecords();

    PeriodRecords(const PeriodRecords &) = delete;
    PeriodRecords &operator=(const PeriodRecords &) = delete;

    // The time records of the employee ID `empId` exactly (letter case and blanks counting)
    // dated from `from` to `to`, both days included, in the order
    // the database returns them. False with the reason in `errorString` when they cannot be
    // read.
    bool read(const QString &empId,
              const QDate &from,
              const QDate &to,
              std::vector<TimeRecord> *records,
              QString *errorString);
    // The same records' slots as seconds since midnight.
    bool readSeconds(const QString &empId,
                     const QDate &from,
                     const QDate &to,
                     std::vector<SlotSeconds> *records,
                     QString *errorString);

    // Hands every record of the period of each of `empIds` (the IDs exactly, as readSeconds
    // reads them) to take(i, slots), i being the ID's place in `empIds`, or each of its places
    // when it holds the same ID more than once; in no set order. Read in one pass over the
    // table when most of the table lies in the period and the engine can, employee by
    // employee otherwise. False with the reason in `errorString` when they cannot be read;
    // what was handed on before then is not taken back.
    bool forEachSeconds(const QStringList &empIds,
                        const QDate &from,
                        const QDate &to,
                        const std::function<void(qsizetype, const SlotSeconds &)> &take,
                        QString *errorString);

    // Hands the period's records of each of `empIds` (the IDs exactly, as read reads them),
    // each with its day, to take(i, records), employee after employee in the order of
    // `empIds`; a batch of employees is read ahead together where the engine can. False with
    // the reason in `errorString` when they cannot be read, or when `take` says to stop (it
    // then gives the reason); what was handed on before then is not taken back.
    bool forEachEmployee(
        const QStringList &empIds,
        const QDate &from,
        const QDate &to,
        const std::function<bool(qsizetype, const std::vector<DatedSeconds> &, QString *)> &take,
        QString *errorString);

    // Says whose records readSeconds will be asked for next, in this order, and of which
    // period, so that an engine that reads many employees' records faster together than one
    // at a time can read them ahead. The records are the same either way. Asking for another
    // ID or period than the next one said drops the rest of what was said.
    void expect(const QStringList &empIds, const QDate &from, const QDate &to);

private:
    // The records of the next expected employee from what was read ahead (reading the next
    // batch when needed); false when it must be read on its own.
    bool takeAhead(const QString &empId,
                   const QDate &from,
                   const QDate &to,
                   std::vector<SlotSeconds> *records);

    // Through Qt SQL, for an engine without a PeriodReader: each row to `take`.
    bool
    readThroughQt(const QString &empId,
                  const QDate &from,
                  const QDate &to,
                  const std::function<void(const QString &day, const QVariant *slotValues)> &take,
                  QString *errorString);

    Database &mDb;

    QStringList mExpected;
    QDate mExpectedFrom;
    QDate mExpectedTo;
    qsizetype mNext = 0; // index in mExpected of the next employee asked for
    // Records read ahead for mExpected[mAheadFirst] on, as PeriodReader::readSecondsAhead gives
    // them.
    qsizetype mAheadFirst = 0;
    std::vector<SlotSeconds> mAhead;
    std::vector<size_t> mAheadEnds;
    bool mReadAhead = false; // since the last endReadAhead
};
