#pragma once

#include <QString>
#include <QStringList>

struct AdminToolIo;

// horaline-admin rules: lists the pay rules, makes and changes rule sets, chooses the business
// default and an employee's own set, and the workweek's first day. Returns the exit status: 0
// when done, otherwise 1 after a one-line reason on `io.err`. `password` is the database's
// (DbPassword), for a PostgreSQL database.
int runRules(const QString &databasePath,
             const QString &password,
             const QStringList &arguments,
             AdminToolIo &io);

// The lines of --help about it.
QString rulesCommandsHelp();
