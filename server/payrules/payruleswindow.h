#pragma once

#include "desktop/childwindow.h"
#include "rules/payrulerecords.h"
#include "workedweek.h"

class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QPushButton;
class QTreeWidget;

// "Pay Rules": lists the rule sets with their keys, makes a new set from a preset, sets the
// business default and the workweek's first day, and shows an employee's worked week under the
// rules in force or under a set chosen to try, before anything is saved. Every change takes
// effect from today and goes through the same rules as horaline-admin rules.
// All member functions are to be called from the UI thread only.
class PayRulesWindow : public ChildWindow
{
    Q_OBJECT

public:
    explicit PayRulesWindow(ServerState &state,
                            WorkedWeekProvider workedWeek = payrollWorkedWeek,
                            QWidget *parent = nullptr);

    bool load() override;

private:
    void setupUi();
    void onMakeSetClicked();
    void onSetDefaultClicked();
    void onSetWeekStartClicked();
    void onShowWeekClicked();
    void onCloseClicked();
    // Reads the rules again and shows them; false when they cannot be read (the box has been
    // shown).
    bool showRules();
    void refuse(const QString &title, const QString &reason);

    WorkedWeekProvider mWorkedWeek;
    PayRuleRecords::Overview mOverview;

    QTreeWidget *mSets = nullptr;
    QLabel *mDefault = nullptr;
    QLineEdit *mNewName = nullptr;
    QComboBox *mFromPreset = nullptr;
    QLineEdit *mNewKeys = nullptr;
    QPushButton *mMakeSet = nullptr;
    QComboBox *mDefaultSet = nullptr;
    QPushButton *mSetDefault = nullptr;
    QComboBox *mWeekStart = nullptr;
    QPushButton *mSetWeekStart = nullptr;
    QLineEdit *mWeekEmployee = nullptr;
    QDateEdit *mWeekOf = nullptr;
    QComboBox *mWeekRules = nullptr;
    QPushButton *mShowWeek = nullptr;
    QTreeWidget *mWeek = nullptr;
    QPushButton *mClose = nullptr;
};
