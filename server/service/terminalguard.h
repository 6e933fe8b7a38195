#pragma once

#include <QHash>
#include <QString>

// What one address of the shop's network may do; see TerminalGuard.
struct TerminalLimits
{
    // IDs served a second, on average, and how many at once after a quiet spell.
    double idsPerSecond = 5;
    int burst = 10;
    // IDs waiting to be served; one more closes the connection that sent it.
    int waitingLimit = 20;
    // "NRF" replies in a row that slow an address down, the first pause then, and the
    // longest: each further one doubles it.
    int nrfInARow = 5;
    qint64 firstPauseMs = 2000;
    qint64 longestPauseMs = 60000;
    // Connections open at once (TerminalsPerAddress).
    int connections = 8;
};

// What one address of the shop's network may do to the listener: how many IDs a second it has
// served, how many connections it holds, and a slower pace once its IDs keep matching no
// employee. A host that tries every ID gets a few a second, then one every many seconds; a
// terminal where people punch, one ID every few seconds, never notices. Times are milliseconds
// of a steady clock the caller reads; nothing here touches a socket.
class TerminalGuard
{
public:
    using Limits = TerminalLimits;

    explicit TerminalGuard(const Limits &limits = Limits())
        : mLimits(limits)
    {}

    const Limits &limits() const { return mLimits; }
    void setLimits(const Limits &limits) { mLimits = limits; }

    // A connection from `address` is taken: false when it holds as many as it may already.
    bool openConnection(const QString &address);
    void closeConnection(const QString &address);
    int connections(const QString &address) const;

    // When the next ID of `address` may be served: `now` or later. Served at once when it is
    // `now`: serve() takes it.
    qint64 nextServe(const QString &address, qint64 now);
    void serve(const QString &address, qint64 now);
    // IDs of `address` waiting to be served, as the listener counts them.
    int waiting(const QString &address) const;
    void setWaiting(const QString &address, int count);

    // The answer an ID of `address` got. True when this one has just slowed the address down
    // (to be logged, once until one of its IDs is found again).
    bool answered(const QString &address, bool noRecord, qint64 now);
    // The pause an address is under now (0: none).
    qint64 pauseMs(const QString &address) const;

    // Forgets addresses with nothing open, nothing waiting and nothing held against them, so
    // that what is kept is bounded by the addresses in use. Addresses that were slowed down
    // are kept a while after their last ID, so that coming back does not start afresh.
    void forgetIdle(qint64 now);
    int addressCount() const { return int(mAddresses.size()); }

private:
    struct Address
    {
        int connections = 0;
        int waiting = 0;
        double tokens = 0;
        qint64 refilled = 0;
        bool fresh = true;
        int noRecords = 0;
        qint64 pause = 0;
        qint64 notBefore = 0;
        qint64 lastId = 0;
    };
    Address &at(const QString &address, qint64 now);
    void refill(Address &state, qint64 now) const;

    Limits mLimits;
    QHash<QString, Address> mAddresses;
};
