#include "servicestate.h"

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

ServiceState::ServiceState(seam::Clock &clock, Settings settings, QObject *parent)
    : QObject(parent)
    , mDatabase(nextConnectionName())
    , mWatch(mDatabase)
    , mClock(clock)
    , mSettings(std::move(settings))
{
    // Whatever the windows change is the administrator's doing; a punch names its own source.
    mDatabase.setChangeAuthor(u"administrator"_s);
    mDatabase.setSiteName(mSettings.siteName);
    mDatabase.setChangeClock([this] { return mClock.now(); });
}

ServiceState::~ServiceState() = default;
