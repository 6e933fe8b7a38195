#pragma once

#include "common/protocol.h"

#include <QAbstractSocket>
#include <QSet>
#include <QTimer>
#include <QWidget>

#include <memory>

class ClientJournal;
class ClientSettings;
class PunchPanel;
class QPushButton;
class QTcpSocket;

class QLabel;

namespace seam {
class Clock;
class Dialogs;
class OpenBox;
struct Box;
} // namespace seam

// The terminal's one window: employees type their ID and press Enter; the ID goes to the server
// on the window's one connection (`rsSock`) and the server's answer shows in the window.
// When the connection drops or cannot be made, the window says so (`Status`) and tries again by
// itself, waiting a second at first and up to half a minute. An ID typed meanwhile is refused at
// once and never sent later: a punch replayed later would record the wrong time. A sent ID that
// gets no reply in a few seconds is reported as not confirmed. Its information boxes close by
// themselves after a few seconds or at the next key, so the next employee can punch, and the last
// employee's name and action go after a few seconds too. A message that answers no ID sent is
// ignored. The connect button works only while there is no connection, so a passer-by cannot
// point a working terminal elsewhere; a terminal that lost its server can be given a new one.
//
// With a journal (ClientJournal), every punch is first committed to it. A server that speaks the
// journal form (docs/protocol.md) gets it at once and the employee sees its answer as ever;
// while the server cannot be reached the window says the punch was recorded and will be sent,
// and on reconnect the journal goes out oldest first. A punch leaves the journal only once the
// server acknowledged it. The window shows the server's time and how many punches wait.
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

    // The journal to keep punches in (outlives the window); none: the plain terminal, which
    // refuses punches while the server is away.
    // Punches taken before the first measurement on this run carry the offset measured last.
    void setJournal(ClientJournal *journal);
    // Whether the connection speaks the journal form now.
    bool journalForm() const { return mForm == Form::Journal; }
    // What to add to this terminal's clock to have the server's, last measured; and how often.
    qint64 serverOffsetMs() const { return mOffsetMs; }
    void setTimeCheckInterval(int milliseconds) { mTimeTimer.setInterval(milliseconds); }
    // Punches sent and not yet acknowledged at most, apart from the one a person waits for.
    static constexpr int SendWindow = 8;

    QString serverIP() const { return mServerIP; }
    QTcpSocket *socket() const { return mSocket; }

    // The wait before the next connection attempt, doubled after each failed one up to the
    // longest; back to the shortest once connected. 1 s and 30 s unless a test shortens them.
    void setRetryDelays(int shortestMs, int longestMs);
    int retryDelay() const { return mRetryDelay; }
    // How long a sent ID waits for its reply, and an information box stays open.
    void setReplyTimeout(int milliseconds) { mReplyTimer.setInterval(milliseconds); }
    void setBoxTimeout(int milliseconds) { mBoxTimer.setInterval(milliseconds); }
    // How long the last employee's name and action stay shown.
    void setLineTimeout(int milliseconds) { mLineTimer.setInterval(milliseconds); }

    // The longest name a terminal may be given.
    static constexpr int TerminalNameLimit = 60;

    // The longest name a reply may show; the rest of a longer one is cut off.
    static constexpr int NameLengthLimit = 100;

    // The window's texts for the connection and a punch in flight.
    static QString notConnectedText();
    static QString waitingText();
    static QString notConfirmedText();
    // "Recorded at 08:02 — will be sent when the server is back", at the terminal's `time`.
    static QString recordedText(const QTime &time);
    static QString reviewText();
    static QString waitingCountText(int count);

signals:
    // The program is to end now (a new server address was stored).
    void programEnd();

private:
    void setupUi();
    void connectSignals();
    void onIdEntered();
    void onIdEdited();
    void onConnected();
    void onDataArrived();
    void onDisconnected();
    void onSocketError(QAbstractSocket::SocketError error);
    void onRetryTimeout();
    void onReplyTimeout();
    void onConnectClicked();
    void onNameClicked();
    void onCloseClicked();
    void connectToServer();
    void scheduleRetry();
    void notConfirmed();
    // An information box that goes by itself; the one before it goes first.
    void notify(const seam::Box &box);
    void closeNotice();
    // Shows a final line about the last punch, which goes after a while.
    void showLastPunch(const QString &name, const QString &action);
    void clearLastPunch();
    void updateConnectButton();
    enum class Form { Plain, Announcing, Journal };
    void onPlainMessage(const QByteArray &data);
    void onJournalLines(const QByteArray &data);
    void journalPunch(const QString &id);
    void sendJournal();
    void askTime();
    void measured(qint64 serverMs);
    void showServerTime();
    void showWaiting();
    qint64 terminalMs() const;

    ClientSettings &mSettings;
    seam::Dialogs &mDialogs;
    const seam::Clock &mClock;
    quint16 mPort;
    QString mServerIP;

    PunchPanel *mPanel = nullptr;
    QPushButton *mConnect = nullptr;
    // Names the terminal, as the server's list of terminals shows it; with a journal only.
    QPushButton *mName = nullptr;
    QPushButton *mClose = nullptr;
    QLabel *mStatus = nullptr;
    QLabel *mServerTime = nullptr;
    QLabel *mWaiting = nullptr;
    QTcpSocket *mSocket = nullptr;

    QTimer mRetryTimer;
    int mShortestRetry = 1000;
    int mLongestRetry = 30000;
    int mRetryDelay = 1000;
    // IDs sent and not yet answered.
    int mAwaiting = 0;
    QTimer mReplyTimer;
    QTimer mBoxTimer;
    QTimer mLineTimer;

    ClientJournal *mJournal = nullptr;
    Form mForm = Form::Plain;
    // The server on this connection took the announcement for an ID: it has no journal form,
    // and this terminal punches there as the plain one does.
    bool mPlainServer = false;
    QByteArray mLines;
    qint64 mOffsetMs = 0;
    bool mOffsetKnown = false;
    qint64 mTimeAskedAt = 0;
    QTimer mTimeTimer;
    QTimer mServerTimeTimer;
    // Punch IDs sent on this connection and not yet acknowledged; the one a person waits for.
    QSet<QString> mInFlight;
    QString mLivePunch;
    std::shared_ptr<seam::OpenBox> mNotice;
};

// The client's start: opens `client.mdb` in `folder` into `settings`, loads and shows the window
// centred on the screen. nullptr, after the "Could not open database ..." box, when the settings
// cannot be opened; the program then ends.
// With `journal`, its file beside client.mdb is opened (made the first time) and the window keeps
// its punches there; when it cannot be opened the terminal runs without one, as the plain one.
std::unique_ptr<Remote> startClient(const QString &folder,
                                    ClientSettings &settings,
                                    seam::Dialogs &dialogs,
                                    const seam::Clock &clock,
                                    quint16 port = Protocol::Port,
                                    ClientJournal *journal = nullptr);
