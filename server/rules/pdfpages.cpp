#include "pdfpages.h"

#include <QSaveFile>

#include <array>

using namespace Qt::StringLiterals;

namespace {

// Advance widths of Helvetica and Helvetica-Bold for the characters 32 to 126, in thousandths
// of the font size, from Adobe's font metrics of the standard PDF fonts.
constexpr std::array<short, 95> RegularWidths = {
    278, 278, 355, 556, 556, 889, 667, 191, 333, 333, 389, 584, 278, 333,  278, 278, 556, 556, 556,
    556, 556, 556, 556, 556, 556, 556, 278, 278, 584, 584, 584, 556, 1015, 667, 667, 722, 722, 667,
    611, 778, 722, 278, 500, 667, 556, 833, 722, 778, 667, 778, 722, 667,  611, 722, 667, 944, 667,
    667, 611, 278, 278, 278, 469, 556, 333, 556, 556, 500, 556, 556, 278,  556, 556, 222, 222, 500,
    222, 833, 556, 556, 556, 556, 333, 500, 278, 556, 500, 722, 500, 500,  500, 334, 260, 334, 584};
constexpr std::array<short, 95> BoldWidths = {
    278, 333, 474, 556, 556, 889, 722, 238, 333, 333, 389, 584, 278, 333, 278, 278, 556, 556, 556,
    556, 556, 556, 556, 556, 556, 556, 333, 333, 584, 584, 584, 611, 975, 722, 722, 722, 722, 667,
    611, 778, 722, 278, 556, 722, 611, 833, 722, 778, 667, 778, 722, 667, 611, 722, 667, 944, 667,
    667, 611, 333, 278, 333, 584, 556, 333, 556, 611, 556, 611, 556, 333, 611, 611, 278, 278, 556,
    278, 889, 611, 611, 611, 611, 389, 556, 333, 611, 556, 778, 556, 556, 500, 389, 280, 389, 584};

QByteArray number(double value)
{
    return QByteArray::number(value, 'f', 2);
}

// A PDF string in parentheses: Latin-1, other characters as "?", the delimiters escaped and
// everything past ASCII in octal, so that the file stays plain ASCII.
QByteArray pdfString(const QString &text)
{
    QByteArray out = "(";
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u == u'(' || u == u')' || u == u'\\') {
            out += '\\';
            out += char(u);
        } else if (u >= 0x20 && u < 0x7f) {
            out += char(u);
        } else if (u >= 0xa0 && u <= 0xff) {
            out += '\\';
            out += QByteArray::number(uint(u), 8);
        } else {
            // Line breaks and controls from a record must not break the line; the rest has no
            // glyph in these fonts.
            out += u < 0x20 ? ' ' : '?';
        }
    }
    out += ')';
    return out;
}

} // namespace

PdfPages::PdfPages(const QSizeF &pageSize)
    : mPageSize(pageSize)
{}

void PdfPages::newPage()
{
    mPages << QByteArray();
}

QByteArray &PdfPages::page()
{
    if (mPages.isEmpty())
        newPage();
    return mPages.last();
}

double PdfPages::textWidth(const QString &text, double size, Font font)
{
    const auto &widths = font == Font::Bold ? BoldWidths : RegularWidths;
    double units = 0;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        // Letters past ASCII are about as wide as an average lower-case letter.
        units += u >= 0x20 && u < 0x7f ? widths[u - 0x20] : 556;
    }
    return units * size / 1000.0;
}

void PdfPages::text(double x, double y, const QString &text, double size, Font font, Align align)
{
    if (text.isEmpty())
        return;
    if (align == Align::Right)
        x -= textWidth(text, size, font);
    else if (align == Align::Center)
        x -= textWidth(text, size, font) / 2;
    QByteArray &content = page();
    content += "BT /" + QByteArray(font == Font::Bold ? "F2 " : "F1 ") + number(size) + " Tf "
               + number(x) + ' ' + number(mPageSize.height() - y) + " Td " + pdfString(text)
               + " Tj ET\n";
}

void PdfPages::line(double x1, double y1, double x2, double y2, double width)
{
    const double h = mPageSize.height();
    page() += number(width) + " w " + number(x1) + ' ' + number(h - y1) + " m " + number(x2) + ' '
              + number(h - y2) + " l S\n";
}

QByteArray PdfPages::toPdf(const QString &title) const
{
    // Objects: 1 catalog, 2 page tree, 3 and 4 the fonts, 5 the document's information, then
    // per page its page object and its content stream.
    const int pages = std::max(1, int(mPages.size()));
    QList<QByteArray> objects;
    QByteArray kids;
    for (int i = 0; i < pages; ++i)
        kids += QByteArray::number(6 + 2 * i) + " 0 R ";
    objects << "<< /Type /Catalog /Pages 2 0 R >>";
    objects << "<< /Type /Pages /Kids [" + kids.trimmed() + "] /Count " + QByteArray::number(pages)
                   + " >>";
    objects << "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>";
    objects << "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica-Bold /Encoding "
               "/WinAnsiEncoding >>";
    objects << "<< /Title " + pdfString(title) + " /Creator (Horaline) >>";
    for (int i = 0; i < pages; ++i) {
        const QByteArray content = i < mPages.size() ? mPages[i] : QByteArray();
        objects << "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + number(mPageSize.width()) + ' '
                       + number(mPageSize.height())
                       + "] /Resources << /Font << /F1 3 0 R /F2 4 0 R >> >> /Contents "
                       + QByteArray::number(7 + 2 * i) + " 0 R >>";
        objects << "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content
                       + "\nendstream";
    }

    QByteArray pdf = "%PDF-1.4\n%\xe2\xe3\xcf\xd3\n";
    QList<qsizetype> offsets;
    for (int i = 0; i < objects.size(); ++i) {
        offsets << pdf.size();
        pdf += QByteArray::number(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const qsizetype xref = pdf.size();
    pdf += "xref\n0 " + QByteArray::number(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (const qsizetype offset : std::as_const(offsets))
        pdf += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
    pdf += "trailer\n<< /Size " + QByteArray::number(objects.size() + 1)
           + " /Root 1 0 R /Info 5 0 R >>\nstartxref\n" + QByteArray::number(xref) + "\n%%EOF\n";
    return pdf;
}

bool PdfPages::save(const QString &path, const QString &title, QString *errorString) const
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(toPdf(title)) < 0 || !file.commit()) {
        if (errorString)
            *errorString = file.errorString();
        return false;
    }
    return true;
}
