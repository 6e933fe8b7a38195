#include "admin/adminwindows.h"
#include "desktop/childwindow.h"
#include "desktop/corewindows.h"
#include "desktop/mainwindow.h"
#include "rules/adminlogin.h"
#include "rules/password.h"
#include "tests/support/logcapture.h"
#include "tests/support/testdatabase.h"

#include <QAction>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

seam::Box box(const QString &text, const QString &title, seam::Icon icon = seam::Icon::Exclamation)
{
    return {text, title, icon};
}

const seam::Box IncorrectPassword = box(u"Incorrect Password"_s, u"Access Denied"_s);
const seam::Box LoginSuccessful = box(
    u"Log-in Successful"_s, u"Administrator Priviledges are Opened"_s, seam::Icon::Information);
const seam::Box SomeFieldsEmpty = box(u"Some Fields are Empty"_s, u"Incomplete Information"_s);
const seam::Box Mismatch = box(u"New Password Did Not Match"_s, u"Password Mismatch"_s);
const seam::Box WrongCurrent
    = box(u"Incorrect Admin Password"_s, u"Password Incorrect! No Changes Have Been Made"_s);
const seam::Box Updated
    = box(u"Admin Password Updated"_s, u"Password Update Successful"_s, seam::Icon::Information);
const seam::Box TooShort = box(seam::twoParts(u"The password must have at least 8 characters."_s,
                                              u"No Changes Have Been Made."_s),
                               u"Password Too Weak"_s);
const seam::Box OnlyBlanks = box(seam::twoParts(u"The password must not be empty or only blanks."_s,
                                                u"No Changes Have Been Made."_s),
                                 u"Password Too Weak"_s);

seam::Box tooSoon(int seconds)
{
    return box(u"Too many wrong passwords. Wait %1 second%2 and try again."_s.arg(seconds).arg(
                   seconds == 1 ? QString() : u"s"_s),
               u"Access Denied"_s);
}

// A server on a fresh database with the administrator windows, shown in the real main window.
struct Server
{
    explicit Server(const QVariant &stored)
        : test(stored)
    {
        registerCoreWindows(test.state.windows());
        registerAdminWindows(test.state.windows());
        window = std::make_unique<MainWindow>(test.state);
        window->show();
        window->load();
    }

    ServerState &state() { return test.state; }
    QVariant stored() { return queryValue(test.state.database(), u"SELECT password FROM admin"_s); }
    bool isOpen(const QString &name) { return test.state.windows().find(name) != nullptr; }
    // An administrator window opens only after a login.
    ChildWindow *openUnlocked(const QString &name)
    {
        test.state.setAdminLocked(false);
        return test.state.windows().show(name);
    }

    TestServer test;
    std::unique_ptr<MainWindow> window;
};

template<typename T>
T *child(ChildWindow *window, const QString &name)
{
    return window ? window->findChild<T *>(name) : nullptr;
}

} // namespace

class TestAdmin : public QObject
{
    Q_OBJECT

private slots:
    void loginWindowLayout();
    void login_data();
    void login();
    void wrongThenRightInTheSameWindow();
    void legacyPasswordUpgradedAfterLogin();
    void upgradeKeepsAPasswordChangedMeanwhile();
    void upgradeRefusedStillLogsIn();
    void replacedPlainPasswordLeftInNoFile_data();
    void replacedPlainPasswordLeftInNoFile();
    void loginWithNoAdminRow();
    void loginCancel();
    void loginEnterLogsIn();
    void refusedLoginReturnsToThePassword();

    void passwordWindowLayout();
    void passwordChecks_data();
    void passwordChecks();
    void passwordChangeStoresHash_data();
    void passwordChangeStoresHash();
    void passwordBoxesEmptiedOnActivation();
    void passwordBoxesKeptWhenTheMainWindowRegainsFocus();
    void passwordEnterWalksToAccept();
    void passwordChangeNotStored();
    void passwordChangeWithNoAdminRow();

    void databaseClosed_data();
    void databaseClosed();

    void backOffDoublesUpToAMinute();
    void newPasswordRule_data();
    void newPasswordRule();
    void loginBacksOffAfterEachFailure();
    void backOffHoldsAcrossWindows();
    void loginTriesLoggedWithoutThePassword();

private:
    // Opens "Log-In" from the toolbar, types `entered` and presses "Ok".
    static ChildWindow *tryLogin(Server &server, const QString &entered);
};

ChildWindow *TestAdmin::tryLogin(Server &server, const QString &entered)
{
    server.window->findChild<QAction *>(u"command1022"_s)->trigger();
    ChildWindow *login = server.state().windows().find(u"LogIn"_s);
    if (!login)
        return nullptr;
    auto *text = child<QLineEdit>(login, u"Text1"_s);
    text->clear();
    QTest::keyClicks(text, entered);
    QTest::mouseClick(child<QPushButton>(login, u"PushButton2"_s), Qt::LeftButton);
    return login;
}

