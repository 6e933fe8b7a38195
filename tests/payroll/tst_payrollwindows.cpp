#include "desktop/mainwindow.h"
#include "desktop/serverstate.h"
#include "payroll/payroll.h"
#include "payroll/payrollwindows.h"
#include "payroll/reportpreview.h"
#include "rules/payrollcsv.h"
#include "store/textforms.h"
#include "tests/support/pdftext.h"
#include "tests/support/testdatabase.h"

#include <QAction>
#include <QCheckBox>
#include <QDateEdit>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPrintPreviewWidget>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QStyle>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>

#include <memory>

using namespace Qt::StringLiterals;

class TestPayrollWindows : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void opensWithTodayAndNothingChecked();
    void markAllEmployee();
    void listReadsAsItIsScrolledAndMarkAllMarksEveryone();
    void listFollowsTheEmployeesKeepingTheMarks();
    void employeeIdHeadingShowsWhole();
    void reportButtonsShowWholeWithTheSkin();
    void closedDatabase();

    void detailWithNoRowChecked();
    void detailOfOneCheckedEmployee();
    void detailReportsEveryCheckedEmployee();
    void detailStopsAtIncompletePairOfSecondEmployee();
    void detailThreePairsOfOneRecord();
    void detailStopsAtIncompletePair();
    void detailEmptiedAtEveryRun();
    void detailWithoutEmployeeRow();
    void detailStoreRefused();

    void summaryOfThreeEmployees();
    void summaryNullOvertimeWage();
    void summaryNullRegularWage();
    void summaryWithoutEmployeeRow();
    void summaryWithNoRowChecked();
    void summaryEmptiedAtEveryRun();
    void summaryStoreRefused();
    void storedRowsUnreadable_data();
    void storedRowsUnreadable();
    void laterRunReplacesReport();
    void reportsAreChildrenOfTheMainWindow();
    void payrollFrameFitsTheWindow();

    void previewExports();
    void previewExportsThroughTheFileChooser_data();
    void previewExportsThroughTheFileChooser();
    void previewExportCancelled_data();
    void previewExportCancelled();
    void previewExportToAMissingFolder();
    void previewPrints();
    void previewPrintCancelled();
    void previewPrintFails();
    void previewOpensLargeAtFitWidth();

    void exportOpensInDocumentsThenInTheLastFolder();
    void exportAsksBeforeReplacingAFile();
    void timecardsOfTheTickedEmployees();
    void timecardsRefused();

private:
    Payroll *openPayroll();
    QTreeView *list() const;
    int lines() const;
    QString text(int row, int column) const;
    Qt::CheckState checkState(int row) const;
    void check(int row, bool checked = true);
    void setPeriod(const QDate &from, const QDate &to);
    void clickDetail();
    void clickSummary();
    ReportPreview *preview(const QString &name) const;
    // The summary of one employee over March, in its preview.
    ReportPreview *summaryPreview();
    QString cell(const QString &report, const QString &section, const QString &item) const;
    QStringList texts(const QString &report, const QString &item) const;

    std::unique_ptr<TestServer> mServer;
    Payroll *mPayroll = nullptr;
};

namespace {

const QDate March1(2008, 3, 1);
const QDate March31(2008, 3, 31);

QVariant t(const char *text)
{
    return QString::fromLatin1(text);
}

QVariantMap wages(const QVariant &regular, const QVariant &overtime)
{
    return {{u"reg_wage"_s, regular}, {u"ot_wage"_s, overtime}};
}

seam::Box incompleteBox(const QString &which)
{
    return {
        u"Please Check the Ins and Outs of Each Employee\r\rMake Sure Time-Ins are Paired with Time-Outs...\r\r"_s
            + which,
        u"Error! Incomplete Data..."_s,
        seam::Icon::Information,
        seam::Buttons::Ok};
}

} // namespace

void TestPayrollWindows::initTestCase()
{
    // The folder of the last export is kept in the user's settings: a test's own, here.
    QStandardPaths::setTestModeEnabled(true);
}

void TestPayrollWindows::init()
{
    QDir(QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation)).removeRecursively();
    mServer = std::make_unique<TestServer>();
    mServer->clock.set(2008, 3, 31, 17, 30);
    registerPayrollWindows(mServer->state.windows());
    mPayroll = nullptr;
}

void TestPayrollWindows::cleanup()
{
    mServer->state.windows().closeAll();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    mServer.reset();
}

Payroll *TestPayrollWindows::openPayroll()
{
    mPayroll = qobject_cast<Payroll *>(mServer->state.windows().show(u"Payroll"_s));
    return mPayroll;
}

QTreeView *TestPayrollWindows::list() const
{
    return mPayroll->findChild<QTreeView *>(u"ListView1"_s);
}

void TestPayrollWindows::check(int row, bool checked)
{
    QVERIFY(list()->model()->setData(
        list()->model()->index(row, 0), checked ? Qt::Checked : Qt::Unchecked, Qt::CheckStateRole));
}

int TestPayrollWindows::lines() const
{
    return list()->model()->rowCount();
}

QString TestPayrollWindows::text(int row, int column) const
{
    return list()->model()->index(row, column).data().toString();
}

Qt::CheckState TestPayrollWindows::checkState(int row) const
{
    return list()->model()->index(row, 0).data(Qt::CheckStateRole).value<Qt::CheckState>();
}

void TestPayrollWindows::setPeriod(const QDate &from, const QDate &to)
{
    mPayroll->findChild<QDateEdit *>(u"DTPicker1"_s)->setDate(from);
    mPayroll->findChild<QDateEdit *>(u"DTPicker2"_s)->setDate(to);
}

void TestPayrollWindows::clickDetail()
{
    QTest::mouseClick(mPayroll->findChild<QPushButton *>(u"PushButton1"_s), Qt::LeftButton);
}

void TestPayrollWindows::clickSummary()
{
    QTest::mouseClick(mPayroll->findChild<QPushButton *>(u"PushButton2"_s), Qt::LeftButton);
}

ReportPreview *TestPayrollWindows::preview(const QString &name) const
{
    return qobject_cast<ReportPreview *>(mServer->state.windows().find(name));
}

QString
TestPayrollWindows::cell(const QString &report, const QString &section, const QString &item) const
{
    ReportPreview *window = preview(report);
    return window ? window->layout().cell(section, item) : u"<no report>"_s;
}

// An item's texts over every page, in page order.
QStringList TestPayrollWindows::texts(const QString &report, const QString &item) const
{
    QStringList all;
    if (ReportPreview *window = preview(report)) {
        for (const Report::Page &page : window->pages())
            all << page.texts(item);
    }
    return all;
}

void TestPayrollWindows::opensWithTodayAndNothingChecked()
{
    Database &db = mServer->state.database();
    QVERIFY(addEmployee(db, u"A12"_s, u"Lee"_s, u"Ann"_s));
    QVERIFY(addEmployee(db, u"B7"_s, u"Cruz"_s, QVariant()));
    QVERIFY(addEmployee(db, QVariant(), u"Doe"_s, u"Jo"_s));
    QVERIFY(openPayroll());
    QCOMPARE(mPayroll->windowTitle(), u"Payroll Report"_s);
    QCOMPARE(mPayroll->findChild<QDateEdit *>(u"DTPicker1"_s)->date(), March31);
    QCOMPARE(mPayroll->findChild<QDateEdit *>(u"DTPicker2"_s)->date(), March31);
    QVERIFY(!mPayroll->findChild<QCheckBox *>(u"CheckBox1"_s)->isChecked());
    QCOMPARE(
        mPayroll->findChild<QLabel *>(u"Label1"_s)->text(),
        u"Select the period date range by start date and end date from the 'From' and 'To'  dropdowns"_s);
    QCOMPARE(mPayroll->findChild<QGroupBox *>(u"Frame1"_s)->title(), u"Employee List"_s);
    QCOMPARE(mPayroll->findChild<QGroupBox *>(u"Frame2"_s)->title(), u"Report Type"_s);
    QCOMPARE(mPayroll->findChild<QPushButton *>(u"PushButton1"_s)->text(), u"Full Detail Report"_s);
    QCOMPARE(mPayroll->findChild<QPushButton *>(u"PushButton2"_s)->text(), u"Summary Report"_s);
    QCOMPARE(mPayroll->findChild<QCheckBox *>(u"CheckBox1"_s)->text(), u"Mark All Employee"_s);
    QCOMPARE(list()->model()->headerData(0, Qt::Horizontal).toString(), u"Name"_s);
    QCOMPARE(list()->model()->headerData(1, Qt::Horizontal).toString(), u"Employee ID"_s);
    QCOMPARE(lines(), 3);
    const QStringList names{u"Ann Lee"_s, u" Cruz"_s, u"Jo Doe"_s};
    const QStringList ids{u"A12"_s, u"B7"_s, QString()};
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(text(i, 0), names[i]);
        QCOMPARE(text(i, 1), ids[i]);
        QCOMPARE(checkState(i), Qt::Unchecked);
    }
    QVERIFY(mServer->dialogs.boxes.isEmpty());
}

