#include "payruleswindow.h"

#include "common/clock.h"
#include "desktop/datepicker.h"
#include "desktop/serverstate.h"
#include "seams/dialogs.h"
#include "store/punchrecords.h"
#include "store/textforms.h"

#include <QComboBox>
#include <QDateEdit>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

const QString Title = u"Pay Rules"_s;
const QString InForce = u"In Force"_s;
const QString AsTyped = u"New Set as Typed"_s;

// One set for every day, to try it on a week.
class OneSetEveryDay final : public PayRulesInForce
{
public:
    OneSetEveryDay(PayRuleSet rules, Qt::DayOfWeek weekStart)
        : mRules(std::move(rules))
        , mWeekStart(weekStart)
    {}
    PayRuleSet ruleSetFor(const QString &, const QDate &) const override { return mRules; }
    Qt::DayOfWeek weekStart() const override { return mWeekStart; }

private:
    PayRuleSet mRules;
    Qt::DayOfWeek mWeekStart;
};

QString fromText(const QDate &day)
{
    return day.isValid() ? TextForms::day(day) : u"the start"_s;
}

QString hoursText(double hours)
{
    return QString::number(hours, 'f', 4);
}

} // namespace

PayRulesWindow::PayRulesWindow(ServerState &state, WorkedWeekProvider workedWeek, QWidget *parent)
    : ChildWindow(state, parent)
    , mWorkedWeek(std::move(workedWeek))
{
    setupUi();
}

void PayRulesWindow::setupUi()
{
    setWindowTitle(Title);

    mSets = new QTreeWidget(this);
    mSets->setObjectName(u"RuleSets"_s);
    mSets->setHeaderLabels({u"Rule Set"_s, u"From"_s, u"Keys"_s});
    mSets->setRootIsDecorated(false);
    mSets->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    mDefault = new QLabel(this);
    mDefault->setObjectName(u"DefaultText"_s);
    mDefault->setTextFormat(Qt::PlainText);

    // A new set starts from a preset; keys typed beside it change it before it is saved.
    mNewName = new QLineEdit(this);
    mNewName->setObjectName(u"NewName"_s);
    mFromPreset = new QComboBox(this);
    mFromPreset->setObjectName(u"FromPreset"_s);
    mFromPreset->addItems(PayRuleSet::presetNames());
    mNewKeys = new QLineEdit(this);
    mNewKeys->setObjectName(u"NewKeys"_s);
    mNewKeys->setPlaceholderText(u"KEY=VALUE ..., such as day-hours=10 round=15"_s);
    mMakeSet = new QPushButton(u"Make Set"_s, this);
    mMakeSet->setObjectName(u"MakeSet"_s);
    auto *newSet = new QGroupBox(u"New Rule Set"_s, this);
    auto *newLayout = new QFormLayout(newSet);
    newLayout->addRow(u"Name"_s, mNewName);
    newLayout->addRow(u"From Preset"_s, mFromPreset);
    newLayout->addRow(u"Keys"_s, mNewKeys);
    newLayout->addRow(QString(), mMakeSet);

    mDefaultSet = new QComboBox(this);
    mDefaultSet->setObjectName(u"DefaultSet"_s);
    mSetDefault = new QPushButton(u"Set Default"_s, this);
    mSetDefault->setObjectName(u"SetDefault"_s);
    mWeekStart = new QComboBox(this);
    mWeekStart->setObjectName(u"WeekStart"_s);
    for (int day = Qt::Monday; day <= Qt::Sunday; ++day)
        mWeekStart->addItem(QLocale::c().dayName(day), day);
    mSetWeekStart = new QPushButton(u"Set Week Start"_s, this);
    mSetWeekStart->setObjectName(u"SetWeekStart"_s);
    auto *business = new QGroupBox(u"Business"_s, this);
    auto *businessLayout = new QFormLayout(business);
    auto *defaultRow = new QHBoxLayout;
    defaultRow->addWidget(mDefaultSet, 1);
    defaultRow->addWidget(mSetDefault);
    auto *weekRow = new QHBoxLayout;
    weekRow->addWidget(mWeekStart, 1);
    weekRow->addWidget(mSetWeekStart);
    businessLayout->addRow(u"Default Rule Set"_s, defaultRow);
    businessLayout->addRow(u"Workweek Starts"_s, weekRow);
    businessLayout->addRow(new QLabel(u"Changes take effect from today."_s, business));

    mWeekEmployee = new QLineEdit(this);
    mWeekEmployee->setObjectName(u"WeekEmployee"_s);
    mWeekOf = makeDatePicker(u"WeekOf"_s, this);
    mWeekRules = new QComboBox(this);
    mWeekRules->setObjectName(u"WeekRules"_s);
    mShowWeek = new QPushButton(u"Show Week"_s, this);
    mShowWeek->setObjectName(u"ShowWeek"_s);
    mWeek = new QTreeWidget(this);
    mWeek->setObjectName(u"WorkedWeek"_s);
    mWeek->setHeaderLabels({u"Day"_s, u"Regular"_s, u"Overtime"_s, u"Double Time"_s});
    mWeek->setRootIsDecorated(false);
    auto *week = new QGroupBox(u"Worked Week"_s, this);
    auto *weekLayout = new QVBoxLayout(week);
    auto *weekChoice = new QHBoxLayout;
    weekChoice->addWidget(new QLabel(u"Employee ID"_s, week));
    weekChoice->addWidget(mWeekEmployee);
    weekChoice->addWidget(new QLabel(u"Week of"_s, week));
    weekChoice->addWidget(mWeekOf);
    weekChoice->addWidget(new QLabel(u"Rules"_s, week));
    weekChoice->addWidget(mWeekRules);
    weekChoice->addWidget(mShowWeek);
    weekLayout->addLayout(weekChoice);
    weekLayout->addWidget(mWeek);

    mClose = new QPushButton(u"Close"_s, this);
    mClose->setObjectName(u"CloseButton"_s);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(mClose);

    auto *sides = new QHBoxLayout;
    sides->addWidget(newSet, 1);
    sides->addWidget(business, 1);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(mSets, 1);
    layout->addWidget(mDefault);
    layout->addLayout(sides);
    layout->addWidget(week, 1);
    layout->addLayout(buttons);

    connect(mMakeSet, &QPushButton::clicked, this, &PayRulesWindow::onMakeSetClicked);
    connect(mSetDefault, &QPushButton::clicked, this, &PayRulesWindow::onSetDefaultClicked);
    connect(mSetWeekStart, &QPushButton::clicked, this, &PayRulesWindow::onSetWeekStartClicked);
    connect(mShowWeek, &QPushButton::clicked, this, &PayRulesWindow::onShowWeekClicked);
    connect(mClose, &QPushButton::clicked, this, &PayRulesWindow::onCloseClicked);
}

