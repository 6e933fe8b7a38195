#pragma once

#include <QDate>
#include <QString>
#include <QTime>
#include <QVariant>

// The text forms of days, times and numbers, in one place: always "/" and ":", whatever the
// regional settings say.
namespace TextForms {

// "dd/mm/yyyy".
QString day(const QDate &date);
// "hh:mm:ss", 24-hour clock.
QString time(const QTime &time);

// Reads a day typed in day/month/year order; one-digit day or month is accepted
// ("5/3/2008"). An invalid QDate when the text is not such a day.
QDate parseDay(const QString &text);

// Reads "h:mm:ss" / "hh:mm:ss" (and "hh:mm"); an invalid QTime otherwise.
QTime parseTime(const QString &text);

// Seconds since midnight of a time of day's text ("hh:mm:ss", also "h:mm:ss" and "hh:mm"), or
// -1 when it is not one.
int secondsOfDay(QStringView text);
// The same, for text as the database hands it over.
int secondsOfDay(QUtf8StringView text);

// The stored form of a day: ISO "yyyy-mm-dd", so that text order is date order on every engine.
QString storedDay(const QDate &date);
// Reads a day in the stored form; an invalid QDate when the text is not one.
QDate parseStoredDay(QStringView text);
// The same, for text as the database hands it over.
QDate parseStoredDay(QUtf8StringView text);

// A number in general form: as many decimals as it has, no thousands separator
// (120, 12.5, 4.0167).
QString number(double value);

// A stored value as a person reads it: NULL as empty text, a day as "dd/mm/yyyy",
// a number in general form, anything else as its text.
QString display(const QVariant &value);

// The form in which two texts are compared without letter case, for every script: "Núñez",
// "NÚÑEZ" and "núñez" fold to the same text. The database's case-insensitive comparison
// (Database::sameTextAnyCase) and the program's own use this one rule.
QString foldCase(const QString &text);

} // namespace TextForms
