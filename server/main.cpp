#include "admin/adminwindows.h"
#include "audit/auditwindows.h"
#include "common/clock.h"
#include "common/processguard.h"
#include "desktop/corewindows.h"
#include "desktop/mainwindow.h"
#include "desktop/serverstate.h"
#include "desktop/startup.h"
#include "employees/employeeswindows.h"
#include "payroll/payrollwindows.h"
#include "payrules/payrulewindows.h"
#include "seams/desktop.h"
#include "seams/dialogs.h"
#include "seams/printing.h"
#include "service/headless.h"
#include "service/logging.h"
#include "service/stopsignals.h"
#include "store/serverlock.h"
#include "timesheets/timesheetswindows.h"

#include <QApplication>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// The server without windows is a program of its own beside this one, linked without any
// display library: `horaline --headless` becomes it, in this process, with these arguments.
int execHeadless(char *argv[])
{
    std::string program(PATH_MAX, '\0');
    const ssize_t length = ::readlink("/proc/self/exe", program.data(), program.size() - 1);
    if (length <= 0) {
        std::fprintf(
            stderr, "horaline: cannot find the program's folder: %s\n", std::strerror(errno));
        return HeadlessServer::NoDatabase;
    }
    program.resize(size_t(length));
    program = program.substr(0, program.rfind('/') + 1) + "horaline-headless";
    ::execv(program.c_str(), argv);
    std::fprintf(stderr, "horaline: cannot run %s: %s\n", program.c_str(), std::strerror(errno));
    return HeadlessServer::NoDatabase;
}

bool wantsHeadless(int argc, char *argv[])
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--headless") == 0)
            return true;
    }
    return false;
}

} // namespace

int main(int argc, char *argv[])
{
    if (wantsHeadless(argc, argv))
        return execHeadless(argv);

    // Before anything reads a password: none may end up in a core file.
    QString guardProblem;
    const bool guarded = ProcessGuard::disableCoreDumps(&guardProblem);
    QApplication app(argc, argv);
    QApplication::setApplicationName(u"Horaline Server"_s);
    // Standard error always; a file too when someone at a desktop may look for it later.
    QString logProblem;
    if (!Logging::install(Logging::runsFromDesktop() ? Logging::defaultFolder() : QString(),
                          &logProblem))
        qCWarning(lcCore, "No log file: %s", qUtf8Printable(logProblem));
    if (!guarded)
        qCWarning(lcCore, "Core files could not be turned off: %s", qUtf8Printable(guardProblem));

    seam::QtDialogs dialogs;
    seam::QtDesktop desktop;
    seam::SystemClock clock;
    seam::QtPrinting printing;
    ServerState state(
        dialogs, desktop, clock, printing, Settings::load(QApplication::applicationDirPath()));

    // One server serves a database's terminals; a second one would split them between two.
    ServerLock lock(state.settings().databasePath);
    QString holder;
    if (!lock.tryLock() && ServerLock::isHeld(state.settings().databasePath, &holder)) {
        dialogs.inform(nullptr,
                       alreadyServedText(state.settings().databasePath, holder),
                       u"Horaline Server"_s,
                       seam::Icon::Exclamation);
        return HeadlessServer::AlreadyServed;
    }

    registerCoreWindows(state.windows());
    registerAdminWindows(state.windows());
    registerEmployeeWindows(state.windows());
    registerTimesheetWindows(state.windows());
    registerPayrollWindows(state.windows());
    registerAuditWindows(state.windows());
    registerPayRuleWindows(state.windows());

    const auto window = startDesktop(state);
    // The service manager's stop and Ctrl-C end the program as its own Exit does, without
    // asking: the terminals' connections close, the database is written out and closed.
    StopSignals stops;
    QObject::connect(&stops, &StopSignals::stopRequested, &app, [](int number) {
        qCInfo(lcCore, "Stopping on signal %d", number);
        QCoreApplication::exit(0);
    });
    return app.exec();
}
