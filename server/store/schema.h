#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// The six tables of the server's database, their columns and what kind of value each holds:
// the same on every engine, which turns it into its own DDL. The set-up tool alone creates them;
// the server never creates or alters a table.
namespace Schema {

// A time record's slots: in1, out1, in2, out2, in3, out3.
inline constexpr int SlotCount = 6;

enum class Kind {
    Text,     // text, compared without regard to letter case
    LongText, // several lines of text
    Date,     // a calendar day; stored as ISO yyyy-mm-dd so that it compares as a date
    Number,   // double
    Integer,  // 32-bit integer
};

struct Column
{
    QString name;
    Kind kind;
};

struct Table
{
    QString name;
    QList<Column> columns;

    // Index of the column, letter case ignored; -1 when absent.
    int indexOf(const QString &column) const;
};

const QList<Table> &tables();

// The table of that name, letter case ignored; nullptr when there is none.
const Table *table(const QString &name);

// Beside the tables above: the change log and the closed pay periods (`change_log`,
// append-only; `closed_period`, one row) and the triggers that hold them. They are not in
// tables(), so no Recordset writes them; each engine makes them its own way (Engine).
namespace Log {
inline constexpr char Table[] = "change_log";
inline constexpr char PeriodTable[] = "closed_period";
// The text the database raises when a time record of a closed day is written; the store turns
// it into a reason that names the day.
inline constexpr char ClosedPeriodMarker[] = "horaline: the pay period is closed";
inline constexpr char AppendOnlyMarker[] = "horaline: the change log is append-only";
// The log rows of changes made by hand rather than by a punch (a terminal or the clock window),
// as a condition on change_log. The index of those rows has exactly this condition, and a query
// uses that index only when it states it in the same words.
inline constexpr char HandChange[]
    = "changed_by <> 'clock window' AND substr(changed_by, 1, 9) <> 'terminal '";
// The statements that make that index, change_log_hand, on either engine. Punches, nearly all
// of the log, are left out of it, so that a punch writes nothing to it and a list of hand
// changes reads none of theirs. A database made before it had every row indexed by what it
// changed (change_log_row); they drop that.
QStringList handIndexStatements();
} // namespace Log

// Whether the column came to its table after databases were made with it: an older database
// lacks it until "horaline-admin upgrade" adds it (the engines' missingLogParts() name it).
bool addedByUpgrade(const QString &table, const QString &column);

// A value as the driver returned it, in the form every reader hands on for a column of that
// kind: a day as a QDate, a number as a double, ...; the driver's NULL as the null QVariant.
QVariant fromStored(Kind kind, const QVariant &stored);

} // namespace Schema
