#include "store/changelog.h"
#include "store/closedperiod.h"
#include "store/database.h"
#include "store/recordset.h"
#include "store/schema.h"
#include "tests/support/tempdatabase.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QSqlQuery>
#include <QTest>
#include <QtEndian>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// The statement that drops a trigger, as each engine writes it.
QString dropTrigger(const QString &name, const QString &table)
{
    return TestEngine::isPostgres() ? u"DROP TRIGGER %1 ON %2; "_s.arg(name, table)
                                    : u"DROP TRIGGER %1; "_s.arg(name);
}

QJsonObject object(const QString &json)
{
    return QJsonDocument::fromJson(json.toUtf8()).object();
}

QList<ChangeLog::Entry> entries(Database &db, const ChangeLog::Filter &filter = {})
{
    QList<ChangeLog::Entry> all;
    QString error;
    if (!ChangeLog::read(
            db,
            filter,
            [&all](const ChangeLog::Entry &e) {
                all << e;
                return true;
            },
            &error))
        qWarning("read: %s", qPrintable(error));
    return all;
}

qint64 logRows(Database &db)
{
    return queryValue(db, u"SELECT count(*) FROM change_log"_s).toLongLong();
}

// What a closing's log row must say of the days it closes, worked out here from the written-down
// form rather than by the store's code: `rows` are time records as emp_id, rsdate, then the six
// slots.
QJsonObject closingValues(const QString &through, const QList<QVariantList> &rows)
{
    QMap<QString, QList<QByteArray>> byDay;
    for (const QVariantList &row : rows) {
        QByteArray form;
        for (const QVariant &value : row) {
            char length[4];
            if (value.isNull()) {
                form.append(4, char(0xFF));
                continue;
            }
            const QByteArray bytes = value.toString().toUtf8();
            qToBigEndian(quint32(bytes.size()), length);
            form.append(length, 4);
            form.append(bytes);
        }
        byDay[row[1].toString()].append(form);
    }
    QCryptographicHash whole(QCryptographicHash::Sha256);
    QStringList days;
    for (auto it = byDay.begin(); it != byDay.end(); ++it) {
        std::sort(it->begin(), it->end());
        QCryptographicHash day(QCryptographicHash::Sha256);
        for (const QByteArray &form : std::as_const(*it))
            day.addData(form);
        const QByteArray digest = day.result();
        whole.addData(it.key().toUtf8());
        whole.addData(digest);
        days << u"%1:%2:%3"_s.arg(it.key())
                    .arg(it->size())
                    .arg(QString::fromLatin1(digest.first(8).toHex()));
    }
    return QJsonObject{{u"closed_through"_s, through},
                       {u"record_days"_s, days.join(u',')},
                       {u"records_digest"_s, QString::fromLatin1(whole.result().toHex())}};
}

// Drops the triggers that keep closed days as they are, as someone with the file in hand can.
QString dropClosedDayGuards()
{
    return dropTrigger(u"timesheet_closed_insert"_s, u"timesheet"_s)
           + dropTrigger(u"timesheet_closed_update"_s, u"timesheet"_s)
           + dropTrigger(u"timesheet_closed_delete"_s, u"timesheet"_s);
}

} // namespace

class tst_ChangeLog : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void hashInputIsPinned();
    void siteNameInTheChangeLog_data();
    void siteNameInTheChangeLog();
    void insertUpdateDeleteEachLogOneRow();
    void employeeIdChangeIsLoggedUnderTheNewId();
    void rewritingTheSameValuesLogsNothing();
    void passwordChangeNeverLogsThePassword();
    void refusedWriteLeavesNoLogRow();
    void failedLogAppendTakesBackTheChange();
    void logIsAppendOnlyForPlainSql();
    void verifyPassesCleanChain();
    void verifyNamesFirstBadRow_data();
    void verifyNamesFirstBadRow();
    void headHashShowsATruncatedLog();
    void chainHoldsAcrossRollbacksAndOtherConnections();
    void sitesKeepChainsOfTheirOwn();
    void valuesAreWrittenAsQJsonDocumentWritesThem_data();
    void valuesAreWrittenAsQJsonDocumentWritesThem();
    void readFiltersByEmployeeAndPeriodNewestFirst();
    void employeeRowsAreTheSameBehindAndAfterTheIndex_data();
    void employeeRowsAreTheSameBehindAndAfterTheIndex();
    void employeeIndexWaitsForItsStepAndForCommits();

    void closedPeriodRefusesEveryWrite_data();
    void closedPeriodRefusesEveryWrite();
    void closedPeriodHoldsPlainSql_data();
    void closedPeriodHoldsPlainSql();
    void closeAndReopenAreLogged();
    void closeRefusesTodayAndFewerDays();
    void closingDigestsTheDaysItCloses();
    void closedDaysCheckNamesTheFirstDayThatDiffers_data();
    void closedDaysCheckNamesTheFirstDayThatDiffers();
    void closedDaysCheckNamesTheEmployeeTheLogShows_data();
    void closedDaysCheckNamesTheEmployeeTheLogShows();
    void closedDaysCheckSaysWhatNoClosingCovers();
    void closedDaysCheckNoticesThePeriodMovedBehindTheLog();

    void olderDatabaseNeedsUpgrade();
    void upgradeReplacesTheLogsOlderIndexes();
    void upgradeAddsNewerColumns();

private:
    // An employee E1 with three changes: insert, update, update; then a time record: 4 rows.
    void makeChain();
    bool storeEmployee(const QString &id, const QVariantMap &values);

    std::unique_ptr<TempDatabase> mTemp;
    std::unique_ptr<Database> mDb;
    QDateTime mNow{QDate(2008, 3, 5), QTime(7, 5)};
};

void tst_ChangeLog::init()
{
    mNow = QDateTime(QDate(2008, 3, 5), QTime(7, 5));
    mTemp = std::make_unique<TempDatabase>(u"plain"_s);
    QVERIFY(mTemp->isValid());
    mDb = std::make_unique<Database>(u"tst_changelog"_s);
    QVERIFY2(mDb->open(mTemp->path(), mTemp->password()), qPrintable(mDb->errorString()));
    mDb->setChangeClock([this] { return mNow; });
    mDb->setChangeAuthor(u"administrator"_s);
    QCOMPARE(logRows(*mDb), 0);
}

void tst_ChangeLog::cleanup()
{
    mDb.reset();
    mTemp.reset();
}

void tst_ChangeLog::siteNameInTheChangeLog_data()
{
    QTest::addColumn<QString>("site");
    QTest::addColumn<QString>("session");
    QTest::newRow("plain") << u"Northside"_s << u"Northside"_s;
    // Blanks, quotes and the option separator stay in the log; the database server keeps
    // printable ASCII of a connection's name.
    QTest::newRow("awkward") << u"North side; 'B' \\ Zoë"_s << u"North side, 'B' \\ Zo?"_s;
}

void tst_ChangeLog::siteNameInTheChangeLog()
{
    QFETCH(QString, site);
    QFETCH(QString, session);
    Database here(u"tst_changelog_site"_s);
    here.setSiteName(site);
    QVERIFY2(here.open(mTemp->path(), mTemp->password()), qPrintable(here.errorString()));
    here.setChangeClock([this] { return mNow; });
    {
        const ChangeAuthor author(here, u"terminal 10.0.0.7 socket 3"_s);
        Recordset rs(here);
        QVERIFY(rs.openTable(u"employee"_s));
        rs.addNew();
        rs.setValue(u"emp_id"_s, u"S1"_s);
        QVERIFY2(rs.store(), qPrintable(rs.errorString()));
    }
    const QString logged
        = queryValue(here, u"SELECT changed_by FROM change_log ORDER BY seq DESC LIMIT 1"_s)
              .toString();
    if (TestEngine::isPostgres()) {
        // Several sites share the database: each change says where it was made, and the
        // server's own list of sessions too.
        QCOMPARE(logged, u"terminal 10.0.0.7 socket 3 at "_s + site);
        QCOMPARE(queryValue(here,
                            u"SELECT application_name FROM pg_stat_activity WHERE pid = "
                            "pg_backend_pid()"_s)
                     .toString(),
                 session);
    } else {
        // A file serves one site.
        QCOMPARE(logged, u"terminal 10.0.0.7 socket 3"_s);
    }
    // The name is part of what the chain hashes.
    const ChangeLog::Verdict verdict = ChangeLog::verify(here);
    QVERIFY2(verdict.intact(), qPrintable(verdict.problem + verdict.errorString));
}

bool tst_ChangeLog::storeEmployee(const QString &id, const QVariantMap &values)
{
    Recordset rs(*mDb);
    if (!rs.openTable(u"employee"_s, u"emp_id = ?"_s, {id}))
        return false;
    // The query ignores letter case; the row is the one of exactly this ID.
    rs.moveFirst();
    if (!rs.find(u"emp_id"_s, id)) {
        rs.addNew();
        rs.setValue(u"emp_id"_s, id);
    }
    for (auto it = values.begin(); it != values.end(); ++it)
        rs.setValue(it.key(), it.value());
    if (!rs.store()) {
        qWarning("store: %s", qPrintable(rs.errorString()));
        return false;
    }
    return true;
}

