#include "headless.h"

#include "backupscheduler.h"
#include "common/clock.h"
#include "common/processguard.h"
#include "logging.h"
#include "servicestate.h"
#include "store/serverlock.h"
#include "terminallistener.h"

#include <QCoreApplication>

using namespace Qt::StringLiterals;

Q_LOGGING_CATEGORY(lcServer, "horaline.server")

QString alreadyServedText(const QString &databasePath, const QString &holder)
{
    return u"Another Horaline server already serves the terminals of %1: %2. Only one server "
           "may serve a database's terminals; this one stops."_s.arg(databasePath, holder);
}

HeadlessServer::HeadlessServer(ServiceState &state, QObject *parent)
    : QObject(parent)
    , mState(state)
    , mLock(std::make_unique<ServerLock>(state.settings().databasePath))
    , mListener(new TerminalListener(state, mNotices, this))
    , mBackups(new BackupScheduler(state, this))
{}

HeadlessServer::~HeadlessServer() = default;

int HeadlessServer::fail(int code, const QString &reason)
{
    mErrorString = reason;
    qCCritical(lcServer).noquote() << reason;
    return code;
}

int HeadlessServer::start()
{
    const Settings &settings = mState.settings();
    if (!mLock->tryLock()) {
        QString holder;
        if (ServerLock::isHeld(settings.databasePath, &holder))
            return fail(AlreadyServed, alreadyServedText(settings.databasePath, holder));
        // A database with no folder to lock in (on a database server, say) is served all the
        // same; only the check for a second server is lost.
        qCWarning(lcServer).noquote()
            << u"No lock beside %1 (%2): a second server on it would "
               "not be noticed"_s.arg(settings.databasePath, mLock->errorString());
    }
    if (!mState.database().open(settings.databasePath, settings.dbPassword)) {
        return fail(NoDatabase,
                    u"The database %1 could not be opened: %2. Make it with horaline-admin "
                    "init"_s.arg(settings.databasePath, mState.database().errorString()));
    }
    for (const QString &file : settings.exposedPasswordFiles)
        qCWarning(lcServer).noquote() << Settings::exposedPasswordWarning(file);
    for (const QString &bad : settings.badTerminalNetworks)
        qCWarning(lcServer).noquote()
            << u"TerminalNetworks: \"%1\" is not a network; left out"_s.arg(bad);
    mListener->setTerminalNetworks(settings.terminalNetworks);
    if (!mListener->start(settings.listenPort)) {
        return fail(AlreadyServed,
                    u"Port %1 is in use by another program (another Horaline server?); "
                    "terminals could not reach this one, so it stops."_s.arg(settings.listenPort));
    }
    qCInfo(lcServer).noquote() << u"Serving the terminals of %1 on port %2"_s.arg(
        settings.databasePath, QString::number(mListener->port()));
    mBackups->start();
    return 0;
}

int runHeadless(int argc, char *argv[])
{
    // Before anything reads a password: none may end up in a core file.
    QString guardProblem;
    const bool guarded = ProcessGuard::disableCoreDumps(&guardProblem);
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(u"Horaline Server"_s);
    // No desktop: standard error, which the service manager keeps.
    Logging::install(QString());
    if (!guarded)
        qCWarning(lcServer, "Core files could not be turned off: %s", qUtf8Printable(guardProblem));
    seam::SystemClock clock;
    ServiceState state(clock, Settings::load(QCoreApplication::applicationDirPath()));
    HeadlessServer server(state);
    if (const int code = server.start())
        return code;
    return app.exec();
}
