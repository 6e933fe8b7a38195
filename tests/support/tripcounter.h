#pragma once

#include <QString>

#include <atomic>
#include <thread>

// A relay on 127.0.0.1 between the program and the PostgreSQL test cluster that counts the
// round trips the program makes: each simple query ('Q') and each Sync ('S') of the extended
// protocol is one wait for the server's answer. It runs on a thread of its own, as the program
// waits for its answers on the test's thread. One connection at a time.
class TripCounter
{
public:
    // Relays to the cluster at `port` on 127.0.0.1.
    explicit TripCounter(int clusterPort);
    ~TripCounter();

    TripCounter(const TripCounter &) = delete;
    TripCounter &operator=(const TripCounter &) = delete;

    bool isListening() const { return mListener >= 0; }
    // `address` (a postgresql:// address on the cluster) through the relay.
    QString relayed(const QString &address) const;
    // The round trips since the last reset().
    int trips() const { return mTrips.load(); }
    void reset() { mTrips = 0; }

private:
    void run();
    void relay(int client);

    int mClusterPort = 0;
    int mListener = -1;
    int mPort = 0;
    int mWake[2] = {-1, -1};
    std::atomic<int> mTrips{0};
    std::thread mThread;
};
