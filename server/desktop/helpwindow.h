#pragma once

#include "childwindow.h"

#include <QUrl>

class QAction;
class QLabel;
class QLineEdit;
class QSplitter;
class QTextBrowser;
class QToolBar;
class QTreeWidget;
class QTreeWidgetItem;

// The help window: the program's help page and user manual shown inside the program, so that
// they read the same on every machine, desktop launcher or not. A list of the page's headings
// beside it, back and forward through the pages and places visited, and a search within the
// page. Addresses outside the program's own pages open through the desktop.
// All member functions are to be called from the UI thread only.
class Help : public ChildWindow
{
    Q_OBJECT

public:
    explicit Help(ServerState &state, QWidget *parent = nullptr);

    // Shows a page of the program: `name` in the program folder ("help.html", "manual.html"),
    // or the copy built into the program when the folder has none.
    void showDocument(const QString &name);

    // The address of the page shown.
    QUrl source() const;

    // Selects the next place (or the previous) where `text` stands, going round the page's end.
    // False, with "Not found" shown beside the search box, when it stands nowhere.
    bool find(const QString &text, bool backward = false);

    QSize sizeHint() const override;

private:
    void setupUi();
    void connectSignals();
    void onAnchorClicked(const QUrl &url);
    void onSourceChanged();
    void onContentsItemClicked(QTreeWidgetItem *item);
    void onFindNextTriggered();
    void onFindPreviousTriggered();

    QToolBar *mToolBar = nullptr;
    QAction *mBack = nullptr;
    QAction *mForward = nullptr;
    QLineEdit *mFindBox = nullptr;
    QAction *mFindNext = nullptr;
    QAction *mFindPrevious = nullptr;
    QLabel *mFindStatus = nullptr;
    QSplitter *mSplitter = nullptr;
    QTreeWidget *mContents = nullptr;
    QTextBrowser *mBrowser = nullptr;
};
