#pragma once

#include <memory>

class MainWindow;
class ServerState;

// The server's start: opens the shared connection (a failure leaves it closed: every window
// that needs it says so when it opens; a database server that does not answer is waited for,
// and one that refuses the password or has no such database is named in the status bar with
// what to do), clears the selection and shows the main window.
std::unique_ptr<MainWindow> startDesktop(ServerState &state);