bool PayRulesWindow::load()
{
    if (!mState.database().isOpen()) {
        mState.dialogs().connectionFailed(this);
        return false;
    }
    mWeekOf->setDate(mState.clock().today());
    return showRules();
}

bool PayRulesWindow::showRules()
{
    QString error;
    if (!PayRuleRecords::read(mState.database(), &mOverview, &error)) {
        refuse(u"The Pay Rules Could Not Be Read"_s, error);
        return false;
    }
    mSets->clear();
    for (const PayRuleRecords::NamedSet &set : std::as_const(mOverview.sets)) {
        for (const PayRuleRecords::Version &version : set.versions) {
            mSets->addTopLevelItem(
                new QTreeWidgetItem({set.name,
                                     set.preset ? u"preset"_s : fromText(version.effective),
                                     version.rules.keysText()}));
        }
    }
    const QDate today = mState.clock().today();
    const QString current = mOverview.defaultOn(today);
    QStringList later;
    for (const PayRuleRecords::DatedChoice &choice : std::as_const(mOverview.defaults)) {
        if (choice.effective.isValid() && choice.effective > today)
            later << u"%1 from %2"_s.arg(choice.ruleSet, TextForms::day(choice.effective));
    }
    mDefault->setText(
        u"Every employee without a set of their own follows %1%2; workweeks start "
        "on %3."_s.arg(current,
                       later.isEmpty() ? QString() : u", then "_s + later.join(u", "_s),
                       QLocale::c().dayName(mOverview.weekStart)));

    const QStringList names = mOverview.setNames();
    mDefaultSet->clear();
    mDefaultSet->addItems(names);
    mDefaultSet->setCurrentText(current);
    mWeekStart->setCurrentIndex(mWeekStart->findData(int(mOverview.weekStart)));
    const QString tried = mWeekRules->currentText();
    mWeekRules->clear();
    mWeekRules->addItem(InForce);
    mWeekRules->addItem(AsTyped);
    mWeekRules->addItems(names);
    if (mWeekRules->findText(tried) >= 0)
        mWeekRules->setCurrentText(tried);
    return true;
}

void PayRulesWindow::refuse(const QString &title, const QString &reason)
{
    mState.dialogs().inform(this, seam::twoParts(title, reason), Title, seam::Icon::Exclamation);
}