void TestPayrollWindows::markAllEmployee()
{
    for (int i = 0; i < 3; ++i)
        QVERIFY(addEmployee(mServer->state.database(), u"E%1"_s.arg(i), u"Last"_s, u"First"_s));
    QVERIFY(openPayroll());
    auto *markAll = mPayroll->findChild<QCheckBox *>(u"CheckBox1"_s);
    check(0);
    QTest::mouseClick(markAll, Qt::LeftButton);
    for (int i = 0; i < 3; ++i)
        QCOMPARE(checkState(i), Qt::Checked);
    // Unchecking one row leaves the box and the other rows checked.
    check(1, false);
    QVERIFY(markAll->isChecked());
    QCOMPARE(checkState(0), Qt::Checked);
    QCOMPARE(checkState(2), Qt::Checked);
    QTest::mouseClick(markAll, Qt::LeftButton);
    for (int i = 0; i < 3; ++i)
        QCOMPARE(checkState(i), Qt::Unchecked);
}

void TestPayrollWindows::listFollowsTheEmployeesKeepingTheMarks()
{
    Database &db = mServer->state.database();
    for (const QString &id : {u"A1"_s, u"A2"_s, u"A3"_s})
        QVERIFY(addEmployee(db, id, u"Lee"_s, u"Ann"_s, wages(10.0, 15.0)));
    QVERIFY(openPayroll());
    check(0);
    check(2);
    const auto shown = [this] {
        QStringList texts;
        for (int i = 0; i < lines(); ++i)
            texts << text(i, 1) + (checkState(i) == Qt::Checked ? u"+"_s : QString());
        return texts;
    };
    QCOMPARE(shown(), (QStringList{u"A1+"_s, u"A2"_s, u"A3+"_s}));

    // Another window deletes one employee and adds another: the list shows them as they are,
    // the marked ones still marked, the new one not.
    QVERIFY(execSql(db, u"DELETE FROM employee WHERE emp_id = 'A1'"_s));
    QVERIFY(addEmployee(db, u"B4"_s, u"Cruz"_s, u"Ben"_s));
    mServer->state.notifyChanged(u"employee"_s);
    QCOMPARE(shown(), (QStringList{u"A2"_s, u"A3+"_s, u"B4"_s}));

    // Time records are not what it shows: nothing is read again.
    QSignalSpy reset(list()->model(), &QAbstractItemModel::modelReset);
    mServer->state.notifyChanged(u"timesheet"_s);
    QCOMPARE(reset.count(), 0);

    // The summary covers the marked employee.
    QVERIFY(addTimesheet(db, u"A3"_s, QDate(2008, 3, 3), {u"08:00:00"_s, u"12:00:00"_s}));
    setPeriod(March1, March31);
    clickSummary();
    QVERIFY(mServer->dialogs.boxes.isEmpty());
    QCOMPARE(queryRows(db, u"SELECT emp_id FROM summary"_s), (QList<QVariantList>{{u"A3"_s}}));
}

void TestPayrollWindows::employeeIdHeadingShowsWhole()
{
    Database &db = mServer->state.database();
    QVERIFY(addEmployee(db, u"A1"_s, u"Villanueva-Santos"_s, u"Maria Cristina"_s));
    QVERIFY(addEmployee(db, u"EMP-000123"_s, u"Lee"_s, u"Ann"_s));
    QVERIFY(openPayroll());
    mPayroll->show();
    QVERIFY(QTest::qWaitForWindowExposed(mPayroll));
    QHeaderView *header = list()->header();
    // The ID column as wide as its heading and its longest ID; both columns in sight.
    QVERIFY2(header->sectionSize(1) >= header->sectionSizeHint(1),
             qPrintable(u"%1 < %2"_s.arg(header->sectionSize(1)).arg(header->sectionSizeHint(1))));
    QVERIFY(header->sectionSize(1) > list()->fontMetrics().horizontalAdvance(text(1, 1)));
    // The names have the rest, more than their heading needs: a usual name shows whole beside
    // its check box.
    QVERIFY(header->sectionSize(0) >= header->sectionSizeHint(0));
    QVERIFY(header->sectionSize(0)
            > list()->fontMetrics().horizontalAdvance(u"Maria Cristina Santos"_s)
                  + 2 * list()->style()->pixelMetric(QStyle::PM_IndicatorWidth));
    QVERIFY2(header->length() <= list()->viewport()->width(),
             qPrintable(u"%1 > %2"_s.arg(header->length()).arg(list()->viewport()->width())));
    QCOMPARE(list()->horizontalScrollBar()->maximum(), 0);
}

void TestPayrollWindows::reportButtonsShowWholeWithTheSkin()
{
    QFile skin(QFINDTESTDATA("../../server/desktop/resources/horaline.qss"));
    QVERIFY(skin.open(QIODevice::ReadOnly));
    qApp->setStyleSheet(QString::fromUtf8(skin.readAll()));
    const auto plain = qScopeGuard([] { qApp->setStyleSheet(QString()); });
    QVERIFY(addEmployee(mServer->state.database(), u"A1"_s, u"Villanueva-Santos"_s, u"Maria"_s));
    QVERIFY(openPayroll());
    mPayroll->show();
    QVERIFY(QTest::qWaitForWindowExposed(mPayroll));
    for (const char *name : {"PushButton1", "PushButton2"}) {
        auto *button = mPayroll->findChild<QPushButton *>(QString::fromLatin1(name));
        QVERIFY2(button->width() >= button->sizeHint().width(),
                 qPrintable(u"%1: %2 < %3"_s.arg(button->text())
                                .arg(button->width())
                                .arg(button->sizeHint().width())));
    }
    mServer->state.windows().closeAll();
}

void TestPayrollWindows::listReadsAsItIsScrolledAndMarkAllMarksEveryone()
{
    const int employees = 1500;
    QVERIFY(execSql(mServer->state.database(),
                    u"INSERT INTO employee (emp_id, emp_lname, emp_fname, reg_wage) "
                    "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < ?) "
                    "SELECT 'E' || (1000 + i), 'Last' || i, 'First' || i, 10 FROM n"_s,
                    {employees - 1}));
    QVERIFY(openPayroll());
    const int first = lines();
    QVERIFY(first > 0);
    QVERIFY2(first < employees, "every employee was read at open");
    // On screen and scrolled to the end, the list reads on.
    mPayroll->show();
    QVERIFY(QTest::qWaitForWindowExposed(mPayroll));
    const int shown = lines();
    list()->scrollToBottom();
    QCoreApplication::processEvents();
    QVERIFY2(lines() > shown, qPrintable(u"%1 lines, %2 before"_s.arg(lines()).arg(shown)));

    // Marking all marks those not scrolled to yet too, and a summary then has every one.
    QTest::mouseClick(mPayroll->findChild<QCheckBox *>(u"CheckBox1"_s), Qt::LeftButton);
    QCOMPARE(lines(), employees);
    for (int i = 0; i < employees; ++i)
        QCOMPARE(checkState(i), Qt::Checked);
    QCOMPARE(text(employees - 1, 1), u"E%1"_s.arg(1000 + employees - 1));
    QCOMPARE(text(employees - 1, 0), u"First%1 Last%1"_s.arg(employees - 1));
    clickSummary();
    QCOMPARE(queryValue(mServer->state.database(), u"SELECT count(*) FROM summary"_s).toInt(),
             employees);
}

void TestPayrollWindows::closedDatabase()
{
    mServer->state.database().close();
    QVERIFY(!openPayroll());
    QCOMPARE(mServer->dialogs.boxes.size(), 1);
    QCOMPARE(mServer->dialogs.last(),
             (seam::Box{u"Could not open database ..."_s,
                        u"Connection Failed"_s,
                        seam::Icon::Exclamation,
                        seam::Buttons::Ok}));
    QVERIFY(!mServer->state.windows().find(u"Payroll"_s));
}

void TestPayrollWindows::detailWithNoRowChecked()
{
    QVERIFY(addEmployee(mServer->state.database(), u"E1"_s, u"Lee"_s, u"Ann"_s, wages(10.0, 15.0)));
    QVERIFY(addTimesheet(
        mServer->state.database(), u"E1"_s, QDate(2008, 3, 5), {t("08:00:00"), t("12:00:00")}));
    QVERIFY(openPayroll());
    setPeriod(March1, March31);
    clickDetail();
    QVERIFY(preview(u"Detail"_s));
    QCOMPARE(preview(u"Detail"_s)->windowTitle(), u"Full Detail Report"_s);
    QCOMPARE(preview(u"Detail"_s)->data().rows.size(), 0);
    QCOMPARE(texts(u"Detail"_s, u"rsDate"_s), QStringList());
    for (const QString &label :
         {u"Label17"_s, u"Label18"_s, u"Label19"_s, u"Label23"_s, u"Label24"_s, u"Label25"_s})
        QCOMPARE(cell(u"Detail"_s, u"Section5"_s, label), u"0"_s);
    QCOMPARE(cell(u"Detail"_s, u"Section5"_s, u"Label31"_s), u"0.00"_s);
    for (const QString &label : {u"Label26"_s, u"Label27"_s, u"Label29"_s, u"Label30"_s})
        QCOMPARE(cell(u"Detail"_s, u"Section5"_s, label), QString());
    QCOMPARE(cell(u"Detail"_s, u"Section4"_s, u"Label16"_s), QString());
    QCOMPARE(cell(u"Detail"_s, u"Section4"_s, u"Label5"_s), u"01/03/2008"_s);
    QCOMPARE(cell(u"Detail"_s, u"Section4"_s, u"Label6"_s), u"31/03/2008"_s);
    QCOMPARE(cell(u"Detail"_s, u"Section4"_s, u"Label8"_s), u"31/03/2008"_s);
    QVERIFY(mServer->dialogs.boxes.isEmpty());
}

