#include "employee.h"

#include "common/clock.h"
#include "desktop/datepicker.h"
#include "desktop/readonlylook.h"
#include "desktop/serverstate.h"
#include "rules/payrulerecords.h"
#include "seams/dialogs.h"
#include "store/textforms.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

const QString InfoIncomplete = u"Info Incomplete"_s;

// A drop-down of fixed choices (blank first) that can be made read-only like a text box: the
// list cannot be opened or stepped through.
class SexBox final : public QComboBox
{
public:
    explicit SexBox(QWidget *parent = nullptr)
        : QComboBox(parent)
    {
        addItem(QString());
        addItems(EmployeeRecords::choices(u"emp_sex"_s));
        mChoices = count();
    }

    // Shows `text`; one that is not among the choices (from an older record) is shown as it
    // is, and refused when written back, so that it is corrected rather than lost unseen.
    void setText(const QString &text)
    {
        while (count() > mChoices)
            removeItem(count() - 1);
        int found = findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
        if (found < 0) {
            addItem(text);
            found = count() - 1;
        }
        setCurrentIndex(found);
    }

    void setReadOnly(bool readOnly)
    {
        mReadOnly = readOnly;
        setFieldReadOnly(this, readOnly);
    }

    void showPopup() override
    {
        if (!mReadOnly)
            QComboBox::showPopup();
    }

protected:
    void keyPressEvent(QKeyEvent *event) override
    {
        // Read-only: no key picks another choice (letters would, by searching the list).
        if (mReadOnly && event->key() != Qt::Key_Tab && event->key() != Qt::Key_Backtab) {
            event->ignore();
            return;
        }
        QComboBox::keyPressEvent(event);
    }

    void wheelEvent(QWheelEvent *event) override
    {
        if (mReadOnly)
            event->ignore();
        else
            QComboBox::wheelEvent(event);
    }

private:
    bool mReadOnly = false;
    int mChoices = 0;
};

QLineEdit *lineBox(const QString &name, QWidget *parent)
{
    auto *box = new QLineEdit(parent);
    box->setObjectName(name);
    return box;
}

QPlainTextEdit *notesBox(const QString &name, QWidget *parent)
{
    auto *box = new QPlainTextEdit(parent);
    box->setObjectName(name);
    // Tab moves on to the next field, so a whole record can be typed with the keyboard.
    box->setTabChangesFocus(true);
    return box;
}

QLineEdit *wageBox(const QString &name, QWidget *parent)
{
    QLineEdit *box = lineBox(name, parent);
    box->setAlignment(Qt::AlignRight);
    box->setText(u"0.00"_s);
    box->setMaximumWidth(160);
    return box;
}

} // namespace

Employee::Employee(ServerState &state, const WindowRegistry::Selection &selection, QWidget *parent)
    : ChildWindow(state, parent)
    , mRecords(state.database())
    , mSelectedId(selection.empId)
{
    setupUi();
    connectSignals();
    clearFields(u"0.00"_s);
    static_cast<SexBox *>(mSex)->setText(u"Male"_s);
    SetFieldsLocked(true);
    mSave->setEnabled(false);
    mEdit->setEnabled(false);
    // The fields are locked at first: the keyboard starts on "Add New".
    mAddNew->setFocus();
}

QWidget *Employee::addField(const QString &column, QWidget *control)
{
    const QList<EmployeeColumn> &columns = EmployeeRecords::columns();
    const auto it = std::find_if(columns.begin(), columns.end(), [&column](const auto &known) {
        return known.column == column;
    });
    Q_ASSERT(it != columns.end());
    auto *caption = new QLabel(it->label, this);
    caption->setObjectName(u"Label"_s + QString::number(mFields.size() + 1));
    caption->setBuddy(control);
    mFields.append(Field{column, control, it->form, mTabs->count()});
    return caption;
}

