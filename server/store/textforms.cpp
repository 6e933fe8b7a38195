#include "textforms.h"

#include <QLocale>

using namespace Qt::StringLiterals;

namespace TextForms {

QString day(const QDate &date)
{
    return date.toString(u"dd/MM/yyyy"_s);
}

QString time(const QTime &time)
{
    return time.toString(u"HH:mm:ss"_s);
}

namespace {

// Whole non-negative number of 1..maxDigits digits, or -1.
int readNumber(QStringView text, int maxDigits)
{
    if (text.isEmpty() || text.size() > maxDigits)
        return -1;
    int value = 0;
    for (QChar c : text) {
        if (c < u'0' || c > u'9')
            return -1;
        value = value * 10 + (c.unicode() - u'0');
    }
    return value;
}

} // namespace

QDate parseDay(const QString &text)
{
    const QStringView trimmed = QStringView(text).trimmed();
    const auto parts = trimmed.split(u'/');
    if (parts.size() != 3 || parts[2].size() != 4)
        return {};
    const int d = readNumber(parts[0], 2);
    const int m = readNumber(parts[1], 2);
    const int y = readNumber(parts[2], 4);
    if (d < 0 || m < 0 || y < 0)
        return {};
    return QDate(y, m, d); // invalid for 31/02 and the like
}

QTime parseTime(const QString &text)
{
    const auto parts = QStringView(text).split(u':');
    if (parts.size() < 2 || parts.size() > 3)
        return {};
    const int h = readNumber(parts[0], 2);
    const int m = parts[1].size() == 2 ? readNumber(parts[1], 2) : -1;
    const int s = parts.size() == 3 ? (parts[2].size() == 2 ? readNumber(parts[2], 2) : -1) : 0;
    if (h < 0 || m < 0 || s < 0)
        return {};
    return QTime(h, m, s); // invalid for 24:00:00 and the like
}

QString number(double value)
{
    // Up to 15 significant digits shows what the value holds without binary noise.
    QString text = QString::number(value, 'g', 15);
    if (text == u"-0"_s)
        text = u"0"_s;
    return text;
}

QString display(const QVariant &value)
{
    if (value.isNull())
        return QString();
    switch (value.typeId()) {
    case QMetaType::QDate:
        return day(value.toDate());
    case QMetaType::QTime:
        return time(value.toTime());
    case QMetaType::Double:
    case QMetaType::Float:
        return number(value.toDouble());
    default:
        return value.toString();
    }
}

} // namespace TextForms