void TestAdmin::loginWindowLayout()
{
    Server server(TempDatabase::hashOf(u"secret"_s));
    ChildWindow *login = server.state().windows().show(u"LogIn"_s);
    QVERIFY(login);
    QCOMPARE(login->windowTitle(), u"Administrator Login"_s);
    QCOMPARE(login->minimumSize(), login->maximumSize());
    QVERIFY(login->findChild<QGroupBox *>());
    QCOMPARE(login->findChild<QGroupBox *>()->title(), u" Enter Administrator Password "_s);
    auto *text = child<QLineEdit>(login, u"Text1"_s);
    QVERIFY(text);
    QCOMPARE(text->echoMode(), QLineEdit::Password);
    QCOMPARE(text->text(), QString());
    QCOMPARE(child<QPushButton>(login, u"PushButton2"_s)->text(), u"Ok"_s);
    QCOMPARE(child<QPushButton>(login, u"PushButton1"_s)->text(), u"Cancel"_s);
    bool hasPasswordLabel = false;
    for (QLabel *label : login->findChildren<QLabel *>())
        hasPasswordLabel |= label->text() == u"Password"_s;
    QVERIFY(hasPasswordLabel);
    // Each character shows as "*".
    QVERIFY(text->styleSheet().contains(u"lineedit-password-character: 42"_s));
}

void TestAdmin::login_data()
{
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<QString>("entered");
    QTest::addColumn<bool>("accepted");

    const QVariant hash = TempDatabase::hashOf(u"Secret Word"_s);
    QTest::newRow("hash, exact") << hash << u"Secret Word"_s << true;
    QTest::newRow("hash, other case") << hash << u"secret word"_s << false;
    QTest::newRow("hash, trailing blank") << hash << u"Secret Word "_s << false;
    QTest::newRow("hash, leading blank") << hash << u" Secret Word"_s << false;
    QTest::newRow("hash, empty box") << hash << QString() << false;
    QTest::newRow("plain, exact") << QVariant(u"Secret Word"_s) << u"Secret Word"_s << true;
    QTest::newRow("plain, other case") << QVariant(u"Secret Word"_s) << u"SECRET WORD"_s << false;
    QTest::newRow("plain, trailing blank")
        << QVariant(u"Secret Word"_s) << u"Secret Word "_s << false;
    QTest::newRow("plain, empty box") << QVariant(u"Secret Word"_s) << QString() << false;
    QTest::newRow("empty plain, empty box") << QVariant(u""_s) << QString() << true;
    QTest::newRow("empty plain, blank") << QVariant(u""_s) << u" "_s << false;
    QTest::newRow("NULL, empty box") << QVariant() << QString() << false;
    QTest::newRow("NULL, text") << QVariant() << u"Secret Word"_s << false;
}

void TestAdmin::login()
{
    QFETCH(QVariant, stored);
    QFETCH(QString, entered);
    QFETCH(bool, accepted);

    Server server(stored);
    QVERIFY(server.state().isAdminLocked());
    ChildWindow *login = tryLogin(server, entered);
    QVERIFY(login);
    if (accepted) {
        QCOMPARE(server.test.dialogs.boxes, QList<seam::Box>{LoginSuccessful});
        QVERIFY(!server.state().isAdminLocked());
        QTRY_VERIFY(!server.isOpen(u"LogIn"_s));
        // A plain password is stored hashed from now on; an empty one stays empty.
        if (isAdminPasswordHash(stored) || stored.toString().isEmpty())
            QCOMPARE(server.stored().toString(), stored.toString());
        else
            QVERIFY(isAdminPasswordHash(server.stored()));
    } else {
        QCOMPARE(server.test.dialogs.boxes, QList<seam::Box>{IncorrectPassword});
        QVERIFY(server.state().isAdminLocked());
        QVERIFY(server.isOpen(u"LogIn"_s));
        // What was typed is gone from the box once checked.
        QCOMPARE(child<QLineEdit>(login, u"Text1"_s)->text(), QString());
        // A refused attempt leaves the stored value as it was.
        QCOMPARE(server.stored().isNull(), stored.isNull());
        QCOMPARE(server.stored().toString(), stored.toString());
    }
}

void TestAdmin::wrongThenRightInTheSameWindow()
{
    Server server(TempDatabase::hashOf(u"secret"_s));
    ChildWindow *first = tryLogin(server, u"wrong"_s);
    QVERIFY(first);
    QCOMPARE(server.test.dialogs.boxes, QList<seam::Box>{IncorrectPassword});
    QVERIFY(server.state().isAdminLocked());

    // The first failure costs a second.
    server.test.clock.set(server.test.clock.now().addSecs(1));
    ChildWindow *second = tryLogin(server, u"secret"_s);
    QCOMPARE(second, first);
    QCOMPARE(server.test.dialogs.boxes, (QList<seam::Box>{IncorrectPassword, LoginSuccessful}));
    QVERIFY(!server.state().isAdminLocked());
    QTRY_VERIFY(!server.isOpen(u"LogIn"_s));

    // A login while unlocked keeps it unlocked; a fresh window starts empty.
    server.window->findChild<QAction *>(u"command1022"_s)->trigger();
    QCOMPARE(child<QLineEdit>(server.state().windows().find(u"LogIn"_s), u"Text1"_s)->text(),
             QString());
}

