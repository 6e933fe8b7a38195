#pragma once

#include <QString>

// The server's settings, read once at start from horaline.ini in the program folder.
struct Settings
{
    QString programFolder;
    // The database file; a relative name lies in the program folder.
    QString databasePath;
    // Handed to the database layer; engines with a file password use it (SQLite has none).
    QString dbPassword = QStringLiteral("qlorv");
    // Opened through the desktop at every start when not empty.
    QString startPageAddress;
    quint16 listenPort = 50505;

    // A file of the program folder (help, skin).
    QString programFile(const QString &name) const;

    // Defaults, overridden by horaline.ini beside the program when it exists.
    static Settings load(const QString &programFolder);
    static QString fileName() { return QStringLiteral("horaline.ini"); }
};