void TestPayrollWindows::detailOfOneCheckedEmployee()
{
    Database &db = mServer->state.database();
    QVERIFY(addEmployee(db, u"E0"_s, u"Zero"_s, u"Zed"_s, wages(9.0, 9.0)));
    QVERIFY(addEmployee(db, u"E1"_s, u"Lee"_s, u"Ann"_s, wages(10.0, 15.0)));
    QVERIFY(addEmployee(db, u"E2"_s, u"Cruz"_s, u"Bo"_s, wages(20.0, 30.0)));
    // 4 h 45 twice on one day and 9 h 30 on another: 12 regular, 7 overtime.
    QVERIFY(addTimesheet(db,
                         u"E1"_s,
                         QDate(2008, 3, 5),
                         {t("08:00:00"), t("12:45:00"), t("13:00:00"), t("17:45:00")}));
    QVERIFY(addTimesheet(db, u"E1"_s, QDate(2008, 3, 6), {t("08:00:00"), t("17:30:00")}));
    QVERIFY(addTimesheet(db, u"E1"_s, QDate(2008, 4, 1), {t("08:00:00"), t("17:30:00")}));
    QVERIFY(addTimesheet(db, u"E2"_s, QDate(2008, 3, 5), {t("08:00:00"), t("09:00:00")}));
    QVERIFY(openPayroll());
    setPeriod(March1, March31);
    check(1);
    clickDetail();
    QVERIFY(preview(u"Detail"_s));
    QCOMPARE(cell(u"Detail"_s, u"Section4"_s, u"Label16"_s), u"Ann Lee"_s);
    const QStringList ids = [&] {
        QStringList found;
        for (const QVariantList &row : preview(u"Detail"_s)->data().rows)
            found << row[3].toString();
        return found;
    }();
    QCOMPARE(ids, (QStringList{u"E1"_s, u"E1"_s, u"E1"_s}));
    QCOMPARE(texts(u"Detail"_s, u"rsDate"_s),
             (QStringList{u"05/03/2008"_s, u"05/03/2008"_s, u"06/03/2008"_s}));
    QCOMPARE(texts(u"Detail"_s, u"Text5"_s), (QStringList{u"4.75"_s, u"4.75"_s, u"9.5"_s}));
    const QStringList expected{u"12"_s,
                               u"7"_s,
                               u"19"_s,
                               u"12"_s,
                               u"7"_s,
                               u"19"_s,
                               u"10.00"_s,
                               u"15.00"_s,
                               u"120.00"_s,
                               u"105.00"_s,
                               u"225.00"_s};
    const QStringList labels{u"Label17"_s,
                             u"Label18"_s,
                             u"Label19"_s,
                             u"Label23"_s,
                             u"Label24"_s,
                             u"Label25"_s,
                             u"Label26"_s,
                             u"Label27"_s,
                             u"Label29"_s,
                             u"Label30"_s,
                             u"Label31"_s};
    for (int i = 0; i < labels.size(); ++i)
        QCOMPARE(texts(u"Detail"_s, labels[i]), QStringList{expected[i]});
    QCOMPARE(texts(u"Detail"_s, u"Label16"_s), QStringList{u"Ann Lee"_s});
}

void TestPayrollWindows::detailReportsEveryCheckedEmployee()
{
    Database &db = mServer->state.database();
    QVERIFY(addEmployee(db, u"E0"_s, u"Zero"_s, u"Zed"_s, wages(9.0, 9.0)));
    QVERIFY(addEmployee(db, u"E1"_s, u"Lee"_s, u"Ann"_s, wages(10.0, 15.0)));
    QVERIFY(addEmployee(db, u"E2"_s, u"Cruz"_s, u"Bo"_s, wages(20.0, 30.0)));
    QVERIFY(addEmployee(db, u"E3"_s, u"Park"_s, u"Cy"_s, wages(12.0, 18.0)));
    QVERIFY(addTimesheet(db,
                         u"E1"_s,
                         QDate(2008, 3, 5),
                         {t("08:00:00"), t("12:45:00"), t("13:00:00"), t("17:45:00")}));
    QVERIFY(addTimesheet(db, u"E1"_s, QDate(2008, 3, 6), {t("08:00:00"), t("17:30:00")}));
    QVERIFY(addTimesheet(db, u"E2"_s, QDate(2008, 3, 5), {t("08:00:00"), t("09:00:00")}));
    QVERIFY(addTimesheet(db, u"E0"_s, QDate(2008, 3, 5), {t("08:00:00"), t("09:00:00")}));
    QVERIFY(openPayroll());
    setPeriod(March1, March31);
    // Ticked out of list order; E3 has no hours in the period.
    check(3);
    check(2);
    check(1);
    clickDetail();
    ReportPreview *window = preview(u"Detail"_s);
    QVERIFY(window);
    QVERIFY(mServer->dialogs.boxes.isEmpty());

    // One section per employee, in list order, each on its own page.
    QCOMPARE(window->parts().size(), 3);
    const QList<Report::Page> &pages = window->pages();
    QCOMPARE(pages.size(), 3);
    const QStringList names{u"Ann Lee"_s, u"Bo Cruz"_s, u"Cy Park"_s};
    const QList<QStringList> days{
        {u"05/03/2008"_s, u"05/03/2008"_s, u"06/03/2008"_s}, {u"05/03/2008"_s}, {}};
    const QStringList totals{u"225.00"_s, u"20.00"_s, u"0.00"_s};
    const QStringList wagesShown{u"10.00"_s, u"20.00"_s, u"12.00"_s};
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(pages[i].texts(u"Label16"_s), QStringList{names[i]});
        QCOMPARE(pages[i].texts(u"rsDate"_s), days[i]);
        QCOMPARE(pages[i].texts(u"Label31"_s), QStringList{totals[i]});
        QCOMPARE(pages[i].texts(u"Label26"_s), QStringList{wagesShown[i]});
        QCOMPARE(pages[i].texts(Report::PageNumberItem), QStringList{u"Page %1 of 3"_s.arg(i + 1)});
    }
    QCOMPARE(texts(u"Detail"_s, u"Label19"_s), (QStringList{u"19"_s, u"1"_s, u"0"_s}));

    // The CSV holds every employee's rows, in the same order.
    QTemporaryDir dir;
    const QString csvPath = dir.filePath(u"details.csv"_s);
    QVERIFY(window->exportCsv(csvPath));
    QFile csv(csvPath);
    QVERIFY(csv.open(QIODevice::ReadOnly));
    QStringList lines = QString::fromUtf8(csv.readAll()).split(u"\r\n"_s, Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 5);
    lines.removeFirst();
    QStringList ids;
    for (const QString &line : std::as_const(lines))
        ids << line.section(u',', 3, 3);
    QCOMPARE(ids, (QStringList{u"E1"_s, u"E1"_s, u"E1"_s, u"E2"_s}));

    // The PDF and the printout: a page per employee, read back as text.
    const QString pdfPath = dir.filePath(u"details.pdf"_s);
    QVERIFY(window->exportPdf(pdfPath));
    const QString printPath = dir.filePath(u"printed.pdf"_s);
    mServer->printing.answers << printPath;
    window->findChild<QAction *>(u"Print"_s)->trigger();
    QVERIFY(mServer->dialogs.boxes.isEmpty());
    for (const QString &path : {pdfPath, printPath}) {
        QString reason;
        const QStringList pageTexts = pdfTextOfPages(path, &reason);
        QVERIFY2(pageTexts.size() == 3, qPrintable(path + u": "_s + reason));
        for (int i = 0; i < 3; ++i) {
            for (int other = 0; other < 3; ++other)
                QCOMPARE(pageTexts[i].contains(names[other]), other == i);
            QVERIFY(pageTexts[i].contains(totals[i]));
            QVERIFY(pageTexts[i].contains(u"Page %1 of 3"_s.arg(i + 1)));
        }
        QVERIFY(!pageTexts.join(QString()).contains(u"Zed Zero"_s));
    }
}

void TestPayrollWindows::detailStopsAtIncompletePairOfSecondEmployee()
{
    Database &db = mServer->state.database();
    QVERIFY(addEmployee(db, u"E1"_s, u"Lee"_s, u"Ann"_s, wages(10.0, 15.0)));
    QVERIFY(addEmployee(db, u"E2"_s, u"Cruz"_s, u"Bo"_s, wages(20.0, 30.0)));
    QVERIFY(addEmployee(db, u"E3"_s, u"Park"_s, u"Cy"_s, wages(12.0, 18.0)));
    QVERIFY(addTimesheet(db, u"E1"_s, QDate(2008, 3, 5), {t("08:00:00"), t("12:00:00")}));
    QVERIFY(addTimesheet(
        db, u"E2"_s, QDate(2008, 3, 7), {t("07:00:00"), t("11:00:00"), t("12:00:00"), QVariant()}));
    QVERIFY(addTimesheet(db, u"E3"_s, QDate(2008, 3, 5), {t("08:00:00"), t("12:00:00")}));
    QVERIFY(openPayroll());
    setPeriod(March1, March31);
    mPayroll->findChild<QCheckBox *>(u"CheckBox1"_s)->click();
    clickDetail();

    // The box names the second employee and the day; no report, the third is not looked at.
    QCOMPARE(mServer->dialogs.boxes,
             QList<seam::Box>{incompleteBox(u"The time record of 07/03/2008 of employee E2 (Bo "
                                            "Cruz) has a time-in without a time-out."_s)});
    QVERIFY(!preview(u"Detail"_s));
    QCOMPARE(queryRows(db, u"SELECT emp_id, in1, out1 FROM details ORDER BY row_key"_s),
             (QList<QVariantList>{{u"E1"_s, u"08:00:00"_s, u"12:00:00"_s},
                                  {u"E2"_s, u"07:00:00"_s, u"11:00:00"_s}}));
}

