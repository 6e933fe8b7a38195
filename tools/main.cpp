#include "admintool.h"
#include "common/processguard.h"

#include <QCoreApplication>
#include <QTextStream>

#include <csignal>
#include <cstdio>
#include <iostream>
#include <string>
#include <termios.h>
#include <unistd.h>

namespace {

std::optional<QString> readLine()
{
    std::string line;
    if (!std::getline(std::cin, line))
        return std::nullopt;
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return QString::fromStdString(line);
}

// The terminal's settings while a password is typed with echo off, for the signal handler.
termios savedTerminal{};

// Ctrl-C (or a kill) while the password is typed: the terminal gets its echo back before the
// program ends as the signal says. Only async-signal-safe calls here.
void restoreTerminalAndDie(int signalNumber)
{
    tcsetattr(STDIN_FILENO, TCSANOW, &savedTerminal);
    std::signal(signalNumber, SIG_DFL);
    std::raise(signalNumber);
}

// A line from the terminal with echo off, so the password is never shown.
std::optional<QString> readSecret(const QString &prompt)
{
    std::fputs(prompt.toLocal8Bit().constData(), stderr);
    std::fflush(stderr);
    const bool haveTerminal = tcgetattr(STDIN_FILENO, &savedTerminal) == 0;
    using Handler = void (*)(int);
    Handler previous[3] = {};
    const int caught[3] = {SIGINT, SIGTERM, SIGHUP};
    if (haveTerminal) {
        for (int i = 0; i < 3; ++i)
            previous[i] = std::signal(caught[i], restoreTerminalAndDie);
        termios quiet = savedTerminal;
        quiet.c_lflag &= ~tcflag_t(ECHO);
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    }
    const auto line = readLine();
    if (haveTerminal) {
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &savedTerminal);
        for (int i = 0; i < 3; ++i)
            std::signal(caught[i], previous[i]);
        std::fputs("\n", stderr);
    }
    return line;
}

std::optional<QString> ask(const QString &prompt)
{
    std::fputs(prompt.toLocal8Bit().constData(), stderr);
    std::fflush(stderr);
    return readLine();
}

} // namespace

int main(int argc, char *argv[])
{
    // It reads the administrator's and the database's passwords.
    ProcessGuard::disableCoreDumps();
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    QTextStream err(stderr);
    AdminToolIo io{out, err, readLine, nullptr, QCoreApplication::applicationDirPath()};
    if (isatty(STDIN_FILENO)) {
        io.readSecret = readSecret;
        io.ask = ask;
    }
    QStringList arguments = QCoreApplication::arguments();
    arguments.removeFirst();
    return runAdminTool(arguments, io);
}
