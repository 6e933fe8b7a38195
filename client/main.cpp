#include "clientjournal.h"
#include "clientsettings.h"
#include "common/clock.h"
#include "common/locations.h"
#include "remote.h"
#include "seams/dialogs.h"

#include <QApplication>

using namespace Qt::StringLiterals;

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(u"Horaline Client"_s);

    seam::QtDialogs dialogs;
    seam::SystemClock clock;
    ClientSettings settings;
    ClientJournal journal;
    const auto remote = startClient(
        ClientSettings::folder(Locations::standard(QApplication::applicationDirPath())),
        settings,
        dialogs,
        clock,
        Protocol::Port,
        &journal);
    if (!remote)
        return 1;
    QObject::connect(
        remote.get(), &Remote::programEnd, &app, &QCoreApplication::quit, Qt::QueuedConnection);
    return app.exec();
}
