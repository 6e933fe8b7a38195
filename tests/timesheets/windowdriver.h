#pragma once

#include "desktop/childwindow.h"
#include "desktop/serverstate.h"
#include "tests/support/testdatabase.h"
#include "timesheets/timesheetswindows.h"

#include <QAbstractItemView>
#include <QCoreApplication>
#include <QDateEdit>
#include <QFocusEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

#include <memory>

// A test server with the timesheet windows registered, and what tests need to work them as a
// person would.
struct TimesheetServer
{
    TimesheetServer() { registerTimesheetWindows(server.state.windows()); }
    ~TimesheetServer()
    {
        // Windows refer to the state: they go first.
        for (const char *name : {"Timesheets", "AddTime"})
            delete server.state.windows().find(QString::fromLatin1(name));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    ServerState &state() { return server.state; }
    Database &db() { return server.state.database(); }
    FakeDialogs &dialogs() { return server.dialogs; }

    TestServer server;
};

template<typename T>
T *control(QWidget *window, const char *name)
{
    T *widget = window ? window->findChild<T *>(QString::fromLatin1(name)) : nullptr;
    if (!widget)
        qWarning("no control %s", name);
    return widget;
}

inline QPushButton *button(QWidget *window, const char *name)
{
    return control<QPushButton>(window, name);
}

inline QLineEdit *box(QWidget *window, const char *name)
{
    return control<QLineEdit>(window, name);
}

// What a field shows: a line box or a date picker.
inline QString fieldText(QWidget *window, const char *name)
{
    const QWidget *field = control<QWidget>(window, name);
    return field ? field->property("text").toString() : QString();
}

inline bool fieldReadOnly(QWidget *window, const char *name)
{
    const QWidget *field = control<QWidget>(window, name);
    return field && field->property("readOnly").toBool();
}

// Puts `text` in a field. A date picker gets it typed over its whole date, as a person would;
// nothing typed leaves its day as it is.
inline void typeInto(QWidget *window, const char *name, const QString &text)
{
    QWidget *field = control<QWidget>(window, name);
    if (auto *line = qobject_cast<QLineEdit *>(field)) {
        line->setText(text);
    } else if (auto *picker = qobject_cast<QDateEdit *>(field)) {
        if (text.isEmpty())
            return;
        // As a person who comes back to the picker: what was typed before is done with.
        QFocusEvent focusIn(QEvent::FocusIn, Qt::MouseFocusReason);
        QCoreApplication::sendEvent(picker, &focusIn);
        picker->findChild<QLineEdit *>()->selectAll();
        QTest::keyClicks(picker, text);
    } else {
        qWarning("no field %s", name);
    }
}

inline void click(QWidget *window, const char *name)
{
    QPushButton *pushButton = button(window, name);
    QVERIFY(pushButton);
    QVERIFY2(pushButton->isEnabled(), name);
    pushButton->click();
}

// A mouse click on the row, as the list gets it from a person.
inline void clickRow(QAbstractItemView *list, int row)
{
    const QModelIndex index = list->model()->index(row, 0);
    QVERIFY(index.isValid());
    list->scrollTo(index);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(index).center());
}

// The lines the list has now (read so far, for a list read as it is scrolled).
inline int lineCount(const QAbstractItemView *list)
{
    return list->model()->rowCount();
}

inline QStringList rowTexts(const QAbstractItemView *list, int row)
{
    QStringList texts;
    const QAbstractItemModel *model = list->model();
    if (row >= 0 && row < model->rowCount()) {
        for (int column = 0; column < model->columnCount(); ++column)
            texts << model->index(row, column).data().toString();
    }
    return texts;
}
