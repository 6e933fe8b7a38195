// A terminal with its journal, as its own process, for the tests that kill it: the real window
// on the settings in the folder of the first argument, connecting to 127.0.0.1 on the port of
// the second. Given a third argument, it punches that ID at once and prints "journaled" once the
// punch is in its journal. Runs until it is killed.
#include "client/clientjournal.h"
#include "client/clientsettings.h"
#include "client/remote.h"
#include "common/clock.h"
#include "seams/dialogs.h"

#include <QApplication>
#include <QLineEdit>

#include <cstdio>

using namespace Qt::StringLiterals;

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    if (arguments.size() < 3) {
        std::fputs("usage: journalterminal FOLDER PORT [ID]\n", stderr);
        return 2;
    }
    seam::QtDialogs dialogs;
    seam::SystemClock clock;
    ClientSettings settings;
    ClientJournal journal;
    const auto remote = startClient(
        arguments[1], settings, dialogs, clock, quint16(arguments[2].toUInt()), &journal);
    if (!remote || !journal.isOpen())
        return 1;
    remote->setRetryDelays(50, 200);
    if (arguments.size() > 3) {
        auto *idBox = remote->findChild<QLineEdit *>(u"Text1"_s);
        idBox->setText(arguments[3]);
        emit idBox->returnPressed();
        std::printf("journaled %d\n", journal.count());
        std::fflush(stdout);
    }
    return app.exec();
}
