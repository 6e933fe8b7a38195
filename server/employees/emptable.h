#pragma once

#include "childwindow.h"
#include "recordset.h"

class QPushButton;
class RecordsModel;
class QTableView;

// The employee table ("Employee Table"): every employee in a read-only grid, eleven columns of
// personal data, with "Previous" and "Next" moving the current row. The rows are those read
// when the window opened.
// All member functions are to be called from the UI thread only.
class EmpTable : public ChildWindow
{
    Q_OBJECT

public:
    explicit EmpTable(ServerState &state, QWidget *parent = nullptr);

    bool load() override;
    QSize sizeHint() const override;

    // The constant query behind the grid.
    static QString query();

private:
    void setupUi();
    void connectSignals();
    void onPreviousClicked();
    void onNextClicked();
    void onCloseClicked();
    void onGridRowChanged(int row);
    void showPosition();

    QTableView *mGrid = nullptr;
    RecordsModel *mModel = nullptr;
    QPushButton *mPrevious = nullptr;
    QPushButton *mNext = nullptr;
    QPushButton *mClose = nullptr;

    Recordset mRecords;
    // The records' position as a grid row: -1 before the first row, count() past the last.
    int mRow = -1;
};