void TestPayrollWindows::detailThreePairsOfOneRecord()
{
    Database &db = mServer->state.database();
    QVERIFY(addEmployee(db, u"E1"_s, u"Lee"_s, u"Ann"_s, wages(10.0, 15.0)));
    QVERIFY(addTimesheet(db,
                         u"E1"_s,
                         QDate(2008, 3, 5),
                         {t("06:00:00"),
                          t("15:30:00"),
                          t("16:00:00"),
                          t("17:00:00"),
                          t("18:00:00"),
                          t("22:01:00")}));
    QVERIFY(openPayroll());
    setPeriod(March1, March31);
    check(0);
    clickDetail();
    QVERIFY(preview(u"Detail"_s));
    QCOMPARE(
        queryRows(
            db,
            u"SELECT in1, out1, rsdate, emp_id, work_hours, rsot, regular FROM details ORDER BY row_key"_s),
        (QList<QVariantList>{
            {u"06:00:00"_s, u"15:30:00"_s, u"2008-03-05"_s, u"E1"_s, 9.5, 5.5, 4.0},
            {u"16:00:00"_s, u"17:00:00"_s, u"2008-03-05"_s, u"E1"_s, 1.0, 0.0, 1.0},
            {u"18:00:00"_s, u"22:01:00"_s, u"2008-03-05"_s, u"E1"_s, 4.0167, 0.0167, 4.0},
        }));
    QCOMPARE(texts(u"Detail"_s, u"rsDate"_s), QStringList(3, u"05/03/2008"_s));
    QCOMPARE(texts(u"Detail"_s, u"Text1"_s),
             (QStringList{u"06:00:00"_s, u"16:00:00"_s, u"18:00:00"_s}));
    QCOMPARE(texts(u"Detail"_s, u"Text2"_s),
             (QStringList{u"15:30:00"_s, u"17:00:00"_s, u"22:01:00"_s}));
    QCOMPARE(texts(u"Detail"_s, u"Text3"_s), (QStringList{u"4"_s, u"1"_s, u"4"_s}));
    QCOMPARE(texts(u"Detail"_s, u"Text4"_s), (QStringList{u"5.5"_s, u"0"_s, u"0.0167"_s}));
    QCOMPARE(texts(u"Detail"_s, u"Text5"_s), (QStringList{u"9.5"_s, u"1"_s, u"4.0167"_s}));
    QCOMPARE(cell(u"Detail"_s, u"Section5"_s, u"Label19"_s), u"14.5167"_s);
    QCOMPARE(cell(u"Detail"_s, u"Section5"_s, u"Label18"_s), u"5.5167"_s);
}

void TestPayrollWindows::detailStopsAtIncompletePair()
{
    Database &db = mServer->state.database();
    QVERIFY(addEmployee(db, u"E1"_s, u"Lee"_s, u"Ann"_s, wages(10.0, 15.0)));
    QVERIFY(addTimesheet(
        db,
        u"E1"_s,
        QDate(2008, 3, 5),
        {t("08:00:00"), t("12:00:00"), t("13:00:00"), QVariant(), t("14:00:00"), t("15:00:00")}));
    QVERIFY(addTimesheet(db, u"E1"_s, QDate(2008, 3, 6), {t("08:00:00"), t("12:00:00")}));
    QVERIFY(openPayroll());
    setPeriod(March1, March31);
    check(0);
    clickDetail();
    QCOMPARE(mServer->dialogs.boxes,
             QList<seam::Box>{incompleteBox(u"The time record of 05/03/2008 of employee E1 (Ann "
                                            "Lee) has a time-in without a time-out."_s)});
    QVERIFY(!preview(u"Detail"_s));
    // Pair 1 was stored before the stop; nothing after it.
    QCOMPARE(queryRows(db, u"SELECT in1, out1 FROM details"_s),
             (QList<QVariantList>{{u"08:00:00"_s, u"12:00:00"_s}}));
}

void TestPayrollWindows::detailEmptiedAtEveryRun()
{
    Database &db = mServer->state.database();
    QVERIFY(addEmployee(db, u"E1"_s, u"Lee"_s, u"Ann"_s, wages(10.0, 15.0)));
    QVERIFY(addTimesheet(db, u"E1"_s, QDate(2008, 3, 5), {t("08:00:00"), t("12:00:00")}));
    QVERIFY(addTimesheet(db, u"E1"_s, QDate(2008, 3, 6), {t("08:00:00"), t("10:00:00")}));
    QVERIFY(execSql(db, u"INSERT INTO details (emp_id, in1) VALUES ('OLD', '01:00:00')"_s));
    QVERIFY(openPayroll());
    check(0);
    setPeriod(March1, March31);
    clickDetail();
    QCOMPARE(queryValue(db, u"SELECT COUNT(*) FROM details"_s).toInt(), 2);
    setPeriod(QDate(2008, 3, 6), QDate(2008, 3, 6));
    clickDetail();
    QCOMPARE(queryRows(db, u"SELECT rsdate, work_hours FROM details"_s),
             (QList<QVariantList>{{u"2008-03-06"_s, 2.0}}));
    QCOMPARE(texts(u"Detail"_s, u"rsDate"_s), QStringList{u"06/03/2008"_s});
    QVERIFY(mServer->dialogs.boxes.isEmpty());
}

void TestPayrollWindows::detailWithoutEmployeeRow()
{
    Database &db = mServer->state.database();
    QVERIFY(addEmployee(db, u"E1"_s, u"Lee"_s, u"Ann"_s, wages(10.0, 15.0)));
    QVERIFY(addTimesheet(db, u"E1"_s, QDate(2008, 3, 5), {t("08:00:00"), t("17:30:00")}));
    QVERIFY(openPayroll());
    // The employee is deleted while the window shows the list.
    QVERIFY(execSql(db, u"DELETE FROM employee"_s));
    setPeriod(March1, March31);
    check(0);
    clickDetail();
    QVERIFY(preview(u"Detail"_s));
    QCOMPARE(texts(u"Detail"_s, u"Text5"_s), QStringList{u"9.5"_s});
    QCOMPARE(cell(u"Detail"_s, u"Section5"_s, u"Label19"_s), u"9.5"_s);
    for (const QString &label : {u"Label26"_s, u"Label27"_s, u"Label29"_s, u"Label30"_s})
        QCOMPARE(cell(u"Detail"_s, u"Section5"_s, label), QString());
    QCOMPARE(cell(u"Detail"_s, u"Section5"_s, u"Label31"_s), u"0.00"_s);
    QCOMPARE(cell(u"Detail"_s, u"Section4"_s, u"Label16"_s), u"Ann Lee"_s);
}

void TestPayrollWindows::detailStoreRefused()
{
    Database &db = mServer->state.database();
    QVERIFY(addEmployee(db, u"E1"_s, u"Lee"_s, u"Ann"_s, wages(10.0, 15.0)));
    QVERIFY(addTimesheet(db,
                         u"E1"_s,
                         QDate(2008, 3, 5),
                         {t("08:00:00"), t("12:00:00"), t("13:00:00"), t("18:00:00")}));
    // The database refuses the second row, as a full disk would.
    QVERIFY(execSql(db,
                    u"CREATE TRIGGER refuse BEFORE INSERT ON details WHEN NEW.work_hours > 4 "
                    "BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END"_s));
    QVERIFY(openPayroll());
    setPeriod(March1, March31);
    check(0);
    clickDetail();
    QVERIFY(!preview(u"Detail"_s));
    QCOMPARE(mServer->dialogs.boxes.size(), 1);
    QVERIFY2(mServer->dialogs.last().text.startsWith(
                 u"The Full Detail Report could not be made.\r\rdatabase or disk is full"_s),
             qPrintable(mServer->dialogs.last().text));
    QCOMPARE(mServer->dialogs.last().title, u"Full Detail Report"_s);
    QCOMPARE(mServer->dialogs.last().icon, seam::Icon::Exclamation);
    // The row stored before the refusal stays until the next run.
    QCOMPARE(queryRows(db, u"SELECT in1 FROM details"_s), QList<QVariantList>{{u"08:00:00"_s}});

    // A work table that cannot be emptied stops the run before anything else.
    mServer->dialogs.clear();
    QVERIFY(execSql(db, u"DROP TABLE details"_s));
    clickDetail();
    QVERIFY(!preview(u"Detail"_s));
    QCOMPARE(mServer->dialogs.boxes.size(), 1);
    QVERIFY(mServer->dialogs.last().text.startsWith(
        u"The Full Detail Report could not be made.\r\r"_s));
}