void TestAdmin::legacyPasswordUpgradedAfterLogin()
{
    Server server(QVariant(u"Plain pw"_s));

    // A failed attempt changes nothing.
    QVERIFY(tryLogin(server, u"plain pw"_s));
    QCOMPARE(server.stored(), QVariant(u"Plain pw"_s));

    server.test.clock.set(server.test.clock.now().addSecs(1));
    QVERIFY(tryLogin(server, u"Plain pw"_s));
    QVERIFY(!server.state().isAdminLocked());
    const QVariant stored = server.stored();
    QVERIFY2(isAdminPasswordHash(stored), qPrintable(stored.toString()));
    QVERIFY(!stored.toString().contains(u"Plain pw"_s));
    QVERIFY(verifyAdminPassword(stored, u"Plain pw"_s));

    // The same text still logs in, now against the hash.
    server.state().setAdminLocked(true);
    server.test.dialogs.clear();
    QVERIFY(tryLogin(server, u"Plain pw"_s));
    QCOMPARE(server.test.dialogs.boxes, QList<seam::Box>{LoginSuccessful});
    QCOMPARE(server.stored(), stored);
}

void TestAdmin::upgradeKeepsAPasswordChangedMeanwhile()
{
    Server server(QVariant(u"old pw"_s));
    ChildWindow *login = server.state().windows().show(u"LogIn"_s);
    QVERIFY(login);

    // The password is changed while the login window is open.
    server.state().setAdminLocked(false);
    ChildWindow *change = server.state().windows().show(u"AdminPass"_s);
    QVERIFY(change);
    QTest::keyClicks(child<QLineEdit>(change, u"Text1"_s), u"old pw"_s);
    QTest::keyClicks(child<QLineEdit>(change, u"Text2"_s), u"new password"_s);
    QTest::keyClicks(child<QLineEdit>(change, u"Text3"_s), u"new password"_s);
    QTest::mouseClick(child<QPushButton>(change, u"Pushbutton1"_s), Qt::LeftButton);
    QCOMPARE(server.test.dialogs.last(), Updated);
    server.state().setAdminLocked(true);

    // The open window still checks what it read; the new password stays stored.
    QTest::keyClicks(child<QLineEdit>(login, u"Text1"_s), u"old pw"_s);
    QTest::mouseClick(child<QPushButton>(login, u"PushButton2"_s), Qt::LeftButton);
    QCOMPARE(server.test.dialogs.last(), LoginSuccessful);
    QVERIFY(verifyAdminPassword(server.stored(), u"new password"_s));
    QVERIFY(!verifyAdminPassword(server.stored(), u"old pw"_s));
}

void TestAdmin::upgradeRefusedStillLogsIn()
{
    Server server(QVariant(u"Plain pw"_s));
    QVERIFY(execSql(server.state().database(),
                    u"CREATE TRIGGER refuse BEFORE UPDATE ON admin "
                    "BEGIN SELECT RAISE(ABORT, 'disk says no'); END"_s));
    QVERIFY(tryLogin(server, u"Plain pw"_s));
    QCOMPARE(server.test.dialogs.boxes, QList<seam::Box>{LoginSuccessful});
    QVERIFY(!server.state().isAdminLocked());
    // The plain form stays until a later login or a change can replace it.
    QCOMPARE(server.stored(), QVariant(u"Plain pw"_s));

    QVERIFY(execSql(server.state().database(), u"DROP TRIGGER refuse"_s));
    server.state().setAdminLocked(true);
    QVERIFY(tryLogin(server, u"Plain pw"_s));
    QVERIFY(!server.state().isAdminLocked());
    QVERIFY(isAdminPasswordHash(server.stored()));
}

void TestAdmin::replacedPlainPasswordLeftInNoFile_data()
{
    QTest::addColumn<bool>("byLogin");
    QTest::addColumn<QString>("plain");
    const QString shorter = u"Plain-4ZQ7-pw"_s;
    // Longer than the hash form, so the hash fits where the plain text was.
    const QString longer = u"Long-8KX2-"_s.repeated(20);
    QTest::newRow("upgraded at login") << true << shorter;
    QTest::newRow("changed in the password window") << false << shorter;
    QTest::newRow("long one upgraded at login") << true << longer;
    QTest::newRow("long one changed in the password window") << false << longer;
}

// Once the hash form has replaced a plain password, the plain text is in no byte of the database
// file or its write-ahead log.
void TestAdmin::replacedPlainPasswordLeftInNoFile()
{
    QFETCH(bool, byLogin);
    QFETCH(QString, plain);
    Server server{QVariant(plain)};
    const QString path = server.test.database.path();
    const auto inFiles = [&path](const QByteArray &needle) {
        QStringList found;
        for (const QString &file : {path, path + u"-wal"_s}) {
            QFile f(file);
            if (f.open(QIODevice::ReadOnly) && f.readAll().contains(needle))
                found << file;
        }
        return found;
    };
    // The fixture does hold it in the clear, so the check below means something.
    QVERIFY(!inFiles(plain.toUtf8()).isEmpty());

    if (byLogin) {
        QVERIFY(tryLogin(server, plain));
        QVERIFY(!server.state().isAdminLocked());
    } else {
        server.state().setAdminLocked(false);
        server.window->findChild<QAction *>(u"command1033"_s)->trigger();
        ChildWindow *change = server.state().windows().find(u"AdminPass"_s);
        QVERIFY(change);
        QTest::keyClicks(child<QLineEdit>(change, u"Text1"_s), plain);
        QTest::keyClicks(child<QLineEdit>(change, u"Text2"_s), u"new password"_s);
        QTest::keyClicks(child<QLineEdit>(change, u"Text3"_s), u"new password"_s);
        QTest::mouseClick(child<QPushButton>(change, u"Pushbutton1"_s), Qt::LeftButton);
        QCOMPARE(server.test.dialogs.last(), Updated);
    }
    QVERIFY(isAdminPasswordHash(server.stored()));
    QCOMPARE(inFiles(plain.toUtf8()), QStringList());
    // The server goes on writing as before.
    QVERIFY(addEmployee(server.state().database(), u"E1"_s, u"Lee"_s, u"Ann"_s));
    QCOMPARE(inFiles(plain.toUtf8()), QStringList());
}

