#include "settings.h"

#include "store/postgres.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QSettings>
#include <QSysInfo>

#include <memory>
#include <sys/stat.h>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// Whether `file` holds DbPassword and every user of the computer may read it. Read by a group
// is left alone: a file in /etc/horaline owned by root is given to the server's group that way.
bool holdsPasswordForOthers(const QString &file)
{
    struct stat info
    {
    };
    if (::stat(QFile::encodeName(file).constData(), &info) != 0 || (info.st_mode & 0004) == 0)
        return false;
    return QSettings(file, QSettings::IniFormat).contains(u"DbPassword"_s);
}

// The value of `key` from the first file that has it.
class Layers
{
public:
    void add(const QString &path)
    {
        if (QFileInfo(path).isFile())
            mFiles.push_back(std::make_unique<QSettings>(path, QSettings::IniFormat));
    }
    // The file giving `key`, or nullptr.
    const QSettings *source(const QString &key) const
    {
        if (!mAsked.contains(key))
            mAsked << key;
        for (const auto &file : mFiles) {
            if (file->contains(key))
                return file.get();
        }
        return nullptr;
    }
    QVariant value(const QString &key, const QVariant &fallback = {}) const
    {
        const QSettings *file = source(key);
        return file ? file->value(key) : fallback;
    }

    QStringList asked() const { return mAsked; }

private:
    std::vector<std::unique_ptr<QSettings>> mFiles;
    mutable QStringList mAsked;
};

QString describe(const QString &path)
{
    return QFileInfo::exists(path) ? path : path + u" (not present)"_s;
}

} // namespace

QString Settings::programFile(const QString &name) const
{
    return QDir(programFolder).filePath(name);
}

QString Settings::exposedPasswordWarning(const QString &file)
{
    return u"%1 holds DbPassword and every user may read it; make it readable by the server's "
           "user alone: chmod 600 %1 (or chmod 640 with a group only the server is in)"_s.arg(file);
}

Settings Settings::load(const QString &programFolder)
{
    return load(Locations::standard(programFolder));
}

