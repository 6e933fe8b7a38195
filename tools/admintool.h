#pragma once

#include <QDate>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QTextStream;

// horaline-admin: database set-up and upkeep from the command line. The server itself never
// creates a table.
struct AdminToolIo
{
    QTextStream &out;
    QTextStream &err;
    // Reads one line of standard input (a password piped in); nothing at its end.
    std::function<std::optional<QString>()> readLine;
    // Asks for a secret on the terminal without echo; unset when standard input is no terminal.
    std::function<std::optional<QString>(const QString &prompt)> readSecret;
    // Where the server's settings (and so the default database) are.
    QString programFolder;
    // Asks a question on the terminal and returns the typed line; unset when standard input is
    // no terminal.
    std::function<std::optional<QString>(const QString &prompt)> ask = nullptr;
};

// The period of an export's --from and --to, both DD/MM/YYYY: false with a reason when either
// is missing or no date, or when the period holds no day. `command` names the command in it.
bool parsePeriod(const QString &command,
                 const QString &fromText,
                 const QString &toText,
                 QDate *from,
                 QDate *to,
                 QString *reason);

// Takes the next option off the front of `arguments` into `option` and `value`: "--NAME=VALUE",
// "--NAME VALUE" for the names in `withValue`, or a word on its own (with no value). False with
// a reason when a name of `withValue` comes last, without its value.
bool takeNextOption(QStringList &arguments,
                    const QStringList &withValue,
                    QString *option,
                    QString *value,
                    QString *reason);

// Runs the tool with its arguments (without the program name). 0 when done; otherwise non-zero
// after a one-line reason on `err`.
int runAdminTool(const QStringList &arguments, AdminToolIo &io);

// Text from the database made safe to print on a terminal: control characters (escape
// sequences among them), DEL, C1 controls and invisible format characters are written as \xNN,
// and a backslash as two, so nothing read from the file can move the cursor or rewrite the
// screen.
QString terminalText(const QString &text);
