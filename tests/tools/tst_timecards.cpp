#include "rules/payrulerecords.h"
#include "rules/timecards.h"
#include "rules/timerecords.h"
#include "store/database.h"
#include "tests/support/pdftext.h"
#include "tests/support/tempdatabase.h"
#include "tools/admintool.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTextStream>

using namespace Qt::StringLiterals;

namespace {

struct Run
{
    int code = -1;
    QString out;
    QString err;
};

Run runTool(const QStringList &arguments, const QString &programFolder)
{
    Run run;
    QTextStream out(&run.out);
    QTextStream err(&run.err);
    AdminToolIo io{out, err, [] { return std::optional<QString>(); }, nullptr, programFolder};
    run.code = runAdminTool(arguments, io);
    out.flush();
    err.flush();
    return run;
}

// A time record written through the editor's rule, as `who` writes it: the change log tells
// a punch ("clock window") from a change by hand ("administrator").
bool addRecord(Database &db,
               const QString &who,
               const QString &empId,
               const QString &day,
               const QStringList &times)
{
    ChangeAuthor author(db, who);
    TimeRecords records(db);
    if (!records.openAll())
        return false;
    TimeEntry entry{empId, day, {}};
    for (int i = 0; i < times.size(); ++i)
        entry.times[size_t(i)] = times[i];
    return records.add(entry, QDate(2026, 12, 31)).outcome == TimeAnswer::Outcome::Done;
}

// The line of a page's text that begins with `day`.
QString lineOf(const QString &page, const QString &day)
{
    for (const QString &line : page.split(u'\n')) {
        if (line.trimmed().startsWith(day))
            return line;
    }
    return QString();
}

// The number after `label` on its line.
QString figureAfter(const QString &page, const QString &label)
{
    const QRegularExpression pattern(QRegularExpression::escape(label) + u"\\s+([0-9.]+)"_s);
    return pattern.match(page).captured(1);
}

} // namespace

class tst_Timecards : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void timecardsFromTheCommandLine();
    void hoursOfDaysWeeksAndPeriod();
    void hoursFollowThePayRulesInForce();
    void aLongPeriodGoesOnRatherThanBeingCut();
    void refusals_data();
    void refusals();

private:
    std::unique_ptr<TestStore> mStore;
    QTemporaryDir mDir;
};

void tst_Timecards::init()
{
    mStore = std::make_unique<TestStore>();
    QVERIFY(mStore->database.isValid());
    Database &db = mStore->db;
    QVERIFY(addEmployee(db, u"E1"_s, u"Lee"_s, u"Ann"_s));
    QVERIFY(addEmployee(db, u"E2"_s, u"Cruz"_s, u"Bo"_s));
    QVERIFY(addEmployee(db, u"E3"_s, u"Park"_s, u"Cy"_s));
    const QString punch = u"clock window"_s;
    const QString hand = u"administrator"_s;
    // 4 + 4.5: 8 regular, 0.5 overtime.
    QVERIFY(addRecord(db,
                      punch,
                      u"E1"_s,
                      u"01/12/2026"_s,
                      {u"08:00:00"_s, u"12:00:00"_s, u"13:00:00"_s, u"17:30:00"_s}));
    // Punched, then corrected by hand: 9.5, so 4 regular and 5.5 overtime.
    QVERIFY(addRecord(db, punch, u"E1"_s, u"02/12/2026"_s, {u"08:00:00"_s, u"17:00:00"_s}));
    {
        ChangeAuthor author(db, hand);
        TimeRecords records(db);
        QVERIFY(records.openAll());
        QVERIFY(records.find(u"E1"_s, u"02/12/2026"_s));
        QCOMPARE(records
                     .update({u"E1"_s, u"02/12/2026"_s, {u"08:00:00"_s, u"17:30:00"_s}},
                             QDate(2026, 12, 31))
                     .outcome,
                 TimeAnswer::Outcome::Done);
    }
    // Added by hand.
    QVERIFY(addRecord(db, hand, u"E1"_s, u"08/12/2026"_s, {u"09:00:00"_s, u"13:00:00"_s}));
    QVERIFY(addRecord(db, punch, u"E1"_s, u"14/12/2026"_s, {u"10:00:00"_s, u"11:00:00"_s}));
    // Outside the period, and another employee's.
    QVERIFY(addRecord(db, hand, u"E1"_s, u"16/12/2026"_s, {u"08:00:00"_s, u"16:00:00"_s}));
    QVERIFY(addRecord(db, punch, u"E3"_s, u"03/12/2026"_s, {u"08:00:00"_s, u"10:00:00"_s}));
}

