#include "desktop/datepicker.h"

#include <QCalendarWidget>
#include <QHeaderView>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>

using namespace Qt::StringLiterals;

class TestDatePicker : public QObject
{
    Q_OBJECT

private slots:
    void typedDateSetsTheWholeDate_data();
    void typedDateSetsTheWholeDate();
    void impossibleDateIsRefused();
    void calendarShowsSixWeeks_data();
    void calendarShowsSixWeeks();
};

void TestDatePicker::typedDateSetsTheWholeDate_data()
{
    QTest::addColumn<QString>("start"); // what is selected when typing starts
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QDate>("expected");

    QTest::newRow("cursor at the start") << u"cursor"_s << u"22/04/1988"_s << QDate(1988, 4, 22);
    QTest::newRow("all selected") << u"all"_s << u"22/04/1988"_s << QDate(1988, 4, 22);
    QTest::newRow("day selected") << u"day"_s << u"01/12/2026"_s << QDate(2026, 12, 1);
    QTest::newRow("one-digit day") << u"day"_s << u"1/12/2026"_s << QDate(2026, 12, 1);
    QTest::newRow("one-digit day and month") << u"all"_s << u"1/2/2026"_s << QDate(2026, 2, 1);
    QTest::newRow("digits only") << u"day"_s << u"22041988"_s << QDate(1988, 4, 22);
    QTest::newRow("last day of a month") << u"cursor"_s << u"31/01/2025"_s << QDate(2025, 1, 31);
    // Typed over a February of 28 days: the day must not shrink to 28 on the way.
    QTest::newRow("leap day") << u"all"_s << u"29/02/1988"_s << QDate(1988, 2, 29);
    QTest::newRow("leap day, cursor") << u"cursor"_s << u"29/02/1988"_s << QDate(1988, 2, 29);
    QTest::newRow("31st into a short month") << u"day"_s << u"31/03/2026"_s << QDate(2026, 3, 31);
    QTest::newRow("leap day into an empty picker")
        << u"blank"_s << u"29/02/1988"_s << QDate(1988, 2, 29);
}

void TestDatePicker::typedDateSetsTheWholeDate()
{
    QFETCH(QString, start);
    QFETCH(QString, typed);
    QFETCH(QDate, expected);

    QWidget window;
    QDateEdit *picker = makeDatePicker(u"DTPicker1"_s, &window);
    auto *after = new QLineEdit(&window);
    after->move(0, 40);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    picker->setDate(QDate(2026, 2, 17));
    if (start == u"blank"_s)
        static_cast<DatePicker *>(picker)->setBlankAllowed(true);
    picker->setFocus();
    QTRY_VERIFY(picker->hasFocus());
    QLineEdit *line = picker->findChild<QLineEdit *>();
    if (start == u"all"_s)
        line->selectAll();
    else if (start == u"day"_s)
        picker->setSelectedSection(QDateTimeEdit::DaySection);
    else
        line->setCursorPosition(0);

    QTest::keyClicks(picker, typed);
    // Leaving the picker keeps what was typed.
    QTest::keyClick(picker, Qt::Key_Tab);

    QCOMPARE(picker->date(), expected);
    QCOMPARE(picker->text(), expected.toString(u"dd/MM/yyyy"_s));
}

void TestDatePicker::impossibleDateIsRefused()
{
    QWidget window;
    auto *picker = static_cast<DatePicker *>(makeDatePicker(u"DTPicker1"_s, &window));
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    picker->setDate(QDate(2026, 12, 17));
    picker->setFocus();
    QTRY_VERIFY(picker->hasFocus());
    picker->findChild<QLineEdit *>()->selectAll();
    QSignalSpy refused(picker, &DatePicker::dateRefused);

    QTest::keyClicks(picker, u"31/02/2026"_s);
    // Never moved to another day: the day before the typing stays, and the picker says why.
    QCOMPARE(refused.size(), 1);
    QCOMPARE(refused.first().first().toString(),
             u"31/02/2026 is not a date: please type a day that exists, as DD/MM/YYYY."_s);
    QCOMPARE(picker->date(), QDate(2026, 12, 17));

    // Typed again as a real day, it is taken.
    picker->findChild<QLineEdit *>()->selectAll();
    QTest::keyClicks(picker, u"28/02/2026"_s);
    QCOMPARE(picker->date(), QDate(2026, 2, 28));
    QCOMPARE(refused.size(), 1);
}

void TestDatePicker::calendarShowsSixWeeks_data()
{
    QTest::addColumn<QString>("styleSheet");
    QTest::newRow("plain") << QString();
    // The program's skin pads the header sections, which makes every week row taller.
    QTest::newRow("skin") << u"QHeaderView::section { padding: 4px 6px; }"_s;
}

void TestDatePicker::calendarShowsSixWeeks()
{
    QFETCH(QString, styleSheet);
    qApp->setStyleSheet(styleSheet);
    QWidget window;
    QDateEdit *picker = makeDatePicker(u"DTPicker1"_s, &window);
    // March 2026 starts on a Sunday and runs into a sixth week.
    picker->setDate(QDate(2026, 3, 17));
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    // The arrow at the right end opens the calendar.
    QTest::mouseClick(
        picker, Qt::LeftButton, {}, QPoint(picker->width() - 4, picker->height() / 2));
    QCalendarWidget *calendar = picker->calendarWidget();
    QTRY_VERIFY(calendar->isVisible());
    auto *view = calendar->findChild<QTableView *>();
    QVERIFY(view);
    // The day names and six weeks, the last one whole inside the visible part.
    QCOMPARE(view->model()->rowCount(), 7);
    const int last = view->model()->rowCount() - 1;
    QVERIFY2(view->rowViewportPosition(last) + view->rowHeight(last) <= view->viewport()->height(),
             qPrintable(u"last row ends at %1, visible height %2"_s
                            .arg(view->rowViewportPosition(last) + view->rowHeight(last))
                            .arg(view->viewport()->height())));
    calendar->window()->close();
    qApp->setStyleSheet(QString());
}

QTEST_MAIN(TestDatePicker)
#include "tst_datepicker.moc"
