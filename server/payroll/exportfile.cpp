#include "exportfile.h"

#include "desktop/serverstate.h"
#include "seams/dialogs.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

using namespace Qt::StringLiterals;

namespace {

const QString FolderKey = u"Exports/Folder"_s;

// The user's own settings of the desktop, apart from the server's horaline.ini, which may be
// shared by every user of the machine and is not the desktop's to write.
QString userSettingsFile()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation))
        .filePath(u"desktop.ini"_s);
}

} // namespace

ExportFile::ExportFile(ServerState &state, QWidget *parent)
    : mState(state)
    , mParent(parent)
{}

QString ExportFile::baseName(const QString &report, const QDate &from, const QDate &to)
{
    // ISO days sort by period in a folder listing, and hold no "/".
    return u"%1-%2-to-%3"_s.arg(
        report, from.toString(u"yyyy-MM-dd"_s), to.toString(u"yyyy-MM-dd"_s));
}

QString ExportFile::folder()
{
    const QString last
        = QSettings(userSettingsFile(), QSettings::IniFormat).value(FolderKey).toString();
    // A folder since removed (a USB stick taken out) is not offered again.
    if (!last.isEmpty() && QFileInfo(last).isDir())
        return last;
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return documents.isEmpty() ? QDir::homePath() : documents;
}

std::optional<QString>
ExportFile::choose(const QString &title, const QString &fileName, const QString &filter) const
{
    QString suggested = QDir(folder()).filePath(fileName);
    for (;;) {
        const std::optional<QString> path
            = mState.dialogs().saveFileName(mParent, title, suggested, filter);
        if (!path || !QFileInfo::exists(*path))
            return path;
        if (mState.dialogs().askYesDefaultNo(
                mParent,
                seam::twoParts(u"%1 already exists."_s.arg(QDir::toNativeSeparators(*path)),
                               u"Do you want to replace it?"_s),
                title,
                seam::Icon::Question))
            return path;
        suggested = *path;
    }
}

void ExportFile::written(const QString &path) const
{
    const QFileInfo file(path);
    QSettings settings(userSettingsFile(), QSettings::IniFormat);
    settings.setValue(FolderKey, file.absolutePath());
    settings.sync();
    mState.showStatus(u"Saved %1"_s.arg(QDir::toNativeSeparators(file.absoluteFilePath())));
}
