/*
 * Tests the employee search window: searching by ID or by last name into a four-column list,
 * deleting the selected employee after a Yes/No prompt, opening it in the record window, and
 * keeping the list in step with that window. Each case gets a fresh TestServer whose database must
 * be open and whose employee windows are registered; open() shows the window by name and finds its
 * list. Helpers type a key and press a button, read the listed IDs, and select one entry. Answers
 * to prompts are queued on the server's dialogs before the press. Each box shown is checked
 * against what the dialogs recorded, and deferred deletes are flushed wherever a window may have
 * closed.
 */
#include "employees/employee.h"
#include "employees/employeeswindows.h"
#include "employees/searchid.h"
#include "tests/support/testdatabase.h"

#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

// The question first, then who goes; Enter answers No.
seam::Box confirmDelete(const QString &who)
{
    // who is the ID line and the name line joined by a carriage return, as in the calls below.
    seam::Box box{seam::twoParts(u"Are You Sure to Delete This Employee Record"_s, who),
                  u"Warning! Deletion in Progress"_s,
                  seam::Icon::None,
                  seam::Buttons::YesNo};
    box.defaultNo = true;
    return box;
}

} // namespace

// Cases run by QTest. Each _data slot feeds rows to the test of the same name, which runs once per
// row with init and cleanup around it. mWindow is a QPointer so a test can see the window gone
// after it closes itself, while mList is valid only while the window lives.
class TestSearchID : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void emptyKeyIsRefused_data();
    void emptyKeyIsRefused();
    void searchById_data();
    void searchById();
    void searchByLastName_data();
    void searchByLastName();
    void listShowsFourColumns();
    void newSearchReplacesTheList();
    void nothingSelectedDoesNothing();
    void deleteRemovesExactIdOnly();
    void deleteRemovesOnlyTheSelectedRowOfASharedId_data();
    void deleteRemovesOnlyTheSelectedRowOfASharedId();
    void deleteRefusedKeepsTheLine();
    void deleteAnsweredNoDeletesNothing();
    void listFollowsTheEmployeeWindow();
    void uploadOpensTheEmployeeForEditing();
    void enterMovesToItsSearchButton();
    void databaseClosedBeforeSearch();
    void uploadWhenTheRecordWindowCannotOpen();

private:
    SearchID *open();
    void search(const QString &box, const QString &button, const QString &key);
    QStringList listedIds() const;
    void select(int line);
    void flushDeletes();
    Database &db() { return mServer->state.database(); }

    std::unique_ptr<TestServer> mServer;
    QPointer<SearchID> mWindow;
    QTreeWidget *mList = nullptr;
};

void TestSearchID::init()
{
    mServer = std::make_unique<TestServer>();
    QVERIFY(mServer->state.database().isOpen());
    // Registered windows are how open() and the cross-window tests reach a window by name.
    registerEmployeeWindows(mServer->state.windows());
}

void TestSearchID::cleanup()
{
    mServer->state.windows().closeAll();
    // Destroys the closed windows while the server and its database still exist.
    flushDeletes();
    mServer.reset();
}

