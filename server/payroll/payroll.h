#pragma once

#include "desktop/childwindow.h"
#include "rules/payrollrun.h"
#include "store/recordset.h"

#include <QSet>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QGroupBox;
class QLabel;
class QPushButton;
class QTreeView;
class RowsModel;

// The payroll report window: the period, the employees taking part and the two report buttons.
// It reads `employee` once when it opens; the reports write their own work tables.
class Payroll : public ChildWindow
{
    Q_OBJECT

public:
    explicit Payroll(ServerState &state, QWidget *parent = nullptr);

    bool load() override;

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void setupUi();
    void connectSignals();
    void onFullDetailReportClicked();
    void onSummaryReportClicked();
    void onTimecardsClicked();
    // The chosen service's import file of the ticked employees' hours, saved where chosen.
    void onPayrollExportClicked();
    void onMarkAllClicked(bool checked);
    void onRecordsChanged(const QString &table);
    // Lists the employees afresh, reading on to at least `lines` lines; those whose ID is in
    // `checked` come marked.
    bool fillEmployees(int lines, const QSet<QString> &checked);

    QList<ReportEmployee> checkedEmployees() const;
    void showRunFailure(const QString &caption, const QString &reason);
    // The employees of the list, read as it is scrolled: name and ID.
    RowsModel *mEmployees = nullptr;
    QGroupBox *mEmployeeFrame = nullptr;
    QTreeView *mEmployeeList = nullptr;
    QLabel *mPrompt = nullptr;
    QLabel *mFromLabel = nullptr;
    QDateEdit *mFrom = nullptr;
    QLabel *mToLabel = nullptr;
    QDateEdit *mTo = nullptr;
    QGroupBox *mReportFrame = nullptr;
    QPushButton *mFullDetailReport = nullptr;
    QPushButton *mSummaryReport = nullptr;
    QPushButton *mTimecards = nullptr;
    QCheckBox *mMarkAll = nullptr;
    QComboBox *mPayrollFormat = nullptr;
    QPushButton *mPayrollExport = nullptr;
};
