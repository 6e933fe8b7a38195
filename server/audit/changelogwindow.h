#pragma once

#include "desktop/childwindow.h"
#include "store/changelog.h"

#include <optional>

class QCheckBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

// The change log, newest first: who changed which record when; below it the selected change, one
// field a line with its old value beside its new one. Punches are told apart from changes made by
// hand. Filters by employee and by the days the changes were made; Verify checks the chain and
// shows its head. All member functions are to be called from the UI thread only.
class ChangeLogWindow : public ChildWindow
{
    Q_OBJECT

public:
    explicit ChangeLogWindow(ServerState &state, QWidget *parent = nullptr);

    bool load() override;

    // Rows shown at most; the rest is left to "horaline-admin log show".
    static constexpr int MaxRows = 20000;

private:
    void setupUi();
    void onShowClicked();
    // Fills the list with the entries that pass `filter`; false with the reason when the log
    // cannot be read, the list then as it was.
    bool list(const ChangeLog::Filter &filter, QString *error);
    void onRecordsChanged(const QString &table);
    // Puts the entries appended since the list was read at its top.
    void addNewEntries();
    void showCount();
    // The selected change's fields in the details list.
    void showDetails(QTreeWidgetItem *item);
    void onVerifyClicked();
    void onCloseClicked();

    QLineEdit *mEmpId = nullptr;
    QDateEdit *mFrom = nullptr;
    QDateEdit *mTo = nullptr;
    QCheckBox *mAllDays = nullptr;
    QPushButton *mShow = nullptr;
    QPushButton *mVerify = nullptr;
    QPushButton *mClose = nullptr;
    QTreeWidget *mList = nullptr;
    QTreeWidget *mDetails = nullptr;
    QLabel *mStatus = nullptr;
    // The filter of the list shown; none before the first read that worked.
    std::optional<ChangeLog::Filter> mShown;
    // The newest entry read for the list; the log only grows, so what follows it is new.
    qint64 mNewestSeq = 0;
    bool mMore = false; // older entries passed the filter than are listed
    bool mFollowPending = false;
};
