#include "common/locations.h"
#include "desktop/commands.h"
#include "desktop/mainwindow.h"
#include "rules/punch.h"
#include "service/backupscheduler.h"
#include "store/backup.h"
#include "store/changelog.h"
#include "store/database.h"
#include "store/serverlock.h"
#include "tests/support/fakes.h"
#include "tests/support/logcapture.h"
#include "tests/support/testdatabase.h"

#include <QAction>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QLabel>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <csignal>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

constexpr int FloodEmployees = 40;
constexpr int SlotsPerDay = 6;

QString floodId(int employee)
{
    return u"E%1"_s.arg(employee, 2, 10, QChar(u'0'));
}

// Punch number i goes to employee i % FloodEmployees on the day i / (6 * FloodEmployees) after
// the first: so the first K punches leave a state that tells K.
QHash<QString, int> expectedSlots(int punches)
{
    QHash<QString, int> filled;
    for (int i = 0; i < punches; ++i) {
        const QDate day = QDate(2008, 3, 5).addDays(i / (SlotsPerDay * FloodEmployees));
        filled[floodId(i % FloodEmployees) + u' ' + day.toString(Qt::ISODate)] += 1;
    }
    return filled;
}

// The filled slots of the flood's employees in a database, by employee and day.
QHash<QString, int> filledSlots(Database &db)
{
    QHash<QString, int> filled;
    const auto rows = queryRows(db,
                                u"SELECT emp_id, rsdate, (in1 IS NOT NULL) + (out1 IS NOT NULL) "
                                "+ (in2 IS NOT NULL) + (out2 IS NOT NULL) + (in3 IS NOT NULL) "
                                "+ (out3 IS NOT NULL) FROM timesheet WHERE emp_id LIKE 'E%'"_s);
    for (const QVariantList &row : rows)
        filled[row[0].toString() + u' ' + row[1].toString()] += row[2].toInt();
    return filled;
}

int total(const QHash<QString, int> &filled)
{
    int sum = 0;
    for (const int count : filled)
        sum += count;
    return sum;
}

int fileMode(const QString &path)
{
    struct stat info
    {
    };
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return -1;
    return int(info.st_mode & 0777);
}

// What the folder holds, names only, hidden ones too.
QStringList folderNames(const QString &folder)
{
    return QDir(folder).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Whichever way a test leaves them, the hooks are empty again afterwards.
struct HookReset
{
    ~HookReset() { Backup::hooks() = {}; }
};

} // namespace

class tst_Backup : public QObject
{
    Q_OBJECT

private slots:
    void copyDuringAPunchFloodHoldsEveryAnsweredPunch();
    void copyIsPrivateAndNeverOverwrites();
    void copyRefusesAFileThatIsNoDatabase();
    void copyNamesTheChangeLogHead();
    void restoreRefusedWhileAServerHoldsTheDatabase();
    void restoreRefusedWhileAnotherConnectionIsOpen();
    void restoreKeepsTheReplacedDatabase();
    void copyRefusesAPlantedSymlink_data();
    void copyRefusesAPlantedSymlink();
    void copyCutShortLeavesNoBackupName();
    void restoreAppliesTheBytesItChecked();
    void restoreRefusesWhatItCopiedIfBad();
    void restoreKeepsOwnerAndMode();
    void secondServerLockIsRefused();
    void madeFilesArePrivateWhateverTheUmask_data();
    void madeFilesArePrivateWhateverTheUmask();
    void rotationKeepsTheNewestCopies_data();
    void rotationKeepsTheNewestCopies();
    void strayFilesNeitherStopNorLoseBackups();
    void scheduledCopyIsMadeWhenDue_data();
    void scheduledCopyIsMadeWhenDue();
    void failedCopyIsReportedOnceAndLeavesNothing();
    void postgresDatabaseIsLeftToItsOwnTools();
    void scheduledCopyThatKeepsFailingIsReportedOnce();
    void mainWindowShowsBackupsInTheStatusBarNeverInABox();
    void mainWindowSaysWhyNoBackupsAreScheduled();
};