void tst_Timecards::cleanup()
{
    mStore.reset();
}

void tst_Timecards::timecardsFromTheCommandLine()
{
    const QString out = mDir.filePath(u"timecards.pdf"_s);
    const Run run = runTool({u"export"_s,
                             u"timecards"_s,
                             u"--database"_s,
                             mStore->database.path(),
                             u"--from"_s,
                             u"01/12/2026"_s,
                             u"--to=15/12/2026"_s,
                             u"--employee"_s,
                             u"E1"_s,
                             u"--employee"_s,
                             u"E2"_s,
                             u"--out"_s,
                             out},
                            mStore->database.folder());
    QVERIFY2(run.code == 0, qPrintable(run.err));
    QCOMPARE(run.out, u"Wrote 2 timecards (2 pages) to %1\n"_s.arg(out));

    QString reason;
    const QStringList pages = pdfTextOfPages(out, &reason);
    QVERIFY2(pages.size() == 2, qPrintable(reason));
    const QString &ann = pages[0];
    const QString &bo = pages[1];
    QVERIFY(ann.contains(u"Employee: Ann Lee (ID E1)"_s));
    QVERIFY(bo.contains(u"Employee: Bo Cruz (ID E2)"_s));
    for (const QString &page : pages) {
        QVERIFY(page.contains(u"Pay period: 01/12/2026 to 15/12/2026"_s));
        // Every day of the period, once; none outside it.
        for (QDate day(2026, 12, 1); day <= QDate(2026, 12, 15); day = day.addDays(1)) {
            const QString text = day.toString(u"dd/MM/yyyy"_s);
            QVERIFY2(!lineOf(page, text).isEmpty(), qPrintable(text));
        }
        QVERIFY(lineOf(page, u"16/12/2026"_s).isEmpty());
        QVERIFY(lineOf(page, u"30/11/2026"_s).isEmpty());
        QVERIFY(page.contains(u"Employee signature"_s));
        QVERIFY(page.contains(u"Supervisor signature"_s));
    }

    // The days: times, hours, and the mark on the two changed by hand only.
    const QString first = lineOf(ann, u"01/12/2026"_s);
    for (const QString &expected :
         {u"Tue"_s, u"08:00:00"_s, u"12:00:00"_s, u"13:00:00"_s, u"17:30:00"_s, u"8.5"_s})
        QVERIFY2(first.contains(expected), qPrintable(first));
    QVERIFY2(!first.contains(HandChangeMark), qPrintable(first));
    const QString corrected = lineOf(ann, u"02/12/2026"_s);
    QVERIFY2(corrected.contains(u"17:30:00"_s) && corrected.contains(u"9.5"_s)
                 && corrected.trimmed().endsWith(HandChangeMark),
             qPrintable(corrected));
    QVERIFY(lineOf(ann, u"08/12/2026"_s).trimmed().endsWith(HandChangeMark));
    QVERIFY(!lineOf(ann, u"14/12/2026"_s).contains(HandChangeMark));
    QVERIFY(!lineOf(ann, u"03/12/2026"_s).contains(u"08:00:00"_s)); // E3's day
    QVERIFY(ann.contains(handChangeNote().left(40)));
    QVERIFY(!bo.contains(HandChangeMark));

    // Weeks run Monday to Sunday, cut at the period's ends.
    QCOMPARE(figureAfter(ann, u"Week 01/12/2026 to 06/12/2026: regular 12, overtime 6"_s), u"18"_s);
    QCOMPARE(figureAfter(ann, u"Week 07/12/2026 to 13/12/2026: regular 4, overtime 0"_s), u"4"_s);
    QCOMPARE(figureAfter(ann, u"Week 14/12/2026 to 15/12/2026: regular 1, overtime 0"_s), u"1"_s);
    QCOMPARE(figureAfter(ann, u"Regular hours"_s), u"17"_s);
    QCOMPARE(figureAfter(ann, u"Overtime hours"_s), u"6"_s);
    QCOMPARE(figureAfter(ann, u"Double-time hours"_s), u"0"_s);
    QCOMPARE(figureAfter(ann, u"Total hours"_s), u"23"_s);
    QCOMPARE(figureAfter(bo, u"Total hours"_s), u"0"_s);

    // Without --employee: every employee, in table order.
    const QString all = mDir.filePath(u"all.pdf"_s);
    const Run everyone = runTool({u"export"_s,
                                  u"timecards"_s,
                                  u"--database"_s,
                                  mStore->database.path(),
                                  u"--from"_s,
                                  u"01/12/2026"_s,
                                  u"--to"_s,
                                  u"15/12/2026"_s,
                                  u"--out"_s,
                                  all},
                                 mStore->database.folder());
    QVERIFY2(everyone.code == 0, qPrintable(everyone.err));
    const QStringList allPages = pdfTextOfPages(all);
    QCOMPARE(allPages.size(), 3);
    QVERIFY(allPages[2].contains(u"Cy Park"_s));
    QCOMPARE(figureAfter(allPages[2], u"Total hours"_s), u"2"_s);

    // A file that cannot be written: the reason, and nothing left behind.
    const QString bad = mDir.filePath(u"gone/timecards.pdf"_s);
    const Run unwritable = runTool({u"export"_s,
                                    u"timecards"_s,
                                    u"--database"_s,
                                    mStore->database.path(),
                                    u"--from"_s,
                                    u"01/12/2026"_s,
                                    u"--to"_s,
                                    u"15/12/2026"_s,
                                    u"--out"_s,
                                    bad},
                                   mStore->database.folder());
    QCOMPARE(unwritable.code, 1);
    QVERIFY2(unwritable.err.startsWith(u"horaline-admin: %1 could not be written: "_s.arg(bad)),
             qPrintable(unwritable.err));
    QVERIFY(!QFile::exists(bad));
}

