#pragma once

#include <QString>

#include <optional>

class QSqlDatabase;
struct Locations;

// The terminal's settings database `client.mdb` in its program folder: one table `server` whose
// first row's `ip` is the server's address. Opened once at start, for the whole run. An installed
// terminal cannot write its program folder, so each user keeps a copy of the installed file in
// their own configuration folder, where a new address can be stored.
// All member functions are to be called from the UI thread only.
class ClientSettings
{
public:
    explicit ClientSettings(const QString &connectionName = QStringLiteral("client"));
    ~ClientSettings();

    ClientSettings(const ClientSettings &) = delete;
    ClientSettings &operator=(const ClientSettings &) = delete;

    static QString fileName() { return QStringLiteral("client.mdb"); }

    // The folder whose client.mdb the terminal uses: the program folder of a portable terminal;
    // for an installed one the user's configuration folder (made 0700), where the installed file
    // is first copied (0600). A copy already there is never replaced. When no copy can be made,
    // the folder is still returned and opening reports the missing file.
    static QString folder(const Locations &locations);
    // The installed terminal's part of folder(): copies `installedFolder`'s client.mdb into
    // `userFolder` unless one is there already; returns `userFolder`.
    static QString userCopy(const QString &installedFolder, const QString &userFolder);

    // Opens an existing settings file read-write; false when the file or its table `server` is
    // missing (a missing file is never created here).
    bool open(const QString &path);
    bool isOpen() const;
    // Why the last open(), serverAddress() or storeServerAddress() failed.
    QString errorString() const { return mErrorString; }

    // The server's address: the `ip` of the first row of `server`, empty when the table has no
    // row. Nothing when the settings are not open or cannot be read.
    std::optional<QString> serverAddress();
    // Stores `ip` in place of the address serverAddress() read, in that same row, or as the first
    // row when it read none. False, with nothing changed, when the row read is gone or the file
    // refuses the write.
    bool storeServerAddress(const QString &ip);

    // Makes a new settings file whose one row holds `ip` (the build's step). Refuses to touch an
    // existing file.
    static bool create(const QString &path, const QString &ip, QString *errorString);

private:
    QSqlDatabase connection() const;
    void close();

    QString mConnectionName;
    QString mErrorString;
    bool mOpen = false;
    // The table key of the row serverAddress() read: 0 when it found none, nothing before it ran.
    std::optional<qint64> mAddressRow;
};
