#include "payroll/payroll.h"
#include "payroll/payrollwindows.h"
#include "rules/payrollexport.h"
#include "tests/support/testdatabase.h"
#include "tools/admintool.h"

#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTextStream>
#include <QTreeView>

#include <memory>

using namespace Qt::StringLiterals;

// The files payroll services import: each compared byte for byte with a fixture, made by
// horaline-admin and by the payroll window alike, and refused whole when they cannot be right.
class TestPayrollFiles : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void filesMatchTheirFixtures_data();
    void filesMatchTheirFixtures();
    void employeeWithoutPayrollKeyRefused_data();
    void employeeWithoutPayrollKeyRefused();
    void adpNeedsItsSettings_data();
    void adpNeedsItsSettings();
    void doubleTime();
    void quickBooksDayOverOneActivity();
    void badArguments_data();
    void badArguments();
    void windowSavesTheChosenFormat();
    void windowRefusesBeforeAskingWhere();

private:
    struct Run
    {
        int code = -1;
        QString out;
        QString err;
        QByteArray outBytes; // as written, a byte order mark included
    };
    Run run(const QStringList &arguments);
    void writeAdpSettings(const QString &company, const QString &batch);
    QString outPath(const QString &name) const { return mOut.filePath(name); }

    std::unique_ptr<TestServer> mServer;
    QTemporaryDir mOut;
};

namespace {

QVariant t(const char *text)
{
    return QString::fromLatin1(text);
}

QByteArray fixture(const QString &name)
{
    QFile file(QStringLiteral(HORALINE_PAYROLL_FIXTURES) + u'/' + name);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray("missing fixture ") + name.toUtf8();
    return file.readAll();
}

QByteArray contents(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

const QStringList Period{u"--from"_s, u"01/12/2026"_s, u"--to"_s, u"15/12/2026"_s};

} // namespace

void TestPayrollFiles::init()
{
    mServer = std::make_unique<TestServer>();
    Database &db = mServer->state.database();
    // Ann: two pairs of 4 h 45 min on one day, 9 h 30 min on another; a wage whose product
    // needs decimal arithmetic (12 × 10.333 = 123.996).
    QVERIFY(addEmployee(db,
                        u"E1"_s,
                        u"Lee"_s,
                        u"Ann"_s,
                        {{u"emp_mname"_s, u"Marie"_s},
                         {u"reg_wage"_s, 10.333},
                         {u"ot_wage"_s, 15.5},
                         {u"payroll_key"_s, u"A100"_s}}));
    // A name a spreadsheet would run as a formula, with a comma to quote.
    QVERIFY(addEmployee(db,
                        u"E2"_s,
                        u"Cruz, Jr."_s,
                        u"@Bo"_s,
                        {{u"emp_mname"_s, u" "_s},
                         {u"reg_wage"_s, 12.5},
                         {u"ot_wage"_s, 18.75},
                         {u"payroll_key"_s, u"B200"_s}}));
    // No overtime wage: its amount stays empty.
    QVERIFY(addEmployee(
        db,
        u"E3"_s,
        u"Doe"_s,
        u"Cy"_s,
        {{u"reg_wage"_s, 9.0}, {u"ot_wage"_s, QVariant()}, {u"payroll_key"_s, u"C300"_s}}));
    QVERIFY(addTimesheet(db,
                         u"E1"_s,
                         QDate(2026, 12, 1),
                         {t("08:00:00"), t("12:45:00"), t("13:00:00"), t("17:45:00")}));
    QVERIFY(addTimesheet(db, u"E1"_s, QDate(2026, 12, 2), {t("08:00:00"), t("17:30:00")}));
    // Outside the period.
    QVERIFY(addTimesheet(db, u"E1"_s, QDate(2026, 11, 30), {t("08:00:00"), t("17:30:00")}));
    QVERIFY(addTimesheet(db, u"E2"_s, QDate(2026, 12, 3), {t("22:00:00"), t("06:00:00")}));
    // 20 minutes: 0.3333 hours, two decimals 0.33.
    QVERIFY(addTimesheet(db, u"E2"_s, QDate(2026, 12, 4), {t("09:00:00"), t("09:20:00")}));
    // 5 h 1 min, and an incomplete pair that adds nothing.
    QVERIFY(addTimesheet(db, u"E3"_s, QDate(2026, 12, 15), {t("09:00:00"), t("14:01:00")}));
    QVERIFY(addTimesheet(db, u"E3"_s, QDate(2026, 12, 14), {t("09:00:00"), QVariant()}));
    writeAdpSettings(u"x7q"_s, u"HL1"_s);
}

void TestPayrollFiles::cleanup()
{
    mServer->state.windows().closeAll();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    mServer.reset();
}

void TestPayrollFiles::writeAdpSettings(const QString &company, const QString &batch)
{
    QSettings ini(QDir(mServer->database.folder()).filePath(u"horaline.ini"_s),
                  QSettings::IniFormat);
    ini.setValue(u"AdpCompanyCode"_s, company);
    ini.setValue(u"AdpBatchId"_s, batch);
}

TestPayrollFiles::Run TestPayrollFiles::run(const QStringList &arguments)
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
    result.outBytes = outBytes;
    result.err = QString::fromUtf8(errBytes);
    return result;
}

