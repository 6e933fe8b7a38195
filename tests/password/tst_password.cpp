#include "rules/password.h"

#include <QTest>

using namespace Qt::StringLiterals;

class tst_Password : public QObject
{
    Q_OBJECT

private slots:
    void verify_data();
    void verify();
    void hashFormIsSelfDescribingAndSalted();
};

void tst_Password::verify_data()
{
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<QString>("entered");
    QTest::addColumn<bool>("matches");

    const QString hash = makeAdminPasswordHash(u"Open Sesame"_s);
    QTest::newRow("hash: same text") << QVariant(hash) << u"Open Sesame"_s << true;
    QTest::newRow("hash: letter case") << QVariant(hash) << u"open sesame"_s << false;
    QTest::newRow("hash: leading blank") << QVariant(hash) << u" Open Sesame"_s << false;
    QTest::newRow("hash: trailing blank") << QVariant(hash) << u"Open Sesame "_s << false;
    QTest::newRow("hash: empty") << QVariant(hash) << QString() << false;
    QTest::newRow("hash: the hash itself") << QVariant(hash) << hash << false;

    const QString accented = makeAdminPasswordHash(u"café"_s);
    QTest::newRow("hash: beyond ASCII") << QVariant(accented) << u"café"_s << true;
    QTest::newRow("hash: beyond ASCII, other") << QVariant(accented) << u"cafe"_s << false;

    QTest::newRow("plain: same text") << QVariant(u"qlorv"_s) << u"qlorv"_s << true;
    QTest::newRow("plain: letter case") << QVariant(u"qlorv"_s) << u"QLORV"_s << false;
    QTest::newRow("plain: trailing blank") << QVariant(u"qlorv"_s) << u"qlorv "_s << false;
    QTest::newRow("plain: empty against text") << QVariant(u"qlorv"_s) << QString() << false;
    QTest::newRow("plain empty: empty") << QVariant(u""_s) << QString() << true;
    QTest::newRow("plain empty: blank") << QVariant(u""_s) << u" "_s << false;
    QTest::newRow("plain that looks like a marker")
        << QVariant(u"$argon2"_s) << u"$argon2"_s << true;

    QTest::newRow("NULL: empty") << QVariant() << QString() << false;
    QTest::newRow("NULL: text") << QVariant() << u"qlorv"_s << false;
    QTest::newRow("NULL of text type")
        << QVariant(QMetaType::fromType<QString>()) << QString() << false;
}

void tst_Password::verify()
{
    QFETCH(QVariant, stored);
    QFETCH(QString, entered);
    QFETCH(bool, matches);
    QCOMPARE(verifyAdminPassword(stored, entered), matches);
}

void tst_Password::hashFormIsSelfDescribingAndSalted()
{
    const QString first = makeAdminPasswordHash(u"secret"_s);
    const QString second = makeAdminPasswordHash(u"secret"_s);
    QVERIFY(first.startsWith(u"$argon2id$"_s));
    QVERIFY(isAdminPasswordHash(first));
    QVERIFY(!isAdminPasswordHash(u"secret"_s));
    QVERIFY(!first.contains(u"secret"_s));
    QVERIFY(first != second); // a fresh salt each time
    QVERIFY(verifyAdminPassword(first, u"secret"_s));
    QVERIFY(verifyAdminPassword(second, u"secret"_s));
}

QTEST_GUILESS_MAIN(tst_Password)
#include "tst_password.moc"
