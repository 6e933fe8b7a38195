#include "remote.h"

#include "clientjournal.h"
#include "clientsettings.h"
#include "common/clock.h"
#include "common/journalprotocol.h"
#include "seams/dialogs.h"
#include "seams/punchpanel.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QPushButton>
#include <QScreen>
#include <QTcpSocket>
#include <QVBoxLayout>

#include <algorithm>

using namespace Qt::StringLiterals;

Q_LOGGING_CATEGORY(lcTerminal, "horaline.terminal")

namespace {

const QString UnreachableText = u"Unable to Reach Server! Please Make Sure They're Connected."_s;

} // namespace

QString Remote::notConnectedText()
{
    return u"Not connected \u2014 retrying"_s;
}

QString Remote::waitingText()
{
    return u"Waiting for the server..."_s;
}

QString Remote::notConfirmedText()
{
    return u"Not confirmed \u2014 please tell a supervisor"_s;
}

QString Remote::recordedText(const QTime &time)
{
    return u"Recorded at %1 \u2014 will be sent when the server is back"_s.arg(
        time.toString(u"HH:mm"_s));
}

QString Remote::reviewText()
{
    return u"Recorded \u2014 a supervisor will check it"_s;
}

QString Remote::waitingCountText(int count)
{
    return count == 1 ? u"1 punch waiting to be sent"_s
                      : u"%1 punches waiting to be sent"_s.arg(count);
}

Remote::Remote(ClientSettings &settings,
               seam::Dialogs &dialogs,
               const seam::Clock &clock,
               quint16 port,
               QWidget *parent)
    : QWidget(parent)
    , mSettings(settings)
    , mDialogs(dialogs)
    , mClock(clock)
    , mPort(port)
    , mSocket(new QTcpSocket(this))
{
    setupUi();
    connectSignals();
}

Remote::~Remote()
{
    // The socket closes after this window is gone; its signals must not reach it.
    disconnect(mSocket, nullptr, this, nullptr);
    closeNotice();
}

void Remote::setJournal(ClientJournal *journal)
{
    mJournal = journal;
    if (mJournal && mJournal->isOpen())
        mOffsetMs = mJournal->lastOffsetMs();
    mName->setVisible(mJournal && mJournal->isOpen());
}

void Remote::setRetryDelays(int shortestMs, int longestMs)
{
    mShortestRetry = shortestMs;
    mLongestRetry = longestMs;
    mRetryDelay = shortestMs;
}

void Remote::setupUi()
{
    setObjectName(u"Remote"_s);
    setWindowTitle(u"Horaline Client"_s);
    // Fixed size: a close box only.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                   | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);

    mPanel = new PunchPanel(mClock, this);
    mConnect = new QPushButton(
        QIcon::fromTheme(u"network-connect"_s, QIcon(u":/client/icons/network-connect.png"_s)),
        u"Connect"_s);
    mConnect->setObjectName(u"konek"_s);
    mConnect->setToolTip(u"Connect to Server"_s);
    mConnect->setAutoDefault(false);
    mClose = new QPushButton(
        QIcon::fromTheme(u"application-exit"_s, QIcon(u":/client/icons/application-exit.png"_s)),
        u"Close"_s);
    mClose->setObjectName(u"PushButton1"_s);
    mClose->setToolTip(u"Close this Window"_s);
    mClose->setAutoDefault(false);
    mName = new QPushButton(u"Name"_s);
    mName->setObjectName(u"TerminalName"_s);
    mName->setToolTip(u"Name this Terminal"_s);
    mName->setAutoDefault(false);
    mName->hide();
    mPanel->addButton(mConnect);
    mPanel->addButton(mName);
    mPanel->addButton(mClose);
    mSocket->setObjectName(u"rsSock"_s);
    // The connection's state, in the window rather than a box per attempt.
    mStatus = new QLabel(this);
    mStatus->setTextFormat(Qt::PlainText);
    mStatus->setObjectName(u"Status"_s);
    mStatus->setAlignment(Qt::AlignCenter);
    mServerTime = new QLabel(this);
    mServerTime->setObjectName(u"ServerTime"_s);
    mServerTime->setTextFormat(Qt::PlainText);
    mServerTime->setAlignment(Qt::AlignCenter);
    mWaiting = new QLabel(this);
    mWaiting->setObjectName(u"Waiting"_s);
    mWaiting->setTextFormat(Qt::PlainText);
    mWaiting->setAlignment(Qt::AlignCenter);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(mPanel);
    layout->addWidget(mStatus);
    layout->addWidget(mServerTime);
    layout->addWidget(mWaiting);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    mPanel->idBox()->setFocus();
}