void PayRulesWindow::onMakeSetClicked()
{
    if (!mState.checkUnlocked(this))
        return;
    const QString name = mNewName->text().trimmed();
    QStringList words{u"from="_s + mFromPreset->currentText()};
    words << mNewKeys->text().split(u' ', Qt::SkipEmptyParts);
    for (const PayRuleRecords::NamedSet &set : std::as_const(mOverview.sets)) {
        if (set.name == name && !set.preset
            && !mState.dialogs().askYesNo(
                this,
                u"The rule set %1 exists. Change its keys from today to the preset %2 with the "
                "keys typed?"_s.arg(name, mFromPreset->currentText()),
                Title,
                seam::Icon::Question))
            return;
    }
    QString error;
    if (!PayRuleRecords::saveSet(mState.database(), name, words, QDate(), &error)) {
        refuse(u"The Rule Set Was Not Saved"_s, error);
        return;
    }
    mState.notifyChanged(u"pay_rule_set"_s);
    mState.showStatus(u"Rule set %1 saved"_s.arg(name));
    mNewName->clear();
    mNewKeys->clear();
    showRules();
}

void PayRulesWindow::onSetDefaultClicked()
{
    if (!mState.checkUnlocked(this))
        return;
    QString error;
    if (!PayRuleRecords::setDefault(
            mState.database(), mDefaultSet->currentText(), QDate(), &error)) {
        refuse(u"The Default Was Not Changed"_s, error);
        return;
    }
    mState.notifyChanged(u"pay_rule_choice"_s);
    showRules();
}

void PayRulesWindow::onSetWeekStartClicked()
{
    if (!mState.checkUnlocked(this))
        return;
    const auto day = Qt::DayOfWeek(mWeekStart->currentData().toInt());
    if (day == mOverview.weekStart)
        return;
    // Every week is counted again from that day, paid ones included.
    if (!mState.dialogs().askYesNo(
            this,
            u"Start every workweek on %1? Weekly overtime is then counted in weeks from that day, "
            "in every report."_s.arg(QLocale::c().dayName(day)),
            Title,
            seam::Icon::Question))
        return;
    QString error;
    if (!PayRuleRecords::setWeekStart(mState.database(), day, &error)) {
        refuse(u"The Workweek Was Not Changed"_s, error);
        return;
    }
    mState.notifyChanged(u"pay_week"_s);
    showRules();
}

void PayRulesWindow::onShowWeekClicked()
{
    if (!mState.checkUnlocked(this))
        return;
    mWeek->clear();
    const QString empId = mWeekEmployee->text().trimmed();
    if (empId.isEmpty()) {
        refuse(u"No Employee Chosen"_s, u"Type the ID of the employee whose week to show."_s);
        return;
    }
    Database &db = mState.database();
    QString error;
    std::optional<PunchRecords::Employee> employee;
    if (!PunchRecords::findEmployee(db, empId, &employee, &error)) {
        refuse(u"The Employee Could Not Be Read"_s, error);
        return;
    }
    if (!employee) {
        refuse(u"No Such Employee"_s, u"No employee has the ID \"%1\"."_s.arg(empId));
        return;
    }
    std::unique_ptr<PayRulesInForce> rules;
    const QString tried = mWeekRules->currentText();
    if (tried == InForce) {
        rules = loadPayRules(db, &error);
        if (!rules) {
            refuse(u"The Pay Rules Could Not Be Read"_s, error);
            return;
        }
    } else {
        PayRuleSet set;
        if (tried == AsTyped) {
            set = *PayRuleSet::preset(mFromPreset->currentText());
            set.name = mNewName->text().trimmed();
            if (!set.apply(mNewKeys->text().split(u' ', Qt::SkipEmptyParts), &error)) {
                refuse(u"The Keys Typed Cannot Be Tried"_s, error);
                return;
            }
        } else {
            set = mOverview.setOn(tried, mWeekOf->date()).value_or(PayRuleSet::part());
        }
        rules = std::make_unique<OneSetEveryDay>(set, mOverview.weekStart);
    }
    const QDate day = mWeekOf->date();
    const QDate first = day.addDays(-((day.dayOfWeek() - int(rules->weekStart()) + 7) % 7));
    QList<WorkedDay> days;
    if (!mWorkedWeek(db, empId, first, *rules, &days, &error)) {
        refuse(u"The Week Could Not Be Worked Out"_s, error);
        return;
    }
    WorkedDay total;
    for (const WorkedDay &worked : std::as_const(days)) {
        mWeek->addTopLevelItem(new QTreeWidgetItem(
            {QLocale::c().dayName(worked.day.dayOfWeek()) + u' ' + TextForms::day(worked.day),
             hoursText(worked.regular),
             hoursText(worked.overtime),
             hoursText(worked.doubleTime)}));
        total.regular += worked.regular;
        total.overtime += worked.overtime;
        total.doubleTime += worked.doubleTime;
    }
    mWeek->addTopLevelItem(new QTreeWidgetItem({u"Total"_s,
                                                hoursText(total.regular),
                                                hoursText(total.overtime),
                                                hoursText(total.doubleTime)}));
}

void PayRulesWindow::onCloseClicked()
{
    closeWindow();
}
