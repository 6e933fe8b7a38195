#pragma once

#include "desktop/childwindow.h"
#include "desktop/windowregistry.h"
#include "rules/employeerecords.h"
#include "rules/payrulerecords.h"

#include <QList>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;

// The employee record window ("Employee Form/Records"): enters a new employee and shows and
// changes one existing employee's row of `employee`. Opened with blank fields by "New
// Employee", or showing the employee the search window picked.
// All member functions are to be called from the UI thread only.
class Employee : public ChildWindow
{
    Q_OBJECT

public:
    // Opens on the employee whose ID is exactly `selection.empId`; blank when there is none.
    explicit Employee(ServerState &state,
                      const WindowRegistry::Selection &selection = {},
                      QWidget *parent = nullptr);

    bool load() override;

    // The search window enables "Edit" once it has shown this window with its employee.
    void enableEdit();

    // Locked: the text boxes and the sex box are read-only, the date pickers and the status
    // box disabled. Unlocked: all of them editable.
    void SetFieldsLocked(bool locked);

    bool isEditing() const { return mIsEditing; }

    // A new employee typed and not saved, or an edit not updated, that differs from what the
    // fields showed when it began.
    bool hasUnsavedChanges() const override;

    QSize sizeHint() const override;

protected:
    bool focusNextPrevChild(bool next) override;
    bool saveChanges() override;

private:
    struct Field
    {
        QString column;
        QWidget *control;
        EmployeeForm form;
        int page;
    };

    void setupUi();
    void connectSignals();
    void onAddNewClicked();
    void onSaveClicked();
    void onEditClicked();
    // "Save" and "Update": true when the record was stored.
    bool save();
    bool update();
    void onSearchClicked();
    void onCloseClicked();

    // The caption of the column's field, labelling `control`.
    QWidget *addField(const QString &column, QWidget *control);
    QString fieldText(const Field &field) const;
    void showRecord();
    void clearFields(const QString &wageText);
    // The "Pay Rules" choice: the employee's own set in force today, or the business default.
    void showPayRules(const QString &empId);
    void savePayRules(const QString &empId);
    // Each field's value as typed, by column.
    QVariantMap typedFields() const;
    void warn(const QString &text);
    // Shows why a write was refused and goes back to the field it names; the fields keep what
    // was typed.
    void showRefusal(const EmployeeAnswer &answer);

    QTabWidget *mTabs = nullptr;
    QLineEdit *mEmpId = nullptr;
    QLineEdit *mLastName = nullptr;
    QLineEdit *mFirstName = nullptr;
    QComboBox *mSex = nullptr;
    QLineEdit *mRegWage = nullptr;
    QLineEdit *mOtWage = nullptr;
    QComboBox *mPayRules = nullptr;
    QPushButton *mAddNew = nullptr;
    QPushButton *mSave = nullptr;
    QPushButton *mEdit = nullptr;
    QPushButton *mSearch = nullptr;
    QPushButton *mClose = nullptr;

    QList<Field> mFields; // in the order they are read and written
    // The fields as they were when the new record or the edit began.
    QVariantMap mStartedWith;
    EmployeeRecords mRecords;
    PayRuleRecords::Overview mPayRuleOverview;
    QString mShownPayRules; // the set shown when the record was read; empty: the default
    bool mIsEditing = false;
    const QString mSelectedId;
};
