#include "payroll/payroll.h"
#include "payroll/payrollwindows.h"
#include "payroll/reportpreview.h"
#include "tests/support/testdatabase.h"
#include "tools/admintool.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTextStream>
#include <QTreeView>

#include <memory>

using namespace Qt::StringLiterals;

class TestPayrollExport : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void summaryOfEveryEmployee();
    void summaryOfChosenEmployees();
    void detailsOfOneEmployee();
    void sameCsvAsTheReportWindow();
    void idsInOtherLetterCaseAreOtherEmployees();
    void noFormulaFromANameOrId();
    void refused_data();
    void refused();
    void helpNamesExport();

private:
    struct Run
    {
        int code = -1;
        QString out;
        QString err;
    };
    Run run(const QStringList &arguments);

    std::unique_ptr<TestServer> mServer;
};

namespace {

QVariant t(const char *text)
{
    return QString::fromLatin1(text);
}

} // namespace

void TestPayrollExport::init()
{
    mServer = std::make_unique<TestServer>();
    Database &db = mServer->state.database();
    QVERIFY(addEmployee(
        db, u"E2"_s, u"Cruz"_s, u"Bo"_s, {{u"reg_wage"_s, 12.5}, {u"ot_wage"_s, 18.75}}));
    QVERIFY(addEmployee(
        db, u"E1"_s, u"Lee, Jr."_s, u"Ann"_s, {{u"reg_wage"_s, 10.0}, {u"ot_wage"_s, 15.0}}));
    QVERIFY(addEmployee(
        db, u"E3"_s, u"Doe"_s, QVariant(), {{u"reg_wage"_s, 9.0}, {u"ot_wage"_s, QVariant()}}));
    QVERIFY(addEmployee(db, u"E4"_s, u"Nowage"_s, u"Ned"_s));
    QVERIFY(addTimesheet(db,
                         u"E1"_s,
                         QDate(2008, 3, 5),
                         {t("08:00:00"), t("12:45:00"), t("13:00:00"), t("17:45:00")}));
    QVERIFY(addTimesheet(db, u"E1"_s, QDate(2008, 3, 6), {t("08:00:00"), t("17:30:00")}));
    QVERIFY(addTimesheet(db, u"E2"_s, QDate(2008, 3, 31), {t("22:00:00"), t("06:00:00")}));
    QVERIFY(addTimesheet(db, u"E3"_s, QDate(2008, 3, 7), {t("09:00:00"), t("14:01:00")}));
    QVERIFY(addTimesheet(db, u"E3"_s, QDate(2008, 3, 8), {t("09:00:00"), QVariant()}));
}

void TestPayrollExport::cleanup()
{
    mServer->state.windows().closeAll();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    mServer.reset();
}

TestPayrollExport::Run TestPayrollExport::run(const QStringList &arguments)
{
    QByteArray outBytes;
    QByteArray errBytes;
    Run result;
    {
        QTextStream out(&outBytes);
        QTextStream err(&errBytes);
        AdminToolIo io{out, err, nullptr, nullptr, mServer->database.folder()};
        result.code = runAdminTool(
            QStringList{arguments} << u"--database"_s << mServer->database.path(), io);
    }
    result.out = QString::fromUtf8(outBytes);
    result.err = QString::fromUtf8(errBytes);
    return result;
}