void TestAdmin::loginWithNoAdminRow()
{
    Server server(QVariant(u""_s));
    QVERIFY(execSql(server.state().database(), u"DELETE FROM admin"_s));
    QVERIFY(tryLogin(server, QString()));
    QCOMPARE(server.test.dialogs.boxes, QList<seam::Box>{IncorrectPassword});
    QVERIFY(server.state().isAdminLocked());
    QCOMPARE(queryValue(server.state().database(), u"SELECT count(*) FROM admin"_s).toInt(), 0);
}

void TestAdmin::loginCancel()
{
    Server server(TempDatabase::hashOf(u"secret"_s));
    ChildWindow *login = server.state().windows().show(u"LogIn"_s);
    QVERIFY(login);
    QTest::keyClicks(child<QLineEdit>(login, u"Text1"_s), u"secret"_s);
    QTest::mouseClick(child<QPushButton>(login, u"PushButton1"_s), Qt::LeftButton);
    QTRY_VERIFY(!server.isOpen(u"LogIn"_s));
    QVERIFY(server.state().isAdminLocked());
    QVERIFY(server.test.dialogs.boxes.isEmpty());
}

void TestAdmin::loginEnterLogsIn()
{
    Server server(TempDatabase::hashOf(u"secret"_s));
    QVERIFY(QTest::qWaitForWindowActive(server.window.get()));
    ChildWindow *login = server.state().windows().show(u"LogIn"_s);
    QVERIFY(login);
    auto *text = child<QLineEdit>(login, u"Text1"_s);
    auto *ok = child<QPushButton>(login, u"PushButton2"_s);
    QTRY_VERIFY(text->hasFocus());

    QTest::keyClicks(text, u"secret"_s);
    QTest::keyClick(text, Qt::Key_Return);
    // One Enter is enough.
    QCOMPARE(server.test.dialogs.boxes, QList<seam::Box>{LoginSuccessful});
    QVERIFY(!server.state().isAdminLocked());
    Q_UNUSED(ok);
}

void TestAdmin::refusedLoginReturnsToThePassword()
{
    Server server(TempDatabase::hashOf(u"secret"_s));
    QVERIFY(QTest::qWaitForWindowActive(server.window.get()));
    ChildWindow *login = server.state().windows().show(u"LogIn"_s);
    QVERIFY(login);
    auto *text = child<QLineEdit>(login, u"Text1"_s);
    auto *ok = child<QPushButton>(login, u"PushButton2"_s);
    QTRY_VERIFY(text->hasFocus());

    // Enter tries the password, which is refused.
    QTest::keyClicks(text, u"secreet"_s);
    QTest::keyClick(text, Qt::Key_Return);
    QCOMPARE(server.test.dialogs.boxes, QList<seam::Box>{IncorrectPassword});

    // The keyboard is back in the password box, emptied: the refused text is not kept.
    QTRY_VERIFY(text->hasFocus());
    QCOMPARE(text->text(), QString());
    // Enter on "Ok" presses it too.
    server.test.clock.set(server.test.clock.now().addSecs(1));
    QTest::keyClicks(text, u"secret"_s);
    ok->setFocus();
    QTest::keyClick(ok, Qt::Key_Return);
    QCOMPARE(server.test.dialogs.boxes, (QList<seam::Box>{IncorrectPassword, LoginSuccessful}));
    QVERIFY(!server.state().isAdminLocked());
}

void TestAdmin::passwordWindowLayout()
{
    Server server(TempDatabase::hashOf(u"secret"_s));
    ChildWindow *window = server.openUnlocked(u"AdminPass"_s);
    QVERIFY(window);
    QCOMPARE(window->windowTitle(), u"Change Administrator Password"_s);
    QCOMPARE(window->minimumSize(), window->maximumSize());
    QCOMPARE(window->findChild<QGroupBox *>()->title(), u"Enter Password"_s);
    const QList<std::pair<QString, QString>> rows{
        {u"Text1"_s, u"Current Password"_s},
        {u"Text2"_s, u"New Password"_s},
        {u"Text3"_s, u"Confirm Password"_s},
    };
    for (const auto &[name, caption] : rows) {
        auto *text = child<QLineEdit>(window, name);
        QVERIFY2(text, qPrintable(name));
        QCOMPARE(text->echoMode(), QLineEdit::Password);
        QLabel *label = nullptr;
        for (QLabel *candidate : window->findChildren<QLabel *>()) {
            if (candidate->buddy() == text)
                label = candidate;
        }
        QVERIFY(label);
        QCOMPARE(label->text(), caption);
    }
    QCOMPARE(child<QPushButton>(window, u"Pushbutton1"_s)->text(), u"Accept"_s);
    QCOMPARE(child<QPushButton>(window, u"Pushbutton2"_s)->text(), u"Cancel"_s);
}

