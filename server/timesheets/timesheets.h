#pragma once

#include "desktop/childwindow.h"
#include "rules/timerecords.h"

class QDateEdit;
class QPushButton;
class QTreeView;
class QTreeWidget;
class QTreeWidgetItem;
class RowsModel;

// The timesheet browser: one employee's time records over a period. Deletes a record or opens
// the time record editor on it.
// All member functions are to be called from the UI thread only.
class Timesheets : public ChildWindow
{
    Q_OBJECT

public:
    explicit Timesheets(ServerState &state, QWidget *parent = nullptr);

    bool load() override;

private:
    void setupUi();
    void connectSignals();
    void onEmpListClicked();
    void onTimeListClicked();
    void onAddClicked();
    void onEditClicked();
    void onDeleteClicked();
    void onCloseClicked();
    void onRecordsChanged(const QString &table);
    // Lists the employees afresh, reading on to at least `lines` lines.
    void fillEmployees(int lines);
    // The employee line picked: its ID and name as shown; false when none is.
    bool selectedEmployee(QString *empId, QString *name = nullptr) const;
    // Lists the time rows of the selected employee over the period; false when the connection
    // is gone.
    bool fillTimes();

    QTreeWidgetItem *selectedTime() const;

    // The employee rows, read as the list is scrolled, and the time rows of the latest
    // employee click.
    RowsModel *mEmployees = nullptr;
    TimeRecords mTimes;
    // The employee whose rows of mTimes the time list shows.
    QString mListedEmpId;

    QDateEdit *mFrom = nullptr;
    QDateEdit *mTo = nullptr;
    QTreeView *mEmpList = nullptr;
    QTreeWidget *mTimeList = nullptr;
    QPushButton *mAdd = nullptr;
    QPushButton *mEdit = nullptr;
    QPushButton *mDelete = nullptr;
    QPushButton *mClose = nullptr;
};
