#pragma once

#include <QString>
#include <QStringList>

// Copies a Horaline SQLite database into a PostgreSQL database that holds no Horaline tables
// yet: makes the tables, copies every row with its key and values exactly, and sets each
// table's key counter past the file's, so no key the file ever handed out is handed out again.
// All of it in one transaction: on failure the target is left as it was.
struct MigrationResult
{
    bool copied = false;    // the rows are in the target
    bool identical = false; // and the comparison found every row the same
    QString reason;         // why not, when not copied
    // The comparison, one line per table, then one per row that differs.
    QStringList comparison;
};

MigrationResult
MigrateToPostgres(const QString &fromFile, const QString &toAddress, const QString &password);