void tst_ChangeLog::makeChain()
{
    QVERIFY(storeEmployee(u"E1"_s, {{u"emp_lname"_s, u"Reyes"_s}, {u"reg_wage"_s, u"12.50"_s}}));
    mNow = mNow.addSecs(60);
    QVERIFY(storeEmployee(u"E1"_s, {{u"emp_lname"_s, u"Santos"_s}}));
    mNow = mNow.addSecs(60);
    QVERIFY(storeEmployee(u"E1"_s, {{u"reg_wage"_s, u"13"_s}}));
    Recordset times(*mDb);
    QVERIFY(times.openTable(u"timesheet"_s));
    times.addNew();
    times.setValue(u"emp_id"_s, u"E1"_s);
    times.setValue(u"rsdate"_s, QDate(2008, 3, 5));
    times.setValue(u"in1"_s, u"07:05:00"_s);
    QVERIFY2(times.store(), qPrintable(times.errorString()));
    QCOMPARE(logRows(*mDb), 4);
}

// The hash input is the log's lasting format: a change here makes every existing log fail its
// check. The expected values were worked out apart from this code.
void tst_ChangeLog::hashInputIsPinned()
{
    ChangeLog::Entry first;
    first.seq = 1;
    first.changedAt = u"2008-03-05T07:05:00"_s;
    first.changedBy = u"terminal 10.0.0.7 socket 3"_s;
    first.action = u"update"_s;
    first.table = u"timesheet"_s;
    first.rowKey = 42;
    first.empId = u"Zo\u00eb"_s;
    first.oldValues = uR"({"out1":null})"_s;
    first.newValues = uR"({"out1":"17:00:00"})"_s;
    QCOMPARE(ChangeLog::hashInput(QString(), first).toHex(),
             QByteArray("00000000000000000000000000000000000000000000000000000000000000000000"
                        "00013100000013323030382d30332d30355430373a30353a30300000001a7465726d69"
                        "6e616c2031302e302e302e3720736f636b65742033000000067570646174650000000974"
                        "696d657368656574000000023432000000045a6fc3ab0000000d7b226f757431223a6e75"
                        "6c6c7d000000137b226f757431223a2231373a30303a3030227d"));
    const QString firstHash = ChangeLog::hashOf(QString(), first);
    QCOMPARE(firstHash, u"58a4f4d6598fbb7fa764fe9e1cbef266467d9e6a19e3e4c2a30378609cc861d8"_s);

    ChangeLog::Entry second;
    second.seq = 2;
    second.changedAt = u"2008-03-05T08:00:00"_s;
    second.changedBy = u"administrator"_s;
    second.action = u"update"_s;
    second.table = u"admin"_s;
    second.rowKey = 1;
    second.oldValues = uR"x({"password":"(not shown)"})x"_s;
    second.newValues = uR"x({"password":"(not shown)"})x"_s;
    QCOMPARE(ChangeLog::hashOf(firstHash, second),
             u"2606cf363a011950848c6f84e60eaf79c93c068ce5bfc9c8940c0405d7af9cfc"_s);
}

void tst_ChangeLog::insertUpdateDeleteEachLogOneRow()
{
    makeChain();
    Recordset times(*mDb);
    QVERIFY(times.openTable(u"timesheet"_s));
    times.moveFirst();
    times.setValue(u"out1"_s, u"17:00:00"_s);
    QVERIFY(times.store());
    QVERIFY(times.remove());

    const QList<ChangeLog::Entry> all = entries(*mDb);
    QCOMPARE(all.size(), 6);
    // Newest first.
    const ChangeLog::Entry &deleted = all[0];
    const ChangeLog::Entry &updated = all[1];
    const ChangeLog::Entry &inserted = all[2];
    const ChangeLog::Entry &wage = all[3];
    const ChangeLog::Entry &employee = all[5];

    QCOMPARE(employee.seq, 1);
    QCOMPARE(employee.action, u"insert"_s);
    QCOMPARE(employee.table, u"employee"_s);
    QCOMPARE(employee.empId, QVariant(u"E1"_s));
    QCOMPARE(employee.changedBy, u"administrator"_s);
    QCOMPARE(employee.changedAt, u"2008-03-05T07:05:00"_s);
    QCOMPARE(object(employee.oldValues), QJsonObject());
    QCOMPARE(
        object(employee.newValues),
        (QJsonObject{{u"emp_id"_s, u"E1"_s}, {u"emp_lname"_s, u"Reyes"_s}, {u"reg_wage"_s, 12.5}}));

    QCOMPARE(wage.action, u"update"_s);
    QCOMPARE(wage.changedAt, u"2008-03-05T07:07:00"_s);
    QCOMPARE(object(wage.oldValues), (QJsonObject{{u"reg_wage"_s, 12.5}}));
    QCOMPARE(object(wage.newValues), (QJsonObject{{u"reg_wage"_s, 13}}));

    QCOMPARE(inserted.table, u"timesheet"_s);
    QCOMPARE(object(inserted.newValues),
             (QJsonObject{{u"emp_id"_s, u"E1"_s},
                          {u"rsdate"_s, u"2008-03-05"_s},
                          {u"in1"_s, u"07:05:00"_s}}));

    QCOMPARE(updated.action, u"update"_s);
    QCOMPARE(updated.rowKey, inserted.rowKey);
    QCOMPARE(updated.empId, QVariant(u"E1"_s));
    QCOMPARE(object(updated.oldValues), (QJsonObject{{u"out1"_s, QJsonValue::Null}}));
    QCOMPARE(object(updated.newValues), (QJsonObject{{u"out1"_s, u"17:00:00"_s}}));

    QCOMPARE(deleted.action, u"delete"_s);
    QCOMPARE(deleted.rowKey, inserted.rowKey);
    QCOMPARE(object(deleted.oldValues),
             (QJsonObject{{u"emp_id"_s, u"E1"_s},
                          {u"rsdate"_s, u"2008-03-05"_s},
                          {u"in1"_s, u"07:05:00"_s},
                          {u"out1"_s, u"17:00:00"_s}}));
    QCOMPARE(object(deleted.newValues), QJsonObject());

    QVERIFY(ChangeLog::verify(*mDb).intact());
}

void tst_ChangeLog::employeeIdChangeIsLoggedUnderTheNewId()
{
    QVERIFY(storeEmployee(u"A12"_s, {{u"emp_lname"_s, u"Cruz"_s}}));
    QVERIFY(storeEmployee(u"A12"_s, {{u"emp_id"_s, u"B7"_s}}));
    const QList<ChangeLog::Entry> all = entries(*mDb);
    QCOMPARE(all.size(), 2);
    QCOMPARE(all[0].empId, QVariant(u"B7"_s));
    QCOMPARE(object(all[0].oldValues), (QJsonObject{{u"emp_id"_s, u"A12"_s}}));
    QCOMPARE(object(all[0].newValues), (QJsonObject{{u"emp_id"_s, u"B7"_s}}));
}

void tst_ChangeLog::rewritingTheSameValuesLogsNothing()
{
    QVERIFY(storeEmployee(u"E1"_s, {{u"emp_lname"_s, u"Reyes"_s}}));
    QVERIFY(storeEmployee(u"E1"_s, {{u"emp_lname"_s, u"Reyes"_s}, {u"emp_id"_s, u"E1"_s}}));
    QCOMPARE(logRows(*mDb), 1);
    // Another letter case is another value, though the database compares without it.
    QVERIFY(storeEmployee(u"E1"_s, {{u"emp_lname"_s, u"REYES"_s}}));
    QCOMPARE(logRows(*mDb), 2);
}

void tst_ChangeLog::passwordChangeNeverLogsThePassword()
{
    Recordset admin(*mDb);
    QVERIFY(admin.openTable(u"admin"_s));
    admin.moveFirst();
    admin.setValue(u"password"_s, u"hunter2"_s);
    QVERIFY(admin.store());
    const QList<ChangeLog::Entry> all = entries(*mDb);
    QCOMPARE(all.size(), 1);
    QCOMPARE(all[0].table, u"admin"_s);
    QCOMPARE(all[0].empId, QVariant());
    QCOMPARE(object(all[0].oldValues), (QJsonObject{{u"password"_s, u"(not shown)"_s}}));
    QCOMPARE(object(all[0].newValues), (QJsonObject{{u"password"_s, u"(not shown)"_s}}));
    // Neither the old nor the new password is anywhere in the row.
    const QList<QVariantList> rows = queryRows(*mDb, u"SELECT * FROM change_log"_s);
    QCOMPARE(rows.size(), 1);
    for (const QVariant &value : rows.constFirst()) {
        QVERIFY(!value.toString().contains(u"hunter2"_s));
        QVERIFY(!value.toString().contains(u"plain"_s));
    }
}

void tst_ChangeLog::refusedWriteLeavesNoLogRow()
{
    QVERIFY(storeEmployee(u"E1"_s, {{u"emp_lname"_s, u"Reyes"_s}}));
    Recordset stale(*mDb);
    QVERIFY(stale.openTable(u"employee"_s));
    stale.moveFirst();
    // Changed by another window after this one read it: the optimistic lock refuses.
    QVERIFY(storeEmployee(u"E1"_s, {{u"emp_lname"_s, u"Santos"_s}}));
    stale.setValue(u"emp_lname"_s, u"Other"_s);
    QVERIFY(!stale.store());
    QCOMPARE(logRows(*mDb), 2);
    QCOMPARE(queryValue(*mDb, u"SELECT emp_lname FROM employee"_s).toString(), u"Santos"_s);
    QVERIFY(ChangeLog::verify(*mDb).intact());
}

