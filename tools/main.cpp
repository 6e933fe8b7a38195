#include "admintool.h"
#include "common/processguard.h"

#include <QCoreApplication>
#include <QTextStream>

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

// A line from the terminal with echo off, so the password is never shown.
std::optional<QString> readSecret(const QString &prompt)
{
    std::fputs(prompt.toLocal8Bit().constData(), stderr);
    std::fflush(stderr);
    termios saved{};
    const bool haveTerminal = tcgetattr(STDIN_FILENO, &saved) == 0;
    if (haveTerminal) {
        termios quiet = saved;
        quiet.c_lflag &= ~tcflag_t(ECHO);
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    }
    const auto line = readLine();
    if (haveTerminal) {
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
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
