#include "locations.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

using namespace Qt::StringLiterals;

Locations Locations::standard(const QString &programFolder)
{
    Locations locations;
    locations.programFolder = programFolder;
    locations.configFolder
        = QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation))
              .filePath(u"horaline"_s);
    locations.dataFolder
        = QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation))
              .filePath(u"horaline"_s);
    return locations;
}

bool Locations::isPortable() const
{
    // Root may write anywhere; a program under /usr is installed all the same, and data there
    // would be lost with the next upgrade.
    const QString folder = QFileInfo(programFolder).absoluteFilePath();
    return QFileInfo(folder).isWritable() && !folder.startsWith(u"/usr/"_s);
}

bool Locations::makePrivateFolder(const QString &path)
{
    if (path.isEmpty())
        return false;
    if (QFileInfo(path).isDir())
        return true;
    return QDir().mkpath(path)
           && QFile::setPermissions(
               path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}
