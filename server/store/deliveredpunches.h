#pragma once

#include "punchrecords.h"

#include <QDate>
#include <QDateTime>
#include <QString>

#include <array>
#include <optional>
#include <vector>

class Database;

// The punches terminals delivered from their journals (table delivered_punch), one row per punch
// ID, so that a punch that arrives again (its acknowledgement was lost) is answered as the first
// time and stored nothing. A terminal's ID and sequence number name a punch too: a terminal that
// lost its journal's punch IDs cannot have one stored twice either.
// All functions are to be called from the thread that opened the database.
namespace DeliveredPunches {

struct Entry
{
    QString punchId;
    QString terminalId;
    qint64 sequence = 0;
    QString empId;
    // The terminal's own clock when the punch was taken (UTC), and what to add to it to have
    // the server's.
    QDateTime terminalTime;
    qint64 offsetMs = 0;
    QDateTime arrivedAt;
    // What the terminal was answered: "RIN", "OUT", "NRF", "FULL" or "REVIEW"; and with it the
    // employee's name and the stored time ("RIN", "OUT") or why it waits for review.
    QString outcome;
    QString name;
    QString time;
    QString reason;
};

// The entry with `punchId`, or else the one with `terminalId` and `sequence`, into `entry`;
// nothing when neither was seen. False with the reason when it cannot be read (the table
// missing included: the database then needs "horaline-admin upgrade").
bool find(Database &db,
          const QString &punchId,
          const QString &terminalId,
          qint64 sequence,
          std::optional<Entry> *entry,
          QString *errorString);

// Adds `entry`, inside the transaction the caller holds. False with the reason.
bool add(Database &db, const Entry &entry, QString *errorString);

// Every entry whose outcome is `outcome`, oldest arrival first.
bool withOutcome(Database &db,
                 const QString &outcome,
                 std::vector<Entry> *entries,
                 QString *errorString);
// Every entry that arrived at `since` or later, oldest arrival first.
bool arrivedSince(Database &db,
                  const QDateTime &since,
                  std::vector<Entry> *entries,
                  QString *errorString);
// Changes the outcome of `punchId` from `from` to `to` (with the stored time `time`) and appends
// it to the change log, inside the transaction the caller holds. False with the reason, also
// when the punch does not hold `from` (any more).
bool changeOutcome(Database &db,
                   const QString &punchId,
                   const QString &empId,
                   const QString &from,
                   const QString &to,
                   const QString &time,
                   QString *errorString);

// Stores `times` (null: an empty slot) as the six slots of `record`, or, when `record` is
// nullptr, as a new record of `empId` for `day`; and appends the change to the change log.
// Inside a write transaction the caller holds, with the employee's punch lock taken.
bool writeDay(Database &db,
              const QString &empId,
              const QDate &day,
              const PunchRecords::DayRecord *record,
              const std::array<QString, Schema::SlotCount> &times,
              QString *errorString);

} // namespace DeliveredPunches
