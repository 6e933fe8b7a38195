#pragma once

#include "childwindow.h"

#include <QDate>

#include <optional>
#include <utility>

class QDateEdit;
class QLabel;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

// The time records of a period to look at before payroll, one line per exception (employee,
// day, what is wrong). A line opens the time record editor on that record.
// All member functions are to be called from the UI thread only.
class Exceptions : public ChildWindow
{
    Q_OBJECT

public:
    explicit Exceptions(ServerState &state, QWidget *parent = nullptr);

    bool load() override;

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

    QDateEdit *mFrom = nullptr;
    QDateEdit *mTo = nullptr;
    QPushButton *mList = nullptr;
    QPushButton *mOpen = nullptr;
    QPushButton *mClose = nullptr;
    QTreeWidget *mLines = nullptr;
    QLabel *mStatus = nullptr;
    // The period listed; none before the first read that worked.
    std::optional<std::pair<QDate, QDate>> mListed;
    bool mFollowPending = false;
};
