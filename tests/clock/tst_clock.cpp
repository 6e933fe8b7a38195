#include "desktop/clockwindow.h"
#include "desktop/corewindows.h"
#include "desktop/mainwindow.h"
#include "seams/dialogs.h"
#include "seams/punchpanel.h"
#include "tests/support/testdatabase.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QMessageBox>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

const QDate Today(2008, 3, 5);
const seam::Box NotFound{u"No Record Found That Match Your ID"_s,
                         u"Record Not Found"_s,
                         seam::Icon::Exclamation,
                         seam::Buttons::Ok};

} // namespace

class tst_Clock : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void opensOnceThroughTheRegistry();
    void fixedChildOfTheMainWindowWithTheFocusInText1();
    void databaseClosedClosesTheWindow();
    void punchesInAndOut();
    void punchRepeatedWithinTheWindowWritesNothing();
    void unknownIdIsNotFound_data();
    void unknownIdIsNotFound();
    void emptyEmployeeTableSaysSoOnEveryKey();
    void employeeAddedAfterOpeningIsFoundAfterReopening();
    void seventhPunchLeavesTheActionLine();
    void failedPunchKeepsTheId();
    void failedLookUpIsNotANotFound();
    void closeButtonClosesTheWindow();
    void markupInANameIsShownAsText();

private:
    Clock *open();
    void enter(const QString &id);
    QLineEdit *text1() const { return mWindow->findChild<QLineEdit *>(u"Text1"_s); }
    QString label(const QString &name) const { return mWindow->findChild<QLabel *>(name)->text(); }
    QList<QVariantList> timesheet() const
    {
        return queryRows(mServer->state.database(),
                         u"SELECT emp_id, in1, out1, in2, out2, in3, out3 FROM timesheet"_s);
    }

    std::unique_ptr<TestServer> mServer;
    QPointer<ChildWindow> mWindow;
};

void tst_Clock::init()
{
    mServer = std::make_unique<TestServer>();
    QVERIFY(mServer->state.database().isOpen());
    registerCoreWindows(mServer->state.windows());
}

void tst_Clock::cleanup()
{
    mServer->state.windows().closeAll();
    mServer.reset();
}

Clock *tst_Clock::open()
{
    mWindow = mServer->state.windows().show(u"Clock"_s);
    return qobject_cast<Clock *>(mWindow.data());
}

void tst_Clock::enter(const QString &id)
{
    QTest::keyClicks(text1(), id);
    QTest::keyClick(text1(), Qt::Key_Return);
}

void tst_Clock::opensOnceThroughTheRegistry()
{
    QVERIFY(addEmployee(mServer->state.database(), u"A12"_s, u"Lopez"_s, u"Maria"_s));
    Clock *clock = open();
    QVERIFY(clock);
    QCOMPARE(clock->windowTitle(), u"Horaline Clock System"_s);
    QCOMPARE(clock->minimumSize(), clock->maximumSize());
    QCOMPARE(label(u"Label2"_s), u"Employee ID"_s);
    QCOMPARE(label(u"Label3"_s), u"Name "_s);
    QCOMPARE(label(u"Label4"_s), u"Action "_s);
    QCOMPARE(label(u"Label5"_s), QString());
    QCOMPARE(label(u"Label6"_s), QString());
    QCOMPARE(text1()->echoMode(), QLineEdit::Password);
    QVERIFY(text1()->font().bold());
    QVERIFY(mWindow->findChild<QLabel *>(u"Picture1"_s));
    QCOMPARE(mWindow->findChild<QPushButton *>(u"PushButton1"_s)->toolTip(),
             u"Close this Window"_s);
    QCOMPARE(label(u"Label1"_s), PunchPanel::dateTimeText(mServer->clock.now()));
    mServer->clock.set(2008, 3, 5, 23, 59, 59);
    QTRY_COMPARE(label(u"Label1"_s), PunchPanel::dateTimeText(mServer->clock.now()));

    QCOMPARE(mServer->state.windows().show(u"Clock"_s), clock);
    QCOMPARE(mServer->state.windows().find(u"Clock"_s), clock);
    QVERIFY(mServer->dialogs.boxes.isEmpty());
}

