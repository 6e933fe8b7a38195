/*
 * Drives the terminal client end to end against a local TCP server: each test starts the window
 * through startClient with a temporary settings file, fake dialogs and a fake clock, types IDs
 * into its entry box, and checks the bytes the server receives and what the window then shows.
 * TestServer keeps every byte the client sends in one buffer. Plain-protocol tests compare that
 * buffer whole, while journal tests split it into lines with receivedLines and waitLines, which
 * consume it. init() makes a fresh folder, settings file and listening server for every test, and
 * cleanup() tears them down with the window first. The settings and journal classes are also
 * exercised directly on their files, with a second SQLite connection standing in for another
 * program.
 */
#include "client/clientjournal.h"
#include "client/clientsettings.h"
#include "client/remote.h"
#include "common/journalprotocol.h"
#include "common/locations.h"
#include "seams/punchpanel.h"
#include "tests/support/fakes.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSqlError>
#include <QSqlQuery>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

// The server end of one terminal connection: keeps what the terminal sends.
class TestServer : public QObject
{
public:
    // Port 0 lets the system pick a free port; tests that restart a server pass the old port back
    // so the client finds it where it keeps retrying.
    explicit TestServer(quint16 port = 0)
    {
        // The result of listen is not checked here; init() and the reconnect tests check
        // isListening() afterwards.
        server.listen(QHostAddress::LocalHost, port);
        // Only the most recent accepted socket is kept in connection, so tests assume the client
        // holds one connection at a time.
        connect(&server, &QTcpServer::newConnection, this, [this] {
            connection = server.nextPendingConnection();
            connect(connection, &QTcpSocket::readyRead, this, [this] {
                // All bytes from the client pile up in one buffer with no framing; tests either
                // compare it whole, clear it, or let receivedLines take lines out of it.
                received += connection->readAll();
            });
        });
    }

    QTcpServer server;
    // Null until the client connects; the QTcpServer parents the accepted socket, so the socket
    // goes away with the server when a test resets mServer.
    QTcpSocket *connection = nullptr;
    QByteArray received;
};

// Yields the ip of the first row the query returns, or an empty string when the file, the table or
// every row is missing, so an empty result does not tell those cases apart.
QString readIp(const QString &path)
{
    QString ip;
    {
        // The named connection keeps this read apart from any other connection on the same file;
        // the inner block ends every QSqlDatabase and QSqlQuery copy before removeDatabase, which
        // Qt needs to drop the connection cleanly.
        QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, u"check"_s);
        db.setDatabaseName(path);
        // Read-only, so checking a path never creates the file or changes it.
        db.setConnectOptions(u"QSQLITE_OPEN_READONLY"_s);
        if (db.open()) {
            QSqlQuery query(db);
            if (query.exec(u"SELECT ip FROM server"_s) && query.next())
                ip = query.value(0).toString();
        }
    }
    QSqlDatabase::removeDatabase(u"check"_s);
    return ip;
}

// Runs statements on the settings file through a connection of its own, as another program would.
bool execOn(const QString &path, const QStringList &statements, QString *error)
{
    // Stops at the first failing statement and writes that statement with the driver's error into
    // error; a failed open returns false and leaves error untouched.
    bool ok = true;
    {
        // Opened read-write, unlike the checks, so the statements really change the file the
        // settings object has open.
        QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, u"other"_s);
        db.setDatabaseName(path);
        ok = db.open();
        for (const QString &statement : statements) {
            if (!ok)
                break;
            QSqlQuery query(db);
            ok = query.exec(statement);
            if (!ok)
                *error = statement + u": "_s + query.lastError().text();
        }
    }
    QSqlDatabase::removeDatabase(u"other"_s);
    return ok;
}

// Every stored address, in table order.
QStringList readIps(const QString &path)
{
    QStringList ips;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, u"check"_s);
        db.setDatabaseName(path);
        db.setConnectOptions(u"QSQLITE_OPEN_READONLY"_s);
        if (db.open()) {
            QSqlQuery query(db);
            // ORDER BY rowid gives insertion order, which lets tests see that only the first row
            // changed.
            if (query.exec(u"SELECT ip FROM server ORDER BY rowid"_s))
                while (query.next())
                    ips << query.value(0).toString();
        }
    }
    // Reuses readIp's connection name, which works because each function removes the connection
    // before it returns.
    QSqlDatabase::removeDatabase(u"check"_s);
    return ips;
}

// Types the text key by key, also letters beyond ASCII.
void type(QWidget *widget, const QString &text)
{
    // Each character becomes one key click whose key code is the upper-case code point, as Qt
    // numbers letter keys, while the event text carries the character itself, so lower-case and
    // non-ASCII letters land as typed.
    for (const QChar c : text)
        QTest::sendKeyEvent(
            QTest::Click, widget, Qt::Key(c.toUpper().unicode()), QString(c), Qt::NoModifier);
}

} // namespace

// Each private slot is one test, run between init() and cleanup(); a slot ending in _data supplies
// the rows for the slot of the same name.
class tst_Client : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void buildPutsClientMdbBesideTheClient();
    void settingsStoreTheAddressInTheRowRead_data();
    void settingsStoreTheAddressInTheRowRead();
    void settingsReportAWriteThatDidNotHappen_data();
    void settingsReportAWriteThatDidNotHappen();
    void settingsNotOpenAreReported();
    void startReadsTheAddressAndConnects();
    void missingSettingsEndTheClient_data();
    void missingSettingsEndTheClient();
    void sendsExactlyTheTypedBytes_data();
    void sendsExactlyTheTypedBytes();
    void showsTheReply_data();
    void showsTheReply();
    void sendAfterTheServerClosedIsRefused();
    void unreachableServerAtStart();
    void emptyServerTableThenAnAddress();
    void connectButtonLeavesSettingsOnCancel_data();
    void connectButtonLeavesSettingsOnCancel();
    void connectButtonStoresTheAddressAndEnds();
    void installedTerminalStoresTheAddressInTheUsersCopy();
    void closeButtonAsksFirst();
    void sentIdClearsTheLastLineAndWaits();
    void noReplyIsReportedAsNotConfirmed();
    void dropWhileWaitingIsReportedAsNotConfirmed();
    void informationBoxClosesOnTheNextKey();
    void informationBoxClosesByItself();
    void reconnectsWhenTheServerComesBack();
    void idTypedWhileDisconnectedIsNeverSentLater();
    void retryWaitGrowsToTheLongestAndStartsAgainWhenConnected();
    void replyWithNoPunchWaitingIsIgnored();
    void longNameIsCutAndElidedWithoutGrowingTheWindow_data();
    void longNameIsCutAndElidedWithoutGrowingTheWindow();
    void lastPunchLineClearsAfterAWhile();
    void connectButtonIsGreyedWhileConnected();
    void journalTerminalAnnouncesAndPunchesAsEver();
    void offlinePunchesAreRecordedThenSentOldestFirst();
    void punchLeavesTheJournalOnlyWhenAcknowledged();
    void fullJournalRefusesWithTheUnreachableMessage();
    void serverWithoutJournalIsServedPlain();
    void journalKeepsItsTerminalIdAndSequence();
    void measuredOffsetIsReportedAndKept();
    void terminalIsNamedAndTheServerHears();

private:
    // Starts a terminal with a journal on the test server, or on a closed port when `online` is
    // false; online, it has had its "CRA" and announced itself, and the test server has answered.
    bool startJournal(bool online = true);
    // The lines the test server received since the last call.
    // The offsets the terminal reported (OFFSET) go to mOffsets instead.
    QList<QByteArray> receivedLines()
    {
        // takeLines is handed the buffer itself; a nullopt result is taken as no lines at all.
        std::optional<QList<QByteArray>> lines = JournalProtocol::takeLines(&mServer->received);
        QList<QByteArray> others;
        for (const QByteArray &line : lines ? *lines : QList<QByteArray>()) {
            // An offset report is parsed after the seven-byte prefix of OFFSET and a tab, so
            // OFFSET\t30000 adds 30000 to mOffsets and never reaches the caller.
            if (line.startsWith("OFFSET\t"))
                mOffsets << line.mid(7).toLongLong();
            else
                others << line;
        }
        return others;
    }
    // Every offset reported since init(), in arrival order; it is not cleared between calls.
    QList<qint64> mOffsets;
    QList<qint64> reportedOffsets()
    {
        // Draining through receivedLines also takes, and throws away, any other line waiting in
        // the buffer.
        receivedLines();
        return mOffsets;
    }
    // Waits for `count` lines at the test server.
    QList<QByteArray> waitLines(int count)
    {
        QList<QByteArray> lines;
        // Lines add up across polls, so a count reached over several reads still counts; more than
        // count come back if they arrived together.
        const bool enough = QTest::qWaitFor(
            [&] {
                lines += receivedLines();
                return lines.size() >= count;
            },
            5000);
        Q_UNUSED(enough); // the caller compares what came
        return lines;
    }
    void acknowledge(const QByteArray &punchLine,
                     const QString &outcome,
                     const QString &name = QString())
    {
        // Field 1 of a punch line is its punch ID, which the ack names so the terminal can match
        // it; the time field is fixed and the last field is left empty.
        const QList<QByteArray> fields = JournalProtocol::fields(punchLine);
        mServer->connection->write(JournalProtocol::ack(
            {QString::fromLatin1(fields.value(1)), outcome, name, u"07:05:00"_s, QString()}));
    }

    // Starts the client on the test server and waits until the server has its connection.
    bool startConnected();
    // Starts the client on a port nobody listens on; it keeps retrying, slowly.
    bool startDisconnected();
    // Sends an ID and waits until the test server has it, so that a reply answers it.
    bool ask(const QByteArray &id = "A12")
    {
        // Succeeds only when exactly the ID's bytes were added, which holds for the plain
        // protocol, where an ID goes out as typed with nothing after it; any extra byte makes the
        // wait time out.
        const qsizetype before = mServer->received.size();
        enter(QString::fromLatin1(id));
        return QTest::qWaitFor([&] { return mServer->received.size() == before + id.size(); });
    }
    QLineEdit *text1() const { return mRemote->findChild<QLineEdit *>(u"Text1"_s); }
    // Dereferences the label found, so the name must be one the window has.
    QString label(const QString &name) const { return mRemote->findChild<QLabel *>(name)->text(); }
    void enter(const QString &id)
    {
        // The same path an employee takes: the characters, then Return; the entry box is looked up
        // by object name each time.
        QTest::keyClicks(text1(), id);
        QTest::keyClick(text1(), Qt::Key_Return);
    }

    std::unique_ptr<QTemporaryDir> mFolder;
    std::unique_ptr<TestServer> mServer;
    FakeDialogs mDialogs;
    FakeClock mClock;
    std::unique_ptr<ClientSettings> mSettings;
    std::unique_ptr<Remote> mRemote;
    std::unique_ptr<ClientJournal> mJournal;
};

