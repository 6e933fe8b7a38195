// Every path that changes an employee, a time record or the administrator row leaves exactly one
// change log row, naming who made it, with the old and new values of what changed; a refused
// change leaves none.

#include "admin/adminwindows.h"
#include "desktop/corewindows.h"
#include "desktop/noticeboxes.h"
#include "desktop/serverstate.h"
#include "employees/employee.h"
#include "employees/employeeswindows.h"
#include "service/terminallistener.h"
#include "store/changelog.h"
#include "tests/support/testdatabase.h"
#include "timesheets/timesheetswindows.h"
#include "tools/admintool.h"

#include <QAction>
#include <QDateEdit>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTcpSocket>
#include <QTest>
#include <QTextStream>
#include <QToolButton>
#include <QTreeView>
#include <QTreeWidget>

using namespace Qt::StringLiterals;

namespace {

QJsonObject object(const QString &json)
{
    return QJsonDocument::fromJson(json.toUtf8()).object();
}

template<typename T>
T *child(QWidget *window, const QString &name)
{
    // A null window yields null without a search. A control that is not found only logs a warning,
    // so callers check the pointer themselves.
    T *found = window ? window->findChild<T *>(name) : nullptr;
    if (!found)
        qWarning("no control %s", qPrintable(name));
    return found;
}

// Sets the value directly, with no key events, choosing the setter by the widget's kind. A missing
// widget, or one of any other kind, is left unchanged without an error beyond the warning from
// child. Dates are read day first, so "03/03/2008" becomes 3 March 2008.
void type(QWidget *window, const QString &name, const QString &text)
{
    QWidget *widget = child<QWidget>(window, name);
    if (auto *line = qobject_cast<QLineEdit *>(widget))
        line->setText(text);
    else if (auto *plain = qobject_cast<QPlainTextEdit *>(widget))
        plain->setPlainText(text);
    else if (auto *picker = qobject_cast<QDateEdit *>(widget))
        picker->setDate(QDate::fromString(text, u"dd/MM/yyyy"_s));
}

// A mouse click on the row, as the list gets it from a person.
void clickRow(QAbstractItemView *list, int row)
{
    // The row is addressed by its first column. If the index is invalid, QVERIFY fails the test
    // and returns from this function before any click.
    const QModelIndex index = list->model()->index(row, 0);
    QVERIFY(index.isValid());
    // Scrolling first keeps the row's rectangle inside the viewport. For a row out of view, the
    // click at its centre could miss it.
    list->scrollTo(index);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(index).center());
}

// Fails the test by the button's name when the button is missing or disabled. Otherwise a click on
// a disabled button would pass unnoticed and only the later log counts would fail.
void press(QWidget *window, const QString &name)
{
    auto *button = child<QAbstractButton>(window, name);
    QVERIFY(button);
    QVERIFY2(button->isEnabled(), qPrintable(name));
    QTest::mouseClick(button, Qt::LeftButton);
}

} // namespace

// QTest runs each private slot with init before it and cleanup after it. Each test therefore
// starts from a new server and a database holding one employee.
class tst_WritePaths : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void terminalPunch();
    void clockWindowPunch();
    void editorSaveUpdateDelete();
    void editorRefusalLeavesNoRow();
    void browserDelete();
    void employeeWindowSaveAndIdChange();
    void searchWindowDelete();
    void passwordChange();
    void legacyPasswordUpgradeAtLogin();
    void commandLine();

private:
    // Every query in these tests goes through the server state's own connection.
    Database &db() { return mServer->state.database(); }
    // The log rows added since the last call, oldest first.
    QList<ChangeLog::Entry> newEntries();

    std::unique_ptr<TestServer> mServer;
    // The highest seq that newEntries has already handed out. Each test compares only the rows its
    // own actions added.
    qint64 mSeen = 0;
};

void tst_WritePaths::init()
{
    // A fresh server per test, so no log rows or windows carry over from an earlier test.
    mServer = std::make_unique<TestServer>();
    QVERIFY(db().isOpen());
    // The fixed moment 2008-03-05 07:05 is what the terminal test expects as changedAt and as the
    // in1 time "07:05:00".
    mServer->clock.set(2008, 3, 5, 7, 5);
    // The window kinds must be registered before windows().show can open any of them by name.
    registerCoreWindows(mServer->state.windows());
    registerAdminWindows(mServer->state.windows());
    registerEmployeeWindows(mServer->state.windows());
    registerTimesheetWindows(mServer->state.windows());
    QVERIFY(addEmployee(db(), u"A12"_s, u"Lopez"_s, u"Maria"_s));
    // Back to 0 for the new database, so the first newEntries call considers every row in its log.
    mSeen = 0;
}

