#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

// Comma-separated values as spreadsheets read them (RFC 4180): a header line of the column
// names, then one line per row, lines ended by CR LF. A text holding a comma, a quote or a line
// break is quoted, its quotes doubled. Values in the system's text forms: days "dd/mm/yyyy",
// numbers in general form, money (wages, earnings) with two decimals, NULL as an empty field.
// Every text cell is written so that no spreadsheet takes it for a formula: one that starts with
// "=", "+", "-", "@", a tab or a carriage return gets a leading "'". Numbers stay numbers.
QString csvField(const QString &text);
QString csvLine(const QStringList &fields);
// Whether a work-table or employee column holds money.
bool isMoneyColumn(const QString &column);
// The heading a person reads for a work-table column ("Employee ID" for emp_id, "Regular
// Hours" for regular); the column's own name when it has none.
QString columnHeading(const QString &column);
QStringList columnHeadings(const QStringList &columns);
// A text cell as written: neutralised, not yet quoted.
QString csvText(const QString &text);
// A value as written: a number (money with two decimals) as it is, a text through csvText().
QString csvValue(const QVariant &value, bool money = false);
// The header line gives `headings` where given, the column names otherwise.
QString payrollCsv(const QStringList &columns,
                   const QList<QVariantList> &rows,
                   const QStringList &headings = {});
