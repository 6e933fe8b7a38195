#pragma once

#include "desktop/serverstate.h"
#include "fakes.h"
#include "tempdatabase.h"

// A server state on a fresh database with the fake seams, its connection open. The listener
// port is 0 (any free port) so tests may run side by side.
struct TestServer
{
    explicit TestServer(const QVariant &adminPassword
                        = TempDatabase::hashOf(QStringLiteral("secret")));

    Settings settings() const;

    TempDatabase database;
    FakeDialogs dialogs;
    FakeDesktop desktop;
    FakeClock clock;
    FakePrinting printing;
    ServerState state;
};
