#pragma once

class WindowRegistry;

// Registers the payroll windows with the main window's registry.
void registerPayrollWindows(WindowRegistry &registry);
