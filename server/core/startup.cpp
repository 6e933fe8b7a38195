#include "startup.h"

#include "mainwindow.h"
#include "serverstate.h"

std::unique_ptr<Horaline> Module1(ServerState &state)
{
    state.Db.open(state.settings().databasePath, state.settings().dbPassword);
    state.SelectedEmpId.clear();
    auto window = std::make_unique<Horaline>(state);
    window->show();
    window->load();
    return window;
}
