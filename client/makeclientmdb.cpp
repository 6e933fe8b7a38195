// Build step: puts a client.mdb pointing at a server beside the built client, so that the
// client starts at once. An existing file keeps the address a user stored in it.
#include "clientsettings.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>

#include <cstdio>

using namespace Qt::StringLiterals;

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 2 || args.size() > 3) {
        std::fprintf(stderr, "usage: horaline-client-mdb PATH [SERVER-ADDRESS]\n");
        return 2;
    }
    const QString path = args.at(1);
    const QString ip = args.size() == 3 ? args.at(2) : u"127.0.0.1"_s;
    if (QFileInfo::exists(path)) {
        // Marks the file current for the build without changing what it holds.
        QFile file(path);
        if (file.open(QIODevice::ReadWrite))
            file.setFileTime(QDateTime::currentDateTime(), QFileDevice::FileModificationTime);
        return 0;
    }
    QString reason;
    if (!ClientSettings::create(path, ip, &reason)) {
        std::fprintf(stderr, "horaline-client-mdb: %s\n", qPrintable(reason));
        return 1;
    }
    return 0;
}
