#pragma once

#include "childwindow.h"
#include "serverstate.h"
#include "testdatabase.h"
#include "timesheetswindows.h"

#include <QCoreApplication>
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
    Database &db() { return server.state.Db; }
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

inline void click(QWidget *window, const char *name)
{
    QPushButton *pushButton = button(window, name);
    QVERIFY(pushButton);
    QVERIFY2(pushButton->isEnabled(), name);
    pushButton->click();
}

// A mouse click on the row, as the list gets it from a person.
inline void clickRow(QTreeWidget *list, int row)
{
    QTreeWidgetItem *item = list->topLevelItem(row);
    QVERIFY(item);
    list->scrollToItem(item);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(item).center());
}

inline QStringList rowTexts(QTreeWidget *list, int row)
{
    QStringList texts;
    if (QTreeWidgetItem *item = list->topLevelItem(row)) {
        for (int column = 0; column < list->columnCount(); ++column)
            texts << item->text(column);
    }
    return texts;
}