void tst_ChangeLog::failedLogAppendTakesBackTheChange()
{
    QVERIFY(storeEmployee(u"E1"_s, {{u"emp_lname"_s, u"Reyes"_s}}));
    // The log refuses a row (a full disk would do the same); the change must go with it.
    QCOMPARE(TestEngine::execBehindTheProgram(
                 mTemp->path(),
                 TestEngine::isPostgres()
                     ? u"CREATE FUNCTION refuse() RETURNS trigger LANGUAGE plpgsql AS $$ "
                       "BEGIN RAISE EXCEPTION 'log full'; END $$; CREATE TRIGGER refuse "
                       "BEFORE INSERT ON change_log FOR EACH ROW EXECUTE FUNCTION refuse()"_s
                     : u"CREATE TRIGGER refuse BEFORE INSERT ON change_log "
                       "BEGIN SELECT RAISE(ABORT, 'log full'); END"_s),
             QString());
    Recordset rs(*mDb);
    QVERIFY(rs.openTable(u"employee"_s));
    rs.moveFirst();
    rs.setValue(u"emp_lname"_s, u"Santos"_s);
    QVERIFY(!rs.store());
    QVERIFY2(rs.errorString().contains(u"log full"_s), qPrintable(rs.errorString()));
    QCOMPARE(queryValue(*mDb, u"SELECT emp_lname FROM employee"_s).toString(), u"Reyes"_s);
    QVERIFY(!rs.remove());
    QCOMPARE(queryValue(*mDb, u"SELECT count(*) FROM employee"_s).toInt(), 1);
    rs.addNew();
    rs.setValue(u"emp_id"_s, u"E2"_s);
    QVERIFY(!rs.store());
    QCOMPARE(queryValue(*mDb, u"SELECT count(*) FROM employee"_s).toInt(), 1);
    QCOMPARE(logRows(*mDb), 1);
    // Nothing is left half-open: the next change goes through once the log takes rows again.
    QCOMPARE(
        TestEngine::execBehindTheProgram(mTemp->path(), dropTrigger(u"refuse"_s, u"change_log"_s)),
        QString());
    rs.cancelUpdate();
    rs.moveFirst();
    rs.setValue(u"emp_lname"_s, u"Santos"_s);
    QVERIFY2(rs.store(), qPrintable(rs.errorString()));
    QCOMPARE(logRows(*mDb), 2);
}

void tst_ChangeLog::logIsAppendOnlyForPlainSql()
{
    makeChain();
    QVERIFY(TestEngine::execBehindTheProgram(
                mTemp->path(), u"UPDATE change_log SET changed_by = 'x' WHERE seq = 2"_s)
                .contains(u"append-only"_s));
    QVERIFY(
        TestEngine::execBehindTheProgram(mTemp->path(), u"DELETE FROM change_log WHERE seq = 4"_s)
            .contains(u"append-only"_s));
    QCOMPARE(logRows(*mDb), 4);
}

void tst_ChangeLog::verifyPassesCleanChain()
{
    const ChangeLog::Verdict empty = ChangeLog::verify(*mDb);
    QVERIFY(empty.intact());
    QCOMPARE(empty.rows, 0);
    QCOMPARE(empty.headSeq, 0);

    makeChain();
    const ChangeLog::Verdict verdict = ChangeLog::verify(*mDb);
    QVERIFY(verdict.intact());
    QCOMPARE(verdict.rows, 4);
    QCOMPARE(verdict.headSeq, 4);
    QCOMPARE(verdict.headHash,
             queryValue(*mDb, u"SELECT hash FROM change_log WHERE seq = 4"_s).toString());
    QCOMPARE(verdict.headHash.size(), 64);
}

void tst_ChangeLog::verifyNamesFirstBadRow_data()
{
    QTest::addColumn<QString>("sql");
    QTest::addColumn<bool>("forgeHash");
    QTest::addColumn<qint64>("firstBad");

    const QString unguard = dropTrigger(u"change_log_no_update"_s, u"change_log"_s)
                            + dropTrigger(u"change_log_no_delete"_s, u"change_log"_s);
    // Where sites keep chains of their own, a row's place in its chain is what is hashed: a
    // forger moves and numbers that as well, and puts rows into the chain of the others.
    const bool chains = TestEngine::isPostgres();
    const QString chainColumns = chains ? u", chain, chain_seq"_s : QString();
    auto chainValues = [chains](int seq) {
        return chains ? u", (SELECT chain FROM change_log WHERE seq = 1), %1"_s.arg(seq)
                      : QString();
    };
    const QString columns = u"seq, changed_at, changed_by, action, table_name, row_key, emp_id, "
                            "old_values, new_values, hash"_s
                            + chainColumns;
    // Makes room at seq 2 by moving rows 2.. up one.
    const QString makeRoom = u"UPDATE change_log SET seq = -seq%1 WHERE seq >= 2; "
                             "UPDATE change_log SET seq = 1 - seq%2 WHERE seq < 0; "_s.arg(
                                 chains ? u", chain_seq = -chain_seq"_s : QString(),
                                 chains ? u", chain_seq = 1 - chain_seq"_s : QString());
    const QString row2
        = u"INSERT INTO change_log (%2) VALUES (2, '2008-03-05T07:05:30', 'administrator', "
          "'update', 'employee', 1, 'E1', '{\"emp_lname\":\"Reyes\"}', "
          "'{\"emp_lname\":\"Ghost\"}', '%1'%3)"_s.arg(u"%1"_s, columns, chainValues(2));

    QTest::newRow("value edited")
        << unguard + u"UPDATE change_log SET new_values = '{\"reg_wage\":99}' WHERE seq = 3"_s
        << false << qint64(3);
    QTest::newRow("author edited")
        << unguard + u"UPDATE change_log SET changed_by = 'clock window' WHERE seq = 2"_s << false
        << qint64(2);
    QTest::newRow("first row edited")
        << unguard + u"UPDATE change_log SET changed_at = '2008-03-04T07:05:00' WHERE seq = 1"_s
        << false << qint64(1);
    QTest::newRow("hash edited") << unguard
                                        + u"UPDATE change_log SET hash = '%1' WHERE seq = 2"_s.arg(
                                            QString(64, u'0'))
                                 << false << qint64(2);
    QTest::newRow("row deleted") << unguard + u"DELETE FROM change_log WHERE seq = 2"_s << false
                                 << qint64(2);
    QTest::newRow("row deleted, rest renumbered")
        << unguard
               + u"DELETE FROM change_log WHERE seq = 2; "
                 "UPDATE change_log SET seq = seq - 1%1 WHERE seq > 2"_s.arg(
                     chains ? u", chain_seq = chain_seq - 1"_s : QString())
        << false << qint64(2);
    QTest::newRow("row inserted with a made-up hash")
        << unguard + makeRoom + row2.arg(QString(64, u'a')) << false << qint64(2);
    // Whoever knows the hash input can make the inserted row itself match; the row after it
    // still names its old predecessor.
    QTest::newRow("row inserted with a correct hash")
        << unguard + makeRoom + row2 << true << qint64(3);
    QTest::newRow("row appended with a made-up hash")
        << u"INSERT INTO change_log (%2) VALUES (5, '2008-03-06T00:00:00', 'administrator', "
           "'delete', 'employee', 1, 'E1', '{}', '{}', '%1'%3)"_s.arg(
               QString(64, u'b'), columns, chainValues(5))
        << false << qint64(5);
}

void tst_ChangeLog::verifyNamesFirstBadRow()
{
    QFETCH(QString, sql);
    QFETCH(bool, forgeHash);
    QFETCH(qint64, firstBad);
    makeChain();
    if (forgeHash) {
        ChangeLog::Entry forged;
        forged.seq = 2;
        forged.changedAt = u"2008-03-05T07:05:30"_s;
        forged.changedBy = u"administrator"_s;
        forged.action = u"update"_s;
        forged.table = u"employee"_s;
        forged.rowKey = 1;
        forged.empId = u"E1"_s;
        forged.oldValues = uR"({"emp_lname":"Reyes"})"_s;
        forged.newValues = uR"({"emp_lname":"Ghost"})"_s;
        const QString previous
            = queryValue(*mDb, u"SELECT hash FROM change_log WHERE seq = 1"_s).toString();
        sql = sql.arg(ChangeLog::hashOf(previous, forged));
    }
    QCOMPARE(TestEngine::execBehindTheProgram(mTemp->path(), sql), QString());
    const ChangeLog::Verdict verdict = ChangeLog::verify(*mDb);
    QVERIFY(verdict.readable);
    QVERIFY(!verdict.intact());
    QCOMPARE(verdict.firstBad, firstBad);
    QVERIFY(verdict.problem.contains(QString::number(firstBad)));
}

void tst_ChangeLog::headHashShowsATruncatedLog()
{
    makeChain();
    const ChangeLog::Verdict before = ChangeLog::verify(*mDb);
    QVERIFY(ChangeLog::verify(*mDb, before.headHash).expectedFound);
    // Upper case and blanks around a hash copied by hand still match.
    QVERIFY(ChangeLog::verify(*mDb, u" "_s + before.headHash.toUpper() + u"\n"_s).expectedFound);

    // A log that grew still holds the hash written down earlier.
    QVERIFY(storeEmployee(u"E1"_s, {{u"emp_lname"_s, u"Lim"_s}}));
    QVERIFY(ChangeLog::verify(*mDb, before.headHash).expectedFound);

    // Cut back to three rows, the chain that is left is whole; only the head kept elsewhere
    // shows what happened.
    QCOMPARE(
        TestEngine::execBehindTheProgram(mTemp->path(),
                                         dropTrigger(u"change_log_no_delete"_s, u"change_log"_s)
                                             + u"DELETE FROM change_log WHERE seq >= 4"_s),
        QString());
    const ChangeLog::Verdict after = ChangeLog::verify(*mDb, before.headHash);
    QVERIFY(after.intact());
    QCOMPARE(after.headSeq, 3);
    QVERIFY(!after.expectedFound);
}

