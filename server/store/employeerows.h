#pragma once

#include <QString>
#include <QVariant>

class Database;
class Recordset;

// The employee rows the rules and windows look up, as updatable snapshots.
// All functions are to be called from the thread that opened the database.

// Opens `rows` on the employees whose ID equals `empId` as the database compares texts.
bool openEmployeesById(Recordset &rows, const QVariant &empId);

// Opens `rows` on the employees whose `column` holds `text` in any letter case, in every script.
bool openEmployeesAnyCase(Database &db,
                          Recordset &rows,
                          const QString &column,
                          const QString &text);
