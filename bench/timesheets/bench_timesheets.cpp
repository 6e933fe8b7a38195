// Opens the time record editor on a large generated `timesheet` table and reports how long the
// steps take and how much memory they use.
//
//   bench_timesheets [rows]      (default 1000000)

#include "desktop/childwindow.h"
#include "desktop/serverstate.h"
#include "store/recordset.h"
#include "store/textforms.h"
#include "tests/support/testdatabase.h"
#include "timesheets/timesheetswindows.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>

#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

// Resident and peak resident memory of this process, in MiB.
double statusMiB(const QByteArray &field)
{
    QFile status(u"/proc/self/status"_s);
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(field + ':'))
            return line.mid(field.size() + 1).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    return -1;
}

// Starts a new peak so that what the generation used does not count.
void resetPeak()
{
    QFile clear(u"/proc/self/clear_refs"_s);
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

void report(const char *step, const QElapsedTimer &timer)
{
    std::printf("%-44s %9.1f ms   rss %7.1f MiB   peak %7.1f MiB\n",
                step,
                double(timer.nsecsElapsed()) / 1e6,
                statusMiB("VmRSS"),
                statusMiB("VmHWM"));
    std::fflush(stdout);
}

bool generate(Database &db, int rows)
{
    // 500 employees a day, one day after another, made inside the database in one statement.
    return execSql(db, u"BEGIN IMMEDIATE"_s)
           && execSql(db,
                      u"INSERT INTO timesheet (emp_id, rsdate, in1, out1, in2, out2) "
                      "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < ?) "
                      "SELECT 'E' || (i % 500), date('2000-01-01', '+' || (i / 500) || ' days'), "
                      "'08:00:00', '12:00:00', '13:00:00', '17:00:00' FROM n"_s,
                      {rows - 1})
           && execSql(db, u"COMMIT"_s) && execSql(db, u"PRAGMA wal_checkpoint(TRUNCATE)"_s);
}

QPushButton *button(QWidget *window, const QString &name)
{
    return window->findChild<QPushButton *>(name);
}

QString box(QWidget *window, const QString &name)
{
    return window->findChild<QLineEdit *>(name)->text();
}

} // namespace

int main(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int rows = argc > 1 ? QByteArray(argv[1]).toInt() : 1000000;

    TestServer server;
    registerTimesheetWindows(server.state.windows());
    Database &db = server.state.database();

    QElapsedTimer timer;
    timer.start();
    if (!generate(db, rows)) {
        std::fprintf(stderr, "could not generate the table\n");
        return 1;
    }
    std::printf("%d rows in %s\n", rows, qPrintable(server.database.path()));
    report("generate", timer);
    resetPeak();
    timer.start();
    report("baseline", timer);

    // Three times: the first one also brings the file into the system's cache.
    for (int run = 1; run <= 3; ++run) {
        Recordset records(db);
        timer.start();
        records.openTable(u"timesheet"_s, QString(), {}, Recordset::Fetch::Lazy);
        report(
            qPrintable(u"recordset: open (lazy, %1 rows), run %2"_s.arg(records.count()).arg(run)),
            timer);
        timer.start();
        records.moveLast();
        const QString last = TextForms::day(records.value(u"rsdate"_s).toDate());
        records.moveFirst();
        const QString first = TextForms::day(records.value(u"rsdate"_s).toDate());
        report(qPrintable(u"recordset: last (%1) and first (%2)"_s.arg(last, first)), timer);
    }

    // "Add" before any "Edit": nothing selected.
    timer.start();
    ChildWindow *editor = server.state.windows().show(u"AddTime"_s);
    if (!editor) {
        std::fprintf(stderr, "the editor did not open\n");
        return 1;
    }
    report("AddTime: open with nothing selected", timer);
    timer.start();
    button(editor, u"Prev"_s)->click();
    report(qPrintable(u"AddTime: Previous (%1 %2)"_s.arg(box(editor, u"EmpID"_s),
                                                         box(editor, u"rDate"_s))),
           timer);
    editor->closeWindow();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    // "Edit" of one of the last records of the table.
    const QList<QVariantList> near = queryRows(
        db, u"SELECT emp_id, rsdate FROM timesheet ORDER BY row_key DESC LIMIT 1 OFFSET 250"_s);
    const WindowRegistry::Selection picked{
        near.value(0).value(0).toString(),
        TextForms::day(QDate::fromString(near.value(0).value(1).toString(), Qt::ISODate))};
    timer.start();
    editor = server.state.windows().show(u"AddTime"_s, picked);
    report(qPrintable(u"AddTime: open on %1 %2 (%3 %4)"_s.arg(
               picked.empId, picked.day, box(editor, u"EmpID"_s), box(editor, u"rDate"_s))),
           timer);
    timer.start();
    for (int i = 0; i < 300; ++i)
        button(editor, u"Neks"_s)->click();
    report("AddTime: Next x300 (past the end)", timer);
    timer.start();
    button(editor, u"Srch"_s)->click();
    editor->findChild<QLineEdit *>(u"EmpID"_s)->setText(u"E0"_s);
    editor->findChild<QLineEdit *>(u"rDate"_s)->setText(u"01/01/2000"_s);
    button(editor, u"Srch"_s)->click();
    report(qPrintable(u"AddTime: Fetch E0 01/01/2000 (%1)"_s.arg(box(editor, u"In1"_s))), timer);
    std::printf("message boxes shown: %d\n", int(server.dialogs.boxes.size()));
    return 0;
}