void TestPayrollWindows::summaryOfThreeEmployees()
{
    Database &db = mServer->state.database();
    QVERIFY(addEmployee(db, u"E1"_s, u"Lee"_s, u"Ann"_s, wages(10.0, 15.0)));
    QVERIFY(addEmployee(db, u"E2"_s, u"Not"_s, u"Checked"_s, wages(1.0, 1.0)));
    QVERIFY(addEmployee(db, u"E3"_s, u"Cruz"_s, QVariant(), wages(12.5, 18.75)));
    QVERIFY(addEmployee(db, u"E4"_s, u"Idle"_s, u"Ida"_s, wages(8.0, 12.0)));
    QVERIFY(addTimesheet(db,
                         u"E1"_s,
                         QDate(2008, 3, 5),
                         {t("08:00:00"), t("12:45:00"), t("13:00:00"), t("17:45:00")}));
    QVERIFY(addTimesheet(db, u"E1"_s, QDate(2008, 3, 6), {t("08:00:00"), t("17:30:00")}));
    QVERIFY(addTimesheet(db, u"E2"_s, QDate(2008, 3, 6), {t("08:00:00"), t("17:30:00")}));
    QVERIFY(addTimesheet(db, u"E3"_s, QDate(2008, 3, 7), {t("09:00:00"), t("14:01:00")}));
    QVERIFY(openPayroll());
    setPeriod(March1, March31);
    check(0);
    check(2);
    check(3);
    clickSummary();
    QVERIFY(preview(u"Summary"_s));
    QVERIFY(mServer->dialogs.boxes.isEmpty());
    QCOMPARE(queryRows(db,
                       u"SELECT emp_id, emp_name, work_hours, wage, ot_wage, regular, ot, "
                       u"tot_earnings, ot_earnings, reg_earnings "
                       "FROM summary ORDER BY row_key"_s),
             (QList<QVariantList>{
                 {u"E1"_s, u"Ann Lee"_s, 19.0, 10.0, 15.0, 12.0, 7.0, 225.0, 105.0, 120.0},
                 {u"E3"_s,
                  u" Cruz"_s,
                  5.0167,
                  12.5,
                  18.75,
                  4.0,
                  1.0167,
                  69.06, // 50 + 19.06: the rounded lines
                  19.06, // 1.0167 × 18.75 = 19.063125
                  50.0},
                 {u"E4"_s, u"Ida Idle"_s, 0.0, 8.0, 12.0, 0.0, 0.0, 0.0, 0.0, 0.0},
             }));
    QCOMPARE(preview(u"Summary"_s)->windowTitle(), u"Timesheet Report Summary"_s);
    QCOMPARE(texts(u"Summary"_s, u"Text1"_s),
             (QStringList{u"Ann Lee"_s, u" Cruz"_s, u"Ida Idle"_s}));
    QCOMPARE(texts(u"Summary"_s, u"Text5"_s), (QStringList{u"12"_s, u"4"_s, u"0"_s}));
    QCOMPARE(texts(u"Summary"_s, u"Text8"_s), (QStringList{u"7"_s, u"1.0167"_s, u"0"_s}));
    QCOMPARE(texts(u"Summary"_s, u"Text2"_s), (QStringList{u"19"_s, u"5.0167"_s, u"0"_s}));
    QCOMPARE(texts(u"Summary"_s, u"Text3"_s), (QStringList{u"10.00"_s, u"12.50"_s, u"8.00"_s}));
    QCOMPARE(texts(u"Summary"_s, u"Text4"_s), (QStringList{u"15.00"_s, u"18.75"_s, u"12.00"_s}));
    QCOMPARE(texts(u"Summary"_s, u"Text9"_s), (QStringList{u"120.00"_s, u"50.00"_s, u"0.00"_s}));
    QCOMPARE(texts(u"Summary"_s, u"Text10"_s), (QStringList{u"105.00"_s, u"19.06"_s, u"0.00"_s}));
    QCOMPARE(texts(u"Summary"_s, u"Text11"_s), (QStringList{u"225.00"_s, u"69.06"_s, u"0.00"_s}));
    // The run's totals: the columns as printed add up.
    const QStringList totals{u"TotalsEmployees"_s,
                             u"TotalsRegular"_s,
                             u"TotalsOvertime"_s,
                             u"TotalsWork"_s,
                             u"TotalsRegEarnings"_s,
                             u"TotalsOtEarnings"_s,
                             u"TotalsEarnings"_s};
    const QStringList expectedTotals{
        u"3"_s, u"16"_s, u"8.0167"_s, u"24.0167"_s, u"170.00"_s, u"124.06"_s, u"294.06"_s};
    for (int i = 0; i < totals.size(); ++i)
        QCOMPARE(cell(u"Summary"_s, u"Section5"_s, totals[i]), expectedTotals[i]);
    QCOMPARE(preview(u"Summary"_s)->pages().last().texts(u"TotalsEarnings"_s),
             QStringList{u"294.06"_s});
    QCOMPARE(cell(u"Summary"_s, u"Section4"_s, u"Label5"_s), u"01/03/2008"_s);
    QCOMPARE(cell(u"Summary"_s, u"Section4"_s, u"Label6"_s), u"31/03/2008"_s);
    QCOMPARE(cell(u"Summary"_s, u"Section4"_s, u"Label8"_s), u"31/03/2008"_s);
}

void TestPayrollWindows::summaryNullOvertimeWage()
{
    Database &db = mServer->state.database();
    QVERIFY(addEmployee(db, u"E1"_s, u"Lee"_s, u"Ann"_s, wages(10.0, QVariant())));
    QVERIFY(addTimesheet(db, u"E1"_s, QDate(2008, 3, 6), {t("08:00:00"), t("17:30:00")}));
    QVERIFY(openPayroll());
    setPeriod(March1, March31);
    check(0);
    clickSummary();
    QVERIFY(preview(u"Summary"_s));
    const QList<QVariantList> rows
        = queryRows(db, u"SELECT ot_wage, ot_earnings, tot_earnings, reg_earnings FROM summary"_s);
    QCOMPARE(rows.size(), 1);
    QVERIFY(rows[0][0].isNull());
    QVERIFY(rows[0][1].isNull());
    QVERIFY(rows[0][2].isNull());
    QCOMPARE(rows[0][3], QVariant(40.0));
    QCOMPARE(texts(u"Summary"_s, u"Text4"_s), QStringList{QString()});
    QCOMPARE(texts(u"Summary"_s, u"Text10"_s), QStringList{QString()});
    QCOMPARE(texts(u"Summary"_s, u"Text11"_s), QStringList{QString()});
    QCOMPARE(texts(u"Summary"_s, u"Text9"_s), QStringList{u"40.00"_s});
}

void TestPayrollWindows::summaryNullRegularWage()
{
    Database &db = mServer->state.database();
    QVERIFY(addEmployee(db, u"E1"_s, u"Lee"_s, u"Ann"_s, wages(10.0, 15.0)));
    QVERIFY(addEmployee(db, u"E2"_s, u"Cruz"_s, u"Bo"_s, wages(QVariant(), 15.0)));
    QVERIFY(addEmployee(db, u"E3"_s, u"Doe"_s, u"Jo"_s, wages(10.0, 15.0)));
    QVERIFY(openPayroll());
    QTest::mouseClick(mPayroll->findChild<QCheckBox *>(u"CheckBox1"_s), Qt::LeftButton);
    clickSummary();
    const seam::Box expected{
        u"Employee E2 (Bo Cruz) has no regular wage.\r\r"
        "Enter the wages in the employee's record, then run the report again."_s,
        u"Error! Incomplete Data..."_s,
        seam::Icon::Exclamation,
        seam::Buttons::Ok};
    QCOMPARE(mServer->dialogs.boxes, QList<seam::Box>{expected});
    QVERIFY(!preview(u"Summary"_s));
    // The employee before stays in the table until the next run; none after.
    QCOMPARE(queryRows(db, u"SELECT emp_id FROM summary"_s), QList<QVariantList>{{u"E1"_s}});
}

void TestPayrollWindows::summaryWithoutEmployeeRow()
{
    Database &db = mServer->state.database();
    QVERIFY(addEmployee(db, u"E1"_s, u"Lee"_s, u"Ann"_s, wages(10.0, 15.0)));
    QVERIFY(openPayroll());
    QVERIFY(execSql(db, u"DELETE FROM employee"_s));
    check(0);
    clickSummary();
    const seam::Box expected{
        u"There is no employee record for E1 (Ann Lee).\r\r"
        "Open the payroll window again to see the current employees, then run the report again."_s,
        u"Error! Incomplete Data..."_s,
        seam::Icon::Exclamation,
        seam::Buttons::Ok};
    QCOMPARE(mServer->dialogs.boxes, QList<seam::Box>{expected});
    QVERIFY(!preview(u"Summary"_s));
}

void TestPayrollWindows::summaryWithNoRowChecked()
{
    Database &db = mServer->state.database();
    QVERIFY(addEmployee(db, u"E1"_s, u"Lee"_s, u"Ann"_s, wages(10.0, 15.0)));
    QVERIFY(execSql(db, u"INSERT INTO summary (emp_id) VALUES ('OLD')"_s));
    QVERIFY(openPayroll());
    clickSummary();
    QVERIFY(!preview(u"Summary"_s));
    QCOMPARE(queryValue(db, u"SELECT COUNT(*) FROM summary"_s).toInt(), 0);
    QVERIFY(mServer->dialogs.boxes.isEmpty());
}

void TestPayrollWindows::summaryEmptiedAtEveryRun()
{
    Database &db = mServer->state.database();
    QVERIFY(addEmployee(db, u"E1"_s, u"Lee"_s, u"Ann"_s, wages(10.0, 15.0)));
    QVERIFY(addEmployee(db, u"E2"_s, u"Cruz"_s, u"Bo"_s, wages(10.0, 15.0)));
    QVERIFY(openPayroll());
    QTest::mouseClick(mPayroll->findChild<QCheckBox *>(u"CheckBox1"_s), Qt::LeftButton);
    clickSummary();
    QCOMPARE(queryValue(db, u"SELECT COUNT(*) FROM summary"_s).toInt(), 2);
    check(0, false);
    clickSummary();
    QCOMPARE(queryRows(db, u"SELECT emp_id FROM summary"_s), QList<QVariantList>{{u"E2"_s}});
}

