#pragma once

#include <QAbstractSocket>
#include <QHostAddress>
#include <QObject>
#include <QPointer>
#include <QString>

#include <vector>

class QTcpServer;
class QTcpSocket;
class QWidget;
class ServerState;

// The terminal listener of the main window (`rsSock`): socket 0 listens for terminals; each
// accepted connection gets the next index 1, 2, 3, ... which is never reused (`SockCount` is the
// highest index in use). Each read on a terminal's connection is one employee ID; the reply is
// "NRF", "RIN"/"OUT" + the employee's name, or nothing for a full day. Boxes are opened without
// waiting, so a burst of connections never nests event loops. The IDs that arrive in one turn of
// the event loop are punched in one transaction, so that many terminals share one write to disk;
// replies go out, in arrival order, once it is committed.
// All member functions are to be called from the UI thread only.
class TerminalListener : public QObject
{
    Q_OBJECT

public:
    // Indexes are 16-bit signed numbers.
    static constexpr int MaxSockCount = 32767;

    TerminalListener(ServerState &state, QWidget *window, QObject *parent = nullptr);
    ~TerminalListener() override;

    // Starts listening on all addresses; port 0 picks a free port (tests). A port that cannot be
    // had gives the "Socket Error" box and false.
    bool start(quint16 port);
    bool isListening() const;
    quint16 port() const;

    // The highest socket index in use; 0 before the first terminal.
    int sockCount() const { return mSockCount; }
    // Whether socket `index` (1..sockCount) is connected to a terminal.
    bool isConnected(int index) const;
    // The address of the terminal at the other end of socket `index`, IPv4 in dotted form.
    QHostAddress peerAddress(int index) const;

    // The last index handed out; connections beyond it are refused (closed at once) while the
    // others go on being served. MaxSockCount unless a test lowers it.
    int sockLimit() const { return mSockLimit; }
    void setSockLimit(int limit) { mSockLimit = limit; }

private:
    void onNewConnection();
    void onAcceptError(QAbstractSocket::SocketError error);
    void onDataArrived(int index);
    void servePending();
    void onSocketError(int index, QAbstractSocket::SocketError error);
    void showSocketError(int number, const QString &description);
    QTcpSocket *socketAt(int index) const;

    ServerState &mState;
    QWidget *mWindow;
    QTcpServer *mServer;
    quint16 mPort = 0;
    int mSockCount = 0;
    int mSockLimit = MaxSockCount;
    // rsSock: index 0 is the listener itself, so mSockets[i - 1] is socket i. A closed socket is
    // deleted; its null entry keeps the index retired.
    std::vector<QPointer<QTcpSocket>> mSockets;

    struct Message
    {
        QPointer<QTcpSocket> socket;
        QString id;
    };
    // IDs received and not yet served; servePending() is queued while this is not empty.
    std::vector<Message> mPending;
};