void TestPayrollFiles::filesMatchTheirFixtures_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QString>("fixtureName");

    QTest::newRow("generic") << QStringList{u"--format"_s, u"generic"_s} << u"generic.csv"_s;
    QTest::newRow("generic for a decimal comma")
        << QStringList{u"--format"_s, u"generic"_s, u"--delimiter"_s, u";"_s, u"--bom"_s}
        << u"generic-semicolon.csv"_s;
    QTest::newRow("gusto") << QStringList{u"--format=gusto"_s} << u"gusto.csv"_s;
    QTest::newRow("adp") << QStringList{u"--format"_s, u"adp"_s} << u"PRX7QEPI.csv"_s;
    QTest::newRow("quickbooks") << QStringList{u"--format"_s, u"quickbooks"_s}
                                << u"quickbooks.iif"_s;
    // The employees asked for, in the order asked.
    QTest::newRow("chosen employees") << QStringList{u"--format"_s,
                                                     u"gusto"_s,
                                                     u"--employee"_s,
                                                     u"E3"_s,
                                                     u"--employee"_s,
                                                     u"E1"_s}
                                      << u"gusto-chosen.csv"_s;
}

void TestPayrollFiles::filesMatchTheirFixtures()
{
    QFETCH(QStringList, options);
    QFETCH(QString, fixtureName);
    const QString path = outPath(fixtureName);
    const Run r = run(QStringList{u"export"_s, u"payroll"_s} + options + Period
                      + QStringList{u"--out"_s, path});
    QCOMPARE(r.err, QString());
    QCOMPARE(r.code, 0);
    QCOMPARE(r.out, u"Wrote %1\n"_s.arg(path));
    QCOMPARE(contents(path), fixture(fixtureName));

    // Without --out the same bytes go to standard output.
    const Run printed = run(QStringList{u"export"_s, u"payroll"_s} + options + Period);
    QCOMPARE(printed.code, 0);
    QCOMPARE(printed.outBytes, fixture(fixtureName));
}

void TestPayrollFiles::employeeWithoutPayrollKeyRefused_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<QString>("title");

    QTest::newRow("generic") << u"generic"_s << u"Generic CSV"_s;
    QTest::newRow("gusto") << u"gusto"_s << u"Gusto hours CSV"_s;
    QTest::newRow("adp") << u"adp"_s << u"ADP Workforce Now pay data (EPI)"_s;
}

void TestPayrollFiles::employeeWithoutPayrollKeyRefused()
{
    QFETCH(QString, format);
    QFETCH(QString, title);
    Database &db = mServer->state.database();
    // A key of blanks is no key.
    QVERIFY(execSql(db, u"UPDATE employee SET payroll_key = NULL WHERE emp_id = 'E1'"_s));
    QVERIFY(execSql(db, u"UPDATE employee SET payroll_key = '  ' WHERE emp_id = 'E3'"_s));
    const QString path = outPath(u"payroll.csv"_s);
    {
        QFile earlier(path);
        QVERIFY(earlier.open(QIODevice::WriteOnly));
        earlier.write("an earlier export\r\n");
    }
    const Run r = run(QStringList{u"export"_s, u"payroll"_s, u"--format"_s, format} + Period
                      + QStringList{u"--out"_s, path});
    QCOMPARE(r.code, 1);
    QCOMPARE(r.out, QString());
    QCOMPARE(
        r.err,
        u"horaline-admin: The %1 file names every employee by the payroll service's own "
        "number, and these employees have no payroll key: E1 (Ann Lee), E3 (Cy Doe). Enter "
        "it on the employee's record (Other Information); nothing was written.\n"_s.arg(title));
    // Nothing written: the earlier file is as it was.
    QCOMPARE(contents(path), QByteArray("an earlier export\r\n"));

    // QuickBooks matches employees by name and needs no key.
    const Run quickBooks
        = run(QStringList{u"export"_s, u"payroll"_s, u"--format"_s, u"quickbooks"_s} + Period);
    QCOMPARE(quickBooks.code, 0);
    QCOMPARE(quickBooks.out.toUtf8(), fixture(u"quickbooks.iif"_s));
}

