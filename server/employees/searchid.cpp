#include "searchid.h"

#include "desktop/serverstate.h"
#include "employee.h"
#include "seams/dialogs.h"
#include "store/employeerows.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

// The row's emp_id as stored, NULL told apart from the empty text, so that a delete matches
// exactly the rows the line stands for.
constexpr int StoredIdRole = Qt::UserRole;

} // namespace

SearchID::SearchID(ServerState &state, QWidget *parent)
    : ChildWindow(state, parent)
    , mResult(state.database())
{
    setupUi();
    connectSignals();
    mIdBox->setFocus();
}

void SearchID::setupUi()
{
    setWindowTitle(u"Search Employee"_s);

    auto *idFrame = new QGroupBox(u"Employee ID"_s, this);
    idFrame->setObjectName(u"Frame1"_s);
    mIdBox = new QLineEdit(idFrame);
    mIdBox->setObjectName(u"Srch_Emp_ID"_s);
    mSearchId = new QPushButton(u"Search"_s, idFrame);
    mSearchId->setObjectName(u"PushButton1"_s);
    auto *idLayout = new QHBoxLayout(idFrame);
    idLayout->addWidget(mIdBox, 1);
    idLayout->addWidget(mSearchId);

    auto *nameFrame = new QGroupBox(u"Last Name"_s, this);
    nameFrame->setObjectName(u"Frame2"_s);
    mNameBox = new QLineEdit(nameFrame);
    mNameBox->setObjectName(u"Srch_LName"_s);
    mSearchName = new QPushButton(u"Search"_s, nameFrame);
    mSearchName->setObjectName(u"PushButton2"_s);
    auto *nameLayout = new QHBoxLayout(nameFrame);
    nameLayout->addWidget(mNameBox, 1);
    nameLayout->addWidget(mSearchName);

    // Enter in a search box moves to its "Search" button; a second Enter presses it.
    for (QPushButton *push : {mSearchId, mSearchName})
        push->setAutoDefault(true);

    auto *resultFrame = new QGroupBox(u"Result"_s, this);
    resultFrame->setObjectName(u"Frame3"_s);
    mList = new QTreeWidget(resultFrame);
    mList->setObjectName(u"ListView1"_s);
    mList->setRootIsDecorated(false);
    mList->setUniformRowHeights(true);
    mList->setAllColumnsShowFocus(true);
    mList->setSelectionMode(QAbstractItemView::SingleSelection);
    mList->setSelectionBehavior(QAbstractItemView::SelectRows);
    mList->setHeaderLabels({u"Employee ID"_s, u"Last Name"_s, u"First Name"_s, u"Middle Name"_s});
    mList->header()->setSectionResizeMode(QHeaderView::Stretch);

    auto pictureButton = [resultFrame](const QString &name, const QString &tip, const QIcon &icon) {
        auto *button = new QToolButton(resultFrame);
        button->setObjectName(name);
        button->setIcon(icon);
        button->setIconSize(QSize(32, 32));
        button->setToolTip(tip);
        button->setAccessibleName(tip);
        button->setAutoRaise(true);
        return button;
    };
    mUpload = pictureButton(u"PushButton3"_s,
                            u"Upload this Record"_s,
                            style()->standardIcon(QStyle::SP_DialogOpenButton));
    mDelete = pictureButton(
        u"PushButton4"_s, u"Delete this Record"_s, style()->standardIcon(QStyle::SP_TrashIcon));
    auto *side = new QVBoxLayout;
    side->addWidget(mUpload);
    side->addWidget(mDelete);
    side->addStretch();
    auto *resultLayout = new QHBoxLayout(resultFrame);
    resultLayout->addWidget(mList, 1);
    resultLayout->addLayout(side);

    for (QAbstractButton *button :
         std::initializer_list<QAbstractButton *>{mSearchId, mSearchName, mUpload, mDelete})
        button->setCursor(Qt::PointingHandCursor);

    auto *searches = new QHBoxLayout;
    searches->addWidget(idFrame);
    searches->addWidget(nameFrame);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(searches);
    layout->addWidget(resultFrame, 1);

    setTabOrder(mIdBox, mSearchId);
    setTabOrder(mSearchId, mNameBox);
    setTabOrder(mNameBox, mSearchName);
    setTabOrder(mSearchName, mList);
    setTabOrder(mList, mUpload);
    setTabOrder(mUpload, mDelete);
}

void SearchID::connectSignals()
{
    connect(mIdBox, &QLineEdit::returnPressed, mSearchId, qOverload<>(&QWidget::setFocus));
    connect(mNameBox, &QLineEdit::returnPressed, mSearchName, qOverload<>(&QWidget::setFocus));
    connect(mSearchId, &QPushButton::clicked, this, &SearchID::onSearchIdClicked);
    connect(mSearchName, &QPushButton::clicked, this, &SearchID::onSearchNameClicked);
    connect(mUpload, &QToolButton::clicked, this, &SearchID::onUploadClicked);
    connect(mDelete, &QToolButton::clicked, this, &SearchID::onDeleteClicked);
    connect(&mState, &ServerState::recordsChanged, this, &SearchID::onRecordsChanged);
}

