#pragma once

#include "desktop/childwindow.h"

#include <QDate>
#include <QTimer>

#include <chrono>
#include <optional>
#include <utility>

class QDateEdit;
class QLabel;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

// The time records of a period to look at before payroll, one line per exception (employee,
// day, what is wrong). A line opens the time record editor on that record. Below it, the late
// punches to review: punches terminals delivered from their journals that were not recorded by
// themselves, each to be accepted into its day's record or dropped.
// All member functions are to be called from the UI thread only.
class Exceptions : public ChildWindow
{
    Q_OBJECT

public:
    explicit Exceptions(ServerState &state, QWidget *parent = nullptr);

    bool load() override;

    // A list that took longer than this to read is not read again by itself when records
    // change: the server's terminals would wait on it. The status line says the list is behind.
    void setFollowLimit(std::chrono::milliseconds limit) { mFollowLimit = limit; }

private:
    void setupUi();
    void onListClicked();
    // Lists the exceptions from `from` to `to`, the columns fitted to them when `fitColumns`;
    // false with the reason when the records cannot be read, the list then as it was.
    bool list(const QDate &from, const QDate &to, bool fitColumns, QString *error);
    void onRecordsChanged(const QString &table);
    void listAgain();
    void onOpenClicked();
    void onCloseClicked();
    void openRecord(QTreeWidgetItem *item);
    // Reads the late punches to review again; false with the reason.
    bool listLate(QString *error);
    void onLateClicked(bool accept);

    QDateEdit *mFrom = nullptr;
    QDateEdit *mTo = nullptr;
    QPushButton *mList = nullptr;
    QPushButton *mOpen = nullptr;
    QPushButton *mClose = nullptr;
    QTreeWidget *mLines = nullptr;
    QTreeWidget *mLate = nullptr;
    QPushButton *mAccept = nullptr;
    QPushButton *mDrop = nullptr;
    QLabel *mStatus = nullptr;
    // The period listed; none before the first read that worked.
    std::optional<std::pair<QDate, QDate>> mListed;
    std::chrono::milliseconds mFollowLimit{250};
    std::chrono::milliseconds mLastListTime{0}; // how long the last list took to read
    QTimer mFollow;                             // reads the list again once records changed
};
