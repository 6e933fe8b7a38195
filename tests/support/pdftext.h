#pragma once

#include <QString>
#include <QStringList>

// What a PDF file says, read with pdftotext (poppler-utils) as a person would read the pages:
// one text per page, laid out as printed. Empty when the file cannot be read; `errorString`
// then says why.
QStringList pdfTextOfPages(const QString &path, QString *errorString = nullptr);
