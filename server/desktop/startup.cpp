#include "startup.h"

#include "mainwindow.h"
#include "serverstate.h"

std::unique_ptr<MainWindow> startDesktop(ServerState &state)
{
    // The windows say "Could not open database ..."; the reason (an older file to upgrade, a
    // missing file, no permission) is for whoever reads the log.
    if (!state.database().open(state.settings().databasePath, state.settings().dbPassword))
        qWarning("The database could not be opened: %s",
                 qPrintable(state.database().errorString()));
    auto window = std::make_unique<MainWindow>(state);
    window->show();
    window->load();
    return window;
}