void TestPayrollExport::summaryOfEveryEmployee()
{
    QVERIFY(execSql(mServer->state.database(),
                    u"UPDATE employee SET reg_wage = 8 WHERE emp_id = 'E4'"_s));
    const Run r = run(
        {u"export"_s, u"summary"_s, u"--from"_s, u"01/03/2008"_s, u"--to"_s, u"31/03/2008"_s});
    QCOMPARE(r.err, QString());
    QCOMPARE(r.code, 0);
    // Every employee in table order; E3's incomplete pair adds nothing, its NULL overtime wage
    // leaves its overtime and total earnings empty.
    QCOMPARE(r.out,
             u"emp_id,emp_name,work_hours,wage,ot_wage,regular,ot,tot_earnings,ot_earnings,reg_"
             u"earnings\r\n"
             "E2,Bo Cruz,16,12.50,18.75,4,12,275.00,225.00,50.00\r\n"
             "E1,\"Ann Lee, Jr.\",19,10.00,15.00,12,7,225.00,105.00,120.00\r\n"
             "E3, Doe,5.0167,9.00,,4,1.0167,,,36.00\r\n"
             "E4,Ned Nowage,0,8.00,,0,0,,,0.00\r\n"_s);
    // An export only reads.
    QCOMPARE(queryValue(mServer->state.database(), u"SELECT COUNT(*) FROM summary"_s).toInt(), 0);
}

void TestPayrollExport::summaryOfChosenEmployees()
{
    const Run r = run({u"export"_s,
                       u"summary"_s,
                       u"--from=01/03/2008"_s,
                       u"--to"_s,
                       u"5/3/2008"_s,
                       u"--employee"_s,
                       u"E1"_s,
                       u"--employee"_s,
                       u"E2"_s});
    QCOMPARE(r.err, QString());
    QCOMPARE(r.code, 0);
    QCOMPARE(r.out,
             u"emp_id,emp_name,work_hours,wage,ot_wage,regular,ot,tot_earnings,ot_earnings,reg_"
             u"earnings\r\n"
             "E1,\"Ann Lee, Jr.\",9.5,10.00,15.00,8,1.5,102.50,22.50,80.00\r\n"
             "E2,Bo Cruz,0,12.50,18.75,0,0,0.00,0.00,0.00\r\n"_s);
}

void TestPayrollExport::detailsOfOneEmployee()
{
    const Run r = run({u"export"_s,
                       u"details"_s,
                       u"--from"_s,
                       u"01/03/2008"_s,
                       u"--to"_s,
                       u"31/03/2008"_s,
                       u"--employee"_s,
                       u"E1"_s});
    QCOMPARE(r.err, QString());
    QCOMPARE(r.code, 0);
    QCOMPARE(r.out,
             u"in1,out1,rsdate,emp_id,work_hours,rsot,regular\r\n"
             "08:00:00,12:45:00,05/03/2008,E1,4.75,0.75,4\r\n"
             "13:00:00,17:45:00,05/03/2008,E1,4.75,0.75,4\r\n"
             "08:00:00,17:30:00,06/03/2008,E1,9.5,5.5,4\r\n"_s);
    QCOMPARE(queryValue(mServer->state.database(), u"SELECT COUNT(*) FROM details"_s).toInt(), 0);
}

