#pragma once

#include <QLockFile>
#include <QString>

#include <memory>

// Held by the server (with or without windows) for as long as it serves a database's terminals,
// and by the set-up tool while it puts a copy in place of the database: one file beside the
// database, released when the holder ends, even when it ends by a crash (a lock whose process is
// gone is taken over). A PostgreSQL database is shared by several servers: its lock is always
// free and always taken.
class ServerLock
{
public:
    explicit ServerLock(const QString &databasePath);
    ~ServerLock();

    ServerLock(const ServerLock &) = delete;
    ServerLock &operator=(const ServerLock &) = delete;

    // Takes the lock; false with a reason naming the holder when someone else has it.
    bool tryLock();
    bool isLocked() const;
    void unlock();
    QString errorString() const { return mErrorString; }

    // Whether a live process holds the lock of this database, and which.
    static bool isHeld(const QString &databasePath, QString *holder = nullptr);
    static QString lockPath(const QString &databasePath);

private:
    std::unique_ptr<QLockFile> mLock;
    QString mErrorString;
};