void TestPayrollFiles::adpNeedsItsSettings_data()
{
    QTest::addColumn<QString>("company");
    QTest::addColumn<QString>("batch");
    QTest::addColumn<QString>("reason");

    QTest::newRow("no company code")
        << QString() << u"HL1"_s
        << u"The ADP file needs the company code: set AdpCompanyCode in the server's settings "
           "(horaline.ini). Nothing was written."_s;
    // It names the file: nothing else than letters and digits may go into the name.
    QTest::newRow("company code with a slash")
        << u"../"_s << u"HL1"_s
        << u"The ADP company code \"../\" (AdpCompanyCode) is not three letters or digits. "
           "Nothing was written."_s;
    QTest::newRow("company code too long")
        << u"ABCD"_s << u"HL1"_s
        << u"The ADP company code \"ABCD\" (AdpCompanyCode) is not three letters or digits. "
           "Nothing was written."_s;
    QTest::newRow("no batch ID")
        << u"X7Q"_s << QString()
        << u"The ADP file needs a batch ID: set AdpBatchId in the server's settings "
           "(horaline.ini). Nothing was written."_s;
}

void TestPayrollFiles::adpNeedsItsSettings()
{
    QFETCH(QString, company);
    QFETCH(QString, batch);
    QFETCH(QString, reason);
    writeAdpSettings(company, batch);
    const QString path = outPath(u"adp.csv"_s);
    const Run r = run(QStringList{u"export"_s, u"payroll"_s, u"--format"_s, u"adp"_s} + Period
                      + QStringList{u"--out"_s, path});
    QCOMPARE(r.code, 1);
    QCOMPARE(r.err, u"horaline-admin: "_s + reason + u'\n');
    QVERIFY(!QFile::exists(path));
}

void TestPayrollFiles::doubleTime()
{
    // Double time reaches the files as soon as the summary run gives it.
    PayrollData data;
    data.from = QDate(2026, 12, 1);
    data.to = QDate(2026, 12, 15);
    PayrollEmployee ann;
    ann.empId = u"E1"_s;
    ann.firstName = u"Ann"_s;
    ann.lastName = u"Lee"_s;
    ann.payrollKey = u"A100"_s;
    ann.lines = {{u"REG"_s, 8, 10.0, 8000}, {u"OT"_s, 0, 15.0, 0}, {u"DT"_s, 2.5, 20.0, 5000}};
    data.employees << ann;

    PayrollExportOptions options;
    options.adpCompanyCode = u"X7Q"_s;
    options.adpBatchId = u"HL1"_s;
    // ADP takes double time under the company's own Hours 3 code: not guessed.
    PayrollFile adp = writePayroll(PayrollFormat::Adp, data, options);
    QVERIFY(!adp.ok());
    QVERIFY2(adp.refusal.contains(u"AdpDoubleTimeCode"_s), qPrintable(adp.refusal));
    QVERIFY(adp.bytes.isEmpty());
    options.adpDoubleTimeCode = u"D"_s;
    adp = writePayroll(PayrollFormat::Adp, data, options);
    QVERIFY2(adp.ok(), qPrintable(adp.refusal));
    QCOMPARE(
        adp.bytes,
        QByteArray("Co Code,Batch ID,File #,Reg Hours,O/T Hours,Hours 3 Code,Hours 3 Amount\r\n"
                   "X7Q,HL1,A100,8.00,0.00,D,2.50\r\n"));

    // The generic file: a DT line, no OT line for no overtime.
    const PayrollFile generic = writePayroll(PayrollFormat::Generic, data, options);
    QVERIFY2(generic.ok(), qPrintable(generic.refusal));
    QCOMPARE(generic.bytes,
             QByteArray("Employee Key,Name,Period Start,Period End,Pay Code,Hours,Rate,Amount\r\n"
                        "A100,Ann Lee,2026-12-01,2026-12-15,REG,8.00,10.00,80.00\r\n"
                        "A100,Ann Lee,2026-12-01,2026-12-15,DT,2.50,20.00,50.00\r\n"));

    // Gusto's upload has no double-time column: refused rather than paid as nothing.
    const PayrollFile gusto = writePayroll(PayrollFormat::Gusto, data, options);
    QVERIFY(!gusto.ok());
    QVERIFY2(gusto.refusal.contains(u"E1 (Ann Lee)"_s), qPrintable(gusto.refusal));
}

