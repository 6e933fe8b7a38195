#pragma once

#include <QString>

class QHBoxLayout;
class QPushButton;
class QWidget;
class Recordset;
class ServerState;

// What the login and the password change windows share: the accept/cancel button row and
// reading the one `admin` row.

// Gives the two buttons their icons and dialog behaviour and lines them up on the right.
QHBoxLayout *adminDialogButtons(QPushButton *accept, QPushButton *cancel);

// Opens `admin` for `window`. False after telling the user why (the connection is not open, or
// the table cannot be read); `title` is the window's caption.
bool openAdminRow(ServerState &state, QWidget *window, Recordset &admin, const QString &title);
