#pragma once

#include "payrules.h"

#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>

class Database;

// The pay rules the administrator keeps, and the rules of changing them: a rule set is made from
// a preset or from scratch, with its keys checked; the presets are never changed; the business
// default and an employee's own set are chosen by name. Each change takes effect from a day
// (a null QDate: today, by the database's change clock), which must not be closed, and goes into
// the change log. loadPayRules() (payrules.h) reads what they come to. Window-free: the Pay
// Rules window, the employee window and horaline-admin share them. All functions are to be
// called from the thread that opened the database.
namespace PayRuleRecords {

struct Version
{
    QDate effective; // null: from the first day
    PayRuleSet rules;
};

struct NamedSet
{
    QString name;
    bool preset = false;
    QList<Version> versions; // oldest first
};

struct DatedChoice
{
    QString empId;   // empty for the business default
    QDate effective; // null: from the first day
    QString ruleSet; // empty: back to the business default
};

struct Overview
{
    QList<NamedSet> sets;          // the presets, then the others by name
    QList<DatedChoice> defaults;   // oldest first
    QList<DatedChoice> ownChoices; // by employee, then oldest first
    Qt::DayOfWeek weekStart = Qt::Monday;

    // The names a choice may take: the presets, then the others.
    QStringList setNames() const;
    // The set `name` as in force on `day` (its first version before that); nothing when there
    // is no such set.
    std::optional<PayRuleSet> setOn(const QString &name, const QDate &day) const;
    // The name of the set the employee follows on `day` by their own choice; empty when they
    // follow the business default then.
    QString ownChoiceOn(const QString &empId, const QDate &day) const;
    QString defaultOn(const QDate &day) const;
};

bool read(Database &db, Overview *overview, QString *errorString);

// Makes the set `name` or changes it from `effective` on. `words` are KEY=VALUE words, and at
// most one from=PRESET, which starts the set from that preset before the other words apply;
// without it a new set starts from scratch and an existing one from its keys of that day.
// Refused, naming the key or the value, for an unknown key or a bad value; refused for a
// preset's name.
bool saveSet(Database &db,
             const QString &name,
             const QStringList &words,
             const QDate &effective,
             QString *errorString);

// The set every employee without one of their own follows, from `effective` on.
bool setDefault(Database &db, const QString &name, const QDate &effective, QString *errorString);

// The employee `empId` (exactly an existing ID) follows `name` from `effective` on; `name` "-"
// (or empty) returns them to the business default.
bool assign(Database &db,
            const QString &empId,
            const QString &name,
            const QDate &effective,
            QString *errorString);

// The first day of every workweek. One setting for all days: it is not dated.
bool setWeekStart(Database &db, Qt::DayOfWeek day, QString *errorString);

// "monday" ... "sunday", and back (letter case ignored); 0 when the text is no day.
QString weekDayName(Qt::DayOfWeek day);
int parseWeekDay(const QString &text);

} // namespace PayRuleRecords
