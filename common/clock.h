#pragma once

#include <QDateTime>

namespace seam {

// The current date and time. Every "today" and "now" of both programs asks a Clock, so tests can
// fix the moment (a morning in 2008, one second before midnight, ...).
class Clock
{
public:
    virtual ~Clock() = default;
    virtual QDateTime now() const = 0;

    QDate today() const { return now().date(); }
};

class SystemClock final : public Clock
{
public:
    QDateTime now() const override;
};

} // namespace seam
