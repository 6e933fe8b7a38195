#include "textforms.h"

#include <QLocale>

using namespace Qt::StringLiterals;

namespace TextForms {

QString day(const QDate &date)
{
    return date.toString(u"dd/MM/yyyy"_s);
}

namespace {

// Two decimal digits of 0..99 at `at`.
void putTwoDigits(char16_t *at, int value)
{
    at[0] = char16_t(u'0' + value / 10);
    at[1] = char16_t(u'0' + value % 10);
}

} // namespace

QString time(const QTime &time)
{
    // Made by hand: every punch passes here.
    if (!time.isValid())
        return time.toString(u"HH:mm:ss"_s);
    char16_t text[8] = {0, 0, u':', 0, 0, u':', 0, 0};
    putTwoDigits(text, time.hour());
    putTwoDigits(text + 3, time.minute());
    putTwoDigits(text + 6, time.second());
    return QString(reinterpret_cast<const QChar *>(text), 8);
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

namespace {

int digit(QChar c)
{
    return c >= u'0' && c <= u'9' ? c.unicode() - u'0' : -1;
}

int digit(char c)
{
    return c >= '0' && c <= '9' ? c - '0' : -1;
}

template<typename View>
int twoDigits(View text, int at)
{
    const int high = digit(text[at]);
    const int low = digit(text[at + 1]);
    return high < 0 || low < 0 ? -1 : high * 10 + low;
}

// "hh:mm:ss" read by hand; -2 when the text has another form.
template<typename View>
int secondsOfPunchForm(View text)
{
    if (text.size() != 8 || text[2] != u':' || text[5] != u':')
        return -2;
    const int h = twoDigits(text, 0);
    const int m = twoDigits(text, 3);
    const int s = twoDigits(text, 6);
    if (h < 0 || m < 0 || s < 0 || h > 23 || m > 59 || s > 59)
        return -1;
    return h * 3600 + m * 60 + s;
}

// "yyyy-mm-dd" read by hand; false when the text has another form.
template<typename View>
bool storedDayForm(View text, QDate *date)
{
    if (text.size() != 10 || text[4] != u'-' || text[7] != u'-')
        return false;
    int digits[8];
    const int at[8] = {0, 1, 2, 3, 5, 6, 8, 9};
    for (int i = 0; i < 8; ++i) {
        digits[i] = digit(text[at[i]]);
        if (digits[i] < 0) {
            *date = QDate();
            return true;
        }
    }
    *date = QDate(digits[0] * 1000 + digits[1] * 100 + digits[2] * 10 + digits[3],
                  digits[4] * 10 + digits[5],
                  digits[6] * 10 + digits[7]);
    return true;
}

} // namespace

int secondsOfDay(QStringView text)
{
    // The form every punch writes, read by hand: a year of records is read per report and
    // QTime::fromString is several times slower.
    const int seconds = secondsOfPunchForm(text);
    if (seconds != -2)
        return seconds;
    // Anything else a person may have typed in the editor.
    const QTime time = parseTime(text.toString());
    return time.isValid() ? time.msecsSinceStartOfDay() / 1000 : -1;
}

int secondsOfDay(QUtf8StringView text)
{
    const int seconds = secondsOfPunchForm(text);
    return seconds != -2 ? seconds : secondsOfDay(QStringView(text.toString()));
}

QString storedDay(const QDate &date)
{
    // Made by hand: every punch and every day written passes here.
    int year = 0;
    int month = 0;
    int day = 0;
    date.getDate(&year, &month, &day);
    if (!date.isValid() || year < 0 || year > 9999)
        return date.toString(Qt::ISODate);
    char16_t text[10] = {0, 0, 0, 0, u'-', 0, 0, u'-', 0, 0};
    putTwoDigits(text, year / 100);
    putTwoDigits(text + 2, year % 100);
    putTwoDigits(text + 5, month);
    putTwoDigits(text + 8, day);
    return QString(reinterpret_cast<const QChar *>(text), 10);
}

QDate parseStoredDay(QStringView text)
{
    // Read by hand: every day of a year of records passes here for each report.
    QDate date;
    if (storedDayForm(text, &date))
        return date;
    return QDate::fromString(text, Qt::ISODate);
}

QDate parseStoredDay(QUtf8StringView text)
{
    QDate date;
    if (storedDayForm(text, &date))
        return date;
    return QDate::fromString(text.toString(), Qt::ISODate);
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

QString foldCase(const QString &text)
{
    // Composed and decomposed accents ("é" and "e" + U+0301) count as the same letter.
    return text.toCaseFolded().normalized(QString::NormalizationForm_C);
}

} // namespace TextForms
