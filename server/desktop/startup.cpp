#include "startup.h"

#include "mainwindow.h"
#include "serverstate.h"

std::unique_ptr<MainWindow> startDesktop(ServerState &state)
{
    // The windows say "Could not open database ..."; the reason (an older file to upgrade, a
    // missing file, no permission) is for whoever reads the log.
    Database &db = state.database();
    if (db.open(state.settings().databasePath, state.settings().dbPassword)) {
        state.databaseWatch().watch();
    } else if (db.openFailure() == Engine::OpenFailure::Unreachable) {
        // A database server that starts after this one is waited for; the status bar says so.
        state.databaseWatch().reconnect(db.errorString());
    } else {
        qWarning("The database could not be opened: %s", qPrintable(db.errorString()));
    }
    auto window = std::make_unique<MainWindow>(state);
    window->show();
    window->load();
    return window;
}
