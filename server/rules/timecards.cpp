#include "timecards.h"

#include "paycalc.h"
#include "payrollrun.h"
#include "payrules.h"
#include "pdfpages.h"
#include "store/changelog.h"
#include "store/textforms.h"
#include "store/timerecords.h"

#include <QHash>
#include <QLocale>

using namespace Qt::StringLiterals;

void TimecardHours::add(const TimecardHours &other)
{
    work += other.work;
    regular += other.regular;
    overtime += other.overtime;
    doubleTime += other.doubleTime;
}

TimecardHours TimecardHours::rounded() const
{
    return {roundHours(work), roundHours(regular), roundHours(overtime), roundHours(doubleTime)};
}

bool Timecard::anyChangedByHand() const
{
    return std::any_of(
        lines.begin(), lines.end(), [](const TimecardLine &line) { return line.changedByHand; });
}

QString handChangeNote()
{
    return u"%1 Added or changed by hand in the time record editor, not punched; the change log "
           "holds what was changed, when and by whom."_s.arg(HandChangeMark);
}

namespace {

// The hours of one time record, pair by pair as the payroll reports count them.
TimecardHours recordHours(const std::array<QVariant, 6> &times)
{
    TimecardHours sum;
    for (size_t pair = 0; pair < 3; ++pair) {
        const WorkPair worked = pairRule(times[2 * pair], times[2 * pair + 1]);
        if (worked.outcome != PairOutcome::Counted)
            continue;
        sum.work += worked.hours.hours;
        sum.regular += worked.hours.regular;
        sum.overtime += worked.hours.overtime;
    }
    return sum.rounded();
}

bool readEmployees(Database &db,
                   const QStringList &empIds,
                   QList<ReportEmployee> *employees,
                   QString *errorString)
{
    if (!reportEmployees(db, empIds, employees, errorString))
        return false;
    // A row without an ID has no timecard to sign.
    employees->removeIf([](const ReportEmployee &employee) { return employee.id.isEmpty(); });
    for (ReportEmployee &employee : *employees)
        employee.name = employee.name.trimmed();
    return true;
}

} // namespace

bool makeTimecards(Database &db,
                   const QStringList &empIds,
                   const QDate &from,
                   const QDate &to,
                   QList<Timecard> *timecards,
                   QString *errorString)
{
    timecards->clear();
    if (!from.isValid() || !to.isValid() || from > to) {
        *errorString = u"the period from %1 to %2 holds no day"_s.arg(TextForms::day(from),
                                                                      TextForms::day(to));
        return false;
    }
    QList<ReportEmployee> employees;
    if (!readEmployees(db, empIds, &employees, errorString))
        return false;
    std::vector<KeyedTimeRecord> records;
    if (!readTimeRecords(db, from, to, &records, errorString))
        return false;
    QHash<qint64, int> changed;
    if (!ChangeLog::handChanges(db, u"timesheet"_s, &changed, errorString))
        return false;
    const std::unique_ptr<PayRulesInForce> rules = loadPayRules(db, errorString);
    if (!rules)
        return false;
    // Each employee's records by day, in the order read (by key within a day).
    QHash<QString, QHash<QDate, QList<const KeyedTimeRecord *>>> byEmployee;
    for (const KeyedTimeRecord &record : records)
        byEmployee[record.empId][record.day] << &record;

    for (const ReportEmployee &employee : std::as_const(employees)) {
        Timecard card;
        card.empId = employee.id;
        card.name = employee.name;
        card.from = from;
        card.to = to;
        const auto &days = byEmployee.value(employee.id);
        // Under rules other than the pair rule a day's hours are the payroll's own, which no
        // one record holds: the day's hours go on its first line.
        const bool pairRuleOnly = rules->partOnly(employee.id, from, to);
        QHash<QDate, PayHours> paid;
        if (!pairRuleOnly && !paidDays(db, employee.id, from, to, *rules, &paid, errorString))
            return false;
        TimecardWeek week;
        for (QDate day = from; day <= to; day = day.addDays(1)) {
            if (!week.first.isValid())
                week.first = day;
            const QList<const KeyedTimeRecord *> dayRecords = days.value(day);
            if (dayRecords.isEmpty())
                card.lines << TimecardLine{day, {}, {}, false};
            for (const KeyedTimeRecord *record : dayRecords) {
                TimecardLine line{day, record->times, recordHours(record->times), false};
                if (!pairRuleOnly) {
                    const PayHours hours
                        = record == dayRecords.first() ? paid.value(day) : PayHours();
                    line.hours = {hours.hours, hours.regular, hours.overtime, hours.doubleTime};
                }
                line.changedByHand = changed.value(record->key) > 0;
                week.hours.add(line.hours);
                card.lines << line;
            }
            if (day.dayOfWeek() == Qt::Sunday || day == to) {
                week.last = day;
                week.hours = week.hours.rounded();
                card.hours.add(week.hours);
                card.weeks << week;
                week = TimecardWeek();
            }
        }
        card.hours = card.hours.rounded();
        *timecards << card;
    }
    return true;
}

