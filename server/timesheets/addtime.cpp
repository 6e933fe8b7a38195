#include "addtime.h"

#include "common/clock.h"
#include "desktop/readonlylook.h"
#include "desktop/serverstate.h"
#include "seams/dialogs.h"
#include "store/textforms.h"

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
    const char *column;
};

const Slot Slots[Schema::SlotCount] = {
    {"In1", "In 1", "in1"},
    {"Out1", "Out 1", "out1"},
    {"In2", "In 2", "in2"},
    {"Out2", "Out 2", "out2"},
    {"In3", "In 3", "in3"},
    {"Out3", "Out 3", "out3"},
};

const QString DatePlaceholder = u"DD/MM/YYYY"_s;
const QString EmptySlot = u"00:00:00"_s;

QString column(const Slot &slot)
{
    return QString::fromLatin1(slot.column);
}

void setLocked(QLineEdit *box, bool locked)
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
    mDate = new QLineEdit;
    mDate->setObjectName(u"rDate"_s);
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
    if (!mState.database().isOpen()
        || !mRecords.openTable(u"timesheet"_s, QString(), {}, Recordset::Fetch::Lazy)) {
        mState.dialogs().connectionFailed(this);
        return false;
    }
    // An empty snapshot is both before its first and past its last row; counting the rows
    // would read the whole table.
    if (mRecords.bof() && mRecords.eof()) {
        mState.dialogs().inform(this,
                                u"Please Add an Employee Before Adding/Editing Time-Ins"_s,
                                u"Error! No Records to View"_s,
                                seam::Icon::Information);
        return true;
    }
    if (findRecord(mSelection.empId, mSelection.day))
        showCurrent();
    SetFieldsLocked(true);
    mIsEditing = false;
    mIsSearching = false;
    return true;
}

void AddTime::SetFieldsLocked(bool locked)
{
    setLocked(mEmpId, locked);
    setLocked(mDate, locked);
    for (QLineEdit *box : mSlots)
        setLocked(box, locked);
}

bool AddTime::findRecord(const QString &empId, const QString &day)
{
    // One search for both, which asks the database for that ID's rows of that day: quick on a
    // large table and on a long history alike. No day text is a record without a day.
    mRecords.moveFirst();
    return mRecords.find(
        {{u"emp_id"_s, empId}, {u"rsdate"_s, day.isEmpty() ? QVariant() : QVariant(day)}});
}

void AddTime::showSlots()
{
    for (int i = 0; i < Schema::SlotCount; ++i)
        mSlots[i]->setText(TextForms::display(mRecords.value(column(Slots[i]))));
}

void AddTime::showCurrent()
{
    showSlots();
    mEmpId->setText(TextForms::display(mRecords.value(u"emp_id"_s)));
    mDate->setText(TextForms::display(mRecords.value(u"rsdate"_s)));
}

void AddTime::onNextClicked()
{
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
    SetFieldsLocked(false);
    mSave->setEnabled(true);
    mEmpId->clear();
    mDate->setText(DatePlaceholder);
    for (QLineEdit *box : mSlots)
        box->setText(EmptySlot);
}

void AddTime::showInvalidDate()
{
    mState.dialogs().inform(this,
                            seam::twoParts(u"\"%1\" is not a valid date."_s.arg(mDate->text()),
                                           u"Please Enter the Date as DD/MM/YYYY"_s),
                            u"Invalid Date"_s,
                            seam::Icon::Exclamation);
}

bool AddTime::storeBoxes(const QVariant &day)
{
    mRecords.setValue(u"emp_id"_s, mEmpId->text());
    mRecords.setValue(u"rsdate"_s, day);
    for (int i = 0; i < Schema::SlotCount; ++i) {
        const QString text = mSlots[i]->text();
        mRecords.setValue(column(Slots[i]), text.isEmpty() ? EmptySlot : text);
    }
    return mRecords.store();
}

void AddTime::onSaveClicked()
{
    const QString typed = mDate->text();
    QDate day = mState.clock().today();
    if (!typed.trimmed().isEmpty() && typed != DatePlaceholder) {
        day = TextForms::parseDay(typed);
        if (!day.isValid()) {
            showInvalidDate();
            return;
        }
    }
    mRecords.addNew();
    if (!storeBoxes(day)) {
        const QString reason = mRecords.errorString();
        // The unsaved row goes; what was typed stays for another try.
        mRecords.cancelUpdate();
        mState.dialogs().inform(this,
                                seam::twoParts(u"The Time Record Could Not Be Saved"_s, reason),
                                u"Save Failed"_s,
                                seam::Icon::Exclamation);
        return;
    }
    mSave->setEnabled(false);
    SetFieldsLocked(true);
    showCurrent();
    mState.notifyChanged(u"timesheet"_s);
    mState.showStatus(u"Time record of %1 on %2 saved"_s.arg(mEmpId->text(), mDate->text()));
}

