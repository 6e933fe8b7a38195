#pragma once

#include "desktop/childwindow.h"

class QPushButton;
class RowsModel;
class QTableView;

// The employee table ("Employee Table"): every employee in a read-only grid, eleven columns of
// personal data, with "Previous" and "Next" moving the current row. The rows are read as the
// grid is scrolled to them, and read again when a window stores or deletes an employee.
// All member functions are to be called from the UI thread only.
class EmpTable : public ChildWindow
{
    Q_OBJECT

public:
    explicit EmpTable(ServerState &state, QWidget *parent = nullptr);

    bool load() override;
    QSize sizeHint() const override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void setupUi();
    void connectSignals();
    void onPreviousClicked();
    void onNextClicked();
    void onCloseClicked();
    void onGridRowChanged(int row);
    void onRecordsChanged(const QString &table);
    void showPosition();
    // Sets the columns to their widths as read, or, where the grid is narrower, narrows the
    // widest of them so that every column stays in sight.
    void fitColumns();

    QTableView *mGrid = nullptr;
    // The employees, read as the grid is scrolled to them.
    RowsModel *mModel = nullptr;
    QPushButton *mPrevious = nullptr;
    QPushButton *mNext = nullptr;
    QPushButton *mClose = nullptr;
    // Each column's width for what it holds, as measured at load.
    QList<int> mColumnWidths;

    // The position as a grid row: -1 before the first row, the row count past the last.
    int mRow = -1;
};