void Employee::setupUi()
{
    setWindowTitle(u"Employee Form/Records"_s);

    mTabs = new QTabWidget(this);
    mTabs->setObjectName(u"SSTab1"_s);

    // Personal Information: the fields in reading order, down the left column then the right.
    auto *personal = new QWidget;
    personal->setObjectName(u"PersonalPage"_s);
    mEmpId = lineBox(u"emp_id"_s, personal);
    mLastName = lineBox(u"emp_lname"_s, personal);
    mFirstName = lineBox(u"emp_fname"_s, personal);
    auto *middleName = lineBox(u"emp_mname"_s, personal);
    mSex = new SexBox(personal);
    mSex->setObjectName(u"emp_sex1"_s);
    auto *dob = makeDatePicker(u"emp_dob"_s, personal);
    // Unknown until typed: a date of birth is never guessed as today.
    static_cast<DatePicker *>(dob)->setBlankAllowed(true);
    auto *apt = lineBox(u"emp_apt"_s, personal);
    auto *address = lineBox(u"emp_address"_s, personal);
    auto *city = lineBox(u"city"_s, personal);
    auto *stateBox = lineBox(u"emp_state"_s, personal);
    auto *zip = lineBox(u"zip1"_s, personal);
    auto *homePhone = lineBox(u"emp_home_phone"_s, personal);
    auto *workPhone = lineBox(u"emp_work_phone"_s, personal);
    auto *mobile = lineBox(u"emp_cp"_s, personal);
    auto *sss = lineBox(u"SSS"_s, personal);

    auto *left = new QFormLayout;
    left->addRow(addField(u"emp_id"_s, mEmpId), mEmpId);
    left->addRow(addField(u"emp_lname"_s, mLastName), mLastName);
    left->addRow(addField(u"emp_fname"_s, mFirstName), mFirstName);
    left->addRow(addField(u"emp_mname"_s, middleName), middleName);
    left->addRow(addField(u"emp_sex"_s, mSex), mSex);
    left->addRow(addField(u"emp_dob"_s, dob), dob);
    left->addRow(addField(u"emp_apt"_s, apt), apt);
    left->addRow(addField(u"emp_address"_s, address), address);
    auto *right = new QFormLayout;
    right->addRow(addField(u"city"_s, city), city);
    right->addRow(addField(u"emp_state"_s, stateBox), stateBox);
    right->addRow(addField(u"zip"_s, zip), zip);
    right->addRow(addField(u"emp_home_phone"_s, homePhone), homePhone);
    right->addRow(addField(u"emp_work_phone"_s, workPhone), workPhone);
    right->addRow(addField(u"emp_cp"_s, mobile), mobile);
    right->addRow(addField(u"sss"_s, sss), sss);
    auto *personalLayout = new QHBoxLayout(personal);
    personalLayout->addLayout(left, 1);
    personalLayout->addSpacing(16);
    personalLayout->addLayout(right, 1);
    mTabs->addTab(personal, u"Personal Information"_s);

    // Job Description.
    auto *job = new QWidget;
    job->setObjectName(u"JobPage"_s);
    auto *jobBox = notesBox(u"Job_Description"_s, job);
    auto *jobLayout = new QVBoxLayout(job);
    jobLayout->addWidget(addField(u"Job_Description"_s, jobBox));
    jobLayout->addWidget(jobBox);
    mTabs->addTab(job, u"Job Description"_s);

    // Other Information.
    auto *other = new QWidget;
    other->setObjectName(u"OtherPage"_s);
    mRegWage = wageBox(u"reg_wage"_s, other);
    mOtWage = wageBox(u"ot_wage"_s, other);
    auto *dtWage = lineBox(u"dt_wage"_s, other);
    dtWage->setAlignment(Qt::AlignRight);
    dtWage->setMaximumWidth(160);
    dtWage->setPlaceholderText(u"2 x Regular"_s);
    mPayRules = new QComboBox(other);
    mPayRules->setObjectName(u"pay_rules"_s);
    mPayRules->setMaximumWidth(160);
    auto *hired = makeDatePicker(u"date_hired"_s, other);
    hired->setMaximumWidth(160);
    auto *status = new QCheckBox(u"Active"_s, other);
    status->setObjectName(u"cur_stat"_s);
    auto *notes = notesBox(u"Notes"_s, other);
    // The payroll service's number for the employee, which its import files match on.
    auto *payrollKey = lineBox(u"payroll_key"_s, other);
    payrollKey->setToolTip(u"The payroll service's own number for this employee"_s);
    auto *otherLayout = new QFormLayout(other);
    otherLayout->addRow(addField(u"reg_wage"_s, mRegWage), mRegWage);
    otherLayout->addRow(addField(u"ot_wage"_s, mOtWage), mOtWage);
    otherLayout->addRow(addField(u"dt_wage"_s, dtWage), dtWage);
    auto *payRulesCaption = new QLabel(u"Pay Rules"_s, other);
    payRulesCaption->setBuddy(mPayRules);
    otherLayout->addRow(payRulesCaption, mPayRules);
    otherLayout->addRow(addField(u"date_hired"_s, hired), hired);
    otherLayout->addRow(addField(u"status"_s, status), status);
    otherLayout->addRow(addField(u"Notes"_s, notes), notes);
    otherLayout->addRow(addField(u"payroll_key"_s, payrollKey), payrollKey);
    mTabs->addTab(other, u"Other Information"_s);

    auto button = [this](const QString &name, const QString &caption, QStyle::StandardPixmap icon) {
        auto *push = new QPushButton(style()->standardIcon(icon), caption, this);
        push->setObjectName(name);
        return push;
    };
    mAddNew = button(u"PushButton1"_s, u"Add New"_s, QStyle::SP_FileIcon);
    mSave = button(u"PushButton2"_s, u"Save"_s, QStyle::SP_DialogSaveButton);
    mEdit = button(u"PushButton3"_s, u"Edit"_s, QStyle::SP_FileDialogDetailedView);
    mSearch = button(u"PushButton4"_s, u"Search"_s, QStyle::SP_FileDialogContentsView);
    mClose = button(u"PushButton5"_s, u"Close"_s, QStyle::SP_DialogCloseButton);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    for (QPushButton *push : {mAddNew, mSave, mEdit, mSearch, mClose})
        buttons->addWidget(push);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(mTabs);
    layout->addLayout(buttons);

    QWidget *previous = nullptr;
    for (const Field &field : std::as_const(mFields)) {
        if (previous)
            setTabOrder(previous, field.control);
        previous = field.control;
    }
    for (QPushButton *push : {mAddNew, mSave, mEdit, mSearch, mClose}) {
        setTabOrder(previous, push);
        previous = push;
    }
    // The pay rule choice is no column of the record; it comes right after the wages.
    setTabOrder(dtWage, mPayRules);
}