void tst_WritePaths::cleanup()
{
    // Windows are closed and their queued deletions run now, while the server and database they
    // use still exist.
    mServer->state.windows().closeAll();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Whatever a test did, the chain it left must hold.
    QVERIFY(ChangeLog::verify(db()).intact());
    mServer.reset();
}

QList<ChangeLog::Entry> tst_WritePaths::newEntries()
{
    QList<ChangeLog::Entry> all;
    QString error;
    // The callback prepends each row and stops at the first row already seen. With rows handed
    // over newest first, the list comes out oldest first. For example, with mSeen 3 and seqs 5, 4,
    // 3, the list becomes [4, 5] and reading stops at 3.
    const bool ok = ChangeLog::read(
        db(),
        {},
        [&](const ChangeLog::Entry &e) {
            if (e.seq <= mSeen)
                return false;
            all.prepend(e);
            return true;
        },
        &error);
    // A failed read only warns. The rows gathered so far are still returned, and the caller's
    // count check then fails.
    if (!ok)
        qWarning("read: %s", qPrintable(error));
    // When nothing is new, mSeen stays as it was.
    if (!all.isEmpty())
        mSeen = all.last().seq;
    return all;
}

void tst_WritePaths::terminalPunch()
{
    NoticeBoxes notices(mServer->dialogs, nullptr);
    TerminalListener listener(mServer->state, notices);
    // Port 0 lets the system pick a free port, which port() then reports.
    QVERIFY(listener.start(0));
    QTcpSocket terminal;
    QByteArray received;
    // Answers may arrive in pieces, so the bytes accumulate, and QTRY_COMPARE runs the event loop
    // until the whole answer is there.
    connect(&terminal, &QTcpSocket::readyRead, this, [&] { received += terminal.readAll(); });
    terminal.connectToHost(QHostAddress::LocalHost, listener.port());
    QTRY_COMPARE(received, QByteArray("CRA"));
    // Cleared so that the next comparison sees only the answer to the next ID.
    received.clear();
    terminal.write("A12");
    QTRY_COMPARE(received, QByteArray("RINMaria Lopez"));
    received.clear();
    // The clock moves to 16:30, so the second punch fills out1 with "16:30:00".
    mServer->clock.set(2008, 3, 5, 16, 30);
    terminal.write("A12");
    QTRY_COMPARE(received, QByteArray("OUTMaria Lopez"));

    const QList<ChangeLog::Entry> entries = newEntries();
    QCOMPARE(entries.size(), 2);
    const QString who = u"terminal 127.0.0.1 socket 1"_s;
    QCOMPARE(entries[0].changedBy, who);
    QCOMPARE(entries[0].action, u"insert"_s);
    QCOMPARE(entries[0].changedAt, u"2008-03-05T07:05:00"_s);
    QCOMPARE(object(entries[0].newValues),
             (QJsonObject{{u"emp_id"_s, u"A12"_s},
                          {u"rsdate"_s, u"2008-03-05"_s},
                          {u"in1"_s, u"07:05:00"_s}}));
    QCOMPARE(entries[1].changedBy, who);
    QCOMPARE(entries[1].action, u"update"_s);
    // The old value is recorded even though it was null, so the row shows what the update
    // replaced.
    QCOMPARE(object(entries[1].oldValues), (QJsonObject{{u"out1"_s, QJsonValue::Null}}));
    QCOMPARE(object(entries[1].newValues), (QJsonObject{{u"out1"_s, u"16:30:00"_s}}));
    QVERIFY(ChangeLog::isPunch(entries[1]));
    // What is hashed, exactly: both rows name the record and its employee.
    QCOMPARE(entries[0].newValues,
             u"{\"emp_id\":\"A12\",\"in1\":\"07:05:00\",\"rsdate\":\"2008-03-05\"}"_s);
    QCOMPARE(entries[0].oldValues, u"{}"_s);
    QCOMPARE(entries[1].oldValues, u"{\"out1\":null}"_s);
    QCOMPARE(entries[1].newValues, u"{\"out1\":\"16:30:00\"}"_s);
    for (const ChangeLog::Entry &entry : entries) {
        QCOMPARE(entry.table, u"timesheet"_s);
        QCOMPARE(entry.empId, QVariant(u"A12"_s));
        // Both rows point to the one timesheet row of A12 through its row_key.
        QCOMPARE(entry.rowKey,
                 queryValue(db(), u"SELECT row_key FROM timesheet WHERE emp_id = 'A12'"_s));
    }

    // An unknown ID writes nothing.
    terminal.write("Z9");
    // received was not cleared, so "NRF" follows the earlier answer. Because mSeen moved past both
    // punch rows, any new row would show here.
    QTRY_COMPARE(received, QByteArray("OUTMaria LopezNRF"));
    QCOMPARE(newEntries().size(), 0);
}