void tst_Backup::copyDuringAPunchFloodHoldsEveryAnsweredPunch()
{
    TestServer server;
    Database &db = server.state.database();
    for (int e = 0; e < FloodEmployees; ++e)
        QVERIFY(addEmployee(db, floodId(e), u"Flood"_s, u"Worker"_s));
    // Years of other records, so the copy takes long enough for punches to go on meanwhile.
    QVERIFY(execSql(db,
                    u"WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < "
                    "59999) INSERT INTO timesheet (emp_id, rsdate, in1, out1, in2, out2) SELECT "
                    "'F' || (i % 300), date('2000-01-01', '+' || (i / 300) || ' days'), "
                    "'08:00:00', '12:00:00', '13:00:00', '17:00:00' FROM n"_s));

    int punches = 0;
    auto punch = [&]() {
        const int i = punches;
        const QDate day = QDate(2008, 3, 5).addDays(i / (SlotsPerDay * FloodEmployees));
        server.clock.set(QDateTime(day, QTime(8, 0).addSecs(i % (SlotsPerDay * FloodEmployees))));
        QString reason;
        const auto result = recordPunch(db, server.clock, floodId(i % FloodEmployees), &reason);
        if (!result)
            qWarning("punch %d: %s", i, qPrintable(reason));
        else
            ++punches;
        return result.has_value();
    };
    for (int i = 0; i < 100; ++i)
        QVERIFY(punch());

    const QString target = QDir(server.database.folder()).filePath(u"copy.mdb"_s);
    Backup::Copy copy;
    // Every punch counted here was answered before the copy began.
    const int answeredBefore = punches;
    std::unique_ptr<QThread> thread(
        QThread::create([&]() { copy = Backup::make(server.database.path(), target); }));
    thread->start();
    int during = 0;
    QElapsedTimer timer;
    timer.start();
    // Bounded: the flood ends with the copy, or after 2400 punches, or a minute.
    while (!thread->isFinished() && punches < 2400 && timer.elapsed() < 60000) {
        QVERIFY(punch());
        ++during;
    }
    QVERIFY(thread->wait(120000));
    qInfo("%d punches were answered while the copy was being made", during);
    QVERIFY2(copy.ok, qPrintable(copy.errorString));
    QCOMPARE(fileMode(target), 0600);

    Database copied(u"copied"_s);
    QVERIFY2(copied.open(target, QString(), Database::Access::ReadOnly),
             qPrintable(copied.errorString()));
    QCOMPARE(queryValue(copied, u"PRAGMA integrity_check"_s).toString(), u"ok"_s);
    const auto filled = filledSlots(copied);
    const int inCopy = total(filled);
    QVERIFY2(inCopy >= answeredBefore,
             qPrintable(u"%1 punches in the copy, %2 answered before it"_s.arg(inCopy).arg(
                 answeredBefore)));
    QVERIFY(inCopy <= punches);
    // Exactly the first inCopy punches: one moment's state, no punch half there or skipped.
    QCOMPARE(filled, expectedSlots(inCopy));
    QCOMPARE(queryValue(copied, u"SELECT count(*) FROM timesheet WHERE emp_id LIKE 'F%'"_s),
             QVariant(60000));
}

void tst_Backup::copyIsPrivateAndNeverOverwrites()
{
    TestServer server;
    QVERIFY(addEmployee(server.state.database(), u"A12"_s, u"Lopez"_s, u"Maria"_s));
    const QString target = QDir(server.database.folder()).filePath(u"copy.mdb"_s);
    const Backup::Copy first = Backup::make(server.database.path(), target);
    QVERIFY2(first.ok, qPrintable(first.errorString));
    QCOMPARE(fileMode(target), 0600);
    QVERIFY(first.changeLogHead.isEmpty() || first.changeLogHead.size() == 64);

    QFile file(target);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray before = file.readAll();
    file.close();
    const Backup::Copy second = Backup::make(server.database.path(), target);
    QVERIFY(!second.ok);
    QVERIFY2(second.errorString.contains(u"already exists"_s), qPrintable(second.errorString));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), before);
}

void tst_Backup::copyRefusesAFileThatIsNoDatabase()
{
    QTemporaryDir dir;
    const QString source = dir.filePath(u"notes.txt"_s);
    QFile file(source);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(4096, 'n'));
    file.close();
    const QString target = dir.filePath(u"copy.mdb"_s);
    const Backup::Copy copy = Backup::make(source, target);
    QVERIFY(!copy.ok);
    QVERIFY(!copy.errorString.isEmpty());
    // No half-made copy is left behind.
    QVERIFY(!QFile::exists(target));
}

void tst_Backup::copyNamesTheChangeLogHead()
{
    TestServer server;
    Database &db = server.state.database();
    QVERIFY(addEmployee(db, u"A12"_s, u"Lopez"_s, u"Maria"_s));
    QVERIFY(recordPunch(db, server.clock, u"A12"_s));
    QVERIFY(recordPunch(db, server.clock, u"A12"_s));
    const ChangeLog::Verdict live = ChangeLog::verify(db);
    QVERIFY(live.intact());
    QVERIFY(!live.headHash.isEmpty());
    const QString target = QDir(server.database.folder()).filePath(u"copy.mdb"_s);
    const Backup::Copy copy = Backup::make(server.database.path(), target);
    QVERIFY2(copy.ok, qPrintable(copy.errorString));
    QCOMPARE(copy.changeLogHead, live.headHash);

    // The head printed with the copy is what the copy's own chain ends in.
    Database copied(u"copied"_s);
    QVERIFY(copied.open(target));
    const ChangeLog::Verdict kept = ChangeLog::verify(copied, copy.changeLogHead);
    QVERIFY(kept.intact());
    QVERIFY(kept.expectedFound);
    QCOMPARE(kept.headHash, copy.changeLogHead);
}

void tst_Backup::restoreRefusedWhileAServerHoldsTheDatabase()
{
    TestServer server;
    QVERIFY(addEmployee(server.state.database(), u"A12"_s, u"Lopez"_s, u"Maria"_s));
    const QString target = QDir(server.database.folder()).filePath(u"copy.mdb"_s);
    QVERIFY(Backup::make(server.database.path(), target).ok);
    QVERIFY(addEmployee(server.state.database(), u"B7"_s, u"Chen"_s, u"Li"_s));
    server.state.database().close();

    ServerLock serving(server.database.path());
    QVERIFY(serving.tryLock());
    QString holder;
    QVERIFY(ServerLock::isHeld(server.database.path(), &holder));
    QVERIFY2(holder.contains(QString::number(QCoreApplication::applicationPid())),
             qPrintable(holder));

    QString reason;
    const QString kept = server.database.path() + u".kept"_s;
    QVERIFY(!Backup::restore(target, server.database.path(), kept, &reason));
    QVERIFY2(reason.contains(u"running server"_s), qPrintable(reason));
    QVERIFY(!QFile::exists(kept));
    Database db(u"after"_s);
    QVERIFY(db.open(server.database.path()));
    QCOMPARE(queryValue(db, u"SELECT count(*) FROM employee"_s), QVariant(2));
}

