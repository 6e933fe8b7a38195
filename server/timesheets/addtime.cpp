#include "addtime.h"

#include "common/clock.h"
#include "desktop/datepicker.h"
#include "desktop/readonlylook.h"
#include "desktop/serverstate.h"
#include "seams/dialogs.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

struct Slot
{
    const char *box;
    const char *label;
};

const Slot Slots[Schema::SlotCount] = {
    {"In1", "In 1"},
    {"Out1", "Out 1"},
    {"In2", "In 2"},
    {"Out2", "Out 2"},
    {"In3", "In 3"},
    {"Out3", "Out 3"},
};

void setLocked(QWidget *box, bool locked)
{
    // Read-only boxes keep their text selectable and are shaded so that they do not look open
    // for typing.
    setFieldReadOnly(box, locked);
}

QPushButton *makeButton(const QString &name, const QString &caption)
{
    auto *button = new QPushButton(caption);
    button->setObjectName(name);
    button->setMinimumWidth(80);
    return button;
}

} // namespace

AddTime::AddTime(ServerState &state, const WindowRegistry::Selection &selection, QWidget *parent)
    : ChildWindow(state, parent)
    , mRecords(state.database())
    , mSelection(selection)
{
    setupUi();
    connectSignals();
}

void AddTime::setupUi()
{
    setWindowTitle(u"Add/Edit/Delete Timesheet"_s);

    auto *slotGrid = new QGridLayout;
    for (int i = 0; i < Schema::SlotCount; ++i) {
        mSlots[i] = new QLineEdit;
        mSlots[i]->setObjectName(QString::fromLatin1(Slots[i].box));
        setLocked(mSlots[i], true);
        auto *label = new QLabel(QString::fromLatin1(Slots[i].label));
        label->setBuddy(mSlots[i]);
        // In and out of one pair side by side.
        const int row = i / 2;
        const int col = (i % 2) * 2;
        slotGrid->addWidget(label, row, col);
        slotGrid->addWidget(mSlots[i], row, col + 1);
    }

    mNew = makeButton(u"New"_s, u"New"_s);
    mSave = makeButton(u"Save"_s, u"Save"_s);
    mPrevious = makeButton(u"Prev"_s, u"Previous"_s);
    mNext = makeButton(u"Neks"_s, u"Next"_s);
    mSave->setEnabled(false);
    auto *moveButtons = new QHBoxLayout;
    for (QPushButton *button : {mNew, mSave, mPrevious, mNext})
        moveButtons->addWidget(button);

    mEmpId = new QLineEdit;
    mEmpId->setObjectName(u"EmpID"_s);
    mDate = new DatePicker;
    mDate->setObjectName(u"rDate"_s);
    // Blank only for a stored record without a day; a new one starts at today.
    mDate->setBlankAllowed(true);
    mDate->setDate(mState.clock().today());
    auto *keyGrid = new QGridLayout;
    auto *empLabel = new QLabel(u"Employee ID"_s);
    empLabel->setBuddy(mEmpId);
    auto *dateLabel = new QLabel(u"Date"_s);
    dateLabel->setBuddy(mDate);
    keyGrid->addWidget(empLabel, 0, 0);
    keyGrid->addWidget(mEmpId, 0, 1);
    keyGrid->addWidget(dateLabel, 1, 0);
    keyGrid->addWidget(mDate, 1, 1);

    mSearch = makeButton(u"Srch"_s, u"Search"_s);
    mEdit = makeButton(u"edit"_s, u"Edit"_s);
    mDelete = makeButton(u"cancel"_s, u"Delete"_s);
    auto *keyButtons = new QHBoxLayout;
    for (QPushButton *button : {mSearch, mEdit, mDelete})
        keyButtons->addWidget(button);

    auto *keyFrame = new QGroupBox;
    keyFrame->setObjectName(u"Frame2"_s);
    auto *keyLayout = new QVBoxLayout(keyFrame);
    keyLayout->addLayout(keyGrid);
    keyLayout->addLayout(keyButtons);

    auto *record = new QGroupBox(u"In/Out Record"_s);
    record->setObjectName(u"Frame1"_s);
    auto *recordLayout = new QVBoxLayout(record);
    recordLayout->addLayout(slotGrid);
    recordLayout->addLayout(moveButtons);
    recordLayout->addWidget(keyFrame);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(record);
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

void AddTime::connectSignals()
{
    connect(mNew, &QPushButton::clicked, this, &AddTime::onNewClicked);
    connect(mSave, &QPushButton::clicked, this, &AddTime::onSaveClicked);
    connect(mPrevious, &QPushButton::clicked, this, &AddTime::onPreviousClicked);
    connect(mNext, &QPushButton::clicked, this, &AddTime::onNextClicked);
    connect(mSearch, &QPushButton::clicked, this, &AddTime::onSearchClicked);
    connect(mEdit, &QPushButton::clicked, this, &AddTime::onEditClicked);
    connect(mDelete, &QPushButton::clicked, this, &AddTime::onDeleteClicked);
}

bool AddTime::load()
{
    if (!mRecords.openAll()) {
        mState.dialogs().connectionFailed(this);
        return false;
    }
    // An empty snapshot is both before its first and past its last row; counting the rows
    // would read the whole table.
    // Opened to add a record, an empty table is no news.
    if (mRecords.bof() && mRecords.eof()) {
        if (mSelection.adding) {
            startNewRecord(mSelection.empId);
            return true;
        }
        mState.dialogs().inform(this,
                                u"Please Add an Employee Before Adding/Editing Time-Ins"_s,
                                u"Error! No Records to View"_s,
                                seam::Icon::Information);
        return true;
    }
    if (mRecords.find(mSelection.empId, mSelection.day)) {
        showCurrent();
    } else if (!mRecords.readError().isEmpty()) {
        mState.dialogs().connectionFailed(this);
        return false;
    }
    SetFieldsLocked(true);
    mIsEditing = false;
    mIsSearching = false;
    if (mSelection.adding)
        startNewRecord(mSelection.empId);
    return true;
}

void AddTime::startNewRecord(const QString &empId)
{
    // What is being typed is not thrown away for a new record.
    if (hasUnsavedChanges())
        return;
    onNewClicked();
    mEmpId->setText(empId);
    mShown = typedEntry();
    (empId.isEmpty() ? static_cast<QWidget *>(mEmpId) : mSlots[0])->setFocus();
}

void AddTime::SetFieldsLocked(bool locked)
{
    setLocked(mEmpId, locked);
    setLocked(mDate, locked);
    for (QLineEdit *box : mSlots)
        setLocked(box, locked);
}

void AddTime::showSlots()
{
    for (int i = 0; i < Schema::SlotCount; ++i)
        mSlots[i]->setText(mRecords.text(TimeRecords::slotColumn(i)));
    mShown = typedEntry();
}

void AddTime::showDay(const QString &day)
{
    const QDate date = QDate::fromString(day, u"dd/MM/yyyy"_s);
    if (date.isValid())
        mDate->setDate(date);
    else
        mDate->setBlank();
}

QString AddTime::typedDay() const
{
    return mDate->isBlank() ? QString() : mDate->date().toString(u"dd/MM/yyyy"_s);
}

void AddTime::showCurrent()
{
    mEmpId->setText(mRecords.text(u"emp_id"_s));
    showDay(mRecords.text(u"rsdate"_s));
    showSlots();
}

bool AddTime::hasUnsavedChanges() const
{
    if (!mSave->isEnabled() && !mIsEditing)
        return false;
    const TimeEntry typed = typedEntry();
    return typed.empId != mShown.empId || typed.day != mShown.day || typed.times != mShown.times;
}

bool AddTime::saveChanges()
{
    if (mSave->isEnabled())
        return save();
    if (mIsEditing)
        return update();
    return true;
}

void AddTime::onNextClicked()
{
    if (!mState.checkUnlocked(this))
        return;
    mRecords.moveNext();
    if (mRecords.eof()) {
        mState.dialogs().inform(
            this, u"This is the Last Record"_s, u"EOF Reached"_s, seam::Icon::Exclamation);
        return;
    }
    showCurrent();
}

void AddTime::onPreviousClicked()
{
    if (!mState.checkUnlocked(this))
        return;
    if (mRecords.bof())
        return;
    mRecords.movePrevious();
    if (mRecords.bof()) {
        mState.dialogs().inform(
            this, u"This is the First Record"_s, u"BOF Reached"_s, seam::Icon::Exclamation);
        return;
    }
    showCurrent();
}

void AddTime::onNewClicked()
{
    if (!mState.checkUnlocked(this))
        return;
    SetFieldsLocked(false);
    mSave->setEnabled(true);
    mEmpId->clear();
    mDate->setDate(mState.clock().today());
    // Empty, not "00:00:00": a slot left alone stays an empty slot, not a punch at midnight.
    for (QLineEdit *box : mSlots)
        box->clear();
    mShown = typedEntry();
}

TimeEntry AddTime::typedEntry() const
{
    TimeEntry typed{mEmpId->text(), typedDay(), {}};
    for (int i = 0; i < Schema::SlotCount; ++i)
        typed.times[i] = mSlots[i]->text();
    return typed;
}

void AddTime::showAnswer(const TimeAnswer &answer, const QString &title)
{
    mState.dialogs().inform(this,
                            answer.detail.isEmpty() ? answer.text
                                                    : seam::twoParts(answer.text, answer.detail),
                            title,
                            seam::Icon::Exclamation);
}

void AddTime::showBadTime(const TimeAnswer &answer)
{
    showAnswer(answer, u"Invalid Time"_s);
    if (answer.slot >= 0 && answer.slot < Schema::SlotCount) {
        mSlots[answer.slot]->setFocus();
        mSlots[answer.slot]->selectAll();
    }
}

void AddTime::onSaveClicked()
{
    save();
}

bool AddTime::save()
{
    if (!mState.checkUnlocked(this))
        return false;
    const TimeAnswer answer = mRecords.add(typedEntry(), mState.clock().today());
    if (!answer.ok()) {
        // What was typed stays for another try.
        if (answer.outcome == TimeAnswer::Outcome::BadTime)
            showBadTime(answer);
        else
            showAnswer(answer,
                       answer.outcome == TimeAnswer::Outcome::BadDay ? u"Invalid Date"_s
                                                                     : u"Save Failed"_s);
        return false;
    }
    mSave->setEnabled(false);
    SetFieldsLocked(true);
    showCurrent();
    mState.notifyChanged(u"timesheet"_s);
    mState.showStatus(u"Time record of %1 on %2 saved"_s.arg(mEmpId->text(), typedDay()));
    return true;
}

void AddTime::onEditClicked()
{
    if (!mState.checkUnlocked(this))
        return;
    if (!mIsEditing) {
        mEdit->setText(u"Update"_s);
        mIsEditing = true;
        SetFieldsLocked(false);
        mShown = typedEntry();
        return;
    }
    update();
}

bool AddTime::update()
{
    if (!mState.checkUnlocked(this))
        return false;
    mIsEditing = false;
    using Outcome = TimeAnswer::Outcome;
    const TimeAnswer answer = mRecords.update(typedEntry(), mState.clock().today());
    switch (answer.outcome) {
    case Outcome::NoRecord:
        return false;
    case Outcome::Done:
        break;
    case Outcome::ChangedElsewhere:
        // Still editing, on what is stored now: the next click tries the update again.
        mIsEditing = true;
        showCurrent();
        showAnswer(answer, u"Record Changed"_s);
        return false;
    case Outcome::DeletedElsewhere:
        // Nothing left to update: editing ends with the boxes showing what was typed.
        mEdit->setText(u"Edit"_s);
        SetFieldsLocked(true);
        showAnswer(answer, u"Record Changed"_s);
        return false;
    case Outcome::Unreadable:
        mIsEditing = true;
        showAnswer(answer, u"Record Changed"_s);
        return false;
    case Outcome::BadDay:
        mIsEditing = true;
        showAnswer(answer, u"Invalid Date"_s);
        return false;
    case Outcome::BadTime:
        mIsEditing = true;
        showBadTime(answer);
        return false;
    case Outcome::Refused:
        mIsEditing = true;
        showAnswer(answer, u"Update Failed"_s);
        return false;
    }
    mEdit->setText(u"Edit"_s);
    SetFieldsLocked(true);
    showCurrent();
    mState.notifyChanged(u"timesheet"_s);
    mState.showStatus(u"Time record of %1 on %2 updated"_s.arg(mEmpId->text(), typedDay()));
    return true;
}

void AddTime::onSearchClicked()
{
    if (!mState.checkUnlocked(this))
        return;
    if (!mIsSearching) {
        mIsSearching = true;
        mSearch->setText(u"Fetch"_s);
        setLocked(mEmpId, false);
        setLocked(mDate, false);
        return;
    }
    mIsSearching = false;
    mSearch->setText(u"Search"_s);
    if (!mRecords.find(mEmpId->text(), typedDay())) {
        // Not found only when every row could be read.
        if (!mRecords.readError().isEmpty()) {
            mState.dialogs().connectionFailed(this);
            return;
        }
        mState.dialogs().inform(this,
                                u"No Matching Record Found"_s,
                                u"Re-Enter Filter Criteria"_s,
                                seam::Icon::Exclamation);
        return;
    }
    showSlots();
    setLocked(mEmpId, true);
    setLocked(mDate, true);
}

void AddTime::onDeleteClicked()
{
    if (!mState.checkUnlocked(this))
        return;
    const QString question = u"Are You Sure to Delete This Time Record"_s;
    const QString what = mRecords.describeCurrent();
    if (!mState.dialogs().askYesDefaultNo(this,
                                          what.isEmpty() ? question
                                                         : seam::twoParts(question, what),
                                          u"Warning! Deletion in Progress"_s))
        return;
    // Nothing to delete: nothing to say. A row deleted elsewhere meanwhile is gone as asked.
    if (!mRecords.hasCurrent())
        return;
    const QString empId = mRecords.text(u"emp_id"_s);
    const QString day = mRecords.text(u"rsdate"_s);
    const TimeAnswer answer = mRecords.remove();
    if (answer.ok()) {
        mState.notifyChanged(u"timesheet"_s);
        mState.showStatus(u"Time record of %1 on %2 deleted"_s.arg(empId, day));
        return;
    }
    showAnswer(answer, u"Delete Failed"_s);
}
