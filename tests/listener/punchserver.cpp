// A whole punching server for the test of several servers on one database: the real listener
// and punch rule on the database named by the first argument. Its clock runs from 08:00 on
// 5 March 2008, counted from the moment (ms since the epoch) in the second argument, so servers
// started together share one time. The database password comes from the environment, never
// from the command line. Prints the port it listens on, then serves until it is stopped.
#include "desktop/serverstate.h"
#include "service/terminallistener.h"
#include "tests/support/fakes.h"

#include <QApplication>
#include <QTextStream>

#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

class SharedClock final : public seam::Clock
{
public:
    explicit SharedClock(qint64 start)
        : mStart(start)
    {}
    QDateTime now() const override
    {
        return QDateTime(QDate(2008, 3, 5), QTime(8, 0))
            .addMSecs(QDateTime::currentMSecsSinceEpoch() - mStart);
    }

private:
    qint64 mStart;
};

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    if (arguments.size() != 3) {
        std::fputs("usage: punchserver DATABASE START-MS\n", stderr);
        return 2;
    }
    FakeDialogs dialogs;
    FakeDesktop desktop;
    FakePrinting printing;
    SharedClock clock(arguments[2].toLongLong());
    Settings settings;
    settings.databasePath = arguments[1];
    settings.dbPassword = qEnvironmentVariable("HORALINE_TEST_POSTGRESQL_PASSWORD");
    settings.listenPort = 0;
    ServerState state(dialogs, desktop, clock, printing, settings);
    if (!state.database().open(settings.databasePath, settings.dbPassword)) {
        std::fprintf(stderr, "punchserver: %s\n", qPrintable(state.database().errorString()));
        return 1;
    }
    TerminalListener listener(state, nullptr);
    if (!listener.start(0))
        return 1;
    QTextStream out(stdout);
    out << listener.port() << Qt::endl;
    return app.exec();
}
