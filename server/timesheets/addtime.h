#pragma once

#include "desktop/childwindow.h"
#include "desktop/windowregistry.h"
#include "rules/timerecords.h"
#include "store/schema.h"

class DatePicker;
class QLineEdit;
class QPushButton;

// The time record editor: adds, corrects, deletes, steps through and searches the rows of
// `timesheet`. Opens on the record another window picked, if any.
//
// Its recordset covers the whole table but reads only row keys at open; a row's values are read
// when it is first shown, so opening stays quick on a large table.
// All member functions are to be called from the UI thread only.
class AddTime : public ChildWindow
{
    Q_OBJECT

public:
    // Opens on the first record of exactly `selection.empId` on the day `selection.day`.
    explicit AddTime(ServerState &state,
                     const WindowRegistry::Selection &selection = {},
                     QWidget *parent = nullptr);

    bool load() override;

    // "New" on the employee `empId` (may be empty) and today, unless something typed is not
    // stored yet.
    void startNewRecord(const QString &empId);

    // A new record not saved, or an edit not updated, that differs from what the boxes showed.
    bool hasUnsavedChanges() const override;

protected:
    bool saveChanges() override;

private:
    void setupUi();
    void connectSignals();
    void onNewClicked();
    void onSaveClicked();
    void onPreviousClicked();
    void onNextClicked();
    void onEditClicked();
    void onSearchClicked();
    void onDeleteClicked();
    // "Save" and "Update": true when the record was stored.
    bool save();
    bool update();

    void SetFieldsLocked(bool locked);
    void showSlots();
    void showCurrent();
    // The day of a stored record; blank when it has none.
    void showDay(const QString &day);
    // The picker's day as the lists write it; empty when blank.
    QString typedDay() const;
    // The eight boxes as typed.
    TimeEntry typedEntry() const;
    void showAnswer(const TimeAnswer &answer, const QString &title);
    // A slot that is no time: says which and goes back to it.
    void showBadTime(const TimeAnswer &answer);

    TimeRecords mRecords;
    const WindowRegistry::Selection mSelection;
    bool mIsEditing = false;
    bool mIsSearching = false;
    // The boxes as the program last filled them, to tell what was typed since.
    TimeEntry mShown;

    QLineEdit *mSlots[Schema::SlotCount] = {};
    QLineEdit *mEmpId = nullptr;
    DatePicker *mDate = nullptr;
    QPushButton *mNew = nullptr;
    QPushButton *mSave = nullptr;
    QPushButton *mPrevious = nullptr;
    QPushButton *mNext = nullptr;
    QPushButton *mSearch = nullptr;
    QPushButton *mEdit = nullptr;
    QPushButton *mDelete = nullptr;
};
