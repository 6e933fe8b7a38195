#include "remote.h"

#include "clientsettings.h"
#include "clock.h"
#include "dialogs.h"
#include "punchpanel.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QSqlError>
#include <QSqlQuery>
#include <QTcpSocket>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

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

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(mPanel);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    mPanel->idBox()->setFocus();
}

void Remote::connectSignals()
{
    connect(mPanel, &PunchPanel::idEntered, this, &Remote::onIdEntered);
    connect(mConnect, &QPushButton::clicked, this, &Remote::onConnectClicked);
    connect(mClose, &QPushButton::clicked, this, &Remote::onCloseClicked);
    connect(mSocket, &QTcpSocket::readyRead, this, &Remote::onDataArrived);
    connect(mSocket, &QTcpSocket::disconnected, this, &Remote::onDisconnected);
    connect(mSocket, &QTcpSocket::errorOccurred, this, &Remote::onSocketError);
}

bool Remote::load()
{
    // The window's look comes from the style sheet beside the program, when there is one.
    QFile skin(QDir(QCoreApplication::applicationDirPath()).filePath(u"horaline.qss"_s));
    if (skin.open(QIODevice::ReadOnly | QIODevice::Text))
        setStyleSheet(QString::fromUtf8(skin.readAll()));

    QSqlQuery query(mSettings.connection());
    if (!mSettings.isOpen() || !query.exec(u"SELECT rowid, ip FROM server LIMIT 1"_s)) {
        mDialogs.connectionFailed(this);
        return false;
    }
    // No row: an empty address, which the connection attempt reports.
    if (query.next()) {
        mFirstRow = query.value(0).toLongLong();
        mServerIP = query.value(1).toString();
    }
    if (mSocket->state() == QAbstractSocket::UnconnectedState)
        mSocket->connectToHost(mServerIP, mPort);
    return true;
}

void Remote::onIdEntered()
{
    QLineEdit *idBox = mPanel->idBox();
    const QByteArray id = Protocol::encode(idBox->text());
    if (mSocket->state() != QAbstractSocket::ConnectedState || mSocket->write(id) != id.size()) {
        mDialogs.inform(this,
                        u"Unable to Reach Server! Please Make Sure They're Connected."_s,
                        u"Error In Connection"_s,
                        seam::Icon::Exclamation);
        return;
    }
    mSocket->flush();
    idBox->clear();
}

void Remote::onDataArrived()
{
    // Whatever this read returns is one message.
    const QString message = Protocol::decode(mSocket->readAll());
    if (message == QLatin1String(Protocol::ConnectionAccepted)) {
        mDialogs.inform(
            this, u"Connection Request Accepted"_s, u"Remote Connected"_s, seam::Icon::Information);
        return;
    }
    if (message == QLatin1String(Protocol::NoRecordFound)) {
        mDialogs.inform(
            this, u"No Record of That ID Found"_s, u"ID Not Found"_s, seam::Icon::Information);
        return;
    }
    const QString kind = message.left(Protocol::KindLength);
    const QString name = message.mid(Protocol::KindLength);
    // The terminal's own time at arrival, not the time the server stored.
    const QString time = PunchPanel::timeText(mClock.now().time());
    if (kind == QLatin1String(Protocol::SignedInKind)) {
        mPanel->setName(name);
        mPanel->setAction(u"Signed In at "_s + time);
    } else if (kind == QLatin1String(Protocol::SignedOutKind)) {
        mPanel->setName(name);
        mPanel->setAction(u"Signed Out at "_s + time);
    }
}

void Remote::onDisconnected()
{
    // No reconnecting: later sends say the server cannot be reached.
    mSocket->close();
}

void Remote::onSocketError(QAbstractSocket::SocketError error)
{
    // The server closing the connection is a close, not an error.
    if (error == QAbstractSocket::RemoteHostClosedError)
        return;
    const QString description = mSocket->errorString();
    mSocket->abort();
    mDialogs.inform(this,
                    u"Socket Error %1: %2"_s.arg(QString::number(int(error)), description),
                    u"Connection Error"_s,
                    seam::Icon::Information);
}

void Remote::onConnectClicked()
{
    const std::optional<QString> answer = mDialogs.input(
        this, u"Please Enter the Server's IP Address"_s, u"Connect to Remote Server"_s, QString());
    if (!answer || answer->isEmpty())
        return;

    QSqlQuery query(mSettings.connection());
    const bool prepared = mFirstRow != 0
                              ? query.prepare(u"UPDATE server SET ip = ? WHERE rowid = ?"_s)
                              : query.prepare(u"INSERT INTO server (ip) VALUES (?)"_s);
    if (prepared) {
        query.addBindValue(*answer);
        if (mFirstRow != 0)
            query.addBindValue(mFirstRow);
    }
    if (!prepared || !query.exec() || (mFirstRow != 0 && query.numRowsAffected() != 1)) {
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
