#include "settings.h"

#include <QDir>
#include <QSettings>

using namespace Qt::StringLiterals;

QString Settings::programFile(const QString &name) const
{
    return QDir(programFolder).filePath(name);
}

Settings Settings::load(const QString &programFolder)
{
    Settings settings;
    settings.programFolder = programFolder;
    QSettings ini(QDir(programFolder).filePath(fileName()), QSettings::IniFormat);
    settings.dbPassword = ini.value(u"DbPassword"_s, settings.dbPassword).toString();
    settings.startPageAddress = ini.value(u"StartPageAddress"_s).toString();
    const QString database = ini.value(u"Database"_s, u"punched.mdb"_s).toString();
    settings.databasePath = QDir(programFolder).absoluteFilePath(database);
    bool ok = false;
    const uint port = ini.value(u"ListenPort"_s, settings.listenPort).toUInt(&ok);
    if (ok && port <= 65535)
        settings.listenPort = quint16(port);
    return settings;
}
