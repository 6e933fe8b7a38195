#pragma once

#include <QString>
#include <QStringList>

struct AdminToolIo;

// "export timecards": the timecards of a period as a PDF, one page per employee.
int runExportTimecards(const QString &databasePath,
                       const QString &dbPassword,
                       QStringList arguments,
                       AdminToolIo &io);

// Its lines in horaline-admin --help.
QString exportTimecardsUsage();
QString exportTimecardsHelp();
