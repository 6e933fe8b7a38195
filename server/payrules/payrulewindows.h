#pragma once

class WindowRegistry;

// Registers the Pay Rules window with the main window's registry.
void registerPayRuleWindows(WindowRegistry &registry);
