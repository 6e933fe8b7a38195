#include "logging.h"

#include "common/locations.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>

#include <cstdio>
#include <memory>
#include <sys/stat.h>

using namespace Qt::StringLiterals;

Q_LOGGING_CATEGORY(lcCore, "horaline.core")
Q_LOGGING_CATEGORY(lcListener, "horaline.listener")

namespace {

// One file never grows past this; the previous one is kept as horaline.log.1.
constexpr qint64 MaxFileSize = 10 * 1024 * 1024;

struct Sink
{
    QMutex mutex;
    std::unique_ptr<QFile> file;
    QtMessageHandler previous = nullptr;
    bool installed = false;
    QByteArray site; // " [name]", or empty
};

Sink &sink()
{
    static Sink instance;
    return instance;
}

const char *levelName(QtMsgType type)
{
    switch (type) {
    case QtDebugMsg:
        return "debug";
    case QtInfoMsg:
        return "info";
    case QtWarningMsg:
        return "warning";
    case QtCriticalMsg:
        return "critical";
    case QtFatalMsg:
        return "fatal";
    }
    return "unknown";
}

bool openFile(Sink &s, const QString &path, QString *errorString)
{
    auto file = std::make_unique<QFile>(path);
    if (!file->open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text,
                    QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        if (errorString)
            *errorString = u"Cannot open %1: %2"_s.arg(path, file->errorString());
        return false;
    }
    s.file = std::move(file);
    return true;
}

void rotateIfFull(Sink &s)
{
    if (!s.file || s.file->size() < MaxFileSize)
        return;
    const QString path = s.file->fileName();
    s.file->close();
    QFile::remove(path + u".1"_s);
    QFile::rename(path, path + u".1"_s);
    if (!openFile(s, path, nullptr))
        s.file.reset();
}

void handleMessage(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    Sink &s = sink();
    {
        QMutexLocker lock(&s.mutex);
        const QByteArray line = QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs).toUtf8()
                                + ' ' + levelName(type) + ' '
                                + (context.category ? context.category : "default") + s.site + ": "
                                + message.toUtf8() + '\n';
        std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
        std::fflush(stderr);
        if (s.file) {
            s.file->write(line);
            s.file->flush();
            rotateIfFull(s);
        }
    }
    if (type == QtFatalMsg)
        std::abort();
}

} // namespace

namespace Logging {

QString defaultFolder()
{
    QString state = qEnvironmentVariable("XDG_STATE_HOME");
    // XDG_STATE_HOME counts only when it is an absolute path; anything else is ignored.
    if (state.isEmpty() || QDir::isRelativePath(state))
        state = QDir::homePath() + u"/.local/state"_s;
    return state + u"/horaline"_s;
}

bool runsFromDesktop()
{
    const QString platform = qEnvironmentVariable("QT_QPA_PLATFORM");
    if (platform.startsWith(u"offscreen"_s) || platform.startsWith(u"minimal"_s))
        return false;
    return qEnvironmentVariableIsSet("DISPLAY") || qEnvironmentVariableIsSet("WAYLAND_DISPLAY");
}

bool install(const QString &folder, QString *errorString)
{
    Sink &s = sink();
    bool ok = true;
    {
        QMutexLocker lock(&s.mutex);
        s.file.reset();
        if (!folder.isEmpty()) {
            // The log names employees and addresses: only its owner reads it.
            if (!Locations::makePrivateFolder(folder)) {
                ok = false;
                if (errorString)
                    *errorString = u"Cannot make the folder %1"_s.arg(folder);
            } else {
                QFile::setPermissions(folder,
                                      QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                          | QFileDevice::ExeOwner);
                ok = openFile(s, QDir(folder).filePath(u"horaline.log"_s), errorString);
            }
        }
        if (!s.installed) {
            s.previous = qInstallMessageHandler(handleMessage);
            s.installed = true;
        }
    }
    return ok;
}

void uninstall()
{
    Sink &s = sink();
    QMutexLocker lock(&s.mutex);
    if (s.installed) {
        qInstallMessageHandler(s.previous);
        s.installed = false;
    }
    s.file.reset();
}

void setSite(const QString &site)
{
    Sink &s = sink();
    QMutexLocker lock(&s.mutex);
    s.site = site.isEmpty() ? QByteArray() : " [" + printable(site).toUtf8() + ']';
}

QString filePath()
{
    Sink &s = sink();
    QMutexLocker lock(&s.mutex);
    return s.file ? s.file->fileName() : QString();
}

QString printable(const QString &text, int maxLength)
{
    QString out;
    const QString shown = text.left(maxLength);
    out.reserve(shown.size() + 8);
    for (const QChar c : shown) {
        if (c == u'\\')
            out += u"\\\\"_s;
        else if (c.unicode() < 0x20 || c.unicode() == 0x7f || c.category() == QChar::Other_Format)
            out += u"\\x%1"_s.arg(uint(c.unicode()), 2, 16, QLatin1Char('0'));
        else
            out += c;
    }
    if (text.size() > maxLength)
        out += u"... (%1 characters)"_s.arg(text.size());
    return out;
}

} // namespace Logging
