#pragma once

#include <QString>

// Where the programs' settings and data live. A program run from a folder it may write (its
// build folder, a copy on a USB stick) keeps them beside itself; an installed program (a folder
// it cannot write, or one under /usr) uses the user's configuration and data folders, where
// /etc/horaline/horaline.ini may name a database shared by everyone on the computer.
struct Locations
{
    QString programFolder;
    // Read, never written; only used by an installed program.
    QString systemSettingsFile = QStringLiteral("/etc/horaline/horaline.ini");
    // The user's folders for an installed program, made with mode 0700 when missing.
    QString configFolder;
    QString dataFolder;

    // The locations of this user and computer (QStandardPaths), for the program in `programFolder`.
    static Locations standard(const QString &programFolder);
    // Whether the program keeps its settings and data beside itself.
    bool isPortable() const;
    // Makes a folder (and its missing parents) for this user alone; an existing one is left as
    // it is. False when it cannot be made.
    static bool makePrivateFolder(const QString &path);
};