void tst_Backup::restoreRefusedWhileAnotherConnectionIsOpen()
{
    TestServer server;
    QVERIFY(addEmployee(server.state.database(), u"A12"_s, u"Lopez"_s, u"Maria"_s));
    const QString target = QDir(server.database.folder()).filePath(u"copy.mdb"_s);
    QVERIFY(Backup::make(server.database.path(), target).ok);
    QVERIFY(addEmployee(server.state.database(), u"B7"_s, u"Chen"_s, u"Li"_s));

    // The test's own connection stays open: some program has the file open.
    QString reason;
    const QString kept = server.database.path() + u".kept"_s;
    QVERIFY(!Backup::restore(target, server.database.path(), kept, &reason));
    QVERIFY2(reason.contains(u"in use"_s), qPrintable(reason));
    QVERIFY(!QFile::exists(kept));
    QCOMPARE(queryValue(server.state.database(), u"SELECT count(*) FROM employee"_s), QVariant(2));
}

void tst_Backup::restoreKeepsTheReplacedDatabase()
{
    TestServer server;
    QVERIFY(addEmployee(server.state.database(), u"A12"_s, u"Lopez"_s, u"Maria"_s));
    const QString target = QDir(server.database.folder()).filePath(u"copy.mdb"_s);
    QVERIFY(Backup::make(server.database.path(), target).ok);
    QVERIFY(addEmployee(server.state.database(), u"B7"_s, u"Chen"_s, u"Li"_s));
    server.state.database().close();

    QString reason;
    const QString kept = server.database.path() + u".kept"_s;
    QVERIFY2(Backup::restore(target, server.database.path(), kept, &reason), qPrintable(reason));
    QCOMPARE(fileMode(server.database.path()), 0600);
    {
        Database db(u"restored"_s);
        QVERIFY2(db.open(server.database.path()), qPrintable(db.errorString()));
        QCOMPARE(queryValue(db, u"SELECT count(*) FROM employee"_s), QVariant(1));
    }
    {
        // The replaced file holds the last change too: its -wal was folded in first.
        Database db(u"kept"_s);
        QVERIFY2(db.open(kept, QString(), Database::Access::ReadOnly),
                 qPrintable(db.errorString()));
        QCOMPARE(queryValue(db, u"SELECT count(*) FROM employee"_s), QVariant(2));
    }
    // A second restore never overwrites what was kept.
    QVERIFY(!Backup::restore(target, server.database.path(), kept, &reason));
    QVERIFY2(reason.contains(u"already exists"_s), qPrintable(reason));
}

void tst_Backup::copyRefusesAPlantedSymlink_data()
{
    QTest::addColumn<bool>("plantedDuringTheCopy");
    QTest::newRow("before the copy") << false;
    QTest::newRow("while the copy is checked") << true;
}

// Someone who can write the backup folder puts a symlink where the copy will go, pointing at a
// file of their own: no byte of the database may reach it.
void tst_Backup::copyRefusesAPlantedSymlink()
{
    QFETCH(bool, plantedDuringTheCopy);
    HookReset reset;
    TestServer server;
    QVERIFY(addEmployee(server.state.database(), u"A12"_s, u"Lopez"_s, u"Maria"_s));
    QTemporaryDir shared;
    const QString target = shared.filePath(u"copy.mdb"_s);
    const QString bait = shared.filePath(u"theirs"_s);
    auto plant = [&] {
        return QFile::link(bait, target);
    };
    if (plantedDuringTheCopy) {
        Backup::hooks().beforePublish = [&] {
            // The copy is made and checked by now, under another name in a folder of its own.
            const QStringList names = folderNames(shared.path());
            return names.size() == 1 && names.first().startsWith(u".horaline-backup-"_s) && plant();
        };
    } else {
        QVERIFY(plant());
    }

    const Backup::Copy copy = Backup::make(server.database.path(), target);
    QVERIFY(!copy.ok);
    QVERIFY2(copy.errorString.contains(u"already exists"_s), qPrintable(copy.errorString));
    QVERIFY(QFileInfo(target).isSymLink());
    QVERIFY(!QFileInfo::exists(bait));
    // Nothing else is left in the folder: no temporary copy either.
    QCOMPARE(folderNames(shared.path()), QStringList{u"copy.mdb"_s});
}

