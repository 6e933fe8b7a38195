#include "terminalguard.h"

#include <algorithm>
#include <cmath>

namespace {

// How long an address that was slowed down is remembered after its last ID.
constexpr qint64 RememberSlowedMs = 10 * 60 * 1000;

} // namespace

TerminalGuard::Address &TerminalGuard::at(const QString &address, qint64 now)
{
    Address &state = mAddresses[address];
    if (state.fresh) {
        state.fresh = false;
        state.tokens = mLimits.burst;
        state.refilled = now;
    }
    return state;
}

void TerminalGuard::refill(Address &state, qint64 now) const
{
    if (now <= state.refilled)
        return;
    state.tokens = std::min<double>(
        mLimits.burst, state.tokens + double(now - state.refilled) * mLimits.idsPerSecond / 1000.0);
    state.refilled = now;
}

bool TerminalGuard::openConnection(const QString &address)
{
    Address &state = mAddresses[address];
    if (state.connections >= mLimits.connections)
        return false;
    ++state.connections;
    return true;
}

void TerminalGuard::closeConnection(const QString &address)
{
    const auto found = mAddresses.find(address);
    if (found != mAddresses.end() && found->connections > 0)
        --found->connections;
}

int TerminalGuard::connections(const QString &address) const
{
    return mAddresses.value(address).connections;
}

qint64 TerminalGuard::nextServe(const QString &address, qint64 now)
{
    Address &state = at(address, now);
    refill(state, now);
    qint64 next = std::max(now, state.notBefore);
    if (state.tokens < 1) {
        const double missing = 1 - state.tokens;
        next = std::max(next, now + qint64(std::ceil(missing * 1000.0 / mLimits.idsPerSecond)));
    }
    return next;
}

void TerminalGuard::serve(const QString &address, qint64 now)
{
    Address &state = at(address, now);
    refill(state, now);
    state.tokens = std::max(0.0, state.tokens - 1);
    state.lastId = now;
    // One ID at a time while slowed down: the next waits for this one's answer and the pause.
    if (state.pause > 0)
        state.notBefore = now + state.pause;
}

int TerminalGuard::waiting(const QString &address) const
{
    return mAddresses.value(address).waiting;
}

void TerminalGuard::setWaiting(const QString &address, int count)
{
    mAddresses[address].waiting = count;
}

bool TerminalGuard::answered(const QString &address, bool noRecord, qint64 now)
{
    Address &state = at(address, now);
    if (!noRecord) {
        state.noRecords = 0;
        state.pause = 0;
        state.notBefore = 0;
        return false;
    }
    ++state.noRecords;
    if (state.noRecords < mLimits.nrfInARow)
        return false;
    const bool first = state.pause == 0;
    state.pause = first ? mLimits.firstPauseMs : std::min(mLimits.longestPauseMs, state.pause * 2);
    state.notBefore = now + state.pause;
    return first;
}

qint64 TerminalGuard::pauseMs(const QString &address) const
{
    return mAddresses.value(address).pause;
}

void TerminalGuard::forgetIdle(qint64 now)
{
    for (auto it = mAddresses.begin(); it != mAddresses.end();) {
        Address &state = it.value();
        if (!state.fresh)
            refill(state, now);
        const bool idle = state.connections == 0 && state.waiting == 0
                          && (state.fresh || state.tokens >= mLimits.burst)
                          && now >= state.notBefore
                          && (state.noRecords == 0 || now - state.lastId >= RememberSlowedMs);
        if (idle)
            it = mAddresses.erase(it);
        else
            ++it;
    }
}