void tst_Client::init()
{
    // Each test gets its own folder, so a settings or journal file written by one test never
    // reaches the next.
    mFolder = std::make_unique<QTemporaryDir>();
    QString reason;
    // The settings file holds the loopback address, which the client dials on whatever port a test
    // passes to startClient.
    QVERIFY2(ClientSettings::create(
                 mFolder->filePath(ClientSettings::fileName()), u"127.0.0.1"_s, &reason),
             qPrintable(reason));
    mServer = std::make_unique<TestServer>();
    QVERIFY(mServer->server.isListening());
    // Created but not opened; startClient or the test itself opens it.
    mSettings = std::make_unique<ClientSettings>();
    // The fakes and the offset list carry state from the previous test, so they are reset here
    // rather than recreated.
    mDialogs.clear();
    mOffsets.clear();
    // A fixed clock: the 07:05 times in expected texts and the 30 s offset in startJournal are
    // counted from it.
    mClock.set(2008, 3, 5, 7, 5, 0);
}

void tst_Client::cleanup()
{
    // The window goes first because it was handed the settings, journal, dialogs and clock; the
    // default reverse-declaration order would destroy the journal before it.
    mRemote.reset();
    mJournal.reset();
    mSettings.reset();
    mServer.reset();
    // The folder goes last, after everything that may still hold its files open.
    mFolder.reset();
}

bool tst_Client::startConnected()
{
    // A null result is how startClient reports that the client ended, as
    // missingSettingsEndTheClient checks.
    mRemote
        = startClient(mFolder->path(), *mSettings, mDialogs, mClock, mServer->server.serverPort());
    if (!mRemote)
        return false;
    // Both ends must be up: the server's accepted socket, so tests can write to it, and the
    // client's own socket state.
    return QTest::qWaitFor([this] {
        return mServer->connection && mRemote->socket()->state() == QAbstractSocket::ConnectedState;
    });
}

bool tst_Client::startDisconnected()
{
    quint16 closedPort = 0;
    {
        // A listener on port 0 reserves a free port and closes when the block ends, so the client
        // then dials a port on which nothing listens.
        QTcpServer gone;
        if (!gone.listen(QHostAddress::LocalHost, 0))
            return false;
        closedPort = gone.serverPort();
    }
    mRemote = startClient(mFolder->path(), *mSettings, mDialogs, mClock, closedPort);
    if (!mRemote)
        return false;
    // Sixty-second retries keep the client from reconnecting or changing state while the test
    // runs.
    mRemote->setRetryDelays(60000, 60000);
    // Ready once the window says it is not connected, that is, after the first attempt failed.
    return QTest::qWaitFor([this] { return label(u"Status"_s) == Remote::notConnectedText(); });
}

void tst_Client::buildPutsClientMdbBesideTheClient()
{
    // CLIENT_PROGRAM_FOLDER comes from the build, which is expected to place a client.mdb holding
    // the loopback address beside the program.
    const QString path = QStringLiteral(CLIENT_PROGRAM_FOLDER) + u"/client.mdb"_s;
    QVERIFY(QFile::exists(path));
    QCOMPARE(readIp(path), u"127.0.0.1"_s);
}

void tst_Client::settingsStoreTheAddressInTheRowRead_data()
{
    // Rows give the server table before, the address open() should read from it, and the table
    // after two stores.
    QTest::addColumn<QStringList>("before");
    QTest::addColumn<QString>("read");
    QTest::addColumn<QStringList>("after");
    QTest::newRow("one row") << QStringList{u"127.0.0.1"_s} << u"127.0.0.1"_s
                             << QStringList{u"10.0.0.9"_s};
    // With the table empty, the read yields an empty string, not nullopt, and the first store adds
    // the row that the second store then overwrites.
    QTest::newRow("no row: one is added")
        << QStringList() << QString() << QStringList{u"10.0.0.9"_s};
    // Two rows: the first is read, both stores go to it, and the second row stays as it was.
    QTest::newRow("only the first row changes")
        << QStringList{u"10.0.0.1"_s, u"10.0.0.2"_s} << u"10.0.0.1"_s
        << QStringList{u"10.0.0.9"_s, u"10.0.0.2"_s};
}

void tst_Client::settingsStoreTheAddressInTheRowRead()
{
    QFETCH(QStringList, before);
    QFETCH(QString, read);
    QFETCH(QStringList, after);
    const QString path = mFolder->filePath(ClientSettings::fileName());
    // The table is rebuilt through a separate connection before the settings open it, so its rows
    // come in the order of before.
    QStringList statements{u"DELETE FROM server"_s};
    for (const QString &ip : before)
        statements << u"INSERT INTO server (ip) VALUES ('%1')"_s.arg(ip);
    QString error;
    QVERIFY2(execOn(path, statements, &error), qPrintable(error));

    QVERIFY2(mSettings->open(path), qPrintable(mSettings->errorString()));
    // An empty expected string makes this a present but empty optional, which is what an empty
    // table must read as.
    QCOMPARE(mSettings->serverAddress(), std::optional<QString>(read));
    // Stored twice: the second goes into the row the first wrote, even one it had to add.
    QVERIFY2(mSettings->storeServerAddress(u"10.0.0.8"_s), qPrintable(mSettings->errorString()));
    QVERIFY2(mSettings->storeServerAddress(u"10.0.0.9"_s), qPrintable(mSettings->errorString()));
    QCOMPARE(readIps(path), after);

    // A store with no read before it finds the first row itself.
    mSettings = std::make_unique<ClientSettings>();
    // A fresh object that never read must find the first row on its own; in the empty-table row,
    // that is the row the stores above added, so after still has one entry to replace.
    QVERIFY(mSettings->open(path));
    QVERIFY2(mSettings->storeServerAddress(u"10.0.0.7"_s), qPrintable(mSettings->errorString()));
    after.first() = u"10.0.0.7"_s;
    QCOMPARE(readIps(path), after);
    QCOMPARE(mSettings->serverAddress(), std::optional<QString>(u"10.0.0.7"_s));
}

void tst_Client::settingsReportAWriteThatDidNotHappen_data()
{
    // What another program does to the file between the read and the store.
    QTest::addColumn<QStringList>("before");
    // meanwhile runs on a second connection after the read; reason is a part that the error string
    // must contain.
    QTest::addColumn<QStringList>("meanwhile");
    QTest::addColumn<QString>("reason");
    // A trigger that aborts every UPDATE or INSERT on the table, %1 naming which, with a message
    // the error must carry.
    const QString refuse = u"CREATE TRIGGER refuse BEFORE %1 ON server "
                           "BEGIN SELECT RAISE(ABORT, 'settings are locked'); END"_s;
    QTest::newRow("row read is gone")
        << QStringList{u"127.0.0.1"_s} << QStringList{u"DELETE FROM server"_s}
        << u"no longer in it"_s;
    // The row read is deleted while a newer row exists, so a store that updated whichever row came
    // first would write the wrong one; it must fail instead.
    QTest::newRow("row read is gone, a later one is not taken for it")
        << QStringList{u"127.0.0.1"_s}
        << QStringList{u"INSERT INTO server (ip) VALUES ('10.0.0.2')"_s,
                       u"DELETE FROM server WHERE ip = '127.0.0.1'"_s}
        << u"no longer in it"_s;
    QTest::newRow("table is gone")
        << QStringList{u"127.0.0.1"_s} << QStringList{u"DROP TABLE server"_s} << u"server"_s;
    QTest::newRow("update refused")
        << QStringList{u"127.0.0.1"_s} << QStringList{refuse.arg(u"UPDATE"_s)}
        << u"settings are locked"_s;
    // Nothing to read, so the store has to insert, and the trigger refuses that insert.
    QTest::newRow("insert refused")
        << QStringList() << QStringList{refuse.arg(u"INSERT"_s)} << u"settings are locked"_s;
}

void tst_Client::settingsReportAWriteThatDidNotHappen()
{
    QFETCH(QStringList, before);
    QFETCH(QStringList, meanwhile);
    QFETCH(QString, reason);
    const QString path = mFolder->filePath(ClientSettings::fileName());
    QString error;
    // init() left one row; the empty case removes it so the store finds no row to update.
    if (before.isEmpty())
        QVERIFY2(execOn(path, {u"DELETE FROM server"_s}, &error), qPrintable(error));
    QVERIFY2(mSettings->open(path), qPrintable(mSettings->errorString()));
    // before.value(0) gives an empty string for an empty list, matching an empty table's read.
    QCOMPARE(mSettings->serverAddress(), std::optional<QString>(before.value(0)));

    QVERIFY2(execOn(path, meanwhile, &error), qPrintable(error));
    // A snapshot after the other program's changes, which the failed store must leave exactly as
    // it is.
    const QStringList stored = readIps(path);
    QVERIFY(!mSettings->storeServerAddress(u"10.0.0.9"_s));
    QVERIFY2(mSettings->errorString().contains(reason), qPrintable(mSettings->errorString()));
    QCOMPARE(readIps(path), stored);
}

