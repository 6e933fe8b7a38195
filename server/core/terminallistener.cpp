#include "terminallistener.h"

#include "dialogs.h"
#include "protocol.h"
#include "punch.h"
#include "recordset.h"
#include "serverstate.h"

#include <QTcpServer>
#include <QTcpSocket>

using namespace Qt::StringLiterals;

namespace {

// Terminals reach a dual-stack listener as IPv4-mapped IPv6 peers; people know them dotted.
QHostAddress dotted(const QHostAddress &address)
{
    bool isV4 = false;
    const quint32 v4 = address.toIPv4Address(&isV4);
    return isV4 ? QHostAddress(v4) : address;
}

void sendText(QTcpSocket *socket, const QString &message)
{
    // A terminal that went while its ID was being served gets nothing. Sent at once rather than
    // on the next turn of the event loop: the terminal is waiting for it.
    if (socket->state() == QAbstractSocket::ConnectedState) {
        socket->write(Protocol::encode(message));
        socket->flush();
    }
}

} // namespace

TerminalListener::TerminalListener(ServerState &state, QWidget *window, QObject *parent)
    : QObject(parent)
    , mState(state)
    , mWindow(window)
    , mServer(new QTcpServer(this))
{
    connect(mServer, &QTcpServer::newConnection, this, &TerminalListener::onNewConnection);
    connect(mServer, &QTcpServer::acceptError, this, &TerminalListener::onAcceptError);
}

TerminalListener::~TerminalListener() = default;

bool TerminalListener::start(quint16 port)
{
    if (!mServer->listen(QHostAddress::Any, port)) {
        // The port may be taken by another server: the operator has to know terminals cannot
        // reach this one.
        showSocketError(int(mServer->serverError()), mServer->errorString());
        return false;
    }
    // Listening again after an error takes the same port, also when the first was any free one.
    mPort = mServer->serverPort();
    return true;
}

bool TerminalListener::isListening() const
{
    return mServer->isListening();
}

quint16 TerminalListener::port() const
{
    return mServer->serverPort();
}

QTcpSocket *TerminalListener::socketAt(int index) const
{
    if (index < 1 || index > int(mSockets.size()))
        return nullptr;
    return mSockets[index - 1].data();
}

bool TerminalListener::isConnected(int index) const
{
    const QTcpSocket *socket = socketAt(index);
    return socket && socket->state() == QAbstractSocket::ConnectedState;
}

QHostAddress TerminalListener::peerAddress(int index) const
{
    const QTcpSocket *socket = socketAt(index);
    return socket ? dotted(socket->peerAddress()) : QHostAddress();
}

void TerminalListener::onNewConnection()
{
    while (QTcpSocket *socket = mServer->nextPendingConnection()) {
        if (mSockCount >= mSockLimit) {
            // No index left to hand out: the terminal sees its connection closed.
            socket->abort();
            socket->deleteLater();
            continue;
        }
        const int index = ++mSockCount;
        mSockets.emplace_back(socket);
        socket->setParent(this);
        connect(socket, &QTcpSocket::readyRead, this, [this, index] { onDataArrived(index); });
        connect(socket,
                &QTcpSocket::errorOccurred,
                this,
                [this, index](QAbstractSocket::SocketError error) { onSocketError(index, error); });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);

        // The operator's box does not hold up this handler: "CRA" follows when it is closed,
        // and the terminal's punches are served meanwhile.
        const QPointer<QTcpSocket> guarded(socket);
        mState.dialogs().open(
            mWindow,
            seam::Box{u"Connected with "_s + dotted(socket->peerAddress()).toString(),
                      u"Client Accepted"_s,
                      seam::Icon::Information,
                      seam::Buttons::Ok},
            [guarded](seam::Answer) {
                if (guarded)
                    sendText(guarded, QLatin1String(Protocol::ConnectionAccepted));
            });
    }
}

void TerminalListener::onDataArrived(int index)
{
    QTcpSocket *socket = socketAt(index);
    if (!socket)
        return;
    // Whatever this read returns is one ID, used exactly as it came.
    const QString id = Protocol::decode(socket->readAll());
    if (id.isEmpty())
        return;
    if (mPending.empty())
        QMetaObject::invokeMethod(this, &TerminalListener::servePending, Qt::QueuedConnection);
    mPending.push_back({socket, id});
}

void TerminalListener::servePending()
{
    std::vector<Message> batch;
    batch.swap(mPending);

    // When the database fails a terminal hears nothing: "NRF" would be a false verdict and a
    // sign-in reply would claim a punch that was never recorded.
    if (!mState.Db.isOpen())
        return;
    struct Reply
    {
        QPointer<QTcpSocket> socket;
        QString text;
        bool punched = false;
    };
    std::vector<Reply> replies;
    bool committed = false;
    {
        Transaction transaction(mState.Db);
        if (!transaction.isActive())
            return;
        QStringList ids;
        for (const Message &message : batch)
            ids << message.id;
        if (!mState.Db.lockEmployees(ids))
            return;
        for (const Message &message : batch) {
            Recordset employee(mState.Db);
            if (!employee.openQuery(
                    u"SELECT emp_id, emp_fname, emp_lname FROM employee WHERE emp_id = ?"_s,
                    {message.id}))
                continue;
            // The query ignores letter case; the ID must match exactly.
            if (!employee.find(u"emp_id"_s, message.id)) {
                replies.push_back({message.socket, QLatin1String(Protocol::NoRecordFound)});
                continue;
            }
            const QString firstName = employee.value(u"emp_fname"_s).toString();
            const QString lastName = employee.value(u"emp_lname"_s).toString();
            const std::optional<PunchResult> result
                = RecordPunchInTransaction(mState.Db, mState.clock(), message.id);
            if (!result)
                continue;
            switch (*result) {
            case PunchResult::SignedIn:
                replies.push_back(
                    {message.socket,
                     Protocol::punchReply(Protocol::SignedInKind, firstName, lastName),
                     true});
                break;
            case PunchResult::SignedOut:
                replies.push_back(
                    {message.socket,
                     Protocol::punchReply(Protocol::SignedOutKind, firstName, lastName),
                     true});
                break;
            case PunchResult::DayFull:
                break;
            }
        }
        committed = transaction.commit();
    }
    for (const Reply &reply : replies) {
        // Only what is on disk is confirmed; "NRF" holds either way.
        if (reply.socket && (committed || !reply.punched))
            sendText(reply.socket, reply.text);
    }
}

void TerminalListener::onSocketError(int index, QAbstractSocket::SocketError error)
{
    QTcpSocket *socket = socketAt(index);
    if (!socket)
        return;
    // The terminal closing its end is a close, not an error: its socket just goes.
    if (error == QAbstractSocket::RemoteHostClosedError)
        return;
    showSocketError(int(error), socket->errorString());
    // Closed for good: the index stays retired.
    socket->abort();
    socket->deleteLater();
}

void TerminalListener::onAcceptError(QAbstractSocket::SocketError error)
{
    showSocketError(int(error), mServer->errorString());
    mServer->close();
    mServer->listen(QHostAddress::Any, mPort);
}

void TerminalListener::showSocketError(int number, const QString &description)
{
    mState.dialogs().open(
        mWindow,
        seam::Box{u"Socket Error %1: %2"_s.arg(QString::number(number), description),
                  u"Horaline Server"_s,
                  seam::Icon::None,
                  seam::Buttons::Ok},
        nullptr);
}