Settings Settings::load(const Locations &locations)
{
    Settings settings;
    settings.programFolder = locations.programFolder;
    Layers layers;
    QDir dataFolder;
    if (locations.isPortable()) {
        settings.settingsFile = QDir(locations.programFolder).filePath(fileName());
        dataFolder = QDir(locations.programFolder);
        settings.explanation
            << u"The program folder %1 is writable: settings and data lie beside the program."_s
                   .arg(locations.programFolder);
    } else {
        Locations::makePrivateFolder(locations.configFolder);
        Locations::makePrivateFolder(locations.dataFolder);
        settings.settingsFile = QDir(locations.configFolder).filePath(fileName());
        settings.systemSettingsFile = locations.systemSettingsFile;
        dataFolder = QDir(locations.dataFolder);
        settings.explanation
            << u"The program folder %1 is an installed one: settings and data lie in your own "
               "folders %2 and %3."_s.arg(
                   locations.programFolder, locations.configFolder, locations.dataFolder);
    }
    layers.add(settings.settingsFile);
    if (!settings.systemSettingsFile.isEmpty())
        layers.add(settings.systemSettingsFile);

    settings.dbPassword = layers.value(u"DbPassword"_s, settings.dbPassword).toString();
    for (const QString &file : {settings.settingsFile, settings.systemSettingsFile}) {
        if (!file.isEmpty() && holdsPasswordForOthers(file))
            settings.exposedPasswordFiles << file;
    }
    settings.startPageAddress = layers.value(u"StartPageAddress"_s).toString();
    const QString database = layers.value(u"Database"_s).toString();
    if (database.isEmpty()) {
        settings.databasePath = dataFolder.absoluteFilePath(u"punched.mdb"_s);
        settings.explanation << u"Database: the default, %1."_s.arg(settings.databasePath);
    } else if (Postgres::Address::isAddress(database)) {
        // A PostgreSQL database shared by several servers.
        settings.databasePath = database;
        settings.explanation << u"Database: %1, named by %2."_s.arg(
            settings.databasePath, layers.source(u"Database"_s)->fileName());
    } else {
        // A relative path lies in the data folder (the program folder when run from there).
        settings.databasePath = dataFolder.absoluteFilePath(database);
        settings.explanation << u"Database: %1, named by %2."_s.arg(
            settings.databasePath, layers.source(u"Database"_s)->fileName());
    }
    settings.siteName = layers.value(u"SiteName"_s).toString().simplified();
    if (settings.siteName.isEmpty())
        settings.siteName = QSysInfo::machineHostName();
    bool ok = false;
    const uint port = layers.value(u"ListenPort"_s, settings.listenPort).toUInt(&ok);
    if (ok && port <= 65535)
        settings.listenPort = quint16(port);
    const double limit = layers.value(u"PairLimitHours"_s, settings.pairLimitHours).toDouble(&ok);
    if (ok && limit > 0 && limit <= 24)
        settings.pairLimitHours = limit;

    // Backups: beside the database unless a folder is named; a relative one lies beside it too.
    const QDir databaseFolder = QFileInfo(settings.databasePath).absoluteDir();
    settings.backupFolder
        = databaseFolder.absoluteFilePath(layers.value(u"BackupFolder"_s, u"backups"_s).toString());
    const int hours = layers.value(u"BackupEveryHours"_s, settings.backupEveryHours).toInt(&ok);
    if (ok && hours >= 0)
        settings.backupEveryHours = hours;
    const int keep = layers.value(u"BackupKeep"_s, settings.backupKeep).toInt(&ok);
    if (ok && keep >= 1)
        settings.backupKeep = keep;

    settings.explanation << u"Settings: %1."_s.arg(describe(settings.settingsFile));
    if (!settings.systemSettingsFile.isEmpty()) {
        settings.explanation << u"Settings for everyone on this computer: %1."_s.arg(
            describe(settings.systemSettingsFile));
    }
    if (settings.backupEveryHours == 0) {
        settings.explanation << u"Backups: none scheduled (BackupEveryHours=0); made by hand "
                                "into %1."_s.arg(settings.backupFolder);
    } else {
        settings.explanation << u"Backups: every %1 hours into %2, the newest %3 kept."_s.arg(
            QString::number(settings.backupEveryHours),
            settings.backupFolder,
            QString::number(settings.backupKeep));
    }

    const int repeat
        = layers.value(u"RepeatPunchSeconds"_s, settings.repeatPunchSeconds).toInt(&ok);
    if (ok && repeat >= 0 && repeat <= 3600)
        settings.repeatPunchSeconds = repeat;
    const int maxHours
        = layers.value(u"OfflinePunchMaxHours"_s, settings.offlinePunchMaxHours).toInt(&ok);
    if (ok && maxHours >= 1)
        settings.offlinePunchMaxHours = maxHours;
    const int perAddress
        = layers.value(u"TerminalsPerAddress"_s, settings.terminalsPerAddress).toInt(&ok);
    if (ok && perAddress >= 1)
        settings.terminalsPerAddress = perAddress;
    settings.adpCompanyCode = layers.value(u"AdpCompanyCode"_s).toString().trimmed();
    settings.adpBatchId = layers.value(u"AdpBatchId"_s).toString().trimmed();
    settings.adpDoubleTimeCode = layers.value(u"AdpDoubleTimeCode"_s).toString().trimmed();
    const QString listenAddress = layers.value(u"ListenAddress"_s).toString().trimmed();
    if (!listenAddress.isEmpty()) {
        if (QHostAddress(listenAddress).isNull())
            settings.badListenAddress = listenAddress;
        else
            settings.listenAddress = listenAddress;
    }

    // An INI list: entries separated by commas. Left out or empty, the defaults hold.
    const QStringList networks = layers.value(u"TerminalNetworks"_s).toStringList();
    QList<TerminalNetworks::Network> parsed;
    for (const QString &text : networks) {
        if (text.trimmed().isEmpty())
            continue;
        if (const auto network = TerminalNetworks::parse(text))
            parsed << *network;
        else
            settings.badTerminalNetworks << text.trimmed();
    }
    // Nothing valid at all serves nobody, which is what was asked for when entries were given.
    if (!parsed.isEmpty() || !settings.badTerminalNetworks.isEmpty())
        settings.terminalNetworks = parsed;
    settings.keys = layers.asked();
    return settings;
}

Settings Settings::loadFile(const QString &programFolder, const QString &file)
{
    Settings settings = load(programFolder);
    QSettings ini(file, QSettings::IniFormat);
    // Unquoted, a value holding commas reads as a list (a password with a comma in it).
    auto text = [&ini](const QString &key) {
        const QVariant value = ini.value(key);
        return value.typeId() == QMetaType::QStringList ? value.toStringList().join(u',')
                                                        : value.toString();
    };
    if (ini.contains(u"DbPassword"_s))
        settings.dbPassword = text(u"DbPassword"_s);
    if (ini.contains(u"StartPageAddress"_s))
        settings.startPageAddress = text(u"StartPageAddress"_s);
    const QString database = text(u"Database"_s);
    if (!database.isEmpty()) {
        // A relative file lies beside the settings file.
        settings.databasePath = Postgres::Address::isAddress(database)
                                    ? database
                                    : QFileInfo(file).absoluteDir().absoluteFilePath(database);
    }
    settings.settingsFile = QFileInfo(file).absoluteFilePath();
    settings.explanation << u"Settings file %1 named on the command line."_s.arg(
        settings.settingsFile);
    return settings;
}