void TestSearchID::flushDeletes()
{
    // Closing a window defers its deletion; sending DeferredDelete events runs it now, so
    // QPointers such as mWindow become null.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

SearchID *TestSearchID::open()
{
    // Null if the name gives no window or another type of window.
    mWindow = qobject_cast<SearchID *>(mServer->state.windows().show(u"SearchID"_s));
    mList = mWindow ? mWindow->findChild<QTreeWidget *>(u"ListView1"_s) : nullptr;
    return mList ? mWindow.data() : nullptr;
}

void TestSearchID::search(const QString &box, const QString &button, const QString &key)
{
    // The text is set directly, with no key events, before the button is clicked.
    mWindow->findChild<QLineEdit *>(box)->setText(key);
    QTest::mouseClick(mWindow->findChild<QPushButton *>(button), Qt::LeftButton);
}

QStringList TestSearchID::listedIds() const
{
    QStringList ids;
    // Column 0 holds the Employee ID.
    for (int i = 0; i < mList->topLevelItemCount(); ++i)
        ids << mList->topLevelItem(i)->text(0);
    return ids;
}

void TestSearchID::select(int line)
{
    // Clearing first leaves only the named entry selected; that entry must exist.
    mList->clearSelection();
    mList->topLevelItem(line)->setSelected(true);
}

void TestSearchID::emptyKeyIsRefused_data()
{
    QTest::addColumn<QString>("box");
    QTest::addColumn<QString>("button");
    // Each search has its own box and button: the ID goes with PushButton1, the last name with
    // PushButton2.
    QTest::newRow("by ID") << u"Srch_Emp_ID"_s << u"PushButton1"_s;
    QTest::newRow("by last name") << u"Srch_LName"_s << u"PushButton2"_s;
}

void TestSearchID::emptyKeyIsRefused()
{
    QFETCH(QString, box);
    QFETCH(QString, button);
    // An employee whose ID and last name are both empty exists, so the empty key is refused rather
    // than matched against that row.
    QVERIFY(addEmployee(db(), u""_s, u""_s, u"Blank"_s));
    QVERIFY(open());
    // A null key is refused with a box, unlike the blanks-only keys of the search tests.
    search(box, button, QString());
    QCOMPARE(mServer->dialogs.boxes,
             (QList<seam::Box>{{u"Unable to Search Empty Field"_s,
                                u"Search Key Empty"_s,
                                seam::Icon::Exclamation,
                                seam::Buttons::Ok}}));
    QCOMPARE(mList->topLevelItemCount(), 0);
}

void TestSearchID::searchById_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QStringList>("found");

    QTest::newRow("exact") << u"B7"_s << QStringList{u"B7"_s};
    // Leading and trailing blanks are trimmed off the key.
    QTest::newRow("trimmed") << u"  B7 "_s << QStringList{u"B7"_s};
    // Case is folded, so a12 finds both A12 and a12, listed with A12 first.
    QTest::newRow("letter case ignored") << u"a12"_s << QStringList{u"A12"_s, u"a12"_s};
    // Blanks trim to an empty key, which matches the empty ID but not the NULL one.
    QTest::newRow("blanks only: the empty ID") << u"   "_s << QStringList{u""_s};
    QTest::newRow("nothing found") << u"Q1"_s << QStringList{};
    // The quotes are matched as text, so this key finds nothing rather than every employee.
    QTest::newRow("quote in key") << u"x' OR '1'='1"_s << QStringList{};
    // Case folding covers accented letters, so é matches É.
    QTest::newRow("accented, other letter case") << u"élan9"_s << QStringList{u"ÉLAN9"_s};
}

void TestSearchID::searchById()
{
    QFETCH(QString, key);
    QFETCH(QStringList, found);
    // Case twins, an empty ID, a NULL ID and an accented ID.
    QVERIFY(addEmployee(db(), u"A12"_s, u"Upper"_s, u"Ann"_s));
    QVERIFY(addEmployee(db(), u"a12"_s, u"Lower"_s, u"Al"_s));
    QVERIFY(addEmployee(db(), u"B7"_s, u"Roe"_s, u"Rick"_s));
    QVERIFY(addEmployee(db(), u""_s, u"Empty"_s, u"Id"_s));
    QVERIFY(addEmployee(db(), QVariant(), u"Null"_s, u"Id"_s));
    QVERIFY(addEmployee(db(), u"ÉLAN9"_s, u"Accent"_s, u"Id"_s));

    QVERIFY(open());
    search(u"Srch_Emp_ID"_s, u"PushButton1"_s, key);
    // A search that finds nothing raises no box either; the list is simply empty.
    QCOMPARE(mServer->dialogs.boxes.size(), 0);
    QCOMPARE(listedIds(), found);
}

