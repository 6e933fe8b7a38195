#pragma once

#include "common/clock.h"

#include <QDateTime>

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
    void set(const QDateTime &now) { mNow = now; }
    void set(int year, int month, int day, int hour = 0, int minute = 0, int second = 0);

private:
    QDateTime mNow;
};
