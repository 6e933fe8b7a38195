#include "reportlayouts.h"

using namespace Qt::StringLiterals;

namespace {

using Report::Item;
using Report::ItemKind;
using Report::Section;
using Report::SectionKind;

const QColor LightRed(255, 192, 192);

Item label(
    const QString &name, int left, int top, int width, int height, const QString &text = QString())
{
    Item item;
    item.kind = ItemKind::Label;
    item.name = name;
    item.rect = QRect(left, top, width, height);
    item.text = text;
    return item;
}

Item textBox(const QString &name,
             int left,
             int top,
             int width,
             int height,
             const QString &field,
             Qt::Alignment alignment = Qt::AlignLeft)
{
    Item item;
    item.kind = ItemKind::TextBox;
    item.name = name;
    item.rect = QRect(left, top, width, height);
    item.field = field;
    item.alignment = alignment;
    return item;
}

Item line(const QString &name, int left, int top, int width)
{
    Item item;
    item.kind = ItemKind::Line;
    item.name = name;
    item.rect = QRect(left, top, width, 0);
    return item;
}

Item shape(const QString &name, int left, int top, int width, int height, bool border)
{
    Item item;
    item.kind = ItemKind::Shape;
    item.name = name;
    item.rect = QRect(left, top, width, height);
    item.fill = LightRed;
    item.border = border ? LightRed : QColor();
    return item;
}

Item money(Item item)
{
    item.money = true;
    return item;
}

Item sized(Item item, double pointSize, bool italic = false)
{
    item.pointSize = pointSize;
    item.italic = italic;
    return item;
}

// Every page says which it is and how many there are.
Section pageFooter(int bodyWidth)
{
    Section footer{u"Section3"_s, SectionKind::PageFooter, 360, {}};
    Item number = label(Report::PageNumberItem, bodyWidth - 2304, 72, 2016, 225);
    number.alignment = Qt::AlignRight;
    number.bold = false;
    footer.items = {number};
    return footer;
}

// The run's totals under the last employee, lined up under the employees' columns. Its cells
// are filled by the run.
Section summaryTotals()
{
    const Qt::Alignment right = Qt::AlignRight;
    Section footer{u"Section5"_s, SectionKind::ReportFooter, 1065, {}};
    auto cell = [right](const QString &name, int left, int top, int width, bool alignRight) {
        Item item = label(name, left, top, width, 220);
        if (alignRight)
            item.alignment = right;
        return item;
    };
    footer.items = {
        line(u"TotalsLine"_s, 288, 72, 8640),
        sized(label(u"TotalsTitle"_s, 288, 144, 2310, 285, u"Totals"_s), 9.75, true),
        label(u"TotalsEmployeesLabel"_s, 2880, 144, 1440, 225, u"Employees"_s),
        cell(u"TotalsEmployees"_s, 4752, 144, 864, true),
        label(u"TotalsHoursLabel"_s, 2880, 432, 1440, 225, u"Hours"_s),
        cell(u"TotalsRegular"_s, 4752, 432, 864, true),
        cell(u"TotalsOvertime"_s, 6048, 432, 864, true),
        cell(u"TotalsWork"_s, 7488, 432, 1005, false),
        sized(label(u"TotalsEarningsLabel"_s, 2880, 720, 1440, 225, u"Total Earnings"_s), 9),
        cell(u"TotalsRegEarnings"_s, 4752, 720, 870, true),
        cell(u"TotalsOtEarnings"_s, 6048, 720, 864, true),
        cell(u"TotalsEarnings"_s, 7488, 720, 1008, false),
    };
    return footer;
}

} // namespace

