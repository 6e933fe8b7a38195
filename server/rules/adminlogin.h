#pragma once

#include <QDateTime>
#include <QLoggingCategory>
#include <QString>
#include <QVariant>

Q_DECLARE_LOGGING_CATEGORY(lcAccess)

namespace seam {
class Clock;
}

// Every check of a typed administrator password, from any front end, goes through one
// AdminLogin, so that guessing costs time: after each failed try the next one waits twice as
// long as the last (1 s, 2 s, 4 s ... up to a minute); a success starts again from nothing.
// Every try is logged with its time and its outcome, never with what was typed.
// All member functions are to be called from the UI thread only.
class AdminLogin
{
public:
    enum class Outcome { Accepted, Refused, TooSoon };

    struct Result
    {
        Outcome outcome = Outcome::Refused;
        // TooSoon: whole seconds still to wait (at least 1).
        int waitSeconds = 0;
    };

    explicit AdminLogin(const seam::Clock &clock);

    // Checks `entered` against the stored value (see verifyAdminPassword) unless the last
    // failure asks for a wait; a try made too soon is not checked and does not count. The caller
    // wipes `entered` (wipeSecret) once done with it. `where` names the front end for the log
    // ("login window").
    Result attempt(const QVariant &stored, const QString &entered, const QString &where);

    // Seconds before the next try is checked; 0 when it may be tried now.
    int secondsToWait() const;
    // Failed tries since the last success.
    int failures() const { return mFailures; }

    // What to tell someone whose try came before the wait was over.
    static QString tooSoonText(int seconds);

    // The wait after `failures` failed tries in a row.
    static int delayAfter(int failures);
    static constexpr int MaxDelaySeconds = 60;

private:
    const seam::Clock &mClock;
    int mFailures = 0;
    QDateTime mNextTry;
};

// Overwrites the text's characters in place where no other copy shares them, and empties it:
// what was typed does not stay in freed memory for a core file or a swap page.
void wipeSecret(QString &text);

// Why a new administrator password is refused, or an empty text when it is good enough:
// at least MinAdminPasswordLength characters, and not only blanks.
QString adminPasswordProblem(const QString &password);
inline constexpr int MinAdminPasswordLength = 8;