void tst_Client::settingsNotOpenAreReported()
{
    // Never opened: reads give nullopt and writes fail, and each sets an error text.
    QCOMPARE(mSettings->serverAddress(), std::nullopt);
    QVERIFY(!mSettings->errorString().isEmpty());
    QVERIFY(!mSettings->storeServerAddress(u"10.0.0.9"_s));
    QVERIFY(!mSettings->errorString().isEmpty());

    // A failed open leaves nothing behind that a later read could take for settings.
    QVERIFY(!mSettings->open(mFolder->filePath(u"absent.mdb"_s)));
    QCOMPARE(mSettings->serverAddress(), std::nullopt);
    QVERIFY(!mSettings->storeServerAddress(u"10.0.0.9"_s));
    // An SQLite open would normally create a missing file; here the open is refused and no file
    // may appear.
    QVERIFY(!QFileInfo::exists(mFolder->filePath(u"absent.mdb"_s)));
}

void tst_Client::startReadsTheAddressAndConnects()
{
    QVERIFY(startConnected());
    QCOMPARE(mRemote->serverIP(), u"127.0.0.1"_s);
    QCOMPARE(mRemote->windowTitle(), u"Horaline Client"_s);
    QVERIFY(mRemote->isVisible());
    // Equal minimum and maximum sizes mean a fixed window, and the flag check rules out minimize
    // and maximize buttons.
    QCOMPARE(mRemote->minimumSize(), mRemote->maximumSize());
    QVERIFY(
        !(mRemote->windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
    QCOMPARE(label(u"Label2"_s), u"Employee ID"_s);
    QCOMPARE(label(u"Label3"_s), u"Name "_s);
    QCOMPARE(label(u"Label4"_s), u"Action "_s);
    QCOMPARE(label(u"Label5"_s), QString());
    QCOMPARE(label(u"Label6"_s), QString());
    // Typed IDs are masked in the entry box.
    QCOMPARE(text1()->echoMode(), QLineEdit::Password);
    // An employee types at once, without clicking into the box first.
    QVERIFY(QTest::qWaitForWindowActive(mRemote.get()));
    // Focus is checked only once the window is active, since only an active window holds the focus
    // widget.
    QCOMPARE(QApplication::focusWidget(), text1());
    QCOMPARE(mRemote->findChild<QPushButton *>(u"konek"_s)->toolTip(), u"Connect to Server"_s);
    QCOMPARE(mRemote->findChild<QPushButton *>(u"PushButton1"_s)->toolTip(),
             u"Close this Window"_s);
    // A picture on both buttons, bundled where the desktop has no icon theme.
    QVERIFY(!mRemote->findChild<QPushButton *>(u"konek"_s)->icon().pixmap(16, 16).isNull());
    QVERIFY(!mRemote->findChild<QPushButton *>(u"PushButton1"_s)->icon().pixmap(16, 16).isNull());
    // The running clock shows the terminal's date and time.
    QCOMPARE(label(u"Label1"_s), PunchPanel::dateTimeText(mClock.now()));
    // After the fake clock moves, QTRY waits for the window's own periodic refresh to show the new
    // time.
    mClock.set(2008, 3, 6, 18, 30, 0);
    QTRY_COMPARE(label(u"Label1"_s), PunchPanel::dateTimeText(mClock.now()));
    // A normal start shows no box at all.
    QVERIFY(mDialogs.boxes.isEmpty());
}

void tst_Client::missingSettingsEndTheClient_data()
{
    // withFile false means no file; true means a file whose only table is not server.
    QTest::addColumn<bool>("withFile");
    QTest::newRow("no client.mdb") << false;
    QTest::newRow("no table server") << true;
}

void tst_Client::missingSettingsEndTheClient()
{
    QFETCH(bool, withFile);
    // A folder of its own, without the file init() created.
    QTemporaryDir folder;
    const QString path = folder.filePath(ClientSettings::fileName());
    if (withFile) {
        {
            // The file is made through a throwaway connection that is removed before the client
            // starts.
            QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, u"other"_s);
            db.setDatabaseName(path);
            QVERIFY(db.open());
            QVERIFY(QSqlQuery(db).exec(u"CREATE TABLE other (ip TEXT)"_s));
        }
        QSqlDatabase::removeDatabase(u"other"_s);
    }
    mRemote
        = startClient(folder.path(), *mSettings, mDialogs, mClock, mServer->server.serverPort());
    // No window, and exactly one box saying why the client ended.
    QVERIFY(!mRemote);
    QCOMPARE(mDialogs.boxes.size(), 1);
    QCOMPARE(mDialogs.last(),
             (seam::Box{u"Could not open database ..."_s,
                        u"Connection Failed"_s,
                        seam::Icon::Exclamation,
                        seam::Buttons::Ok}));
    // A missing file stays missing.
    QCOMPARE(QFile::exists(path), withFile);
}

void tst_Client::sendsExactlyTheTypedBytes_data()
{
    // typed is put in the box key by key; sent is the exact bytes the server must get.
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QByteArray>("sent");
    QTest::newRow("digits") << u"1234"_s << QByteArray("1234");
    // Leading and trailing blanks are sent, not trimmed.
    QTest::newRow("blanks kept") << u" A12 "_s << QByteArray(" A12 ");
    // A letter beyond ASCII goes out as its single Latin-1 byte, not as UTF-8.
    QTest::newRow("Latin-1") << u"J\u00e9"_s << QByteArray("J\xe9");
}

void tst_Client::sendsExactlyTheTypedBytes()
{
    QFETCH(QString, typed);
    QFETCH(QByteArray, sent);
    QVERIFY(startConnected());
    // type() rather than keyClicks, so that letters beyond ASCII arrive as text.
    type(text1(), typed);
    QCOMPARE(text1()->text(), typed);
    QTest::keyClick(text1(), Qt::Key_Return);
    // Return empties the box at once, before any reply.
    QCOMPARE(text1()->text(), QString());
    QTRY_COMPARE(mServer->received, sent);
    // No line ending follows: the next thing the server gets is the next ID.
    enter(u"9"_s);
    // The second ID follows the first directly, so the server sees one unbroken stream.
    QTRY_COMPARE(mServer->received, sent + "9");
    QVERIFY(mDialogs.boxes.isEmpty());
}

void tst_Client::showsTheReply_data()
{
    // reply is written raw by the server; name and action are the expected Label5 and Label6;
    // boxText and boxTitle describe an expected information box, or are empty for none.
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("action"); // followed by the time when it signs in or out
    QTest::addColumn<QString>("boxText");
    QTest::addColumn<QString>("boxTitle");
    // The reply answers an ID sent; "CRA" comes unasked.
    QTest::addColumn<bool>("asked");
    const QString waiting = Remote::waitingText();

    // A three-letter kind followed by the name: RIN shows it as signed in and OUT as signed out,
    // each with the time appended.
    QTest::newRow("sign-in") << QByteArray("RINMaria Lopez") << u"Maria Lopez"_s
                             << u"Signed In at "_s << QString() << QString() << true;
    QTest::newRow("sign-out") << QByteArray("OUTMaria Lopez") << u"Maria Lopez"_s
                              << u"Signed Out at "_s << QString() << QString() << true;
    // A blank name is shown as given and a missing one leaves Label5 empty; the kind alone decides
    // the action.
    QTest::newRow("no names") << QByteArray("RIN ") << u" "_s << u"Signed In at "_s << QString()
                              << QString() << true;
    QTest::newRow("kind only") << QByteArray("OUT") << QString() << u"Signed Out at "_s << QString()
                               << QString() << true;
    QTest::newRow("Latin-1 name") << QByteArray("RINJos\xe9 N\xfa\xf1"
                                                "ez")
                                  << u"Jos\u00e9 N\u00fa\u00f1ez"_s << u"Signed In at "_s
                                  << QString() << QString() << true;
    // CRA is the only row sent without an ID asked for, and it shows only a box.
    QTest::newRow("accepted") << QByteArray("CRA") << QString() << QString()
                              << u"Connection Request Accepted"_s << u"Remote Connected"_s << false;
    QTest::newRow("not found") << QByteArray("NRF") << QString() << QString()
                               << u"No Record of That ID Found"_s << u"ID Not Found"_s << true;
    // The rest answer the ID but show nothing: the wait stays on screen until its timeout.
    QTest::newRow("CRA and a punch in one read") << QByteArray("CRARINMaria Lopez") << QString()
                                                 << waiting << QString() << QString() << true;
    // Several kinds in one read, lower-case kinds and unknown kinds are not taken as an answer, so
    // Label6 keeps the waiting text that ask() put there.
    QTest::newRow("NRF twice in one read")
        << QByteArray("NRFNRF") << QString() << waiting << QString() << QString() << true;
    QTest::newRow("other letter case")
        << QByteArray("rinMaria Lopez") << QString() << waiting << QString() << QString() << true;
    QTest::newRow("unknown kind") << QByteArray("XYZ") << QString() << waiting << QString()
                                  << QString() << true;
}

void tst_Client::showsTheReply()
{
    QFETCH(QByteArray, reply);
    QFETCH(QString, name);
    QFETCH(QString, action);
    QFETCH(QString, boxText);
    QFETCH(QString, boxTitle);
    QFETCH(bool, asked);

    QVERIFY(startConnected());
    // ask() sends an ID first, so the reply has a punch to answer and Label6 holds the waiting
    // text.
    if (asked)
        QVERIFY(ask());
    // The spy on the client socket tells when the reply has arrived.
    QSignalSpy arrived(mRemote->socket(), &QTcpSocket::readyRead);
    mServer->connection->write(reply);
    // The window's own handler runs before the spy sees the signal.
    QTRY_VERIFY(!arrived.isEmpty());
    // Nothing left unread: the window took the whole reply at once, even in the rows it ignores.
    QCOMPARE(mRemote->socket()->bytesAvailable(), 0);

    QCOMPARE(label(u"Label5"_s), name);
    // Plain replies carry no time, so the appended time is expected to match the fake clock's
    // 07:05:00; the contains check guards against a time format that leaves it out.
    const QString time = PunchPanel::timeText(QTime(7, 5, 0));
    QVERIFY(time.contains(u"7:05"_s));
    // Only actions ending in "at " get the time, so "Signed In at " must read as that text
    // followed by the time, while the waiting text and empty actions are compared as they are.
    const bool timed = action.endsWith(u"at "_s);
    QCOMPARE(label(u"Label6"_s), timed ? action + time : action);
    if (boxText.isEmpty()) {
        QCOMPARE(mDialogs.boxes.size(), 0);
    } else {
        QCOMPARE(mDialogs.boxes.size(), 1);
        QCOMPARE(mDialogs.last(),
                 (seam::Box{boxText, boxTitle, seam::Icon::Information, seam::Buttons::Ok}));
    }
}

void tst_Client::sendAfterTheServerClosedIsRefused()
{
    QVERIFY(startConnected());
    // Not back before this test is done.
    mRemote->setRetryDelays(60000, 60000);
    QVERIFY(ask());
    mServer->connection->write("RINMaria Lopez");
    QTRY_COMPARE(label(u"Label5"_s), u"Maria Lopez"_s);
    // A graceful close from the server's end; the sixty-second retries set above keep the client
    // unconnected afterwards, and the close must count as a state, not an error.
    mServer->connection->disconnectFromHost();
    QTRY_COMPARE(mRemote->socket()->state(), QAbstractSocket::UnconnectedState);
    QVERIFY(mDialogs.boxes.isEmpty()); // a close is no error
    QCOMPARE(label(u"Status"_s), Remote::notConnectedText());

    // Typing while unconnected is refused with a box instead of being sent or kept.
    enter(u"A12"_s);
    QCOMPARE(mDialogs.boxes.size(), 1);
    QCOMPARE(mDialogs.last(),
             (seam::Box{u"Unable to Reach Server! Please Make Sure They're Connected."_s,
                        u"Error In Connection"_s,
                        seam::Icon::Exclamation,
                        seam::Buttons::Ok}));
    // Emptied, so that the next employee does not type after it unseen.
    QCOMPARE(text1()->text(), QString());
    // The last reply stays on screen.
    QCOMPARE(label(u"Label5"_s), u"Maria Lopez"_s);
}

void tst_Client::unreachableServerAtStart()
{
    // The same freed-port trick as startDisconnected, done here so that the status tooltip can be
    // checked.
    quint16 closedPort = 0;
    {
        QTcpServer gone;
        QVERIFY(gone.listen(QHostAddress::LocalHost, 0));
        closedPort = gone.serverPort();
    }
    mRemote = startClient(mFolder->path(), *mSettings, mDialogs, mClock, closedPort);
    QVERIFY(mRemote);
    mRemote->setRetryDelays(60000, 60000);
    // Said in the window, not in a box; the socket layer's reason beside it.
    QTRY_COMPARE(label(u"Status"_s), Remote::notConnectedText());
    // The tooltip carries the socket error as its number and text, and a refused connection gives
    // the code checked here.
    const QString reason = mRemote->findChild<QLabel *>(u"Status"_s)->toolTip();
    QVERIFY2(
        reason.startsWith(u"Socket Error %1: "_s.arg(int(QAbstractSocket::ConnectionRefusedError))),
        qPrintable(reason));
    // Requires some reason text after the code, measured against a prefix that has a one-digit
    // code.
    QVERIFY(reason.size() > u"Socket Error 0: "_s.size());
    QVERIFY(mDialogs.boxes.isEmpty());
    QVERIFY(mRemote->isVisible());

    enter(u"1234"_s);
    QCOMPARE(mDialogs.boxes.size(), 1);
    QCOMPARE(mDialogs.last().text,
             u"Unable to Reach Server! Please Make Sure They're Connected."_s);
    QCOMPARE(text1()->text(), QString());
}

void tst_Client::emptyServerTableThenAnAddress()
{
    // The server table is emptied on a separate connection that is removed before the client
    // starts.
    const QString path = mFolder->filePath(ClientSettings::fileName());
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, u"empty"_s);
        db.setDatabaseName(path);
        QVERIFY(db.open());
        QVERIFY(QSqlQuery(db).exec(u"DELETE FROM server"_s));
    }
    QSqlDatabase::removeDatabase(u"empty"_s);

    // No row is an empty address: the window opens and the connection attempt says it failed.
    mRemote
        = startClient(mFolder->path(), *mSettings, mDialogs, mClock, mServer->server.serverPort());
    // An empty table gives an empty address, yet the client still opens the window and tries it;
    // the attempt fails without ever reaching the test server.
    QVERIFY(mRemote);
    QCOMPARE(mRemote->serverIP(), QString());
    QTRY_COMPARE(label(u"Status"_s), Remote::notConnectedText());
    QVERIFY2(mRemote->findChild<QLabel *>(u"Status"_s)->toolTip().startsWith(u"Socket Error "_s),
             qPrintable(mRemote->findChild<QLabel *>(u"Status"_s)->toolTip()));
    QVERIFY(mDialogs.boxes.isEmpty());
    QVERIFY(mRemote->isVisible());
    QVERIFY(!mServer->connection);

    // The address typed is kept in a first row for the next start.
    QSignalSpy ended(mRemote.get(), &Remote::programEnd);
    // The fake input dialog answers the next prompt with this address.
    mDialogs.inputs << std::optional<QString>(u"127.0.0.1"_s);
    // The connect button can be clicked because the client is not connected.
    QTest::mouseClick(mRemote->findChild<QPushButton *>(u"konek"_s), Qt::LeftButton);
    QCOMPARE(mDialogs.boxes.size(), 1);
    QCOMPARE(mDialogs.last(),
             (seam::Box{u"The System Needs to be Restarted"_s,
                        u"Closing Client"_s,
                        seam::Icon::Information,
                        seam::Buttons::Ok}));
    // programEnd fires once, after the restart box, telling the caller to end the client.
    QCOMPARE(ended.size(), 1);
    QCOMPARE(readIp(path), u"127.0.0.1"_s);

    // A new ClientSettings reads the file again, as a restart would, and now reaches the test
    // server.
    mRemote.reset();
    mSettings = std::make_unique<ClientSettings>();
    QVERIFY(startConnected());
    QCOMPARE(mRemote->serverIP(), u"127.0.0.1"_s);
}

