#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

// Comma-separated values as spreadsheets read them (RFC 4180): a header line of the column
// names, then one line per row, lines ended by CR LF. A text holding a comma, a quote or a line
// break is quoted, its quotes doubled. Values in the system's text forms: days "dd/mm/yyyy",
// numbers in general form, money (wages, earnings) with two decimals, NULL as an empty field.
QString csvField(const QString &text);
QString csvLine(const QStringList &fields);
// Whether a work-table or employee column holds money.
bool isMoneyColumn(const QString &column);
QString payrollCsv(const QStringList &columns, const QList<QVariantList> &rows);
