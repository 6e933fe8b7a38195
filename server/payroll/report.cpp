#include "report.h"

#include "rules/payrollrule.h"
#include "store/textforms.h"

#include <QFont>
#include <QFontMetricsF>
#include <QPageLayout>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QPainterPath>
#include <QPdfWriter>
#include <QSaveFile>

using namespace Qt::StringLiterals;

namespace Report {

const Section *Layout::section(SectionKind kind) const
{
    for (const Section &s : sections) {
        if (s.kind == kind)
            return &s;
    }
    return nullptr;
}

Section *Layout::section(const QString &name)
{
    for (Section &s : sections) {
        if (s.name == name)
            return &s;
    }
    return nullptr;
}

const Section *Layout::section(const QString &name) const
{
    return const_cast<Layout *>(this)->section(name);
}

bool Layout::setCell(const QString &sectionName, const QString &itemName, const QString &text)
{
    Section *s = section(sectionName);
    if (!s)
        return false;
    for (Item &item : s->items) {
        if (item.name == itemName && item.kind == ItemKind::Label) {
            item.text = text;
            return true;
        }
    }
    return false;
}

QString Layout::cell(const QString &sectionName, const QString &itemName) const
{
    const Section *s = section(sectionName);
    if (!s)
        return QString();
    for (const Item &item : s->items) {
        if (item.name == itemName && item.kind == ItemKind::Label)
            return item.text.isNull() ? u""_s : item.text;
    }
    return QString();
}

QVariant Data::value(int row, const QString &column) const
{
    const int index = int(columns.indexOf(column));
    if (row < 0 || row >= rows.size() || index < 0 || index >= rows[row].size())
        return QVariant();
    return rows[row][index];
}

PageSetup PageSetup::fromPageLayout(const QPageLayout &layout)
{
    PageSetup setup;
    const QSizeF points = layout.fullRect(QPageLayout::Point).size();
    setup.paper = QSize(qRound(points.width() * 20), qRound(points.height() * 20));
    return setup;
}

QList<PlacedItem> Page::itemsNamed(const QString &name) const
{
    QList<PlacedItem> found;
    for (const PlacedItem &placed : items) {
        if (placed.item.name == name)
            found << placed;
    }
    return found;
}

QStringList Page::texts(const QString &name) const
{
    QStringList found;
    for (const PlacedItem &placed : items) {
        if (placed.item.name == name)
            found << placed.text;
    }
    return found;
}

bool Page::hasSection(const QString &name) const
{
    for (const PlacedSection &s : sections) {
        if (s.name == name)
            return true;
    }
    return false;
}

namespace {

class Paginator
{
public:
    Paginator(const Layout &layout, const Data &data, const PageSetup &setup)
        : mLayout(layout)
        , mData(data)
        , mSetup(setup)
    {
        // The body is centred across the paper.
        mLeft = std::max(setup.minimumSide, (setup.paper.width() - layout.bodyWidth) / 2);
        const Section *footer = layout.section(SectionKind::PageFooter);
        mFooterHeight = footer ? footer->height : 0;
    }

    QList<Page> run()
    {
        startPage(true);
        if (const Section *header = mLayout.section(SectionKind::ReportHeader))
            place(*header, -1);
        if (const Section *detail = mLayout.section(SectionKind::Detail)) {
            for (int row = 0; row < mData.rows.size(); ++row)
                place(*detail, row);
        }
        if (const Section *footer = mLayout.section(SectionKind::ReportFooter))
            place(*footer, -1);
        finishPage();
        return mPages;
    }

private:
    int bodyBottom() const { return mSetup.paper.height() - mSetup.bottom - mFooterHeight; }

    void startPage(bool first)
    {
        Page page;
        page.paper = mSetup.paper;
        mPages << page;
        mY = mSetup.top;
        mContentOnPage = false;
        // On the first page the report header comes before the page header. A later page
        // repeats it, so that each page says what it is, for whom and which period, and
        // what its columns are.
        if (!first) {
            if (const Section *header = mLayout.section(SectionKind::ReportHeader))
                put(*header, -1);
            placePageHeader();
        }
        mFirstPending = first;
    }

