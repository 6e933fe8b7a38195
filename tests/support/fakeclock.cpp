#include "fakeclock.h"

FakeClock::FakeClock()
    : mNow(QDate(2008, 3, 5), QTime(7, 5, 0))
{}

void FakeClock::set(const QDateTime &now)
{
    mNow = now;
    if (mFollower)
        mFollower(mNow);
}

void FakeClock::set(int year, int month, int day, int hour, int minute, int second)
{
    set(QDateTime(QDate(year, month, day), QTime(hour, minute, second)));
}

void FakeClock::setFollower(std::function<void(const QDateTime &)> follower)
{
    mFollower = std::move(follower);
    if (mFollower)
        mFollower(mNow);
}
