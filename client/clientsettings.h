#pragma once

#include <QSqlDatabase>
#include <QString>

// The terminal's settings database `client.mdb` in its program folder: one table `server` whose
// first row's `ip` is the server's address. Opened once at start, for the whole run.
// All member functions are to be called from the UI thread only.
class ClientSettings
{
public:
    explicit ClientSettings(const QString &connectionName = QStringLiteral("client"));
    ~ClientSettings();

    ClientSettings(const ClientSettings &) = delete;
    ClientSettings &operator=(const ClientSettings &) = delete;

    static QString fileName() { return QStringLiteral("client.mdb"); }

    // Opens an existing settings file read-write; false when the file or its table `server` is
    // missing (a missing file is never created here).
    bool open(const QString &path);
    bool isOpen() const;
    QString errorString() const { return mErrorString; }
    QSqlDatabase connection() const;

    // Makes a new settings file whose one row holds `ip` (the build's step). Refuses to touch an
    // existing file.
    static bool create(const QString &path, const QString &ip, QString *errorString);

private:
    void close();

    QString mConnectionName;
    QString mErrorString;
    bool mOpen = false;
};
