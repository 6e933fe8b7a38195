#include "locations.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <cerrno>
#include <sys/stat.h>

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
    // Level by level, each one made for this user alone: QDir::mkpath would leave the parents
    // it makes as open as the umask allows (0777 under umask 000).
    const QString absolute = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    const QStringList parts = absolute.split(u'/', Qt::SkipEmptyParts);
    QString level;
    for (const QString &part : parts) {
        level += u'/' + part;
        if (QFileInfo(level).isDir())
            continue;
        const QByteArray native = QFile::encodeName(level);
        if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
            return false;
        // The umask may have taken bits from 0700 too (0277 leaves 0500).
        if (::chmod(native.constData(), 0700) != 0)
            return false;
    }
    return QFileInfo(path).isDir();
}