void Employee::connectSignals()
{
    connect(mAddNew, &QPushButton::clicked, this, &Employee::onAddNewClicked);
    connect(mSave, &QPushButton::clicked, this, &Employee::onSaveClicked);
    connect(mEdit, &QPushButton::clicked, this, &Employee::onEditClicked);
    connect(mSearch, &QPushButton::clicked, this, &Employee::onSearchClicked);
    connect(mClose, &QPushButton::clicked, this, &Employee::onCloseClicked);
}

QSize Employee::sizeHint() const
{
    // Room for an address or a name at a glance, with the tallest page in full.
    return ChildWindow::sizeHint().expandedTo(QSize(680, 420));
}

bool Employee::load()
{
    // Lazy: the one employee shown is all that is read, however many there are.
    if (!mRecords.open()) {
        mState.dialogs().connectionFailed(this);
        return false;
    }
    // An exact search: letter case and blanks count. Nothing found leaves the fields as they
    // are and the records past the last row.
    const bool found = mRecords.find(mSelectedId);
    if (found) {
        showRecord();
    } else if (!mRecords.readError().isEmpty()) {
        mState.dialogs().connectionFailed(this);
        return false;
    }
    QString reason;
    if (!PayRuleRecords::read(mState.database(), &mPayRuleOverview, &reason))
        mState.dialogs().inform(this,
                                seam::twoParts(u"The Pay Rules Could Not Be Read"_s, reason),
                                u"Pay Rules"_s,
                                seam::Icon::Exclamation);
    showPayRules(found ? mRecords.value(u"emp_id"_s).toString() : QString());
    mIsEditing = false;
    return true;
}

void Employee::enableEdit()
{
    mEdit->setEnabled(true);
}

void Employee::SetFieldsLocked(bool locked)
{
    for (const Field &field : std::as_const(mFields)) {
        if (qobject_cast<QLineEdit *>(field.control)
            || qobject_cast<QPlainTextEdit *>(field.control))
            setFieldReadOnly(field.control, locked);
        else if (auto *sex = dynamic_cast<SexBox *>(field.control))
            sex->setReadOnly(locked);
        else
            field.control->setEnabled(!locked); // the date pickers and the status box
    }
    mPayRules->setEnabled(!locked);
}