namespace {

using Font = PdfPages::Font;
using Align = PdfPages::Align;

// Points on A4, from the page's top left corner.
constexpr double Left = 42;
constexpr double Right = 553;
constexpr double TableTop = 150;
constexpr double FootY = 806;
// What the totals, the signatures and the foot take under the table.
constexpr double BelowTable = 196;
constexpr double RowHeight = 12.5;
constexpr double SmallestRow = 8;
// Left edges of the date, the weekday and the six times; the hours' right edge; the mark.
constexpr double DateX = Left;
constexpr double DayX = 100;
constexpr std::array<double, 6> TimeX = {132, 180, 228, 276, 324, 372};
constexpr double HoursRight = 470;
constexpr double MarkX = 478;

QString hoursText(double hours)
{
    return TextForms::number(hours);
}

// The page head: whose card, which period; the column headings under it.
void drawHead(PdfPages &pdf, const Timecard &card, const QDate &printed, bool continued)
{
    pdf.text(Left, 62, continued ? u"Timecard (continued)"_s : u"Timecard"_s, 16, Font::Bold);
    const QString who
        = card.name.isEmpty() ? card.empId : u"%1 (ID %2)"_s.arg(card.name, card.empId);
    pdf.text(Left, 86, u"Employee: "_s + who, 10);
    pdf.text(Left,
             100,
             u"Pay period: %1 to %2"_s.arg(TextForms::day(card.from), TextForms::day(card.to)),
             10);
    pdf.text(
        Right, 100, u"Printed %1"_s.arg(TextForms::day(printed)), 8, Font::Regular, Align::Right);
    const double y = TableTop - 12;
    pdf.text(DateX, y, u"Date"_s, 9, Font::Bold);
    pdf.text(DayX, y, u"Day"_s, 9, Font::Bold);
    for (size_t i = 0; i < TimeX.size(); ++i)
        pdf.text(TimeX[i], y, i % 2 == 0 ? u"In"_s : u"Out"_s, 9, Font::Bold);
    pdf.text(HoursRight, y, u"Hours"_s, 9, Font::Bold, Align::Right);
    pdf.line(Left, y + 4, Right, y + 4, 0.8);
}

struct Row
{
    const TimecardLine *line = nullptr;
    const TimecardWeek *week = nullptr;
};

void drawRow(PdfPages &pdf, const Row &row, double y, double size)
{
    if (row.line) {
        const TimecardLine &line = *row.line;
        pdf.text(DateX, y, TextForms::day(line.day), size);
        pdf.text(DayX, y, QLocale::c().dayName(line.day.dayOfWeek(), QLocale::ShortFormat), size);
        for (size_t i = 0; i < TimeX.size(); ++i)
            pdf.text(TimeX[i], y, TextForms::display(line.times[i]), size);
        pdf.text(HoursRight, y, hoursText(line.hours.work), size, Font::Regular, Align::Right);
        if (line.changedByHand)
            pdf.text(MarkX, y, HandChangeMark, size, Font::Bold);
        return;
    }
    const TimecardWeek &week = *row.week;
    pdf.line(TimeX[0], y - size - 1, Right, y - size - 1, 0.3);
    pdf.text(TimeX[0],
             y,
             u"Week %1 to %2: regular %3, overtime %4"_s.arg(TextForms::day(week.first),
                                                             TextForms::day(week.last),
                                                             hoursText(week.hours.regular),
                                                             hoursText(week.hours.overtime)),
             size,
             Font::Bold);
    pdf.text(HoursRight, y, hoursText(week.hours.work), size, Font::Bold, Align::Right);
}

void drawTotalsAndSignatures(PdfPages &pdf, const Timecard &card, double y)
{
    pdf.line(Left, y, Right, y, 0.8);
    y += 16;
    pdf.text(Left, y, u"Pay period totals"_s, 10, Font::Bold);
    const QList<std::pair<QString, double>> totals{
        {u"Regular hours"_s, card.hours.regular},
        {u"Overtime hours"_s, card.hours.overtime},
        {u"Double-time hours"_s, card.hours.doubleTime},
        {u"Total hours"_s, card.hours.work},
    };
    for (const auto &[label, value] : totals) {
        const bool total = label == u"Total hours"_s;
        pdf.text(TimeX[2], y, label, 10, total ? Font::Bold : Font::Regular);
        pdf.text(
            HoursRight, y, hoursText(value), 10, total ? Font::Bold : Font::Regular, Align::Right);
        y += 14;
    }
    y += 30;
    for (const QString &who : {u"Employee signature"_s, u"Supervisor signature"_s}) {
        pdf.line(Left, y, 360, y, 0.6);
        pdf.line(400, y, Right, y, 0.6);
        pdf.text(Left, y + 10, who, 8);
        pdf.text(400, y + 10, u"Date"_s, 8);
        y += 40;
    }
}

} // namespace

