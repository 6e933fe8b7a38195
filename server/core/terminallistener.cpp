#include "terminallistener.h"

#include "serverstate.h"

#include <QTcpServer>
#include <QTcpSocket>

TerminalListener::TerminalListener(ServerState &state, QWidget *window, QObject *parent)
    : QObject(parent)
    , mState(state)
    , mWindow(window)
    , mServer(new QTcpServer(this))
{
    connect(mServer, &QTcpServer::newConnection, this, &TerminalListener::onNewConnection);
}

TerminalListener::~TerminalListener() = default;

bool TerminalListener::start(quint16 port)
{
    return mServer->listen(QHostAddress::Any, port);
}

bool TerminalListener::isListening() const
{
    return mServer->isListening();
}

quint16 TerminalListener::port() const
{
    return mServer->serverPort();
}

bool TerminalListener::isConnected(int index) const
{
    if (index < 1 || index > int(mSockets.size()))
        return false;
    const QPointer<QTcpSocket> &socket = mSockets[index - 1];
    return socket && socket->state() == QAbstractSocket::ConnectedState;
}

QHostAddress TerminalListener::peerAddress(int index) const
{
    if (index < 1 || index > int(mSockets.size()) || !mSockets[index - 1])
        return {};
    return mSockets[index - 1]->peerAddress();
}

void TerminalListener::onNewConnection()
{
    while (QTcpSocket *socket = mServer->nextPendingConnection()) {
        ++mSockCount;
        mSockets.push_back(socket);
        socket->setParent(this);
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }
}
