#pragma once

class WindowRegistry;

// Registers the change log, closed pay period and exceptions windows with the main window's
// registry.
void registerAuditWindows(WindowRegistry &registry);
