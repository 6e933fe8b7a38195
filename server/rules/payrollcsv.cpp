#include "payrollcsv.h"

#include "store/textforms.h"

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

QString payrollCsv(const QStringList &columns, const QList<QVariantList> &rows)
{
    QString csv = csvLine(columns);
    for (const QVariantList &row : rows) {
        QStringList fields;
        fields.reserve(row.size());
        for (const QVariant &value : row)
            fields << TextForms::display(value);
        csv += csvLine(fields);
    }
    return csv;
}
