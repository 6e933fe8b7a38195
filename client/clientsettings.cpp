#include "clientsettings.h"

#include "common/locations.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

using namespace Qt::StringLiterals;

ClientSettings::ClientSettings(const QString &connectionName)
    : mConnectionName(connectionName)
{}

ClientSettings::~ClientSettings()
{
    close();
}

QSqlDatabase ClientSettings::connection() const
{
    return QSqlDatabase::database(mConnectionName, false);
}

bool ClientSettings::isOpen() const
{
    return mOpen && connection().isOpen();
}

QString ClientSettings::folder(const Locations &locations)
{
    return locations.isPortable() ? locations.programFolder
                                  : userCopy(locations.programFolder, locations.configFolder);
}

QString ClientSettings::userCopy(const QString &installedFolder, const QString &userFolder)
{
    const QString copy = QDir(userFolder).filePath(fileName());
    const QString installed = QDir(installedFolder).filePath(fileName());
    if (!QFileInfo::exists(copy) && QFileInfo(installed).isFile()
        && Locations::makePrivateFolder(userFolder)) {
        // Written under a temporary name and renamed, so a copy cut short is never taken for one.
        const QString partial = copy + u".new"_s;
        QFile::remove(partial);
        if (!QFile::copy(installed, partial)
            || !QFile::setPermissions(partial, QFileDevice::ReadOwner | QFileDevice::WriteOwner)
            || !QFile::rename(partial, copy)) {
            QFile::remove(partial);
        }
    }
    return userFolder;
}

bool ClientSettings::open(const QString &path)
{
    close();
    // SQLite would make an empty file; a missing one must stay missing.
    if (!QFileInfo(path).isFile()) {
        mErrorString = u"No settings file at %1"_s.arg(path);
        return false;
    }
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, mConnectionName);
        db.setDatabaseName(path);
        if (db.open()) {
            QSqlQuery query(db);
            if (query.exec(
                    u"SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = 'server'"_s)
                && query.next() && query.value(0).toInt() == 1) {
                mOpen = true;
                return true;
            }
            mErrorString = query.lastError().isValid() ? query.lastError().text()
                                                       : u"No table server in %1"_s.arg(path);
        } else {
            mErrorString = db.lastError().text();
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(mConnectionName);
    return false;
}

std::optional<QString> ClientSettings::serverAddress()
{
    if (!isOpen()) {
        mErrorString = u"The settings file is not open"_s;
        return std::nullopt;
    }
    QSqlQuery query(connection());
    if (!query.exec(u"SELECT rowid, ip FROM server LIMIT 1"_s)) {
        mErrorString = query.lastError().text();
        return std::nullopt;
    }
    if (!query.next()) {
        if (query.lastError().isValid()) {
            mErrorString = query.lastError().text();
            return std::nullopt;
        }
        mAddressRow = 0;
        return QString();
    }
    mAddressRow = query.value(0).toLongLong();
    return query.value(1).toString();
}

bool ClientSettings::storeServerAddress(const QString &ip)
{
    if (!mAddressRow && !serverAddress())
        return false;
    const qint64 row = *mAddressRow;
    QSqlQuery query(connection());
    const bool prepared = row != 0 ? query.prepare(u"UPDATE server SET ip = ? WHERE rowid = ?"_s)
                                   : query.prepare(u"INSERT INTO server (ip) VALUES (?)"_s);
    if (!prepared) {
        mErrorString = query.lastError().text();
        return false;
    }
    query.addBindValue(ip);
    if (row != 0)
        query.addBindValue(row);
    if (!query.exec()) {
        mErrorString = query.lastError().text();
        return false;
    }
    // Another row would not be the address the terminal started with.
    if (row != 0 && query.numRowsAffected() != 1) {
        mErrorString = u"The address read from the settings file is no longer in it"_s;
        return false;
    }
    if (row == 0)
        mAddressRow = query.lastInsertId().toLongLong();
    return true;
}

void ClientSettings::close()
{
    mAddressRow.reset();
    if (!QSqlDatabase::contains(mConnectionName))
        return;
    {
        QSqlDatabase db = QSqlDatabase::database(mConnectionName, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(mConnectionName);
    mOpen = false;
}

bool ClientSettings::create(const QString &path, const QString &ip, QString *errorString)
{
    auto fail = [errorString](const QString &reason) {
        if (errorString)
            *errorString = reason;
        return false;
    };
    if (QFileInfo::exists(path))
        return fail(u"%1 already exists; it was left as it is"_s.arg(path));

    const QString connectionName = u"client-create"_s;
    QString reason;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, connectionName);
        db.setDatabaseName(path);
        if (!db.open()) {
            reason = db.lastError().text();
        } else {
            QSqlQuery query(db);
            if (!query.exec(u"CREATE TABLE server (ip TEXT)"_s)
                || !query.prepare(u"INSERT INTO server (ip) VALUES (?)"_s)) {
                reason = query.lastError().text();
            } else {
                query.addBindValue(ip);
                if (!query.exec())
                    reason = query.lastError().text();
            }
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(connectionName);
    if (!reason.isEmpty()) {
        QFile::remove(path);
        return fail(reason);
    }
    return true;
}