void TestPayrollExport::sameCsvAsTheReportWindow()
{
    registerPayrollWindows(mServer->state.windows());
    auto *payroll = qobject_cast<Payroll *>(mServer->state.windows().show(u"Payroll"_s));
    QVERIFY(payroll);
    payroll->findChild<QDateEdit *>(u"DTPicker1"_s)->setDate(QDate(2008, 3, 1));
    payroll->findChild<QDateEdit *>(u"DTPicker2"_s)->setDate(QDate(2008, 3, 31));
    auto *list = payroll->findChild<QTreeView *>(u"ListView1"_s);
    QVERIFY(list);
    QVERIFY(
        list->model()->setData(list->model()->index(1, 0), Qt::Checked, Qt::CheckStateRole)); // E1
    QVERIFY(
        list->model()->setData(list->model()->index(2, 0), Qt::Checked, Qt::CheckStateRole)); // E3
    QTemporaryDir dir;

    QTest::mouseClick(payroll->findChild<QPushButton *>(u"PushButton2"_s), Qt::LeftButton);
    auto *summary = qobject_cast<ReportPreview *>(mServer->state.windows().find(u"Summary"_s));
    QVERIFY(summary);
    QVERIFY(summary->exportCsv(dir.filePath(u"summary.csv"_s)));
    QFile summaryFile(dir.filePath(u"summary.csv"_s));
    QVERIFY(summaryFile.open(QIODevice::ReadOnly));
    const Run summaryRun = run({u"export"_s,
                                u"summary"_s,
                                u"--from"_s,
                                u"01/03/2008"_s,
                                u"--to"_s,
                                u"31/03/2008"_s,
                                u"--employee"_s,
                                u"E1"_s,
                                u"--employee"_s,
                                u"E3"_s});
    QCOMPARE(summaryRun.code, 0);
    // The same rows; the preview's headings are for people, the export's for scripts.
    const auto body = [](const QString &csv) {
        return csv.section(u"\r\n"_s, 1);
    };
    const auto heading = [](const QString &csv) {
        return csv.section(u"\r\n"_s, 0, 0);
    };
    const QString summaryCsv = QString::fromUtf8(summaryFile.readAll());
    QCOMPARE(body(summaryCsv), body(summaryRun.out));
    QCOMPARE(heading(summaryRun.out),
             u"emp_id,emp_name,work_hours,wage,ot_wage,regular,ot,tot_earnings,ot_earnings,"
             "reg_earnings"_s);

    // The detailed report of E1 alone: it covers every employee ticked, and E3's incomplete
    // pair would stop it.
    QVERIFY(list->model()->setData(list->model()->index(2, 0), Qt::Unchecked, Qt::CheckStateRole));
    QTest::mouseClick(payroll->findChild<QPushButton *>(u"PushButton1"_s), Qt::LeftButton);
    auto *details = qobject_cast<ReportPreview *>(mServer->state.windows().find(u"Detail"_s));
    QVERIFY(details);
    QVERIFY(details->exportCsv(dir.filePath(u"details.csv"_s)));
    QFile detailsFile(dir.filePath(u"details.csv"_s));
    QVERIFY(detailsFile.open(QIODevice::ReadOnly));
    const Run detailsRun = run({u"export"_s,
                                u"details"_s,
                                u"--from"_s,
                                u"01/03/2008"_s,
                                u"--to"_s,
                                u"31/03/2008"_s,
                                u"--employee"_s,
                                u"E1"_s});
    QCOMPARE(detailsRun.code, 0);
    const QString detailsCsv = QString::fromUtf8(detailsFile.readAll());
    QCOMPARE(body(detailsCsv), body(detailsRun.out));
    QCOMPARE(heading(detailsCsv),
             u"Time In,Time Out,Date,Employee ID,Work Hours,Overtime Hours,Regular Hours"_s);
    QVERIFY(mServer->dialogs.boxes.isEmpty());
}

