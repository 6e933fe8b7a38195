#include "headless.h"

#include "backupscheduler.h"
#include "common/clock.h"
#include "common/processguard.h"
#include "logging.h"
#include "servicestate.h"
#include "stopsignals.h"
#include "store/postgres.h"
#include "store/serverlock.h"
#include "terminallistener.h"

#include <QCoreApplication>
#include <QFileInfo>

using namespace Qt::StringLiterals;

Q_LOGGING_CATEGORY(lcServer, "horaline.server")

QString alreadyServedText(const QString &databasePath, const QString &holder)
{
    return u"Another Horaline server already serves the terminals of %1: %2. Only one server "
           "may serve a database's terminals; this one stops."_s.arg(databasePath, holder);
}

QString openFailureText(const QString &location, const Database &db)
{
    const QString reason = db.errorString().trimmed();
    switch (db.openFailure()) {
    case Engine::OpenFailure::WrongPassword:
        return u"The database server refused the password for %1 (%2). Set DbPassword in "
               "horaline.ini to the password of the user the address names, or change that "
               "user's password on the database server, then start the server again."_s.arg(
                   location, reason);
    case Engine::OpenFailure::NoSuchDatabase:
        return u"The database %1 does not exist on its server (%2). Have it made there "
               "(createdb), then make its tables with \"horaline-admin init\"."_s.arg(location,
                                                                                      reason);
    case Engine::OpenFailure::Unreachable:
        return u"The database %1 cannot be reached: %2"_s.arg(location, reason);
    case Engine::OpenFailure::Other:
        break;
    }
    // A file that is not there yet is made by the set-up tool; any other reason says itself
    // what is wrong.
    if (!Postgres::Address::isAddress(location) && !QFileInfo::exists(location))
        return u"The database %1 could not be opened: %2. Make it with horaline-admin "
               "init"_s.arg(location, reason);
    return u"The database %1 could not be opened: %2"_s.arg(location, reason);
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
    if (Postgres::Address::isAddress(settings.databasePath))
        Logging::setSite(settings.siteName);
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
    Database &db = mState.database();
    if (db.open(settings.databasePath, settings.dbPassword)) {
        mState.databaseWatch().watch();
    } else if (db.openFailure() == Engine::OpenFailure::Unreachable) {
        // The database server may start after this one (a power cut, a restart of both): the
        // terminals are served as soon as it answers, and told "not confirmed" until then.
        mState.databaseWatch().reconnect(db.errorString());
    } else {
        return fail(NoDatabase, openFailureText(settings.databasePath, db));
    }
    for (const QString &file : settings.exposedPasswordFiles)
        qCWarning(lcServer).noquote() << Settings::exposedPasswordWarning(file);
    for (const QString &bad : settings.badTerminalNetworks)
        qCWarning(lcServer).noquote()
            << u"TerminalNetworks: \"%1\" is not a network; left out"_s.arg(bad);
    mListener->setTerminalNetworks(settings.terminalNetworks);
    if (!mListener->start(settings.listenPort)) {
        // The real reason: a port in use is one of several (no right to a low port, an
        // address that is not this machine's, ...).
        return fail(
            AlreadyServed,
            u"%1 (another Horaline server?), so this one stops."_s.arg(mListener->listenProblem()));
    }
    qCInfo(lcServer).noquote() << u"Serving the terminals of %1 on port %2"_s.arg(
        settings.databasePath, QString::number(mListener->port()));
    mBackups->start();
    return 0;
}

void HeadlessServer::stop()
{
    if (!mListener)
        return;
    // Its destructor sends what is queued while the connections are still there, then closes
    // them and the listening socket.
    delete mListener;
    mListener = nullptr;
    delete mBackups;
    mBackups = nullptr;
    Database &db = mState.database();
    if (db.isOpen()) {
        if (!db.forgetOverwritten())
            qCWarning(lcServer).noquote()
                << "The database's write-ahead log could not be folded in:" << db.errorString();
        db.close();
    }
    mLock->unlock();
    qCInfo(lcServer).noquote() << u"Stopped serving the terminals of %1"_s.arg(
        mState.settings().databasePath);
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
    StopSignals stops;
    QObject::connect(&stops, &StopSignals::stopRequested, &server, [&server](int number) {
        qCInfo(lcServer).noquote() << u"Stopping on signal %1"_s.arg(number);
        server.stop();
        QCoreApplication::exit(0);
    });
    if (const int code = server.start())
        return code;
    const int code = app.exec();
    server.stop();
    return code;
}