void Remote::updateConnectButton()
{
    mConnect->setEnabled(mSocket->state() != QAbstractSocket::ConnectedState);
}

void Remote::showLastPunch(const QString &name, const QString &action)
{
    mPanel->setName(name);
    mPanel->setAction(action);
    mLineTimer.start();
}

void Remote::clearLastPunch()
{
    mLineTimer.stop();
    mPanel->setName(QString());
    mPanel->setAction(QString());
}

void Remote::connectSignals()
{
    mRetryTimer.setSingleShot(true);
    mReplyTimer.setSingleShot(true);
    mReplyTimer.setInterval(5000);
    mBoxTimer.setSingleShot(true);
    mBoxTimer.setInterval(5000);
    mLineTimer.setSingleShot(true);
    mLineTimer.setInterval(10000);
    connect(mPanel, &PunchPanel::idEntered, this, &Remote::onIdEntered);
    connect(mPanel->idBox(), &QLineEdit::textEdited, this, &Remote::onIdEdited);
    connect(mConnect, &QPushButton::clicked, this, &Remote::onConnectClicked);
    connect(mName, &QPushButton::clicked, this, &Remote::onNameClicked);
    connect(mClose, &QPushButton::clicked, this, &Remote::onCloseClicked);
    connect(mSocket, &QTcpSocket::connected, this, &Remote::onConnected);
    connect(mSocket, &QTcpSocket::readyRead, this, &Remote::onDataArrived);
    connect(mSocket, &QTcpSocket::disconnected, this, &Remote::onDisconnected);
    connect(mSocket, &QTcpSocket::errorOccurred, this, &Remote::onSocketError);
    connect(&mRetryTimer, &QTimer::timeout, this, &Remote::onRetryTimeout);
    connect(&mReplyTimer, &QTimer::timeout, this, &Remote::onReplyTimeout);
    connect(&mBoxTimer, &QTimer::timeout, this, &Remote::closeNotice);
    connect(&mLineTimer, &QTimer::timeout, this, &Remote::clearLastPunch);
    connect(mSocket, &QTcpSocket::stateChanged, this, &Remote::updateConnectButton);
    mTimeTimer.setInterval(60000);
    connect(&mTimeTimer, &QTimer::timeout, this, &Remote::askTime);
    mServerTimeTimer.setInterval(PunchPanel::RefreshMilliseconds);
    connect(&mServerTimeTimer, &QTimer::timeout, this, &Remote::showServerTime);
}

bool Remote::load()
{
    // The window's look comes from the style sheet beside the program, when there is one.
    QFile skin(QDir(QCoreApplication::applicationDirPath()).filePath(u"horaline.qss"_s));
    if (skin.open(QIODevice::ReadOnly | QIODevice::Text))
        setStyleSheet(QString::fromUtf8(skin.readAll()));

    const std::optional<QString> address = mSettings.serverAddress();
    if (!address) {
        mDialogs.connectionFailed(this);
        return false;
    }
    // No address stored is an empty one, which the connection attempt reports.
    mServerIP = *address;
    showWaiting();
    if (mSocket->state() == QAbstractSocket::UnconnectedState)
        connectToServer();
    return true;
}

void Remote::connectToServer()
{
    mRetryTimer.stop();
    mSocket->abort();
    mSocket->connectToHost(mServerIP, mPort);
}

