#pragma once

class WindowRegistry;

// Registers the employees windows with the main window's registry.
void registerEmployeeWindows(WindowRegistry &registry);