void tst_Timecards::hoursOfDaysWeeksAndPeriod()
{
    // An incomplete pair adds nothing, as in the summary; a day with two records has two lines.
    Database &db = mStore->db;
    QVERIFY(addTimesheet(db, u"E2"_s, QDate(2026, 12, 3), {u"08:00:00"_s, u"10:00:00"_s}));
    QVERIFY(addTimesheet(db,
                         u"E2"_s,
                         QDate(2026, 12, 3),
                         {u"11:00:00"_s, u"12:30:00"_s, u"13:00:00"_s, QVariant()}));
    QList<Timecard> cards;
    QString reason;
    QVERIFY2(makeTimecards(db, {u"E2"_s}, QDate(2026, 12, 1), QDate(2026, 12, 7), &cards, &reason),
             qPrintable(reason));
    QCOMPARE(cards.size(), 1);
    const Timecard &card = cards.first();
    QCOMPARE(card.lines.size(), 8);
    QCOMPARE(card.lines[2].day, QDate(2026, 12, 3));
    QCOMPARE(card.lines[3].day, QDate(2026, 12, 3));
    QCOMPARE(card.lines[2].hours.work + card.lines[3].hours.work, 3.5);
    QCOMPARE(card.weeks.size(), 2);
    QCOMPARE(card.weeks[0].last, QDate(2026, 12, 6));
    QCOMPARE(card.weeks[0].hours.work, 3.5);
    QCOMPARE(card.weeks[1].first, QDate(2026, 12, 7));
    QCOMPARE(card.hours.work, 3.5);
    QCOMPARE(card.hours.regular, 3.5);
    QCOMPARE(card.hours.doubleTime, 0.0);
    QVERIFY(!card.anyChangedByHand());
}

// Under other rules than the pair rule a timecard shows what the payroll pays: a 13-hour day
// and a night shift under california.
void tst_Timecards::hoursFollowThePayRulesInForce()
{
    Database &db = mStore->db;
    QString reason;
    QVERIFY2(PayRuleRecords::assign(db, u"E2"_s, u"california"_s, QDate(2026, 11, 1), &reason),
             qPrintable(reason));
    QVERIFY(addTimesheet(db, u"E2"_s, QDate(2026, 12, 1), {u"07:00:00"_s, u"20:00:00"_s}));
    QVERIFY(addTimesheet(db, u"E2"_s, QDate(2026, 12, 2), {u"22:00:00"_s, u"06:00:00"_s}));
    QList<Timecard> cards;
    QVERIFY2(makeTimecards(db, {u"E2"_s}, QDate(2026, 12, 1), QDate(2026, 12, 6), &cards, &reason),
             qPrintable(reason));
    QCOMPARE(cards.size(), 1);
    const Timecard &card = cards.first();
    QCOMPARE(card.lines[0].hours.work, 13.0);
    QCOMPARE(card.lines[0].hours.regular, 8.0);
    QCOMPARE(card.lines[0].hours.overtime, 4.0);
    QCOMPARE(card.lines[0].hours.doubleTime, 1.0);
    // Across midnight: eight hours, not the pair rule's sixteen.
    QCOMPARE(card.lines[1].hours.work, 8.0);
    QCOMPARE(card.hours.work, 21.0);
    QCOMPARE(card.hours.regular, 16.0);
    QCOMPARE(card.hours.overtime, 4.0);
    QCOMPARE(card.hours.doubleTime, 1.0);
    // Another employee on the default keeps the pair rule.
    QVERIFY2(makeTimecards(db, {u"E1"_s}, QDate(2026, 12, 1), QDate(2026, 12, 1), &cards, &reason),
             qPrintable(reason));
    QCOMPARE(cards.first().hours.regular, 8.0);
    QCOMPARE(cards.first().hours.overtime, 0.5);
}