void Remote::scheduleRetry()
{
    mStatus->setText(notConnectedText());
    if (mRetryTimer.isActive())
        return;
    mRetryTimer.start(mRetryDelay);
    mRetryDelay = std::min(mRetryDelay * 2, mLongestRetry);
}

void Remote::onRetryTimeout()
{
    if (mSocket->state() == QAbstractSocket::UnconnectedState)
        connectToServer();
}

void Remote::onConnected()
{
    mForm = Form::Plain;
    mPlainServer = false;
    mLines.clear();
    mInFlight.clear();
    mRetryDelay = mShortestRetry;
    mStatus->clear();
    mStatus->setToolTip(QString());
}

void Remote::onIdEntered()
{
    closeNotice();
    QLineEdit *idBox = mPanel->idBox();
    const QByteArray id = Protocol::encode(idBox->text());
    // Refused now, never kept for later: sent later, it would punch at the wrong time.
    // Emptied in every case: the next employee must not type after a refused ID unseen.
    idBox->clear();
    if (mJournal && mJournal->isOpen() && !mPlainServer) {
        journalPunch(Protocol::decode(id));
        return;
    }
    if (mSocket->state() != QAbstractSocket::ConnectedState || mSocket->write(id) != id.size()) {
        notify(seam::Box{
            UnreachableText, u"Error In Connection"_s, seam::Icon::Exclamation, seam::Buttons::Ok});
        return;
    }
    mSocket->flush();
    // The previous employee's line must not pass for this one's.
    mLineTimer.stop();
    mPanel->setName(QString());
    mPanel->setAction(waitingText());
    ++mAwaiting;
    mReplyTimer.start();
}

void Remote::onIdEdited()
{
    // The next employee is typing: the box about the last one goes.
    closeNotice();
}

void Remote::onReplyTimeout()
{
    // A journaled punch is safe in the journal and goes again on the next connection.
    if (!mLivePunch.isEmpty()) {
        mLivePunch.clear();
        showLastPunch(QString(), recordedText(mClock.now().time()));
        return;
    }
    if (mAwaiting > 0)
        notConfirmed();
}

qint64 Remote::terminalMs() const
{
    return mClock.now().toMSecsSinceEpoch();
}

void Remote::journalPunch(const QString &id)
{
    const std::optional<ClientJournal::Entry> entry = mJournal->add(id, terminalMs(), mOffsetMs);
    if (!entry) {
        // A full journal, or one that cannot be written: the punch is not taken at all.
        qCWarning(lcTerminal) << "punch refused:" << mJournal->errorString();
        notify(seam::Box{
            UnreachableText, u"Error In Connection"_s, seam::Icon::Exclamation, seam::Buttons::Ok});
        return;
    }
    showWaiting();
    if (mForm != Form::Journal || mSocket->state() != QAbstractSocket::ConnectedState) {
        // It cannot know the name or whether it signs in or out: only that it has the punch.
        showLastPunch(QString(), recordedText(mClock.now().time()));
        return;
    }
    mLineTimer.stop();
    mPanel->setName(QString());
    mPanel->setAction(waitingText());
    // Sent at once, ahead of older ones still waiting: the person is waiting for it.
    mLivePunch = entry->punchId;
    mInFlight.insert(entry->punchId);
    mSocket->write(JournalProtocol::punch(
        {entry->punchId, entry->sequence, entry->empId, entry->terminalMs, entry->offsetMs}));
    mSocket->flush();
    mReplyTimer.start();
}

void Remote::sendJournal()
{
    if (mForm != Form::Journal || mSocket->state() != QAbstractSocket::ConnectedState)
        return;
    // Oldest first, a few at a time: the server's rate limit holds for this terminal too.
    const QList<ClientJournal::Entry> entries = mJournal->oldest(SendWindow + mInFlight.size());
    int sent = 0;
    for (const ClientJournal::Entry &entry : entries)
        sent += mInFlight.contains(entry.punchId) && entry.punchId != mLivePunch ? 1 : 0;
    for (const ClientJournal::Entry &entry : entries) {
        if (sent >= SendWindow)
            break;
        if (mInFlight.contains(entry.punchId))
            continue;
        mInFlight.insert(entry.punchId);
        mSocket->write(JournalProtocol::punch(
            {entry.punchId, entry.sequence, entry.empId, entry.terminalMs, entry.offsetMs}));
        ++sent;
    }
    mSocket->flush();
}