// "P1" and "p1" are two people with their own records and wages: neither the reports nor the
// export add one's hours to the other's.
void TestPayrollExport::idsInOtherLetterCaseAreOtherEmployees()
{
    Database &db = mServer->state.database();
    QVERIFY(execSql(db, u"DELETE FROM employee"_s));
    QVERIFY(execSql(db, u"DELETE FROM timesheet"_s));
    // p1 comes first, so a lookup that ignored letter case would find p1 for P1.
    QVERIFY(addEmployee(
        db, u"p1"_s, u"Lower"_s, u"Pia"_s, {{u"reg_wage"_s, 1.0}, {u"ot_wage"_s, 1.0}}));
    QVERIFY(addEmployee(
        db, u"P1"_s, u"Upper"_s, u"Pat"_s, {{u"reg_wage"_s, 10.0}, {u"ot_wage"_s, 15.0}}));
    QVERIFY(addTimesheet(db, u"p1"_s, QDate(2008, 3, 5), {t("07:00:00"), t("08:00:00")}));
    QVERIFY(addTimesheet(db,
                         u"P1"_s,
                         QDate(2008, 3, 5),
                         {t("08:00:00"), t("12:45:00"), t("13:00:00"), t("17:45:00")}));
    QVERIFY(addTimesheet(db, u"P1"_s, QDate(2008, 3, 6), {t("08:00:00"), t("17:30:00")}));

    registerPayrollWindows(mServer->state.windows());
    auto *payroll = qobject_cast<Payroll *>(mServer->state.windows().show(u"Payroll"_s));
    QVERIFY(payroll);
    payroll->findChild<QDateEdit *>(u"DTPicker1"_s)->setDate(QDate(2008, 3, 1));
    payroll->findChild<QDateEdit *>(u"DTPicker2"_s)->setDate(QDate(2008, 3, 31));
    auto *list = payroll->findChild<QTreeView *>(u"ListView1"_s);
    QVERIFY(list);
    QCOMPARE(list->model()->index(0, 1).data().toString(), u"p1"_s);
    QCOMPARE(list->model()->index(1, 1).data().toString(), u"P1"_s);
    QVERIFY(list->model()->setData(list->model()->index(0, 0), Qt::Checked, Qt::CheckStateRole));
    QVERIFY(list->model()->setData(list->model()->index(1, 0), Qt::Checked, Qt::CheckStateRole));

    QTest::mouseClick(payroll->findChild<QPushButton *>(u"PushButton2"_s), Qt::LeftButton);
    QVERIFY(mServer->state.windows().find(u"Summary"_s));
    QCOMPARE(queryRows(db,
                       u"SELECT emp_id, emp_name, work_hours, wage, ot_wage, tot_earnings "
                       "FROM summary ORDER BY row_key"_s),
             (QList<QVariantList>{{u"p1"_s, u"Pia Lower"_s, 1.0, 1.0, 1.0, 1.0},
                                  {u"P1"_s, u"Pat Upper"_s, 19.0, 10.0, 15.0, 225.0}}));

    // The detailed report of P1 lists P1's pairs only, with P1's wages.
    QVERIFY(list->model()->setData(list->model()->index(0, 0), Qt::Unchecked, Qt::CheckStateRole));
    QTest::mouseClick(payroll->findChild<QPushButton *>(u"PushButton1"_s), Qt::LeftButton);
    auto *detail = qobject_cast<ReportPreview *>(mServer->state.windows().find(u"Detail"_s));
    QVERIFY(detail);
    QCOMPARE(detail->layout().cell(u"Section5"_s, u"Label26"_s), u"10.00"_s);
    QCOMPARE(detail->layout().cell(u"Section5"_s, u"Label31"_s), u"225.00"_s);
    QCOMPARE(queryRows(db, u"SELECT emp_id, in1, work_hours FROM details ORDER BY row_key"_s),
             (QList<QVariantList>{{u"P1"_s, u"08:00:00"_s, 4.75},
                                  {u"P1"_s, u"13:00:00"_s, 4.75},
                                  {u"P1"_s, u"08:00:00"_s, 9.5}}));

    const QStringList period{u"--from"_s, u"01/03/2008"_s, u"--to"_s, u"31/03/2008"_s};
    const Run summary = run(
        QStringList{u"export"_s, u"summary"_s, u"--employee"_s, u"p1"_s, u"--employee"_s, u"P1"_s}
        + period);
    QCOMPARE(summary.err, QString());
    QCOMPARE(summary.out,
             u"emp_id,emp_name,work_hours,wage,ot_wage,regular,ot,tot_earnings,ot_earnings,reg_"
             u"earnings\r\n"
             "p1,Pia Lower,1,1.00,1.00,1,0,1.00,0.00,1.00\r\n"
             "P1,Pat Upper,19,10.00,15.00,12,7,225.00,105.00,120.00\r\n"_s);
    const Run details
        = run(QStringList{u"export"_s, u"details"_s, u"--employee"_s, u"p1"_s} + period);
    QCOMPARE(details.err, QString());
    QCOMPARE(details.out,
             u"in1,out1,rsdate,emp_id,work_hours,rsot,regular\r\n"
             "07:00:00,08:00:00,05/03/2008,p1,1,0,1\r\n"_s);
}