void tst_WritePaths::clockWindowPunch()
{
    ChildWindow *clock = mServer->state.windows().show(u"Clock"_s);
    QVERIFY(clock);
    auto *text1 = child<QLineEdit>(clock, u"Text1"_s);
    // Typed key by key and submitted with Return, as a person at the clock window would.
    QTest::keyClicks(text1, u"A12"_s);
    QTest::keyClick(text1, Qt::Key_Return);
    const QList<ChangeLog::Entry> entries = newEntries();
    QCOMPARE(entries.size(), 1);
    QCOMPARE(entries[0].changedBy, u"clock window"_s);
    QCOMPARE(entries[0].table, u"timesheet"_s);
    QCOMPARE(entries[0].empId, QVariant(u"A12"_s));
    QVERIFY(ChangeLog::isPunch(entries[0]));
    // The window's own writes after it are the administrator's again.
    QCOMPARE(db().changeAuthor(), u"administrator"_s);
}

void tst_WritePaths::editorSaveUpdateDelete()
{
    // An existing record for 4 March. The editor opens on it, and New then adds a second record
    // for 3 March.
    QVERIFY(addTimesheet(db(), u"A12"_s, QDate(2008, 3, 4), {u"08:00:00"_s, u"17:00:00"_s}));
    ChildWindow *editor = mServer->state.windows().show(u"AddTime"_s, {u"A12"_s, u"04/03/2008"_s});
    QVERIFY(editor);

    press(editor, u"New"_s);
    type(editor, u"EmpID"_s, u"A12"_s);
    type(editor, u"rDate"_s, u"03/03/2008"_s);
    type(editor, u"In1"_s, u"09:00:00"_s);
    press(editor, u"Save"_s);
    // No message box means the save was not refused.
    QCOMPARE(mServer->dialogs.boxes.size(), 0);
    QList<ChangeLog::Entry> entries = newEntries();
    QCOMPARE(entries.size(), 1);
    QCOMPARE(entries[0].action, u"insert"_s);
    QCOMPARE(entries[0].changedBy, u"administrator"_s);
    QCOMPARE(object(entries[0].newValues),
             (QJsonObject{{u"emp_id"_s, u"A12"_s},
                          {u"rsdate"_s, u"2008-03-03"_s},
                          {u"in1"_s, u"09:00:00"_s}}));
    QVERIFY(!ChangeLog::isPunch(entries[0]));

    // The same button is pressed before and after the typing, and together the two presses leave a
    // single update row.
    press(editor, u"edit"_s);
    type(editor, u"Out1"_s, u"13:00:00"_s);
    press(editor, u"edit"_s);
    entries = newEntries();
    QCOMPARE(entries.size(), 1);
    QCOMPARE(entries[0].action, u"update"_s);
    QCOMPARE(object(entries[0].oldValues), (QJsonObject{{u"out1"_s, QJsonValue()}}));
    QCOMPARE(object(entries[0].newValues), (QJsonObject{{u"out1"_s, u"13:00:00"_s}}));

    // The Yes answer is queued for the confirmation the delete asks for. Without it the delete
    // would not go ahead.
    mServer->dialogs.answers = {seam::Answer::Yes};
    press(editor, u"cancel"_s);
    entries = newEntries();
    QCOMPARE(entries.size(), 1);
    QCOMPARE(entries[0].action, u"delete"_s);
    // The deleted record's old values include the out1 saved just above, and its new values are
    // empty.
    QCOMPARE(object(entries[0].oldValues).value(u"out1"_s).toString(), u"13:00:00"_s);
    QCOMPARE(object(entries[0].newValues), QJsonObject());
}

void tst_WritePaths::editorRefusalLeavesNoRow()
{
    QVERIFY(addTimesheet(db(), u"A12"_s, QDate(2008, 3, 4), {u"08:00:00"_s, u"17:00:00"_s}));
    ChildWindow *editor = mServer->state.windows().show(u"AddTime"_s, {u"A12"_s, u"04/03/2008"_s});
    QVERIFY(editor);
    // Changed by another program after the editor read it: the editor's update is refused.
    QVERIFY(execSql(db(), u"UPDATE timesheet SET out1 = '18:00:00'"_s));
    press(editor, u"edit"_s);
    type(editor, u"Out1"_s, u"16:00:00"_s);
    press(editor, u"edit"_s);
    // Exactly one box reports the refusal, and the refused update adds no log row.
    QCOMPARE(mServer->dialogs.boxes.size(), 1);
    QCOMPARE(newEntries().size(), 0);
}

