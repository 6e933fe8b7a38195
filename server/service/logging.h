#pragma once

#include <QLoggingCategory>
#include <QString>

// The server's log categories for this folder; other folders declare their own.
Q_DECLARE_LOGGING_CATEGORY(lcCore)
Q_DECLARE_LOGGING_CATEGORY(lcListener)

// Where the server's messages go: always standard error, and, when the server runs from a
// desktop, also a file in the user's state folder, where someone who never saw a terminal
// window can read afterwards what went wrong. Install once at start-up, before the first
// message; the handler itself may be called from any thread.
namespace Logging {

// $XDG_STATE_HOME/horaline, or ~/.local/state/horaline when that is not set.
QString defaultFolder();

// Whether the program runs on a desktop a person looks at: a display is there and the
// platform is not the offscreen one the tests use.
bool runsFromDesktop();

// Sends every message to standard error and, when `folder` is not empty, appends it to
// horaline.log there (the folder is made with mode 0700, the file with 0600). False, with the
// reason, when the file cannot be opened; standard error is used all the same.
bool install(const QString &folder, QString *errorString = nullptr);

// Names the site in every line from now on ("horaline.listener [Northside]: ..."), where
// several sites' servers share one database and their logs meet; empty: none.
void setSite(const QString &site);

// Back to Qt's own handler; closes the file.
void uninstall();

// The file in use, or an empty text.
QString filePath();

// A received text made safe for one log line: control characters escaped, and cut short.
QString printable(const QString &text, int maxLength = 64);

} // namespace Logging