void tst_Clock::fixedChildOfTheMainWindowWithTheFocusInText1()
{
    QVERIFY(addEmployee(mServer->state.database(), u"A12"_s, u"Lopez"_s, u"Maria"_s));
    MainWindow mainWindow(mServer->state);
    // The frames go before the main window does: its destructor still hears them removed.
    const auto closeChildren = qScopeGuard([this] {
        mServer->state.windows().closeAll();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    });
    mainWindow.show();
    QVERIFY(QTest::qWaitForWindowActive(&mainWindow));
    QVERIFY(open());
    auto *frame = qobject_cast<QMdiSubWindow *>(mWindow->parentWidget());
    QVERIFY(frame);
    QVERIFY(!(frame->windowFlags() & Qt::WindowMinimizeButtonHint));
    QVERIFY(!(frame->windowFlags() & Qt::WindowMaximizeButtonHint));
    QVERIFY(frame->windowFlags() & Qt::WindowCloseButtonHint);
    QCOMPARE(frame->minimumSize(), frame->maximumSize());
    QTRY_COMPARE(QApplication::focusWidget(), text1());

    // Typed straight away, the ID punches.
    QTest::keyClicks(QApplication::focusWidget(), u"A12"_s);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QCOMPARE(label(u"Label5"_s), u"Maria Lopez"_s);
    QCOMPARE(timesheet().size(), 1);
}

void tst_Clock::databaseClosedClosesTheWindow()
{
    mServer->state.database().close();
    QVERIFY(!open());
    QVERIFY(!mServer->state.windows().find(u"Clock"_s));
    QCOMPARE(mServer->dialogs.boxes.size(), 1);
    QCOMPARE(mServer->dialogs.last(),
             (seam::Box{u"Could not open database ..."_s,
                        u"Connection Failed"_s,
                        seam::Icon::Exclamation,
                        seam::Buttons::Ok}));
}

void tst_Clock::punchesInAndOut()
{
    QVERIFY(addEmployee(mServer->state.database(), u"A12"_s, u"Lopez"_s, u"Maria"_s));
    QVERIFY(open());
    enter(u"A12"_s);
    QCOMPARE(label(u"Label5"_s), u"Maria Lopez"_s);
    QCOMPARE(label(u"Label6"_s), u"Signed In At "_s + PunchPanel::timeText(QTime(7, 5, 0)));
    QVERIFY(label(u"Label6"_s).contains(u"7:05"_s));
    QCOMPARE(text1()->text(), QString());

    mServer->clock.set(2008, 3, 5, 12, 0, 30);
    enter(u"A12"_s);
    QCOMPARE(label(u"Label6"_s), u"Signed Out At "_s + PunchPanel::timeText(QTime(12, 0, 30)));
    QCOMPARE(text1()->text(), QString());

    const QList<QVariantList> rows = timesheet();
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows[0][1].toString(), u"07:05:00"_s);
    QCOMPARE(rows[0][2].toString(), u"12:00:30"_s);
    QVERIFY(rows[0][3].isNull());
    QVERIFY(mServer->dialogs.boxes.isEmpty());
}

void tst_Clock::punchRepeatedWithinTheWindowWritesNothing()
{
    QVERIFY(addEmployee(mServer->state.database(), u"A12"_s, u"Lopez"_s, u"Maria"_s));
    QVERIFY(addEmployee(mServer->state.database(), u"B7"_s, u"Wu"_s, u"Ben"_s));
    QVERIFY(open());
    enter(u"A12"_s);
    QCOMPARE(label(u"Label6"_s), u"Signed In At "_s + PunchPanel::timeText(QTime(7, 5, 0)));
    QSignalSpy changed(&mServer->state, &ServerState::recordsChanged);

    // Another person between, then the same ID again within the minute: the first punch's
    // answer, at its time, and nothing written.
    enter(u"B7"_s);
    mServer->clock.set(2008, 3, 5, 7, 5, 45);
    enter(u"A12"_s);
    QCOMPARE(label(u"Label5"_s), u"Maria Lopez"_s);
    QCOMPARE(label(u"Label6"_s), u"Signed In At "_s + PunchPanel::timeText(QTime(7, 5, 0)));
    QCOMPARE(text1()->text(), QString());
    QCOMPARE(changed.size(), 1); // B7's punch
    QList<QVariantList> rows = timesheet();
    QCOMPARE(rows.size(), 2);
    QVERIFY(rows[0][2].isNull());

    mServer->clock.set(2008, 3, 5, 7, 6, 0);
    enter(u"A12"_s);
    QCOMPARE(label(u"Label6"_s), u"Signed Out At "_s + PunchPanel::timeText(QTime(7, 6, 0)));
    rows = timesheet();
    QCOMPARE(rows[0][2].toString(), u"07:06:00"_s);
    QVERIFY(mServer->dialogs.boxes.isEmpty());
}