void Remote::askTime()
{
    if (mForm != Form::Journal || mSocket->state() != QAbstractSocket::ConnectedState)
        return;
    mTimeAskedAt = terminalMs();
    mSocket->write(JournalProtocol::line({QByteArrayLiteral("TIME")}));
    mSocket->flush();
}

void Remote::measured(qint64 serverMs)
{
    // Half the round trip on the way there.
    mOffsetMs = serverMs - (mTimeAskedAt + terminalMs()) / 2;
    mOffsetKnown = true;
    if (mJournal && mJournal->isOpen() && !mJournal->setLastOffset(mOffsetMs))
        qCWarning(lcTerminal) << "the clock's offset is not kept:" << mJournal->errorString();
    // The server compares it with the offsets the journaled punches carry; it goes ahead of
    // them.
    if (mForm == Form::Journal && mSocket->state() == QAbstractSocket::ConnectedState) {
        mSocket->write(JournalProtocol::offset(mOffsetMs));
        mSocket->flush();
    }
    showServerTime();
    if (!mServerTimeTimer.isActive())
        mServerTimeTimer.start();
}

void Remote::showServerTime()
{
    if (!mOffsetKnown)
        return;
    mServerTime->setText(u"Server time "_s
                         + PunchPanel::timeText(mClock.now().addMSecs(mOffsetMs).time()));
}

void Remote::showWaiting()
{
    const int count = mJournal && mJournal->isOpen() ? mJournal->count() : 0;
    mWaiting->setText(count > 0 ? waitingCountText(count) : QString());
}

void Remote::notConfirmed()
{
    mAwaiting = 0;
    mReplyTimer.stop();
    showLastPunch(QString(), notConfirmedText());
    notify(seam::Box{u"The server did not confirm the punch. It may not have been recorded; "
                     "please tell a supervisor."_s,
                     u"Punch Not Confirmed"_s,
                     seam::Icon::Exclamation,
                     seam::Buttons::Ok});
}

void Remote::notify(const seam::Box &box)
{
    closeNotice();
    mNotice = mDialogs.openBox(this, box, nullptr);
    mBoxTimer.start();
}

void Remote::closeNotice()
{
    mBoxTimer.stop();
    if (mNotice) {
        mNotice->close();
        mNotice.reset();
    }
}

void Remote::onDataArrived()
{
    const QByteArray data = mSocket->readAll();
    if (mForm == Form::Journal) {
        onJournalLines(data);
        return;
    }
    if (mForm == Form::Announcing) {
        if (data.startsWith("HLJ1\t")) {
            mForm = Form::Journal;
            onJournalLines(data);
            return;
        }
        // A server without the journal form takes the announcement for an ID.
        if (data == Protocol::NoRecordFound) {
            qCWarning(lcTerminal) << "the server does not take a journal; punches are refused "
                                     "while it cannot be reached";
            mForm = Form::Plain;
            mPlainServer = true;
            return;
        }
    }
    onPlainMessage(data);
}

