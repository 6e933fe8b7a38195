#pragma once

#include <QByteArray>
#include <QList>
#include <QSizeF>
#include <QString>

// A PDF of plain pages, texts and lines, in the PDF's own Helvetica fonts: nothing is embedded,
// so that a program without a display library (horaline-admin) writes the same file as the
// desktop. Texts are written in the fonts' Latin-1 range; a character outside it is written as
// "?". Positions are in points from the page's top left corner; a text's position is its
// baseline.
class PdfPages
{
public:
    enum class Font { Regular, Bold };
    enum class Align { Left, Right, Center };

    // A4 unless told otherwise.
    explicit PdfPages(const QSizeF &pageSize = QSizeF(595.28, 841.89));

    QSizeF pageSize() const { return mPageSize; }
    int pageCount() const { return int(mPages.size()); }

    // Starts a page; the first text or line starts one when there is none.
    void newPage();
    void text(double x,
              double y,
              const QString &text,
              double size,
              Font font = Font::Regular,
              Align align = Align::Left);
    void line(double x1, double y1, double x2, double y2, double width = 0.5);

    // The width of `text` in points, from the fonts' published metrics.
    static double textWidth(const QString &text, double size, Font font = Font::Regular);

    // The whole file.
    QByteArray toPdf(const QString &title) const;
    // Written whole or not at all; false with the reason.
    bool save(const QString &path, const QString &title, QString *errorString) const;

private:
    QByteArray &page();

    QSizeF mPageSize;
    // Each page's content stream.
    QList<QByteArray> mPages;
};
