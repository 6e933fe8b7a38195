#pragma once

#include <QColor>
#include <QList>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QVariant>

class QFont;
class QPageLayout;
class QPagedPaintDevice;
class QPainter;

// A small banded report engine: a layout of sections (report header, page header, detail,
// page footer, report footer) holding labels, text boxes bound to columns, lines and rounded
// shapes at positions in twips (1/1440 inch). paginate() places a layout and its rows on pages
// (the page model); paint() draws one page with QPainter on any device.
namespace Report {

enum class ItemKind { Label, TextBox, Line, Shape };

// The label of a page footer that paginate() fills with "Page N of M".
inline const QString PageNumberItem = QStringLiteral("PageNumber");

struct Item
{
    ItemKind kind = ItemKind::Label;
    QString name;
    // Twips from the body's left edge and the section's top; a line has height 0.
    QRect rect;
    // A label's text; run-time cells start empty and are set with Layout::setCell().
    QString text;
    // A text box's column.
    QString field;
    Qt::Alignment alignment = Qt::AlignLeft;
    // A text box whose column holds money: shown with at least two decimals.
    bool money = false;
    QString family = QStringLiteral("Arial");
    double pointSize = 8.25;
    bool bold = true;
    bool italic = false;
    // Shapes: fill and border; an invalid colour draws none. Lines use `border`.
    QColor fill;
    QColor border = Qt::black;
};

enum class SectionKind { ReportHeader, PageHeader, Detail, PageFooter, ReportFooter };

struct Section
{
    QString name;
    SectionKind kind = SectionKind::Detail;
    int height = 0; // twips
    QList<Item> items;
};

class Layout
{
public:
    QString name;
    QString caption;
    int bodyWidth = 0; // twips
    QList<Section> sections;

    const Section *section(SectionKind kind) const;
    Section *section(const QString &name);
    const Section *section(const QString &name) const;

    // Sets the text of the label `item` in `section`; false when there is no such label.
    bool setCell(const QString &section, const QString &item, const QString &text);
    // The label's text, or a null string when there is none.
    QString cell(const QString &section, const QString &item) const;
};

// The rows the detail section is printed for.
struct Data
{
    QStringList columns;
    QList<QVariantList> rows;

    QVariant value(int row, const QString &column) const;
};

// The paper and where the body lies on it, in twips.
struct PageSetup
{
    QSize paper{11906, 16838}; // A4
    int top = 1080;
    int bottom = 1080;
    int minimumSide = 720;

    static PageSetup fromPageLayout(const QPageLayout &layout);
};

// One item as placed on a page: its rectangle in twips from the paper's top left corner and
// the text it shows.
struct PlacedItem
{
    QString section;
    Item item;
    QRect rect;
    QString text;
    // Where a label's or text box's text may run: its box, widened on the side away from its
    // alignment into free paper, up to the next text of its line, the shape it lies in or the
    // body's edge.
    QRect room;
};

struct PlacedSection
{
    QString name;
    SectionKind kind;
    QRect rect;
    int row = -1; // the data row of a detail section
};

struct Page
{
    QSize paper;
    QList<PlacedSection> sections;
    QList<PlacedItem> items;

    // The placed items of that name (a detail item once per row on the page).
    QList<PlacedItem> itemsNamed(const QString &name) const;
    QStringList texts(const QString &name) const;
    bool hasSection(const QString &name) const;
};

// Places the layout on pages: the report header first and again at the top of every later page,
// the page header at the top of every page, one detail section per row, the page footer at the
// bottom of every page, the report footer after the last row. A section that no longer fits goes to
// the next page.
QList<Page> paginate(const Layout &layout, const Data &data, const PageSetup &setup = {});

// One part of a report of several: a layout with its own cells and rows (one employee's).
struct Part
{
    Layout layout;
    Data data;
};

// Places each part as paginate() does, each starting on a new page; "Page N of M" counts the
// pages of the whole report, as it is printed in one go.
QList<Page> paginate(const QList<Part> &parts, const PageSetup &setup = {});

// The font a label's or text box's text is drawn in: the item's own, made smaller only when the
// text is wider than its room, so that a long figure is neither cut nor drawn over its
// neighbour. Sizes are in twips, as the painter's coordinates.
QFont textFont(const PlacedItem &placed);

// Draws one page; the painter's coordinates are twips from the paper's top left corner.
void paint(QPainter &painter, const Page &page);

// Draws the pages on a paged device (printer or PDF writer) that is already set up, one per
// device page, scaled from twips to the device's resolution. False when painting could not
// begin.
bool paintPages(QPagedPaintDevice &device, const QList<Page> &pages);

// Writes the pages as a PDF file; false with a reason when the file cannot be written.
bool writePdf(const QList<Page> &pages,
              const QString &path,
              const QString &title,
              QString *errorString);

} // namespace Report