void TestAdmin::passwordChecks_data()
{
    QTest::addColumn<QString>("current");
    QTest::addColumn<QString>("newPassword");
    QTest::addColumn<QString>("confirm");
    QTest::addColumn<seam::Box>("expected");

    QTest::newRow("all empty") << QString() << QString() << QString() << SomeFieldsEmpty;
    QTest::newRow("current empty")
        << QString() << u"new password"_s << u"new password"_s << SomeFieldsEmpty;
    QTest::newRow("new empty") << u"secret"_s << QString() << u"new password"_s << SomeFieldsEmpty;
    QTest::newRow("confirm empty, current wrong")
        << u"wrong"_s << u"new password"_s << QString() << SomeFieldsEmpty;
    QTest::newRow("mismatch before wrong current")
        << u"wrong"_s << u"new password"_s << u"other password"_s << Mismatch;
    QTest::newRow("mismatch by case")
        << u"secret"_s << u"NewPassword"_s << u"newpassword"_s << Mismatch;
    QTest::newRow("mismatch by blank")
        << u"secret"_s << u"new password"_s << u"new password "_s << Mismatch;
    QTest::newRow("wrong current")
        << u"Secret"_s << u"new password"_s << u"new password"_s << WrongCurrent;
    // Too short or only blanks is said before the current password is even checked.
    QTest::newRow("seven characters") << u"secret"_s << u"1234567"_s << u"1234567"_s << TooShort;
    QTest::newRow("short, current wrong") << u"wrong"_s << u"abc"_s << u"abc"_s << TooShort;
    QTest::newRow("one blank") << u"secret"_s << u" "_s << u" "_s << OnlyBlanks;
    QTest::newRow("eight blanks") << u"secret"_s << u"        "_s << u"        "_s << OnlyBlanks;
    QTest::newRow("current with blank")
        << u"secret "_s << u"new password"_s << u"new password"_s << WrongCurrent;
}

void TestAdmin::passwordChecks()
{
    QFETCH(QString, current);
    QFETCH(QString, newPassword);
    QFETCH(QString, confirm);
    QFETCH(seam::Box, expected);

    Server server(TempDatabase::hashOf(u"secret"_s));
    const QVariant before = server.stored();
    ChildWindow *window = server.openUnlocked(u"AdminPass"_s);
    QVERIFY(window);
    QTest::keyClicks(child<QLineEdit>(window, u"Text1"_s), current);
    QTest::keyClicks(child<QLineEdit>(window, u"Text2"_s), newPassword);
    QTest::keyClicks(child<QLineEdit>(window, u"Text3"_s), confirm);
    QTest::mouseClick(child<QPushButton>(window, u"Pushbutton1"_s), Qt::LeftButton);

    QCOMPARE(server.test.dialogs.boxes, QList<seam::Box>{expected});
    QCOMPARE(server.stored(), before);
    QVERIFY(server.isOpen(u"AdminPass"_s));
    // The boxes keep what was typed.
    QCOMPARE(child<QLineEdit>(window, u"Text1"_s)->text(), current);
    QCOMPARE(child<QLineEdit>(window, u"Text2"_s)->text(), newPassword);
    QCOMPARE(child<QLineEdit>(window, u"Text3"_s)->text(), confirm);
}

void TestAdmin::passwordChangeStoresHash_data()
{
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<QString>("current");
    QTest::addColumn<QString>("newPassword");

    QTest::newRow("from hash") << QVariant(TempDatabase::hashOf(u"secret"_s)) << u"secret"_s
                               << u"N3w pass"_s;
    QTest::newRow("from plain") << QVariant(u"old plain"_s) << u"old plain"_s << u"N3w pass"_s;
    QTest::newRow("same again") << QVariant(TempDatabase::hashOf(u"secret12"_s)) << u"secret12"_s
                                << u"secret12"_s;
}

void TestAdmin::passwordChangeStoresHash()
{
    QFETCH(QVariant, stored);
    QFETCH(QString, current);
    QFETCH(QString, newPassword);

    Server server(stored);
    server.state().setAdminLocked(false);
    server.window->findChild<QAction *>(u"command1033"_s)->trigger();
    ChildWindow *window = server.state().windows().find(u"AdminPass"_s);
    QVERIFY(window);
    QTest::keyClicks(child<QLineEdit>(window, u"Text1"_s), current);
    QTest::keyClicks(child<QLineEdit>(window, u"Text2"_s), newPassword);
    QTest::keyClicks(child<QLineEdit>(window, u"Text3"_s), newPassword);
    QTest::mouseClick(child<QPushButton>(window, u"Pushbutton1"_s), Qt::LeftButton);

    QCOMPARE(server.test.dialogs.boxes, QList<seam::Box>{Updated});
    QTRY_VERIFY(!server.isOpen(u"AdminPass"_s));
    const QVariant now = server.stored();
    QVERIFY2(isAdminPasswordHash(now), qPrintable(now.toString()));
    QVERIFY(now != stored);
    QVERIFY(!now.toString().contains(newPassword));
    // The change leaves the lock alone.
    QVERIFY(!server.state().isAdminLocked());

    // From now on the old password fails and the new one logs in.
    server.state().setAdminLocked(true);
    server.test.dialogs.clear();
    if (current != newPassword) {
        QVERIFY(tryLogin(server, current));
        QCOMPARE(server.test.dialogs.boxes, QList<seam::Box>{IncorrectPassword});
        QVERIFY(server.state().isAdminLocked());
        server.test.dialogs.clear();
        server.test.clock.set(server.test.clock.now().addSecs(1));
    }
    QVERIFY(tryLogin(server, newPassword));
    QCOMPARE(server.test.dialogs.boxes, QList<seam::Box>{LoginSuccessful});
    QVERIFY(!server.state().isAdminLocked());
}