Report::Layout detailLayout(bool doubleTime)
{
    Report::Layout layout;
    layout.name = u"Detail"_s;
    layout.caption = u"Full Detail Report"_s;
    layout.bodyWidth = 9075;

    Section header{u"Section4"_s, SectionKind::ReportHeader, 3075, {}};
    header.items = {
        shape(u"Shape1"_s, 288, 288, 4320, 720, false),
        sized(label(u"Label1"_s, 432, 432, 4032, 429, u"Detailed Timesheet Report"_s), 15.75),
        label(u"Label2"_s, 288, 1296, 1008, 288, u"Pay Period"_s),
        label(u"Label3"_s, 1728, 1296, 576, 288, u"From"_s),
        label(u"Label5"_s, 2304, 1296, 864, 300),
        label(u"Label4"_s, 3312, 1296, 285, 300, u"To"_s),
        label(u"Label6"_s, 3744, 1296, 1020, 300),
        label(u"Label7"_s, 288, 1584, 1005, 285, u"Date"_s),
        label(u"Label8"_s, 1728, 1584, 1440, 285),
        line(u"Line1"_s, 288, 2304, 8640),
        label(u"Label12"_s, 288, 2304, 1740, 285, u"Name"_s),
        label(u"Label14"_s, 2160, 2304, 870, 300, u"Date"_s),
        label(u"Label9"_s, 3312, 2304, 1140, 285, u"Time In"_s),
        label(u"Label10"_s, 4752, 2304, 1005, 285, u"Time Out"_s),
        label(u"Label11"_s, 6048, 2304, 870, 285, u"Regular"_s),
        label(u"Label13"_s, 6912, 2304, 855, 285, u"Overtime"_s),
        label(u"Label15"_s, 7920, 2304, 1155, 285, u"Work Hours"_s),
        line(u"Line2"_s, 288, 2592, 8640),
        label(u"Label16"_s, 288, 2736, 3165, 300),
    };

    Section detail{u"Section1"_s, SectionKind::Detail, 288, {}};
    detail.items = {
        textBox(u"rsDate"_s, 2160, 0, 864, 285, u"rsdate"_s),
        textBox(u"Text1"_s, 3312, 0, 1152, 288, u"in1"_s),
        textBox(u"Text2"_s, 4752, 0, 1008, 288, u"out1"_s),
        textBox(u"Text3"_s, 6048, 0, 864, 288, u"regular"_s),
        textBox(u"Text4"_s, 6912, 0, 864, 285, u"rsot"_s),
        textBox(u"Text5"_s, 7920, 0, 1152, 288, u"work_hours"_s),
    };
    if (doubleTime) {
        // A second line per pair: why its hours split as they do, and its double time.
        detail.height = 520;
        detail.items << sized(textBox(u"Reasons"_s, 3312, 260, 2592, 240, u"reasons"_s), 8)
                     << sized(label(u"DtLabel"_s, 6048, 260, 855, 240, u"Double Time"_s), 8)
                     << textBox(u"DtHours"_s, 6912, 260, 864, 240, u"dt"_s);
    }

    Section footer{u"Section5"_s, SectionKind::ReportFooter, 2382, {}};
    footer.items = {
        line(u"Line4"_s, 1728, 432, 7200),
        label(u"Label20"_s, 4032, 576, 1440, 225, u"Work week totals"_s),
        label(u"Label17"_s, 6048, 576, 576, 210),
        label(u"Label18"_s, 6912, 576, 720, 220),
        label(u"Label19"_s, 8064, 576, 870, 220),
        label(u"Label21"_s, 4032, 1008, 1440, 225, u"Pay Period Hours"_s),
        label(u"Label23"_s, 6048, 1008, 585, 225),
        label(u"Label24"_s, 6912, 1008, 720, 220),
        label(u"Label25"_s, 8064, 1008, 864, 220),
        label(u"Label22"_s, 4032, 1296, 1440, 210, u"Wages Per Hour"_s),
        label(u"Label26"_s, 6048, 1296, 576, 220),
        label(u"Label27"_s, 6912, 1296, 720, 220),
        line(u"Line5"_s, 3600, 1728, 5340),
        sized(label(u"Label28"_s, 4032, 1872, 1440, 225, u"Total Earnings"_s), 9),
        label(u"Label29"_s, 6048, 1872, 570, 225),
        label(u"Label30"_s, 6912, 1872, 720, 220),
        shape(u"Shape2"_s, 7920, 1872, 1008, 288, true),
        label(u"Label31"_s, 8064, 1872, 864, 220),
    };

    layout.sections = {
        header,
        Section{u"Section2"_s, SectionKind::PageHeader, 0, {}},
        detail,
        pageFooter(layout.bodyWidth),
        footer,
    };
    return layout;
}