void TestSearchID::searchByLastName_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QStringList>("found");

    // Smithson is not found by Smith, so the whole name must match, not a prefix.
    QTest::newRow("capitals") << u"SMITH"_s << QStringList{u"S1"_s};
    QTest::newRow("small letters") << u"smith"_s << QStringList{u"S1"_s};
    QTest::newRow("trimmed") << u" Smith  "_s << QStringList{u"S1"_s};
    // The apostrophe stays in the key and matches O'Brien in both letter cases.
    QTest::newRow("apostrophe") << u"o'brien"_s << QStringList{u"O1"_s, u"O2"_s};
    QTest::newRow("blanks only: the empty last name") << u"  "_s << QStringList{u"E1"_s};
    QTest::newRow("nothing found") << u"Jones"_s << QStringList{};
    // Letter case folds in every script, not only A to Z.
    QTest::newRow("accents as stored") << u"Núñez"_s << QStringList{u"N1"_s};
    QTest::newRow("accents in capitals") << u"NÚÑEZ"_s << QStringList{u"N1"_s};
    QTest::newRow("accents in small letters") << u"núñez"_s << QStringList{u"N1"_s};
    // U and N followed by combining accents match the precomposed letters that are stored.
    QTest::newRow("accents typed decomposed") << u"NU\u0301N\u0303EZ"_s << QStringList{u"N1"_s};
    QTest::newRow("umlauts as stored") << u"Öztürk"_s << QStringList{u"T1"_s};
    // Ö and Ü in capitals fold to the small letters stored.
    QTest::newRow("Turkish in capitals") << u"ÖZTÜRK"_s << QStringList{u"T1"_s};
    // Small Greek letters match the stored capital Π.
    QTest::newRow("Greek") << u"παπαδόπουλος"_s << QStringList{u"G1"_s};
    // ß typed among capitals matches the stored Straße.
    QTest::newRow("sharp s as stored") << u"STRAßE"_s << QStringList{u"B1"_s};
    // Accents are not stripped: Nunez does not find Núñez.
    QTest::newRow("other accent is another name") << u"Nunez"_s << QStringList{};
}

void TestSearchID::searchByLastName()
{
    QFETCH(QString, key);
    QFETCH(QStringList, found);
    QVERIFY(addEmployee(db(), u"S1"_s, u"Smith"_s, u"Sam"_s));
    QVERIFY(addEmployee(db(), u"O1"_s, u"O'Brien"_s, u"Pat"_s));
    QVERIFY(addEmployee(db(), u"S2"_s, u"Smithson"_s, u"Sue"_s));
    QVERIFY(addEmployee(db(), u"O2"_s, u"O'BRIEN"_s, u"Kim"_s));
    QVERIFY(addEmployee(db(), u"E1"_s, u""_s, u"Nameless"_s));
    QVERIFY(addEmployee(db(), u"N1"_s, u"Núñez"_s, u"Ana"_s));
    QVERIFY(addEmployee(db(), u"T1"_s, u"Öztürk"_s, u"Ece"_s));
    QVERIFY(addEmployee(db(), u"G1"_s, u"Παπαδόπουλος"_s, u"Eleni"_s));
    QVERIFY(addEmployee(db(), u"B1"_s, u"Straße"_s, u"Udo"_s));

    QVERIFY(open());
    search(u"Srch_LName"_s, u"PushButton2"_s, key);
    QCOMPARE(mServer->dialogs.boxes.size(), 0);
    QCOMPARE(listedIds(), found);
}

void TestSearchID::listShowsFourColumns()
{
    // A NULL first name and a middle name with a leading blank.
    QVERIFY(addEmployee(db(), u"A1"_s, u"Doe"_s, QVariant(), {{u"emp_mname"_s, u" Lee"_s}}));
    QVERIFY(open());
    QCOMPARE(mList->topLevelItemCount(), 0); // empty until a search
    // Four columns, with fixed headings.
    QCOMPARE(mList->columnCount(), 4);
    const QStringList headings{u"Employee ID"_s, u"Last Name"_s, u"First Name"_s, u"Middle Name"_s};
    for (int c = 0; c < 4; ++c)
        QCOMPARE(mList->headerItem()->text(c), headings[c]);

    search(u"Srch_Emp_ID"_s, u"PushButton1"_s, u"A1"_s);
    QCOMPARE(mList->topLevelItemCount(), 1);
    const QTreeWidgetItem *line = mList->topLevelItem(0);
    QCOMPARE(line->text(0), u"A1"_s);
    QCOMPARE(line->text(1), u"Doe"_s);
    QCOMPARE(line->text(2), QString()); // NULL shows as empty
    // Only the search key is trimmed; shown values keep their blanks.
    QCOMPARE(line->text(3), u" Lee"_s);
}