void TestAdmin::passwordBoxesEmptiedOnActivation()
{
    Server server(TempDatabase::hashOf(u"secret"_s));
    QVERIFY(QTest::qWaitForWindowActive(server.window.get()));
    ChildWindow *window = server.openUnlocked(u"AdminPass"_s);
    QVERIFY(window);
    auto *text1 = child<QLineEdit>(window, u"Text1"_s);
    auto *text2 = child<QLineEdit>(window, u"Text2"_s);
    auto *text3 = child<QLineEdit>(window, u"Text3"_s);
    QTest::keyClicks(text1, u"secret"_s);
    QTest::keyClicks(text2, u"a"_s);
    QTest::keyClicks(text3, u"b"_s);

    // Another window comes in front, then this one again.
    QVERIFY(server.state().windows().show(u"About"_s));
    QCOMPARE(text1->text(), u"secret"_s);
    QCOMPARE(server.state().windows().show(u"AdminPass"_s), window);
    QCOMPARE(text1->text(), QString());
    QCOMPARE(text2->text(), QString());
    QCOMPARE(text3->text(), QString());
    QTRY_VERIFY(text1->hasFocus());
}

void TestAdmin::passwordBoxesKeptWhenTheMainWindowRegainsFocus()
{
    Server server(TempDatabase::hashOf(u"secret"_s));
    QVERIFY(QTest::qWaitForWindowActive(server.window.get()));
    ChildWindow *window = server.openUnlocked(u"AdminPass"_s);
    QVERIFY(window);
    auto *text1 = child<QLineEdit>(window, u"Text1"_s);
    QTest::keyClicks(text1, u"typed"_s);

    // A message box (or another program) takes the focus and gives it back: the main window
    // reports its active child again, or none and then the same one. The window did not
    // change, so nothing is emptied.
    QMdiArea *area = server.window->mdiArea();
    QMdiSubWindow *frame = area->activeSubWindow();
    QVERIFY(frame);
    emit area->subWindowActivated(nullptr);
    emit area->subWindowActivated(frame);
    QCOMPARE(text1->text(), u"typed"_s);
}

void TestAdmin::passwordEnterWalksToAccept()
{
    Server server(TempDatabase::hashOf(u"secret"_s));
    QVERIFY(QTest::qWaitForWindowActive(server.window.get()));
    ChildWindow *window = server.openUnlocked(u"AdminPass"_s);
    QVERIFY(window);
    auto *text1 = child<QLineEdit>(window, u"Text1"_s);
    auto *text2 = child<QLineEdit>(window, u"Text2"_s);
    auto *text3 = child<QLineEdit>(window, u"Text3"_s);
    auto *accept = child<QPushButton>(window, u"Pushbutton1"_s);
    QTRY_VERIFY(text1->hasFocus());

    QTest::keyClicks(text1, u"secret"_s);
    QTest::keyClick(text1, Qt::Key_Return);
    QTRY_VERIFY(text2->hasFocus());
    QTest::keyClicks(text2, u"next password"_s);
    QTest::keyClick(text2, Qt::Key_Return);
    QTRY_VERIFY(text3->hasFocus());
    QTest::keyClicks(text3, u"next password"_s);
    QTest::keyClick(text3, Qt::Key_Return);
    QTRY_VERIFY(accept->hasFocus());
    QVERIFY(server.test.dialogs.boxes.isEmpty());

    QTest::keyClick(accept, Qt::Key_Return);
    QCOMPARE(server.test.dialogs.boxes, QList<seam::Box>{Updated});
    QVERIFY(verifyAdminPassword(server.stored(), u"next password"_s));
}

