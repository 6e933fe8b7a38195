#pragma once

#include "seams/desktop.h"
#include "seams/dialogs.h"
#include "seams/printing.h"

#include <QLoggingCategory>
#include <QObject>
#include <QString>

#include <memory>

Q_DECLARE_LOGGING_CATEGORY(lcServer)

class BackupScheduler;
class ServerLock;
class ServerState;
class TerminalListener;

// The boxes of a server without windows: each goes to the log and is answered at once, with OK
// (or No to a question, which nobody is there to answer); an input box or a file chooser is
// cancelled. So the
// "Client Accepted" notice is logged and "CRA" is sent at once.
class LogDialogs final : public seam::Dialogs
{
public:
    seam::Answer show(QWidget *parent, const seam::Box &box) override;
    void
    open(QWidget *parent, const seam::Box &box, std::function<void(seam::Answer)> done) override;
    std::shared_ptr<seam::OpenBox>
    openBox(QWidget *parent, const seam::Box &box, std::function<void(seam::Answer)> done) override;
    std::optional<QString> input(QWidget *parent,
                                 const QString &prompt,
                                 const QString &title,
                                 const QString &text) override;
    std::optional<QString> saveFileName(QWidget *parent,
                                        const QString &title,
                                        const QString &suggestedPath,
                                        const QString &filter) override;
};

// Nothing to open files in without a desktop: logged instead.
class LogDesktop final : public seam::Desktop
{
public:
    bool open(const QUrl &url) override;
};

// Nothing is printed without a desktop: logged instead.
class LogPrinting final : public seam::Printing
{
public:
    bool choosePrinter(QWidget *parent, QPrinter &printer, const QString &title) override;
};

// The server without windows, for a computer in a back room: it serves the terminals and makes
// the scheduled backups, under a QCoreApplication. Only one server (with or without windows)
// serves a database's terminals at a time.
// All member functions are to be called from the main thread only.
class HeadlessServer : public QObject
{
    Q_OBJECT

public:
    // Exit codes of a start that failed.
    static constexpr int NoDatabase = 1;
    static constexpr int AlreadyServed = 3;

    explicit HeadlessServer(ServerState &state, QObject *parent = nullptr);
    ~HeadlessServer() override;

    // Takes the database, opens it, listens and starts the backups. 0 when serving; otherwise
    // the exit code, with the reason in errorString() (and in the log).
    int start();
    QString errorString() const { return mErrorString; }

    TerminalListener &listener() const { return *mListener; }
    BackupScheduler &backups() const { return *mBackups; }

private:
    int fail(int code, const QString &reason);

    ServerState &mState;
    std::unique_ptr<ServerLock> mLock;
    TerminalListener *mListener;
    BackupScheduler *mBackups;
    QString mErrorString;
};

// The line said when a second server would serve the terminals of a database already served.
QString alreadyServedText(const QString &databasePath, const QString &holder);
