#include "helpwindow.h"

#include "icons.h"
#include "seams/desktop.h"
#include "serverstate.h"

#include <QAbstractTextDocumentLayout>
#include <QAction>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QShortcut>
#include <QSplitter>
#include <QStyle>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextDocument>
#include <QToolBar>
#include <QTreeWidget>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

// The block a contents line stands for, as its position in the document.
constexpr int BlockPositionRole = Qt::UserRole;

// The program's own pages: files and the copies built into the program.
bool isOwnPage(const QUrl &url)
{
    return url.isRelative() || url.isLocalFile() || url.scheme() == u"qrc"_s;
}

} // namespace

Help::Help(ServerState &state, QWidget *parent)
    : ChildWindow(state, parent)
{
    setupUi();
    connectSignals();
}

void Help::setupUi()
{
    setWindowTitle(u"Horaline Help"_s);
    setWindowIcon(themedIcon(u"help-contents"_s));

    mToolBar = new QToolBar(this);
    mToolBar->setObjectName(u"ToolBar"_s);
    mToolBar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    mBack = mToolBar->addAction(style()->standardIcon(QStyle::SP_ArrowBack), u"Back"_s);
    mBack->setObjectName(u"Back"_s);
    mBack->setShortcut(QKeySequence::Back);
    mBack->setEnabled(false);
    mForward = mToolBar->addAction(style()->standardIcon(QStyle::SP_ArrowForward), u"Forward"_s);
    mForward->setObjectName(u"Forward"_s);
    mForward->setShortcut(QKeySequence::Forward);
    mForward->setEnabled(false);
    mToolBar->addSeparator();

    auto *findLabel = new QLabel(u"Find:"_s, mToolBar);
    findLabel->setContentsMargins(6, 0, 4, 0);
    mToolBar->addWidget(findLabel);
    mFindBox = new QLineEdit(mToolBar);
    mFindBox->setObjectName(u"FindText"_s);
    mFindBox->setPlaceholderText(u"Search this page"_s);
    mFindBox->setClearButtonEnabled(true);
    mFindBox->setMaximumWidth(240);
    findLabel->setBuddy(mFindBox);
    mToolBar->addWidget(mFindBox);
    mFindPrevious = mToolBar->addAction(style()->standardIcon(QStyle::SP_ArrowUp), u"Previous"_s);
    mFindPrevious->setObjectName(u"FindPrevious"_s);
    mFindPrevious->setShortcut(QKeySequence::FindPrevious);
    mFindNext = mToolBar->addAction(style()->standardIcon(QStyle::SP_ArrowDown), u"Next"_s);
    mFindNext->setObjectName(u"FindNext"_s);
    mFindNext->setShortcut(QKeySequence::FindNext);
    mFindStatus = new QLabel(mToolBar);
    mFindStatus->setObjectName(u"FindStatus"_s);
    mFindStatus->setContentsMargins(8, 0, 4, 0);
    mToolBar->addWidget(mFindStatus);
    for (QAction *action : {mBack, mForward, mFindPrevious, mFindNext})
        action->setShortcutContext(Qt::WidgetWithChildrenShortcut);

    mContents = new QTreeWidget(this);
    mContents->setObjectName(u"Contents"_s);
    mContents->setHeaderLabel(u"Contents"_s);
    mContents->setRootIsDecorated(false);
    mContents->setUniformRowHeights(true);

    mBrowser = new QTextBrowser(this);
    mBrowser->setObjectName(u"Browser"_s);
    // Every link is followed here: the program's pages in this window, the rest by the desktop.
    mBrowser->setOpenLinks(false);

    mSplitter = new QSplitter(this);
    mSplitter->addWidget(mContents);
    mSplitter->addWidget(mBrowser);
    mSplitter->setStretchFactor(1, 1);
    mSplitter->setSizes({260, 600});

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(mToolBar);
    layout->addWidget(mSplitter, 1);
}

