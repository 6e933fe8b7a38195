#include "payroll/report.h"
#include "payroll/reportlayouts.h"
#include "store/textforms.h"

#include <QFile>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace Report;

class TestReport : public QObject
{
    Q_OBJECT

private slots:
    void itemsWhereTheLayoutPlacesThem();
    void longReportBreaksAcrossPages();
    void pdfHasOnePagePerPageOfContent();
    void runTimeCellsBySectionAndName();
    void longFiguresStayInTheirBoxes();
    void everyPdfPageHasItsHeadingsAndNumber_data();
    void everyPdfPageHasItsHeadingsAndNumber();
};

namespace {

Item label(const QString &name, QRect rect, const QString &text)
{
    Item item;
    item.name = name;
    item.rect = rect;
    item.text = text;
    return item;
}

Item box(const QString &name, QRect rect, const QString &field)
{
    Item item;
    item.kind = ItemKind::TextBox;
    item.name = name;
    item.rect = rect;
    item.field = field;
    return item;
}

// A report header of 2000, a page header of 300 with a heading, detail rows of 500 with one
// bound box, a page footer of 400 with a label, a report footer of 1000.
Layout testLayout()
{
    Layout layout;
    layout.name = u"Test"_s;
    layout.caption = u"Test Report"_s;
    layout.bodyWidth = 9000;
    layout.sections = {
        Section{u"RH"_s,
                SectionKind::ReportHeader,
                2000,
                {label(u"Title"_s, {100, 200, 4000, 400}, u"Title"_s)}},
        Section{u"PH"_s,
                SectionKind::PageHeader,
                300,
                {label(u"Heading"_s, {0, 0, 2000, 300}, u"Amount"_s)}},
        Section{u"D"_s,
                SectionKind::Detail,
                500,
                {box(u"Amount"_s, {1000, 100, 2000, 300}, u"amount"_s)}},
        Section{u"PF"_s,
                SectionKind::PageFooter,
                400,
                {label(u"Foot"_s, {0, 0, 2000, 300}, u"Continued"_s)}},
        Section{u"RF"_s,
                SectionKind::ReportFooter,
                1000,
                {label(u"Total"_s, {500, 100, 2000, 300}, QString())}},
    };
    return layout;
}

Data rowsOf(int count)
{
    Data data;
    data.columns = {u"amount"_s};
    for (int i = 0; i < count; ++i)
        data.rows << QVariantList{QVariant(i + 0.5)};
    return data;
}

// The text of each page of a PDF, as pdftotext reads it; empty when it cannot be read.
QStringList pdfPageTexts(const QString &path)
{
    QProcess process;
    process.start(u"pdftotext"_s, {u"-layout"_s, path, u"-"_s});
    if (!process.waitForFinished(60000) || process.exitCode() != 0)
        return {};
    QStringList pages = QString::fromUtf8(process.readAllStandardOutput()).split(u'\f');
    if (!pages.isEmpty() && pages.last().trimmed().isEmpty())
        pages.removeLast();
    return pages;
}

int pdfPageCount(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    // Page objects, not the /Pages tree node.
    static const QRegularExpression pageObject(u"/Type\\s*/Page(?!s)"_s);
    int count = 0;
    for (auto it = pageObject.globalMatch(QString::fromLatin1(file.readAll())); it.hasNext();
         it.next())
        ++count;
    return count;
}

} // namespace

void TestReport::itemsWhereTheLayoutPlacesThem()
{
    PageSetup setup; // A4, 1080 top and bottom
    const QList<Page> pages = paginate(testLayout(), rowsOf(2), setup);
    QCOMPARE(pages.size(), 1);
    const Page &page = pages.first();
    const int left = (setup.paper.width() - 9000) / 2;

    // Report header at the top, then the page header, then the rows, then the report footer.
    QCOMPARE(page.itemsNamed(u"Title"_s).first().rect, QRect(left + 100, 1080 + 200, 4000, 400));
    QCOMPARE(page.itemsNamed(u"Heading"_s).first().rect.top(), 1080 + 2000);
    const QList<PlacedItem> amounts = page.itemsNamed(u"Amount"_s);
    QCOMPARE(amounts.size(), 2);
    QCOMPARE(amounts[0].rect, QRect(left + 1000, 1080 + 2300 + 100, 2000, 300));
    QCOMPARE(amounts[1].rect.top(), 1080 + 2300 + 500 + 100);
    QCOMPARE(page.texts(u"Amount"_s), (QStringList{u"0.5"_s, u"1.5"_s}));
    QCOMPARE(page.itemsNamed(u"Total"_s).first().rect.top(), 1080 + 2300 + 1000 + 100);
    // The page footer sits at the bottom of the page.
    QCOMPARE(page.itemsNamed(u"Foot"_s).first().rect.top(), setup.paper.height() - 1080 - 400);
}

