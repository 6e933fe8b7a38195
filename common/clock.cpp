/*
 * Gives SystemClock the machine's current local date and time.
 */
#include "clock.h"

namespace seam {

QDateTime SystemClock::now() const
{
    return QDateTime::currentDateTime();
}

} // namespace seam