void Remote::onJournalLines(const QByteArray &data)
{
    mLines += data;
    const std::optional<QList<QByteArray>> lines = JournalProtocol::takeLines(&mLines);
    if (!lines) {
        qCWarning(lcTerminal) << "the server sent a line too long; connecting again";
        mSocket->abort();
        return;
    }
    for (const QByteArray &line : *lines) {
        const JournalProtocol::Reply reply = JournalProtocol::parseReply(line);
        switch (reply.kind) {
        case JournalProtocol::Reply::Welcome:
            measured(reply.serverMs);
            mTimeTimer.start();
            sendJournal();
            break;
        case JournalProtocol::Reply::Time:
            measured(reply.serverMs);
            break;
        case JournalProtocol::Reply::Ack: {
            const JournalProtocol::Ack &ack = reply.ack;
            // Only what was sent is taken off the journal.
            if (!mInFlight.remove(ack.punchId)) {
                qCWarning(lcTerminal) << "ignored an acknowledgement of a punch not sent";
                break;
            }
            if (!mJournal->remove(ack.punchId))
                qCWarning(lcTerminal)
                    << "an acknowledged punch stays in the journal:" << mJournal->errorString();
            showWaiting();
            if (ack.punchId != mLivePunch)
                break;
            mLivePunch.clear();
            mReplyTimer.stop();
            const QString name = ack.name.left(NameLengthLimit);
            const QString time = PunchPanel::timeText(mClock.now().time());
            if (ack.outcome == QLatin1String(Protocol::SignedInKind)) {
                showLastPunch(name, u"Signed In at "_s + time);
            } else if (ack.outcome == QLatin1String(Protocol::SignedOutKind)) {
                showLastPunch(name, u"Signed Out at "_s + time);
            } else if (ack.outcome == u"REVIEW"_s) {
                showLastPunch(name, reviewText());
            } else {
                clearLastPunch();
                if (ack.outcome == QLatin1String(Protocol::NoRecordFound))
                    notify(seam::Box{u"No Record of That ID Found"_s,
                                     u"ID Not Found"_s,
                                     seam::Icon::Information,
                                     seam::Buttons::Ok});
            }
            break;
        }
        case JournalProtocol::Reply::Error:
            qCWarning(lcTerminal) << "the server did not understand a line:" << reply.problem;
            break;
        case JournalProtocol::Reply::Bad:
            qCWarning(lcTerminal) << "ignored a line from the server:" << reply.problem;
            break;
        }
    }
    sendJournal();
}

void Remote::onPlainMessage(const QByteArray &data)
{
    // Whatever this read returns is one message.
    const QString message = Protocol::decode(data);
    if (message == QLatin1String(Protocol::ConnectionAccepted)) {
        notify(seam::Box{u"Connection Request Accepted"_s,
                         u"Remote Connected"_s,
                         seam::Icon::Information,
                         seam::Buttons::Ok});
        // A terminal with a journal says so now, once.
        if (mJournal && mJournal->isOpen() && mForm == Form::Plain) {
            mForm = Form::Announcing;
            mTimeAskedAt = terminalMs();
            mSocket->write(
                JournalProtocol::announcement({mJournal->terminalId(), mJournal->terminalName()}));
            mSocket->flush();
        }
        return;
    }
    // Any other message is the answer to the oldest ID in flight; with none in flight it answers
    // nothing this terminal asked and is not shown.
    if (mAwaiting == 0) {
        qCWarning(lcTerminal) << "ignored a reply of" << message.size()
                              << "characters with no punch waiting";
        return;
    }
    if (--mAwaiting == 0)
        mReplyTimer.stop();
    if (message == QLatin1String(Protocol::NoRecordFound)) {
        if (mPanel->action() == waitingText())
            clearLastPunch();
        notify(seam::Box{u"No Record of That ID Found"_s,
                         u"ID Not Found"_s,
                         seam::Icon::Information,
                         seam::Buttons::Ok});
        return;
    }
    const QString kind = message.left(Protocol::KindLength);
    const QString name = message.mid(Protocol::KindLength, NameLengthLimit);
    // The terminal's own time at arrival, not the time the server stored.
    const QString time = PunchPanel::timeText(mClock.now().time());
    if (kind == QLatin1String(Protocol::SignedInKind))
        showLastPunch(name, u"Signed In at "_s + time);
    else if (kind == QLatin1String(Protocol::SignedOutKind))
        showLastPunch(name, u"Signed Out at "_s + time);
}