void TestReport::longReportBreaksAcrossPages()
{
    PageSetup setup;
    const int body = setup.paper.height() - 2160; // 14678
    // Every page: 2000 + 300 of headers (the report header is repeated), then rows of 500
    // until the footer's 400.
    const int firstPageRows = (body - 400 - 2300) / 500; // 23
    const int laterPageRows = firstPageRows;
    const int rowCount = firstPageRows + laterPageRows + 5;
    const QList<Page> pages = paginate(testLayout(), rowsOf(rowCount), setup);
    QCOMPARE(pages.size(), 3);
    QCOMPARE(pages[0].texts(u"Amount"_s).size(), firstPageRows);
    QCOMPARE(pages[1].texts(u"Amount"_s).size(), laterPageRows);
    QCOMPARE(pages[2].texts(u"Amount"_s).size(), 5);
    QCOMPARE(pages[2].texts(u"Amount"_s).last(), TextForms::number(rowCount - 0.5));
    for (const Page &page : pages)
        QCOMPARE(page.texts(u"Title"_s).size(), 1);
    QCOMPARE(pages[2].texts(u"Total"_s).size(), 1);
    for (const Page &page : pages) {
        // Every page has its header and footer, and no row runs into the footer.
        QCOMPARE(page.texts(u"Heading"_s), QStringList{u"Amount"_s});
        QCOMPARE(page.texts(u"Foot"_s), QStringList{u"Continued"_s});
        const int footerTop = page.itemsNamed(u"Foot"_s).first().rect.top();
        for (const PlacedSection &section : page.sections) {
            if (section.kind == SectionKind::Detail)
                QVERIFY(section.rect.bottom() < footerTop);
        }
    }
    // The rows keep their order across the break.
    QCOMPARE(pages[1].texts(u"Amount"_s).first(), TextForms::number(firstPageRows + 0.5));

    // A report footer that no longer fits goes to a page of its own.
    const QList<Page> full = paginate(testLayout(), rowsOf(firstPageRows), setup);
    QCOMPARE(full.size(), 2);
    QCOMPARE(full[1].texts(u"Total"_s).size(), 1);
    QCOMPARE(full[1].texts(u"Amount"_s).size(), 0);
    QCOMPARE(full[1].texts(u"Foot"_s).size(), 1);

    // The payroll layouts break too, with their (empty) page footer on each page.
    Data details;
    details.columns
        = {u"in1"_s, u"out1"_s, u"rsdate"_s, u"emp_id"_s, u"work_hours"_s, u"rsot"_s, u"regular"_s};
    for (int i = 0; i < 120; ++i)
        details.rows << QVariantList{
            u"08:00:00"_s, u"12:00:00"_s, QDate(2008, 1, 1).addDays(i), u"E1"_s, 4.0, 0.0, 4.0};
    const QList<Page> detailPages = paginate(detailLayout(), details, setup);
    QVERIFY(detailPages.size() >= 3);
    int rows = 0;
    for (const Page &page : detailPages) {
        QVERIFY(page.hasSection(u"Section3"_s));
        rows += page.texts(u"rsDate"_s).size();
    }
    QCOMPARE(rows, 120);
    QCOMPARE(detailPages.last().texts(u"rsDate"_s).last(), u"29/04/2008"_s);
    QCOMPARE(detailPages.last().texts(u"Label28"_s), QStringList{u"Total Earnings"_s});
}

void TestReport::pdfHasOnePagePerPageOfContent()
{
    QTemporaryDir dir;
    for (int rows : {2, 60}) {
        const QList<Page> pages = paginate(testLayout(), rowsOf(rows));
        const QString path = dir.filePath(u"report%1.pdf"_s.arg(rows));
        QString error;
        QVERIFY2(writePdf(pages, path, u"Test Report"_s, &error), qPrintable(error));
        QCOMPARE(pdfPageCount(path), int(pages.size()));
    }
    QCOMPARE(int(paginate(testLayout(), rowsOf(60)).size()), 3);

    // A folder that does not exist: a reason, no file.
    QString error;
    QVERIFY(!writePdf(paginate(testLayout(), rowsOf(1)),
                      dir.filePath(u"missing/report.pdf"_s),
                      QString(),
                      &error));
    QVERIFY(!error.isEmpty());
    QVERIFY(!QFile::exists(dir.filePath(u"missing/report.pdf"_s)));
}

