#pragma once

#include "desktop/childwindow.h"
#include "store/recordset.h"

class QLineEdit;
class QPushButton;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;

// The search window ("Search Employee"): finds employees by ID or by last name and lists them;
// from the list one is opened in the employee record window (where its ID can be changed) or
// deleted. Touches no table but `employee`.
// All member functions are to be called from the UI thread only.
class SearchID : public ChildWindow
{
    Q_OBJECT

public:
    explicit SearchID(ServerState &state, QWidget *parent = nullptr);

    bool load() override;
    QSize sizeHint() const override;

private:
    void setupUi();
    void connectSignals();
    void onSearchIdClicked();
    void onSearchNameClicked();
    void onUploadClicked();
    void onDeleteClicked();
    void onRecordsChanged(const QString &table);
    // Lists the rows of the last search; false when they cannot be read.
    bool listResult();
    void search(QLineEdit *box, const QString &column, const QString &key);
    QTreeWidgetItem *selectedLine() const;
    void showDeleteFailure(const QString &reason);

    QLineEdit *mIdBox = nullptr;
    QLineEdit *mNameBox = nullptr;
    QPushButton *mSearchId = nullptr;
    QPushButton *mSearchName = nullptr;
    QTreeWidget *mList = nullptr;
    QToolButton *mUpload = nullptr;
    QToolButton *mDelete = nullptr;

    Recordset mResult;
    // The last search: its column and key; no column before the first.
    QString mSearchColumn;
    QString mSearchKey;
};
