#include "payrollcsv.h"

#include "payrollrule.h"
#include "store/textforms.h"

#include <QHash>

using namespace Qt::StringLiterals;

QString csvField(const QString &text)
{
    const bool needsQuotes = text.contains(u',') || text.contains(u'"') || text.contains(u'\n')
                             || text.contains(u'\r');
    if (!needsQuotes)
        return text;
    QString quoted = text;
    quoted.replace(u"\""_s, u"\"\""_s);
    return u'"' + quoted + u'"';
}

QString csvLine(const QStringList &fields)
{
    QStringList quoted;
    quoted.reserve(fields.size());
    for (const QString &field : fields)
        quoted << csvField(field);
    return quoted.join(u',') + u"\r\n"_s;
}

bool isMoneyColumn(const QString &column)
{
    static const QStringList money{u"reg_wage"_s,
                                   u"wage"_s,
                                   u"ot_wage"_s,
                                   u"reg_earnings"_s,
                                   u"ot_earnings"_s,
                                   u"tot_earnings"_s,
                                   u"dt_wage"_s,
                                   u"dt_earnings"_s};
    return money.contains(column);
}

QString columnHeading(const QString &column)
{
    static const QHash<QString, QString> headings{
        {u"emp_id"_s, u"Employee ID"_s},
        {u"emp_name"_s, u"Name"_s},
        {u"rsdate"_s, u"Date"_s},
        {u"in1"_s, u"Time In"_s},
        {u"out1"_s, u"Time Out"_s},
        {u"work_hours"_s, u"Work Hours"_s},
        {u"regular"_s, u"Regular Hours"_s},
        {u"rsot"_s, u"Overtime Hours"_s},
        {u"ot"_s, u"Overtime Hours"_s},
        {u"wage"_s, u"Regular Wage"_s},
        {u"reg_wage"_s, u"Regular Wage"_s},
        {u"ot_wage"_s, u"Overtime Wage"_s},
        {u"reg_earnings"_s, u"Regular Earnings"_s},
        {u"ot_earnings"_s, u"Overtime Earnings"_s},
        {u"tot_earnings"_s, u"Total Earnings"_s},
        {u"dt"_s, u"Double Time Hours"_s},
        {u"dt_wage"_s, u"Double Time Wage"_s},
        {u"dt_earnings"_s, u"Double Time Earnings"_s},
        {u"reasons"_s, u"Why"_s},
    };
    return headings.value(column, column);
}

QStringList columnHeadings(const QStringList &columns)
{
    QStringList headings;
    headings.reserve(columns.size());
    for (const QString &column : columns)
        headings << columnHeading(column);
    return headings;
}

QString csvText(const QString &text)
{
    // A spreadsheet runs a cell that starts like a formula; the quote makes it plain text.
    if (!text.isEmpty()) {
        const QChar first = text.front();
        if (first == u'=' || first == u'+' || first == u'-' || first == u'@' || first == u'\t'
            || first == u'\r')
            return u'\'' + text;
    }
    return text;
}

namespace {

bool isNumber(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return true;
    default:
        return false;
    }
}

} // namespace

QString csvValue(const QVariant &value, bool money)
{
    if (value.isNull())
        return QString();
    if (isNumber(value))
        return money ? Money::display(value) : TextForms::display(value);
    return csvText(TextForms::display(value));
}

QString
payrollCsv(const QStringList &columns, const QList<QVariantList> &rows, const QStringList &headings)
{
    QList<bool> money;
    money.reserve(columns.size());
    for (const QString &column : columns)
        money << isMoneyColumn(column);
    QStringList header;
    for (qsizetype i = 0; i < columns.size(); ++i)
        header << csvText(headings.value(i, columns[i]));
    QString csv = csvLine(header);
    for (const QVariantList &row : rows) {
        QStringList fields;
        fields.reserve(row.size());
        for (qsizetype i = 0; i < row.size(); ++i)
            fields << csvValue(row[i], money.value(i));
        csv += csvLine(fields);
    }
    return csv;
}