void TestReport::runTimeCellsBySectionAndName()
{
    Layout layout = detailLayout();
    QVERIFY(layout.setCell(u"Section5"_s, u"Label31"_s, u"225"_s));
    QVERIFY(layout.setCell(u"Section4"_s, u"Label16"_s, u"Ann Lee"_s));
    // The wrong section, a text box or an unknown name set nothing.
    QVERIFY(!layout.setCell(u"Section4"_s, u"Label31"_s, u"1"_s));
    QVERIFY(!layout.setCell(u"Section1"_s, u"Text1"_s, u"1"_s));
    QVERIFY(!layout.setCell(u"Section9"_s, u"Label1"_s, u"1"_s));

    const QList<Page> pages = paginate(layout, Data{});
    QCOMPARE(pages.size(), 1);
    QCOMPARE(pages[0].texts(u"Label31"_s), QStringList{u"225"_s});
    QCOMPARE(pages[0].texts(u"Label16"_s), QStringList{u"Ann Lee"_s});
    QCOMPARE(pages[0].texts(u"Label17"_s), QStringList{QString()});
    // Label31 lies inside its shape, on the report footer, under "Work Hours".
    const QRect total = pages[0].itemsNamed(u"Label31"_s).first().rect;
    const QRect shape = pages[0].itemsNamed(u"Shape2"_s).first().rect;
    QVERIFY(shape.contains(total.topLeft()));
    QCOMPARE(total.left() - pages[0].itemsNamed(u"Label15"_s).first().rect.left(), 8064 - 7920);
}

void TestReport::longFiguresStayInTheirBoxes()
{
    // Money is not rounded: earnings of many digits in the narrow cells of the footer.
    Layout layout = detailLayout();
    QVERIFY(layout.setCell(u"Section5"_s, u"Label17"_s, u"282.0825"_s));
    QVERIFY(layout.setCell(u"Section5"_s, u"Label29"_s, u"3483.718875"_s));
    QVERIFY(layout.setCell(u"Section5"_s, u"Label30"_s, u"382.78125"_s));
    QVERIFY(layout.setCell(u"Section5"_s, u"Label31"_s, u"348632.5270275"_s));
    QVERIFY(layout.setCell(
        u"Section4"_s, u"Label16"_s, u"Maximiliana Delacroix-Montgomery of Castle Rock"_s));
    const QList<Page> pages = paginate(layout, Data{});
    QCOMPARE(pages.size(), 1);
    const Page &page = pages.first();
    auto placed = [&](const QString &name) {
        return page.itemsNamed(name).first();
    };
    const int left = placed(u"Label17"_s).rect.left() - 6048;

    // A text runs on into free paper, up to 3 points before the next text of its line, or to
    // the edge of the shape it lies in.
    QCOMPARE(placed(u"Label17"_s).room,
             QRect(left + 6048, placed(u"Label17"_s).rect.top(), 6912 - 60 - 6048, 210));
    QCOMPARE(placed(u"Label31"_s).room.right(), placed(u"Shape2"_s).rect.right());
    QCOMPARE(placed(u"Label16"_s).room.right(), left + 9075 - 1);

    for (const QString &name :
         {u"Label17"_s, u"Label29"_s, u"Label30"_s, u"Label31"_s, u"Label16"_s}) {
        const PlacedItem item = placed(name);
        QVERIFY2(QFontMetricsF(textFont(item)).horizontalAdvance(item.text) <= item.room.width(),
                 qPrintable(name));
    }
    // A figure that fits its room keeps the item's own size (8.25 point: 165 twips), even when
    // it is wider than its box; only one that does not is drawn smaller.
    QCOMPARE(textFont(placed(u"Label17"_s)).pixelSize(), 165);
    QCOMPARE(textFont(placed(u"Label16"_s)).pixelSize(), 165);
    QVERIFY(textFont(placed(u"Label31"_s)).pixelSize() < 165);

    // Drawn, no ink lies in the gap before the next cell, nor past the shape behind the total.
    const double scale = 0.1; // 144 dots per inch
    QImage image(QSize(page.paper.width() * scale, page.paper.height() * scale),
                 QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        painter.scale(scale, scale);
        paint(painter, page);
    }
    auto inkIn = [&](const QRect &twips) {
        const QRect area(int(twips.left() * scale) + 1,
                         int(twips.top() * scale),
                         int(twips.width() * scale) - 2,
                         int(twips.height() * scale));
        for (int y = area.top(); y <= area.bottom(); ++y) {
            for (int x = area.left(); x <= area.right(); ++x) {
                if (qGray(image.pixel(x, y)) < 128)
                    return true;
            }
        }
        return false;
    };
    const QRect regular = placed(u"Label29"_s).rect;
    const QRect overtime = placed(u"Label30"_s).rect;
    const QRect total = placed(u"Label31"_s).rect;
    const QRect shape = placed(u"Shape2"_s).rect;
    QVERIFY(!inkIn(QRect(QPoint(overtime.left() - 60, regular.top()),
                         QPoint(overtime.left() - 1, regular.bottom()))));
    QVERIFY(!inkIn(QRect(QPoint(shape.right() + 1, total.top()),
                         QPoint(page.paper.width() - 1, total.bottom()))));
    // The figures themselves are drawn.
    QVERIFY(inkIn(regular));
    QVERIFY(inkIn(total));
}

