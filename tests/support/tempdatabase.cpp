#include "tempdatabase.h"

#include "password.h"

#include <QHash>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTest>

using namespace Qt::StringLiterals;

TempDatabase::TempDatabase(const QVariant &adminPassword)
{
    mPath = mDir.filePath(u"punched.mdb"_s);
    QString reason;
    mValid = mDir.isValid() && Database::create(mPath, QString(), &reason);
    if (!mValid) {
        qWarning("TempDatabase: %s", qPrintable(reason));
        return;
    }
    // Database::create stores the given text; the fixture needs NULL too.
    Database db(u"temp-fixture"_s);
    mValid = db.open(mPath) && execSql(db, u"UPDATE admin SET password = ?"_s, {adminPassword});
}

QString TempDatabase::hashOf(const QString &password)
{
    static QHash<QString, QString> hashes;
    auto it = hashes.find(password);
    if (it == hashes.end())
        it = hashes.insert(password, MakeAdminPasswordHash(password));
    return it.value();
}

TestStore::TestStore(const QVariant &adminPassword)
    : database(adminPassword)
    , db(QStringLiteral("test-store"))
{
    if (!db.open(database.path()))
        qWarning("TestStore: %s", qPrintable(db.errorString()));
}

namespace {

bool run(QSqlQuery &query, const QString &sql, const QVariantList &values)
{
    if (!query.prepare(sql)) {
        qWarning("%s: %s", qPrintable(sql), qPrintable(query.lastError().text()));
        return false;
    }
    for (const QVariant &value : values)
        query.addBindValue(value.typeId() == QMetaType::QDate ? value.toDate().toString(Qt::ISODate)
                                                              : value);
    if (!query.exec()) {
        qWarning("%s: %s", qPrintable(sql), qPrintable(query.lastError().text()));
        return false;
    }
    return true;
}

} // namespace

bool execSql(Database &db, const QString &sql, const QVariantList &values)
{
    QSqlQuery query(db.connection());
    return run(query, sql, values);
}

QVariant queryValue(Database &db, const QString &sql, const QVariantList &values)
{
    QSqlQuery query(db.connection());
    if (!run(query, sql, values) || !query.next())
        return QVariant(QMetaType(QMetaType::UnknownType));
    return query.value(0);
}

QList<QVariantList> queryRows(Database &db, const QString &sql, const QVariantList &values)
{
    QList<QVariantList> rows;
    QSqlQuery query(db.connection());
    if (!run(query, sql, values))
        return rows;
    while (query.next()) {
        QVariantList row;
        for (int i = 0; i < query.record().count(); ++i)
            row << (query.value(i).isNull() ? QVariant() : query.value(i));
        rows << row;
    }
    return rows;
}

bool addEmployee(Database &db,
                 const QVariant &id,
                 const QVariant &lastName,
                 const QVariant &firstName,
                 const QVariantMap &more)
{
    QStringList columns{u"emp_id"_s, u"emp_lname"_s, u"emp_fname"_s};
    QVariantList values{id, lastName, firstName};
    for (auto it = more.begin(); it != more.end(); ++it) {
        columns << it.key();
        values << it.value();
    }
    QStringList marks;
    for (int i = 0; i < columns.size(); ++i)
        marks << u"?"_s;
    return execSql(
        db,
        u"INSERT INTO employee (%1) VALUES (%2)"_s.arg(columns.join(u", "_s), marks.join(u", "_s)),
        values);
}

bool addTimesheet(Database &db,
                  const QString &empId,
                  const QDate &day,
                  const QVariantList &slotValues)
{
    QVariantList values{empId, day};
    for (int i = 0; i < 6; ++i)
        values << (i < slotValues.size() ? slotValues[i] : QVariant());
    return execSql(db,
                   u"INSERT INTO timesheet (emp_id, rsdate, in1, out1, in2, out2, in3, out3) "
                   "VALUES (?, ?, ?, ?, ?, ?, ?, ?)"_s,
                   values);
}