void AddTime::onEditClicked()
{
    if (!mIsEditing) {
        mEdit->setText(u"Update"_s);
        mIsEditing = true;
        SetFieldsLocked(false);
        return;
    }
    mIsEditing = false;
    if (!mRecords.hasCurrent())
        return;
    const QString typed = mDate->text();
    const QVariant day
        = typed.trimmed().isEmpty() ? QVariant(mState.clock().today()) : QVariant(typed);
    if (!storeBoxes(day)) {
        const bool badDate = mRecords.failedColumn() == u"rsdate"_s;
        const QString reason = mRecords.errorString();
        mRecords.cancelUpdate();
        // Still editing: the next click tries the update again.
        mIsEditing = true;
        if (mRecords.storeConflicted()) {
            showChangedElsewhere();
        } else if (badDate) {
            showInvalidDate();
        } else {
            mState.dialogs().inform(
                this,
                seam::twoParts(u"The Time Record Could Not Be Updated"_s, reason),
                u"Update Failed"_s,
                seam::Icon::Exclamation);
        }
        return;
    }
    mEdit->setText(u"Edit"_s);
    SetFieldsLocked(true);
    showCurrent();
    mState.notifyChanged(u"timesheet"_s);
    mState.showStatus(u"Time record of %1 on %2 updated"_s.arg(mEmpId->text(), mDate->text()));
}

// A punch (or another window) changed the row since it was read. Writing the boxes over it
// would lose that punch unseen, so the row is read again and shown; the administrator makes the
// correction on what is stored now and presses "Update" once more.
void AddTime::showChangedElsewhere()
{
    if (mRecords.refresh()) {
        showCurrent();
        mState.dialogs().inform(
            this,
            seam::twoParts(u"This Time Record Was Changed While You Were Editing It"_s,
                           u"It now shows what is stored, for example a punch made meanwhile. "
                           "Make your correction again and press Update."_s),
            u"Record Changed"_s,
            seam::Icon::Exclamation);
        return;
    }
    const bool deleted = !mRecords.hasCurrent();
    if (deleted) {
        // Nothing left to update: editing ends with the boxes showing what was typed.
        mIsEditing = false;
        mEdit->setText(u"Edit"_s);
        SetFieldsLocked(true);
    }
    mState.dialogs().inform(
        this,
        seam::twoParts(deleted ? u"This Time Record Was Deleted While You Were Editing It"_s
                               : u"This Time Record Was Changed While You Were Editing It"_s,
                       deleted ? u"Nothing was written."_s
                               : u"It could not be read again: %1"_s.arg(mRecords.errorString())),
        u"Record Changed"_s,
        seam::Icon::Exclamation);
}

void AddTime::onSearchClicked()
{
    if (!mIsSearching) {
        mIsSearching = true;
        mSearch->setText(u"Fetch"_s);
        setLocked(mEmpId, false);
        setLocked(mDate, false);
        return;
    }
    mIsSearching = false;
    mSearch->setText(u"Search"_s);
    if (!findRecord(mEmpId->text(), mDate->text())) {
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

QString AddTime::currentRecordText()
{
    if (!mRecords.hasCurrent())
        return QString();
    const QString empId = TextForms::display(mRecords.value(u"emp_id"_s));
    QString text = u"Employee ID: %1"_s.arg(empId);
    Recordset employee(mState.database());
    if (employee.openTable(u"employee"_s, u"emp_id = ?"_s, {mRecords.value(u"emp_id"_s)})
        && employee.count() > 0) {
        employee.moveFirst();
        const QString last = TextForms::display(employee.value(u"emp_lname"_s)).trimmed();
        const QString first = TextForms::display(employee.value(u"emp_fname"_s)).trimmed();
        text += u"\rName: %1"_s.arg(first.isEmpty() ? last : last + u", "_s + first);
    }
    return text + u"\rDate: %1"_s.arg(TextForms::display(mRecords.value(u"rsdate"_s)));
}

void AddTime::onDeleteClicked()
{
    const QString question = u"Are You Sure to Delete This Time Record"_s;
    const QString what = currentRecordText();
    if (!mState.dialogs().askYesDefaultNo(this,
                                          what.isEmpty() ? question
                                                         : seam::twoParts(question, what),
                                          u"Warning! Deletion in Progress"_s))
        return;
    // Nothing to delete: nothing to say. A row deleted elsewhere meanwhile is gone as asked.
    if (!mRecords.hasCurrent())
        return;
    const QString empId = TextForms::display(mRecords.value(u"emp_id"_s));
    const QString day = TextForms::display(mRecords.value(u"rsdate"_s));
    if (mRecords.remove()) {
        mState.notifyChanged(u"timesheet"_s);
        mState.showStatus(u"Time record of %1 on %2 deleted"_s.arg(empId, day));
        return;
    }
    mState.dialogs().inform(
        this,
        seam::twoParts(u"The Time Record Could Not Be Deleted"_s, mRecords.errorString()),
        u"Delete Failed"_s,
        seam::Icon::Exclamation);
}
