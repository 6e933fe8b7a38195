#pragma once

#include <QString>
#include <QStringList>

struct AdminToolIo;

// The commands of horaline-admin that keep the change log, the closed pay periods and the checks
// before payroll. Each returns the exit status: 0 when done, otherwise non-zero after a one-line
// reason on `io.err` ("log verify" exits 1 when the chain is broken, after saying where).
// `password` is the database's (DbPassword), for a PostgreSQL database.
int runUpgrade(const QString &databasePath,
               const QString &password,
               const QStringList &arguments,
               AdminToolIo &io);
int runLog(const QString &databasePath,
           const QString &password,
           const QStringList &arguments,
           AdminToolIo &io);
int runPeriod(const QString &databasePath,
              const QString &password,
              const QStringList &arguments,
              AdminToolIo &io);
int runExceptions(const QString &databasePath,
                  const QString &password,
                  const QStringList &arguments,
                  double pairLimitHours,
                  AdminToolIo &io);

// The lines of --help about these commands.
// Prints the business's time zone, or sets it to the one argument.
int runTimeZone(const QString &databasePath,
                const QString &password,
                const QStringList &arguments,
                AdminToolIo &io);
QString logCommandsHelp();