void TestPayrollExport::refused_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("reason");

    const QStringList period{u"--from"_s, u"01/03/2008"_s, u"--to"_s, u"31/03/2008"_s};
    QTest::newRow("no kind") << QStringList{u"export"_s}
                             << u"export needs \"summary\", \"details\" or \"payroll\""_s;
    QTest::newRow("unknown kind") << (QStringList{u"export"_s, u"weekly"_s} + period)
                                  << u"unknown export \"weekly\"; use \"summary\" or \"details\""_s;
    QTest::newRow("bad From") << QStringList{u"export"_s,
                                             u"summary"_s,
                                             u"--from"_s,
                                             u"2008-03-01"_s,
                                             u"--to"_s,
                                             u"31/03/2008"_s}
                              << u"--from \"2008-03-01\" is not a date written DD/MM/YYYY"_s;
    QTest::newRow("no such day") << QStringList{u"export"_s,
                                                u"summary"_s,
                                                u"--from"_s,
                                                u"01/03/2008"_s,
                                                u"--to"_s,
                                                u"31/02/2008"_s}
                                 << u"--to \"31/02/2008\" is not a date written DD/MM/YYYY"_s;
    QTest::newRow("no To") << QStringList{u"export"_s, u"summary"_s, u"--from"_s, u"01/03/2008"_s}
                           << u"export needs --from and --to"_s;
    QTest::newRow("value missing")
        << QStringList{u"export"_s, u"summary"_s, u"--from"_s} << u"--from needs a value"_s;
    QTest::newRow("unknown option") << (QStringList{u"export"_s, u"summary"_s, u"--all"_s} + period)
                                    << u"export does not know \"--all\""_s;
    QTest::newRow("unknown employee")
        << (QStringList{u"export"_s, u"summary"_s, u"--employee"_s, u"X9"_s} + period)
        << u"there is no employee with the ID \"X9\""_s;
    // "e1" is another ID than "E1", and no employee holds it.
    QTest::newRow("ID in other letter case")
        << (QStringList{u"export"_s, u"details"_s, u"--employee"_s, u"e1"_s} + period)
        << u"there is no employee with the ID \"e1\""_s;
    QTest::newRow("details of nobody") << (QStringList{u"export"_s, u"details"_s} + period)
                                       << u"export details needs exactly one --employee"_s;
    QTest::newRow("details of two")
        << (QStringList{
                u"export"_s, u"details"_s, u"--employee"_s, u"E1"_s, u"--employee"_s, u"E2"_s}
            + period)
        << u"export details needs exactly one --employee"_s;
    QTest::newRow("details of unknown")
        << (QStringList{u"export"_s, u"details"_s, u"--employee"_s, u"X9"_s} + period)
        << u"there is no employee with the ID \"X9\""_s;
    QTest::newRow("incomplete pair")
        << (QStringList{u"export"_s, u"details"_s, u"--employee"_s, u"E3"_s} + period)
        << u"the time record of 08/03/2008 of employee E3 (Doe) has a time-in without a time-out"_s;
    QTest::newRow("no regular wage") << (QStringList{u"export"_s, u"summary"_s} + period)
                                     << u"employee E4 (Ned Nowage) has no regular wage"_s;
}

void TestPayrollExport::refused()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, reason);
    const Run r = run(arguments);
    QCOMPARE(r.code, 1);
    QCOMPARE(r.out, QString());
    QCOMPARE(r.err, u"horaline-admin: "_s + reason + u"\n"_s);
}