// Within a transaction the log's head is known without reading it; a rolled-back savepoint or
// transaction, and rows another connection appends between transactions, must not leave a gap
// or a wrong link.
void tst_ChangeLog::chainHoldsAcrossRollbacksAndOtherConnections()
{
    {
        Transaction transaction(*mDb);
        QVERIFY(transaction.isActive());
        QVERIFY(storeEmployee(u"E1"_s, {{u"emp_lname"_s, u"Reyes"_s}}));
        {
            Savepoint failed(*mDb, u"failed"_s);
            QVERIFY(storeEmployee(u"E2"_s, {{u"emp_lname"_s, u"Gone"_s}}));
            QVERIFY(storeEmployee(u"E2"_s, {{u"emp_lname"_s, u"Gone too"_s}}));
            failed.rollback();
        }
        QVERIFY(storeEmployee(u"E3"_s, {{u"emp_lname"_s, u"Cruz"_s}}));
        QVERIFY(transaction.commit());
    }
    QCOMPARE(logRows(*mDb), 2);
    {
        Transaction undone(*mDb);
        QVERIFY(storeEmployee(u"E4"_s, {{u"emp_lname"_s, u"Undone"_s}}));
        undone.rollback();
    }
    Database other(u"tst_changelog_other"_s);
    QVERIFY2(other.open(mTemp->path(), mTemp->password()), qPrintable(other.errorString()));
    other.setChangeAuthor(u"command line"_s);
    for (int i = 0; i < 2; ++i) {
        Recordset rs(other);
        QVERIFY(rs.openTable(u"employee"_s));
        rs.addNew();
        rs.setValue(u"emp_id"_s, u"X%1"_s.arg(i));
        QVERIFY2(rs.store(), qPrintable(rs.errorString()));
        // This connection writes between the other's transactions, in one of its own too.
        Transaction transaction(*mDb);
        QVERIFY(storeEmployee(u"E1"_s, {{u"emp_lname"_s, u"Lim%1"_s.arg(i)}}));
        QVERIFY(transaction.commit());
    }
    QVERIFY(storeEmployee(u"E1"_s, {{u"emp_lname"_s, u"Santos"_s}}));
    other.close();

    const ChangeLog::Verdict verdict = ChangeLog::verify(*mDb);
    QVERIFY2(verdict.intact(), qPrintable(verdict.problem));
    QCOMPARE(verdict.rows, 7);
    const QList<ChangeLog::Entry> all = entries(*mDb);
    QStringList authors;
    for (const ChangeLog::Entry &entry : all)
        authors.prepend(entry.changedBy);
    QCOMPARE(authors,
             (QStringList{u"administrator"_s,
                          u"administrator"_s,
                          u"command line"_s,
                          u"administrator"_s,
                          u"command line"_s,
                          u"administrator"_s,
                          u"administrator"_s}));
    QCOMPARE(queryValue(*mDb, u"SELECT count(*) FROM employee WHERE emp_id IN ('E2', 'E4')"_s),
             QVariant(0));
}

// Sites sharing a database each append to a chain of their own: one site's open change does
// not hold another's, and every chain is checked on its own, its head kept apart.
void tst_ChangeLog::sitesKeepChainsOfTheirOwn()
{
    if (!TestEngine::isPostgres())
        QSKIP("a file serves one site");
    auto openSite = [this](Database &db, const QString &site) {
        db.setSiteName(site);
        if (!db.open(mTemp->path(), mTemp->password()))
            return false;
        db.setChangeClock([this] { return mNow; });
        db.setChangeAuthor(u"administrator"_s);
        return true;
    };
    auto store = [](Database &db, const QString &id, const QString &lastName) {
        Recordset rs(db);
        if (!rs.openTable(u"employee"_s, u"emp_id = ?"_s, {id}))
            return false;
        if (rs.count() == 0) {
            rs.addNew();
            rs.setValue(u"emp_id"_s, id);
        } else {
            rs.moveFirst();
        }
        rs.setValue(u"emp_lname"_s, lastName);
        if (!rs.store()) {
            qWarning("store: %s", qPrintable(rs.errorString()));
            return false;
        }
        return true;
    };
    Database north(u"tst_changelog_north"_s);
    Database south(u"tst_changelog_south"_s);
    QVERIFY2(openSite(north, u"North"_s), qPrintable(north.errorString()));
    QVERIFY2(openSite(south, u"South"_s), qPrintable(south.errorString()));
    {
        // North's change stays open while South changes and commits twice: South neither
        // waits for it nor makes the database end North's session for idling too long.
        Transaction open(north);
        QVERIFY(open.isActive());
        QVERIFY(store(north, u"N1"_s, u"Reyes"_s));
        QVERIFY(store(south, u"S1"_s, u"Cruz"_s));
        QVERIFY(store(south, u"S1"_s, u"Lim"_s));
        QVERIFY2(open.commit(), qPrintable(open.errorString()));
    }
    QCOMPARE(queryValue(north, u"SELECT count(*) FROM employee"_s), QVariant(2));

    const ChangeLog::Verdict verdict = ChangeLog::verify(north);
    QVERIFY2(verdict.intact(), qPrintable(verdict.problem + verdict.errorString));
    QCOMPARE(verdict.rows, 3);
    QCOMPARE(verdict.chains.size(), 2);
    QCOMPARE(verdict.chains[0].name, u"North"_s);
    QCOMPARE(verdict.chains[0].rows, 1);
    QCOMPARE(verdict.chains[1].name, u"South"_s);
    QCOMPARE(verdict.chains[1].headSeq, 2);
    // South's last change is the newest row of the log.
    QCOMPARE(verdict.headHash, verdict.chains[1].headHash);
    const QString heads = verdict.chains[0].headHash + u","_s + verdict.chains[1].headHash;
    QVERIFY(ChangeLog::verify(north, heads).expectedFound);

    // A row moved from one site's chain into the other's breaks the chain it went to.
    const QString unguard = dropTrigger(u"change_log_no_update"_s, u"change_log"_s)
                            + dropTrigger(u"change_log_no_delete"_s, u"change_log"_s);
    QCOMPARE(TestEngine::execBehindTheProgram(
                 mTemp->path(),
                 unguard
                     + u"UPDATE change_log SET chain = 'North' WHERE chain = 'South' AND "
                       "chain_seq = 2"_s),
             QString());
    ChangeLog::Verdict moved = ChangeLog::verify(north);
    QVERIFY(!moved.intact());
    QCOMPARE(moved.badChain, u"North"_s);
    QCOMPARE(moved.firstBad, 2);

    // Gone altogether, it leaves both chains whole: only South's head kept elsewhere shows it.
    QCOMPARE(TestEngine::execBehindTheProgram(mTemp->path(),
                                              u"DELETE FROM change_log WHERE chain = 'North' AND "
                                              "chain_seq = 2"_s),
             QString());
    const ChangeLog::Verdict cut = ChangeLog::verify(north, heads);
    QVERIFY2(cut.intact(), qPrintable(cut.problem));
    QVERIFY(!cut.expectedFound);
    QCOMPARE(cut.missingExpected, QStringList{verdict.chains[1].headHash});
}

// The log's values are JSON that any reader parses; written by hand for speed, they stay the
// very bytes QJsonDocument would write.
void tst_ChangeLog::valuesAreWrittenAsQJsonDocumentWritesThem_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::newRow("null") << QVariant();
    QTest::newRow("empty text") << QVariant(u""_s);
    QTest::newRow("time") << QVariant(u"17:00:00"_s);
    QTest::newRow("quote and backslash") << QVariant(u"a\"b\\c"_s);
    QTest::newRow("controls") << QVariant(u"\b\f\n\r\t\x01\x1f\x7f end"_s);
    QTest::newRow("accents") << QVariant(u"Zo\u00eb M\u00fcller \u0160imon"_s);
    QTest::newRow("three-byte") << QVariant(u"\u20ac \u65e5\u672c \u2028"_s);
    QTest::newRow("four-byte") << QVariant(QString::fromUcs4(U"\U0001F600 ok"));
    QTest::newRow("lone high surrogate") << QVariant(QString(QChar(0xd800)) + u"x"_s);
    QTest::newRow("lone low surrogate") << QVariant(QString(QChar(0xdc00)));
    QTest::newRow("whole number") << QVariant(13.0);
    QTest::newRow("wage") << QVariant(12.5);
    QTest::newRow("tenth") << QVariant(0.1);
    QTest::newRow("negative") << QVariant(-7.25);
    QTest::newRow("large") << QVariant(1e20);
    QTest::newRow("tiny") << QVariant(1e-7);
    QTest::newRow("integer") << QVariant(2147483647);
    QTest::newRow("negative integer") << QVariant(qint64(-42));
}

void tst_ChangeLog::valuesAreWrittenAsQJsonDocumentWritesThem()
{
    QFETCH(QVariant, value);
    // Two columns given out of order: the object lists them by name.
    const ChangeLog::Fields fields{{u"out1"_s, value}, {u"emp_id"_s, u"E1"_s}};
    const QJsonObject object{{u"out1"_s, QJsonValue::fromVariant(value)}, {u"emp_id"_s, u"E1"_s}};
    QCOMPARE(ChangeLog::valuesText(u"timesheet"_s, fields).toUtf8(),
             QJsonDocument(object).toJson(QJsonDocument::Compact));
}

