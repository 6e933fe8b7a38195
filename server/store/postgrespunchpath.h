#pragma once

#include "postgres.h"
#include "punchrecords.h"

// Punches on PostgreSQL in a bounded number of round trips, whatever the batch's size: the
// functions the database keeps for them (made by init and upgrade), and the two statements that
// call them. What PunchRecords::readBatch() and writeBatch() run there.
namespace PostgresPunchPath {

// The business's time zone, kept once in the database for every site, and the two functions.
QList<Postgres::LogPart> parts();

// The statement that sets the business's time zone; `zone` is bound to it.
QString setTimeZoneStatement();
// The zone of the machine this runs on, as the database names it, for a new database.
QString machineZone();

// The database's clock (horaline_now()), in the business's time zone.
bool now(Database &db, QDateTime *moment, QString *errorString);
// The business's time zone, and setting it: a name the database knows, or a clear refusal.
bool zone(Database &db, QString *name, QString *errorString);
bool setZone(Database &db, const QString &name, QString *errorString);

bool read(Database &db,
          const std::vector<QString> &ids,
          const QDate &today,
          PunchRecords::Batch *batch,
          QString *errorString,
          bool *oneByOne);

bool write(Database &db,
           const std::vector<PunchRecords::SlotWrite> &writes,
           QString *errorString,
           bool *oneByOne);

} // namespace PostgresPunchPath