bool Employee::focusNextPrevChild(bool next)
{
    // Tab walks the fields in their order across the pages, turning the page when the next
    // field lies on another one.
    QWidget *focus = focusWidget();
    for (int i = 0; focus && i < mFields.size(); ++i) {
        const Field &field = mFields[i];
        if (field.control != focus && !field.control->isAncestorOf(focus))
            continue;
        const int target = next ? i + 1 : i - 1;
        if (target < 0 || target >= mFields.size() || mFields[target].page == field.page)
            break;
        mTabs->setCurrentIndex(mFields[target].page);
        mFields[target].control->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
        return true;
    }
    return ChildWindow::focusNextPrevChild(next);
}

QString Employee::fieldText(const Field &field) const
{
    if (auto *line = qobject_cast<QLineEdit *>(field.control))
        return line->text();
    if (auto *text = qobject_cast<QPlainTextEdit *>(field.control))
        return text->toPlainText();
    if (auto *combo = qobject_cast<QComboBox *>(field.control))
        return combo->currentText();
    return QString();
}

void Employee::showRecord()
{
    const QDate today = mState.clock().today();
    for (const Field &field : std::as_const(mFields)) {
        const QVariant value = mRecords.value(field.column);
        switch (field.form) {
        case EmployeeForm::Trimmed:
        case EmployeeForm::AsTyped:
            if (auto *line = qobject_cast<QLineEdit *>(field.control))
                line->setText(value.toString());
            else if (auto *text = qobject_cast<QPlainTextEdit *>(field.control))
                text->setPlainText(value.toString());
            break;
        case EmployeeForm::Choice:
            static_cast<SexBox *>(field.control)->setText(value.toString());
            break;
        case EmployeeForm::Day: {
            auto *picker = static_cast<DatePicker *>(field.control);
            if (value.isNull() && picker->isBlankAllowed())
                picker->setBlank();
            else
                picker->setDate(value.isNull() ? today : value.toDate());
            break;
        }
        case EmployeeForm::Number:
            static_cast<QLineEdit *>(field.control)
                ->setText(value.isNull() ? u"0"_s : TextForms::number(value.toDouble()));
            break;
        case EmployeeForm::OptionalNumber:
            static_cast<QLineEdit *>(field.control)
                ->setText(value.isNull() ? QString() : TextForms::number(value.toDouble()));
            break;
        case EmployeeForm::Flag:
            static_cast<QCheckBox *>(field.control)
                ->setChecked(!value.isNull() && value.toInt() != 0);
            break;
        }
    }
}

void Employee::showPayRules(const QString &empId)
{
    mPayRules->clear();
    mPayRules->addItem(u"Business Default"_s, QString());
    for (const QString &name : mPayRuleOverview.setNames())
        mPayRules->addItem(name, name);
    mShownPayRules
        = empId.isEmpty() ? QString() : mPayRuleOverview.ownChoiceOn(empId, mState.clock().today());
    mPayRules->setCurrentIndex(std::max(0, mPayRules->findData(mShownPayRules)));
}

// A changed choice takes effect from today, as "rules assign" does; the employee record itself
// is saved already.
void Employee::savePayRules(const QString &empId)
{
    const QString chosen = mPayRules->currentData().toString();
    if (chosen == mShownPayRules)
        return;
    QString reason;
    if (!PayRuleRecords::assign(mState.database(), empId, chosen, QDate(), &reason)) {
        mState.dialogs().inform(this,
                                seam::twoParts(u"The Pay Rules Could Not Be Saved"_s, reason),
                                u"Pay Rules"_s,
                                seam::Icon::Exclamation);
        return;
    }
    mShownPayRules = chosen;
    mState.notifyChanged(u"pay_rule_choice"_s);
}

void Employee::clearFields(const QString &wageText)
{
    const QDate today = mState.clock().today();
    for (const Field &field : std::as_const(mFields)) {
        if (auto *line = qobject_cast<QLineEdit *>(field.control))
            line->setText(field.form == EmployeeForm::Number ? wageText : QString());
        else if (auto *text = qobject_cast<QPlainTextEdit *>(field.control))
            text->clear();
        else if (auto *combo = dynamic_cast<SexBox *>(field.control))
            combo->setText(QString());
        else if (auto *picker = qobject_cast<DatePicker *>(field.control))
            picker->isBlankAllowed() ? picker->setBlank() : picker->setDate(today);
        else if (auto *check = qobject_cast<QCheckBox *>(field.control))
            check->setChecked(false);
    }
}