void Help::connectSignals()
{
    auto *findShortcut = new QShortcut(QKeySequence::Find, this);
    findShortcut->setContext(Qt::WidgetWithChildrenShortcut);
    connect(findShortcut, &QShortcut::activated, mFindBox, [this] {
        mFindBox->setFocus();
        mFindBox->selectAll();
    });
    connect(mBack, &QAction::triggered, mBrowser, &QTextBrowser::backward);
    connect(mForward, &QAction::triggered, mBrowser, &QTextBrowser::forward);
    connect(mBrowser, &QTextBrowser::backwardAvailable, mBack, &QAction::setEnabled);
    connect(mBrowser, &QTextBrowser::forwardAvailable, mForward, &QAction::setEnabled);
    connect(mBrowser, &QTextBrowser::anchorClicked, this, &Help::onAnchorClicked);
    connect(mBrowser, &QTextBrowser::sourceChanged, this, &Help::onSourceChanged);
    connect(mContents, &QTreeWidget::itemClicked, this, &Help::onContentsItemClicked);
    connect(mContents, &QTreeWidget::itemActivated, this, &Help::onContentsItemClicked);
    connect(mFindBox, &QLineEdit::returnPressed, this, &Help::onFindNextTriggered);
    connect(mFindBox, &QLineEdit::textChanged, mFindStatus, &QLabel::clear);
    connect(mFindNext, &QAction::triggered, this, &Help::onFindNextTriggered);
    connect(mFindPrevious, &QAction::triggered, this, &Help::onFindPreviousTriggered);
}

QSize Help::sizeHint() const
{
    return QSize(860, 600);
}

void Help::showDocument(const QString &name)
{
    const QString path = mState.settings().programFile(name);
    const QUrl url
        = QFileInfo::exists(path) ? QUrl::fromLocalFile(path) : QUrl(u"qrc:/help/"_s + name);
    if (mBrowser->source() == url)
        return;
    mBrowser->setSource(url);
}

QUrl Help::source() const
{
    return mBrowser->source();
}

void Help::onAnchorClicked(const QUrl &url)
{
    if (!isOwnPage(url)) {
        mState.desktop().open(url);
        return;
    }
    // A place on this page, or another page of the program beside this one.
    mBrowser->setSource(url.isRelative() ? mBrowser->source().resolved(url) : url);
}

void Help::onSourceChanged()
{
    const QString title = mBrowser->documentTitle();
    setWindowTitle(title.isEmpty() ? u"Horaline Help"_s : title);

    // The page's headings, indented by level, as its contents. A single top heading is the
    // page's title, shown in the window's: the headings under it make the top level.
    mContents->clear();
    int titles = 0;
    for (QTextBlock block = mBrowser->document()->begin(); block.isValid(); block = block.next()) {
        if (block.blockFormat().headingLevel() == 1 && !block.text().trimmed().isEmpty())
            ++titles;
    }
    const int shift = titles == 1 ? 1 : 0;
    QTreeWidgetItem *levels[3] = {};
    for (QTextBlock block = mBrowser->document()->begin(); block.isValid(); block = block.next()) {
        const int level = block.blockFormat().headingLevel() - shift;
        const QString text = block.text().trimmed();
        // A page's own table of contents is no section: this tree already is one.
        if (level < 1 || level > 3 || text.isEmpty()
            || text.compare(mContents->headerItem()->text(0), Qt::CaseInsensitive) == 0)
            continue;
        QTreeWidgetItem *parent = nullptr;
        for (int up = level - 2; up >= 0 && !parent; --up)
            parent = levels[up];
        auto *item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(mContents);
        item->setText(0, text);
        item->setToolTip(0, text);
        item->setData(0, BlockPositionRole, block.position());
        levels[level - 1] = item;
        for (int deeper = level; deeper < 3; ++deeper)
            levels[deeper] = nullptr;
    }
    mContents->expandAll();
    mFindStatus->clear();
}

void Help::onContentsItemClicked(QTreeWidgetItem *item)
{
    if (!item)
        return;
    const QTextBlock block
        = mBrowser->document()->findBlock(item->data(0, BlockPositionRole).toInt());
    if (!block.isValid())
        return;
    QTextCursor cursor(block);
    mBrowser->setTextCursor(cursor);
    // The heading at the top of the view, not merely somewhere in it.
    const QRectF where = mBrowser->document()->documentLayout()->blockBoundingRect(block);
    mBrowser->verticalScrollBar()->setValue(int(where.top()));
}

bool Help::find(const QString &text, bool backward)
{
    if (text.isEmpty()) {
        mFindStatus->clear();
        return false;
    }
    const QTextDocument::FindFlags flags
        = backward ? QTextDocument::FindBackward : QTextDocument::FindFlags();
    bool found = mBrowser->find(text, flags);
    if (!found) {
        // Round the end of the page and on from the other end.
        QTextCursor cursor = mBrowser->textCursor();
        cursor.movePosition(backward ? QTextCursor::End : QTextCursor::Start);
        mBrowser->setTextCursor(cursor);
        found = mBrowser->find(text, flags);
    }
    mFindStatus->setText(found ? QString() : u"Not found"_s);
    return found;
}

void Help::onFindNextTriggered()
{
    find(mFindBox->text());
}

void Help::onFindPreviousTriggered()
{
    find(mFindBox->text(), true);
}