PdfPages timecardPages(const QList<Timecard> &timecards, const QDate &printed)
{
    PdfPages pdf;
    for (const Timecard &card : timecards) {
        QList<Row> rows;
        qsizetype nextLine = 0;
        for (const TimecardWeek &week : card.weeks) {
            while (nextLine < card.lines.size() && card.lines[nextLine].day <= week.last)
                rows << Row{&card.lines[nextLine++], nullptr};
            rows << Row{nullptr, &week};
        }
        // A pay period's card fits one page, its rows made smaller when they must; a longer
        // period goes on over more pages rather than be cut.
        const double room = FootY - 14 - BelowTable - TableTop;
        const double height
            = std::clamp(room / std::max<qsizetype>(1, rows.size()), SmallestRow, RowHeight);
        const double size = std::min(9.0, height * 0.72);
        pdf.newPage();
        drawHead(pdf, card, printed, false);
        double y = TableTop;
        bool marked = false;
        const auto foot = [&pdf, &marked] {
            if (marked)
                pdf.text(Left, FootY, handChangeNote(), 7.5);
            marked = false;
        };
        for (qsizetype i = 0; i < rows.size(); ++i) {
            // The last page of a card keeps room for the totals and the signatures.
            const bool last = i == rows.size() - 1;
            if (y + (last ? BelowTable : 0) > FootY - 14) {
                foot();
                pdf.newPage();
                drawHead(pdf, card, printed, true);
                y = TableTop;
            }
            drawRow(pdf, rows[i], y, size);
            marked = marked || (rows[i].line && rows[i].line->changedByHand);
            y += height;
        }
        drawTotalsAndSignatures(pdf, card, y);
        foot();
    }
    return pdf;
}