void tst_Client::connectButtonLeavesSettingsOnCancel_data()
{
    // nullopt stands for Cancel and an empty string for OK with nothing typed; both must leave the
    // settings alone.
    QTest::addColumn<std::optional<QString>>("answer");
    QTest::newRow("cancel") << std::optional<QString>();
    QTest::newRow("empty") << std::optional<QString>(QString());
}

void tst_Client::connectButtonLeavesSettingsOnCancel()
{
    QFETCH(std::optional<QString>, answer);
    QVERIFY(startDisconnected());
    const QString path = mFolder->filePath(ClientSettings::fileName());
    // The whole file is read byte for byte, so any write shows up, even one that keeps the same
    // address.
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray before = file.readAll();
    file.close();

    QSignalSpy ended(mRemote.get(), &Remote::programEnd);
    mDialogs.inputs << answer;
    QTest::mouseClick(mRemote->findChild<QPushButton *>(u"konek"_s), Qt::LeftButton);
    QCOMPARE(mDialogs.inputPrompts, QStringList{u"Please Enter the Server's IP Address"_s});
    QCOMPARE(mDialogs.inputTitles, QStringList{u"Connect to Remote Server"_s});

    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), before);
    QCOMPARE(readIp(path), u"127.0.0.1"_s);
    QVERIFY(mDialogs.boxes.isEmpty());
    QCOMPARE(ended.size(), 0);
    QVERIFY(mRemote->isVisible());
    // The window stays up with the button usable for another try.
    QVERIFY(mRemote->findChild<QPushButton *>(u"konek"_s)->isEnabled());
}

void tst_Client::connectButtonStoresTheAddressAndEnds()
{
    QVERIFY(startDisconnected());
    QSignalSpy ended(mRemote.get(), &Remote::programEnd);
    // A non-local address: after the restart, only the address read is checked, not a connection.
    mDialogs.inputs << std::optional<QString>(u"192.168.1.20"_s);
    QTest::mouseClick(mRemote->findChild<QPushButton *>(u"konek"_s), Qt::LeftButton);

    QCOMPARE(readIp(mFolder->filePath(ClientSettings::fileName())), u"192.168.1.20"_s);
    QCOMPARE(mDialogs.boxes.size(), 1);
    QCOMPARE(mDialogs.last(),
             (seam::Box{u"The System Needs to be Restarted"_s,
                        u"Closing Client"_s,
                        seam::Icon::Information,
                        seam::Buttons::Ok}));
    QCOMPARE(ended.size(), 1);
    // The window hides itself when the client ends.
    QVERIFY(!mRemote->isVisible());

    // The next start uses the new address.
    mRemote.reset();
    mSettings = std::make_unique<ClientSettings>();
    mRemote
        = startClient(mFolder->path(), *mSettings, mDialogs, mClock, mServer->server.serverPort());
    QVERIFY(mRemote);
    QCOMPARE(mRemote->serverIP(), u"192.168.1.20"_s);
}