void TestPayrollWindows::summaryStoreRefused()
{
    Database &db = mServer->state.database();
    QVERIFY(addEmployee(db, u"E1"_s, u"Lee"_s, u"Ann"_s, wages(10.0, 15.0)));
    QVERIFY(addEmployee(db, u"E2"_s, u"Cruz"_s, u"Bo"_s, wages(10.0, 15.0)));
    QVERIFY(execSql(db,
                    u"CREATE TRIGGER refuse BEFORE INSERT ON summary WHEN NEW.emp_id = 'E2' "
                    "BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END"_s));
    QVERIFY(openPayroll());
    QTest::mouseClick(mPayroll->findChild<QCheckBox *>(u"CheckBox1"_s), Qt::LeftButton);
    clickSummary();
    QVERIFY(!preview(u"Summary"_s));
    QCOMPARE(mServer->dialogs.boxes.size(), 1);
    QVERIFY2(mServer->dialogs.last().text.startsWith(
                 u"The Timesheet Report Summary could not be made.\r\rdatabase or disk is full"_s),
             qPrintable(mServer->dialogs.last().text));
    QCOMPARE(mServer->dialogs.last().title, u"Timesheet Report Summary"_s);
    QCOMPARE(mServer->dialogs.last().icon, seam::Icon::Exclamation);
    QCOMPARE(queryRows(db, u"SELECT emp_id FROM summary"_s), QList<QVariantList>{{u"E1"_s}});
}

void TestPayrollWindows::storedRowsUnreadable_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("column");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("report");
    QTest::newRow("detail") << u"details"_s << u"regular"_s << u"Full Detail Report"_s
                            << u"Detail"_s;
    QTest::newRow("summary") << u"summary"_s << u"reg_earnings"_s << u"Timesheet Report Summary"_s
                             << u"Summary"_s;
}

// The run stores its rows, but they cannot be read back: the report says why instead of
// showing an empty report that would read as a period without hours.
void TestPayrollWindows::storedRowsUnreadable()
{
    QFETCH(QString, table);
    QFETCH(QString, column);
    QFETCH(QString, caption);
    QFETCH(QString, report);

    Database &db = mServer->state.database();
    QVERIFY(addEmployee(db, u"E1"_s, u"Lee"_s, u"Ann"_s, wages(10.0, 15.0)));
    QVERIFY(addTimesheet(db, u"E1"_s, QDate(2008, 3, 5), {t("08:00:00"), t("12:00:00")}));
    // The work table becomes a view that takes rows but fails on reading any row back.
    QStringList columns;
    for (const QVariantList &info :
         queryRows(db, u"SELECT name FROM pragma_table_info(?)"_s, {table}))
        columns << info.value(0).toString();
    columns.removeOne(u"row_key"_s);
    QStringList selected{u"row_key"_s};
    QStringList fresh;
    for (const QString &name : std::as_const(columns)) {
        selected << (name == column ? u"json(%1 || '}') AS %1"_s.arg(name) : name);
        fresh << u"NEW."_s + name;
    }
    QVERIFY(execSql(db, u"ALTER TABLE %1 RENAME TO kept"_s.arg(table)));
    QVERIFY(
        execSql(db, u"CREATE VIEW %1 AS SELECT %2 FROM kept"_s.arg(table, selected.join(u", "_s))));
    QVERIFY(execSql(db,
                    u"CREATE TRIGGER fill INSTEAD OF INSERT ON %1 BEGIN INSERT INTO kept (%2) "
                    "VALUES (%3); END"_s.arg(table, columns.join(u", "_s), fresh.join(u", "_s))));
    QVERIFY(execSql(db,
                    u"CREATE TRIGGER empty INSTEAD OF DELETE ON %1 BEGIN DELETE FROM kept "
                    "WHERE row_key = OLD.row_key; END"_s.arg(table)));

    QVERIFY(openPayroll());
    setPeriod(March1, March31);
    check(0);
    if (report == u"Detail"_s)
        clickDetail();
    else
        clickSummary();

    QVERIFY(!preview(report));
    QCOMPARE(mServer->dialogs.boxes.size(), 1);
    const seam::Box shown = mServer->dialogs.last();
    const QString first = u"The %1 could not be made.\r\r"_s.arg(caption);
    QVERIFY2(shown.text.startsWith(first) && shown.text.size() > first.size(),
             qPrintable(shown.text));
    QCOMPARE(shown.title, caption);
    QCOMPARE(shown.icon, seam::Icon::Exclamation);
    // The run itself stored its row.
    QCOMPARE(queryValue(db, u"SELECT count(*) FROM kept"_s).toInt(), 1);
}

void TestPayrollWindows::laterRunReplacesReport()
{
    Database &db = mServer->state.database();
    QVERIFY(addEmployee(db, u"E1"_s, u"Lee"_s, u"Ann"_s, wages(10.0, 15.0)));
    QVERIFY(addEmployee(db, u"E2"_s, u"Cruz"_s, u"Bo"_s, wages(10.0, 15.0)));
    QVERIFY(openPayroll());
    check(0);
    clickSummary();
    ReportPreview *first = preview(u"Summary"_s);
    QVERIFY(first);
    QCOMPARE(texts(u"Summary"_s, u"Text1"_s), QStringList{u"Ann Lee"_s});
    check(0, false);
    check(1);
    setPeriod(QDate(2008, 2, 1), QDate(2008, 2, 29));
    clickSummary();
    QCOMPARE(preview(u"Summary"_s), first);
    QCOMPARE(texts(u"Summary"_s, u"Text1"_s), QStringList{u"Bo Cruz"_s});
    QCOMPARE(cell(u"Summary"_s, u"Section4"_s, u"Label5"_s), u"01/02/2008"_s);
}

void TestPayrollWindows::reportsAreChildrenOfTheMainWindow()
{
    QVERIFY(addEmployee(mServer->state.database(), u"E1"_s, u"Lee"_s, u"Ann"_s, wages(10.0, 15.0)));
    MainWindow main(mServer->state);
    main.show();
    QVERIFY(openPayroll());
    check(0);
    clickSummary();
    clickDetail();
    for (const QString &name : {u"Payroll"_s, u"Summary"_s, u"Detail"_s}) {
        ChildWindow *window = mServer->state.windows().find(name);
        QVERIFY2(window, qPrintable(name));
        auto *frame = qobject_cast<QMdiSubWindow *>(window->parentWidget());
        QVERIFY2(frame, qPrintable(name));
        QVERIFY(main.mdiArea()->subWindowList().contains(frame));
    }
    // The report that ran last is the active one.
    QCOMPARE(main.mdiArea()->activeSubWindow()->widget(),
             mServer->state.windows().find(u"Detail"_s));
    mServer->state.windows().closeAll();
}

void TestPayrollWindows::payrollFrameFitsTheWindow()
{
    MainWindow main(mServer->state);
    main.show();
    ChildWindow *window = openPayroll();
    QVERIFY(window);
    auto *frame = qobject_cast<QMdiSubWindow *>(window->parentWidget());
    QVERIFY(frame);
    QCOMPARE(window->minimumSize(), window->maximumSize());
    // The frame fits the window: as much frame on the right and below as on the left.
    const QRect inside = window->geometry();
    QCOMPARE(frame->width() - 1 - inside.right(), inside.left());
    QCOMPARE(frame->height() - 1 - inside.bottom(), inside.left());
    mServer->state.windows().closeAll();
}

void TestPayrollWindows::previewExports()
{
    Database &db = mServer->state.database();
    QVERIFY(addEmployee(db, u"E1"_s, u"Lee, Jr."_s, u"Ann"_s, wages(10.0, 15.0)));
    QVERIFY(addTimesheet(db, u"E1"_s, QDate(2008, 3, 6), {t("08:00:00"), t("17:30:00")}));
    QVERIFY(openPayroll());
    setPeriod(March1, March31);
    check(0);
    clickSummary();
    ReportPreview *window = preview(u"Summary"_s);
    QVERIFY(window);

    QTemporaryDir dir;
    const QString csvPath = dir.filePath(u"summary.csv"_s);
    QVERIFY(window->exportCsv(csvPath));
    QFile csv(csvPath);
    QVERIFY(csv.open(QIODevice::ReadOnly));
    QCOMPARE(QString::fromUtf8(csv.readAll()),
             u"Employee ID,Name,Work Hours,Regular Wage,Overtime Wage,Regular Hours,Overtime "
             u"Hours,Total Earnings,Overtime Earnings,Regular Earnings\r\n"
             "E1,\"Ann Lee, Jr.\",9.5,10.00,15.00,4,5.5,122.50,82.50,40.00\r\n"_s);

    const QString pdfPath = dir.filePath(u"summary.pdf"_s);
    QVERIFY(window->exportPdf(pdfPath));
    QFile pdf(pdfPath);
    QVERIFY(pdf.open(QIODevice::ReadOnly));
    QVERIFY(pdf.readAll().startsWith("%PDF"));
    QVERIFY(mServer->dialogs.boxes.isEmpty());

    // A folder that does not exist: the box names the file, and nothing is written.
    const QString bad = dir.filePath(u"gone/summary.csv"_s);
    QVERIFY(!window->exportCsv(bad));
    QCOMPARE(mServer->dialogs.boxes.size(), 1);
    QVERIFY(mServer->dialogs.last().text.startsWith(
        u"The report could not be saved to %1.\r\r"_s.arg(bad)));
    QCOMPARE(mServer->dialogs.last().title, u"Export CSV"_s);
    QCOMPARE(mServer->dialogs.last().icon, seam::Icon::Exclamation);
    QVERIFY(!window->exportPdf(dir.filePath(u"gone/summary.pdf"_s)));
    QCOMPARE(mServer->dialogs.last().title, u"Export to PDF"_s);
    QVERIFY(!QFile::exists(bad));
}

