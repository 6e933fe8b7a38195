// A whole punching server for the test of several servers on one database: the real listener
// and punch rule on the database named by the first argument. Its clock runs from 08:00 on
// 5 March 2008, counted from the moment (ms since the epoch) in the second argument, so servers
// started together share one time. The database password comes from the environment, never
// from the command line. Prints the port it listens on, then serves until it is stopped. A third
// argument is the port to listen on; a fourth, "hold", keeps the replies of batches from going
// out (for a test that kills it after storing and before answering).
#include "common/clock.h"
#include "service/servicestate.h"
#include "service/terminallistener.h"

#include <QCoreApplication>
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
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    if (arguments.size() < 3 || arguments.size() > 5) {
        std::fputs("usage: punchserver DATABASE START-MS [PORT [hold]]\n", stderr);
        return 2;
    }
    SharedClock clock(arguments[2].toLongLong());
    Settings settings;
    settings.databasePath = arguments[1];
    settings.dbPassword = qEnvironmentVariable("HORALINE_TEST_POSTGRESQL_PASSWORD");
    settings.listenPort = 0;
    // Its terminals punch each employee several times a second, from one address, as fast as
    // the servers answer: what is tested is the two servers on one database, not the pace a
    // person keeps.
    settings.repeatPunchSeconds = 0;
    ServiceState state(clock, settings);
    if (!state.database().open(settings.databasePath, settings.dbPassword)) {
        std::fprintf(stderr, "punchserver: %s\n", qPrintable(state.database().errorString()));
        return 1;
    }
    // Nobody closes a notice: "CRA" goes out at once.
    UnattendedNotices notices;
    TerminalListener listener(state, notices);
    TerminalGuard::Limits limits;
    limits.idsPerSecond = 1e9;
    limits.burst = 1 << 30;
    limits.waitingLimit = 1 << 30;
    limits.nrfInARow = 1 << 30;
    limits.connections = 1 << 30;
    listener.setLimits(limits);
    if (arguments.size() > 4 && arguments[4] == u"hold"_s)
        listener.setRepliesPaused(true);
    if (!listener.start(quint16(arguments.value(3).toUInt())))
        return 1;
    QTextStream out(stdout);
    out << listener.port() << Qt::endl;
    return app.exec();
}
