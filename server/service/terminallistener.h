#pragma once

#include "replysender.h"
#include "rules/latepunch.h"
#include "terminalguard.h"
#include "terminalnotices.h"

#include <QAbstractSocket>
#include <QDateTime>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <deque>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <set>
#include <vector>

class QTcpServer;
class QTcpSocket;
class ServiceState;
class TerminalService;

// Terminals reach a dual-stack listener as IPv4-mapped IPv6 peers; people know them dotted.
QHostAddress dottedAddress(const QHostAddress &address);

// The terminal listener of the main window (`rsSock`): socket 0 listens for terminals; each
// accepted connection gets the lowest free index 1, 2, 3, ... (`SockCount` is the highest index
// in use). Each read on a terminal's connection is one employee ID; the reply is "NRF",
// "RIN"/"OUT" + the employee's name, or nothing (a full day, a database failure: logged with
// the reason). While the database cannot be reached, the terminal's connection is closed at
// once instead, which a terminal takes as "not confirmed". The IDs that arrive in one turn of
// the event loop are punched in one transaction, so that many terminals share one write to
// disk; replies go out, in arrival order, once it is committed. The replies of a batch are handed
// to the connections by a thread of its own (ReplySender), so that the next IDs are served
// meanwhile; a reply alone goes at once.
//
// The operator hears of new terminals in one "Client Accepted" notice at a time (through
// TerminalNotices): connections made while it is open are gathered into it, and closing it sends
// "CRA" to each of them still connected. A notice whose terminals have all gone closes by itself.
// Whatever the number of connections opened and closed, what is kept is bounded by the
// connections open now.
//
// Listening never gives up: when the port cannot be had, it is tried again every few seconds;
// out of descriptors, accepting pauses for a moment instead of failing in a loop.
// All member functions are to be called from the UI thread only.
class TerminalListener : public QObject
{
    Q_OBJECT

public:
    // Indexes are 16-bit signed numbers.
    static constexpr int MaxSockCount = 32767;

    using Network = QPair<QHostAddress, int>; // as TerminalNetworks::Network

    // `notices` outlives the listener.
    TerminalListener(ServiceState &state, TerminalNotices &notices, QObject *parent = nullptr);
    ~TerminalListener() override;

    // Raises this process's soft limit of open files to its hard limit: what start() does first.
    static void raiseDescriptorLimit();

    // Starts listening on all addresses; port 0 picks a free port (tests). When the port cannot
    // be had it says why (a socket error to the notices the first time, the log,
    // listenProblem()) and tries again every few seconds; false until then.
    bool start(quint16 port);
    bool isListening() const;
    quint16 port() const;
    // Why terminals cannot connect now, for the operator; empty while listening.
    QString listenProblem() const { return mListenProblem; }

    // The one address listened on (ListenAddress); a null address: every interface. The
    // settings' value unless a test sets it; it takes effect at the next start().
    void setListenAddress(const QHostAddress &address) { mListenAddress = address; }

    // The networks terminals may connect from; others are closed at once and logged.
    void setTerminalNetworks(const QList<Network> &networks) { mNetworks = networks; }
    QList<Network> terminalNetworks() const { return mNetworks; }
    // The loopback and private ranges: where a shop's own terminals are.
    static QList<Network> defaultTerminalNetworks();
    // "192.168.0.0/16", "10.1.2.3" (one address), "fe80::/10"; nothing when it is not one.
    static std::optional<Network> parseNetwork(const QString &text);
    bool isTerminalAddress(const QHostAddress &address) const;

    // Terminals connected now.
    int terminalCount() const { return mLiveCount; }
    // The highest socket index in use; 0 when no terminal is connected.
    int sockCount() const { return int(mConnections.size()); }
    // Whether socket `index` (1..sockCount) is connected to a terminal.
    bool isConnected(int index) const;
    // The address of the terminal at the other end of socket `index`, IPv4 in dotted form.
    QHostAddress peerAddress(int index) const;
    // When socket `index` was accepted (the server's clock); invalid when it is free.
    QDateTime connectedSince(int index) const;
    // The terminal at socket `index` announced a journal: its own ID and name, and when its last
    // line arrived (the server's clock). Empty and invalid for a plain terminal.
    QString terminalId(int index) const;
    QString terminalName(int index) const;
    QDateTime lastHeard(int index) const;

    // The last index handed out; connections beyond it are refused (closed at once) while the
    // others go on being served. MaxSockCount unless a test lowers it.
    int sockLimit() const { return mSockLimit; }
    void setSockLimit(int limit) { mSockLimit = limit; }

    // How long listening waits before it is tried again, and accepting pauses when the process
    // is out of descriptors. A few seconds unless a test shortens it.
    void setRetryInterval(int milliseconds);
    // Accepts that failed for want of descriptors (each one followed by a pause).
    int acceptFailures() const { return mAcceptFailures; }

    // What one address may do: IDs a second, connections, the pace after "NRF" replies in a row.
    // The connections from settings (TerminalsPerAddress); the rest as TerminalGuard says.
    TerminalGuard::Limits limits() const { return mGuard.limits(); }
    void setLimits(const TerminalGuard::Limits &limits) { mGuard.setLimits(limits); }
    // The steady clock of those limits, in milliseconds (tests).
    void setSteadyClock(std::function<qint64()> now) { mSteadyNow = std::move(now); }
    // IDs from `address` (dotted) waiting to be served.
    int waitingIds(const QString &address) const { return mGuard.waiting(address); }
    // Refused connections are logged together, one line per address this often (a minute).
    void setRefusalLogInterval(int milliseconds);

