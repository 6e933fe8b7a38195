#include "rules/settings.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

void writeFile(const QString &path, const QByteArray &text)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(text);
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

} // namespace

class tst_Settings : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void writableProgramFolderKeepsEverythingBesideIt();
    void installedProgramUsesTheUsersFolders_data();
    void installedProgramUsesTheUsersFolders();
    void systemSettingsNameASharedDatabase();
    void backupSettings_data();
    void backupSettings();
    void passwordReadableByEveryoneIsNamed_data();
    void passwordReadableByEveryoneIsNamed();

private:
    std::unique_ptr<QTemporaryDir> mDir;
    Locations mLocations;
};

void tst_Settings::init()
{
    mDir = std::make_unique<QTemporaryDir>();
    QVERIFY(mDir->isValid());
    mLocations.programFolder = mDir->filePath(u"program"_s);
    QVERIFY(QDir().mkpath(mLocations.programFolder));
    mLocations.systemSettingsFile = mDir->filePath(u"etc/horaline/horaline.ini"_s);
    mLocations.configFolder = mDir->filePath(u"home/.config/horaline"_s);
    mLocations.dataFolder = mDir->filePath(u"home/.local/share/horaline"_s);
}

void tst_Settings::cleanup()
{
    QFile::setPermissions(mLocations.programFolder,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    mDir.reset();
}

void tst_Settings::writableProgramFolderKeepsEverythingBesideIt()
{
    // The computer's file is for installed programs only: a build folder behaves as it did.
    writeFile(mLocations.systemSettingsFile, "Database=/srv/shared/punched.mdb\n");
    QVERIFY(mLocations.isPortable());
    Settings settings = Settings::load(mLocations);
    QCOMPARE(settings.databasePath, mLocations.programFolder + u"/punched.mdb"_s);
    QCOMPARE(settings.settingsFile, mLocations.programFolder + u"/horaline.ini"_s);
    QVERIFY(settings.systemSettingsFile.isEmpty());
    QCOMPARE(settings.backupFolder, mLocations.programFolder + u"/backups"_s);
    // Nothing is made in the user's folders.
    QVERIFY(!QFileInfo::exists(mLocations.configFolder));
    QVERIFY(!QFileInfo::exists(mLocations.dataFolder));

    writeFile(mLocations.programFolder + u"/horaline.ini"_s,
              "Database=data/clock.db\nListenPort=6000\n");
    settings = Settings::load(mLocations);
    QCOMPARE(settings.databasePath, mLocations.programFolder + u"/data/clock.db"_s);
    QCOMPARE(settings.listenPort, quint16(6000));
    QVERIFY(settings.explanation.join(u'\n').contains(u"writable"_s));
}

void tst_Settings::installedProgramUsesTheUsersFolders_data()
{
    QTest::addColumn<QString>("programFolder");
    QTest::newRow("under /usr") << u"/usr/lib/horaline"_s;
    QTest::newRow("read-only folder") << QString();
}

void tst_Settings::installedProgramUsesTheUsersFolders()
{
    QFETCH(QString, programFolder);
    if (programFolder.isEmpty()) {
        if (::geteuid() == 0)
            QSKIP("root may write any folder");
        QVERIFY(QFile::setPermissions(mLocations.programFolder,
                                      QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    } else {
        mLocations.programFolder = programFolder;
    }
    QVERIFY(!mLocations.isPortable());

    Settings settings = Settings::load(mLocations);
    QCOMPARE(settings.databasePath, mLocations.dataFolder + u"/punched.mdb"_s);
    QCOMPARE(settings.settingsFile, mLocations.configFolder + u"/horaline.ini"_s);
    QCOMPARE(settings.systemSettingsFile, mLocations.systemSettingsFile);
    QCOMPARE(settings.backupFolder, mLocations.dataFolder + u"/backups"_s);
    // The folders are made, for this user alone.
    QCOMPARE(fileMode(mLocations.configFolder), 0700);
    QCOMPARE(fileMode(mLocations.dataFolder), 0700);
    QVERIFY(settings.explanation.join(u'\n').contains(u"installed"_s));

    // The user's own file is read; a relative database lies in the data folder.
    writeFile(settings.settingsFile, "Database=shop.mdb\nListenPort=6001\n");
    settings = Settings::load(mLocations);
    QCOMPARE(settings.databasePath, mLocations.dataFolder + u"/shop.mdb"_s);
    QCOMPARE(settings.listenPort, quint16(6001));
    // An existing folder keeps the mode its owner gave it.
    QVERIFY(QFile::setPermissions(mLocations.dataFolder,
                                  QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                      | QFileDevice::ExeOwner | QFileDevice::ReadGroup
                                      | QFileDevice::ExeGroup));
    Settings::load(mLocations);
    QCOMPARE(fileMode(mLocations.dataFolder), 0750);
}

void tst_Settings::systemSettingsNameASharedDatabase()
{
    mLocations.programFolder = u"/usr/lib/horaline"_s;
    writeFile(mLocations.systemSettingsFile,
              "Database=/srv/horaline/punched.mdb\nBackupKeep=30\nListenPort=6002\n");
    Settings settings = Settings::load(mLocations);
    QCOMPARE(settings.databasePath, u"/srv/horaline/punched.mdb"_s);
    QCOMPARE(settings.backupFolder, u"/srv/horaline/backups"_s);
    QCOMPARE(settings.backupKeep, 30);
    QVERIFY2(settings.explanation.join(u'\n').contains(mLocations.systemSettingsFile),
             qPrintable(settings.explanation.join(u'\n')));

    // The user's file comes first, key by key.
    writeFile(mLocations.configFolder + u"/horaline.ini"_s, "ListenPort=6003\n");
    settings = Settings::load(mLocations);
    QCOMPARE(settings.databasePath, u"/srv/horaline/punched.mdb"_s);
    QCOMPARE(settings.listenPort, quint16(6003));
    writeFile(mLocations.configFolder + u"/horaline.ini"_s, "Database=/home/me/mine.mdb\n");
    settings = Settings::load(mLocations);
    QCOMPARE(settings.databasePath, u"/home/me/mine.mdb"_s);
}

void tst_Settings::backupSettings_data()
{
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<int>("everyHours");
    QTest::addColumn<int>("keep");

    const QString beside = u"PROGRAM/backups"_s;
    QTest::newRow("defaults") << QByteArray() << beside << 24 << 14;
    QTest::newRow("off") << QByteArray("BackupEveryHours=0\n") << beside << 0 << 14;
    QTest::newRow("all set") << QByteArray(
        "BackupFolder=/mnt/usb/horaline\nBackupEveryHours=6\nBackupKeep=3\n")
                             << u"/mnt/usb/horaline"_s << 6 << 3;
    QTest::newRow("relative folder")
        << QByteArray("BackupFolder=copies\n") << u"PROGRAM/copies"_s << 24 << 14;
    // Values that make no sense keep the defaults rather than turning backups off.
    QTest::newRow("nonsense") << QByteArray("BackupEveryHours=-1\nBackupKeep=0\n") << beside << 24
                              << 14;
    QTest::newRow("not numbers") << QByteArray("BackupEveryHours=daily\nBackupKeep=many\n")
                                 << beside << 24 << 14;
}

void tst_Settings::backupSettings()
{
    QFETCH(QByteArray, ini);
    QFETCH(QString, folder);
    QFETCH(int, everyHours);
    QFETCH(int, keep);
    if (!ini.isEmpty())
        writeFile(mLocations.programFolder + u"/horaline.ini"_s, ini);
    const Settings settings = Settings::load(mLocations);
    QCOMPARE(settings.backupFolder,
             QString(folder).replace(u"PROGRAM"_s, mLocations.programFolder));
    QCOMPARE(settings.backupEveryHours, everyHours);
    QCOMPARE(settings.backupKeep, keep);
}

QTEST_GUILESS_MAIN(tst_Settings)
void tst_Settings::passwordReadableByEveryoneIsNamed_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("named");
    QTest::newRow("password, 0644") << QByteArray("DbPassword=s3cret\n") << 0644 << true;
    QTest::newRow("password, 0604") << QByteArray("DbPassword=s3cret\n") << 0604 << true;
    QTest::newRow("password, 0600") << QByteArray("DbPassword=s3cret\n") << 0600 << false;
    QTest::newRow("password, group 0640") << QByteArray("DbPassword=s3cret\n") << 0640 << false;
    QTest::newRow("no password, 0644") << QByteArray("ListenPort=50505\n") << 0644 << false;
}

void tst_Settings::passwordReadableByEveryoneIsNamed()
{
    QFETCH(QByteArray, text);
    QFETCH(int, mode);
    QFETCH(bool, named);
    const QString file = mLocations.programFolder + u"/horaline.ini"_s;
    writeFile(file, text);
    QVERIFY(::chmod(QFile::encodeName(file).constData(), mode_t(mode)) == 0);
    const Settings settings = Settings::load(mLocations);
    QCOMPARE(settings.exposedPasswordFiles, named ? QStringList{file} : QStringList());
    if (named) {
        const QString warning = Settings::exposedPasswordWarning(file);
        QVERIFY(warning.contains(u"chmod 600 "_s + file));
        QVERIFY(!warning.contains(u"s3cret"_s));
    }
}

#include "tst_settings.moc"