void tst_WritePaths::browserDelete()
{
    QVERIFY(addTimesheet(db(), u"A12"_s, QDate(2008, 3, 4), {u"08:00:00"_s, u"17:00:00"_s}));
    ChildWindow *browser = mServer->state.windows().show(u"Timesheets"_s);
    QVERIFY(browser);
    auto *from = child<QDateEdit>(browser, u"DTPicker1"_s);
    auto *to = child<QDateEdit>(browser, u"DTPicker2"_s);
    QVERIFY(from && to);
    // The range covers all of March 2008, so the record for 4 March is listed.
    from->setDate(QDate(2008, 3, 1));
    to->setDate(QDate(2008, 3, 31));
    auto *employees = child<QTreeView>(browser, u"EmpList"_s);
    auto *times = child<QTreeWidget>(browser, u"TimeList"_s);
    QVERIFY(employees && times);
    clickRow(employees, 0);
    // The time list fills after the click on the employee, so the test waits for its single row.
    QTRY_COMPARE(times->topLevelItemCount(), 1);
    clickRow(times, 0);
    mServer->dialogs.answers = {seam::Answer::Yes};
    press(browser, u"PushButton3"_s);
    const QList<ChangeLog::Entry> entries = newEntries();
    QCOMPARE(entries.size(), 1);
    QCOMPARE(entries[0].action, u"delete"_s);
    QCOMPARE(entries[0].table, u"timesheet"_s);
    QCOMPARE(entries[0].empId, QVariant(u"A12"_s));
    // A delete keeps every field of the removed record as old values.
    QCOMPARE(object(entries[0].oldValues),
             (QJsonObject{{u"emp_id"_s, u"A12"_s},
                          {u"rsdate"_s, u"2008-03-04"_s},
                          {u"in1"_s, u"08:00:00"_s},
                          {u"out1"_s, u"17:00:00"_s}}));
}

void tst_WritePaths::employeeWindowSaveAndIdChange()
{
    auto *window = qobject_cast<Employee *>(mServer->state.windows().show(u"Employee"_s));
    QVERIFY(window);
    press(window, u"PushButton1"_s);
    type(window, u"emp_id"_s, u"B7"_s);
    type(window, u"emp_lname"_s, u"Roe"_s);
    type(window, u"emp_fname"_s, u"Rick"_s);
    press(window, u"PushButton2"_s);
    QList<ChangeLog::Entry> entries = newEntries();
    QCOMPARE(entries.size(), 1);
    QCOMPARE(entries[0].action, u"insert"_s);
    QCOMPARE(entries[0].table, u"employee"_s);
    QCOMPARE(entries[0].empId, QVariant(u"B7"_s));
    QCOMPARE(object(entries[0].newValues).value(u"emp_lname"_s).toString(), u"Roe"_s);
    // Closing and running deferred deletes first makes the next show open a new window on A12
    // rather than reuse the one just used.
    mServer->state.windows().closeAll();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    // The ID change, as the search window's Upload leads to it.
    window = qobject_cast<Employee *>(mServer->state.windows().show(u"Employee"_s, {u"A12"_s, {}}));
    QVERIFY(window);
    window->enableEdit();
    press(window, u"PushButton3"_s);
    type(window, u"emp_id"_s, u"Z99"_s);
    press(window, u"PushButton3"_s);
    entries = newEntries();
    QCOMPARE(entries.size(), 1);
    QCOMPARE(entries[0].action, u"update"_s);
    // The row is filed under the new ID Z99, while old values still hold A12.
    QCOMPARE(entries[0].empId, QVariant(u"Z99"_s));
    // The window writes every field back; only what differs is a change.
    QCOMPARE(object(entries[0].oldValues).value(u"emp_id"_s).toString(), u"A12"_s);
    QCOMPARE(object(entries[0].newValues).value(u"emp_id"_s).toString(), u"Z99"_s);
    // The unchanged last name, although written back, is absent from the new values.
    QVERIFY(!object(entries[0].newValues).contains(u"emp_lname"_s));
}

