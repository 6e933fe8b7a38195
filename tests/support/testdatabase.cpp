#include "testdatabase.h"

using namespace Qt::StringLiterals;

namespace {

Settings testSettings(const TempDatabase &database)
{
    Settings settings;
    settings.programFolder = database.folder();
    settings.databasePath = database.path();
    settings.dbPassword = database.password();
    settings.listenPort = 0;
    return settings;
}

} // namespace

TestServer::TestServer(const QVariant &adminPassword)
    : database(adminPassword)
    , state(dialogs, desktop, clock, printing, testSettings(database))
{
    database.open(state.database());
    if (database.isValid())
        TestEngine::followClock(database.path(), clock);
    // Window tests work as a logged-in administrator; the lock's own tests lock it.
    state.setAdminLocked(false);
}

Settings TestServer::settings() const
{
    return state.settings();
}