void TestAdmin::passwordChangeNotStored()
{
    Server server(TempDatabase::hashOf(u"secret"_s));
    const QVariant before = server.stored();
    QVERIFY(execSql(server.state().database(),
                    u"CREATE TRIGGER refuse BEFORE UPDATE ON admin "
                    "BEGIN SELECT RAISE(ABORT, 'disk says no'); END"_s));
    ChildWindow *window = server.openUnlocked(u"AdminPass"_s);
    QVERIFY(window);
    QTest::keyClicks(child<QLineEdit>(window, u"Text1"_s), u"secret"_s);
    QTest::keyClicks(child<QLineEdit>(window, u"Text2"_s), u"next password"_s);
    QTest::keyClicks(child<QLineEdit>(window, u"Text3"_s), u"next password"_s);
    QTest::mouseClick(child<QPushButton>(window, u"Pushbutton1"_s), Qt::LeftButton);

    // Said, not reported as done; the window stays for another try.
    QCOMPARE(server.test.dialogs.boxes.size(), 1);
    const seam::Box shown = server.test.dialogs.last();
    const QString first = u"The password could not be stored. No Changes Have Been Made."_s;
    QVERIFY2(shown.text.startsWith(first + u"\r\r"_s), qPrintable(shown.text));
    QVERIFY2(shown.text.contains(u"disk says no"_s), qPrintable(shown.text));
    QCOMPARE(shown.title, u"Password Not Changed"_s);
    QCOMPARE(shown.icon, seam::Icon::Exclamation);
    QCOMPARE(server.stored(), before);
    QVERIFY(server.isOpen(u"AdminPass"_s));
    QCOMPARE(child<QLineEdit>(window, u"Text2"_s)->text(), u"next password"_s);

    // Once the database takes it, the same click stores the new password.
    QVERIFY(execSql(server.state().database(), u"DROP TRIGGER refuse"_s));
    server.test.dialogs.clear();
    QTest::mouseClick(child<QPushButton>(window, u"Pushbutton1"_s), Qt::LeftButton);
    QCOMPARE(server.test.dialogs.boxes, QList<seam::Box>{Updated});
    QVERIFY(verifyAdminPassword(server.stored(), u"next password"_s));
}

void TestAdmin::passwordChangeWithNoAdminRow()
{
    Server server(QVariant(u""_s));
    QVERIFY(execSql(server.state().database(), u"DELETE FROM admin"_s));
    ChildWindow *window = server.openUnlocked(u"AdminPass"_s);
    QVERIFY(window);
    QTest::keyClicks(child<QLineEdit>(window, u"Text1"_s), u"anything"_s);
    QTest::keyClicks(child<QLineEdit>(window, u"Text2"_s), u"next password"_s);
    QTest::keyClicks(child<QLineEdit>(window, u"Text3"_s), u"next password"_s);
    QTest::mouseClick(child<QPushButton>(window, u"Pushbutton1"_s), Qt::LeftButton);
    QCOMPARE(server.test.dialogs.boxes, QList<seam::Box>{WrongCurrent});
    QCOMPARE(queryValue(server.state().database(), u"SELECT count(*) FROM admin"_s).toInt(), 0);
}

void TestAdmin::databaseClosed_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("LogIn") << u"LogIn"_s;
    QTest::newRow("AdminPass") << u"AdminPass"_s;
}

void TestAdmin::databaseClosed()
{
    QFETCH(QString, name);
    Server server(TempDatabase::hashOf(u"secret"_s));
    server.state().database().close();
    server.state().setAdminLocked(false);
    const bool wasLocked = server.state().isAdminLocked();

    QVERIFY(!server.state().windows().show(name));
    QCOMPARE(server.test.dialogs.boxes,
             QList<seam::Box>{box(u"Could not open database ..."_s, u"Connection Failed"_s)});
    QVERIFY(!server.isOpen(name));
    QCOMPARE(server.state().isAdminLocked(), wasLocked);
}

QTEST_MAIN(TestAdmin)

void TestAdmin::backOffDoublesUpToAMinute()
{
    const QList<std::pair<int, int>> waits{
        {0, 0}, {1, 1}, {2, 2}, {3, 4}, {4, 8}, {5, 16}, {6, 32}, {7, 60}, {8, 60}, {1000, 60}};
    for (const auto &[failures, seconds] : waits)
        QVERIFY2(AdminLogin::delayAfter(failures) == seconds,
                 qPrintable(QString::number(failures)));
}

void TestAdmin::newPasswordRule_data()
{
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("empty") << QString() << false;
    QTest::newRow("one blank") << u" "_s << false;
    QTest::newRow("a") << u"a"_s << false;
    QTest::newRow("seven") << u"abcdefg"_s << false;
    QTest::newRow("eight") << u"abcdefgh"_s << true;
    QTest::newRow("blanks and tabs") << u"   \t\t   \n"_s << false;
    QTest::newRow("eight with blanks") << u" ab  cd "_s << true;
    QTest::newRow("non-Latin") << u"пароль12"_s << true;
}

void TestAdmin::newPasswordRule()
{
    QFETCH(QString, password);
    QFETCH(bool, accepted);
    QCOMPARE(adminPasswordProblem(password).isEmpty(), accepted);
}

