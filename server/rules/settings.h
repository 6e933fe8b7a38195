#pragma once

#include "common/locations.h"
#include "common/protocol.h"
#include "terminalnetworks.h"

#include <QString>
#include <QStringList>

// The server's settings, read once at start: horaline.ini beside the program, or the user's and
// the computer's settings files of an installed program (the user's first).
struct Settings
{
    QString programFolder;
    // The database file, or the address postgresql://user@host:port/dbname of a PostgreSQL
    // database shared by several servers.
    QString databasePath;
    // Handed to the database layer; engines with a file password use it (SQLite has none).
    QString dbPassword = QStringLiteral("qlorv");
    // Opened through the desktop at every start when not empty.
    QString startPageAddress;
    quint16 listenPort = Protocol::Port;
    // The name of this server's site among those sharing one database (SiteName; the
    // computer's name unless set): the database sees it as the connection's name, and the
    // change log names it with each change made here.
    QString siteName;
    // The longest in/out pair, in hours, that the checks before payroll do not list
    // (PairLimitHours).
    double pairLimitHours = 16;
    // Scheduled copies of the database: the folder, the hours between two (0: none) and how many
    // of the newest are kept.
    QString backupFolder;
    int backupEveryHours = 24;
    int backupKeep = 14;

    // The settings files read, the user's (or the program folder's) first; and why these files
    // and folders are used, one line each, for the operator.
    QString settingsFile;
    QString systemSettingsFile;
    QStringList explanation;
    // Every key the settings files were read for, in the order read (for the manual's list).
    QStringList keys;
    // Where terminals may connect from; TerminalNetworks=10.0.0.0/8, 192.168.0.0/16, ...
    QList<TerminalNetworks::Network> terminalNetworks = TerminalNetworks::defaults();
    // Entries of TerminalNetworks that are no network, left out (the server logs them).
    QStringList badTerminalNetworks;
    // A punch of the same employee within this many seconds of the last one writes nothing and
    // repeats its answer (RepeatPunchSeconds; 0: off).
    int repeatPunchSeconds = 60;
    // A punch delivered from a terminal's journal older than this many hours waits for review
    // (OfflinePunchMaxHours).
    int offlinePunchMaxHours = 48;
    // Connections one address may hold open at once (TerminalsPerAddress).
    int terminalsPerAddress = 8;
    // The ADP pay-data file's company code, batch ID and the Hours 3 code of double time
    // (AdpCompanyCode, AdpBatchId, AdpDoubleTimeCode); empty until set.
    QString adpCompanyCode;
    QString adpBatchId;
    QString adpDoubleTimeCode;
    // The one address the listener binds to (ListenAddress); empty: every interface. A value
    // that is no address is left out and noted in badListenAddress.
    QString listenAddress;
    QString badListenAddress;
    // Settings files that hold DbPassword and that users other than their owner may read (the
    // server warns at start).
    QStringList exposedPasswordFiles;
    // The warning for one of them, with the command that mends it.
    static QString exposedPasswordWarning(const QString &file);

    // A file of the program folder (help, skin).
    QString programFile(const QString &name) const;

    // Defaults, overridden by the settings files where they exist.
    static Settings load(const QString &programFolder);
    static Settings load(const Locations &locations);
    // The same, then what another settings file says (horaline-admin --settings FILE): its
    // DbPassword, and its Database (a relative file lies beside that file).
    static Settings loadFile(const QString &programFolder, const QString &file);
    static QString fileName() { return QStringLiteral("horaline.ini"); }
};