void TestPayrollExport::noFormulaFromANameOrId()
{
    Database &db = mServer->state.database();
    QVERIFY(addEmployee(db,
                        u"-1+2"_s,
                        u"@SUM(A1)"_s,
                        u"=HYPERLINK(\"http://x\")"_s,
                        {{u"reg_wage"_s, 10.0}, {u"ot_wage"_s, 15.0}}));
    QVERIFY(addTimesheet(db, u"-1+2"_s, QDate(2008, 3, 5), {t("08:00:00"), t("09:00:00")}));
    const QString line = u"'-1+2,\"'=HYPERLINK(\"\"http://x\"\") @SUM(A1)\",1,10.00,15.00,1,0,"
                         "10.00,0.00,10.00\r\n"_s;

    // horaline-admin export summary and details.
    const Run summary = run({u"export"_s,
                             u"summary"_s,
                             u"--from"_s,
                             u"01/03/2008"_s,
                             u"--to"_s,
                             u"31/03/2008"_s,
                             u"--employee"_s,
                             u"-1+2"_s});
    QCOMPARE(summary.code, 0);
    QVERIFY2(summary.out.endsWith(line), qPrintable(summary.out));
    const Run details = run({u"export"_s,
                             u"details"_s,
                             u"--from"_s,
                             u"01/03/2008"_s,
                             u"--to"_s,
                             u"31/03/2008"_s,
                             u"--employee"_s,
                             u"-1+2"_s});
    QCOMPARE(details.code, 0);
    QVERIFY2(details.out.endsWith(u"08:00:00,09:00:00,05/03/2008,'-1+2,1,0,1\r\n"_s),
             qPrintable(details.out));

    // The preview's Export CSV.
    registerPayrollWindows(mServer->state.windows());
    auto *payroll = qobject_cast<Payroll *>(mServer->state.windows().show(u"Payroll"_s));
    QVERIFY(payroll);
    payroll->findChild<QDateEdit *>(u"DTPicker1"_s)->setDate(QDate(2008, 3, 1));
    payroll->findChild<QDateEdit *>(u"DTPicker2"_s)->setDate(QDate(2008, 3, 31));
    auto *list = payroll->findChild<QTreeView *>(u"ListView1"_s);
    const int last = list->model()->rowCount() - 1;
    QCOMPARE(list->model()->index(last, 1).data().toString(), u"-1+2"_s);
    QVERIFY(list->model()->setData(list->model()->index(last, 0), Qt::Checked, Qt::CheckStateRole));
    QTest::mouseClick(payroll->findChild<QPushButton *>(u"PushButton2"_s), Qt::LeftButton);
    auto *preview = qobject_cast<ReportPreview *>(mServer->state.windows().find(u"Summary"_s));
    QVERIFY(preview);
    QTemporaryDir dir;
    QVERIFY(preview->exportCsv(dir.filePath(u"summary.csv"_s)));
    QFile file(dir.filePath(u"summary.csv"_s));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QString written = QString::fromUtf8(file.readAll());
    QVERIFY2(written.endsWith(line), qPrintable(written));
}

void TestPayrollExport::helpNamesExport()
{
    const Run r = run({u"--help"_s});
    QCOMPARE(r.code, 0);
    QVERIFY(r.out.contains(
        u"horaline-admin export summary --from DD/MM/YYYY --to DD/MM/YYYY [--employee ID]..."_s));
    QVERIFY(r.out.contains(
        u"horaline-admin export details --from DD/MM/YYYY --to DD/MM/YYYY --employee ID"_s));

    // A database file that is not there is never made by an export.
    QTemporaryDir dir;
    QByteArray outBytes, errBytes;
    QTextStream out(&outBytes), err(&errBytes);
    AdminToolIo io{out, err, nullptr, nullptr, dir.path()};
    const QString missing = dir.filePath(u"none.mdb"_s);
    QCOMPARE(runAdminTool({u"export"_s,
                           u"summary"_s,
                           u"--from"_s,
                           u"01/03/2008"_s,
                           u"--to"_s,
                           u"31/03/2008"_s,
                           u"--database"_s,
                           missing},
                          io),
             1);
    err.flush();
    QCOMPARE(QString::fromUtf8(errBytes),
             u"horaline-admin: there is no database %1\n"_s.arg(missing));
    QVERIFY(!QFile::exists(missing));
}

QTEST_MAIN(TestPayrollExport)
#include "tst_payrollexport.moc"