void tst_Client::installedTerminalStoresTheAddressInTheUsersCopy()
{
    // A terminal under /usr never uses its own folder, whatever it holds.
    Locations installed;
    // A program folder under /usr counts as installed and sends settings to the per-user config
    // folder; any other program folder is used as it is.
    installed.programFolder = u"/usr/lib/horaline"_s;
    installed.configFolder = mFolder->filePath(u"home/.config/horaline"_s);
    QCOMPARE(ClientSettings::folder(installed), installed.configFolder);
    Locations portable = installed;
    portable.programFolder = mFolder->path();
    QCOMPARE(ClientSettings::folder(portable), mFolder->path());

    // The installed file (here the one init() made) is copied for this user alone...
    const QString userFolder = mFolder->filePath(u"home/.config/horaline"_s);
    // userCopy copies the installed settings into the user's folder and returns that folder as the
    // one to use.
    QCOMPARE(ClientSettings::userCopy(mFolder->path(), userFolder), userFolder);
    const QString copy = QDir(userFolder).filePath(ClientSettings::fileName());
    QCOMPARE(readIp(copy), u"127.0.0.1"_s);
    // Every group and other permission bit, none of which may be set on either the copied file or
    // its folder.
    const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup
                                            | QFileDevice::ExeGroup | QFileDevice::ReadOther
                                            | QFileDevice::WriteOther | QFileDevice::ExeOther;
    QCOMPARE(QFile::permissions(copy) & others, QFileDevice::Permissions());
    QCOMPARE(QFile::permissions(userFolder) & others, QFileDevice::Permissions());

    // ...and a new address goes into that copy, leaving the installed file as it was.
    mServer.reset();
    // With the test server gone, the terminal started on port 1 stays unconnected, so its connect
    // button is usable.
    mRemote = startClient(userFolder, *mSettings, mDialogs, mClock, 1);
    QVERIFY(mRemote);
    mRemote->setRetryDelays(60000, 60000);
    QTRY_COMPARE(label(u"Status"_s), Remote::notConnectedText());
    mDialogs.inputs << std::optional<QString>(u"192.168.1.20"_s);
    QTest::mouseClick(mRemote->findChild<QPushButton *>(u"konek"_s), Qt::LeftButton);
    QCOMPARE(readIp(copy), u"192.168.1.20"_s);
    QCOMPARE(readIp(mFolder->filePath(ClientSettings::fileName())), u"127.0.0.1"_s);
    mRemote.reset();
    mSettings = std::make_unique<ClientSettings>();

    // The user's copy is never replaced by the installed one again.
    QCOMPARE(ClientSettings::userCopy(mFolder->path(), userFolder), userFolder);
    // A second call while a copy exists keeps the user's address and leaves no temporary .new file
    // behind.
    QCOMPARE(readIp(copy), u"192.168.1.20"_s);
    QVERIFY(!QFileInfo::exists(copy + u".new"_s));

    // With no installed file, nothing is made and the start reports the missing settings.
    const QString otherUser = mFolder->filePath(u"other/.config/horaline"_s);
    // Without an installed file, the folder path is still returned but no file is made, and
    // startClient then fails as it does for missing settings.
    QCOMPARE(ClientSettings::userCopy(mFolder->filePath(u"absent"_s), otherUser), otherUser);
    QVERIFY(!QFileInfo::exists(QDir(otherUser).filePath(ClientSettings::fileName())));
    QVERIFY(!startClient(otherUser, *mSettings, mDialogs, mClock, 1));
}

void tst_Client::closeButtonAsksFirst()
{
    QVERIFY(startConnected());
    // The close button is PushButton1, and the same question box is expected every time.
    auto *close = mRemote->findChild<QPushButton *>(u"PushButton1"_s);
    const seam::Box question{u"Are You Sure to Exit Horaline"_s,
                             u"You're About to Close Horaline Client"_s,
                             seam::Icon::Question,
                             seam::Buttons::YesNo};

    // Answers are queued for the fake dialogs in the order the boxes ask: No keeps the window,
    // then Yes closes it.
    mDialogs.answers << seam::Answer::No;
    QTest::mouseClick(close, Qt::LeftButton);
    QCOMPARE(mDialogs.boxes.size(), 1);
    QCOMPARE(mDialogs.last(), question);
    QVERIFY(mRemote->isVisible());

    mDialogs.answers << seam::Answer::Yes;
    QTest::mouseClick(close, Qt::LeftButton);
    QCOMPARE(mDialogs.boxes.size(), 2);
    QCOMPARE(mDialogs.last(), question);
    QVERIFY(!mRemote->isVisible());
}

void tst_Client::sentIdClearsTheLastLineAndWaits()
{
    QVERIFY(startConnected());
    QVERIFY(ask("A12"));
    mServer->connection->write("RINMaria Lopez");
    QTRY_COMPARE(label(u"Label5"_s), u"Maria Lopez"_s);

    // After a shown reply, a new ID empties Label5 and puts the waiting text in Label6 at once.
    enter(u"B1"_s);
    QCOMPARE(label(u"Label5"_s), QString());
    QCOMPARE(label(u"Label6"_s), Remote::waitingText());
    // Both IDs back to back, with no separator.
    QTRY_COMPARE(mServer->received, QByteArray("A12B1"));
    mServer->connection->write("OUTAna Cruz");
    QTRY_COMPARE(label(u"Label5"_s), u"Ana Cruz"_s);
    QCOMPARE(label(u"Label6"_s), u"Signed Out at "_s + PunchPanel::timeText(QTime(7, 5, 0)));

    // "NRF" ends the wait too, with its box.
    enter(u"B2"_s);
    // NRF answers the waiting punch: its box appears and Label6 is cleared.
    QCOMPARE(label(u"Label6"_s), Remote::waitingText());
    mServer->connection->write("NRF");
    QTRY_COMPARE(mDialogs.boxes.size(), 1);
    QCOMPARE(label(u"Label6"_s), QString());
    QCOMPARE(mDialogs.last().title, u"ID Not Found"_s);
}

void tst_Client::noReplyIsReportedAsNotConfirmed()
{
    QVERIFY(startConnected());
    // A 100 ms reply timeout lets the unanswered punch run out quickly.
    mRemote->setReplyTimeout(100);
    QVERIFY(ask("A12"));
    mServer->connection->write("RINMaria Lopez");
    QTRY_COMPARE(label(u"Label5"_s), u"Maria Lopez"_s);

    // The server says nothing, as for a full day.
    enter(u"A12"_s);
    // The same ID entered again, which the server never answers.
    QTRY_COMPARE(mDialogs.boxes.size(), 1);
    QCOMPARE(mDialogs.last(),
             (seam::Box{u"The server did not confirm the punch. It may not have been recorded; "
                        "please tell a supervisor."_s,
                        u"Punch Not Confirmed"_s,
                        seam::Icon::Exclamation,
                        seam::Buttons::Ok}));
    QCOMPARE(label(u"Label5"_s), QString());
    QCOMPARE(label(u"Label6"_s), Remote::notConfirmedText());
    // The unanswered ID is not sent again: the server holds the two IDs and nothing more.
    QCOMPARE(mServer->received, QByteArray("A12A12"));

    // The next punch is served as usual.
    enter(u"A12"_s);
    // The next punch is sent and its answer shown, so the timeout left no wait behind.
    QTRY_COMPARE(mServer->received, QByteArray("A12A12A12"));
    mServer->connection->write("OUTMaria Lopez");
    QTRY_COMPARE(label(u"Label6"_s), u"Signed Out at "_s + PunchPanel::timeText(QTime(7, 5, 0)));
}

void tst_Client::dropWhileWaitingIsReportedAsNotConfirmed()
{
    QVERIFY(startConnected());
    // Slow retries keep the client from reconnecting before the checks.
    mRemote->setRetryDelays(60000, 60000);
    enter(u"A12"_s);
    QTRY_COMPARE(mServer->received, QByteArray("A12"));
    // abort resets the connection while the punch waits for its reply, which must end that wait as
    // not confirmed, with its box.
    mServer->connection->abort();
    QTRY_COMPARE(label(u"Label6"_s), Remote::notConfirmedText());
    QCOMPARE(mDialogs.last().title, u"Punch Not Confirmed"_s);
    QCOMPARE(label(u"Status"_s), Remote::notConnectedText());
}

void tst_Client::informationBoxClosesOnTheNextKey()
{
    // The fake dialogs keep information boxes open until the client closes them, so pendingCount
    // counts the boxes still showing.
    mDialogs.holdOpenBoxes = true;
    QVERIFY(startConnected());
    QVERIFY(ask());
    mServer->connection->write("NRF");
    QTRY_COMPARE(mDialogs.pendingCount(), 1);
    QCOMPARE(mDialogs.last().title, u"ID Not Found"_s);
    // The next employee starts typing: the box goes and the typing lands in the box.
    type(text1(), u"7"_s);
    // The first key closed the box by code and still went into the entry box.
    QCOMPARE(mDialogs.pendingCount(), 0);
    QCOMPARE(mDialogs.closedByCode, 1);
    QCOMPARE(text1()->text(), u"7"_s);

    // A new box replaces the one open: they never pile up.
    text1()->clear();
    // Without the clear above, the leftover 7 would be sent with the ID and ask() would see one
    // byte too many.
    QVERIFY(ask());
    mServer->connection->write("NRF");
    QTRY_COMPARE(mDialogs.pendingCount(), 1);
    // CRA arrives while the NRF box is open; boxes.size() counts every box shown, three so far,
    // while only one is still open, so the earlier one was closed.
    mServer->connection->write("CRA");
    QTRY_COMPARE(mDialogs.boxes.size(), 3);
    QCOMPARE(mDialogs.pendingCount(), 1);
    QCOMPARE(mDialogs.last().title, u"Remote Connected"_s);
}