void tst_ChangeLog::readFiltersByEmployeeAndPeriodNewestFirst()
{
    QVERIFY(storeEmployee(u"E1"_s, {{u"emp_lname"_s, u"Reyes"_s}}));
    mNow = QDateTime(QDate(2008, 3, 6), QTime(23, 59, 59));
    QVERIFY(storeEmployee(u"e1"_s, {{u"emp_lname"_s, u"Lower"_s}}));
    mNow = QDateTime(QDate(2008, 3, 7), QTime(0, 0));
    QVERIFY(storeEmployee(u"E1"_s, {{u"emp_lname"_s, u"Santos"_s}}));

    // Letter case counts in an ID; E1 and e1 are different employees to the log.
    QList<ChangeLog::Entry> e1 = entries(*mDb, {u"E1"_s, {}, {}});
    QCOMPARE(e1.size(), 2);
    QVERIFY(e1[0].seq > e1[1].seq);
    // The last day of the period counts up to its last second.
    QList<ChangeLog::Entry> inPeriod
        = entries(*mDb, {QString(), QDate(2008, 3, 6), QDate(2008, 3, 6)});
    QCOMPARE(inPeriod.size(), 1);
    QCOMPARE(inPeriod[0].empId, QVariant(u"e1"_s));
    QCOMPARE(entries(*mDb, {u"E1"_s, QDate(2008, 3, 7), {}}).size(), 1);
    QCOMPARE(entries(*mDb, {u"E1"_s, {}, QDate(2008, 3, 4)}).size(), 0);
    // Only what was appended after a row, with the other conditions.
    const QList<ChangeLog::Entry> after = entries(*mDb, {u"E1"_s, {}, {}, e1[1].seq});
    QCOMPARE(after.size(), 1);
    QCOMPARE(after[0].seq, e1[0].seq);
    QCOMPARE(entries(*mDb, {QString(), {}, {}, e1[1].seq}).size(), 2);
    QCOMPARE(entries(*mDb, {QString(), {}, {}, e1[0].seq}).size(), 0);
}

void tst_ChangeLog::employeeRowsAreTheSameBehindAndAfterTheIndex_data()
{
    // After which rounds of changes the employee index is brought up to the log.
    QTest::addColumn<QList<int>>("indexedAfter");
    QTest::newRow("never") << QList<int>{};
    QTest::newRow("part way") << QList<int>{2};
    QTest::newRow("in steps") << QList<int>{0, 3};
    QTest::newRow("to the end") << QList<int>{5};
}

void tst_ChangeLog::employeeRowsAreTheSameBehindAndAfterTheIndex()
{
    QFETCH(QList<int>, indexedAfter);
    QString error;
    for (int round = 0; round <= 5; ++round) {
        mNow = QDateTime(QDate(2008, 3, 5).addDays(round), QTime(7, 5));
        QVERIFY(storeEmployee(u"E1"_s, {{u"emp_lname"_s, u"Reyes%1"_s.arg(round)}}));
        QVERIFY(storeEmployee(u"e1"_s, {{u"emp_lname"_s, u"Lower%1"_s.arg(round)}}));
        QVERIFY(storeEmployee(u"E2"_s, {{u"emp_lname"_s, u"Other%1"_s.arg(round)}}));
        // A row that names no employee.
        QVERIFY2(ClosedPeriod::close(*mDb, QDate(2008, 2, 1).addDays(round), &error),
                 qPrintable(error));
        if (indexedAfter.contains(round))
            QVERIFY2(ChangeLog::indexEmployees(*mDb, 1, &error), qPrintable(error));
    }
    const QList<ChangeLog::Entry> all = entries(*mDb);
    QCOMPARE(all.size(), 24);
    if (!TestEngine::isPostgres()) {
        const qint64 indexed = indexedAfter.isEmpty() ? 0 : 3 * (indexedAfter.last() + 1);
        QCOMPARE(queryValue(*mDb, u"SELECT count(*) FROM change_log_employee"_s).toLongLong(),
                 indexed);
    }

    const QList<ChangeLog::Filter> filters{
        {u"E1"_s, {}, {}},
        {u"e1"_s, {}, {}},
        {u"E2"_s, QDate(2008, 3, 6), QDate(2008, 3, 8)},
        {u"E1"_s, {}, {}, all[10].seq},
        {u"E1"_s, QDate(2008, 3, 9), {}, all[20].seq},
        {u"nobody"_s, {}, {}},
    };
    for (const ChangeLog::Filter &filter : filters) {
        QList<qint64> expected;
        for (const ChangeLog::Entry &e : all) {
            const QDate day = QDate::fromString(e.changedAt.left(10), Qt::ISODate);
            if (e.empId.toString() == filter.empId && !e.empId.isNull()
                && (!filter.from.isValid() || day >= filter.from)
                && (!filter.to.isValid() || day <= filter.to) && e.seq > filter.afterSeq)
                expected << e.seq;
        }
        QList<qint64> got;
        for (const ChangeLog::Entry &e : entries(*mDb, filter))
            got << e.seq;
        QCOMPARE(got, expected);
    }

    // A reader that wants no more is not handed more, on either side of the index's end.
    QList<qint64> newest;
    QVERIFY(ChangeLog::read(
        *mDb,
        {u"E1"_s, {}, {}},
        [&newest](const ChangeLog::Entry &e) {
            newest << e.seq;
            return newest.size() < 4;
        },
        &error));
    QCOMPARE(newest.size(), 4);
    QCOMPARE(newest, (QList<qint64>{all[3].seq, all[7].seq, all[11].seq, all[15].seq}));
}

void tst_ChangeLog::employeeIndexWaitsForItsStepAndForCommits()
{
    if (TestEngine::isPostgres())
        QSKIP("PostgreSQL indexes the log's emp_id column itself");
    auto indexed = [this] {
        return queryValue(*mDb, u"SELECT count(*) FROM change_log_employee"_s).toLongLong();
    };
    QString error;
    for (int i = 0; i < 5; ++i)
        QVERIFY(storeEmployee(u"E%1"_s.arg(i), {{u"emp_lname"_s, u"Reyes"_s}}));
    QVERIFY2(ChangeLog::indexEmployees(*mDb, 6, &error), qPrintable(error));
    QCOMPARE(indexed(), 0);
    QVERIFY2(ChangeLog::indexEmployees(*mDb, 5, &error), qPrintable(error));
    QCOMPARE(indexed(), 5);

    {
        // Rows that a rollback may still take back are not indexed.
        Transaction transaction(*mDb);
        QVERIFY(transaction.isActive());
        QVERIFY(storeEmployee(u"E9"_s, {{u"emp_lname"_s, u"Later"_s}}));
        QVERIFY2(ChangeLog::indexEmployees(*mDb, 1, &error), qPrintable(error));
        QCOMPARE(indexed(), 5);
    }
    QCOMPARE(logRows(*mDb), 5);

    // Another program holding the write lock is no failure: the next call does the work.
    QVERIFY(storeEmployee(u"E9"_s, {{u"emp_lname"_s, u"Later"_s}}));
    Database other(u"other"_s);
    QVERIFY(other.open(mTemp->path(), mTemp->password()));
    QVERIFY(execSql(other, u"BEGIN IMMEDIATE"_s));
    QVERIFY2(ChangeLog::indexEmployees(*mDb, 1, &error), qPrintable(error));
    QCOMPARE(indexed(), 5);
    QVERIFY(execSql(other, u"ROLLBACK"_s));
    QVERIFY2(ChangeLog::indexEmployees(*mDb, 1, &error), qPrintable(error));
    QCOMPARE(indexed(), 6);
    QCOMPARE(queryValue(*mDb, u"SELECT emp_id FROM change_log_employee ORDER BY seq DESC"_s),
             QVariant(u"E9"_s));
    // The connection waits for the disk again on its next commit.
    QCOMPARE(queryValue(*mDb, u"PRAGMA synchronous"_s).toInt(), 2);
}

void tst_ChangeLog::closedPeriodRefusesEveryWrite_data()
{
    QTest::addColumn<QString>("what");
    QTest::newRow("insert") << u"insert"_s;
    QTest::newRow("update") << u"update"_s;
    QTest::newRow("delete") << u"delete"_s;
    QTest::newRow("move in") << u"move in"_s;
    QTest::newRow("move out") << u"move out"_s;
}

void tst_ChangeLog::closedPeriodRefusesEveryWrite()
{
    QFETCH(QString, what);
    QVERIFY(addTimesheet(*mDb, u"E1"_s, QDate(2008, 3, 1), {u"08:00:00"_s}));
    QVERIFY(addTimesheet(*mDb, u"E1"_s, QDate(2008, 3, 3), {u"08:00:00"_s}));
    QString error;
    QVERIFY2(ClosedPeriod::close(*mDb, QDate(2008, 3, 2), &error), qPrintable(error));
    const qint64 logged = logRows(*mDb);

    Recordset rs(*mDb);
    QVERIFY(rs.openTable(u"timesheet"_s));
    rs.moveFirst();
    if (what == u"move in")
        rs.moveNext(); // the record of 3 March
    bool ok = true;
    if (what == u"insert") {
        rs.addNew();
        rs.setValue(u"emp_id"_s, u"E1"_s);
        rs.setValue(u"rsdate"_s, u"02/03/2008"_s);
        ok = rs.store();
    } else if (what == u"update") {
        rs.setValue(u"out1"_s, u"17:00:00"_s);
        ok = rs.store();
    } else if (what == u"delete") {
        ok = rs.remove();
    } else if (what == u"move in") {
        rs.setValue(u"rsdate"_s, u"02/03/2008"_s);
        ok = rs.store();
    } else {
        rs.setValue(u"rsdate"_s, u"04/03/2008"_s);
        ok = rs.store();
    }
    QVERIFY(!ok);
    QCOMPARE(rs.errorString(),
             u"The pay period is closed through 02/03/2008: time records of that day and before "
             "cannot be added, changed or deleted."_s);
    QCOMPARE(logRows(*mDb), logged);
    QCOMPARE(queryRows(*mDb, u"SELECT rsdate, out1 FROM timesheet ORDER BY rsdate"_s),
             (QList<QVariantList>{{u"2008-03-01"_s, QVariant()}, {u"2008-03-03"_s, QVariant()}}));

    // A record of an open day is written as ever, and a reopened period takes the change.
    Recordset open(*mDb);
    QVERIFY(open.openTable(u"timesheet"_s, u"rsdate = ?"_s, {QDate(2008, 3, 3)}));
    open.moveFirst();
    open.setValue(u"out1"_s, u"17:00:00"_s);
    QVERIFY2(open.store(), qPrintable(open.errorString()));
    QVERIFY(ClosedPeriod::reopen(*mDb, &error));
    rs.cancelUpdate();
    QVERIFY(rs.openTable(u"timesheet"_s, u"rsdate = ?"_s, {QDate(2008, 3, 1)}));
    rs.moveFirst();
    QVERIFY2(rs.remove(), qPrintable(rs.errorString()));
}