void TestSearchID::newSearchReplacesTheList()
{
    QVERIFY(addEmployee(db(), u"A1"_s, u"Doe"_s, u"Jane"_s));
    QVERIFY(addEmployee(db(), u"B1"_s, u"Roe"_s, u"Rick"_s));
    QVERIFY(open());
    // Each search clears the list before filling it, whichever box it uses, and a miss leaves it
    // empty.
    search(u"Srch_Emp_ID"_s, u"PushButton1"_s, u"A1"_s);
    QCOMPARE(listedIds(), QStringList{u"A1"_s});
    search(u"Srch_LName"_s, u"PushButton2"_s, u"roe"_s);
    QCOMPARE(listedIds(), QStringList{u"B1"_s});
    search(u"Srch_LName"_s, u"PushButton2"_s, u"nobody"_s);
    QCOMPARE(listedIds(), QStringList{});
}

void TestSearchID::nothingSelectedDoesNothing()
{
    QVERIFY(addEmployee(db(), u"A1"_s, u"Doe"_s, u"Jane"_s));
    QVERIFY(open());
    search(u"Srch_Emp_ID"_s, u"PushButton1"_s, u"A1"_s);
    // With no entry selected, PushButton4 (delete) and PushButton3 (open) do nothing: no box, the
    // window stays, no record window opens and the row stays.
    mList->clearSelection();

    QTest::mouseClick(mWindow->findChild<QToolButton *>(u"PushButton4"_s), Qt::LeftButton);
    QTest::mouseClick(mWindow->findChild<QToolButton *>(u"PushButton3"_s), Qt::LeftButton);
    flushDeletes();

    QCOMPARE(mServer->dialogs.boxes.size(), 0);
    QVERIFY(mWindow);
    QCOMPARE(listedIds(), QStringList{u"A1"_s});
    QVERIFY(!mServer->state.windows().find(u"Employee"_s));
    QCOMPARE(queryValue(db(), u"SELECT count(*) FROM employee"_s).toInt(), 1);
}

void TestSearchID::deleteRemovesExactIdOnly()
{
    QVERIFY(addEmployee(db(), u"a12"_s, u"Lower"_s, u"Al"_s));
    QVERIFY(addEmployee(db(), u"A12"_s, u"Upper"_s, u"Ann"_s));
    // A time record under A12 checks that deleting the employee leaves timesheet rows alone.
    QVERIFY(addTimesheet(db(), u"A12"_s, QDate(2008, 3, 5), {u"08:00:00"_s}));
    QVERIFY(open());
    search(u"Srch_Emp_ID"_s, u"PushButton1"_s, u"A12"_s);
    // The ID search folds case, so both appear, and the second entry is A12.
    QCOMPARE(listedIds(), (QStringList{u"a12"_s, u"A12"_s}));

    select(1);
    mServer->dialogs.answers << seam::Answer::Yes;
    QTest::mouseClick(mWindow->findChild<QToolButton *>(u"PushButton4"_s), Qt::LeftButton);

    // The prompt names the selected employee exactly.
    QCOMPARE(mServer->dialogs.boxes,
             QList<seam::Box>{confirmDelete(u"Employee ID: A12\rName: Upper, Ann"_s)});
    QCOMPARE(listedIds(), QStringList{u"a12"_s});
    // Only the exact A12 row went; a12 stays even though the case-folded search matched it.
    QCOMPARE(queryRows(db(), u"SELECT emp_id FROM employee"_s), (QList<QVariantList>{{u"a12"_s}}));
    // Time records are not touched.
    QCOMPARE(queryRows(db(), u"SELECT emp_id FROM timesheet"_s), (QList<QVariantList>{{u"A12"_s}}));
}

// Two employees that (from an older database) share an ID are two people: the selected one
// goes, and the other stays in the table and in the list.
void TestSearchID::deleteRemovesOnlyTheSelectedRowOfASharedId_data()
{
    QTest::addColumn<int>("line");
    QTest::addColumn<QString>("kept");
    QTest::newRow("first") << 0 << u"John"_s;
    QTest::newRow("second") << 1 << u"Jane"_s;
}

