#pragma once

#include "common/clock.h"

#include <QDateTime>

#include <functional>

// The clock seam for tests: it stands still until set. Window-free, so tests of the rules use it
// without a display.
class FakeClock final : public seam::Clock
{
public:
    FakeClock();
    explicit FakeClock(const QDateTime &now)
        : mNow(now)
    {}

    QDateTime now() const override { return mNow; }
    void set(const QDateTime &now);
    void set(int year, int month, int day, int hour = 0, int minute = 0, int second = 0);
    // Told every moment the clock is set to, and the present one at once: where punches take
    // the database's clock, it is the database's clock that follows (TestEngine::followClock).
    void setFollower(std::function<void(const QDateTime &)> follower);

private:
    QDateTime mNow;
    std::function<void(const QDateTime &)> mFollower;
};