void TestReport::everyPdfPageHasItsHeadingsAndNumber_data()
{
    QTest::addColumn<QString>("report");
    QTest::addColumn<QStringList>("headings");
    QTest::newRow("summary") << u"Summary"_s
                             << QStringList{u"Timesheet Report Summary"_s,
                                            u"Pay Period"_s,
                                            u"Name"_s,
                                            u"Regular"_s,
                                            u"Overtime"_s,
                                            u"Work Hours"_s};
    QTest::newRow("detail") << u"Detail"_s
                            << QStringList{u"Detailed Timesheet Report"_s,
                                           u"Pay Period"_s,
                                           u"Time In"_s,
                                           u"Time Out"_s,
                                           u"Regular"_s,
                                           u"Overtime"_s,
                                           u"Work Hours"_s};
}

void TestReport::everyPdfPageHasItsHeadingsAndNumber()
{
    QFETCH(QString, report);
    QFETCH(QStringList, headings);
    if (QStandardPaths::findExecutable(u"pdftotext"_s).isEmpty())
        QFAIL("pdftotext (poppler-utils) is needed to read the PDF's text; scripts/test.sh "
              "installs it");

    Layout layout;
    Data data;
    if (report == u"Summary"_s) {
        layout = summaryLayout();
        data.columns = {u"emp_id"_s,
                        u"emp_name"_s,
                        u"work_hours"_s,
                        u"wage"_s,
                        u"ot_wage"_s,
                        u"regular"_s,
                        u"ot"_s,
                        u"tot_earnings"_s,
                        u"ot_earnings"_s,
                        u"reg_earnings"_s};
        for (int i = 0; i < 30; ++i) {
            data.rows << QVariantList{u"E%1"_s.arg(i),
                                      u"Worker %1"_s.arg(i),
                                      8.0,
                                      15.5,
                                      20.0,
                                      8.0,
                                      0.0,
                                      124.0,
                                      0.0,
                                      124.0};
        }
    } else {
        layout = detailLayout();
        data.columns = {u"in1"_s,
                        u"out1"_s,
                        u"rsdate"_s,
                        u"emp_id"_s,
                        u"work_hours"_s,
                        u"rsot"_s,
                        u"regular"_s};
        for (int i = 0; i < 120; ++i) {
            data.rows << QVariantList{
                u"08:00:00"_s, u"12:00:00"_s, QDate(2008, 1, 1).addDays(i), u"E1"_s, 4.0, 0.0, 4.0};
        }
    }
    QVERIFY(layout.setCell(u"Section4"_s, u"Label5"_s, u"01/12/2026"_s));
    QVERIFY(layout.setCell(u"Section4"_s, u"Label6"_s, u"15/12/2026"_s));
    const QList<Page> pages = paginate(layout, data);
    QVERIFY(pages.size() >= 3);

    QTemporaryDir dir;
    const QString path = dir.filePath(u"report.pdf"_s);
    QString reason;
    QVERIFY2(writePdf(pages, path, layout.caption, &reason), qPrintable(reason));
    const QStringList texts = pdfPageTexts(path);
    QCOMPARE(texts.size(), pages.size());
    const int count = int(texts.size());
    for (int i = 0; i < count; ++i) {
        const QString &text = texts[i];
        for (const QString &heading : std::as_const(headings))
            QVERIFY2(text.contains(heading), qPrintable(u"page %1: %2"_s.arg(i + 1).arg(heading)));
        QVERIFY2(text.contains(u"01/12/2026"_s) && text.contains(u"15/12/2026"_s),
                 qPrintable(u"page %1 has no period"_s.arg(i + 1)));
        QVERIFY2(text.contains(u"Page %1 of %2"_s.arg(i + 1).arg(count)),
                 qPrintable(u"page %1: %2"_s.arg(i + 1).arg(text)));
    }
}

QTEST_MAIN(TestReport)
#include "tst_report.moc"