void TestSearchID::deleteRemovesOnlyTheSelectedRowOfASharedId()
{
    QFETCH(int, line);
    QFETCH(QString, kept);
    QVERIFY(addEmployee(db(), u"A1"_s, u"Doe"_s, u"Jane"_s));
    QVERIFY(addEmployee(db(), u"A1"_s, u"Doe"_s, u"John"_s));
    QVERIFY(addEmployee(db(), u"B1"_s, u"Doe"_s, u"Bob"_s));
    QVERIFY(open());
    search(u"Srch_LName"_s, u"PushButton2"_s, u"doe"_s);
    QCOMPARE(listedIds(), (QStringList{u"A1"_s, u"A1"_s, u"B1"_s}));

    // Deleting the selected entry must remove that row alone, not every row with ID A1.
    select(line);
    mServer->dialogs.answers << seam::Answer::Yes;
    QTest::mouseClick(mWindow->findChild<QToolButton *>(u"PushButton4"_s), Qt::LeftButton);

    QCOMPARE(mServer->dialogs.boxes.size(), 1);
    QCOMPARE(mServer->dialogs.last().buttons, seam::Buttons::YesNo);
    QCOMPARE(listedIds(), (QStringList{u"A1"_s, u"B1"_s}));
    // The remaining A1 entry shows the first name of the row that was kept.
    QCOMPARE(mList->topLevelItem(0)->text(2), kept);
    // ORDER BY row_key compares the rows left in stored order.
    QCOMPARE(queryRows(db(), u"SELECT emp_id, emp_fname FROM employee ORDER BY row_key"_s),
             (QList<QVariantList>{{u"A1"_s, kept}, {u"B1"_s, u"Bob"_s}}));
    QVERIFY(mWindow);

    // The lines left still stand for their rows.
    select(1);
    // Entry 1 is now B1; deleting it leaves only the kept A1.
    mServer->dialogs.answers << seam::Answer::Yes;
    QTest::mouseClick(mWindow->findChild<QToolButton *>(u"PushButton4"_s), Qt::LeftButton);
    QCOMPARE(listedIds(), QStringList{u"A1"_s});
    QCOMPARE(queryRows(db(), u"SELECT emp_fname FROM employee"_s), (QList<QVariantList>{{kept}}));
}

void TestSearchID::deleteRefusedKeepsTheLine()
{
    QVERIFY(addEmployee(db(), u"A1"_s, u"Doe"_s, u"Jane"_s));
    // A trigger that aborts every delete makes the database refuse it with the message disk says
    // no.
    QVERIFY(execSql(db(),
                    u"CREATE TRIGGER refuse BEFORE DELETE ON employee "
                    "BEGIN SELECT RAISE(ABORT, 'disk says no'); END"_s));
    QVERIFY(open());
    search(u"Srch_Emp_ID"_s, u"PushButton1"_s, u"A1"_s);
    select(0);
    mServer->dialogs.answers << seam::Answer::Yes;
    QTest::mouseClick(mWindow->findChild<QToolButton *>(u"PushButton4"_s), Qt::LeftButton);

    // Two boxes: the Yes/No prompt, then the failure notice that carries the database's message.
    QCOMPARE(mServer->dialogs.boxes.size(), 2);
    const seam::Box shown = mServer->dialogs.last();
    QVERIFY2(shown.text.startsWith(u"The Employee Record Could Not Be Deleted\r\r"_s),
             qPrintable(shown.text));
    QVERIFY2(shown.text.contains(u"disk says no"_s), qPrintable(shown.text));
    QCOMPARE(shown.title, u"Delete Failed"_s);
    QCOMPARE(shown.icon, seam::Icon::Exclamation);
    // A failed delete keeps both the entry and the row.
    QCOMPARE(listedIds(), QStringList{u"A1"_s});
    QCOMPARE(queryValue(db(), u"SELECT count(*) FROM employee"_s).toInt(), 1);

    // Once the database lets it, the same line deletes its row.
    QVERIFY(execSql(db(), u"DROP TRIGGER refuse"_s));
    select(0);
    mServer->dialogs.answers << seam::Answer::Yes;
    QTest::mouseClick(mWindow->findChild<QToolButton *>(u"PushButton4"_s), Qt::LeftButton);
    // The third box is the new prompt, and no failure box follows it.
    QCOMPARE(mServer->dialogs.boxes.size(), 3);
    QVERIFY(listedIds().isEmpty());
    QCOMPARE(queryValue(db(), u"SELECT count(*) FROM employee"_s).toInt(), 0);
}