void TestPayrollFiles::quickBooksDayOverOneActivity()
{
    // Three pairs of one day add up past the 23:59 one activity can hold.
    QVERIFY(addTimesheet(mServer->state.database(),
                         u"E3"_s,
                         QDate(2026, 12, 10),
                         {t("00:00:00"),
                          t("12:00:00"),
                          t("00:00:00"),
                          t("10:00:00"),
                          t("01:00:00"),
                          t("04:00:00")}));
    const Run r
        = run(QStringList{u"export"_s, u"payroll"_s, u"--format"_s, u"quickbooks"_s} + Period);
    QCOMPARE(r.code, 1);
    QCOMPARE(r.out, QString());
    QCOMPARE(r.err,
             u"horaline-admin: Employee E3 (Cy Doe) worked 25:00 on 10/12/2026, more than the "
             "23:59 QuickBooks takes for one day; check that day's time records. Nothing was "
             "written.\n"_s);
}

void TestPayrollFiles::badArguments_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("reason");

    QTest::newRow("no format") << Period
                               << u"export payroll needs --format (generic, gusto, adp, "
                                  "quickbooks)"_s;
    QTest::newRow("unknown format")
        << (QStringList{u"--format"_s, u"excel"_s} + Period)
        << u"unknown payroll format \"excel\"; use generic, gusto, adp, quickbooks"_s;
    QTest::newRow("delimiter of another format")
        << (QStringList{u"--format"_s, u"gusto"_s, u"--delimiter"_s, u";"_s} + Period)
        << u"--delimiter is for the generic format only"_s;
    QTest::newRow("unknown delimiter")
        << (QStringList{u"--format"_s, u"generic"_s, u"--delimiter"_s, u"|"_s} + Period)
        << u"--delimiter takes \",\" or \";\", not \"|\""_s;
    QTest::newRow("bom of another format")
        << (QStringList{u"--format"_s, u"quickbooks"_s, u"--bom"_s} + Period)
        << u"--bom is for the generic format only"_s;
    QTest::newRow("no To") << QStringList{u"--format"_s, u"generic"_s, u"--from"_s, u"01/12/2026"_s}
                           << u"export payroll needs --from and --to"_s;
    QTest::newRow("bad day") << QStringList{u"--format"_s,
                                            u"generic"_s,
                                            u"--from"_s,
                                            u"2026-12-01"_s,
                                            u"--to"_s,
                                            u"15/12/2026"_s}
                             << u"--from \"2026-12-01\" is not a date written DD/MM/YYYY"_s;
    QTest::newRow("From after To")
        << QStringList{u"--format"_s,
                       u"generic"_s,
                       u"--from"_s,
                       u"16/12/2026"_s,
                       u"--to"_s,
                       u"15/12/2026"_s}
        << u"--from 16/12/2026 is after --to 15/12/2026; the period would hold no day"_s;
    QTest::newRow("value missing") << QStringList{u"--format"_s} << u"--format needs a value"_s;
    QTest::newRow("unknown option")
        << (QStringList{u"--format"_s, u"generic"_s, u"--all"_s} + Period)
        << u"export payroll does not know \"--all\""_s;
    // Exactly that ID: "e1" is no employee.
    QTest::newRow("unknown employee")
        << (QStringList{u"--format"_s, u"generic"_s, u"--employee"_s, u"e1"_s} + Period)
        << u"there is no employee with the ID \"e1\""_s;
}