QSize SearchID::sizeHint() const
{
    return ChildWindow::sizeHint().expandedTo(QSize(600, 380));
}

bool SearchID::load()
{
    // Nothing is listed before a search: nothing more than the connection is needed yet.
    if (!mState.database().isOpen()
        || !mResult.openTable(u"employee"_s, QString(), {}, Recordset::Fetch::Lazy)) {
        mState.dialogs().connectionFailed(this);
        return false;
    }
    return true;
}

void SearchID::onSearchIdClicked()
{
    if (!mState.checkUnlocked(this))
        return;
    search(mIdBox, u"emp_id"_s, mIdBox->text().trimmed());
}

void SearchID::onSearchNameClicked()
{
    if (!mState.checkUnlocked(this))
        return;
    // The comparison in the database ignores letter case in every script, so the key goes as
    // typed: upper-casing it first would turn "ß" into "SS", which no longer matches.
    search(mNameBox, u"emp_lname"_s, mNameBox->text().trimmed());
}

void SearchID::search(QLineEdit *box, const QString &column, const QString &key)
{
    if (box->text().isEmpty()) {
        mState.dialogs().inform(this,
                                u"Unable to Search Empty Field"_s,
                                u"Search Key Empty"_s,
                                seam::Icon::Exclamation);
        return;
    }
    mSearchColumn = column;
    mSearchKey = key;
    if (!listResult()) {
        mState.dialogs().connectionFailed(this);
        closeWindow();
    }
}

bool SearchID::listResult()
{
    if (!mState.database().isOpen()
        || !openEmployeesAnyCase(mState.database(), mResult, mSearchColumn, mSearchKey))
        return false;
    mList->clear();
    QList<QTreeWidgetItem *> lines;
    for (mResult.moveFirst(); !mResult.eof(); mResult.moveNext()) {
        const QVariant id = mResult.value(u"emp_id"_s);
        auto *line = new QTreeWidgetItem(QStringList{id.toString(),
                                                     mResult.value(u"emp_lname"_s).toString(),
                                                     mResult.value(u"emp_fname"_s).toString(),
                                                     mResult.value(u"emp_mname"_s).toString()});
        line->setData(0, StoredIdRole, id);
        lines << line;
    }
    mList->addTopLevelItems(lines);
    return true;
}

void SearchID::onRecordsChanged(const QString &table)
{
    if (table != u"employee"_s || mSearchColumn.isEmpty())
        return;
    // The list shows the employees as they are now, the same line picked where it still is.
    QTreeWidgetItem *line = selectedLine();
    const int row = line ? mList->indexOfTopLevelItem(line) : -1;
    if (!listResult())
        return; // the next search says what is wrong
    if (row >= 0 && row < mList->topLevelItemCount())
        mList->setCurrentItem(mList->topLevelItem(row));
}

QTreeWidgetItem *SearchID::selectedLine() const
{
    return mList->selectedItems().value(0);
}

void SearchID::onUploadClicked()
{
    if (!mState.checkUnlocked(this))
        return;
    QTreeWidgetItem *line = selectedLine();
    if (!line)
        return;
    auto *window
        = qobject_cast<Employee *>(mState.windows().show(u"Employee"_s, {line->text(0), {}}));
    // The record window could not open (and has said why): this one stays.
    if (!window)
        return;
    window->enableEdit();
    closeWindow();
}

void SearchID::onDeleteClicked()
{
    if (!mState.checkUnlocked(this))
        return;
    QTreeWidgetItem *line = selectedLine();
    if (!line)
        return;
    // Deleting a person's record cannot be undone: ask first, naming the person, with No as the
    // answer Enter gives.
    QStringList names{line->text(1).trimmed()};
    const QString given = (line->text(2).trimmed() + u' ' + line->text(3).trimmed()).trimmed();
    if (!given.isEmpty())
        names << given;
    const QString what = u"Employee ID: %1\rName: %2"_s.arg(line->text(0), names.join(u", "_s));
    if (!mState.dialogs().askYesDefaultNo(
            this,
            seam::twoParts(u"Are You Sure to Delete This Employee Record"_s, what),
            u"Warning! Deletion in Progress"_s))
        return;
    // Each line stands for one row of the result, in the same order: the selected line's row
    // is deleted and no other, even when another employee holds the same ID.
    const int index = mList->indexOfTopLevelItem(line);
    mResult.moveFirst();
    for (int i = 0; i < index && !mResult.eof(); ++i)
        mResult.moveNext();
    if (!mResult.hasCurrent() || mResult.value(u"emp_id"_s) != line->data(0, StoredIdRole)) {
        showDeleteFailure(u"The list no longer matches the records; search again."_s);
        return;
    }
    if (!mResult.remove()) {
        showDeleteFailure(mResult.errorString());
        return;
    }
    const QString id = line->text(0);
    delete line;
    mState.notifyChanged(u"employee"_s);
    mState.showStatus(u"Employee %1 deleted"_s.arg(id));
}

void SearchID::showDeleteFailure(const QString &reason)
{
    mState.dialogs().inform(this,
                            seam::twoParts(u"The Employee Record Could Not Be Deleted"_s, reason),
                            u"Delete Failed"_s,
                            seam::Icon::Exclamation);
}
