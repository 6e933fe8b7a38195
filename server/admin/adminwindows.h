#pragma once

class WindowRegistry;

// Registers the administrator windows (login, password change).
void registerAdminWindows(WindowRegistry &registry);