void tst_Client::informationBoxClosesByItself()
{
    mDialogs.holdOpenBoxes = true;
    QVERIFY(startConnected());
    // A 50 ms box timeout: the box is closed by code with no key pressed.
    mRemote->setBoxTimeout(50);
    QVERIFY(ask());
    mServer->connection->write("NRF");
    QTRY_COMPARE(mDialogs.boxes.size(), 1);
    QTRY_COMPARE(mDialogs.pendingCount(), 0);
    QCOMPARE(mDialogs.closedByCode, 1);
}

void tst_Client::reconnectsWhenTheServerComesBack()
{
    QVERIFY(startConnected());
    // Retries start at 20 ms and grow to at most 200 ms, so the client finds the restarted server
    // quickly.
    mRemote->setRetryDelays(20, 200);
    // CRA gives the one box counted before the server goes.
    mServer->connection->write("CRA");
    QTRY_COMPARE(mDialogs.boxes.size(), 1);
    const quint16 port = mServer->server.serverPort();

    // The server goes away...
    mServer.reset();
    // Destroying the server closed its listener and the accepted connection, which the client sees
    // as a drop.
    QTRY_COMPARE(label(u"Status"_s), Remote::notConnectedText());
    // ... and comes back on the same port.
    mServer = std::make_unique<TestServer>(port);
    // Listening again on the same port, which the client's retries reach without any action.
    QVERIFY(mServer->server.isListening());
    QTRY_VERIFY(mServer->connection);
    QTRY_COMPARE(mRemote->socket()->state(), QAbstractSocket::ConnectedState);
    // The status text is cleared once the client is connected.
    QCOMPARE(label(u"Status"_s), QString());
    mServer->connection->write("CRA");
    QTRY_COMPARE(mDialogs.boxes.size(), 2);
    QCOMPARE(mDialogs.last(),
             (seam::Box{u"Connection Request Accepted"_s,
                        u"Remote Connected"_s,
                        seam::Icon::Information,
                        seam::Buttons::Ok}));
    enter(u"A12"_s);
    QTRY_COMPARE(mServer->received, QByteArray("A12"));
}

void tst_Client::idTypedWhileDisconnectedIsNeverSentLater()
{
    QVERIFY(startConnected());
    mRemote->setRetryDelays(20, 200);
    const quint16 port = mServer->server.serverPort();
    mServer.reset();
    QTRY_COMPARE(label(u"Status"_s), Remote::notConnectedText());

    enter(u"A12"_s);
    // Refused with the unreachable box, not held for later.
    QCOMPARE(mDialogs.last().text,
             u"Unable to Reach Server! Please Make Sure They're Connected."_s);

    mServer = std::make_unique<TestServer>(port);
    QTRY_COMPARE(mRemote->socket()->state(), QAbstractSocket::ConnectedState);
    QTRY_VERIFY(mServer->connection);
    // The first thing the server gets is what is typed now.
    text1()->clear();
    // The box is cleared above, so that only what is typed now can be sent.
    enter(u"B7"_s);
    // Exactly B7: the ID refused while unconnected never went out.
    QTRY_COMPARE(mServer->received, QByteArray("B7"));
}

void tst_Client::retryWaitGrowsToTheLongestAndStartsAgainWhenConnected()
{
    quint16 port = 0;
    {
        QTcpServer gone;
        QVERIFY(gone.listen(QHostAddress::LocalHost, 0));
        port = gone.serverPort();
    }
    mRemote = startClient(mFolder->path(), *mSettings, mDialogs, mClock, port);
    QVERIFY(mRemote);
    // The wait starts at 10 ms and doubles after each failed attempt up to 80 ms.
    mRemote->setRetryDelays(10, 80);
    // The delay is sampled by polling and each change is recorded: 10, then 20, 40 and 80, where
    // it stops growing.
    QList<int> waits{mRemote->retryDelay()};
    QVERIFY(QTest::qWaitFor(
        [&] {
            if (waits.last() != mRemote->retryDelay())
                waits << mRemote->retryDelay();
            // Done once the longest delay is reached with at least four values seen.
            return mRemote->retryDelay() == 80 && waits.size() >= 4;
        },
        10000));
    QCOMPARE(waits, (QList<int>{10, 20, 40, 80}));

    // A server on the freed port lets the next retry succeed, after which the delay is back at its
    // first value.
    mServer = std::make_unique<TestServer>(port);
    QTRY_COMPARE(mRemote->socket()->state(), QAbstractSocket::ConnectedState);
    QCOMPARE(mRemote->retryDelay(), 10);
}

void tst_Client::replyWithNoPunchWaitingIsIgnored()
{
    QVERIFY(startConnected());
    // The window size before the unasked replies below, a sign-in, a not-found and a sign-out
    // whose name is markup, none of which may resize it.
    const QSize before = mRemote->size();
    // Whatever a server sends that answers no ID is not shown: no name, no box.
    for (const QByteArray &unasked : {QByteArray("RINMaria Lopez"),
                                      QByteArray("NRF"),
                                      QByteArray("OUT<img src=x width=20000 height=20000>")}) {
        QSignalSpy arrived(mRemote->socket(), &QTcpSocket::readyRead);
        mServer->connection->write(unasked);
        QTRY_VERIFY(!arrived.isEmpty());
        QCOMPARE(label(u"Label5"_s), QString());
        QCOMPARE(label(u"Label6"_s), QString());
        QVERIFY(mDialogs.boxes.isEmpty());
    }
    QCOMPARE(mRemote->size(), before);

    // An ID sent is answered as usual, and one reply answers it only once.
    QVERIFY(ask());
    mServer->connection->write("RINAna Cruz");
    QTRY_COMPARE(label(u"Label5"_s), u"Ana Cruz"_s);
    QSignalSpy arrived(mRemote->socket(), &QTcpSocket::readyRead);
    mServer->connection->write("NRF");
    QTRY_VERIFY(!arrived.isEmpty());
    QVERIFY(mDialogs.boxes.isEmpty());
    QCOMPARE(label(u"Label5"_s), u"Ana Cruz"_s);
}

void tst_Client::longNameIsCutAndElidedWithoutGrowingTheWindow_data()
{
    // Names that would stretch the label: 20000 bytes, repeated markup, and control characters.
    QTest::addColumn<QByteArray>("name");
    QTest::newRow("very long") << QByteArray(20000, 'W');
    QTest::newRow("markup")
        << QByteArray("<img src=x width=20000 height=20000> <b>Big</b> ").repeated(20);
    QTest::newRow("line breaks") << QByteArray("Maria\r\nLopez\n\n\n\tNunez");
}

void tst_Client::longNameIsCutAndElidedWithoutGrowingTheWindow()
{
    QFETCH(QByteArray, name);
    QVERIFY(startConnected());
    QVERIFY(ask());
    mServer->connection->write("RINMaria Lopez");
    QTRY_COMPARE(label(u"Label5"_s), u"Maria Lopez"_s);
    // Lets layout settle, so size and size hint are measured after the first name is laid out.
    QCoreApplication::processEvents();
    const QSize before = mRemote->size();
    auto *shown = mRemote->findChild<QLabel *>(u"Label5"_s);
    // One line's height, which the long name must not exceed.
    const int lineHeight = shown->sizeHint().height();
    // A short name shows whole, with no tooltip.
    QCOMPARE(shown->toolTip(), QString());

    QVERIFY(ask());
    mServer->connection->write("OUT" + name);
    // The action text appearing shows the reply was handled; only its start is compared.
    QTRY_COMPARE(label(u"Label6"_s).left(13), u"Signed Out at"_s);
    QCoreApplication::processEvents();
    QCOMPARE(mRemote->size(), before);
    QCOMPARE(shown->sizeHint().height(), lineHeight);
    // Plain text, so markup in a name is shown as characters and never rendered.
    QCOMPARE(shown->textFormat(), Qt::PlainText);

    auto *panel = mRemote->findChild<PunchPanel *>();
    QVERIFY(panel);
    // The expected stored name: the first NameLengthLimit bytes read as Latin-1, with each
    // carriage return, line feed and tab turned into a space.
    QString kept = QString::fromLatin1(name.left(Remote::NameLengthLimit));
    kept.replace(u'\r', u' ').replace(u'\n', u' ').replace(u'\t', u' ');
    QCOMPARE(panel->name(), kept);
    // The raw length decides: names over 30 bytes are elided, while the line-break row, 21 bytes,
    // takes the else branch and must show whole.
    if (name.size() > 30) {
        // Cut short on screen, whole in the tool tip, which shows it as text.
        QVERIFY2(shown->text().endsWith(u'\u2026'), qPrintable(shown->text()));
        // What is shown before the ellipsis must be the start of the kept name.
        QVERIFY(kept.startsWith(shown->text().chopped(1)));
        // The tooltip holds the full kept name HTML-escaped, so the markup row appears there as
        // text too.
        QVERIFY(shown->toolTip().contains(kept.toHtmlEscaped()));
    } else {
        QCOMPARE(shown->text(), kept);
    }
}

void tst_Client::lastPunchLineClearsAfterAWhile()
{
    QVERIFY(startConnected());
    // A 50 ms line timeout, so both labels clear soon after the reply.
    mRemote->setLineTimeout(50);
    QVERIFY(ask());
    mServer->connection->write("RINMaria Lopez");
    QTRY_COMPARE(label(u"Label5"_s), u"Maria Lopez"_s);
    QTRY_COMPARE(label(u"Label5"_s), QString());
    QCOMPARE(label(u"Label6"_s), QString());

    // A punch that waits for its reply is never cleared before the reply comes.
    mRemote->setReplyTimeout(60000);
    // A long reply timeout is set above, so only the line timeout could clear this wait.
    QVERIFY(ask());
    // Four line timeouts pass while the punch waits, and yet the waiting text stays.
    QTest::qWait(200);
    QCOMPARE(label(u"Label6"_s), Remote::waitingText());
    mServer->connection->write("OUTMaria Lopez");
    QTRY_COMPARE(label(u"Label5"_s), u"Maria Lopez"_s);
    // After the reply is shown, the line timeout clears it as before.
    QTRY_COMPARE(label(u"Label6"_s), QString());
}

