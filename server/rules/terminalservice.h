#pragma once

#include "exceptions.h"
#include "latepunch.h"

#include <QString>

#include <optional>
#include <vector>

class Database;
namespace seam {
class Clock;
}

// What the server answers to the IDs its terminals send, apart from any socket: each ID is
// looked up and punched, and gets "NRF", a sign-in or sign-out reply, or no reply with the
// reason why. The listener feeds it what arrived; a fuzzer feeds it bytes.
// All member functions are to be called from the thread that opened the database.
class TerminalService
{
public:
    struct Answer
    {
        // What goes back to the terminal; empty when nothing does.
        QString reply;
        // Why nothing goes back (day full, the database failed); empty when a reply does.
        QString reason;
        // Whether the reply confirms a punch that was stored.
        bool punched = false;
        // The database cannot be reached (not open, or its connection lost): nothing goes
        // back, and the terminal is to be told at once that its punch is not confirmed.
        bool databaseDown = false;
        // The reply repeats the employee's punch of a moment ago; nothing was stored.
        bool repeated = false;
        // The ID matched no employee.
        bool noRecord = false;
        // What a punch delivered from a terminal's journal came to; `reply` is then its
        // acknowledgement.
        std::optional<Delivery> delivery;
    };

    TerminalService(Database &db, const seam::Clock &clock);

    // Serves the IDs in one transaction, so that many terminals share one write to disk; one
    // answer per ID, in order. A punch reply is only given once the punch is committed.
    // sources[i] is who the change log names for ids[i] (a terminal's address and socket); a
    // missing one is logged as "terminal".
    std::vector<Answer> serve(const std::vector<QString> &ids,
                              const std::vector<QString> &sources = {});
    // The same, where deliveries[i], when there is one, is a punch from a terminal's journal
    // for the employee ids[i]; its reply is the acknowledgement line, given once committed.
    std::vector<Answer> serve(const std::vector<QString> &ids,
                              const std::vector<QString> &sources,
                              const std::vector<std::optional<DeliveredPunch>> &deliveries);

    // How delivered punches are judged; repeatSeconds follows setRepeatPunchSeconds().
    void setLatePunchRules(const LatePunchRules &rules) { mLateRules = rules; }

    // An employee's punch within this many seconds of the last one repeats it (0: never).
    void setRepeatPunchSeconds(int seconds) { mRepeatSeconds = seconds; }
    // How long a shift may have run when a punch after midnight signs it out (PairLimitHours).
    void setPairLimitHours(double hours) { mPairLimitHours = hours; }
    int repeatPunchSeconds() const { return mRepeatSeconds; }

    // The reason the last serve() could not commit, or an empty text.
    QString commitError() const { return mCommitError; }
    // Whether the last serve() found the database down (its answers say databaseDown).
    bool foundDatabaseDown() const { return mDatabaseDown; }

    // What may wait until the replies are out: now and then, the change log's employee index
    // is brought up to the punches. False with the reason when that failed (the punches stand).
    bool afterReplies(QString *errorString);

private:
    Database &mDb;
    const seam::Clock &mClock;
    QString mCommitError;
    bool mDatabaseDown = false;
    int mRepeatSeconds = 0;
    double mPairLimitHours = DefaultPairLimitHours;
    LatePunchRules mLateRules;
};