void tst_WritePaths::searchWindowDelete()
{
    ChildWindow *search = mServer->state.windows().show(u"SearchID"_s);
    QVERIFY(search);
    type(search, u"Srch_Emp_ID"_s, u"A12"_s);
    press(search, u"PushButton1"_s);
    auto *list = child<QTreeWidget>(search, u"ListView1"_s);
    // The search for A12 must find exactly one employee before the test selects it.
    QVERIFY(list && list->topLevelItemCount() == 1);
    list->topLevelItem(0)->setSelected(true);
    mServer->dialogs.answers = {seam::Answer::Yes};
    press(search, u"PushButton4"_s);
    const QList<ChangeLog::Entry> entries = newEntries();
    QCOMPARE(entries.size(), 1);
    QCOMPARE(entries[0].action, u"delete"_s);
    QCOMPARE(entries[0].table, u"employee"_s);
    QCOMPARE(entries[0].empId, QVariant(u"A12"_s));
    QCOMPARE(object(entries[0].oldValues),
             (QJsonObject{{u"emp_id"_s, u"A12"_s},
                          {u"emp_lname"_s, u"Lopez"_s},
                          {u"emp_fname"_s, u"Maria"_s}}));
}

void tst_WritePaths::passwordChange()
{
    mServer->state.setAdminLocked(false);
    ChildWindow *window = mServer->state.windows().show(u"AdminPass"_s);
    QVERIFY(window);
    QTest::keyClicks(child<QLineEdit>(window, u"Text1"_s), u"secret"_s);
    QTest::keyClicks(child<QLineEdit>(window, u"Text2"_s), u"N3w pass"_s);
    QTest::keyClicks(child<QLineEdit>(window, u"Text3"_s), u"N3w pass"_s);
    press(window, u"Pushbutton1"_s);
    const QList<ChangeLog::Entry> entries = newEntries();
    QCOMPARE(entries.size(), 1);
    QCOMPARE(entries[0].table, u"admin"_s);
    QCOMPARE(entries[0].action, u"update"_s);
    // Both sides of a password change are masked, so the log never holds a password or its stored
    // form.
    QCOMPARE(object(entries[0].oldValues), (QJsonObject{{u"password"_s, u"(not shown)"_s}}));
    QCOMPARE(object(entries[0].newValues), (QJsonObject{{u"password"_s, u"(not shown)"_s}}));
    const QString stored = queryValue(db(), u"SELECT password FROM admin"_s).toString();
    const QList<QVariantList> rows = queryRows(db(), u"SELECT * FROM change_log"_s);
    // Every column of the first change_log row is checked against both the typed new password and
    // the value now stored in the admin table.
    for (const QVariant &value : rows.constFirst()) {
        QVERIFY(!value.toString().contains(u"N3w pass"_s));
        QVERIFY(!value.toString().contains(stored));
    }
}

void tst_WritePaths::legacyPasswordUpgradeAtLogin()
{
    // A plain-text password is planted directly. Logging in with it unlocks the administrator and
    // rewrites the admin row once.
    QVERIFY(execSql(db(), u"UPDATE admin SET password = 'Plain pw'"_s));
    ChildWindow *login = mServer->state.windows().show(u"LogIn"_s);
    QVERIFY(login);
    QTest::keyClicks(child<QLineEdit>(login, u"Text1"_s), u"Plain pw"_s);
    press(login, u"PushButton2"_s);
    QVERIFY(!mServer->state.isAdminLocked());
    const QList<ChangeLog::Entry> entries = newEntries();
    QCOMPARE(entries.size(), 1);
    QCOMPARE(entries[0].table, u"admin"_s);
    // The old value logged for that rewrite must not carry the plain text.
    QVERIFY(!entries[0].oldValues.contains(u"Plain pw"_s));
}

void tst_WritePaths::commandLine()
{
    QString out;
    QString err;
    QTextStream outStream(&out);
    QTextStream errStream(&err);
    AdminToolIo io{outStream,
                   errStream,
                   [] { return std::optional<QString>(); },
                   nullptr,
                   mServer->database.folder()};
    // Exit code 0 means the period close through 29 February 2008 succeeded.
    QCOMPARE(runAdminTool({u"period"_s,
                           u"close"_s,
                           u"--through"_s,
                           u"29/02/2008"_s,
                           u"--database"_s,
                           mServer->database.path()},
                          io),
             0);
    const QList<ChangeLog::Entry> entries = newEntries();
    QCOMPARE(entries.size(), 1);
    QCOMPARE(entries[0].changedBy, u"command line"_s);
    // The command-line write is logged with its own author and the action "close".
    QCOMPARE(entries[0].action, u"close"_s);
}

QTEST_MAIN(tst_WritePaths)
#include "tst_writepaths.moc"
