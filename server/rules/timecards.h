#pragma once

#include "payrollrule.h"
#include "pdfpages.h"

#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <array>

class Database;

// Timecards: for each employee, every day of a period with its in and out times and hours, the
// week totals and the period's totals, to be signed by the employee and a supervisor.
// Window-free: the payroll window and horaline-admin write the same PDF.
// All functions are to be called from the thread that owns the database.

// The hours of a day, a week or the period.
struct TimecardHours
{
    double work = 0;
    double regular = 0;
    double overtime = 0;
    double doubleTime = 0;

    void add(const TimecardHours &other);
    TimecardHours rounded() const;
};

// One line of a timecard: a day with its time record, or a day without one (no times, 0
// hours). A day with two records has a line for each.
struct TimecardLine
{
    QDate day;
    // in1, out1, in2, out2, in3, out3 as stored; null when empty.
    std::array<QVariant, 6> times;
    TimecardHours hours;
    // The record was added or changed by hand rather than punched (the change log says so).
    bool changedByHand = false;
};

struct TimecardWeek
{
    QDate first;
    QDate last;
    TimecardHours hours;
};

struct Timecard
{
    QString empId;
    QString name;
    QDate from;
    QDate to;
    QList<TimecardLine> lines;
    // Weeks run Monday to Sunday, cut at the period's ends.
    QList<TimecardWeek> weeks;
    TimecardHours hours;

    bool anyChangedByHand() const;
};

// The timecards of the employees with the IDs `empIds` (exactly, letter case counting), in that
// order, or of every employee in table order when none is given. Hours follow the payroll
// reports: the pair rule, or the pay rules in force; a pair without its out time adds nothing,
// as in the summary. False with a
// reason naming what is wrong (an unknown ID, a database error).
bool makeTimecards(Database &db,
                   const QStringList &empIds,
                   const QDate &from,
                   const QDate &to,
                   QList<Timecard> *timecards,
                   QString *errorString);

// One page per timecard (more only when a card does not fit on one). `printed` is the day
// under the title.
PdfPages timecardPages(const QList<Timecard> &timecards, const QDate &printed);

// The mark of a line changed by hand, and what the foot of the page says of it.
inline const QString HandChangeMark = QStringLiteral("*");
QString handChangeNote();