void tst_ChangeLog::closedPeriodHoldsPlainSql_data()
{
    QTest::addColumn<QString>("sql");
    QTest::addColumn<bool>("refused");
    QTest::newRow("insert")
        << u"INSERT INTO timesheet (emp_id, rsdate) VALUES ('E1', '2008-03-02')"_s << true;
    QTest::newRow("update") << u"UPDATE timesheet SET in1 = '09:00:00'"_s << true;
    QTest::newRow("delete") << u"DELETE FROM timesheet"_s << true;
    QTest::newRow("move in")
        << u"UPDATE timesheet SET rsdate = '2008-02-28' WHERE rsdate = '2008-03-03'"_s << true;
    QTest::newRow("open day")
        << u"UPDATE timesheet SET in1 = '09:00:00' WHERE rsdate > '2008-03-02'"_s << false;
    QTest::newRow("insert open day")
        << u"INSERT INTO timesheet (emp_id, rsdate) VALUES ('E1', '2008-03-04')"_s << false;
}

void tst_ChangeLog::closedPeriodHoldsPlainSql()
{
    QFETCH(QString, sql);
    QFETCH(bool, refused);
    QVERIFY(addTimesheet(*mDb, u"E1"_s, QDate(2008, 3, 1), {u"08:00:00"_s}));
    QVERIFY(addTimesheet(*mDb, u"E1"_s, QDate(2008, 3, 3), {u"08:00:00"_s}));
    QString error;
    QVERIFY(ClosedPeriod::close(*mDb, QDate(2008, 3, 2), &error));
    const QList<QVariantList> before = queryRows(*mDb, u"SELECT * FROM timesheet"_s);
    const QString result = TestEngine::execBehindTheProgram(mTemp->path(), sql);
    if (refused) {
        QVERIFY2(result.contains(QLatin1String(Schema::Log::ClosedPeriodMarker)),
                 qPrintable(result));
        QCOMPARE(queryRows(*mDb, u"SELECT * FROM timesheet"_s), before);
    } else {
        QCOMPARE(result, QString());
    }
}

void tst_ChangeLog::closeAndReopenAreLogged()
{
    mDb->setChangeAuthor(u"command line"_s);
    QString error;
    QDate day;
    QVERIFY(ClosedPeriod::closedThrough(*mDb, &day, &error));
    QVERIFY(day.isNull());
    QVERIFY(ClosedPeriod::close(*mDb, QDate(2008, 2, 29), &error));
    QVERIFY(ClosedPeriod::close(*mDb, QDate(2008, 2, 29), &error)); // no change, no row
    QVERIFY(ClosedPeriod::close(*mDb, QDate(2008, 3, 4), &error));
    QVERIFY(ClosedPeriod::closedThrough(*mDb, &day, &error));
    QCOMPARE(day, QDate(2008, 3, 4));
    QVERIFY(ClosedPeriod::reopen(*mDb, &error));
    QVERIFY(ClosedPeriod::reopen(*mDb, &error)); // nothing closed, no row
    QVERIFY(ClosedPeriod::closedThrough(*mDb, &day, &error));
    QVERIFY(day.isNull());

    const QList<ChangeLog::Entry> all = entries(*mDb);
    QCOMPARE(all.size(), 3);
    QCOMPARE(all[2].action, u"close"_s);
    QCOMPARE(all[2].table, u"closed_period"_s);
    QCOMPARE(all[2].changedBy, u"command line"_s);
    QCOMPARE(object(all[2].oldValues), (QJsonObject{{u"closed_through"_s, QJsonValue::Null}}));
    QCOMPARE(object(all[2].newValues), closingValues(u"2008-02-29"_s, {}));
    QCOMPARE(object(all[1].oldValues), (QJsonObject{{u"closed_through"_s, u"2008-02-29"_s}}));
    QCOMPARE(object(all[1].newValues), closingValues(u"2008-03-04"_s, {}));
    QCOMPARE(all[0].action, u"reopen"_s);
    QCOMPARE(object(all[0].newValues), (QJsonObject{{u"closed_through"_s, QJsonValue::Null}}));
    QVERIFY(ChangeLog::verify(*mDb).intact());
}

void tst_ChangeLog::closeRefusesTodayAndFewerDays()
{
    QString error;
    // Today (5 March) could still be punched.
    QVERIFY(!ClosedPeriod::close(*mDb, QDate(2008, 3, 5), &error));
    QCOMPARE(error, u"Only days before today can be closed; 05/03/2008 is not"_s);
    QVERIFY(!ClosedPeriod::close(*mDb, QDate(2008, 4, 1), &error));
    QVERIFY(ClosedPeriod::close(*mDb, QDate(2008, 3, 1), &error));
    QVERIFY(!ClosedPeriod::close(*mDb, QDate(2008, 2, 1), &error));
    QCOMPARE(error,
             u"Every day through 01/03/2008 is closed already; reopen first to close fewer days"_s);
    QCOMPARE(logRows(*mDb), 1);
}

void tst_ChangeLog::olderDatabaseNeedsUpgrade()
{
    QVERIFY(addEmployee(*mDb, u"E1"_s, u"Reyes"_s, u"Ana"_s));
    mDb->close();
    // A file made before the log had none of it.
    QCOMPARE(
        TestEngine::execBehindTheProgram(
            mTemp->path(),
            u"DROP TABLE change_log; DROP TABLE closed_period; "_s
                + (TestEngine::isPostgres() ? QString() : u"DROP TABLE change_log_employee; "_s)
                + dropTrigger(u"timesheet_closed_insert"_s, u"timesheet"_s)
                + dropTrigger(u"timesheet_closed_update"_s, u"timesheet"_s)
                + dropTrigger(u"timesheet_closed_delete"_s, u"timesheet"_s)),
        QString());
    Database db(u"older"_s);
    QVERIFY(!db.open(mTemp->path(), mTemp->password()));
    QVERIFY2(db.errorString().contains(u"horaline-admin upgrade"_s), qPrintable(db.errorString()));
    QVERIFY(db.errorString().contains(u"change_log"_s));

    QStringList added;
    QString reason;
    QVERIFY2(Database::upgrade(mTemp->path(), &added, &reason, mTemp->password()),
             qPrintable(reason));
    QStringList parts{u"change_log"_s};
    if (!TestEngine::isPostgres())
        parts << u"change_log_employee"_s;
    parts << u"change_log_hand"_s;
    // Where sites share the database, each keeps a chain of its own.
    if (TestEngine::isPostgres())
        parts << u"change_log_chain"_s;
    parts << QStringList{u"closed_period"_s,
                         u"change_log_no_update"_s,
                         u"change_log_no_delete"_s,
                         u"closed_period_logged"_s,
                         TestEngine::isPostgres() ? u"closed_period_no_truncate"_s
                                                  : u"closed_period_no_delete"_s,
                         u"timesheet_closed_insert"_s,
                         u"timesheet_closed_update"_s,
                         u"timesheet_closed_delete"_s};
    QCOMPARE(added, parts);
    // A second run finds nothing to add.
    QVERIFY(Database::upgrade(mTemp->path(), &added, &reason, mTemp->password()));
    QCOMPARE(added, QStringList());

    QVERIFY2(db.open(mTemp->path(), mTemp->password()), qPrintable(db.errorString()));
    QCOMPARE(queryValue(db, u"SELECT emp_lname FROM employee"_s).toString(), u"Reyes"_s);
    QString error;
    db.setChangeClock([this] { return mNow; });
    QVERIFY(ClosedPeriod::close(db, QDate(2008, 3, 1), &error));
    QVERIFY(ChangeLog::verify(db).intact());
}

void tst_ChangeLog::upgradeAddsNewerColumns()
{
    QVERIFY(addEmployee(*mDb, u"E1"_s, u"Reyes"_s, u"Ana"_s));
    mDb->close();
    // A file made before the employee had a double-time wage and a payroll key.
    QCOMPARE(TestEngine::execBehindTheProgram(mTemp->path(),
                                              u"ALTER TABLE employee DROP COLUMN dt_wage; "
                                              "ALTER TABLE employee DROP COLUMN payroll_key"_s),
             QString());
    Database db(u"older"_s);
    QVERIFY(!db.open(mTemp->path(), mTemp->password()));
    QVERIFY2(db.errorString().contains(u"employee.dt_wage"_s), qPrintable(db.errorString()));
    QVERIFY2(db.errorString().contains(u"employee.payroll_key"_s), qPrintable(db.errorString()));
    QVERIFY(db.errorString().contains(u"horaline-admin upgrade"_s));

    QStringList added;
    QString reason;
    QVERIFY2(Database::upgrade(mTemp->path(), &added, &reason, mTemp->password()),
             qPrintable(reason));
    QCOMPARE(added, (QStringList{u"employee.dt_wage"_s, u"employee.payroll_key"_s}));
    QVERIFY(Database::upgrade(mTemp->path(), &added, &reason, mTemp->password()));
    QCOMPARE(added, QStringList());
    QVERIFY2(db.open(mTemp->path(), mTemp->password()), qPrintable(db.errorString()));
    QCOMPARE(queryRows(db, u"SELECT emp_lname, dt_wage, payroll_key FROM employee"_s),
             (QList<QVariantList>{{u"Reyes"_s, QVariant(), QVariant()}}));
    // Compared without regard to letter case, as every text column.
    QVERIFY(execSql(db, u"UPDATE employee SET payroll_key = 'ab12'"_s));
    QCOMPARE(queryValue(db, u"SELECT count(*) FROM employee WHERE payroll_key = 'AB12'"_s).toInt(),
             1);
}