    // While paused, replies wait to be sent; they go, in order, once it is resumed. Tests: a
    // terminal that leaves while its reply is on its way.
    void setRepliesPaused(bool paused);

signals:
    void listeningChanged(bool listening);
    void listenProblemChanged(const QString &problem);
    void terminalCountChanged(int count);

private:
    struct Connection
    {
        QPointer<QTcpSocket> socket;
        QHostAddress address;
        QDateTime since;
        // Made once, not for every ID: the address as text, and who the change log names.
        QString addressText;
        QString source;
        // Counted against its address (TerminalGuard) while open.
        bool guarded = false;
        // Where its replies go out; none when no descriptor was left for it, and then they are
        // sent from this thread.
        std::shared_ptr<ReplyChannel> channel;
        // It announced a journal: it speaks in lines (docs/protocol.md), this one unfinished.
        bool journal = false;
        QByteArray lines;
        QString terminalId;
        QString terminalName;
        // The offset to this server's clock the terminal measured last (OFFSET).
        std::optional<qint64> measuredOffsetMs;
        QDateTime lastHeard;
    };
    struct Notice
    {
        std::shared_ptr<TerminalNotices::Notice> shown;
        // The indexes it covers that are still connected.
        std::set<int> covered;
        // Their addresses, in the order they came, and how many connections each.
        QStringList addresses;
        QHash<QString, int> counts;
    };
    struct Message
    {
        QPointer<QTcpSocket> socket;
        std::shared_ptr<ReplyChannel> channel;
        int index = 0;
        QString address;
        QString source;
        QString id;
        // A punch from a terminal's journal, for the employee `id`.
        std::optional<DeliveredPunch> delivery;
    };

    // Refused connections and closed ones, counted by address and reason until the next line.
    struct Refusals
    {
        QString address;
        QString reason;
        qint64 count = 0;
    };

    bool tryListen();
    void refuse(QTcpSocket *socket, const QString &address, const QString &reason);
    void logRefusals();
    void queueId(Message message);
    void releaseWaiting();
    void dropWaiting(const QString &address, const QTcpSocket *socket);
    void setListenProblem(const QString &problem);
    void onNewConnection();
    void accept(QTcpSocket *socket);
    int takeIndex();
    void release(int index, QTcpSocket *socket);
    void notifyConnected(int index);
    void uncover(int index);
    void onNoticeClosed();
    QString noticeText() const;
    void onDataArrived(int index);
    // What a terminal that announced its journal sent; false when its connection was closed.
    void onJournalData(int index, const QByteArray &data);
    // Keeps in the database that the journal terminal of `connection` was heard from: when it
    // announces itself or its name, asks the time (every minute) and goes.
    void noteContact(const Connection &connection);
    void servePending();
    // Sends `text` to the terminal at `index`, after the replies to it before; false when it is
    // not connected.
    bool reply(int index, const QString &text);
    // Closes the connection of a terminal whose punch cannot be confirmed, once what was sent to
    // it before is out.
    void closeUnconfirmed(int index, const QPointer<QTcpSocket> &socket);
    void sendReplies(std::vector<ReplySender::Reply> replies);
    void onRepliesHeld(const std::shared_ptr<ReplyChannel> &channel);
    void onRepliesWritten(int index);
    void onSocketError(int index, QAbstractSocket::SocketError error);
    void onAcceptError(QAbstractSocket::SocketError error);
    QTcpSocket *socketAt(int index) const;

    ServiceState &mState;
    TerminalNotices &mNotices;
    QTcpServer *mServer;
    std::unique_ptr<TerminalService> mService;
    QList<Network> mNetworks = defaultTerminalNetworks();
    quint16 mPort = 0;
    QHostAddress mListenAddress;
    QString mBadListenAddress;
    bool mWanted = false;
    QString mListenProblem;
    QTimer mListenRetry;
    QTimer mAcceptResume;
    int mAcceptFailures = 0;
    bool mAcceptPaused = false;
    int mSockLimit = MaxSockCount;
    // rsSock: index 0 is the listener itself, so mConnections[i - 1] is socket i. A free index
    // has no socket; free indexes at the end are dropped.
    std::vector<Connection> mConnections;
    std::set<int> mFreeIndexes;
    int mLiveCount = 0;
    std::unique_ptr<Notice> mNotice;
    // IDs received and not yet served; servePending() is queued while this is not empty.
    std::vector<Message> mPending;
    // Punches from journals received and not yet served, oldest first; served a few at a time
    // when no typed ID waits and the pause after the last of them is over.
    std::deque<Message> mDeliveries;
    QTimer mDeliveryPause;
    qint64 mLastTypedMs = std::numeric_limits<qint64>::min() / 2; // steady clock, ms
    std::unique_ptr<ReplySender> mSender;
    TerminalGuard mGuard;
    std::function<qint64()> mSteadyNow;
    // IDs that wait for their address's turn, by address; only addresses with some.
    QHash<QString, std::deque<Message>> mWaiting;
    QTimer mReleaseTimer;
    QHash<QString, Refusals> mRefusals;
    // Noting a terminal's contact failed, and that was logged; again once it works again.
    bool mContactUnnoted = false;
    QTimer mMinute;
};
