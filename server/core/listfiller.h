#pragma once

#include "rowpages.h"

#include <QObject>

#include <functional>

class QTreeWidget;

// Fills a list of a table's rows as it is scrolled: the first page when started, sized from
// what the list can show, and the next whenever the list is scrolled to its end, so that a list
// opens as fast on a hundred thousand employees as on ten.
// All member functions are to be called from the UI thread only.
class ListFiller : public QObject
{
public:
    using AddLine = std::function<void(QTreeWidget *list, const QVariantList &row)>;

    // `addLine` adds the line of one row (its values in the order of the columns opened).
    ListFiller(QTreeWidget *list, Database &db, AddLine addLine);

    // Opened first; then start() reads the first page.
    RowPages &pages() { return mPages; }
    bool start();
    // Reads every row not read yet: before something is done to every line.
    bool fillAll();
    // Reads on until the list has `lines` lines or every row: a list read again keeps as many
    // lines as it had.
    bool fillTo(int lines);
    bool atEnd() const { return mFailed || mPages.atEnd(); }
    QString errorString() const { return mPages.errorString(); }

private:
    bool fill(int rows);
    void onScrolled(int value);

    QTreeWidget *mList;
    RowPages mPages;
    AddLine mAddLine;
    int mPageSize = 64;
    bool mFailed = false;
};