ReportPreview *TestPayrollWindows::summaryPreview()
{
    Database &db = mServer->state.database();
    if (!addEmployee(db, u"E1"_s, u"Lee, Jr."_s, u"Ann"_s, wages(10.0, 15.0))
        || !addTimesheet(db, u"E1"_s, QDate(2008, 3, 6), {t("08:00:00"), t("17:30:00")})
        || !openPayroll())
        return nullptr;
    setPeriod(March1, March31);
    check(0);
    clickSummary();
    return preview(u"Summary"_s);
}

namespace {

// The pages of a PDF file as Qt writes it: one page object each.
int pdfPageCount(const QByteArray &pdf)
{
    return int(pdf.count("/Type /Page") - pdf.count("/Type /Pages"));
}

void addExportRows()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("suffix");
    QTest::addColumn<QString>("filter");
    QTest::newRow("pdf") << u"ExportPdf"_s << u"Export to PDF"_s << u".pdf"_s
                         << u"PDF files (*.pdf)"_s;
    QTest::newRow("csv") << u"ExportCsv"_s << u"Export CSV"_s << u".csv"_s
                         << u"CSV files (*.csv)"_s;
}

} // namespace

void TestPayrollWindows::previewExportsThroughTheFileChooser_data()
{
    addExportRows();
}

void TestPayrollWindows::previewExportsThroughTheFileChooser()
{
    QFETCH(QString, action);
    QFETCH(QString, title);
    QFETCH(QString, suffix);
    QFETCH(QString, filter);
    ReportPreview *window = summaryPreview();
    QVERIFY(window);
    QTemporaryDir dir;
    const QString path = dir.filePath(u"chosen"_s + suffix);
    mServer->dialogs.savePaths << path;

    window->findChild<QAction *>(action)->trigger();

    // The chooser was asked once, offering the report's name with the right kind of file.
    QCOMPARE(mServer->dialogs.fileRequests.size(), 1);
    const FakeDialogs::FileRequest request = mServer->dialogs.fileRequests.first();
    QCOMPARE(request.title, title);
    QCOMPARE(request.filter, filter);
    QCOMPARE(QFileInfo(request.suggestedPath).fileName(),
             u"summary-2008-03-01-to-2008-03-31"_s + suffix);
    QVERIFY(mServer->dialogs.boxes.isEmpty());

    // The file chosen holds the report.
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray written = file.readAll();
    if (suffix == u".pdf"_s) {
        QVERIFY(written.startsWith("%PDF"));
        QCOMPARE(pdfPageCount(written), window->pages().size());
    } else {
        QCOMPARE(QString::fromUtf8(written),
                 payrollCsv(window->data().columns,
                            window->data().rows,
                            columnHeadings(window->data().columns)));
        QVERIFY(written.contains("E1,\"Ann Lee, Jr.\",9.5,"));
    }
}

void TestPayrollWindows::previewExportCancelled_data()
{
    addExportRows();
}

void TestPayrollWindows::previewExportCancelled()
{
    QFETCH(QString, action);
    ReportPreview *window = summaryPreview();
    QVERIFY(window);
    // Cancelled: the chooser answers nothing, and nothing is tried (a try without a path would
    // end in a box).
    mServer->dialogs.savePaths << std::nullopt;

    window->findChild<QAction *>(action)->trigger();

    QCOMPARE(mServer->dialogs.fileRequests.size(), 1);
    QVERIFY(mServer->dialogs.boxes.isEmpty());
}

void TestPayrollWindows::previewExportToAMissingFolder()
{
    ReportPreview *window = summaryPreview();
    QVERIFY(window);
    QTemporaryDir dir;
    const QString bad = dir.filePath(u"gone/summary.pdf"_s);
    mServer->dialogs.savePaths << bad;

    window->findChild<QAction *>(u"ExportPdf"_s)->trigger();

    QCOMPARE(mServer->dialogs.boxes.size(), 1);
    QVERIFY(mServer->dialogs.last().text.startsWith(
        u"The report could not be saved to %1.\r\r"_s.arg(bad)));
    QCOMPARE(mServer->dialogs.last().title, u"Export to PDF"_s);
    QVERIFY(!QFile::exists(bad));
}

void TestPayrollWindows::previewPrints()
{
    ReportPreview *window = summaryPreview();
    QVERIFY(window);
    QTemporaryDir dir;
    const QString path = dir.filePath(u"printed.pdf"_s);
    mServer->printing.answers << path;

    window->findChild<QAction *>(u"Print"_s)->trigger();

    QCOMPARE(mServer->printing.titles, QStringList{u"Print Timesheet Report Summary"_s});
    QVERIFY(mServer->dialogs.boxes.isEmpty());
    // Printed to the printer chosen: every page of the report.
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray printed = file.readAll();
    QVERIFY(printed.startsWith("%PDF"));
    QVERIFY(!window->pages().isEmpty());
    QCOMPARE(pdfPageCount(printed), window->pages().size());
}

void TestPayrollWindows::previewPrintCancelled()
{
    ReportPreview *window = summaryPreview();
    QVERIFY(window);
    mServer->printing.answers << std::nullopt;

    window->findChild<QAction *>(u"Print"_s)->trigger();

    QCOMPARE(mServer->printing.titles.size(), 1);
    QVERIFY(mServer->dialogs.boxes.isEmpty());
}

void TestPayrollWindows::previewPrintFails()
{
    ReportPreview *window = summaryPreview();
    QVERIFY(window);
    QTemporaryDir dir;
    // A printer that cannot start: here a file in a folder that does not exist.
    const QString bad = dir.filePath(u"gone/printed.pdf"_s);
    mServer->printing.answers << bad;

    window->findChild<QAction *>(u"Print"_s)->trigger();

    QCOMPARE(mServer->dialogs.boxes.size(), 1);
    QCOMPARE(mServer->dialogs.last(),
             (seam::Box{u"The report could not be printed.\r\rCheck the printer and try again."_s,
                        u"Print"_s,
                        seam::Icon::Exclamation,
                        seam::Buttons::Ok}));
    QVERIFY(!QFile::exists(bad));
}

void TestPayrollWindows::previewOpensLargeAtFitWidth()
{
    // Enough employees for several pages.
    Database &db = mServer->state.database();
    for (int i = 1; i <= 90; ++i) {
        QVERIFY(addEmployee(db,
                            u"E%1"_s.arg(i, 3, 10, QLatin1Char('0')),
                            u"Last%1"_s.arg(i),
                            u"First"_s,
                            wages(10.0, 15.0)));
    }
    MainWindow main(mServer->state);
    main.resize(1000, 700);
    main.show();
    QVERIFY(QTest::qWaitForWindowActive(&main));
    QVERIFY(openPayroll());
    setPeriod(March1, March31);
    mPayroll->findChild<QCheckBox *>(u"CheckBox1"_s)->click();
    clickSummary();
    ReportPreview *window = preview(u"Summary"_s);
    QVERIFY(window);

    // It fills most of the main window's area, not its own small size.
    auto *frame = qobject_cast<QMdiSubWindow *>(window->parentWidget());
    QVERIFY(frame);
    const QSize area = main.mdiArea()->viewport()->size();
    QVERIFY2(frame->width() >= area.width() * 9 / 10 && frame->height() >= area.height() * 9 / 10,
             qPrintable(u"%1x%2 in %3x%4"_s.arg(frame->width())
                            .arg(frame->height())
                            .arg(area.width())
                            .arg(area.height())));
    QVERIFY(main.mdiArea()->viewport()->rect().contains(frame->geometry()));

    // A page across its whole width, with the page count shown.
    auto *previewWidget = window->findChild<QPrintPreviewWidget *>(u"Preview"_s);
    QCOMPARE(previewWidget->zoomMode(), QPrintPreviewWidget::FitToWidth);
    const int pages = window->pageCount();
    QVERIFY2(pages >= 3, qPrintable(QString::number(pages)));
    QCOMPARE(pages, int(window->pages().size()));
    auto *count = window->findChild<QLabel *>(u"PageCount"_s);
    QVERIFY(count);
    QCOMPARE(count->text(), u"Page 1 of %1"_s.arg(pages));

    // Page Down and Up, End and Home move through the pages.
    QTRY_VERIFY(main.mdiArea()->activeSubWindow() == frame);
    QTest::keyClick(previewWidget, Qt::Key_PageDown);
    QCOMPARE(window->currentPage(), 2);
    QCOMPARE(count->text(), u"Page 2 of %1"_s.arg(pages));
    QTest::keyClick(previewWidget, Qt::Key_End);
    QCOMPARE(window->currentPage(), pages);
    QTest::keyClick(previewWidget, Qt::Key_PageDown);
    QCOMPARE(window->currentPage(), pages);
    QTest::keyClick(previewWidget, Qt::Key_PageUp);
    QCOMPARE(window->currentPage(), pages - 1);
    QTest::keyClick(previewWidget, Qt::Key_Home);
    QCOMPARE(window->currentPage(), 1);
    QCOMPARE(count->text(), u"Page 1 of %1"_s.arg(pages));
    mServer->state.windows().closeAll();
}

