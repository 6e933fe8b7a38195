// The server side of the reliability suite: the real terminal listener and database, as the
// server runs them, in a process of its own so that the suite can measure it and kill it.
//
//   reliability_server DATABASE [--log-only]
//
// Prints "PORT <n>" once listening on a free port of 127.0.0.1's host.

#include "common/clock.h"
#include "desktop/noticeboxes.h"
#include "desktop/serverstate.h"
#include "seams/desktop.h"
#include "seams/dialogs.h"
#include "seams/printing.h"
#include "service/logging.h"
#include "service/terminallistener.h"

#include <QApplication>
#include <QWidget>

#include <cstdio>
#include <memory>

using namespace Qt::StringLiterals;

int main(int argc, char *argv[])
{
    const bool logOnly = argc > 2 && qstrcmp(argv[2], "--log-only") == 0;
    std::unique_ptr<QCoreApplication> app = logOnly ? std::make_unique<QCoreApplication>(argc, argv)
                                                    : std::make_unique<QApplication>(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: reliability_server DATABASE [--log-only]\n");
        return 2;
    }
    Logging::install(QString());
    seam::QtDialogs dialogs;
    seam::QtDesktop desktop;
    seam::SystemClock clock;
    seam::QtPrinting printing;
    ServerState state(dialogs, desktop, clock, printing, Settings());
    if (!state.database().open(QString::fromLocal8Bit(argv[1]))) {
        std::fprintf(stderr, "%s\n", qPrintable(state.database().errorString()));
        return 1;
    }
    // The notices of a desktop server go to a window nobody answers, as on an unattended shop
    // computer.
    std::unique_ptr<QWidget> window;
    std::unique_ptr<TerminalNotices> notices;
    if (logOnly) {
        notices = std::make_unique<UnattendedNotices>();
    } else {
        window = std::make_unique<QWidget>();
        notices = std::make_unique<NoticeBoxes>(dialogs, window.get());
    }
    TerminalListener listener(state, *notices);
    if (!listener.start(0))
        return 1;
    std::printf("PORT %u\n", unsigned(listener.port()));
    std::fflush(stdout);
    return app->exec();
}
