#include "adminwindows.h"
#include "clock.h"
#include "corewindows.h"
#include "desktop.h"
#include "dialogs.h"
#include "employeeswindows.h"
#include "mainwindow.h"
#include "payrollwindows.h"
#include "printing.h"
#include "serverstate.h"
#include "startup.h"
#include "timesheetswindows.h"

#include <QApplication>

using namespace Qt::StringLiterals;

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(u"Horaline Server"_s);

    seam::QtDialogs dialogs;
    seam::QtDesktop desktop;
    seam::SystemClock clock;
    seam::QtPrinting printing;
    ServerState state(
        dialogs, desktop, clock, printing, Settings::load(QApplication::applicationDirPath()));

    registerCoreWindows(state.windows());
    registerAdminWindows(state.windows());
    registerEmployeeWindows(state.windows());
    registerTimesheetWindows(state.windows());
    registerPayrollWindows(state.windows());

    const auto window = Module1(state);
    return app.exec();
}
