#include "pdftext.h"

#include <QProcess>
#include <QStandardPaths>

using namespace Qt::StringLiterals;

QStringList pdfTextOfPages(const QString &path, QString *errorString)
{
    QString ignored;
    QString &reason = errorString ? *errorString : ignored;
    if (QStandardPaths::findExecutable(u"pdftotext"_s).isEmpty()) {
        reason = u"pdftotext (poppler-utils) is needed to read the PDF's text; scripts/test.sh "
                 "installs it"_s;
        return {};
    }
    QProcess process;
    process.start(u"pdftotext"_s, {u"-layout"_s, path, u"-"_s});
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit
        || process.exitCode() != 0) {
        reason = u"pdftotext could not read %1: %2"_s.arg(
            path, QString::fromLocal8Bit(process.readAllStandardError()).trimmed());
        return {};
    }
    QStringList pages = QString::fromUtf8(process.readAllStandardOutput()).split(u'\f');
    // pdftotext ends the last page with a form feed too.
    if (!pages.isEmpty() && pages.last().trimmed().isEmpty())
        pages.removeLast();
    return pages;
}
