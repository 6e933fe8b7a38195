#include "payrollcsv.h"

#include "payrollrule.h"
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

bool isMoneyColumn(const QString &column)
{
    static const QStringList money{u"reg_wage"_s,
                                   u"wage"_s,
                                   u"ot_wage"_s,
                                   u"reg_earnings"_s,
                                   u"ot_earnings"_s,
                                   u"tot_earnings"_s};
    return money.contains(column);
}

QString payrollCsv(const QStringList &columns, const QList<QVariantList> &rows)
{
    QList<bool> money;
    money.reserve(columns.size());
    for (const QString &column : columns)
        money << isMoneyColumn(column);
    QString csv = csvLine(columns);
    for (const QVariantList &row : rows) {
        QStringList fields;
        fields.reserve(row.size());
        for (qsizetype i = 0; i < row.size(); ++i) {
            fields << (money.value(i) ? Money::display(row[i]) : TextForms::display(row[i]));
        }
        csv += csvLine(fields);
    }
    return csv;
}