QVariantMap Employee::typedFields() const
{
    QVariantMap typed;
    for (const Field &field : std::as_const(mFields)) {
        if (auto *picker = qobject_cast<DatePicker *>(field.control))
            typed.insert(field.column, picker->isBlank() ? QDate() : picker->date());
        else if (auto *check = qobject_cast<QCheckBox *>(field.control))
            typed.insert(field.column, check->isChecked());
        else
            typed.insert(field.column, fieldText(field));
    }
    return typed;
}

void Employee::warn(const QString &text)
{
    mState.dialogs().inform(this, text, InfoIncomplete, seam::Icon::Exclamation);
}

void Employee::showRefusal(const EmployeeAnswer &answer)
{
    const QString text
        = answer.detail.isEmpty() ? answer.text : seam::twoParts(answer.text, answer.detail);
    using Outcome = EmployeeAnswer::Outcome;
    if (answer.outcome == Outcome::IdInUse)
        mState.dialogs().inform(this, text, u"Employee ID Already Used"_s, seam::Icon::Exclamation);
    else if (answer.outcome == Outcome::NoRecord)
        mState.dialogs().inform(this, text, u"Nothing to Update"_s, seam::Icon::Exclamation);
    else
        warn(text);
    if (answer.column.isEmpty())
        return;
    for (const Field &field : std::as_const(mFields)) {
        if (field.column == answer.column) {
            mTabs->setCurrentIndex(field.page);
            field.control->setFocus();
        }
    }
}

void Employee::onAddNewClicked()
{
    if (!mState.checkUnlocked(this))
        return;
    SetFieldsLocked(false);
    mSave->setEnabled(true);
    clearFields(u"0"_s);
    showPayRules(QString());
    mStartedWith = typedFields();
    mTabs->setCurrentIndex(0);
    mEmpId->setFocus();
}

bool Employee::hasUnsavedChanges() const
{
    return (mSave->isEnabled() || mIsEditing) && typedFields() != mStartedWith;
}

bool Employee::saveChanges()
{
    if (mSave->isEnabled())
        return save();
    if (mIsEditing)
        return update();
    return true;
}

void Employee::onSaveClicked()
{
    save();
}

bool Employee::save()
{
    if (!mState.checkUnlocked(this))
        return false;
    const EmployeeAnswer answer = mRecords.add(typedFields(), mState.clock().today());
    if (!answer.ok()) {
        showRefusal(answer); // the fields keep what was typed
        return false;
    }
    mState.notifyChanged(u"employee"_s);
    mState.showStatus(u"Employee %1 saved"_s.arg(mEmpId->text().trimmed()));
    savePayRules(mEmpId->text().trimmed());
    clearFields(QString());
    showPayRules(QString());
    SetFieldsLocked(true);
    mSave->setEnabled(false);
    // The fields no longer show the saved row, so "Update" would write the blank fields over it.
    mIsEditing = false;
    mEdit->setText(u"Edit"_s);
    mEdit->setEnabled(false);
    return true;
}

void Employee::onEditClicked()
{
    if (!mState.checkUnlocked(this))
        return;
    if (!mIsEditing) {
        mIsEditing = true;
        SetFieldsLocked(false);
        mEdit->setText(u"Update"_s);
        mStartedWith = typedFields();
        return;
    }
    update();
}

bool Employee::update()
{
    if (!mState.checkUnlocked(this))
        return false;
    const EmployeeAnswer answer = mRecords.update(typedFields(), mState.clock().today());
    if (answer.outcome == EmployeeAnswer::Outcome::NoRecord) {
        showRefusal(answer);
    } else if (!answer.ok()) {
        showRefusal(answer);
        return false;
    } else {
        mState.notifyChanged(u"employee"_s);
        mState.showStatus(u"Employee %1 updated"_s.arg(mEmpId->text().trimmed()));
        savePayRules(mEmpId->text().trimmed());
    }
    mIsEditing = false;
    SetFieldsLocked(true);
    mEdit->setText(u"Edit"_s);
    // Nothing left to store: a record gone meanwhile cannot take the changes.
    return answer.ok();
}

void Employee::onSearchClicked()
{
    if (!mState.checkUnlocked(this))
        return;
    // The search replaces this window: it opens only once this one may close.
    if (closeWindow())
        mState.windows().show(u"SearchID"_s);
}

void Employee::onCloseClicked()
{
    closeWindow();
}
