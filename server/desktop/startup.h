#pragma once

#include <memory>

class MainWindow;
class ServerState;

// The server's start: opens the shared connection (a failure leaves it closed, silently: every
// window that needs it says so when it opens), clears the selection and shows the main window.
std::unique_ptr<MainWindow> startDesktop(ServerState &state);