void TestSearchID::listFollowsTheEmployeeWindow()
{
    QVERIFY(addEmployee(db(), u"A1"_s, u"Doe"_s, u"Jane"_s));
    QVERIFY(open());
    search(u"Srch_LName"_s, u"PushButton2"_s, u"doe"_s);
    QCOMPARE(listedIds(), QStringList{u"A1"_s});
    // Counts the status notes the state emits while the record is saved.
    QSignalSpy notes(&mServer->state, &ServerState::statusMessage);

    // Another Doe entered in the record window shows up in the search's list.
    ChildWindow *record = mServer->state.windows().show(u"Employee"_s);
    QVERIFY(record);
    QTest::mouseClick(record->findChild<QPushButton *>(u"PushButton1"_s), Qt::LeftButton);
    record->findChild<QLineEdit *>(u"emp_id"_s)->setText(u"C3"_s);
    record->findChild<QLineEdit *>(u"emp_lname"_s)->setText(u"Doe"_s);
    record->findChild<QLineEdit *>(u"emp_fname"_s)->setText(u"Carl"_s);
    QTest::mouseClick(record->findChild<QPushButton *>(u"PushButton2"_s), Qt::LeftButton);
    QVERIFY(mServer->dialogs.boxes.isEmpty());

    // C3 has the searched last name Doe, so it joins the list after A1.
    QCOMPARE(listedIds(), (QStringList{u"A1"_s, u"C3"_s}));
    QCOMPARE(notes.size(), 1);
    // Exactly one status note, naming the saved ID.
    QCOMPARE(notes.first().first().toString(), u"Employee C3 saved"_s);
}

void TestSearchID::deleteAnsweredNoDeletesNothing()
{
    QVERIFY(addEmployee(db(), u"A1"_s, u"Doe"_s, u"Jane"_s));
    QVERIFY(open());
    search(u"Srch_Emp_ID"_s, u"PushButton1"_s, u"A1"_s);
    select(0);
    // Answering No leaves both the entry and the row.
    mServer->dialogs.answers << seam::Answer::No;
    QTest::mouseClick(mWindow->findChild<QToolButton *>(u"PushButton4"_s), Qt::LeftButton);

    QCOMPARE(mServer->dialogs.boxes,
             QList<seam::Box>{confirmDelete(u"Employee ID: A1\rName: Doe, Jane"_s)});
    QCOMPARE(listedIds(), QStringList{u"A1"_s});
    QCOMPARE(queryValue(db(), u"SELECT count(*) FROM employee"_s).toInt(), 1);
}

void TestSearchID::uploadOpensTheEmployeeForEditing()
{
    QVERIFY(addEmployee(db(), u"a12"_s, u"Lower"_s, u"Al"_s));
    QVERIFY(addEmployee(db(), u"A12"_s, u"Upper"_s, u"Ann"_s));
    QVERIFY(open());
    // The case-folded search lists both, and the second entry is A12.
    search(u"Srch_Emp_ID"_s, u"PushButton1"_s, u"a12"_s);
    select(1);
    QCOMPARE(mList->topLevelItem(1)->text(0), u"A12"_s);
    // PushButton3 opens the selected employee in the record window and closes the search window.
    QTest::mouseClick(mWindow->findChild<QToolButton *>(u"PushButton3"_s), Qt::LeftButton);
    flushDeletes();

    QVERIFY(!mWindow);
    auto *employee = qobject_cast<Employee *>(mServer->state.windows().find(u"Employee"_s));
    QVERIFY(employee);
    QCOMPARE(employee->findChild<QLineEdit *>(u"emp_lname"_s)->text(), u"Upper"_s);
    // The record window's PushButton3 is enabled when it opens this way.
    QVERIFY(employee->findChild<QPushButton *>(u"PushButton3"_s)->isEnabled());
    QCOMPARE(mServer->dialogs.boxes.size(), 0);
    // "New Employee" after it is closed opens blank, not on this employee.
    employee->closeWindow();
    flushDeletes();
    ChildWindow *blank = mServer->state.windows().show(u"Employee"_s);
    QVERIFY(blank);
    QCOMPARE(blank->findChild<QLineEdit *>(u"emp_lname"_s)->text(), QString());
}