void TestPayrollFiles::badArguments()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, reason);
    const QString path = outPath(u"not-made.csv"_s);
    const Run r = run(QStringList{u"export"_s, u"payroll"_s, u"--out"_s, path} + arguments);
    QCOMPARE(r.code, 1);
    QCOMPARE(r.out, QString());
    QCOMPARE(r.err, u"horaline-admin: "_s + reason + u'\n');
    QVERIFY(!QFile::exists(path));
}

namespace {

Payroll *openPayroll(TestServer &server)
{
    registerPayrollWindows(server.state.windows());
    auto *payroll = qobject_cast<Payroll *>(server.state.windows().show(u"Payroll"_s));
    if (!payroll)
        return nullptr;
    payroll->findChild<QDateEdit *>(u"DTPicker1"_s)->setDate(QDate(2026, 12, 1));
    payroll->findChild<QDateEdit *>(u"DTPicker2"_s)->setDate(QDate(2026, 12, 15));
    auto *list = payroll->findChild<QTreeView *>(u"ListView1"_s);
    for (int row = 0; row < list->model()->rowCount(); ++row)
        list->model()->setData(list->model()->index(row, 0), Qt::Checked, Qt::CheckStateRole);
    return payroll;
}

} // namespace

void TestPayrollFiles::windowSavesTheChosenFormat()
{
    Payroll *payroll = openPayroll(*mServer);
    QVERIFY(payroll);
    auto *formats = payroll->findChild<QComboBox *>(u"PayrollFormat"_s);
    QVERIFY(formats);
    QCOMPARE(formats->count(), 4);
    formats->setCurrentIndex(formats->findData(u"quickbooks"_s));
    QTemporaryDir folder;
    const QString path = folder.filePath(u"chosen.iif"_s);
    mServer->dialogs.savePaths = {path};
    QTest::mouseClick(payroll->findChild<QPushButton *>(u"PayrollExport"_s), Qt::LeftButton);

    QCOMPARE(mServer->dialogs.boxes.size(), 0);
    QCOMPARE(mServer->dialogs.fileRequests.size(), 1);
    QCOMPARE(mServer->dialogs.fileRequests.first().title, u"Payroll Export"_s);
    QVERIFY2(mServer->dialogs.fileRequests.first().suggestedPath.endsWith(
                 u"/payroll-quickbooks-2026-12-01-to-2026-12-15.iif"_s),
             qPrintable(mServer->dialogs.fileRequests.first().suggestedPath));
    QCOMPARE(mServer->dialogs.fileRequests.first().filter, u"IIF files (*.iif)"_s);
    // The same file as horaline-admin makes.
    QCOMPARE(contents(path), fixture(u"quickbooks.iif"_s));

    // Cancelling the chooser writes nothing.
    formats->setCurrentIndex(formats->findData(u"generic"_s));
    mServer->dialogs.savePaths = {std::nullopt};
    QTest::mouseClick(payroll->findChild<QPushButton *>(u"PayrollExport"_s), Qt::LeftButton);
    QCOMPARE(mServer->dialogs.fileRequests.size(), 2);
    QCOMPARE(QDir(folder.path()).entryList(QDir::Files), QStringList{u"chosen.iif"_s});
}

void TestPayrollFiles::windowRefusesBeforeAskingWhere()
{
    QVERIFY(execSql(mServer->state.database(),
                    u"UPDATE employee SET payroll_key = '' WHERE emp_id = 'E2'"_s));
    Payroll *payroll = openPayroll(*mServer);
    QVERIFY(payroll);
    auto *formats = payroll->findChild<QComboBox *>(u"PayrollFormat"_s);
    formats->setCurrentIndex(formats->findData(u"gusto"_s));
    QTest::mouseClick(payroll->findChild<QPushButton *>(u"PayrollExport"_s), Qt::LeftButton);

    QCOMPARE(mServer->dialogs.fileRequests.size(), 0);
    QCOMPARE(mServer->dialogs.boxes.size(), 1);
    const seam::Box box = mServer->dialogs.boxes.first();
    QCOMPARE(box.title, u"Payroll Export"_s);
    QVERIFY2(box.text.contains(u"this employee has no payroll key: E2 (@Bo Cruz, Jr.)"_s),
             qPrintable(box.text));
}

QTEST_MAIN(TestPayrollFiles)
#include "tst_payrollfiles.moc"
