#pragma once

class WindowRegistry;

// Registers the timesheets windows with the main window's registry.
void registerTimesheetWindows(WindowRegistry &registry);
