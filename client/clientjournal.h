#pragma once

#include <QList>
#include <QString>

#include <optional>

// The terminal's journal of punches (journal.db beside client.mdb): every punch is written here,
// committed to disk, before it is sent, and removed only once the server has acknowledged its
// punch ID. So a punch taken while the server is away, or whose answer was lost, or taken just
// before the terminal was killed, is sent again until the server has it. The file also keeps the
// terminal's own ID, made once, its name, and the next sequence number, which only grows.
// All member functions are to be called from the UI thread only.
class ClientJournal
{
public:
    explicit ClientJournal(const QString &connectionName = QStringLiteral("journal"));
    ~ClientJournal();

    ClientJournal(const ClientJournal &) = delete;
    ClientJournal &operator=(const ClientJournal &) = delete;

    static QString fileName() { return QStringLiteral("journal.db"); }
    // Punches it holds at most; a full journal refuses the next one.
    static constexpr int DefaultCapacity = 10000;
    void setCapacity(int capacity) { mCapacity = capacity; }
    int capacity() const { return mCapacity; }

    // Opens the journal at `path`, making it (0600) with a new terminal ID when it is missing.
    // False with the reason when it cannot be opened or made.
    bool open(const QString &path);
    bool isOpen() const { return mOpen; }
    QString errorString() const { return mErrorString; }

    QString terminalId() const { return mTerminalId; }
    QString terminalName() const { return mTerminalName; }
    bool setTerminalName(const QString &name);
    // The offset to the server's clock measured last, kept across restarts: a terminal started
    // while the server is away still times its punches by it. 0 before the first measurement.
    qint64 lastOffsetMs() const { return mLastOffsetMs; }
    bool setLastOffset(qint64 offsetMs);

    struct Entry
    {
        QString punchId;
        qint64 sequence = 0;
        QString empId;
        qint64 terminalMs = 0;
        qint64 offsetMs = 0;
    };
    // Writes a punch and commits it; nothing when the journal is full (full() then says so) or
    // the write failed (errorString()).
    std::optional<Entry> add(const QString &empId, qint64 terminalMs, qint64 offsetMs);
    bool full() const { return mFull; }
    // Removes the punch the server acknowledged. True also when it was gone already.
    bool remove(const QString &punchId);
    // The oldest punches held, oldest first, at most `limit`.
    QList<Entry> oldest(int limit);
    // Punches held; -1 when that cannot be read.
    int count();

private:
    void close();

    QString mConnectionName;
    QString mErrorString;
    QString mTerminalId;
    QString mTerminalName;
    qint64 mLastOffsetMs = 0;
    int mCapacity = DefaultCapacity;
    bool mOpen = false;
    bool mFull = false;
};