void TestPayrollWindows::exportOpensInDocumentsThenInTheLastFolder()
{
    ReportPreview *window = summaryPreview();
    QVERIFY(window);
    QSignalSpy status(&mServer->state, &ServerState::statusMessage);
    QTemporaryDir dir;
    const QString chosen = dir.filePath(u"march/summary.pdf"_s);
    QVERIFY(QDir(dir.path()).mkpath(u"march"_s));
    mServer->dialogs.savePaths << chosen << std::nullopt;

    // The first time: the Documents folder, under the report's name and period.
    window->findChild<QAction *>(u"ExportPdf"_s)->trigger();
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    QVERIFY(!documents.isEmpty());
    QCOMPARE(mServer->dialogs.fileRequests.size(), 1);
    QCOMPARE(mServer->dialogs.fileRequests[0].suggestedPath,
             QDir(documents).filePath(u"summary-2008-03-01-to-2008-03-31.pdf"_s));
    QVERIFY(QFile::exists(chosen));
    QCOMPARE(status.size(), 1);
    QCOMPARE(status[0][0].toString(), u"Saved %1"_s.arg(QDir::toNativeSeparators(chosen)));

    // Then the folder of that export, for another kind of file too and in a window opened
    // afterwards.
    mServer->state.windows().closeAll();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(openPayroll());
    setPeriod(QDate(2008, 2, 1), QDate(2008, 2, 29));
    check(0);
    clickDetail();
    QVERIFY(preview(u"Detail"_s));
    preview(u"Detail"_s)->findChild<QAction *>(u"ExportCsv"_s)->trigger();
    QCOMPARE(mServer->dialogs.fileRequests.size(), 2);
    QCOMPARE(mServer->dialogs.fileRequests[1].suggestedPath,
             QDir(dir.filePath(u"march"_s)).filePath(u"details-2008-02-01-to-2008-02-29.csv"_s));
    // Cancelled: no message, no file.
    QCOMPARE(status.size(), 1);
    QVERIFY(mServer->dialogs.boxes.isEmpty());

    // A folder since removed is not offered again.
    QVERIFY(QDir(dir.filePath(u"march"_s)).removeRecursively());
    mServer->dialogs.savePaths << std::nullopt;
    preview(u"Detail"_s)->findChild<QAction *>(u"ExportPdf"_s)->trigger();
    QCOMPARE(mServer->dialogs.fileRequests.size(), 3);
    QCOMPARE(QFileInfo(mServer->dialogs.fileRequests[2].suggestedPath).path(), documents);
}

void TestPayrollWindows::exportAsksBeforeReplacingAFile()
{
    ReportPreview *window = summaryPreview();
    QVERIFY(window);
    QSignalSpy status(&mServer->state, &ServerState::statusMessage);
    QTemporaryDir dir;
    const QString existing = dir.filePath(u"summary.csv"_s);
    const auto writeOld = [&existing] {
        QFile file(existing);
        return file.open(QIODevice::WriteOnly) && file.write("kept") == 4;
    };
    QVERIFY(writeOld());
    const seam::Box question{u"%1 already exists.\r\rDo you want to replace it?"_s.arg(
                                 QDir::toNativeSeparators(existing)),
                             u"Export CSV"_s,
                             seam::Icon::Question,
                             seam::Buttons::YesNo,
                             true};
    const auto contents = [&existing] {
        QFile file(existing);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };

    // No: back to the chooser, on the same file; cancelled there, the file is as it was.
    mServer->dialogs.savePaths << existing << std::nullopt;
    mServer->dialogs.answers << seam::Answer::No;
    window->findChild<QAction *>(u"ExportCsv"_s)->trigger();
    QCOMPARE(mServer->dialogs.boxes, QList<seam::Box>{question});
    QCOMPARE(mServer->dialogs.fileRequests.size(), 2);
    QCOMPARE(mServer->dialogs.fileRequests[1].suggestedPath, existing);
    QCOMPARE(contents(), QByteArray("kept"));
    QCOMPARE(status.size(), 0);

    // No, then another file that does not exist: written without a question.
    const QString other = dir.filePath(u"other.csv"_s);
    mServer->dialogs.clear();
    mServer->dialogs.savePaths << existing << other;
    mServer->dialogs.answers << seam::Answer::No;
    window->findChild<QAction *>(u"ExportCsv"_s)->trigger();
    QCOMPARE(mServer->dialogs.boxes.size(), 1);
    QCOMPARE(contents(), QByteArray("kept"));
    QVERIFY(QFile::exists(other));

    // Yes: replaced.
    mServer->dialogs.clear();
    mServer->dialogs.savePaths << existing;
    mServer->dialogs.answers << seam::Answer::Yes;
    window->findChild<QAction *>(u"ExportCsv"_s)->trigger();
    QCOMPARE(mServer->dialogs.boxes, QList<seam::Box>{question});
    QVERIFY(contents().startsWith("Employee ID,"));
    QCOMPARE(status.size(), 2);
    QCOMPARE(status.last()[0].toString(), u"Saved %1"_s.arg(QDir::toNativeSeparators(existing)));
}

void TestPayrollWindows::timecardsOfTheTickedEmployees()
{
    Database &db = mServer->state.database();
    QVERIFY(addEmployee(db, u"E1"_s, u"Lee"_s, u"Ann"_s, wages(10.0, 15.0)));
    QVERIFY(addEmployee(db, u"E2"_s, u"Cruz"_s, u"Bo"_s, wages(20.0, 30.0)));
    QVERIFY(addEmployee(db, u"E3"_s, u"Park"_s, u"Cy"_s, wages(12.0, 18.0)));
    QVERIFY(addTimesheet(db, u"E1"_s, QDate(2008, 3, 5), {t("08:00:00"), t("17:30:00")}));
    QVERIFY(addTimesheet(db, u"E3"_s, QDate(2008, 3, 6), {t("08:00:00"), t("12:00:00")}));
    QVERIFY(openPayroll());
    setPeriod(March1, March31);
    check(2);
    check(0);
    QSignalSpy status(&mServer->state, &ServerState::statusMessage);
    QTemporaryDir dir;
    const QString path = dir.filePath(u"cards.pdf"_s);
    mServer->dialogs.savePaths << path;

    QTest::mouseClick(mPayroll->findChild<QPushButton *>(u"Timecards"_s), Qt::LeftButton);

    QVERIFY(mServer->dialogs.boxes.isEmpty());
    QCOMPARE(mServer->dialogs.fileRequests.size(), 1);
    QCOMPARE(mServer->dialogs.fileRequests[0].title, u"Timecards"_s);
    QCOMPARE(QFileInfo(mServer->dialogs.fileRequests[0].suggestedPath).fileName(),
             u"timecards-2008-03-01-to-2008-03-31.pdf"_s);
    QCOMPARE(status.size(), 1);
    QCOMPARE(status[0][0].toString(), u"Saved %1"_s.arg(QDir::toNativeSeparators(path)));
    // A page per ticked employee, in list order, each with every day of March.
    QString reason;
    const QStringList pages = pdfTextOfPages(path, &reason);
    QVERIFY2(pages.size() == 2, qPrintable(reason));
    QVERIFY(pages[0].contains(u"Ann Lee (ID E1)"_s));
    QVERIFY(pages[1].contains(u"Cy Park (ID E3)"_s));
    for (const QString &page : pages) {
        QVERIFY(page.contains(u"Pay period: 01/03/2008 to 31/03/2008"_s));
        QVERIFY(page.contains(u"31/03/2008"_s));
        QVERIFY(page.contains(u"Supervisor signature"_s));
    }
    QVERIFY(QRegularExpression(u"Overtime hours\\s+5.5\\b"_s).match(pages[0]).hasMatch());
    QVERIFY(QRegularExpression(u"Total hours\\s+4\\b"_s).match(pages[1]).hasMatch());
}

void TestPayrollWindows::timecardsRefused()
{
    QVERIFY(addEmployee(mServer->state.database(), u"E1"_s, u"Lee"_s, u"Ann"_s));
    QVERIFY(openPayroll());
    auto *button = mPayroll->findChild<QPushButton *>(u"Timecards"_s);
    QVERIFY(button);

    // Nobody ticked: said so, no file asked for.
    QTest::mouseClick(button, Qt::LeftButton);
    const seam::Box tick{u"Tick the employees whose timecards you want in the list."_s,
                         u"Timecards"_s,
                         seam::Icon::Information,
                         seam::Buttons::Ok};
    QCOMPARE(mServer->dialogs.boxes, QList<seam::Box>{tick});
    QVERIFY(mServer->dialogs.fileRequests.isEmpty());

    // A period that ends before it begins.
    mServer->dialogs.clear();
    check(0);
    setPeriod(March31, March1);
    QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(mServer->dialogs.boxes.size(), 1);
    QCOMPARE(mServer->dialogs.last().text,
             u"The timecards could not be made.\r\rthe period from 31/03/2008 to 01/03/2008 holds "
             "no day"_s);
    QVERIFY(mServer->dialogs.fileRequests.isEmpty());

    // A file that cannot be written: the box names it, and nothing is left there.
    mServer->dialogs.clear();
    setPeriod(March1, March31);
    QTemporaryDir dir;
    const QString bad = dir.filePath(u"gone/cards.pdf"_s);
    mServer->dialogs.savePaths << bad;
    QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(mServer->dialogs.boxes.size(), 1);
    QVERIFY(mServer->dialogs.last().text.startsWith(
        u"The timecards could not be saved to %1.\r\r"_s.arg(bad)));
    QCOMPARE(mServer->dialogs.last().icon, seam::Icon::Exclamation);
    QVERIFY(!QFile::exists(bad));
}

QTEST_MAIN(TestPayrollWindows)
#include "tst_payrollwindows.moc"
