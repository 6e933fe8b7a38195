#include "clientjournal.h"

#include "common/journalprotocol.h"

#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

using namespace Qt::StringLiterals;

ClientJournal::ClientJournal(const QString &connectionName)
    : mConnectionName(connectionName)
{}

ClientJournal::~ClientJournal()
{
    close();
}

void ClientJournal::close()
{
    mOpen = false;
    if (QSqlDatabase::contains(mConnectionName)) {
        QSqlDatabase::database(mConnectionName, false).close();
        QSqlDatabase::removeDatabase(mConnectionName);
    }
}

bool ClientJournal::open(const QString &path)
{
    close();
    const bool made = !QFileInfo::exists(path);
    if (made) {
        // Only this user reads who punched when.
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly)
            || !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
            mErrorString = file.errorString();
            return false;
        }
    }
    bool ok = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, mConnectionName);
        db.setDatabaseName(path);
        QSqlQuery query(db);
        // A punch answered "recorded" is on disk, whatever happens to the terminal next.
        ok = db.open() && query.exec(u"PRAGMA journal_mode = WAL"_s)
             && query.exec(u"PRAGMA synchronous = FULL"_s)
             && query.exec(u"CREATE TABLE IF NOT EXISTS terminal (id TEXT NOT NULL, name TEXT NOT "
                           "NULL, next_seq INTEGER NOT NULL)"_s)
             && query.exec(u"CREATE TABLE IF NOT EXISTS punch (seq INTEGER PRIMARY KEY, punch_id "
                           "TEXT NOT NULL UNIQUE, emp_id TEXT NOT NULL, terminal_ms INTEGER NOT "
                           "NULL, offset_ms INTEGER NOT NULL)"_s)
             && query.exec(u"CREATE TABLE IF NOT EXISTS clock (id INTEGER PRIMARY KEY CHECK (id = "
                           "1), offset_ms INTEGER NOT NULL)"_s)
             && query.exec(u"SELECT offset_ms FROM clock"_s);
        mLastOffsetMs = ok && query.next() ? query.value(0).toLongLong() : 0;
        query.finish();
        ok = ok && query.exec(u"SELECT id, name FROM terminal"_s);
        if (ok && query.next()) {
            mTerminalId = query.value(0).toString();
            mTerminalName = query.value(1).toString();
        } else if (ok) {
            mTerminalId = JournalProtocol::randomId();
            mTerminalName.clear();
            query.finish();
            ok = query.prepare(u"INSERT INTO terminal (id, name, next_seq) VALUES (?, '', 1)"_s);
            query.addBindValue(mTerminalId);
            ok = ok && query.exec();
        }
        if (!ok)
            mErrorString
                = query.lastError().isValid() ? query.lastError().text() : db.lastError().text();
    }
    if (!ok) {
        QSqlDatabase::removeDatabase(mConnectionName);
        return false;
    }
    mOpen = true;
    return true;
}

bool ClientJournal::setTerminalName(const QString &name)
{
    QSqlQuery query(QSqlDatabase::database(mConnectionName, false));
    if (!mOpen || !query.prepare(u"UPDATE terminal SET name = ?"_s)) {
        mErrorString = query.lastError().text();
        return false;
    }
    query.addBindValue(name);
    if (!query.exec()) {
        mErrorString = query.lastError().text();
        return false;
    }
    mTerminalName = name;
    return true;
}

bool ClientJournal::setLastOffset(qint64 offsetMs)
{
    QSqlQuery query(QSqlDatabase::database(mConnectionName, false));
    if (!mOpen || !query.prepare(u"INSERT OR REPLACE INTO clock (id, offset_ms) VALUES (1, ?)"_s)) {
        mErrorString = query.lastError().text();
        return false;
    }
    query.addBindValue(offsetMs);
    if (!query.exec()) {
        mErrorString = query.lastError().text();
        return false;
    }
    mLastOffsetMs = offsetMs;
    return true;
}

std::optional<ClientJournal::Entry>
ClientJournal::add(const QString &empId, qint64 terminalMs, qint64 offsetMs)
{
    mFull = false;
    if (!mOpen) {
        mErrorString = u"The journal is not open"_s;
        return std::nullopt;
    }
    QSqlDatabase db = QSqlDatabase::database(mConnectionName, false);
    QSqlQuery query(db);
    auto failed = [&] {
        mErrorString = query.lastError().text();
        query.finish();
        QSqlQuery(db).exec(u"ROLLBACK"_s);
        return std::nullopt;
    };
    if (!query.exec(u"BEGIN IMMEDIATE"_s))
        return failed();
    if (!query.exec(u"SELECT count(*), (SELECT next_seq FROM terminal) FROM punch"_s)
        || !query.next())
        return failed();
    if (query.value(0).toInt() >= mCapacity) {
        query.finish();
        QSqlQuery(db).exec(u"ROLLBACK"_s);
        mFull = true;
        mErrorString = u"The journal holds %1 punches already"_s.arg(mCapacity);
        return std::nullopt;
    }
    Entry entry{
        JournalProtocol::randomId(), query.value(1).toLongLong(), empId, terminalMs, offsetMs};
    query.finish();
    if (!query.prepare(u"INSERT INTO punch (seq, punch_id, emp_id, terminal_ms, offset_ms) "
                       "VALUES (?, ?, ?, ?, ?)"_s))
        return failed();
    query.addBindValue(entry.sequence);
    query.addBindValue(entry.punchId);
    query.addBindValue(entry.empId);
    query.addBindValue(entry.terminalMs);
    query.addBindValue(entry.offsetMs);
    if (!query.exec() || !query.exec(u"UPDATE terminal SET next_seq = next_seq + 1"_s)
        || !query.exec(u"COMMIT"_s))
        return failed();
    return entry;
}

bool ClientJournal::remove(const QString &punchId)
{
    QSqlQuery query(QSqlDatabase::database(mConnectionName, false));
    if (!mOpen || !query.prepare(u"DELETE FROM punch WHERE punch_id = ?"_s)) {
        mErrorString = query.lastError().text();
        return false;
    }
    query.addBindValue(punchId);
    if (!query.exec()) {
        mErrorString = query.lastError().text();
        return false;
    }
    return true;
}

QList<ClientJournal::Entry> ClientJournal::oldest(int limit)
{
    QList<Entry> entries;
    QSqlQuery query(QSqlDatabase::database(mConnectionName, false));
    if (!mOpen
        || !query.prepare(u"SELECT punch_id, seq, emp_id, terminal_ms, offset_ms FROM punch "
                          "ORDER BY seq LIMIT ?"_s))
        return entries;
    query.addBindValue(limit);
    if (!query.exec()) {
        mErrorString = query.lastError().text();
        return entries;
    }
    while (query.next())
        entries << Entry{query.value(0).toString(),
                         query.value(1).toLongLong(),
                         query.value(2).toString(),
                         query.value(3).toLongLong(),
                         query.value(4).toLongLong()};
    return entries;
}

int ClientJournal::count()
{
    QSqlQuery query(QSqlDatabase::database(mConnectionName, false));
    if (!mOpen || !query.exec(u"SELECT count(*) FROM punch"_s) || !query.next())
        return -1;
    return query.value(0).toInt();
}
