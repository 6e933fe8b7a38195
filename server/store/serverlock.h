#pragma once

#include <QLockFile>
#include <QString>

#include <memory>

// Held by the server (with or without windows) for as long as it serves a database's terminals,
// and by the set-up tool while it puts a copy in place of the database. What is locked is the
// database file itself (flock), so a second server is refused whatever name reaches the file (a
// hard link, a symlink, another path); the lock goes with the process, even when it ends by a
// crash. A file beside the database, under the name it was reached by, tells who serves it and
// is removed when the holder lets go. A PostgreSQL database is shared by several servers: its
// lock is always free and always taken.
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
    enum class Outcome { Locked, Held, Failed };
    Outcome take();

    QString mDatabasePath;
    std::unique_ptr<QLockFile> mLock;
    int mFd = -1; // the database file, flock()ed while locked
    QString mErrorString;
};