void TestSearchID::enterMovesToItsSearchButton()
{
    QVERIFY(addEmployee(db(), u"A1"_s, u"Doe"_s, u"Jane"_s));
    QVERIFY(open());
    mWindow->activateWindow();
    // Key events need an active window with focus.
    QVERIFY(QTest::qWaitForWindowActive(mWindow));

    auto *idBox = mWindow->findChild<QLineEdit *>(u"Srch_Emp_ID"_s);
    idBox->setFocus();
    QTest::keyClicks(idBox, u"A1"_s);
    // Return in the ID box only moves focus to its search button.
    QTest::keyClick(idBox, Qt::Key_Return);
    QVERIFY(mWindow->findChild<QPushButton *>(u"PushButton1"_s)->hasFocus());
    QCOMPARE(mList->topLevelItemCount(), 0); // the search waits for the button

    // Return on the focused button runs the ID search.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QCOMPARE(listedIds(), QStringList{u"A1"_s});

    auto *nameBox = mWindow->findChild<QLineEdit *>(u"Srch_LName"_s);
    nameBox->setFocus();
    QTest::keyClick(nameBox, Qt::Key_Return);
    // Return in the last-name box moves focus to its own button, PushButton2.
    QVERIFY(mWindow->findChild<QPushButton *>(u"PushButton2"_s)->hasFocus());
}

void TestSearchID::databaseClosedBeforeSearch()
{
    QVERIFY(open());
    // The database is closed after the window has opened.
    mServer->state.database().close();
    search(u"Srch_Emp_ID"_s, u"PushButton1"_s, u"A1"_s);
    flushDeletes();
    QCOMPARE(mServer->dialogs.boxes,
             (QList<seam::Box>{{u"Could not open database ..."_s,
                                u"Connection Failed"_s,
                                seam::Icon::Exclamation,
                                seam::Buttons::Ok}}));
    // After the failed search the window closes itself, and it is deleted once deferred deletes
    // run.
    QVERIFY(!mWindow);
}

void TestSearchID::uploadWhenTheRecordWindowCannotOpen()
{
    QVERIFY(addEmployee(db(), u"A1"_s, u"Doe"_s, u"Jane"_s));
    QVERIFY(open());
    search(u"Srch_Emp_ID"_s, u"PushButton1"_s, u"A1"_s);
    select(0);
    // Closing the database here makes the record window fail to open.
    mServer->state.database().close();
    QTest::mouseClick(mWindow->findChild<QToolButton *>(u"PushButton3"_s), Qt::LeftButton);
    flushDeletes();

    QCOMPARE(mServer->dialogs.boxes,
             (QList<seam::Box>{{u"Could not open database ..."_s,
                                u"Connection Failed"_s,
                                seam::Icon::Exclamation,
                                seam::Buttons::Ok}}));
    QVERIFY(!mServer->state.windows().find(u"Employee"_s));
    // Unlike a failed search, a failed upload leaves the search window and its list in place.
    QVERIFY(mWindow);
    QCOMPARE(listedIds(), QStringList{u"A1"_s});
    // "New Employee" later opens blank, not on this employee.
    QVERIFY(mServer->state.database().open(mServer->database.path()));
    ChildWindow *blank = mServer->state.windows().show(u"Employee"_s);
    QVERIFY(blank);
    QCOMPARE(blank->findChild<QLineEdit *>(u"emp_lname"_s)->text(), QString());
}

// QTEST_MAIN gives the test its own main() with an application object.
QTEST_MAIN(TestSearchID)
#include "tst_searchid.moc"