Report::Layout summaryLayout(bool doubleTime)
{
    Report::Layout layout;
    layout.name = u"Summary"_s;
    layout.caption = u"Timesheet Report Summary"_s;
    layout.bodyWidth = 8931;

    Section header{u"Section4"_s, SectionKind::ReportHeader, 2160, {}};
    header.items = {
        shape(u"Shape1"_s, 288, 144, 4320, 720, false),
        sized(label(u"Label1"_s, 432, 288, 4035, 432, u"Timesheet Report Summary"_s), 14.25),
        label(u"Label2"_s, 432, 1008, 1008, 288, u"Pay Period"_s),
        label(u"Label3"_s, 1584, 1008, 570, 285, u"From"_s),
        label(u"Label5"_s, 2160, 1008, 720, 285),
        label(u"Label4"_s, 3024, 1008, 300, 285, u"To"_s),
        label(u"Label6"_s, 3312, 1008, 1005, 285),
        label(u"Label7"_s, 432, 1296, 576, 288, u"Date"_s),
        label(u"Label8"_s, 1584, 1296, 864, 285),
        line(u"Line1"_s, 288, 1872, 8640),
        label(u"Label9"_s, 288, 1872, 1740, 285, u"Name"_s),
        label(u"Label11"_s, 4752, 1872, 870, 285, u"Regular"_s),
        label(u"Label12"_s, 6048, 1872, 855, 285, u"Overtime"_s),
        label(u"Label13"_s, 7344, 1872, 1155, 285, u"Work Hours"_s),
        line(u"Line2"_s, 288, 2160, 8640),
    };

    const Qt::Alignment right = Qt::AlignRight;
    Section detail{u"Section1"_s, SectionKind::Detail, 2355, {}};
    detail.items = {
        sized(textBox(u"Text1"_s, 288, 144, 2310, 285, u"emp_name"_s), 9.75, true),
        label(u"Label10"_s, 2880, 576, 1440, 225, u"Work week totals"_s),
        textBox(u"Text5"_s, 4752, 576, 864, 220, u"regular"_s, right),
        textBox(u"Text6"_s, 6048, 576, 864, 220, u"ot"_s, right),
        textBox(u"Text2"_s, 7488, 576, 1005, 225, u"work_hours"_s),
        label(u"Label14"_s, 2880, 1008, 1440, 220, u"Pay Period Hours"_s),
        textBox(u"Text7"_s, 4752, 1008, 864, 220, u"regular"_s, right),
        textBox(u"Text8"_s, 6048, 1008, 864, 220, u"ot"_s, right),
        label(u"Label15"_s, 2880, 1296, 1440, 210, u"Wages Per Hour"_s),
        money(textBox(u"Text3"_s, 4752, 1296, 864, 220, u"wage"_s, right)),
        money(textBox(u"Text4"_s, 6048, 1296, 864, 220, u"ot_wage"_s, right)),
        line(u"Line3"_s, 2736, 1584, 6195),
        sized(label(u"Label16"_s, 2880, 1728, 1440, 225, u"Total Earnings"_s), 9),
        money(textBox(u"Text9"_s, 4752, 1728, 870, 220, u"reg_earnings"_s, right)),
        money(textBox(u"Text10"_s, 6048, 1728, 864, 220, u"ot_earnings"_s, right)),
        shape(u"Shape2"_s, 7344, 1728, 1296, 288, true),
        money(textBox(u"Text11"_s, 7488, 1728, 1008, 220, u"tot_earnings"_s)),
        line(u"Line4"_s, 1296, 2304, 7488),
    };
    Section totals = summaryTotals();
    if (doubleTime) {
        // Regular and overtime move left to make room for double time before the work hours.
        const auto moveTo = [](QList<Item> &items, const QStringList &names, int left) {
            for (Item &item : items) {
                if (names.contains(item.name))
                    item.rect.moveLeft(left);
            }
        };
        moveTo(header.items, {u"Label11"_s}, 4392);
        moveTo(header.items, {u"Label12"_s}, 5328);
        moveTo(detail.items, {u"Text5"_s, u"Text7"_s, u"Text3"_s, u"Text9"_s}, 4392);
        moveTo(detail.items, {u"Text6"_s, u"Text8"_s, u"Text4"_s, u"Text10"_s}, 5328);
        moveTo(
            totals.items, {u"TotalsEmployees"_s, u"TotalsRegular"_s, u"TotalsRegEarnings"_s}, 4392);
        moveTo(totals.items, {u"TotalsOvertime"_s, u"TotalsOtEarnings"_s}, 5328);
        header.items << label(u"LabelDt"_s, 6264, 1872, 1080, 285, u"Double Time Hours"_s);
        detail.items
            << textBox(u"TextDt1"_s, 6264, 576, 864, 220, u"dt"_s, right)
            << textBox(u"TextDt2"_s, 6264, 1008, 864, 220, u"dt"_s, right)
            << money(textBox(u"TextDtWage"_s, 6264, 1296, 864, 220, u"dt_wage"_s, right))
            << money(textBox(u"TextDtEarnings"_s, 6264, 1728, 864, 220, u"dt_earnings"_s, right))
            << sized(label(u"LabelDtEarnings"_s, 6264, 2016, 1080, 220, u"Double Time Earnings"_s),
                     7);
        for (const auto &[name, top] :
             {std::pair(u"TotalsDoubleTime"_s, 432), std::pair(u"TotalsDtEarnings"_s, 720)}) {
            Item item = label(name, 6264, top, 864, 220);
            item.alignment = right;
            totals.items << item;
        }
    }

    layout.sections = {
        header,
        Section{u"Section2"_s, SectionKind::PageHeader, 0, {}},
        detail,
        pageFooter(layout.bodyWidth),
        totals,
    };
    return layout;
}
