#pragma once

#include "protocol.h"

#include <QAbstractSocket>
#include <QWidget>

#include <memory>

class ClientSettings;
class PunchPanel;
class QPushButton;
class QTcpSocket;

namespace seam {
class Clock;
class Dialogs;
} // namespace seam

// The terminal's one window: employees type their ID and press Enter; the ID goes to the server
// on the window's one connection (`rsSock`) and the server's answer shows in the window.
// All member functions are to be called from the UI thread only.
class Remote : public QWidget
{
    Q_OBJECT

public:
    Remote(ClientSettings &settings,
           seam::Dialogs &dialogs,
           const seam::Clock &clock,
           quint16 port = Protocol::Port,
           QWidget *parent = nullptr);
    ~Remote() override;

    // Reads the server's address from the settings and starts connecting to it. False, after the
    // "Could not open database ..." box, when the settings cannot be read.
    bool load();

    QString serverIP() const { return mServerIP; }
    QTcpSocket *socket() const { return mSocket; }

signals:
    // The program is to end now (a new server address was stored).
    void programEnd();

private:
    void setupUi();
    void connectSignals();
    void onIdEntered();
    void onDataArrived();
    void onDisconnected();
    void onSocketError(QAbstractSocket::SocketError error);
    void onConnectClicked();
    void onCloseClicked();

    ClientSettings &mSettings;
    seam::Dialogs &mDialogs;
    const seam::Clock &mClock;
    quint16 mPort;
    QString mServerIP;
    // The table key of the first row of `server`; 0 when the table is empty.
    qint64 mFirstRow = 0;

    PunchPanel *mPanel = nullptr;
    QPushButton *mConnect = nullptr;
    QPushButton *mClose = nullptr;
    QTcpSocket *mSocket = nullptr;
};

// The client's start: opens `client.mdb` in `folder` into `settings`, loads and shows the window
// centred on the screen. nullptr, after the "Could not open database ..." box, when the settings
// cannot be opened; the program then ends.
std::unique_ptr<Remote> startClient(const QString &folder,
                                    ClientSettings &settings,
                                    seam::Dialogs &dialogs,
                                    const seam::Clock &clock,
                                    quint16 port = Protocol::Port);
