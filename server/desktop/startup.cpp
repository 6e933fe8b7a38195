#include "startup.h"

#include "mainwindow.h"
#include "serverstate.h"

std::unique_ptr<Horaline> Module1(ServerState &state)
{
    // The windows say "Could not open database ..."; the reason (an older file to upgrade, a
    // missing file, no permission) is for whoever reads the log.
    if (!state.Db.open(state.settings().databasePath, state.settings().dbPassword))
        qWarning("The database could not be opened: %s", qPrintable(state.Db.errorString()));
    state.SelectedEmpId.clear();
    auto window = std::make_unique<Horaline>(state);
    window->show();
    window->load();
    return window;
}