    void placePageHeader()
    {
        if (const Section *header = mLayout.section(SectionKind::PageHeader))
            put(*header, -1);
    }

    void finishPage()
    {
        if (const Section *footer = mLayout.section(SectionKind::PageFooter)) {
            const int y = mY;
            mY = mSetup.paper.height() - mSetup.bottom - footer->height;
            put(*footer, -1);
            mY = y;
        }
    }

    void place(const Section &section, int row)
    {
        if (mFirstPending && section.kind != SectionKind::ReportHeader) {
            placePageHeader();
            mFirstPending = false;
        }
        // A section taller than a whole page is placed anyway rather than looping.
        if (mContentOnPage && mY + section.height > bodyBottom()) {
            finishPage();
            startPage(false);
        }
        put(section, row);
        mContentOnPage = true;
        if (section.kind == SectionKind::ReportHeader && mFirstPending) {
            placePageHeader();
            mFirstPending = false;
        }
    }

    void put(const Section &section, int row)
    {
        Page &page = mPages.last();
        page.sections << PlacedSection{
            section.name, section.kind, QRect(mLeft, mY, mLayout.bodyWidth, section.height), row};
        for (const Item &item : section.items) {
            PlacedItem placed;
            placed.section = section.name;
            placed.item = item;
            placed.rect = item.rect.translated(mLeft, mY);
            placed.room = roomOf(section, item).translated(mLeft, mY);
            if (item.kind == ItemKind::Label)
                placed.text = item.text;
            else if (item.kind == ItemKind::TextBox)
                placed.text = item.money ? Money::display(mData.value(row, item.field))
                                         : TextForms::display(mData.value(row, item.field));
            page.items << placed;
        }
        mY += section.height;
    }

    // The free paper a text may run into, in the section's twips; see PlacedItem::room.
    QRect roomOf(const Section &section, const Item &item) const
    {
        const QRect box = item.rect;
        if (item.kind != ItemKind::Label && item.kind != ItemKind::TextBox)
            return box;
        const int gap = 60; // 3 points between one text and the next
        int left = 0;
        int right = mLayout.bodyWidth;
        const bool toLeft = item.alignment & Qt::AlignRight;
        for (const Item &other : section.items) {
            if (&other == &item || other.rect.top() > box.bottom()
                || other.rect.bottom() < box.top())
                continue;
            if (other.kind == ItemKind::Shape && other.rect.contains(box.topLeft())) {
                left = std::max(left, other.rect.left());
                right = std::min(right, other.rect.right() + 1);
            } else if (other.kind == ItemKind::Label || other.kind == ItemKind::TextBox) {
                if (other.rect.left() > box.left())
                    right = std::min(right, other.rect.left() - gap);
                if (other.rect.right() < box.right())
                    left = std::max(left, other.rect.right() + 1 + gap);
            }
        }
        if (item.alignment & Qt::AlignHCenter)
            return box;
        QRect room = box;
        if (toLeft)
            room.setLeft(std::min(box.left(), left));
        else
            room.setRight(std::max(box.right(), right - 1));
        return room;
    }