void tst_ChangeLog::upgradeReplacesTheLogsOlderIndexes()
{
    // PostgreSQL indexes the log's emp_id column itself; both engines index changes by hand.
    const bool postgres = TestEngine::isPostgres();
    makeChain();
    QVERIFY(storeEmployee(u"E2"_s, {{u"emp_lname"_s, u"Other"_s}}));
    QString error;
    QVERIFY2(ChangeLog::indexEmployees(*mDb, 1, &error), qPrintable(error));
    auto seqs = [](Database &db) {
        QList<qint64> all;
        for (const ChangeLog::Entry &e : entries(db, {u"E1"_s, {}, {}}))
            all << e.seq;
        return all;
    };
    const QList<qint64> e1{4, 3, 2, 1};
    QCOMPARE(seqs(*mDb), e1);
    auto handChanges = [](Database &db) {
        QHash<qint64, int> counts;
        QString reason;
        if (!ChangeLog::handChanges(db, u"timesheet"_s, &counts, &reason))
            qWarning("handChanges: %s", qPrintable(reason));
        return counts;
    };
    const QHash<qint64, int> handChanged = handChanges(*mDb);
    QCOMPARE(handChanged.size(), 1);
    mDb->close();

    // A file made when the log was indexed by its emp_id column, and every row by what it
    // changed, opens and reads as before.
    const QString older = postgres ? u"DROP INDEX change_log_hand; "_s
                                   : u"DROP TABLE change_log_employee; DROP INDEX change_log_hand; "
                                     "CREATE INDEX change_log_emp_id ON change_log (emp_id); "_s;
    QCOMPARE(TestEngine::execBehindTheProgram(
                 mTemp->path(),
                 older + u"CREATE INDEX change_log_row ON change_log (table_name, row_key)"_s),
             QString());
    Database db(u"older"_s);
    QVERIFY2(db.open(mTemp->path(), mTemp->password()), qPrintable(db.errorString()));
    db.setChangeClock([this] { return mNow; });
    QCOMPARE(seqs(db), e1);
    QCOMPARE(handChanges(db), handChanged);
    QVERIFY2(ChangeLog::indexEmployees(db, 1, &error), qPrintable(error));
    db.close();

    QStringList added;
    QVERIFY2(Database::upgrade(mTemp->path(), &added, &error, mTemp->password()),
             qPrintable(error));
    const QStringList expected = postgres
                                     ? QStringList{u"change_log_hand"_s}
                                     : QStringList{u"change_log_employee"_s, u"change_log_hand"_s};
    QCOMPARE(added, expected);
    QVERIFY2(db.open(mTemp->path(), mTemp->password()), qPrintable(db.errorString()));
    if (postgres) {
        QCOMPARE(queryRows(db,
                           u"SELECT indexname FROM pg_indexes WHERE tablename = 'change_log' "
                           "AND indexname IN ('change_log_row', 'change_log_hand')"_s),
                 (QList<QVariantList>{{u"change_log_hand"_s}}));
    } else {
        QCOMPARE(queryRows(db, u"SELECT seq, emp_id FROM change_log_employee ORDER BY seq"_s),
                 (QList<QVariantList>{
                     {1, u"E1"_s}, {2, u"E1"_s}, {3, u"E1"_s}, {4, u"E1"_s}, {5, u"E2"_s}}));
        QCOMPARE(queryRows(db,
                           u"SELECT name FROM sqlite_master WHERE type = 'index' AND "
                           "tbl_name = 'change_log'"_s),
                 (QList<QVariantList>{{u"change_log_hand"_s}}));
    }
    QCOMPARE(seqs(db), e1);
    QCOMPARE(handChanges(db), handChanged);
    QVERIFY(ChangeLog::verify(db).intact());
}

QTEST_GUILESS_MAIN(tst_ChangeLog)
#include "tst_changelog.moc"

void tst_ChangeLog::closingDigestsTheDaysItCloses()
{
    const QList<QVariantList> first{
        {u"E1"_s, u"2008-03-01"_s, u"08:00:00"_s, u"12:00:00"_s, {}, {}, {}, {}},
        // A blank slot is not an empty one, and an ID is taken byte for byte.
        {u"Ñ2"_s, u"2008-03-01"_s, u""_s, {}, {}, {}, {}, {}},
        {u"e1"_s, u"2008-03-01"_s, u"08:00:00"_s, u"12:00:00"_s, {}, {}, {}, {}},
        {u"E1"_s, u"2008-03-03"_s, u"08:00:00"_s, {}, {}, {}, {}, {}},
    };
    const QList<QVariantList> second{
        {u"E1"_s, u"2008-03-04"_s, u"07:00:00"_s, u"11:00:00"_s, u"12:00:00"_s, {}, {}, {}},
    };
    for (const QVariantList &row : first + second) {
        QVERIFY(addTimesheet(*mDb,
                             row[0].toString(),
                             QDate::fromString(row[1].toString(), Qt::ISODate),
                             row.mid(2)));
    }
    QString error;
    QVERIFY2(ClosedPeriod::close(*mDb, QDate(2008, 3, 3), &error), qPrintable(error));
    QVERIFY2(ClosedPeriod::close(*mDb, QDate(2008, 3, 4), &error), qPrintable(error));

    // Each closing holds the days it closed, and only those.
    const QList<ChangeLog::Entry> all = entries(*mDb);
    QCOMPARE(all.size(), 2);
    const QJsonObject firstValues = object(all[1].newValues);
    QCOMPARE(firstValues, closingValues(u"2008-03-03"_s, first));
    QCOMPARE(object(all[0].newValues), closingValues(u"2008-03-04"_s, second));
    QCOMPARE(firstValues.value(u"record_days"_s).toString().count(u','), 1);
    // The same on every engine, and from one version to the next: old closings must still verify.
    QCOMPARE(firstValues.value(u"records_digest"_s).toString(),
             u"9ae097b19ad66b1829e7f12ed5a3f9a31830927c5596b6e72d6e05fbfd171023"_s);
    QVERIFY(ChangeLog::verify(*mDb).intact());

    const ClosedPeriod::DaysCheck check = ClosedPeriod::checkClosedDays(*mDb);
    QVERIFY2(check.intact(), qPrintable(check.errorString + check.problems.join(u"; "_s)));
    QCOMPARE(check.closedThrough, QDate(2008, 3, 4));
    QCOMPARE(check.covered.size(), 2);
    QVERIFY(check.covered[0].from.isNull());
    QCOMPARE(check.covered[0].through, QDate(2008, 3, 3));
    QCOMPARE(check.covered[1].from, QDate(2008, 3, 4));
    QCOMPARE(check.covered[1].through, QDate(2008, 3, 4));
    QVERIFY(check.notCovered.isEmpty());

    // After a reopening, the next closing covers every day it closes again.
    QVERIFY(ClosedPeriod::reopen(*mDb, &error));
    QVERIFY(ClosedPeriod::close(*mDb, QDate(2008, 3, 4), &error));
    QCOMPARE(object(entries(*mDb).first().newValues),
             closingValues(u"2008-03-04"_s, first + second));
}

void tst_ChangeLog::closedDaysCheckNamesTheFirstDayThatDiffers_data()
{
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QDate>("day"); // null: nothing differs
    QTest::addColumn<QString>("difference");
    // Whose record it is, when that can be known without the log: a day without records at
    // its closing names whoever has one now.
    QTest::addColumn<QStringList>("employees");
    const QString where = u" WHERE emp_id = 'E2' AND rsdate = '2008-03-01'"_s;
    QTest::newRow("slot changed")
        << u"UPDATE timesheet SET out1 = '13:00:00'"_s + where << QDate(2008, 3, 1)
        << u"it had 2 time records when it was closed and has as many now, but not the same"_s
        << QStringList();
    QTest::newRow("blank for empty")
        << u"UPDATE timesheet SET in2 = '' WHERE rsdate = '2008-03-03'"_s << QDate(2008, 3, 3)
        << u"it had 1 time record when it was closed and has as many now, but not the same"_s
        << QStringList();
    QTest::newRow("other employee")
        << u"UPDATE timesheet SET emp_id = 'E9'"_s + where << QDate(2008, 3, 1)
        << u"it had 2 time records when it was closed and has as many now, but not the same"_s
        << QStringList();
    QTest::newRow("letter case of the ID")
        << u"UPDATE timesheet SET emp_id = 'e1' WHERE rsdate = '2008-03-03'"_s << QDate(2008, 3, 3)
        << u"it had 1 time record when it was closed and has as many now, but not the same"_s
        << QStringList();
    QTest::newRow("deleted") << u"DELETE FROM timesheet WHERE rsdate = '2008-03-03'"_s
                             << QDate(2008, 3, 3)
                             << u"it had 1 time record when it was closed and has none now"_s
                             << QStringList();
    QTest::newRow("added to a day without")
        << u"INSERT INTO timesheet (emp_id, rsdate, in1) VALUES ('E1', '2008-03-02', '08:00:00')"_s
        << QDate(2008, 3, 2)
        << u"it had no time record when it was closed and has 1 time record now"_s
        << QStringList{u"E1"_s};
    QTest::newRow("added beside")
        << u"INSERT INTO timesheet (emp_id, rsdate) VALUES ('E3', '2008-03-01')"_s
        << QDate(2008, 3, 1)
        << u"it had 2 time records when it was closed and has 3 time records now"_s
        << QStringList();
    QTest::newRow("moved to another closed day")
        << u"UPDATE timesheet SET rsdate = '2008-03-02' WHERE rsdate = '2008-03-03'"_s
        << QDate(2008, 3, 2)
        << u"it had no time record when it was closed and has 1 time record now"_s
        << QStringList{u"E1"_s};
    QTest::newRow("open day") << u"UPDATE timesheet SET in1 = '09:00:00' WHERE rsdate = "
                                 "'2008-03-04'"_s
                              << QDate() << QString() << QStringList();
}

