#pragma once

#include <QString>
#include <QStringList>

struct AdminToolIo;
struct Settings;

// horaline-admin export payroll: the file a payroll service imports, for a period. `arguments`
// are those after "export payroll". Returns 0 when written; otherwise 1 after a one-line reason
// on `io.err`, and nothing is written.
int runPayrollExport(const QString &databasePath,
                     const Settings &settings,
                     const QStringList &arguments,
                     AdminToolIo &io);

// The lines of --help about it.
QString payrollExportHelp();