void tst_Clock::unknownIdIsNotFound_data()
{
    QTest::addColumn<QString>("id");
    QTest::newRow("unknown") << u"A13"_s;
    QTest::newRow("trailing blank") << u"A12 "_s;
    QTest::newRow("leading blank") << u" A12"_s;
    QTest::newRow("other letter case") << u"a12"_s;
    QTest::newRow("empty") << QString();
}

void tst_Clock::unknownIdIsNotFound()
{
    QFETCH(QString, id);
    QVERIFY(addEmployee(mServer->state.database(), u"A12"_s, u"Lopez"_s, u"Maria"_s));
    QVERIFY(open());
    enter(id);
    QCOMPARE(mServer->dialogs.boxes.size(), 1);
    QCOMPARE(mServer->dialogs.last(), NotFound);
    QCOMPARE(text1()->text(), QString());
    QCOMPARE(label(u"Label5"_s), QString());
    QCOMPARE(label(u"Label6"_s), QString());
    QCOMPARE(timesheet().size(), 0);
}

void tst_Clock::emptyEmployeeTableSaysSoOnEveryKey()
{
    QVERIFY(open());
    const seam::Box noRecords{
        u"No Current Records Found\r\rPlease Add an Employee to Continue..."_s,
        u"Error! Searching Employee Record"_s,
        seam::Icon::Information,
        seam::Buttons::Ok};
    QTest::keyClick(text1(), Qt::Key_1);
    QCOMPARE(mServer->dialogs.boxes.size(), 1);
    QCOMPARE(mServer->dialogs.last(), noRecords);
    QCOMPARE(text1()->text(), u"1"_s);

    // A key that types nothing is no key press.
    QTest::keyClick(text1(), Qt::Key_Shift);
    QCOMPARE(mServer->dialogs.boxes.size(), 1);

    QTest::keyClick(text1(), Qt::Key_Return);
    QCOMPARE(mServer->dialogs.boxes.size(), 2);
    QCOMPARE(mServer->dialogs.last(), noRecords);
    QCOMPARE(text1()->text(), u"1"_s);
    QCOMPARE(timesheet().size(), 0);

    // Employees added meanwhile count only after reopening.
    QVERIFY(addEmployee(mServer->state.database(), u"1"_s, u"Lopez"_s, u"Maria"_s));
    QTest::keyClick(text1(), Qt::Key_Return);
    QCOMPARE(mServer->dialogs.boxes.size(), 3);
    QCOMPARE(timesheet().size(), 0);
}

void tst_Clock::employeeAddedAfterOpeningIsFoundAfterReopening()
{
    QVERIFY(addEmployee(mServer->state.database(), u"A12"_s, u"Lopez"_s, u"Maria"_s));
    QVERIFY(open());
    QVERIFY(addEmployee(mServer->state.database(), u"B7"_s, u"Reyes"_s, u"Jun"_s));
    enter(u"B7"_s);
    QCOMPARE(mServer->dialogs.last(), NotFound);
    QCOMPARE(timesheet().size(), 0);

    mWindow->closeWindow();
    QTRY_VERIFY(!mWindow);
    QVERIFY(open());
    enter(u"B7"_s);
    QCOMPARE(mServer->dialogs.boxes.size(), 1);
    QCOMPARE(label(u"Label5"_s), u"Jun Reyes"_s);
    QCOMPARE(timesheet().size(), 1);
}

void tst_Clock::seventhPunchLeavesTheActionLine()
{
    QVERIFY(addEmployee(mServer->state.database(), u"A12"_s, u"Lopez"_s, u"Maria"_s));
    QVERIFY(addEmployee(mServer->state.database(), u"N1"_s, QVariant(), QVariant()));
    const QVariantList full{
        u"07:00:00"_s, u"10:00:00"_s, u"10:15:00"_s, u"12:00:00"_s, u"13:00:00"_s, u"17:00:00"_s};
    QVERIFY(addTimesheet(mServer->state.database(), u"A12"_s, Today, full));
    QVERIFY(open());

    enter(u"N1"_s);
    QCOMPARE(label(u"Label5"_s), u" "_s); // no names: the blank alone
    const QString action = label(u"Label6"_s);
    QVERIFY(action.startsWith(u"Signed In At "_s));

    mServer->clock.set(2008, 3, 5, 18, 0, 0);
    enter(u"A12"_s);
    QCOMPARE(label(u"Label5"_s), u"Maria Lopez"_s);
    QCOMPARE(label(u"Label6"_s), action);
    QCOMPARE(text1()->text(), QString());
    QVERIFY(mServer->dialogs.boxes.isEmpty());
    const QList<QVariantList> row = queryRows(
        mServer->state.database(),
        u"SELECT in1, out1, in2, out2, in3, out3 FROM timesheet WHERE emp_id = 'A12'"_s);
    QCOMPARE(row, QList<QVariantList>{full});
}

