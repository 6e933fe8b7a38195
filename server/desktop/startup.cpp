#include "startup.h"

#include "mainwindow.h"
#include "serverstate.h"
#include "service/headless.h"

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
    } else if (db.openFailure() == Engine::OpenFailure::WrongPassword
               || db.openFailure() == Engine::OpenFailure::NoSuchDatabase) {
        // Waiting would not mend these: the status bar says what to set or make, as the server
        // without windows does when it stops.
        const QString problem = openFailureText(state.settings().databasePath, db);
        qWarning("%s", qPrintable(problem));
        state.databaseWatch().refused(problem);
    } else {
        qWarning("The database could not be opened: %s", qPrintable(db.errorString()));
    }
    auto window = std::make_unique<MainWindow>(state);
    window->show();
    window->load();
    return window;
}
