#include "headless.h"

#include "backupscheduler.h"
#include "desktop/serverstate.h"
#include "store/serverlock.h"
#include "terminallistener.h"

using namespace Qt::StringLiterals;

Q_LOGGING_CATEGORY(lcServer, "horaline.server")

seam::Answer LogDialogs::show(QWidget *, const seam::Box &box)
{
    // The parts of a two-part text are joined by carriage returns, which a log line shows badly.
    qCInfo(lcServer).noquote() << box.title + u": "_s
                                      + QString(box.text).replace(u"\r\r"_s, u" "_s);
    return box.buttons == seam::Buttons::YesNo ? seam::Answer::No : seam::Answer::Ok;
}

void LogDialogs::open(QWidget *parent, const seam::Box &box, std::function<void(seam::Answer)> done)
{
    const seam::Answer answer = show(parent, box);
    if (done)
        done(answer);
}

namespace {

// A logged box is closed as soon as it is written.
class LoggedBox final : public seam::OpenBox
{
public:
    bool isOpen() const override { return false; }
    void setText(const QString &) override {}
    void close() override {}
};

} // namespace

std::shared_ptr<seam::OpenBox>
LogDialogs::openBox(QWidget *parent, const seam::Box &box, std::function<void(seam::Answer)> done)
{
    open(parent, box, std::move(done));
    return std::make_shared<LoggedBox>();
}

std::optional<QString>
LogDialogs::input(QWidget *, const QString &prompt, const QString &title, const QString &)
{
    qCWarning(lcServer).noquote() << title + u": "_s + prompt + u" (no one to answer)"_s;
    return std::nullopt;
}

std::optional<QString>
LogDialogs::saveFileName(QWidget *, const QString &title, const QString &, const QString &)
{
    qCWarning(lcServer).noquote() << title + u": no file can be chosen without a desktop"_s;
    return std::nullopt;
}

bool LogPrinting::choosePrinter(QWidget *, QPrinter &, const QString &title)
{
    qCWarning(lcServer).noquote() << title + u": nothing is printed without a desktop"_s;
    return false;
}

bool LogDesktop::open(const QUrl &url)
{
    qCInfo(lcServer).noquote() << "Not opened without a desktop:" << url.toDisplayString();
    return false;
}

QString alreadyServedText(const QString &databasePath, const QString &holder)
{
    return u"Another Horaline server already serves the terminals of %1: %2. Only one server "
           "may serve a database's terminals; this one stops."_s.arg(databasePath, holder);
}

HeadlessServer::HeadlessServer(ServerState &state, QObject *parent)
    : QObject(parent)
    , mState(state)
    , mLock(std::make_unique<ServerLock>(state.settings().databasePath))
    , mListener(new TerminalListener(state, nullptr, this))
    , mBackups(new BackupScheduler({state.settings().databasePath,
                                    state.settings().backupFolder,
                                    state.settings().backupEveryHours,
                                    state.settings().backupKeep},
                                   state.clock(),
                                   this))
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
    // No one to close a notice: "CRA" goes out at once and the notice to the log.
    mListener->setNoticeMode(TerminalListener::NoticeMode::LogOnly);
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