void Remote::onDisconnected()
{
    mForm = Form::Plain;
    mInFlight.clear();
    mTimeTimer.stop();
    if (!mLivePunch.isEmpty()) {
        mLivePunch.clear();
        mReplyTimer.stop();
        showLastPunch(QString(), recordedText(mClock.now().time()));
    }
    // Whether an ID in flight was punched cannot be known now.
    if (mAwaiting > 0)
        notConfirmed();
    scheduleRetry();
}

void Remote::onSocketError(QAbstractSocket::SocketError error)
{
    // The server closing the connection is a close, not an error; the reason of any other is
    // kept beside the status line.
    if (error != QAbstractSocket::RemoteHostClosedError)
        mStatus->setToolTip(
            u"Socket Error %1: %2"_s.arg(QString::number(int(error)), mSocket->errorString()));
    if (mAwaiting > 0)
        notConfirmed();
    // A connection attempt that failed gives no disconnected(): the retry starts here too.
    if (mSocket->state() != QAbstractSocket::ConnectedState)
        scheduleRetry();
}

void Remote::onConnectClicked()
{
    // A click that reached a button greyed out meanwhile.
    if (mSocket->state() == QAbstractSocket::ConnectedState)
        return;
    const std::optional<QString> answer = mDialogs.input(
        this, u"Please Enter the Server's IP Address"_s, u"Connect to Remote Server"_s, QString());
    if (!answer || answer->isEmpty())
        return;

    if (!mSettings.storeServerAddress(*answer)) {
        // The address was not stored: the client goes on with the one it has.
        mDialogs.connectionFailed(this);
        return;
    }
    mDialogs.inform(
        this, u"The System Needs to be Restarted"_s, u"Closing Client"_s, seam::Icon::Information);
    emit programEnd();
    close();
}

void Remote::onNameClicked()
{
    if (!mJournal || !mJournal->isOpen())
        return;
    const std::optional<QString> answer = mDialogs.input(this,
                                                         u"Please Enter a Name for this Terminal"_s,
                                                         u"Terminal Name"_s,
                                                         mJournal->terminalName());
    if (!answer)
        return;
    const QString name = answer->simplified();
    if (name.size() > TerminalNameLimit) {
        mDialogs.inform(this,
                        u"The name is too long: at most %1 characters."_s.arg(TerminalNameLimit),
                        u"Terminal Name"_s,
                        seam::Icon::Exclamation);
        return;
    }
    if (!mJournal->setTerminalName(name)) {
        mDialogs.inform(this,
                        u"The name was not stored: "_s + mJournal->errorString(),
                        u"Terminal Name"_s,
                        seam::Icon::Exclamation);
        return;
    }
    // A server that has the journal form hears it now; another at the next announcement.
    if (mForm == Form::Journal && mSocket->state() == QAbstractSocket::ConnectedState) {
        mSocket->write(
            JournalProtocol::line({QByteArrayLiteral("NAME"), JournalProtocol::text(name)}));
        mSocket->flush();
    }
}

void Remote::onCloseClicked()
{
    if (mDialogs.askYesNo(this,
                          u"Are You Sure to Exit Horaline"_s,
                          u"You're About to Close Horaline Client"_s,
                          seam::Icon::Question))
        close();
}

std::unique_ptr<Remote> startClient(const QString &folder,
                                    ClientSettings &settings,
                                    seam::Dialogs &dialogs,
                                    const seam::Clock &clock,
                                    quint16 port,
                                    ClientJournal *journal)
{
    if (!settings.open(QDir(folder).filePath(ClientSettings::fileName()))) {
        dialogs.connectionFailed(nullptr);
        return nullptr;
    }
    auto remote = std::make_unique<Remote>(settings, dialogs, clock, port);
    if (journal) {
        if (journal->open(QDir(folder).filePath(ClientJournal::fileName())))
            remote->setJournal(journal);
        else
            qCWarning(lcTerminal) << "no journal of punches:" << journal->errorString();
    }
    if (!remote->load())
        return nullptr;
    remote->show();
    if (const QScreen *screen = remote->screen()) {
        QRect frame = remote->frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        remote->move(frame.topLeft());
    }
    remote->activateWindow();
    return remote;
}
