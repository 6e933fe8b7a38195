#include "desktop/mainwindow.h"
#include "rules/settings.h"
#include "tests/support/testdatabase.h"

#include <QAction>
#include <QFile>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>
#include <QToolBar>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

// The manual as a person reads it: its text without the markup.
QString manualText()
{
    QFile file(u":/help/manual.html"_s);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    QTextDocument document;
    document.setHtml(QString::fromUtf8(file.readAll()));
    // Non-breaking spaces read as spaces.
    return document.toPlainText().replace(QChar(0x00a0), u' ');
}

bool mentions(const QString &manual, const QString &words)
{
    const QRegularExpression whole(u"(?<![\\w-])"_s + QRegularExpression::escape(words)
                                   + u"(?![\\w-])"_s);
    return whole.match(manual).hasMatch();
}

QString caption(const QAction *action)
{
    QString text = action->text();
    text.remove(QRegularExpression(u"\t.*$"_s));
    // "&&" is a shown "&"; a single one marks the Alt key.
    text.replace(u"&&"_s, QString(QChar(0x1)));
    text.remove(u'&');
    text.replace(QChar(0x1), u'&');
    return text.trimmed();
}

void collectCommands(const QMenu *menu, const QString &path, QStringList *commands)
{
    for (const QAction *action : menu->actions()) {
        if (action->isSeparator() || !action->isVisible())
            continue;
        const QString here = path + u" > "_s + caption(action);
        if (action->menu())
            collectCommands(action->menu(), here, commands);
        else
            *commands << here;
    }
}

// The commands of `horaline-admin --help`, as typed: "init", "export summary", "log verify".
QStringList adminCommands(const QString &help)
{
    QStringList commands;
    bool inCommands = false;
    static const QRegularExpression word(u"^[a-z][a-z-]*$"_s);
    for (const QString &line : help.split(u'\n')) {
        if (line.startsWith(u"Commands:"_s)) {
            inCommands = true;
            continue;
        }
        if (inCommands && !line.isEmpty() && !line.front().isSpace())
            break;
        if (!inCommands || !line.startsWith(u"  "_s) || line.size() < 3 || !line[2].isLower())
            continue;
        // The name ends where the description starts after a wide gap, or at its first
        // argument ("backup PATH").
        const QString named = line.mid(2).section(u"  "_s, 0, 0);
        QStringList words;
        for (const QString &part : named.split(u' ', Qt::SkipEmptyParts)) {
            if (!word.match(part).hasMatch())
                break;
            words << part;
        }
        if (!words.isEmpty())
            commands << words.join(u' ');
    }
    commands.removeDuplicates();
    return commands;
}

} // namespace

// The manual names every command of the menus and toolbar, every setting and every command of
// horaline-admin; each test names what it lacks.
class TestManual : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void everyMenuAndToolbarCommandIsDescribed();
    void everySettingIsDescribed();
    void everyAdminCommandIsDescribed();

private:
    QString mManual;
};

void TestManual::initTestCase()
{
    mManual = manualText();
    QVERIFY(mManual.size() > 1000);
}

void TestManual::everyMenuAndToolbarCommandIsDescribed()
{
    TestServer server;
    MainWindow window(server.state);
    server.state.setAdminLocked(false);
    QStringList commands;
    for (const QAction *top : window.menuBar()->actions()) {
        if (top->menu())
            collectCommands(top->menu(), caption(top), &commands);
    }
    for (const QAction *action : window.toolBar()->actions()) {
        if (!action->isSeparator())
            commands << u"Toolbar > "_s + caption(action);
    }
    // Enough of them read to mean something: the menus were there.
    QVERIFY2(commands.size() > 20, qPrintable(commands.join(u", "_s)));

    QStringList missing;
    for (const QString &command : std::as_const(commands)) {
        if (!mentions(mManual, command.section(u" > "_s, -1)))
            missing << command;
    }
    QVERIFY2(
        missing.isEmpty(),
        qPrintable(u"The manual does not describe these commands: "_s + missing.join(u"; "_s)));
}

void TestManual::everySettingIsDescribed()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const Settings settings = Settings::load(folder.path());
    QVERIFY2(settings.keys.contains(u"ListenPort"_s), qPrintable(settings.keys.join(u", "_s)));

    QStringList missing;
    for (const QString &key : settings.keys) {
        if (!mentions(mManual, key))
            missing << key;
    }
    QVERIFY2(
        missing.isEmpty(),
        qPrintable(u"The manual does not describe these settings: "_s + missing.join(u", "_s)));
}

void TestManual::everyAdminCommandIsDescribed()
{
    QProcess admin;
    admin.start(QStringLiteral(HORALINE_ADMIN), {u"--help"_s});
    QVERIFY(admin.waitForFinished(60000));
    QCOMPARE(admin.exitCode(), 0);
    const QStringList commands = adminCommands(QString::fromUtf8(admin.readAllStandardOutput()));
    QVERIFY2(commands.contains(u"init"_s) && commands.contains(u"export summary"_s),
             qPrintable(commands.join(u", "_s)));

    QStringList missing;
    for (const QString &command : commands) {
        if (!mentions(mManual, u"horaline-admin "_s + command))
            missing << u"horaline-admin "_s + command;
    }
    QVERIFY2(
        missing.isEmpty(),
        qPrintable(u"The manual does not describe these commands: "_s + missing.join(u", "_s)));
}

QTEST_MAIN(TestManual)
#include "tst_manual.moc"