void tst_Clock::failedPunchKeepsTheId()
{
    QVERIFY(addEmployee(mServer->state.database(), u"A12"_s, u"Lopez"_s, u"Maria"_s));
    QVERIFY(open());
    QVERIFY(
        execSql(mServer->state.database(), u"ALTER TABLE timesheet RENAME TO timesheet_away"_s));
    enter(u"A12"_s);
    QCOMPARE(mServer->dialogs.boxes.size(), 1);
    QCOMPARE(mServer->dialogs.last().title, u"Connection Failed"_s);
    QCOMPARE(text1()->text(), u"A12"_s);
    QCOMPARE(label(u"Label5"_s), QString());
    QCOMPARE(label(u"Label6"_s), QString());
}

void tst_Clock::failedLookUpIsNotANotFound()
{
    QVERIFY(addEmployee(mServer->state.database(), u"A12"_s, u"Lopez"_s, u"Maria"_s));
    QVERIFY(open());
    Database &db = mServer->state.database();
    QVERIFY(execSql(db, u"ALTER TABLE employee RENAME TO employee_away"_s));
    enter(u"A12"_s);
    // The employee may well exist: the look-up failed, which is not "not found".
    QCOMPARE(mServer->dialogs.boxes.size(), 1);
    QCOMPARE(mServer->dialogs.last().title, u"Connection Failed"_s);
    QCOMPARE(text1()->text(), u"A12"_s);

    // Once the table reads again, the same ID punches.
    QVERIFY(execSql(db, u"ALTER TABLE employee_away RENAME TO employee"_s));
    text1()->clear();
    enter(u"A12"_s);
    QCOMPARE(mServer->dialogs.boxes.size(), 1);
    QCOMPARE(label(u"Label5"_s), u"Maria Lopez"_s);
}

void tst_Clock::closeButtonClosesTheWindow()
{
    QVERIFY(open());
    QTest::mouseClick(mWindow->findChild<QPushButton *>(u"PushButton1"_s), Qt::LeftButton);
    QTRY_VERIFY(!mWindow);
    QVERIFY(!mServer->state.windows().find(u"Clock"_s));
}

QTEST_MAIN(tst_Clock)
// A name is whatever was typed into the employee record: markup in it must not draw an
// image or grow the window, in the punch panel or in a message box.
void tst_Clock::markupInANameIsShownAsText()
{
    const QString markup = u"<img src=x width=400 height=300> <b>Big</b>"_s;
    QVERIFY(addEmployee(mServer->state.database(), u"A12"_s, u"Lopez"_s, markup));
    QVERIFY(open());
    const QSize before = mWindow->size();
    enter(u"A12"_s);
    auto *name = mWindow->findChild<QLabel *>(u"Label5"_s);
    // Too long for the line: cut short there, whole in the panel and the tool tip.
    const QString whole = markup + u" Lopez"_s;
    QCOMPARE(mWindow->findChild<PunchPanel *>()->name(), whole);
    QVERIFY2(name->text() == whole
                 || (name->text().endsWith(u'\u2026') && whole.startsWith(name->text().chopped(1))),
             qPrintable(name->text()));
    QCOMPARE(name->textFormat(), Qt::PlainText);
    // Drawn as markup, the image alone would make the label 300 pixels high.
    QVERIFY2(name->sizeHint().height() < 100,
             qPrintable(QString::number(name->sizeHint().height())));
    QCOMPARE(mWindow->size(), before);

    seam::QtDialogs dialogs;
    const auto box
        = dialogs.openBox(nullptr,
                          seam::Box{markup, u"Title"_s, seam::Icon::None, seam::Buttons::Ok},
                          [](seam::Answer) {});
    QMessageBox *shown = nullptr;
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (auto *messageBox = qobject_cast<QMessageBox *>(widget);
            messageBox && messageBox->isVisible())
            shown = messageBox;
    }
    QVERIFY(shown);
    const auto cleanup = qScopeGuard([&] {
        box->close();
        delete shown;
    });
    QCOMPARE(shown->textFormat(), Qt::PlainText);
    QVERIFY2(shown->sizeHint().height() < 250,
             qPrintable(QString::number(shown->sizeHint().height())));
}

#include "tst_clock.moc"
