/*
 * Relays TCP connections from a free loopback port to the cluster's port and counts the round
 * trips in what the client sends. The constructor opens the wake pipe and the listener, then
 * starts run() on its own thread. run() accepts one client at a time and hands it to relay(),
 * which copies bytes both ways until a side closes or the pipe becomes readable. While copying,
 * relay() splits the client's bytes into protocol messages and counts each 'Q' and 'S'. The
 * destructor writes to the pipe so both poll loops return, joins the thread, then closes the
 * descriptors.
 */
#include "tripcounter.h"

#include "store/postgres.h"

#include <QByteArray>
#include <QtEndian>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

TripCounter::TripCounter(int clusterPort)
    : mClusterPort(clusterPort)
{
    // If the pipe fails, no listener is opened, so isListening() stays false and the destructor
    // has no thread to join.
    if (::pipe(mWake) != 0)
        return;
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    // The zeroed port lets the system pick a free one, and getsockname reads back which, so
    // several relays can run side by side.
    if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr *>(&address), size) != 0
        || ::listen(listener, 4) != 0
        || ::getsockname(listener, reinterpret_cast<sockaddr *>(&address), &size) != 0) {
        if (listener >= 0)
            ::close(listener);
        return;
    }
    mListener = listener;
    mPort = ntohs(address.sin_port);
    // The thread starts only after every field that run() reads is set.
    mThread = std::thread([this] { run(); });
}

TripCounter::~TripCounter()
{
    // The byte is never read, so the read end stays readable and ends the poll in run() and in any
    // relay() in progress.
    if (mWake[1] >= 0)
        (void)::write(mWake[1], "x", 1);
    if (mThread.joinable())
        mThread.join();
    // Descriptors a failed constructor left at -1 are skipped.
    for (const int fd : {mListener, mWake[0], mWake[1]}) {
        if (fd >= 0)
            ::close(fd);
    }
}

QString TripCounter::relayed(const QString &text) const
{
    QString reason;
    // An address that does not parse gives an empty string; otherwise only its host and port are
    // replaced by the relay's.
    std::optional<Postgres::Address> address = Postgres::Address::parse(text, &reason);
    if (!address)
        return QString();
    address->host = QStringLiteral("127.0.0.1");
    address->port = mPort;
    return address->text();
}

void TripCounter::run()
{
    for (;;) {
        pollfd fds[2] = {{mListener, POLLIN, 0}, {mWake[0], POLLIN, 0}};
        // The wake end is checked before accept, so shutdown never waits in accept.
        if (::poll(fds, 2, -1) < 0 || fds[1].revents)
            return;
        const int client = ::accept(mListener, nullptr, nullptr);
        // relay() returns only when that connection ends, so a second client waits in the listen
        // backlog meanwhile.
        if (client >= 0)
            relay(client);
    }
}

void TripCounter::relay(int client)
{
    const int server = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(quint16(mClusterPort));
    // If the cluster cannot be reached, the client is dropped at once.
    if (server < 0 || ::connect(server, reinterpret_cast<sockaddr *>(&address), sizeof address)) {
        ::close(client);
        if (server >= 0)
            ::close(server);
        return;
    }
    // What the client sent and is not yet read as whole messages. Its first messages (the
    // request for TLS, the start-up) have no type byte; every later one has.
    QByteArray pending;
    // Set by the first untyped message whose code is not one of the two request codes, that is,
    // the start-up message.
    bool started = false;
    auto count = [&] {
        for (;;) {
            // The length field counts itself but not the type byte, so a Sync, 'S' with length 4,
            // takes 5 bytes.
            const int head = started ? 5 : 4;
            if (pending.size() < head)
                return;
            const qint32 length = qFromBigEndian<qint32>(pending.constData() + head - 4);
            const qsizetype whole = (started ? 1 : 0) + length;
            if (pending.size() < whole)
                return;
            if (started) {
                if (pending[0] == 'Q' || pending[0] == 'S')
                    ++mTrips;
            } else if (length >= 8) {
                const qint32 code = qFromBigEndian<qint32>(pending.constData() + 4);
                // A request for TLS or GSS comes before the start-up message.
                started = code != 80877103 && code != 80877104;
            }
            // A whole message is dropped so the next starts at the front; a partial one waits for
            // more bytes.
            pending.remove(0, whole);
        }
    };
    char buffer[65536];
    for (;;) {
        pollfd fds[3] = {{client, POLLIN, 0}, {server, POLLIN, 0}, {mWake[0], POLLIN, 0}};
        if (::poll(fds, 3, -1) < 0 || fds[2].revents)
            break;
        if (fds[0].revents) {
            const ssize_t got = ::read(client, buffer, sizeof buffer);
            // Bytes reach the server before they are counted; an end of stream or a short write on
            // either side ends the connection.
            if (got <= 0 || ::write(server, buffer, size_t(got)) != got)
                break;
            pending.append(buffer, got);
            count();
        }
        if (fds[1].revents) {
            const ssize_t got = ::read(server, buffer, sizeof buffer);
            if (got <= 0 || ::write(client, buffer, size_t(got)) != got)
                break;
        }
    }
    ::close(client);
    ::close(server);
}
