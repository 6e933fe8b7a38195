#include "tests/support/tempdatabase.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTest>

#include <memory>
#include <vector>

using namespace Qt::StringLiterals;

// Two servers running payroll reports into the same work tables at the same moment: each shows
// the rows of its own run, never the other's, and never both.
class tst_PayrollRuns : public QObject
{
    Q_OBJECT

private slots:
    void runsOfTwoServersDoNotMix();
};

void tst_PayrollRuns::runsOfTwoServersDoNotMix()
{
    TestStore store;
    QVERIFY(store.database.isValid());
    QStringList groups[2];
    for (int e = 0; e < 12; ++e) {
        const QString id = u"E%1"_s.arg(e);
        QVERIFY(addEmployee(store.db,
                            id,
                            u"L%1"_s.arg(e),
                            u"F%1"_s.arg(e),
                            {{u"reg_wage"_s, 10.0 + e}, {u"ot_wage"_s, 15.0}}));
        for (int d = 0; d < 5; ++d)
            QVERIFY(
                addTimesheet(store.db, id, QDate(2008, 3, 3 + d), {u"08:00:00"_s, u"13:30:00"_s}));
        groups[e % 2] << id;
    }
    store.db.close();

    const QString program = QCoreApplication::applicationDirPath() + u"/reportrunner"_s;
    std::vector<std::unique_ptr<QProcess>> servers;
    for (const QStringList &group : groups) {
        auto server = std::make_unique<QProcess>();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"HORALINE_TEST_POSTGRESQL_PASSWORD"_s, store.database.password());
        server->setProcessEnvironment(environment);
        server->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        server->start(program, QStringList{store.database.path(), u"40"_s} + group);
        QVERIFY2(server->waitForStarted(30000), qPrintable(server->errorString()));
        servers.push_back(std::move(server));
    }
    for (auto &server : servers) {
        QVERIFY(server->waitForFinished(300000));
        const QByteArray said = server->readAllStandardOutput().trimmed();
        QVERIFY2(server->exitStatus() == QProcess::NormalExit && server->exitCode() == 0,
                 said.constData());
        QCOMPARE(said, QByteArray("ok"));
    }
}

QTEST_GUILESS_MAIN(tst_PayrollRuns)
#include "tst_payrollruns.moc"