// A copy killed after it was written and checked but before it got its name: nothing carries a
// backup's name, so nothing can be taken for one.
void tst_Backup::copyCutShortLeavesNoBackupName()
{
    HookReset reset;
    TestServer server;
    QVERIFY(addEmployee(server.state.database(), u"A12"_s, u"Lopez"_s, u"Maria"_s));
    QTemporaryDir folder;
    const QString target = folder.filePath(u"horaline-20080305-070500.mdb"_s);
    const pid_t child = ::fork();
    QVERIFY(child >= 0);
    if (child == 0) {
        Backup::hooks().beforePublish = [] {
            ::kill(::getpid(), SIGKILL);
            return true;
        };
        Backup::make(server.database.path(), target);
        ::_exit(0);
    }
    int status = 0;
    QCOMPARE(::waitpid(child, &status, 0), child);
    QVERIFY(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    QVERIFY(!QFileInfo::exists(target));
    for (const QString &name : folderNames(folder.path()))
        QVERIFY2(!name.endsWith(u".mdb"_s), qPrintable(name));
    // What was left is an owner-only folder, and the next copy is made all the same.
    const QStringList left = folderNames(folder.path());
    QCOMPARE(left.size(), 1);
    QCOMPARE(fileMode(folder.filePath(left.first())), 0700);
    const Backup::Copy copy = Backup::make(server.database.path(), target);
    QVERIFY2(copy.ok, qPrintable(copy.errorString));
}

// The backup is swapped for another database the moment after it was copied: what is put in
// place is what was copied and checked, never the swapped file.
void tst_Backup::restoreAppliesTheBytesItChecked()
{
    HookReset reset;
    TestServer server;
    QVERIFY(addEmployee(server.state.database(), u"A12"_s, u"Lopez"_s, u"Maria"_s));
    const QString backup = QDir(server.database.folder()).filePath(u"copy.mdb"_s);
    QVERIFY(Backup::make(server.database.path(), backup).ok);
    const QByteArray copied = fileBytes(backup);
    QVERIFY(addEmployee(server.state.database(), u"B7"_s, u"Chen"_s, u"Li"_s));
    QVERIFY(addEmployee(server.state.database(), u"C9"_s, u"Diaz"_s, u"Ana"_s));
    const QString other = QDir(server.database.folder()).filePath(u"other.mdb"_s);
    QVERIFY(Backup::make(server.database.path(), other).ok);
    server.state.database().close();

    Backup::hooks().afterRestoreCopy = [&] {
        QFile::remove(backup);
        QFile::rename(other, backup);
    };
    QString reason;
    const QString kept = server.database.path() + u".kept"_s;
    QVERIFY2(Backup::restore(backup, server.database.path(), kept, &reason), qPrintable(reason));
    QVERIFY(fileBytes(backup) != copied);
    QCOMPARE(fileBytes(server.database.path()), copied);
    Database db(u"restored"_s);
    QVERIFY(db.open(server.database.path()));
    QCOMPARE(queryValue(db, u"SELECT count(*) FROM employee"_s), QVariant(1));
}

// The other way round: a file that is no database at the copy, swapped for a good backup once
// looked at. The copy is what is checked, and it is refused.
void tst_Backup::restoreRefusesWhatItCopiedIfBad()
{
    HookReset reset;
    TestServer server;
    QVERIFY(addEmployee(server.state.database(), u"A12"_s, u"Lopez"_s, u"Maria"_s));
    const QString good = QDir(server.database.folder()).filePath(u"good.mdb"_s);
    QVERIFY(Backup::make(server.database.path(), good).ok);
    server.state.database().close();
    const QByteArray before = fileBytes(server.database.path());
    const QString backup = QDir(server.database.folder()).filePath(u"copy.mdb"_s);
    QFile bad(backup);
    QVERIFY(bad.open(QIODevice::WriteOnly));
    bad.write(QByteArray(8192, 'x'));
    bad.close();

    Backup::hooks().afterRestoreCopy = [&] {
        QFile::remove(backup);
        QFile::copy(good, backup);
    };
    const QStringList namesBefore = folderNames(server.database.folder());
    QString reason;
    const QString kept = server.database.path() + u".kept"_s;
    QVERIFY(!Backup::restore(backup, server.database.path(), kept, &reason));
    QVERIFY2(reason.contains(backup), qPrintable(reason));
    QCOMPARE(fileBytes(server.database.path()), before);
    QVERIFY(!QFileInfo::exists(kept));
    QCOMPARE(folderNames(server.database.folder()), namesBefore);
}

// Run as root, a restore hands the service a file it can still open: the owner and mode of
// the file it replaced.
void tst_Backup::restoreKeepsOwnerAndMode()
{
    if (::geteuid() != 0)
        QSKIP("Only root can give a file to another user");
    TestServer server;
    QVERIFY(addEmployee(server.state.database(), u"A12"_s, u"Lopez"_s, u"Maria"_s));
    const QString backup = QDir(server.database.folder()).filePath(u"copy.mdb"_s);
    QVERIFY(Backup::make(server.database.path(), backup).ok);
    server.state.database().close();
    const QByteArray path = QFile::encodeName(server.database.path());
    constexpr uid_t serviceUser = 65534;
    constexpr gid_t serviceGroup = 65534;
    QCOMPARE(::chown(path.constData(), serviceUser, serviceGroup), 0);
    QCOMPARE(::chmod(path.constData(), 0640), 0);

    QString reason;
    const QString kept = server.database.path() + u".kept"_s;
    QVERIFY2(Backup::restore(backup, server.database.path(), kept, &reason), qPrintable(reason));
    struct stat info
    {
    };
    QCOMPARE(::stat(path.constData(), &info), 0);
    QCOMPARE(info.st_uid, serviceUser);
    QCOMPARE(info.st_gid, serviceGroup);
    QCOMPARE(int(info.st_mode & 07777), 0640);
}

void tst_Backup::madeFilesArePrivateWhateverTheUmask_data()
{
    QTest::addColumn<int>("mask");
    QTest::newRow("umask 000") << 0;
    QTest::newRow("umask 022") << 022;
    QTest::newRow("umask 0277") << 0277;
}

// The lock file names the host and the process; the folders made above the data and the backups
// hold payroll data. None of them is left as open as the umask would allow.
void tst_Backup::madeFilesArePrivateWhateverTheUmask()
{
    QFETCH(int, mask);
    QTemporaryDir dir;
    const mode_t previous = ::umask(mode_t(mask));
    const QString deep = dir.filePath(u"a/b/c"_s);
    const bool made = Locations::makePrivateFolder(deep);
    TempDatabase database;
    ServerLock lock(database.path());
    const bool locked = lock.tryLock();
    ::umask(previous);

    QVERIFY(made);
    for (const QString &level : {u"a"_s, u"a/b"_s, u"a/b/c"_s})
        QVERIFY2(fileMode(dir.filePath(level)) == 0700, qPrintable(level));
    QVERIFY(locked);
    QCOMPARE(fileMode(ServerLock::lockPath(database.path())), 0600);
}

void tst_Backup::secondServerLockIsRefused()
{
    TempDatabase database;
    ServerLock first(database.path());
    QVERIFY(first.tryLock());
    ServerLock second(database.path());
    QVERIFY(!second.tryLock());
    QVERIFY2(second.errorString().contains(u"holds it"_s), qPrintable(second.errorString()));
    first.unlock();
    QVERIFY(!ServerLock::isHeld(database.path()));
    QVERIFY(second.tryLock());
}

void tst_Backup::rotationKeepsTheNewestCopies_data()
{
    QTest::addColumn<int>("copies");
    QTest::addColumn<int>("keep");
    QTest::newRow("more than kept") << 9 << 3;
    QTest::newRow("exactly kept") << 3 << 3;
    QTest::newRow("fewer than kept") << 2 << 14;
    QTest::newRow("keep one") << 4 << 1;
}

void tst_Backup::rotationKeepsTheNewestCopies()
{
    QFETCH(int, copies);
    QFETCH(int, keep);
    TestServer server;
    const QString folder = QDir(server.database.folder()).filePath(u"backups"_s);
    QVERIFY(QDir().mkpath(folder));
    // Recorded in shuffled order: the recorded moments, not the order of making, tell which
    // are newest.
    QStringList paths;
    for (int i = 0; i < copies; ++i) {
        const QDateTime moment(QDate(2008, 3, 1).addDays((i * 5) % copies), QTime(23, 0));
        paths << QDir(folder).filePath(BackupScheduler::copyName(moment));
        QFile file(paths.last());
        QVERIFY(file.open(QIODevice::WriteOnly));
        QString error;
        QVERIFY2(Backup::recordCopy(server.database.path(), {paths.last(), moment}, &error),
                 qPrintable(error));
    }
    // Files nobody recorded are never removed, however old or copy-like their names.
    const QStringList others = {u"notes.txt"_s,
                                u"horaline-yesterday.mdb"_s,
                                u"horaline-19990101-000000.mdb"_s,
                                u"horaline-20991231-235959.mdb"_s,
                                u"horaline-20080301-230000.mdb.partial"_s,
                                u"punched.mdb"_s};
    for (const QString &other : others) {
        QFile file(QDir(folder).filePath(other));
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    // A copy recorded in another folder is not this folder's to count or remove.
    QTemporaryDir elsewhere;
    const QString foreign = elsewhere.filePath(u"horaline-19990101-000000.mdb"_s);
    QVERIFY(QFile(foreign).open(QIODevice::WriteOnly));
    QVERIFY(Backup::recordCopy(
        server.database.path(), {foreign, QDateTime(QDate(1999, 1, 1), QTime(0, 0))}, nullptr));

    QString error;
    const QStringList removed
        = BackupScheduler::rotate(server.database.path(), folder, keep, &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    std::sort(paths.begin(), paths.end(), std::greater<QString>());
    QCOMPARE(removed, paths.mid(keep));
    for (qsizetype i = 0; i < paths.size(); ++i)
        QCOMPARE(QFileInfo::exists(paths[i]), i < keep);
    for (const QString &other : others)
        QVERIFY2(QFile::exists(QDir(folder).filePath(other)), qPrintable(other));
    QVERIFY(QFile::exists(foreign));
    // The removed copies left the record too.
    QList<Backup::MadeCopy> made;
    bool kept = false;
    QVERIFY(Backup::madeCopies(server.database.path(), &made, &kept, &error));
    QVERIFY(kept);
    QCOMPARE(made.size(), std::min(copies, keep) + 1);
}

// The count of hours goes by the copies the database records: a stray file with a copy's name
// dated far ahead neither stops the schedule nor is ever removed, and a recorded name that has
// since become a symlink is not followed when its copy is rotated away.
void tst_Backup::strayFilesNeitherStopNorLoseBackups()
{
    TestServer server;
    QVERIFY(addEmployee(server.state.database(), u"A12"_s, u"Lopez"_s, u"Maria"_s));
    const QString folder = QDir(server.database.folder()).filePath(u"backups"_s);
    QVERIFY(Locations::makePrivateFolder(folder));
    const QString stray = QDir(folder).filePath(u"horaline-20991231-235959.mdb"_s);
    QVERIFY(QFile(stray).open(QIODevice::WriteOnly));
    const QString outside = QDir(server.database.folder()).filePath(u"precious.txt"_s);
    {
        QFile file(outside);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("keep me");
    }

    server.clock.set(2008, 3, 5, 7, 5);
    BackupScheduler scheduler({server.database.path(), folder, 1, 1}, server.clock);
    QSignalSpy backedUp(&scheduler, &BackupScheduler::backedUp);
    QSignalSpy failed(&scheduler, &BackupScheduler::failed);
    QTest::ignoreMessage(QtInfoMsg, qPrintable(u"Not a backup made here, left alone: "_s + stray));
    scheduler.start();
    QVERIFY(scheduler.isRunning());
    QTRY_VERIFY_WITH_TIMEOUT(!scheduler.isRunning(), 60000);
    QCOMPARE(backedUp.size(), 1);
    const QString first = backedUp.last().at(0).toString();

    // Not due an hour less a minute later; due after the hour.
    server.clock.set(2008, 3, 5, 8, 4);
    scheduler.tick();
    QVERIFY(!scheduler.isRunning());
    // Meanwhile someone puts a symlink where the first copy was.
    QVERIFY(QFile::remove(first));
    QVERIFY(QFile::link(outside, first));
    server.clock.set(2008, 3, 5, 8, 5);
    scheduler.tick();
    QVERIFY(scheduler.isRunning());
    QTRY_VERIFY_WITH_TIMEOUT(!scheduler.isRunning(), 60000);
    QCOMPARE(backedUp.size(), 2);
    QCOMPARE(failed.size(), 0);
    const QString second = backedUp.last().at(0).toString();
    QVERIFY(Backup::check(second).ok);
    QCOMPARE(fileBytes(outside), QByteArray("keep me"));
    QVERIFY(QFile::exists(stray));
    QCOMPARE(QFileInfo(stray).size(), 0);

    // A new scheduler on the same database counts from the record, not from the stray name.
    BackupScheduler restarted({server.database.path(), folder, 1, 1}, server.clock);
    QTest::ignoreMessage(QtInfoMsg, QRegularExpression(u"Not a backup made here"_s));
    QTest::ignoreMessage(QtInfoMsg, QRegularExpression(u"Not a backup made here"_s));
    server.clock.set(2008, 3, 5, 8, 30);
    restarted.start();
    QVERIFY(!restarted.isRunning());
    server.clock.set(2008, 3, 5, 9, 5);
    restarted.tick();
    QVERIFY(restarted.isRunning());
    QTRY_VERIFY_WITH_TIMEOUT(!restarted.isRunning(), 60000);
    QVERIFY(QFile::exists(stray));
    QVERIFY(!QFileInfo::exists(second));
}

void tst_Backup::scheduledCopyIsMadeWhenDue_data()
{
    QTest::addColumn<int>("newestHoursAgo"); // -1: no copy yet
    QTest::addColumn<int>("everyHours");
    QTest::addColumn<bool>("due");
    QTest::newRow("no copy yet") << -1 << 24 << true;
    QTest::newRow("newest 23 hours old") << 23 << 24 << false;
    QTest::newRow("newest 24 hours old") << 24 << 24 << true;
    QTest::newRow("newest 2 hours old, every hour") << 2 << 1 << true;
    QTest::newRow("turned off") << -1 << 0 << false;
}

void tst_Backup::scheduledCopyIsMadeWhenDue()
{
    QFETCH(int, newestHoursAgo);
    QFETCH(int, everyHours);
    QFETCH(bool, due);

    TestServer server;
    QVERIFY(addEmployee(server.state.database(), u"A12"_s, u"Lopez"_s, u"Maria"_s));
    const QString folder = QDir(server.database.folder()).filePath(u"backups"_s);
    server.clock.set(2008, 3, 5, 7, 5);
    QStringList before;
    if (newestHoursAgo >= 0) {
        QVERIFY(QDir().mkpath(folder));
        const QDateTime moment = server.clock.now().addSecs(-3600 * newestHoursAgo);
        before << QDir(folder).filePath(BackupScheduler::copyName(moment));
        QVERIFY(Backup::make(server.database.path(), before.first()).ok);
        QVERIFY(Backup::recordCopy(server.database.path(), {before.first(), moment}, nullptr));
    }
    BackupScheduler scheduler({server.database.path(), folder, everyHours, 2}, server.clock);
    QSignalSpy backedUp(&scheduler, &BackupScheduler::backedUp);
    QSignalSpy failed(&scheduler, &BackupScheduler::failed);
    scheduler.start();
    // The schedule looks at once: a copy is under way exactly when one was due.
    QCOMPARE(scheduler.isRunning(), due);
    if (due)
        QVERIFY(backedUp.wait(60000));
    // A copy asked for by hand is made whether or not one is due.
    server.clock.set(2008, 3, 5, 7, 6);
    QVERIFY(scheduler.backUpNow());
    QVERIFY(!scheduler.backUpNow()); // one at a time
    QTRY_VERIFY_WITH_TIMEOUT(!scheduler.isRunning(), 60000);
    QCOMPARE(backedUp.size(), due ? 2 : 1);
    QCOMPARE(failed.size(), 0);
    QStringList expected = before;
    if (due)
        expected.prepend(QDir(folder).filePath(
            BackupScheduler::copyName(QDateTime(QDate(2008, 3, 5), QTime(7, 5)))));
    expected.prepend(QDir(folder).filePath(
        BackupScheduler::copyName(QDateTime(QDate(2008, 3, 5), QTime(7, 6)))));
    // Two kept: the oldest went.
    for (qsizetype i = 0; i < expected.size(); ++i)
        QCOMPARE(QFileInfo::exists(expected[i]), i < 2);
    QCOMPARE(folderNames(folder).size(), std::min<qsizetype>(expected.size(), 2));
    QCOMPARE(backedUp.last().at(0).toString(), expected.first());
    QVERIFY(Backup::check(expected.first()).ok);
    if (newestHoursAgo < 0)
        QCOMPARE(fileMode(folder), 0700);
}

void tst_Backup::failedCopyIsReportedOnceAndLeavesNothing()
{
    TestServer server;
    // The folder cannot be made: a file stands where its parent would be.
    const QString blocker = QDir(server.database.folder()).filePath(u"blocker"_s);
    QFile file(blocker);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    BackupScheduler scheduler({server.database.path(), blocker + u"/backups"_s, 24, 14},
                              server.clock);
    QSignalSpy backedUp(&scheduler, &BackupScheduler::backedUp);
    QSignalSpy failed(&scheduler, &BackupScheduler::failed);
    QVERIFY(scheduler.backUpNow());
    QVERIFY(failed.wait(60000));
    QCOMPARE(failed.size(), 1);
    QCOMPARE(failed.first().at(0).toString(),
             u"Backup failed: Cannot create the backup folder %1/backups"_s.arg(blocker));
    QCOMPARE(backedUp.size(), 0);
    QVERIFY(!scheduler.isRunning());
}

// A PostgreSQL database is copied with the database server's tools: no copy is tried on a
// schedule, Back Up Now says which tools to use, and servers sharing it lock nothing.
void tst_Backup::postgresDatabaseIsLeftToItsOwnTools()
{
    const QString address = u"postgresql://horaline@127.0.0.1:1/shop"_s;
    QTemporaryDir dir;
    const QString folder = dir.filePath(u"backups"_s);
    FakeClock clock;
    BackupScheduler scheduler({address, folder, 24, 14}, clock);
    QSignalSpy backedUp(&scheduler, &BackupScheduler::backedUp);
    QSignalSpy failed(&scheduler, &BackupScheduler::failed);
    QSignalSpy off(&scheduler, &BackupScheduler::off);
    LogCapture log;
    scheduler.start();
    QVERIFY(!scheduler.isRunning());
    // Asked for, and not made here: said once, with what to do instead.
    QCOMPARE(off.size(), 1);
    const QString reason = off.first().at(0).toString();
    QCOMPARE(scheduler.offReason(), reason);
    QVERIFY2(reason.startsWith(u"No scheduled backups: "_s)
                 && reason.contains(u"\"horaline-admin backup FILE\""_s),
             qPrintable(reason));
    QCOMPARE(log.count(reason), 1);
    scheduler.tick();
    QVERIFY(!scheduler.isRunning());
    QCOMPARE(log.count(reason), 1);

    QVERIFY(scheduler.backUpNow());
    QVERIFY(failed.wait(60000));
    QCOMPARE(failed.size(), 1);
    QCOMPARE(failed.first().at(0).toString(),
             u"Backup failed: %1 is a PostgreSQL database: it is backed up with \"horaline-admin "
             "backup FILE\" and put back with \"horaline-admin restore FILE\" (pg_dump and "
             "pg_restore)"_s.arg(address));
    QCOMPARE(backedUp.size(), 0);
    QVERIFY(!QFileInfo::exists(folder + u'/' + BackupScheduler::copyName(clock.now())));

    QString refusal;
    QVERIFY(
        !Backup::restore(dir.filePath(u"copy.mdb"_s), address, dir.filePath(u"kept"_s), &refusal));
    QVERIFY2(refusal.endsWith(u"nothing was replaced"_s), qPrintable(refusal));

    // Copies not asked for: nothing to say.
    BackupScheduler unasked({address, folder, 0, 14}, clock);
    QSignalSpy quiet(&unasked, &BackupScheduler::off);
    unasked.start();
    QCOMPARE(quiet.size(), 0);
    QVERIFY(unasked.offReason().isEmpty());

    ServerLock first(address);
    ServerLock second(address);
    QVERIFY(first.tryLock());
    QVERIFY(second.tryLock());
    QVERIFY(!ServerLock::isHeld(address));
}

void tst_Backup::scheduledCopyThatKeepsFailingIsReportedOnce()
{
    TestServer server;
    const QString blocker = QDir(server.database.folder()).filePath(u"blocker"_s);
    const auto block = [&blocker]() {
        QFile file(blocker);
        return file.open(QIODevice::WriteOnly);
    };
    QVERIFY(block());
    const QString folder = blocker + u"/backups"_s;
    const QString failure = u"Backup failed: Cannot create the backup folder %1"_s.arg(folder);
    server.clock.set(2008, 3, 5, 7, 5);
    BackupScheduler scheduler({server.database.path(), folder, 24, 14}, server.clock);
    QSignalSpy backedUp(&scheduler, &BackupScheduler::backedUp);
    QSignalSpy failed(&scheduler, &BackupScheduler::failed);
    const auto settle = [&scheduler]() {
        return QTest::qWaitFor([&scheduler]() { return !scheduler.isRunning(); }, 60000);
    };

    scheduler.start();
    QVERIFY(scheduler.isRunning());
    QVERIFY(settle());
    QCOMPARE(failed.size(), 1);
    // The schedule tries again, for the same reason: tried, but not said again.
    server.clock.set(2008, 3, 5, 7, 15);
    scheduler.tick();
    QVERIFY(scheduler.isRunning());
    QVERIFY(settle());
    QCOMPARE(failed.size(), 1);
    // Asked for by hand, the answer is always given.
    QVERIFY(scheduler.backUpNow());
    QVERIFY(settle());
    QCOMPARE(failed.size(), 2);
    QCOMPARE(failed.last().at(0).toString(), failure);

    // Mended: the next scheduled copy is made...
    QVERIFY(QFile::remove(blocker));
    server.clock.set(2008, 3, 5, 7, 25);
    scheduler.tick();
    QVERIFY(settle());
    QCOMPARE(backedUp.size(), 1);
    // ...and a new failure after a success is said again.
    QVERIFY(QDir(blocker).removeRecursively());
    QVERIFY(block());
    server.clock.set(2008, 3, 6, 8, 0);
    scheduler.tick();
    QVERIFY(settle());
    QCOMPARE(failed.size(), 3);
    QCOMPARE(failed.last().at(0).toString(), failure);
    QCOMPARE(backedUp.size(), 1);
}

void tst_Backup::mainWindowShowsBackupsInTheStatusBarNeverInABox()
{
    TempDatabase database;
    FakeDialogs dialogs;
    FakeDesktop desktop;
    FakePrinting printing;
    FakeClock clock;
    clock.set(2008, 3, 5, 7, 5);
    // The folder cannot be made at first: a file stands where its parent would be.
    const QString blocker = QDir(database.folder()).filePath(u"blocker"_s);
    QFile file(blocker);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    Settings settings;
    settings.programFolder = database.folder();
    settings.databasePath = database.path();
    settings.listenPort = 0;
    settings.backupFolder = blocker + u"/backups"_s;
    ServerState state(dialogs, desktop, clock, printing, settings);
    QVERIFY(state.database().open(database.path()));
    MainWindow window(state);
    window.show();
    // No copy yet, so the load starts one; it fails.
    window.load();
    const QString failure
        = u"Backup failed: Cannot create the backup folder %1/backups"_s.arg(blocker);
    QTRY_COMPARE_WITH_TIMEOUT(window.statusBar()->currentMessage(), failure, 60000);
    QVERIFY(dialogs.boxes.isEmpty());

    // "Back Up Now", for the administrator only, once the folder can be made.
    QVERIFY(QFile::remove(blocker));
    QAction *command = window.findChild<QAction *>(u"command%1"_s.arg(int(CommandId::BackUpNow)));
    QVERIFY(command);
    QVERIFY(!command->isEnabled());
    state.setAdminLocked(false);
    QVERIFY(command->isEnabled());
    clock.set(2008, 3, 5, 9, 30);
    command->trigger();
    const QString copy = blocker + u"/backups/"_s
                         + BackupScheduler::copyName(QDateTime(QDate(2008, 3, 5), QTime(9, 30)));
    QTRY_COMPARE_WITH_TIMEOUT(
        window.statusBar()->currentMessage(), u"Backed up to %1"_s.arg(copy), 60000);
    QVERIFY(Backup::check(copy).ok);
    QVERIFY(dialogs.boxes.isEmpty());
}

// A server on a shared PostgreSQL database makes no scheduled copies: its status bar says so
// for as long as it runs, with the reason, and no box is shown.
void tst_Backup::mainWindowSaysWhyNoBackupsAreScheduled()
{
    FakeDialogs dialogs;
    FakeDesktop desktop;
    FakePrinting printing;
    FakeClock clock;
    QTemporaryDir dir;
    Settings settings;
    settings.programFolder = dir.path();
    settings.databasePath = u"postgresql://horaline@127.0.0.1:1/shop"_s;
    settings.listenPort = 0;
    settings.backupFolder = dir.filePath(u"backups"_s);
    ServerState state(dialogs, desktop, clock, printing, settings);
    MainWindow window(state);
    window.show();
    QVERIFY(!window.findChild<QLabel *>(u"BackupStatus"_s));
    window.load();
    auto *label = window.findChild<QLabel *>(u"BackupStatus"_s);
    QVERIFY(label);
    QVERIFY(label->isVisible());
    QCOMPARE(label->text(), u"No scheduled backups"_s);
    QVERIFY2(label->toolTip().contains(u"horaline-admin backup FILE"_s),
             qPrintable(label->toolTip()));
    QVERIFY(window.statusBar()->currentMessage().startsWith(u"No scheduled backups: "_s));
    QVERIFY(!QFileInfo::exists(settings.backupFolder));
    QVERIFY(dialogs.boxes.isEmpty());
}

QTEST_MAIN(tst_Backup)
#include "tst_backup.moc"
