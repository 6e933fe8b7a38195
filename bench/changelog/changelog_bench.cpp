// Change log costs: appending rows, and verifying a log of many rows, next to the floor of the
// same machine measured in the same run: (a) reading every row alone, (b) hashing every row's
// input alone, (c) inserting the same rows into a twin table with the same indexes, without
// the log's work around it.
//
//   changelog_bench [--rows N]   (1000000 by default)

#include "store/changelog.h"
#include "store/database.h"
#include "tests/support/tempdatabase.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QSqlError>
#include <QSqlQuery>

#include <cstdio>

using namespace Qt::StringLiterals;

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    qint64 rows = 1000000;
    const QStringList arguments = app.arguments();
    const qsizetype at = arguments.indexOf(u"--rows"_s);
    if (at > 0 && at + 1 < arguments.size())
        rows = arguments[at + 1].toLongLong();

    TempDatabase database(QVariant(u"bench"_s));
    Database db(u"bench"_s);
    if (!database.isValid() || !db.open(database.path())) {
        std::fprintf(stderr, "cannot set up the database\n");
        return 1;
    }
    // In UTC: a local time would spend more on time zones than the append does.
    QDateTime moment(QDate(2008, 3, 5), QTime(7, 0), Qt::UTC);
    qint64 tick = 0;
    db.setChangeClock([&] { return moment.addSecs(tick); });

    // Rows shaped like a punch's: a terminal, a time record, one slot.
    QElapsedTimer timer;
    timer.start();
    if (!execSql(db, u"BEGIN IMMEDIATE"_s))
        return 1;
    ChangeAuthor author(db, u"terminal 192.168.1.20 socket 3"_s);
    for (qint64 i = 0; i < rows; ++i) {
        tick = i;
        QString error;
        if (!ChangeLog::append(db,
                               u"update"_s,
                               u"timesheet"_s,
                               i / 6 + 1,
                               u"E%1"_s.arg(i % 200, 3, 10, QLatin1Char('0')),
                               {{u"out1"_s, QVariant()}},
                               {{u"out1"_s, u"17:00:00"_s}},
                               &error)) {
            std::fprintf(stderr, "append: %s\n", qPrintable(error));
            return 1;
        }
    }
    if (!execSql(db, u"COMMIT"_s))
        return 1;
    const double appendSeconds = timer.nsecsElapsed() / 1e9;

    // (c) The same rows inserted with bare statements into a twin of the table, indexed as the
    // log is.
    if (!execSql(db,
                 u"CREATE TABLE twin (seq INTEGER PRIMARY KEY, changed_at TEXT NOT NULL, "
                 "changed_by TEXT NOT NULL, action TEXT NOT NULL, table_name TEXT NOT NULL, "
                 "row_key INTEGER, emp_id TEXT, old_values TEXT NOT NULL, new_values TEXT NOT "
                 "NULL, hash TEXT NOT NULL) STRICT"_s))
        return 1;
    for (const QVariantList &index :
         queryRows(db,
                   u"SELECT sql FROM sqlite_master WHERE type = 'index' AND "
                   "tbl_name = 'change_log' AND sql IS NOT NULL"_s)) {
        if (!execSql(db, index.value(0).toString().replace(u"change_log"_s, u"twin"_s)))
            return 1;
    }
    timer.restart();
    if (!execSql(db, u"BEGIN IMMEDIATE"_s))
        return 1;
    {
        QSqlQuery twin(db.connection());
        twin.prepare(u"INSERT INTO twin SELECT * FROM change_log WHERE seq = ?"_s);
        for (qint64 i = 1; i <= rows; ++i) {
            twin.bindValue(0, i);
            if (!twin.exec()) {
                std::fprintf(stderr, "twin: %s\n", qPrintable(twin.lastError().text()));
                return 1;
            }
        }
    }
    if (!execSql(db, u"COMMIT"_s))
        return 1;
    const double twinSeconds = timer.nsecsElapsed() / 1e9;

    // (a) Reading every row, nothing else.
    timer.restart();
    qint64 read = 0;
    {
        QSqlQuery query(db.connection());
        query.setForwardOnly(true);
        query.exec(u"SELECT seq, changed_at, changed_by, action, table_name, row_key, emp_id, "
                   "old_values, new_values, hash FROM change_log ORDER BY seq"_s);
        while (query.next()) {
            for (int c = 0; c < 10; ++c)
                (void)query.value(c);
            ++read;
        }
    }
    const double readSeconds = timer.nsecsElapsed() / 1e9;

    // (b) Hashing inputs of the same size, nothing else.
    ChangeLog::Entry sample;
    sample.seq = 123456;
    sample.changedAt = u"2008-03-05T07:00:00"_s;
    sample.changedBy = u"terminal 192.168.1.20 socket 3"_s;
    sample.action = u"update"_s;
    sample.table = u"timesheet"_s;
    sample.rowKey = 20576;
    sample.empId = u"E123"_s;
    sample.oldValues = uR"({"out1":null})"_s;
    sample.newValues = uR"({"out1":"17:00:00"})"_s;
    const QByteArray input = ChangeLog::hashInput(QString(64, u'a'), sample);
    timer.restart();
    QByteArray digest;
    for (qint64 i = 0; i < rows; ++i)
        digest = QCryptographicHash::hash(input, QCryptographicHash::Sha256);
    const double hashSeconds = timer.nsecsElapsed() / 1e9;

    timer.restart();
    const ChangeLog::Verdict verdict = ChangeLog::verify(db);
    const double verifySeconds = timer.nsecsElapsed() / 1e9;

    std::printf("rows                         %lld (read back %lld)\n",
                static_cast<long long>(rows),
                static_cast<long long>(read));
    std::printf("append, one transaction      %8.2f s   %8.1f us/row   = %.2f x (c)\n",
                appendSeconds,
                appendSeconds * 1e6 / double(rows),
                appendSeconds / twinSeconds);
    std::printf("(c) bare insert of each row  %8.2f s   %8.1f us/row\n",
                twinSeconds,
                twinSeconds * 1e6 / double(rows));
    std::printf("(a) read every row           %8.2f s\n", readSeconds);
    std::printf("(b) hash every row's input   %8.2f s\n", hashSeconds);
    std::printf("verify                       %8.2f s   = %.2f x (a + b)   %s\n",
                verifySeconds,
                verifySeconds / (readSeconds + hashSeconds),
                verdict.intact() ? "intact" : "BROKEN");
    return verdict.intact() && verdict.rows == rows ? 0 : 1;
}
