/*
 * Checks that the TerminalNetworks line of the settings file decides which peer addresses count as
 * terminals. Each row writes that line into a fresh temporary folder, or writes no file at all,
 * and loads Settings from the folder. It then asks TerminalNetworks::contains whether each allowed
 * and each refused address belongs to the loaded list. Finally it compares the entries that failed
 * to parse with the expected ones.
 */
#include "rules/settings.h"
#include "rules/terminalnetworks.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

class tst_TerminalNetworks : public QObject
{
    Q_OBJECT

private slots:
    void setting_data();
    void setting();
};

void tst_TerminalNetworks::setting_data()
{
    // An empty value means no settings file is written, so the loaded settings carry their
    // defaults.
    QTest::addColumn<QByteArray>("line"); // in horaline.ini; empty: none
    QTest::addColumn<QStringList>("allowed");
    QTest::addColumn<QStringList>("refused");
    QTest::addColumn<QStringList>("bad");

    QTest::newRow("default") << QByteArray()
                             << QStringList{u"127.0.0.1"_s,
                                            u"10.1.2.3"_s,
                                            u"172.20.0.9"_s,
                                            u"192.168.7.7"_s,
                                            u"::1"_s,
                                            u"fd00::1"_s,
                                            u"::ffff:192.168.1.5"_s}
                             << QStringList{u"8.8.8.8"_s,
                                            u"172.32.0.1"_s,
                                            u"2001:db8::1"_s,
                                            u"169.254.1.1"_s,
                                            u"fe80::2"_s,
                                            u"::ffff:169.254.1.1"_s}
                             << QStringList();
    QTest::newRow("widened") << QByteArray("TerminalNetworks=127.0.0.0/8, 203.0.113.0/24\n")
                             << QStringList{u"127.0.0.1"_s, u"203.0.113.40"_s}
                             << QStringList{u"192.168.1.5"_s, u"203.0.114.1"_s} << QStringList();
    QTest::newRow("one address") << QByteArray("TerminalNetworks=192.168.1.5\n")
                                 << QStringList{u"192.168.1.5"_s}
                                 << QStringList{u"192.168.1.6"_s, u"127.0.0.1"_s} << QStringList();
    QTest::newRow("a bad entry is left out")
        << QByteArray("TerminalNetworks=10.0.0.0/8, shop/24, 10.0.0.0/40\n")
        << QStringList{u"10.9.9.9"_s} << QStringList{u"127.0.0.1"_s}
        << QStringList{u"shop/24"_s, u"10.0.0.0/40"_s};
    // When no entry parses, the list is empty and every address is refused; the defaults are not
    // used.
    QTest::newRow("nothing valid serves nobody")
        << QByteArray("TerminalNetworks=everyone\n") << QStringList()
        << QStringList{u"127.0.0.1"_s, u"10.0.0.1"_s} << QStringList{u"everyone"_s};
}

void tst_TerminalNetworks::setting()
{
    QFETCH(QByteArray, line);
    QFETCH(QStringList, allowed);
    QFETCH(QStringList, refused);
    QFETCH(QStringList, bad);

    // A new folder per row means an earlier row's file can never be read by a later one.
    QTemporaryDir folder;
    if (!line.isEmpty()) {
        QFile ini(folder.filePath(Settings::fileName()));
        QVERIFY(ini.open(QIODevice::WriteOnly));
        ini.write(line);
    }
    const Settings settings = Settings::load(folder.path());
    for (const QString &address : allowed)
        QVERIFY2(TerminalNetworks::contains(settings.terminalNetworks, QHostAddress(address)),
                 qPrintable(address));
    for (const QString &address : refused)
        QVERIFY2(!TerminalNetworks::contains(settings.terminalNetworks, QHostAddress(address)),
                 qPrintable(address));
    // Compared as lists, so both the order and any duplicates of bad entries count.
    QCOMPARE(settings.badTerminalNetworks, bad);
}

QTEST_GUILESS_MAIN(tst_TerminalNetworks)
#include "tst_terminalnetworks.moc"