void tst_Client::connectButtonIsGreyedWhileConnected()
{
    QVERIFY(startConnected());
    // Slow retries so that the disconnect below leaves the client unconnected.
    mRemote->setRetryDelays(60000, 60000);
    auto *konek = mRemote->findChild<QPushButton *>(u"konek"_s);
    // Disabled while connected, so a click opens no prompt.
    QVERIFY(!konek->isEnabled());
    QTest::mouseClick(konek, Qt::LeftButton);
    QVERIFY(mDialogs.inputPrompts.isEmpty());

    // Without a server it is the way to give the terminal another one.
    mServer->connection->disconnectFromHost();
    QTRY_COMPARE(label(u"Status"_s), Remote::notConnectedText());
    QVERIFY(konek->isEnabled());
    // The queued Cancel answers the prompt without changing the settings.
    mDialogs.inputs << std::optional<QString>();
    QTest::mouseClick(konek, Qt::LeftButton);
    QCOMPARE(mDialogs.inputPrompts, QStringList{u"Please Enter the Server's IP Address"_s});
}

bool tst_Client::startJournal(bool online)
{
    // Each start gets a new journal object, while the file it opens in the folder persists between
    // starts.
    mJournal = std::make_unique<ClientJournal>();
    quint16 port = mServer->server.serverPort();
    if (!online) {
        // Offline uses a freed port, as startDisconnected does.
        QTcpServer gone;
        if (!gone.listen(QHostAddress::LocalHost, 0))
            return false;
        port = gone.serverPort();
    }
    mRemote = startClient(mFolder->path(), *mSettings, mDialogs, mClock, port, mJournal.get());
    // A journal that did not open fails the start just as a missing window does.
    if (!mRemote || !mJournal->isOpen())
        return false;
    if (!online) {
        mRemote->setRetryDelays(60000, 60000);
        return QTest::qWaitFor([this] { return label(u"Status"_s) == Remote::notConnectedText(); });
    }
    if (!QTest::qWaitFor([this] { return mServer->connection != nullptr; }))
        return false;
    // CRA prompts the journal terminal to announce itself, and the announcement must be the first
    // and only bytes received.
    mServer->connection->write("CRA");
    // The expected bytes are built from the journal's own terminal ID and name.
    const QByteArray hello
        = JournalProtocol::announcement({mJournal->terminalId(), mJournal->terminalName()});
    if (!QTest::qWaitFor([&] { return mServer->received == hello; }))
        return false;
    // Cleared, so that later line reads start after the announcement.
    mServer->received.clear();
    // A server time 30 s after the fake clock's 07:05:00, the offset that later tests expect.
    mServer->connection->write(JournalProtocol::welcome(
        QDateTime(QDate(2008, 3, 5), QTime(7, 5, 30)).toMSecsSinceEpoch()));
    // journalForm turns true once the client has taken the welcome; until then the test cannot
    // send journal lines.
    return QTest::qWaitFor([this] { return mRemote->journalForm(); });
}

void tst_Client::journalTerminalAnnouncesAndPunchesAsEver()
{
    QVERIFY(startJournal());
    // The server's clock is 30 s ahead: measured at once, and shown.
    QCOMPARE(mRemote->serverOffsetMs(), 30000);
    // 30000 is the welcome's 07:05:30 minus the fake clock's 07:05:00, and the label shows the
    // terminal time moved by that offset.
    QCOMPARE(label(u"ServerTime"_s), u"Server time "_s + PunchPanel::timeText(QTime(7, 5, 30)));
    QCOMPARE(mDialogs.last().title, u"Remote Connected"_s);

    enter(u"A12"_s);
    QCOMPARE(text1()->text(), QString());
    QCOMPARE(label(u"Label6"_s), Remote::waitingText());
    // The punch goes out as one tab-separated line.
    const QList<QByteArray> lines = waitLines(1);
    QCOMPARE(lines.size(), 1);
    // The fields are kind, punch ID, sequence, employee ID, terminal time in ms since the epoch,
    // and the offset measured on the welcome.
    const QList<QByteArray> fields = JournalProtocol::fields(lines[0]);
    QCOMPARE(fields.value(0), "PUNCH");
    QVERIFY(JournalProtocol::isId(QString::fromLatin1(fields.value(1))));
    QCOMPARE(fields.value(2), "1");
    QCOMPARE(fields.value(3), "A12");
    QCOMPARE(fields.value(4), QByteArray::number(mClock.now().toMSecsSinceEpoch()));
    QCOMPARE(fields.value(5), "30000");
    // In the journal until the server has it; then the answer as ever.
    QCOMPARE(mJournal->count(), 1);
    // The ack names the punch by its ID; the answer is then shown as a plain reply is, and the
    // journal empties.
    acknowledge(lines[0], u"RIN"_s, u"Maria Lopez"_s);
    QTRY_COMPARE(label(u"Label5"_s), u"Maria Lopez"_s);
    QCOMPARE(label(u"Label6"_s), u"Signed In at "_s + PunchPanel::timeText(QTime(7, 5, 0)));
    QCOMPARE(mJournal->count(), 0);
    QCOMPARE(label(u"Waiting"_s), QString());

    // "NRF" keeps its box.
    enter(u"B7"_s);
    const QList<QByteArray> unknown = waitLines(1);
    QCOMPARE(unknown.size(), 1);
    acknowledge(unknown[0], u"NRF"_s);
    QTRY_COMPARE(mDialogs.last().title, u"ID Not Found"_s);
    QCOMPARE(mJournal->count(), 0);

    // The clock is asked again now and then.
    mRemote->setTimeCheckInterval(20);
    // A 20 ms interval makes the terminal ask for the time soon; waitLines left the buffer empty,
    // so the request is the first thing in it.
    QTRY_VERIFY(mServer->received.startsWith("TIME\n"));
    mServer->connection->write(
        JournalProtocol::time(QDateTime(QDate(2008, 3, 5), QTime(7, 4, 0)).toMSecsSinceEpoch()));
    // The new offset is 07:04:00 minus 07:05:00, that is −60000 ms.
    QTRY_COMPARE(mRemote->serverOffsetMs(), -60000);
}

void tst_Client::offlinePunchesAreRecordedThenSentOldestFirst()
{
    QVERIFY(startJournal(false));
    const quint16 port = mServer->server.serverPort();
    // Two punches while offline, the second after the clock moves to 08:02.
    enter(u"A12"_s);
    mClock.set(2008, 3, 5, 8, 2, 0);
    enter(u"B7"_s);
    // Said in the window, no box; and how many wait.
    QVERIFY(mDialogs.boxes.isEmpty());
    QCOMPARE(label(u"Label5"_s), QString());
    // Offline punches are confirmed as recorded with the clock's time, and Waiting counts them,
    // with the plural for two.
    QCOMPARE(label(u"Label6"_s),
             u"Recorded at 08:02 \u2014 will be sent when the server is back"_s);
    QCOMPARE(label(u"Waiting"_s), u"2 punches waiting to be sent"_s);
    QCOMPARE(text1()->text(), QString());
    QCOMPARE(mJournal->count(), 2);

    // The server is back (here: the terminal is pointed at it and started again).
    mRemote.reset();
    mJournal.reset();
    mSettings = std::make_unique<ClientSettings>();
    Q_UNUSED(port);
    // A fresh window and journal, started online; the journal file in mFolder still holds both
    // punches.
    QVERIFY(startJournal());
    // Both are still waiting right after the welcome, before any ack.
    QCOMPARE(label(u"Waiting"_s), u"2 punches waiting to be sent"_s);
    const QList<QByteArray> lines = waitLines(2);
    QCOMPARE(lines.size(), 2);
    QCOMPARE(JournalProtocol::fields(lines[0]).value(3), "A12");
    QCOMPARE(JournalProtocol::fields(lines[1]).value(3), "B7");
    // Sent oldest first with sequences 1 and 2, the second carrying its recorded time, not the
    // time it was sent.
    QCOMPARE(JournalProtocol::fields(lines[0]).value(2), "1");
    QCOMPARE(JournalProtocol::fields(lines[1]).value(2), "2");
    QCOMPARE(JournalProtocol::fields(lines[1]).value(4),
             QByteArray::number(QDateTime(QDate(2008, 3, 5), QTime(8, 2)).toMSecsSinceEpoch()));
    acknowledge(lines[0], u"RIN"_s, u"Maria Lopez"_s);
    // One ack leaves one punch, in the singular; the second ack empties the label.
    QTRY_COMPARE(label(u"Waiting"_s), u"1 punch waiting to be sent"_s);
    acknowledge(lines[1], u"REVIEW"_s);
    QTRY_COMPARE(label(u"Waiting"_s), QString());
    QCOMPARE(mJournal->count(), 0);
    // Answers to punches of earlier are not shown as this person's.
    QCOMPARE(label(u"Label5"_s), QString());
}

