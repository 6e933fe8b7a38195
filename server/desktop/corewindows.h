#pragma once

class WindowRegistry;

// Registers the windows of the server core (clock, terminals list, about box).
void registerCoreWindows(WindowRegistry &registry);