    const Layout &mLayout;
    const Data &mData;
    const PageSetup mSetup;
    QList<Page> mPages;
    int mLeft = 0;
    int mFooterHeight = 0;
    int mY = 0;
    bool mContentOnPage = false;
    bool mFirstPending = false;
};

void numberPages(QList<Page> &pages)
{
    const int count = int(pages.size());
    for (int i = 0; i < count; ++i) {
        for (PlacedItem &placed : pages[i].items) {
            if (placed.item.name == PageNumberItem)
                placed.text = u"Page %1 of %2"_s.arg(i + 1).arg(count);
        }
    }
}

QFont fontOf(const Item &item)
{
    QFont font(item.family);
    // Pixels of the painter's coordinates, which are twips: 20 to the point.
    font.setPixelSize(qRound(item.pointSize * 20));
    font.setBold(item.bold);
    font.setItalic(item.italic);
    return font;
}

} // namespace

QList<Page> paginate(const Layout &layout, const Data &data, const PageSetup &setup)
{
    QList<Page> pages = Paginator(layout, data, setup).run();
    numberPages(pages);
    return pages;
}

QList<Page> paginate(const QList<Part> &parts, const PageSetup &setup)
{
    QList<Page> pages;
    for (const Part &part : parts)
        pages += Paginator(part.layout, part.data, setup).run();
    numberPages(pages);
    return pages;
}

QFont textFont(const PlacedItem &placed)
{
    QFont font = fontOf(placed.item);
    const int width = placed.room.width();
    const qreal advance = QFontMetricsF(font).horizontalAdvance(placed.text);
    if (width <= 0 || advance <= width)
        return font;
    // Money is not rounded, so a figure may have more digits than there is room for.
    int pixels = std::max(1, int(font.pixelSize() * width / advance));
    font.setPixelSize(pixels);
    while (pixels > 1 && QFontMetricsF(font).horizontalAdvance(placed.text) > width)
        font.setPixelSize(--pixels);
    return font;
}

void paint(QPainter &painter, const Page &page)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    // Shapes lie behind lines and texts whatever their order in the section.
    for (const PlacedItem &placed : page.items) {
        if (placed.item.kind != ItemKind::Shape)
            continue;
        painter.setPen(placed.item.border.isValid() ? QPen(placed.item.border, 15)
                                                    : QPen(Qt::NoPen));
        painter.setBrush(placed.item.fill.isValid() ? QBrush(placed.item.fill)
                                                    : QBrush(Qt::NoBrush));
        const int radius = std::min(placed.rect.height(), placed.rect.width()) / 4;
        painter.drawRoundedRect(placed.rect, radius, radius);
    }
    for (const PlacedItem &placed : page.items) {
        switch (placed.item.kind) {
        case ItemKind::Shape:
            break;
        case ItemKind::Line:
            painter.setPen(QPen(placed.item.border, 15));
            painter.drawLine(placed.rect.left(),
                             placed.rect.top(),
                             placed.rect.left() + placed.rect.width(),
                             placed.rect.top());
            break;
        case ItemKind::Label:
        case ItemKind::TextBox:
            if (placed.text.isEmpty())
                break;
            painter.setPen(Qt::black);
            painter.setFont(textFont(placed));
            // Not clipped: a figure wider than its box is still shown whole.
            painter.drawText(placed.room,
                             int(placed.item.alignment | Qt::AlignTop) | Qt::TextSingleLine
                                 | Qt::TextDontClip,
                             placed.text);
            break;
        }
    }
    painter.restore();
}

bool paintPages(QPagedPaintDevice &device, const QList<Page> &pages)
{
    QPainter painter;
    if (!painter.begin(&device))
        return false;
    const double scale = device.logicalDpiX() / 1440.0;
    for (int i = 0; i < pages.size(); ++i) {
        if (i > 0)
            device.newPage();
        painter.resetTransform();
        painter.scale(scale, scale);
        paint(painter, pages[i]);
    }
    return painter.end();
}

bool writePdf(const QList<Page> &pages,
              const QString &path,
              const QString &title,
              QString *errorString)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        if (errorString)
            *errorString = file.errorString();
        return false;
    }
    {
        QPdfWriter writer(&file);
        writer.setTitle(title);
        writer.setCreator(u"Horaline"_s);
        writer.setResolution(1440);
        const QSize paper = pages.isEmpty() ? PageSetup().paper : pages.first().paper;
        writer.setPageLayout(QPageLayout(
            QPageSize(QSizeF(paper) / 20.0, QPageSize::Point), QPageLayout::Portrait, QMarginsF()));
        if (!paintPages(writer, pages)) {
            file.cancelWriting();
            if (errorString)
                *errorString = u"The PDF could not be drawn"_s;
            return false;
        }
    }
    if (!file.commit()) {
        if (errorString)
            *errorString = file.errorString();
        return false;
    }
    return true;
}

} // namespace Report
