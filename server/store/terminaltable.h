#pragma once

#include <QString>
#include <QStringList>

class Database;

// Replaces every row of the `Terminal` table with one row per address, in one write
// transaction: the table then lists exactly the terminals connected now. False with the reason
// in `errorString` when it failed; then the table is as it was.
bool replaceTerminals(Database &db, const QStringList &addresses, QString *errorString);