// Wrong, wrong, ... in the login window: each try that comes too soon is refused unchecked and
// does not lengthen the wait; once the wait is over, the right password gets in.
void TestAdmin::loginBacksOffAfterEachFailure()
{
    Server server(TempDatabase::hashOf(u"secret"_s));
    FakeClock &clock = server.test.clock;
    for (int failure = 1; failure <= 8; ++failure) {
        server.test.dialogs.clear();
        QVERIFY(tryLogin(server, u"wrong"_s));
        QCOMPARE(server.test.dialogs.boxes, QList<seam::Box>{IncorrectPassword});
        const int wait = std::min(1 << (failure - 1), 60);
        // Even the right password is not checked before the wait is over.
        server.test.dialogs.clear();
        QVERIFY(tryLogin(server, u"secret"_s));
        QCOMPARE(server.test.dialogs.boxes, QList<seam::Box>{tooSoon(wait)});
        QVERIFY(server.state().isAdminLocked());
        if (wait > 1) {
            clock.set(clock.now().addSecs(wait - 1));
            server.test.dialogs.clear();
            QVERIFY(tryLogin(server, u"wrong"_s));
            QCOMPARE(server.test.dialogs.boxes, QList<seam::Box>{tooSoon(1)});
        } else {
            clock.set(clock.now().addMSecs(999));
            server.test.dialogs.clear();
            QVERIFY(tryLogin(server, u"wrong"_s));
            QCOMPARE(server.test.dialogs.boxes, QList<seam::Box>{tooSoon(1)});
            clock.set(clock.now().addMSecs(-999));
        }
        clock.set(clock.now().addSecs(1));
    }
    QCOMPARE(server.state().adminLogin().failures(), 8);
    server.test.dialogs.clear();
    QVERIFY(tryLogin(server, u"secret"_s));
    QCOMPARE(server.test.dialogs.boxes, QList<seam::Box>{LoginSuccessful});
    QVERIFY(!server.state().isAdminLocked());

    // A success starts again from nothing: the next failure costs one second.
    server.state().setAdminLocked(true);
    server.test.dialogs.clear();
    QVERIFY(tryLogin(server, u"wrong"_s));
    clock.set(clock.now().addSecs(1));
    QVERIFY(tryLogin(server, u"secret"_s));
    QCOMPARE(server.test.dialogs.boxes, (QList<seam::Box>{IncorrectPassword, LoginSuccessful}));
}

// Closing the login window, or guessing in the password window instead, does not reset it.
void TestAdmin::backOffHoldsAcrossWindows()
{
    Server server(TempDatabase::hashOf(u"secret"_s));
    QVERIFY(tryLogin(server, u"wrong"_s));
    server.test.clock.set(server.test.clock.now().addSecs(1));
    QVERIFY(tryLogin(server, u"wrong"_s));
    server.state().windows().find(u"LogIn"_s)->closeWindow();
    QTRY_VERIFY(!server.isOpen(u"LogIn"_s));
    server.test.dialogs.clear();
    QVERIFY(tryLogin(server, u"secret"_s));
    QCOMPARE(server.test.dialogs.boxes, QList<seam::Box>{tooSoon(2)});

    // The password window checks the current password as a guess too.
    ChildWindow *change = server.openUnlocked(u"AdminPass"_s);
    QVERIFY(change);
    const QVariant before = server.stored();
    QTest::keyClicks(child<QLineEdit>(change, u"Text1"_s), u"secret"_s);
    QTest::keyClicks(child<QLineEdit>(change, u"Text2"_s), u"new password"_s);
    QTest::keyClicks(child<QLineEdit>(change, u"Text3"_s), u"new password"_s);
    server.test.dialogs.clear();
    QTest::mouseClick(child<QPushButton>(change, u"Pushbutton1"_s), Qt::LeftButton);
    QCOMPARE(server.test.dialogs.boxes, QList<seam::Box>{tooSoon(2)});
    QCOMPARE(server.stored(), before);
    server.test.clock.set(server.test.clock.now().addSecs(2));
    server.test.dialogs.clear();
    QTest::mouseClick(child<QPushButton>(change, u"Pushbutton1"_s), Qt::LeftButton);
    QCOMPARE(server.test.dialogs.boxes, QList<seam::Box>{Updated});
    QVERIFY(verifyAdminPassword(server.stored(), u"new password"_s));
}

void TestAdmin::loginTriesLoggedWithoutThePassword()
{
    LogCapture log;
    Server server(TempDatabase::hashOf(u"Sesame open"_s));
    server.test.clock.set(2008, 3, 5, 7, 5, 0);
    QVERIFY(tryLogin(server, u"Guess number one"_s));
    QVERIFY(tryLogin(server, u"Guess number two"_s));
    server.test.clock.set(2008, 3, 5, 7, 5, 1);
    QVERIFY(tryLogin(server, u"Sesame open"_s));
    QVERIFY(!server.state().isAdminLocked());

    const QStringList lines = log.lines().filter(u"horaline.access: "_s);
    QCOMPARE(lines.size(), 3);
    QVERIFY2(lines[0].contains(u"2008-03-05T07:05:00"_s) && lines[0].contains(u"failed"_s)
                 && lines[0].contains(u"next try in 1 s"_s),
             qPrintable(lines[0]));
    QVERIFY2(lines[1].contains(u"2008-03-05T07:05:00"_s)
                 && lines[1].contains(u"refused unchecked"_s),
             qPrintable(lines[1]));
    QVERIFY2(lines[2].contains(u"2008-03-05T07:05:01"_s) && lines[2].contains(u"accepted"_s),
             qPrintable(lines[2]));
    for (const QString &line : log.lines()) {
        for (const QString &typed : {u"Guess"_s, u"Sesame"_s, u"number"_s})
            QVERIFY2(!line.contains(typed, Qt::CaseInsensitive), qPrintable(line));
    }
}

#include "tst_admin.moc"
