#include "adminlogin.h"

#include "common/clock.h"
#include "password.h"

#include <algorithm>
#include <sodium.h>

using namespace Qt::StringLiterals;

Q_LOGGING_CATEGORY(lcAccess, "horaline.access")

AdminLogin::AdminLogin(const seam::Clock &clock)
    : mClock(clock)
{}

int AdminLogin::delayAfter(int failures)
{
    if (failures <= 0)
        return 0;
    // 2^6 already passes the ceiling; no shift may overflow however long someone tries.
    const int doublings = std::min(failures - 1, 6);
    return std::min(1 << doublings, MaxDelaySeconds);
}

QString AdminLogin::tooSoonText(int seconds)
{
    return u"Too many wrong passwords. Wait %1 second%2 and try again."_s.arg(seconds).arg(
        seconds == 1 ? QString() : u"s"_s);
}

int AdminLogin::secondsToWait() const
{
    if (!mNextTry.isValid())
        return 0;
    const qint64 ms = mClock.now().msecsTo(mNextTry);
    if (ms <= 0)
        return 0;
    // A clock set back must not hold the door shut for longer than the longest wait.
    return int(std::min<qint64>((ms + 999) / 1000, MaxDelaySeconds));
}

AdminLogin::Result
AdminLogin::attempt(const QVariant &stored, const QString &entered, const QString &where)
{
    const QString at = mClock.now().toString(Qt::ISODate);
    Result result;
    if (const int wait = secondsToWait(); wait > 0) {
        qCWarning(lcAccess,
                  "Administrator log-in at %s (%s) refused unchecked: %d failed in a row, next "
                  "try in %d s",
                  qPrintable(at),
                  qPrintable(where),
                  mFailures,
                  wait);
        result.outcome = Outcome::TooSoon;
        result.waitSeconds = wait;
        return result;
    }
    const bool ok = verifyAdminPassword(stored, entered);
    if (ok) {
        qCInfo(lcAccess,
               "Administrator log-in at %s (%s) accepted after %d failed",
               qPrintable(at),
               qPrintable(where),
               mFailures);
        mFailures = 0;
        mNextTry = QDateTime();
        result.outcome = Outcome::Accepted;
        return result;
    }
    mFailures = std::min(mFailures + 1, 1000);
    const int delay = delayAfter(mFailures);
    mNextTry = mClock.now().addSecs(delay);
    qCWarning(lcAccess,
              "Administrator log-in at %s (%s) failed: wrong password, %d failed in a row, next "
              "try in %d s",
              qPrintable(at),
              qPrintable(where),
              mFailures,
              delay);
    result.outcome = Outcome::Refused;
    return result;
}

void wipeSecret(QString &text)
{
    if (text.isEmpty())
        return;
    // data() would detach a shared text and wipe only the new copy; clearing it then drops our
    // reference and leaves the other holder's copy to its owner.
    if (!text.isDetached()) {
        text.clear();
        return;
    }
    sodium_memzero(text.data(), size_t(text.size()) * sizeof(QChar));
    text.clear();
}

QString adminPasswordProblem(const QString &password)
{
    if (password.trimmed().isEmpty())
        return u"The password must not be empty or only blanks."_s;
    if (password.size() < MinAdminPasswordLength)
        return u"The password must have at least %1 characters."_s.arg(MinAdminPasswordLength);
    return QString();
}