void tst_Timecards::aLongPeriodGoesOnRatherThanBeingCut()
{
    // Three months do not fit one page: the card goes on, every day and the totals kept.
    QList<Timecard> cards;
    QString reason;
    QVERIFY2(makeTimecards(
                 mStore->db, {u"E1"_s}, QDate(2026, 10, 1), QDate(2026, 12, 31), &cards, &reason),
             qPrintable(reason));
    const QString path = mDir.filePath(u"long.pdf"_s);
    QVERIFY(timecardPages(cards, QDate(2027, 1, 2)).save(path, u"Timecards"_s, &reason));
    const QStringList pages = pdfTextOfPages(path, &reason);
    QVERIFY2(pages.size() >= 2, qPrintable(reason));
    const QString all = pages.join(u'\n');
    for (QDate day(2026, 10, 1); day <= QDate(2026, 12, 31); day = day.addDays(1))
        QVERIFY(!lineOf(all, day.toString(u"dd/MM/yyyy"_s)).isEmpty());
    QVERIFY(pages[1].contains(u"Timecard (continued)"_s));
    QVERIFY(!pages.first().contains(u"Employee signature"_s));
    QVERIFY(pages.last().contains(u"Employee signature"_s));
    QCOMPARE(figureAfter(pages.last(), u"Total hours"_s), u"31"_s);
}

void tst_Timecards::refusals_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("reason");
    const QStringList period{u"--from"_s, u"01/12/2026"_s, u"--to"_s, u"15/12/2026"_s};
    QTest::newRow("unknown employee")
        << period + QStringList{u"--employee"_s, u"E1"_s, u"--employee"_s, u"e2"_s}
        << u"there is no employee with the ID \"e2\""_s;
    QTest::newRow("no --out") << period << u"export timecards needs --out FILE.pdf"_s;
    QTest::newRow("no --to") << QStringList{u"--from"_s, u"01/12/2026"_s}
                             << u"export timecards needs --from and --to"_s;
    QTest::newRow("not a date") << QStringList{u"--from"_s,
                                               u"2026-12-01"_s,
                                               u"--to"_s,
                                               u"15/12/2026"_s}
                                << u"--from \"2026-12-01\" is not a date written DD/MM/YYYY"_s;
    QTest::newRow("backwards")
        << QStringList{u"--from"_s, u"15/12/2026"_s, u"--to"_s, u"01/12/2026"_s}
        << u"--from 15/12/2026 is after --to 01/12/2026; the period would hold no day"_s;
    QTest::newRow("unknown option") << period + QStringList{u"--format"_s, u"x"_s}
                                    << u"export timecards does not know \"--format\""_s;
}

void tst_Timecards::refusals()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, reason);
    const QString out = mDir.filePath(u"refused.pdf"_s);
    if (reason != u"export timecards needs --out FILE.pdf"_s)
        arguments << u"--out"_s << out;
    const Run run
        = runTool(QStringList{u"export"_s, u"timecards"_s, u"--database"_s, mStore->database.path()}
                      + arguments,
                  mStore->database.folder());
    QCOMPARE(run.code, 1);
    QCOMPARE(run.err, u"horaline-admin: %1\n"_s.arg(reason));
    QVERIFY(run.out.isEmpty());
    QVERIFY(!QFile::exists(out));
}

QTEST_GUILESS_MAIN(tst_Timecards)
#include "tst_timecards.moc"
