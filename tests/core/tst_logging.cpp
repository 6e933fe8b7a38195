/*
 * Tests the logging service: how its default folder follows XDG_STATE_HOME, that an installed log
 * file and its folder are owner-only and appended to across runs, that installing with no folder
 * or an unusable one still leaves messages going to standard error, and how arbitrary text is
 * escaped and shortened for a log line. Tests install logging and change the environment, so
 * cleanup uninstalls and unsets XDG_STATE_HOME after each one and every test starts from the
 * default.
 */
#include "service/logging.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace {

// Returns only the permission bits of path, for example 0700 for a folder only its owner may
// enter, or -1 when stat fails, so a missing file matches no expected mode.
int modeOf(const QString &path)
{
    struct stat status
    {
    };
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        return -1;
    // The 0777 mask drops the file type and the setuid, setgid and sticky bits, so the result
    // compares directly with literals such as 0600.
    return int(status.st_mode & 0777);
}

} // namespace

class tst_Logging : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();

    void defaultFolder_data();
    void defaultFolder();
    void fileOnlyForItsOwner();
    void noFileWithoutAFolder();
    void unwritableFolderStillLogsToStandardError();
    void printable_data();
    void printable();
};

// Qt runs this after every test function, failed ones included, so an installed handler or the
// variable never leaks into the next test.
void tst_Logging::cleanup()
{
    Logging::uninstall();
    qunsetenv("XDG_STATE_HOME");
}

void tst_Logging::defaultFolder_data()
{
    QTest::addColumn<QString>("stateHome");
    QTest::addColumn<QString>("folder");
    QTest::newRow("set") << u"/var/tmp/st"_s << u"/var/tmp/st/horaline"_s;
    QTest::newRow("not set") << QString() << QDir::homePath() + u"/.local/state/horaline"_s;
    // A relative value is treated as if unset: only an absolute path is taken as the base.
    QTest::newRow("relative is ignored")
        << u"state"_s << QDir::homePath() + u"/.local/state/horaline"_s;
}

void tst_Logging::defaultFolder()
{
    QFETCH(QString, stateHome);
    QFETCH(QString, folder);
    // A null string marks the row that must run with the variable removed rather than set to
    // empty.
    if (stateHome.isNull())
        qunsetenv("XDG_STATE_HOME");
    else
        qputenv("XDG_STATE_HOME", stateHome.toUtf8());
    QCOMPARE(Logging::defaultFolder(), folder);
}

void tst_Logging::fileOnlyForItsOwner()
{
    QTemporaryDir base;
    // The state home points into the temporary directory, so nothing is written under the real
    // home; the folder below it does not exist yet and install has to create it.
    qputenv("XDG_STATE_HOME", (base.path() + u"/state"_s).toUtf8());
    const QString folder = Logging::defaultFolder();
    QString reason;
    QVERIFY2(Logging::install(folder, &reason), qPrintable(reason));
    const QString path = QDir(folder).filePath(u"horaline.log"_s);
    QCOMPARE(Logging::filePath(), path);

    // The quotes around the ID must reach the file as written, as the first line's expected ending
    // shows.
    qCWarning(lcListener, "No reply to ID \"%s\": the day is full", "A12");
    qCInfo(lcCore, "second line");
    Logging::uninstall();

    // Checked after uninstall, once the file is closed and complete.
    QCOMPARE(modeOf(folder), 0700);
    QCOMPARE(modeOf(path), 0600);
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 2);
    QVERIFY2(
        lines[0].endsWith(u" warning horaline.listener: No reply to ID \"A12\": the day is full"_s),
        qPrintable(lines[0]));
    QVERIFY2(lines[1].endsWith(u" info horaline.core: second line"_s), qPrintable(lines[1]));
    // Each line begins with when it happened, in UTC.
    QVERIFY(QDateTime::fromString(lines[0].section(u' ', 0, 0), Qt::ISODateWithMs).isValid());

    // A second run appends.
    QVERIFY(Logging::install(folder));
    // Installing again into the same folder opens the existing file for appending: the newline
    // count goes from two to three, not back to one.
    qCInfo(lcCore, "third line");
    Logging::uninstall();
    // The handle opened earlier stays open read-only; seeking to the start re-reads the whole file
    // with the new line.
    QVERIFY(file.seek(0));
    QCOMPARE(QString::fromUtf8(file.readAll()).count(u'\n'), 3);
}

void tst_Logging::noFileWithoutAFolder()
{
    // An empty folder is no error: install succeeds, keeps no file path and logs to standard error
    // only.
    QVERIFY(Logging::install(QString()));
    QCOMPARE(Logging::filePath(), QString());
    qCInfo(lcCore, "to standard error only");
}

void tst_Logging::unwritableFolderStillLogsToStandardError()
{
    QTemporaryDir base;
    // A plain file sits where a parent folder must go, so creating notafolder/horaline fails
    // whatever the permissions are.
    QFile blocker(base.filePath(u"notafolder"_s));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    QString reason;
    // Install reports failure with a reason yet keeps standard error logging on, so the warning
    // after it still goes out.
    QVERIFY(!Logging::install(base.filePath(u"notafolder/horaline"_s), &reason));
    QVERIFY(!reason.isEmpty());
    QCOMPARE(Logging::filePath(), QString());
    qCWarning(lcCore, "still reaches standard error");
}

void tst_Logging::printable_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shown");
    QTest::newRow("plain") << u"A12"_s << u"A12"_s;
    // Control characters become \x and two lowercase hex digits, so CR LF shows as \x0d\x0a and
    // cannot end the log line.
    QTest::newRow("line ending") << u"A12\r\n"_s << u"A12\\x0d\\x0a"_s;
    // A newline inside an ID could otherwise begin a line that reads like a genuine warning.
    QTest::newRow("forged line") << u"1\nwarning horaline.core: fake"_s
                                 << u"1\\x0awarning horaline.core: fake"_s;
    // A backslash is doubled, so an escape in the output cannot be mistaken for a literal
    // backslash followed by x.
    QTest::newRow("backslash") << u"a\\b"_s << u"a\\\\b"_s;
    // Text over 64 characters keeps its first 64 and then gives the full length: 100 nines become
    // 64 nines and "... (100 characters)".
    QTest::newRow("long") << QString(100, u'9') << QString(64, u'9') + u"... (100 characters)"_s;
}

void tst_Logging::printable()
{
    QFETCH(QString, text);
    QFETCH(QString, shown);
    QCOMPARE(Logging::printable(text), shown);
}

QTEST_GUILESS_MAIN(tst_Logging)
#include "tst_logging.moc"
