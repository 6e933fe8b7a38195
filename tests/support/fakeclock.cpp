#include "fakeclock.h"

FakeClock::FakeClock()
    : mNow(QDate(2008, 3, 5), QTime(7, 5, 0))
{}

void FakeClock::set(int year, int month, int day, int hour, int minute, int second)
{
    mNow = QDateTime(QDate(year, month, day), QTime(hour, minute, second));
}
