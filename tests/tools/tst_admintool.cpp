#include "admintool.h"
#include "database.h"
#include "password.h"
#include "tempdatabase.h"

#include <QCryptographicHash>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTextStream>

#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace {

// Runs the tool as a program would, with standard input given as lines (or as a terminal that
// answers `secrets`).
struct Run
{
    int code = -1;
    QString out;
    QString err;
};

Run runTool(const QStringList &arguments,
            const QStringList &stdinLines,
            const QString &programFolder,
            std::optional<QStringList> secrets = std::nullopt)
{
    Run run;
    QTextStream out(&run.out);
    QTextStream err(&run.err);
    QStringList lines = stdinLines;
    AdminToolIo io{out,
                   err,
                   [&lines]() -> std::optional<QString> {
                       if (lines.isEmpty())
                           return std::nullopt;
                       return lines.takeFirst();
                   },
                   nullptr,
                   programFolder};
    if (secrets) {
        io.readSecret = [&secrets](const QString &) -> std::optional<QString> {
            if (secrets->isEmpty())
                return std::nullopt;
            return secrets->takeFirst();
        };
    }
    run.code = runAdminTool(arguments, io);
    out.flush();
    err.flush();
    return run;
}

QByteArray fileDigest(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256);
}

} // namespace

class tst_AdminTool : public QObject
{
    Q_OBJECT

private slots:
    void initMakesADatabase_data();
    void initMakesADatabase();
    void initRefuses_data();
    void initRefuses();
    void initNeverTouchesAnExistingFile();
    void defaultDatabaseComesFromSettings();
    void usage();
};

void tst_AdminTool::initMakesADatabase_data()
{
    QTest::addColumn<bool>("terminal");
    QTest::newRow("password piped in") << false;
    QTest::newRow("password typed twice") << true;
}

void tst_AdminTool::initMakesADatabase()
{
    QFETCH(bool, terminal);
    QTemporaryDir dir;
    const QString path = dir.filePath(u"shop.mdb"_s);
    const Run run
        = terminal ? runTool({u"init"_s, u"--database"_s, path},
                             {},
                             dir.path(),
                             QStringList{u"Open Sesame"_s, u"Open Sesame"_s})
                   : runTool({u"init"_s, u"--database"_s, path}, {u"Open Sesame"_s}, dir.path());
    QCOMPARE(run.code, 0);
    QVERIFY(run.err.isEmpty());
    QVERIFY(!run.out.contains(u"Open Sesame"_s));

    struct stat info
    {
    };
    QCOMPARE(::stat(QFile::encodeName(path).constData(), &info), 0);
    QCOMPARE(int(info.st_mode & 0777), 0600);

    Database db(u"check"_s);
    QVERIFY2(db.open(path), qPrintable(db.errorString()));
    const auto tables = queryRows(db,
                                  u"SELECT name FROM sqlite_master WHERE type = 'table' "
                                  "AND name <> 'sqlite_sequence' ORDER BY name"_s);
    QCOMPARE(tables,
             (QList<QVariantList>{{u"Terminal"_s},
                                  {u"admin"_s},
                                  {u"details"_s},
                                  {u"employee"_s},
                                  {u"summary"_s},
                                  {u"timesheet"_s}}));
    const auto admin = queryRows(db, u"SELECT password FROM admin"_s);
    QCOMPARE(admin.size(), 1);
    const QString stored = admin[0][0].toString();
    QVERIFY(isAdminPasswordHash(stored));
    QVERIFY(VerifyAdminPassword(stored, u"Open Sesame"_s));
    QVERIFY(!VerifyAdminPassword(stored, u"open sesame"_s));
}

void tst_AdminTool::initRefuses_data()
{
    QTest::addColumn<QStringList>("stdinLines");
    QTest::addColumn<std::optional<QStringList>>("secrets");
    QTest::addColumn<QString>("reason");

    QTest::newRow("nothing piped")
        << QStringList() << std::optional<QStringList>() << u"no password"_s;
    QTest::newRow("empty password")
        << QStringList{QString()} << std::optional<QStringList>() << u"must not be empty"_s;
    QTest::newRow("typed twice differently")
        << QStringList() << std::optional<QStringList>(QStringList{u"one"_s, u"One"_s})
        << u"differ"_s;
    QTest::newRow("terminal closed")
        << QStringList() << std::optional<QStringList>(QStringList{}) << u"no password"_s;
}

void tst_AdminTool::initRefuses()
{
    QFETCH(QStringList, stdinLines);
    QFETCH(std::optional<QStringList>, secrets);
    QFETCH(QString, reason);

    QTemporaryDir dir;
    const QString path = dir.filePath(u"shop.mdb"_s);
    const Run run = runTool({u"init"_s, u"--database"_s, path}, stdinLines, dir.path(), secrets);
    QCOMPARE(run.code, 1);
    QVERIFY2(run.err.contains(reason), qPrintable(run.err));
    QCOMPARE(run.err.count(u'\n'), 1);
    QVERIFY(!QFile::exists(path));
}

void tst_AdminTool::initNeverTouchesAnExistingFile()
{
    TestStore server;
    QVERIFY(addEmployee(server.db, u"A12"_s, u"Lopez"_s, u"Maria"_s));
    server.db.close();
    const QByteArray before = fileDigest(server.database.path());

    const Run run = runTool(
        {u"init"_s, u"--database"_s, server.database.path()}, {u"new"_s}, server.database.folder());
    QCOMPARE(run.code, 1);
    QVERIFY2(run.err.contains(u"already exists"_s), qPrintable(run.err));
    QCOMPARE(fileDigest(server.database.path()), before);
}

void tst_AdminTool::defaultDatabaseComesFromSettings()
{
    QTemporaryDir dir;
    Run run = runTool({u"where"_s}, {}, dir.path());
    QCOMPARE(run.code, 0);
    QCOMPARE(run.out.trimmed(), dir.filePath(u"punched.mdb"_s));

    QFile ini(dir.filePath(u"horaline.ini"_s));
    QVERIFY(ini.open(QIODevice::WriteOnly));
    ini.write("Database=data/clock.db\n");
    ini.close();
    QVERIFY(QDir(dir.path()).mkdir(u"data"_s));
    run = runTool({u"init"_s}, {u"pw"_s}, dir.path());
    QCOMPARE(run.code, 0);
    QVERIFY(QFile::exists(dir.filePath(u"data/clock.db"_s)));
}

void tst_AdminTool::usage()
{
    QTemporaryDir dir;
    Run run = runTool({u"--help"_s}, {}, dir.path());
    QCOMPARE(run.code, 0);
    QVERIFY(run.out.contains(u"init"_s));
    QVERIFY(run.out.contains(u"--database"_s));

    for (const QStringList &arguments : {QStringList{},
                                         QStringList{u"frobnicate"_s},
                                         QStringList{u"init"_s, u"--database"_s},
                                         QStringList{u"init"_s, u"extra"_s}}) {
        run = runTool(arguments, {u"pw"_s}, dir.path());
        QCOMPARE(run.code, 1);
        QVERIFY(run.err.startsWith(u"horaline-admin: "_s));
        QCOMPARE(run.err.count(u'\n'), 1);
    }
    QVERIFY(!QFile::exists(dir.filePath(u"punched.mdb"_s)));
}

QTEST_GUILESS_MAIN(tst_AdminTool)
#include "tst_admintool.moc"
