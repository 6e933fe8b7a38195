#pragma once

#include "desktop/childwindow.h"
#include "desktop/windowregistry.h"
#include "store/recordset.h"

#include <QList>

class QCheckBox;
class Transaction;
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

    QSize sizeHint() const override;

protected:
    bool focusNextPrevChild(bool next) override;

private:
    // How a field's text is written to its column.
    enum class Rule {
        Trimmed,        // leading and trailing blanks removed
        TrimmedOrBlank, // as Trimmed, but an empty box writes " "
        AsTypedOrBlank, // untrimmed; an empty box writes " "
        Day,            // the picker's date
        Number,         // the text, converted by the database
        Flag,           // 1 when checked, 0 when not
    };

    struct Field
    {
        QString column;
        QString label;
        QWidget *control;
        Rule rule;
        int page;
    };

    void setupUi();
    void connectSignals();
    void onAddNewClicked();
    void onSaveClicked();
    void onEditClicked();
    void onSearchClicked();
    void onCloseClicked();

    QWidget *addField(const QString &column, const QString &label, QWidget *control, Rule rule);
    QString fieldText(const Field &field) const;
    void showRecord();
    void clearFields(const QString &wageText);
    void writeFields();
    bool checkWages();
    void warn(const QString &text);
    void reportRefusedWrite();
    // Whether no other employee row than `ownRow` (0: none) holds `id`, exactly or in another
    // letter case; when one does, the box names that employee.
    bool isIdFree(const QString &id, qint64 ownRow);
    // Stores the current row of the records within `transaction` and commits; on refusal says
    // why and leaves the fields as they are.
    bool storeCurrent(Transaction &transaction);

    QTabWidget *mTabs = nullptr;
    QLineEdit *mEmpId = nullptr;
    QLineEdit *mLastName = nullptr;
    QLineEdit *mFirstName = nullptr;
    QComboBox *mSex = nullptr;
    QLineEdit *mRegWage = nullptr;
    QLineEdit *mOtWage = nullptr;
    QPushButton *mAddNew = nullptr;
    QPushButton *mSave = nullptr;
    QPushButton *mEdit = nullptr;
    QPushButton *mSearch = nullptr;
    QPushButton *mClose = nullptr;

    QList<Field> mFields; // in the order they are read and written
    Recordset mRecords;
    bool mIsEditing = false;
    const QString mSelectedId;
};
