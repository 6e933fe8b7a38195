#include "remote.h"

#include "clientsettings.h"
#include "common/clock.h"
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
    mPanel->addButton(mConnect);
    mPanel->addButton(mClose);
    mSocket->setObjectName(u"rsSock"_s);
    // The connection's state, in the window rather than a box per attempt.
    mStatus = new QLabel(this);
    mStatus->setTextFormat(Qt::PlainText);
    mStatus->setObjectName(u"Status"_s);
    mStatus->setAlignment(Qt::AlignCenter);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(mPanel);
    layout->addWidget(mStatus);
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
    if (mAwaiting > 0)
        notConfirmed();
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
    // Whatever this read returns is one message.
    const QString message = Protocol::decode(mSocket->readAll());
    if (message == QLatin1String(Protocol::ConnectionAccepted)) {
        notify(seam::Box{u"Connection Request Accepted"_s,
                         u"Remote Connected"_s,
                         seam::Icon::Information,
                         seam::Buttons::Ok});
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
                                    quint16 port)
{
    if (!settings.open(QDir(folder).filePath(ClientSettings::fileName()))) {
        dialogs.connectionFailed(nullptr);
        return nullptr;
    }
    auto remote = std::make_unique<Remote>(settings, dialogs, clock, port);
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
