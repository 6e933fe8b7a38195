#pragma once

#include "exceptions.h"

#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QString>

#include <optional>
#include <vector>

class Database;
namespace seam {
class Clock;
}

// A punch a terminal took and kept in its journal, as it arrives.
struct DeliveredPunch
{
    QString punchId;    // 128 random bits as 32 hex digits
    QString terminalId; // the terminal's own ID, kept for its life
    qint64 sequence = 0;
    QString empId;
    qint64 terminalMs = 0; // the terminal's clock (UTC milliseconds since 1970)
    qint64 offsetMs = 0;   // add to the terminal's clock to have the server's
    // The offset the terminal measured last on the connection the punch came on; none from a
    // terminal that does not say. Far from `offsetMs`, the terminal's clock moved since the punch
    // was timed, and its time cannot be trusted.
    std::optional<qint64> measuredOffsetMs;

    // The terminal's clock corrected to the server's, in the server's time zone.
    QDateTime correctedTime() const;
};

// What a delivered punch came to; the terminal is answered with it and removes the punch from
// its journal.
struct Delivery
{
    // "RIN", "OUT", "NRF", "FULL" or "REVIEW".
    QString outcome;
    // The employee's first and last name ("RIN", "OUT"); the stored time, "hh:mm:ss".
    QString name;
    QString time;
    // Why it waits for review, or why nothing was stored.
    QString reason;
    // A time record was written.
    bool stored = false;
    // The punch had been delivered before: this is what it got then, and nothing was written.
    bool duplicate = false;
    // Placed at its own time rather than now.
    bool late = false;
};

// How late punches are judged.
struct LatePunchRules
{
    // Another punch of the employee this close is the same punch (RepeatPunchSeconds; 0: off).
    int repeatSeconds = 60;
    // Older than this waits for review (OfflinePunchMaxHours).
    int maxAgeHours = 48;
    // A punch this close to the server's clock was taken just now: recorded as any other, at the
    // server's time.
    int liveSeconds = 30;
    // Further in the future than this waits for review.
    int futureSeconds = 300;
    // A terminal's clock that moved further than this against the server's since the punch's
    // offset was measured: the punch waits for review.
    int driftSeconds = 60;
    // How long a shift may have run when an out after midnight closes it (PairLimitHours).
    double pairLimitHours = DefaultPairLimitHours;
};

// Records a delivered punch inside the transaction the caller holds, with the employee's punch
// lock taken: once however often it arrives. A punch of just now is an ordinary punch (the punch
// rule with the repeat check). An older one goes into the record of the day its corrected time
// falls on, among that day's times where it belongs, the later ones each moving one slot on,
// with a change log row "delivered late" naming `source`, the terminal's and the corrected
// time, the arrival and the offset. One that cannot be placed with confidence is kept for
// review instead, with the reason. Nothing, with the reason, when the database failed; then
// nothing of it is left in the transaction.
std::optional<Delivery> deliverInTransaction(Database &db,
                                             const seam::Clock &clock,
                                             const DeliveredPunch &punch,
                                             const LatePunchRules &rules,
                                             const QString &source,
                                             QString *errorString = nullptr);

// A delivered punch that waits for a person: when it was taken (the server's time), by which
// terminal, for whom, and why it was not recorded by itself.
struct LateReview
{
    QString punchId;
    QString terminalId;
    QString empId;
    QString name;
    QDateTime taken;
    QDateTime arrived;
    qint64 offsetMs = 0;
    QString reason;
};

// How many punches each terminal delivered late since `since`, by terminal ID: those placed at
// their own time rather than recorded as punches of just now, and those kept for review
// (`rules` tells the one from the other, as it did when they came). False with the reason.
bool latePunchCounts(Database &db,
                     const QDateTime &since,
                     const LatePunchRules &rules,
                     QHash<QString, int> *counts,
                     QString *errorString);

// The late punches waiting for review, oldest arrival first. False with the reason.
bool lateReviews(Database &db, std::vector<LateReview> *reviews, QString *errorString);

// Records the late punch `punchId` where its time falls in its day's record, as a delivered one
// would have been, and takes it off the list; the change log names `who`. Refused, with the
// reason, when the day cannot take it (closed, full, its times out of order: the record is then
// to be corrected by hand first) or the punch waits for review no more.
bool acceptLatePunch(Database &db,
                     const seam::Clock &clock,
                     const QString &punchId,
                     const QString &who,
                     QString *errorString);
// Takes the late punch `punchId` off the list without recording it; logged under `who`.
bool dropLatePunch(Database &db,
                   const seam::Clock &clock,
                   const QString &punchId,
                   const QString &who,
                   QString *errorString);

// The day whose record a late punch of `empId` at `moment` goes into, as the punch rule would
// have chosen it then: the calendar day; or the day before, where the pay rules in force for
// the employee that day let a shift run past midnight (cross-midnight=on), that day is open,
// its record ends with an open sign-in begun less than `pairLimitHours` before `moment`, and
// the day of `moment` holds no punch up to it. False with the reason when the database failed.
bool recordDayOf(Database &db,
                 const QString &empId,
                 const QDateTime &moment,
                 double pairLimitHours,
                 QDate *day,
                 QString *errorString);
