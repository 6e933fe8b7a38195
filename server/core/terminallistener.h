#pragma once

#include <QHostAddress>
#include <QObject>
#include <QPointer>

#include <vector>

class QTcpServer;
class QTcpSocket;
class QWidget;
class ServerState;

// The terminal listener of the main window: socket 0 listens for terminals; each accepted
// connection gets the next index 1, 2, 3, ... which is never reused (`SockCount` is the highest
// index in use).
// All member functions are to be called from the UI thread only.
class TerminalListener : public QObject
{
    Q_OBJECT

public:
    TerminalListener(ServerState &state, QWidget *window, QObject *parent = nullptr);
    ~TerminalListener() override;

    // Starts listening on all addresses; port 0 picks a free port (tests).
    bool start(quint16 port);
    bool isListening() const;
    quint16 port() const;

    // The highest socket index in use; 0 before the first terminal.
    int sockCount() const { return mSockCount; }
    // Whether socket `index` (1..sockCount) is connected to a terminal.
    bool isConnected(int index) const;
    // The address of the terminal at the other end of socket `index`.
    QHostAddress peerAddress(int index) const;

private:
    void onNewConnection();

    ServerState &mState;
    QWidget *mWindow;
    QTcpServer *mServer;
    int mSockCount = 0;
    // rsSock: index 0 is the listener itself, so mSockets[i - 1] is socket i.
    std::vector<QPointer<QTcpSocket>> mSockets;
};