// Someone who can drop the triggers can change a closed day; the digests of its closing say so.
void tst_ChangeLog::closedDaysCheckNamesTheFirstDayThatDiffers()
{
    QFETCH(QString, sql);
    QFETCH(QDate, day);
    QFETCH(QString, difference);
    QFETCH(QStringList, employees);
    QVERIFY(addTimesheet(*mDb, u"E1"_s, QDate(2008, 3, 1), {u"08:00:00"_s, u"12:00:00"_s}));
    QVERIFY(addTimesheet(*mDb, u"E2"_s, QDate(2008, 3, 1), {u"09:00:00"_s, u"12:00:00"_s}));
    QVERIFY(addTimesheet(*mDb, u"E1"_s, QDate(2008, 3, 3), {u"08:00:00"_s}));
    QVERIFY(addTimesheet(*mDb, u"E1"_s, QDate(2008, 3, 4), {u"08:00:00"_s}));
    QString error;
    // Two closings: a day is checked against the one that closed it.
    QVERIFY2(ClosedPeriod::close(*mDb, QDate(2008, 3, 2), &error), qPrintable(error));
    QVERIFY2(ClosedPeriod::close(*mDb, QDate(2008, 3, 3), &error), qPrintable(error));
    QVERIFY(ClosedPeriod::checkClosedDays(*mDb).intact());

    QCOMPARE(TestEngine::execBehindTheProgram(mTemp->path(), dropClosedDayGuards() + sql),
             QString());
    const ClosedPeriod::DaysCheck check = ClosedPeriod::checkClosedDays(*mDb);
    QVERIFY2(check.readable, qPrintable(check.errorString));
    QVERIFY2(check.problems.isEmpty(), qPrintable(check.problems.join(u"; "_s)));
    QCOMPARE(check.firstDifferent, day);
    QCOMPARE(check.difference, difference);
    QCOMPARE(check.intact(), day.isNull());
    // Otherwise these records, written behind the program's back, have no log rows to tell.
    QCOMPARE(check.employees, employees);
    // The log itself is whole: only the digests show the change.
    QVERIFY(ChangeLog::verify(*mDb).intact());
}

void tst_ChangeLog::closedDaysCheckSaysWhatNoClosingCovers()
{
    QVERIFY(addTimesheet(*mDb, u"E1"_s, QDate(2008, 3, 1), {u"08:00:00"_s}));
    QVERIFY(addTimesheet(*mDb, u"E1"_s, QDate(2008, 3, 3), {u"08:00:00"_s}));
    // A closing as an older version wrote it: its log row names the day and nothing more.
    {
        WriteScope scope(*mDb);
        QVERIFY(scope.isActive());
        QString error;
        QVERIFY2(ChangeLog::append(*mDb,
                                   u"close"_s,
                                   u"closed_period"_s,
                                   1,
                                   QVariant(),
                                   {{u"closed_through"_s, QVariant()}},
                                   {{u"closed_through"_s, u"2008-03-01"_s}},
                                   &error),
                 qPrintable(error));
        QVERIFY(execSql(*mDb, u"UPDATE closed_period SET closed_through = '2008-03-01'"_s));
        QVERIFY(scope.commit());
    }
    QString error;
    QVERIFY2(ClosedPeriod::close(*mDb, QDate(2008, 3, 3), &error), qPrintable(error));
    // Behind the guards, a day of each closing changes: only the one covered can be named.
    QCOMPARE(TestEngine::execBehindTheProgram(mTemp->path(),
                                              dropClosedDayGuards()
                                                  + u"UPDATE timesheet SET out1 = '12:00:00'"_s),
             QString());
    const ClosedPeriod::DaysCheck check = ClosedPeriod::checkClosedDays(*mDb);
    QCOMPARE(check.notCovered.size(), 1);
    QVERIFY(check.notCovered[0].from.isNull());
    QCOMPARE(check.notCovered[0].through, QDate(2008, 3, 1));
    QCOMPARE(check.covered.size(), 1);
    QCOMPARE(check.covered[0].from, QDate(2008, 3, 2));
    QCOMPARE(check.firstDifferent, QDate(2008, 3, 3));

    // A reopening ends what the closings before it said.
    QVERIFY(ClosedPeriod::reopen(*mDb, &error));
    const ClosedPeriod::DaysCheck reopened = ClosedPeriod::checkClosedDays(*mDb);
    QVERIFY(reopened.intact());
    QVERIFY(reopened.closedThrough.isNull());
    QVERIFY(reopened.covered.isEmpty() && reopened.notCovered.isEmpty());
}

// The attack the guards of the period stop, with them dropped: the period emptied, a record
// changed, the period put back. The period moved alone shows too.
void tst_ChangeLog::closedDaysCheckNoticesThePeriodMovedBehindTheLog()
{
    QVERIFY(addTimesheet(*mDb, u"E1"_s, QDate(2008, 3, 3), {u"08:00:00"_s}));
    QString error;
    QVERIFY2(ClosedPeriod::close(*mDb, QDate(2008, 3, 3), &error), qPrintable(error));
    const QString unguard = dropTrigger(u"closed_period_logged"_s, u"closed_period"_s);
    QCOMPARE(TestEngine::execBehindTheProgram(
                 mTemp->path(),
                 unguard
                     + u"UPDATE closed_period SET closed_through = NULL; UPDATE timesheet SET "
                       "in1 = '07:00:00'; UPDATE closed_period SET closed_through = "
                       "'2008-03-03'"_s),
             QString());
    ClosedPeriod::DaysCheck check = ClosedPeriod::checkClosedDays(*mDb);
    QVERIFY(check.problems.isEmpty());
    QCOMPARE(check.firstDifferent, QDate(2008, 3, 3));

    QCOMPARE(TestEngine::execBehindTheProgram(mTemp->path(),
                                              u"UPDATE closed_period SET closed_through = NULL"_s),
             QString());
    check = ClosedPeriod::checkClosedDays(*mDb);
    QVERIFY(!check.intact());
    QCOMPARE(check.problems,
             QStringList{u"the closed pay period holds nothing closed, but the change log's last "
                         "closing or reopening says closed through 03/03/2008"_s});
}

void tst_ChangeLog::closedDaysCheckNamesTheEmployeeTheLogShows_data()
{
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QStringList>("employees");
    QTest::newRow("slot changed") << u"UPDATE timesheet SET out1 = '13:00:00' WHERE emp_id = 'E2'"_s
                                  << QStringList{u"E2"_s};
    QTest::newRow("deleted") << u"DELETE FROM timesheet WHERE emp_id = 'E1'"_s
                             << QStringList{u"E1"_s};
    QTest::newRow("added")
        << u"INSERT INTO timesheet (emp_id, rsdate) VALUES ('E3', '2008-03-01')"_s
        << QStringList{u"E3"_s};
    QTest::newRow("given to another") << u"UPDATE timesheet SET emp_id = 'E3' WHERE emp_id = 'E2'"_s
                                      << QStringList{u"E2"_s, u"E3"_s};
}

// Records written through the program have their log rows: played again up to the closing, they
// tell whose record of the day no longer is as it was.
void tst_ChangeLog::closedDaysCheckNamesTheEmployeeTheLogShows()
{
    QFETCH(QString, sql);
    QFETCH(QStringList, employees);
    auto edit = [this](const QString &empId, const QString &slot, const QString &value) {
        Recordset rs(*mDb);
        if (!rs.openTable(
                u"timesheet"_s, u"emp_id = ? AND rsdate = ?"_s, {empId, QDate(2008, 3, 1)}))
            return false;
        rs.moveFirst();
        if (!rs.hasCurrent()) {
            rs.addNew();
            rs.setValue(u"emp_id"_s, empId);
            rs.setValue(u"rsdate"_s, QDate(2008, 3, 1));
        }
        rs.setValue(slot, value);
        return rs.store();
    };
    QVERIFY(edit(u"E1"_s, u"in1"_s, u"08:00:00"_s));
    QVERIFY(edit(u"E2"_s, u"in1"_s, u"09:00:00"_s));
    QVERIFY(edit(u"E2"_s, u"out1"_s, u"12:00:00"_s));
    QVERIFY(edit(u"E2"_s, u"out1"_s, u"12:30:00"_s));
    QString error;
    QVERIFY2(ClosedPeriod::close(*mDb, QDate(2008, 3, 2), &error), qPrintable(error));
    QCOMPARE(TestEngine::execBehindTheProgram(mTemp->path(), dropClosedDayGuards() + sql),
             QString());
    const ClosedPeriod::DaysCheck check = ClosedPeriod::checkClosedDays(*mDb);
    QCOMPARE(check.firstDifferent, QDate(2008, 3, 1));
    QCOMPARE(check.employees, employees);
}
