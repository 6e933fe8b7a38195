#include "serverstate.h"

#include "common/clock.h"

using namespace Qt::StringLiterals;

namespace {

// Each state has a connection of its own name, so that tests can hold several at once.
QString nextConnectionName()
{
    static int counter = 0;
    return u"Db%1"_s.arg(++counter);
}

} // namespace

ServerState::ServerState(seam::Dialogs &dialogs,
                         seam::Desktop &desktop,
                         seam::Clock &clock,
                         seam::Printing &printing,
                         Settings settings,
                         QObject *parent)
    : QObject(parent)
    , mDatabase(nextConnectionName())
    , mDialogs(dialogs)
    , mDesktop(desktop)
    , mClock(clock)
    , mPrinting(printing)
    , mSettings(std::move(settings))
    , mWindows(*this)
{
    // Whatever the windows change is the administrator's doing; a punch names its own source.
    mDatabase.setChangeAuthor(u"administrator"_s);
    mDatabase.setChangeClock([this] { return mClock.now(); });
}

ServerState::~ServerState()
{
    mWindows.closeAll();
}

void ServerState::setAdminLocked(bool locked)
{
    if (mAdminLocked == locked)
        return;
    mAdminLocked = locked;
    // A lock that left the records on screen would lock nothing.
    if (locked)
        mWindows.closeAdministratorWindows();
    emit adminLockedChanged(locked);
}