void tst_Client::punchLeavesTheJournalOnlyWhenAcknowledged()
{
    QVERIFY(startJournal());
    // Fast retries so the client comes back to the restarted server.
    mRemote->setRetryDelays(20, 200);
    enter(u"A12"_s);
    const QList<QByteArray> first = waitLines(1);
    QCOMPARE(first.size(), 1);
    // The connection drops before the answer: kept, and said to be recorded.
    const quint16 port = mServer->server.serverPort();
    // The server disappears after the punch is sent but before any ack.
    mServer.reset();
    QTRY_COMPARE(label(u"Label6"_s).left(12), u"Recorded at "_s);
    QCOMPARE(mJournal->count(), 1);
    // Only the CRA box from startJournal: a drop in journal mode adds no not-confirmed box, unlike
    // the plain terminal.
    QVERIFY(mDialogs.boxes.size() == 1); // only "Remote Connected"

    // Back: the same punch goes again, under its own ID and sequence number.
    mServer = std::make_unique<TestServer>(port);
    QTRY_VERIFY(mServer->connection);
    mServer->connection->write("CRA");
    QTRY_VERIFY(mServer->received.startsWith(JournalProtocol::announcementPrefix()));
    mServer->received.clear();
    // This welcome gives a zero offset against the fake clock.
    mServer->connection->write(JournalProtocol::welcome(mClock.now().toMSecsSinceEpoch()));
    const QList<QByteArray> again = waitLines(1);
    // Byte for byte the first line: the same punch ID, sequence and time, and the 30000 offset
    // recorded then rather than the zero just measured.
    QCOMPARE(again, first);
    // An acknowledgement of something never sent takes nothing away.
    mServer->connection->write(JournalProtocol::ack(
        {JournalProtocol::randomId(), u"RIN"_s, u"Maria Lopez"_s, u"07:05:00"_s, QString()}));
    // The random-ID ack written above matches no journal entry; 100 ms gives it time to arrive and
    // be handled before the count is checked.
    QTest::qWait(100);
    QCOMPARE(mJournal->count(), 1);
    acknowledge(again[0], u"RIN"_s, u"Maria Lopez"_s);
    QTRY_COMPARE(mJournal->count(), 0);
}

void tst_Client::fullJournalRefusesWithTheUnreachableMessage()
{
    QVERIFY(startJournal(false));
    // Room for two entries, so the third offline punch cannot be recorded.
    mJournal->setCapacity(2);
    enter(u"A12"_s);
    enter(u"B7"_s);
    QVERIFY(mDialogs.boxes.isEmpty());
    // Refused with the same box as an unconnected plain terminal, and not added.
    enter(u"C3"_s);
    QCOMPARE(mDialogs.boxes.size(), 1);
    QCOMPARE(mDialogs.last(),
             (seam::Box{u"Unable to Reach Server! Please Make Sure They're Connected."_s,
                        u"Error In Connection"_s,
                        seam::Icon::Exclamation,
                        seam::Buttons::Ok}));
    QCOMPARE(mJournal->count(), 2);
    QCOMPARE(label(u"Waiting"_s), u"2 punches waiting to be sent"_s);
}

void tst_Client::serverWithoutJournalIsServedPlain()
{
    // Started by hand instead of through startJournal, because this server never sends a welcome.
    mJournal = std::make_unique<ClientJournal>();
    mRemote = startClient(mFolder->path(),
                          *mSettings,
                          mDialogs,
                          mClock,
                          mServer->server.serverPort(),
                          mJournal.get());
    QVERIFY(mRemote);
    QTRY_VERIFY(mServer->connection);
    mServer->connection->write("CRA");
    QTRY_VERIFY(mServer->received.startsWith(JournalProtocol::announcementPrefix()));
    mServer->received.clear();
    // An older server takes the announcement for an ID.
    mServer->connection->write("NRF");
    // NRF in reply to the announcement marks the server as speaking only the plain protocol.
    QTest::qWait(100);
    QVERIFY(!mRemote->journalForm());
    // Only the CRA box: the NRF is taken as the answer to the announcement, not to a punch.
    QCOMPARE(mDialogs.boxes.size(), 1); // no "ID Not Found" for it
    // Punched there as the plain terminal does: the ID as typed, the answer as ever.
    enter(u"A12"_s);
    QTRY_COMPARE(mServer->received, QByteArray("A12"));
    // Plain mode bypasses the journal, so nothing is recorded.
    QCOMPARE(mJournal->count(), 0);
    mServer->connection->write("RINMaria Lopez");
    QTRY_COMPARE(label(u"Label5"_s), u"Maria Lopez"_s);
}

void tst_Client::journalKeepsItsTerminalIdAndSequence()
{
    // The journal's file in the test folder, opened directly without a window.
    const QString path = mFolder->filePath(ClientJournal::fileName());
    QString id;
    {
        // The block closes this journal before the file is opened again below.
        ClientJournal journal(u"first"_s);
        QVERIFY2(journal.open(path), qPrintable(journal.errorString()));
        id = journal.terminalId();
        QVERIFY(JournalProtocol::isId(id));
        QVERIFY(journal.setTerminalName(u"Front door"_s));
        // Sequences count from 1, and each punch gets its own ID.
        const auto a = journal.add(u"A12"_s, 1000, 5);
        const auto b = journal.add(u"B7"_s, 2000, 5);
        QVERIFY(a && b);
        QCOMPARE(a->sequence, 1);
        QCOMPARE(b->sequence, 2);
        QVERIFY(a->punchId != b->punchId);
        // Both entries are removed, so the file holds no punch but still holds the last sequence.
        QVERIFY(journal.remove(a->punchId));
        QVERIFY(journal.remove(b->punchId));
    }
    // The group and other read and write bits, none of which may be set on the journal file.
    const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup
                                            | QFileDevice::ReadOther | QFileDevice::WriteOther;
    QCOMPARE(QFile::permissions(path) & others, QFileDevice::Permissions());
    // Opened again: the same terminal, its name, and a sequence that went on growing.
    ClientJournal journal(u"second"_s);
    QVERIFY(journal.open(path));
    QCOMPARE(journal.terminalId(), id);
    QCOMPARE(journal.terminalName(), u"Front door"_s);
    const auto c = journal.add(u"A12"_s, 3000, 0);
    QVERIFY(c);
    // Sequence 3 after both earlier punches were removed: numbers are never reused.
    QCOMPARE(c->sequence, 3);
    // oldest(10) returns at most ten entries, and only the new one remains.
    QCOMPARE(journal.oldest(10).size(), 1);
    QCOMPARE(journal.oldest(10).first().empId, u"A12"_s);
}

void tst_Client::measuredOffsetIsReportedAndKept()
{
    QVERIFY(startJournal());
    // Measured on the welcome (the server 30 s ahead) and reported before anything else.
    QTRY_COMPARE(reportedOffsets(), QList<qint64>{30000});
    // After the report, nothing else is waiting in the buffer.
    QVERIFY(receivedLines().isEmpty());
    // Measured again: reported again.
    mRemote->setTimeCheckInterval(20);
    // The TIME request is looked for among the lines; offsets taken along the way still go to
    // mOffsets.
    QVERIFY(QTest::qWaitFor([this] { return receivedLines().contains("TIME"); }));
    // Back to a long interval, so no second TIME request arrives while the answer is checked.
    mRemote->setTimeCheckInterval(60000);
    // 07:06:00 minus 07:05:00 gives the second report, 60000 ms.
    mServer->connection->write(
        JournalProtocol::time(QDateTime(QDate(2008, 3, 5), QTime(7, 6, 0)).toMSecsSinceEpoch()));
    QTRY_COMPARE(reportedOffsets().value(1), 60000);

    // Started again while the server is away: its punches carry the offset measured last.
    mRemote.reset();
    mJournal.reset();
    mSettings = std::make_unique<ClientSettings>();
    // An offline start: the journal file remembers the last offset.
    QVERIFY(startJournal(false));
    QCOMPARE(mJournal->lastOffsetMs(), 60000);
    enter(u"A12"_s);
    const QList<ClientJournal::Entry> held = mJournal->oldest(10);
    QCOMPARE(held.size(), 1);
    QCOMPARE(held[0].offsetMs, 60000);
}

void tst_Client::terminalIsNamedAndTheServerHears()
{
    QVERIFY(startJournal());
    // Looked up by object name, and it must be visible.
    auto *name = mRemote->findChild<QPushButton *>(u"TerminalName"_s);
    QVERIFY(name);
    QVERIFY(name->isVisible());
    // Waiting for the offset report first keeps it out of the lines read for NAME below.
    QVERIFY(QTest::qWaitFor([this] { return !reportedOffsets().isEmpty(); }));
    // Outer blanks are trimmed and inner runs of whitespace, the tab included, become one space,
    // giving "Front door".
    mDialogs.inputs << std::optional<QString>(u"  Front \t door "_s);
    QTest::mouseClick(name, Qt::LeftButton);
    QCOMPARE(mDialogs.inputPrompts, QStringList{u"Please Enter a Name for this Terminal"_s});
    QCOMPARE(mJournal->terminalName(), u"Front door"_s);
    // The new name goes to the server at once, with its space percent-encoded as %20.
    QCOMPARE(waitLines(1), QList<QByteArray>{"NAME\tFront%20door"});

    // Too long: said so, and the name stays.
    mDialogs.inputs << std::optional<QString>(QString(Remote::TerminalNameLimit + 1, u'x'));
    // One character over TerminalNameLimit is refused with a box titled Terminal Name.
    QTest::mouseClick(name, Qt::LeftButton);
    QCOMPARE(mDialogs.last().title, u"Terminal Name"_s);
    QCOMPARE(mJournal->terminalName(), u"Front door"_s);
    // Cancelled: nothing changes, nothing is sent.
    mDialogs.inputs << std::optional<QString>();
    QTest::mouseClick(name, Qt::LeftButton);
    QCOMPARE(mJournal->terminalName(), u"Front door"_s);
    // A short wait gives any stray NAME line time to arrive before checking that none did.
    QTest::qWait(50);
    QVERIFY(receivedLines().isEmpty());

    // Kept: the next announcement carries it.
    ClientJournal again(u"again"_s);
    // A separate journal object reading the same file finds the stored name.
    QVERIFY(again.open(mFolder->filePath(ClientJournal::fileName())));
    QCOMPARE(again.terminalName(), u"Front door"_s);
}

// With QtWidgets included, QTEST_MAIN builds a QApplication, which the window needs; the moc
// include supplies the Q_OBJECT code for the class defined in this file.
QTEST_MAIN(tst_Client)
#include "tst_client.moc"
