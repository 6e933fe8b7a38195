/*
 * Fills one database with a million timesheet rows and checks that browsing and the AddTime editor
 * still reach both ends of the table and search across all of it. initTestCase builds the server
 * once, so all three tests share its rows, and it reads the first, next-to-last and last rows by
 * row_key into the members the tests compare against. The editor tests clear the dialogs seam
 * first, so its boxes list holds only the message boxes raised by that test's clicks. shown and
 * editorShows both give the employee ID first and the day second, so their lists compare directly.
 */
#include "seams/dialogs.h"
#include "store/recordset.h"
#include "store/textforms.h"
#include "windowdriver.h"

using namespace Qt::StringLiterals;

namespace {

// 500 rows per day, so a million rows cover 2000 days from 2000-01-01.
const int Rows = 1000000;

// The day text and employee ID of a row, as the editor shows them.
QStringList shown(const QVariantList &row)
{
    // Column 0 is emp_id and column 1 an ISO date string; the date is parsed and then written back
    // in the editor's day form.
    return {row.value(0).toString(),
            TextForms::day(QDate::fromString(row.value(1).toString(), Qt::ISODate))};
}

} // namespace

class tst_AddTimeLarge : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void recordsetMovesToTheLastRowAndBack();
    void editorOpensWithNothingSelected();
    void editorOpensOnARecordNearTheEnd();

private:
    QStringList editorShows(QWidget *editor)
    {
        // Same order as shown(): employee ID, then day.
        return {fieldText(editor, "EmpID"), fieldText(editor, "rDate")};
    }

    // Made once in initTestCase and kept for every test, so the large table is built only once.
    std::unique_ptr<TimesheetServer> mServer;
    // The first, the next to last and the last row, by table order.
    QStringList mFirst, mBeforeLast, mLast;
};

void tst_AddTimeLarge::initTestCase()
{
    mServer = std::make_unique<TimesheetServer>();
    Database &db = mServer->db();
    // 500 employees a day, day after day, made inside the database in one statement.
    QVERIFY(execSql(db, u"BEGIN IMMEDIATE"_s));
    // The counter runs from 0 to Rows - 1 inclusive, so exactly Rows rows are made; row i gets
    // employee 'E' || (i % 500) on day i / 500, e.g. i = 999999 gives E499 on 2000-01-01 plus 1999
    // days.
    QVERIFY(execSql(db,
                    u"INSERT INTO timesheet (emp_id, rsdate, in1, out1) "
                    "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < ?) "
                    "SELECT 'E' || (i % 500), date('2000-01-01', '+' || (i / 500) || ' days'), "
                    "'08:00:00', '17:00:00' FROM n"_s,
                    {Rows - 1}));
    QVERIFY(execSql(db, u"COMMIT"_s));
    // Confirms the bound passed to the recursive query gave exactly Rows rows.
    QCOMPARE(queryValue(db, u"SELECT count(*) FROM timesheet"_s).toInt(), Rows);

    // row_key order is the table order every comparison uses; LIMIT 2 gives the first two rows
    // ascending, and the last and next-to-last descending.
    const QString ends = u"SELECT emp_id, rsdate FROM timesheet ORDER BY row_key %1 LIMIT 2"_s;
    const QList<QVariantList> first = queryRows(db, ends.arg(u"ASC"_s));
    const QList<QVariantList> last = queryRows(db, ends.arg(u"DESC"_s));
    // Only the descending query needs two rows, for mBeforeLast.
    QCOMPARE(last.size(), 2);
    mFirst = shown(first.value(0));
    mLast = shown(last.value(0));
    mBeforeLast = shown(last.value(1));
}

void tst_AddTimeLarge::cleanupTestCase()
{
    mServer.reset();
}

void tst_AddTimeLarge::recordsetMovesToTheLastRowAndBack()
{
    Recordset records(mServer->db());
    // Lazy fetch must still report the full count and reach the last row.
    QVERIFY(records.openTable(u"timesheet"_s, QString(), {}, Recordset::Fetch::Lazy));
    QCOMPARE(records.count(), Rows);
    records.moveLast();
    // The date goes back to ISO text so shown() can parse it the same way it parses a query row.
    QCOMPARE(shown({records.value(u"emp_id"_s),
                    records.value(u"rsdate"_s).toDate().toString(Qt::ISODate)}),
             mLast);
    records.moveFirst();
    QCOMPARE(shown({records.value(u"emp_id"_s),
                    records.value(u"rsdate"_s).toDate().toString(Qt::ISODate)}),
             mFirst);
}

void tst_AddTimeLarge::editorOpensWithNothingSelected()
{
    mServer->dialogs().clear();
    ChildWindow *editor = mServer->state().windows().show(u"AddTime"_s);
    QVERIFY(editor);
    // Nothing shown but the day, at today.
    QCOMPARE(editorShows(editor), (QStringList{QString(), u"05/03/2008"_s}));

    // With no record selected, the first Prev lands on the last row.
    click(editor, "Prev");
    QCOMPARE(editorShows(editor), mLast);
    click(editor, "Prev");
    QCOMPARE(editorShows(editor), mBeforeLast);
    click(editor, "Neks");
    QCOMPARE(editorShows(editor), mLast);
    QCOMPARE(box(editor, "Out1")->text(), u"17:00:00"_s);
    // Neks past the last row raises exactly one EOF box through the dialogs seam.
    click(editor, "Neks");
    QCOMPARE(mServer->dialogs().boxes,
             (QList<seam::Box>{{u"This is the Last Record"_s,
                                u"EOF Reached"_s,
                                seam::Icon::Exclamation,
                                seam::Buttons::Ok}}));
    delete editor;
}

void tst_AddTimeLarge::editorOpensOnARecordNearTheEnd()
{
    mServer->dialogs().clear();
    // The row 251st from the end in row_key order, so the editor opens well away from the first
    // record.
    const QStringList wanted = shown(queryRows(mServer->db(),
                                               u"SELECT emp_id, rsdate FROM timesheet "
                                               "ORDER BY row_key DESC LIMIT 1 OFFSET 250"_s)
                                         .value(0));
    ChildWindow *editor
        = mServer->state().windows().show(u"AddTime"_s, {wanted.value(0), wanted.value(1)});
    QVERIFY(editor);
    QCOMPARE(editorShows(editor), wanted);
    QCOMPARE(box(editor, "In1")->text(), u"08:00:00"_s);

    // A search from the start over the whole table.
    click(editor, "Srch");
    box(editor, "EmpID")->setText(mFirst.value(0));
    typeInto(editor, "rDate", mFirst.value(1));
    click(editor, "Srch");
    // An empty boxes list means the search found the first row without any message.
    QVERIFY(mServer->dialogs().boxes.isEmpty());
    // Prev from the first row raises one box, titled BOF Reached.
    click(editor, "Prev");
    QCOMPARE(mServer->dialogs().boxes.size(), 1);
    QCOMPARE(mServer->dialogs().last().title, u"BOF Reached"_s);
    delete editor;
}

// QTEST_MAIN creates a full application object, which the editor windows need.
QTEST_MAIN(tst_AddTimeLarge)
#include "tst_addtime_large.moc"
