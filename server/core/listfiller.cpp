#include "listfiller.h"

#include <QGuiApplication>
#include <QScreen>
#include <QScrollBar>
#include <QTreeWidget>

ListFiller::ListFiller(QTreeWidget *list, Database &db, AddLine addLine)
    : QObject(list)
    , mList(list)
    , mPages(db)
    , mAddLine(std::move(addLine))
{
    connect(list->verticalScrollBar(), &QScrollBar::valueChanged, this, &ListFiller::onScrolled);
}

bool ListFiller::start()
{
    // More than the list can show at its tallest, so that it opens with a scroll bar to pull.
    const QScreen *screen = mList->screen() ? mList->screen() : QGuiApplication::primaryScreen();
    const int lineHeight = std::max(1, mList->fontMetrics().height());
    mPageSize = std::max(64, screen ? screen->availableGeometry().height() / lineHeight + 1 : 64);
    return fill(mPageSize);
}

bool ListFiller::fillAll()
{
    while (!atEnd()) {
        if (!fill(std::max(mPageSize, 1024)))
            return false;
    }
    return !mFailed;
}

bool ListFiller::fillTo(int lines)
{
    while (!atEnd() && mList->topLevelItemCount() < lines) {
        if (!fill(std::max(mPageSize, lines - mList->topLevelItemCount())))
            return false;
    }
    return !mFailed;
}

bool ListFiller::fill(int rows)
{
    if (atEnd())
        return !mFailed;
    QList<QVariantList> read;
    if (!mPages.readMore(rows, &read))
        mFailed = true;
    for (const QVariantList &row : std::as_const(read))
        mAddLine(mList, row);
    return !mFailed;
}

void ListFiller::onScrolled(int value)
{
    if (value == mList->verticalScrollBar()->maximum())
        fill(mPageSize);
}
