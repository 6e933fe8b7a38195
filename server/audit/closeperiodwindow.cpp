#include "closeperiodwindow.h"

#include "common/clock.h"
#include "desktop/datepicker.h"
#include "desktop/serverstate.h"
#include "seams/dialogs.h"
#include "store/closedperiod.h"
#include "store/terminaltable.h"
#include "store/textforms.h"

#include <QDateEdit>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

const QString Title = u"Close Pay Period"_s;

} // namespace

ClosePeriod::ClosePeriod(ServerState &state, QWidget *parent)
    : ChildWindow(state, parent)
{
    setupUi();
}

void ClosePeriod::setupUi()
{
    setWindowTitle(Title);

    mClosedThrough = new QLabel(this);
    mClosedThrough->setObjectName(u"Label1"_s);
    mThrough = makeDatePicker(u"DTPicker1"_s, this);
    mCloseThrough = new QPushButton(u"Close Period"_s, this);
    mCloseThrough->setObjectName(u"PushButton1"_s);
    mReopen = new QPushButton(u"Reopen"_s, this);
    mReopen->setObjectName(u"PushButton2"_s);
    mClose = new QPushButton(u"Close"_s, this);
    mClose->setObjectName(u"PushButton3"_s);

    auto *through = new QHBoxLayout;
    through->addWidget(new QLabel(u"Close every day through"_s, this));
    through->addWidget(mThrough);
    through->addStretch();
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(mCloseThrough);
    buttons->addWidget(mReopen);
    buttons->addStretch();
    buttons->addWidget(mClose);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(mClosedThrough);
    layout->addLayout(through);
    auto *explanation = new QLabel(u"Time records of a closed day cannot be added, changed or "
                                   "deleted by any program until the period is reopened. Punches "
                                   "are for today and go on; reports still run."_s,
                                   this);
    // Wrapped at a width of its own: one long line made the window wider than the main window.
    explanation->setWordWrap(true);
    explanation->setMinimumWidth(fontMetrics().averageCharWidth() * 56);
    mClosedThrough->setWordWrap(true);
    layout->addWidget(explanation);
    layout->addLayout(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    connect(mCloseThrough, &QPushButton::clicked, this, &ClosePeriod::onCloseThroughClicked);
    connect(mReopen, &QPushButton::clicked, this, &ClosePeriod::onReopenClicked);
    connect(mClose, &QPushButton::clicked, this, &ClosePeriod::onCloseClicked);
}

bool ClosePeriod::load()
{
    if (!mState.database().isOpen()) {
        mState.dialogs().connectionFailed(this);
        return false;
    }
    // The usual choice: the end of last month.
    const QDate today = mState.clock().today();
    mThrough->setDate(QDate(today.year(), today.month(), 1).addDays(-1));
    mThrough->setMaximumDate(today.addDays(-1));
    return showState();
}

bool ClosePeriod::showState()
{
    QDate closed;
    QString error;
    if (!ClosedPeriod::closedThrough(mState.database(), &closed, &error)) {
        mState.dialogs().inform(this,
                                seam::twoParts(u"The Closed Period Could Not Be Read"_s, error),
                                Title,
                                seam::Icon::Exclamation);
        return false;
    }
    mClosedThrough->setText(
        closed.isValid() ? u"Time records are closed through %1."_s.arg(TextForms::day(closed))
                         : u"No pay period is closed."_s);
    mReopen->setEnabled(closed.isValid());
    return true;
}

void ClosePeriod::onCloseThroughClicked()
{
    if (!mState.checkUnlocked(this))
        return;
    const QDate day = mThrough->date();
    if (!mState.dialogs().askYesNo(
            this,
            u"Close every day through %1? Time records of those days can then no longer be "
            "added, changed or deleted."_s.arg(TextForms::day(day))
                + unheardTerminals(day),
            Title,
            seam::Icon::Question))
        return;
    QString error;
    if (!ClosedPeriod::close(mState.database(), day, &error)) {
        mState.dialogs().inform(this,
                                seam::twoParts(u"The Period Was Not Closed"_s, error),
                                Title,
                                seam::Icon::Exclamation);
        return;
    }
    mState.notifyChanged(u"closed_period"_s);
    showState();
}

QString ClosePeriod::unheardTerminals(const QDate &day)
{
    // A terminal not heard from since before the day ended may hold punches of it still; they
    // would arrive on a closed day.
    std::vector<JournalTerminals::Contact> known;
    QString error;
    if (!JournalTerminals::all(mState.database(), &known, &error))
        return u"\n\nWhether terminals still hold punches of those days could not be read: "_s
               + error;
    const QDateTime dayEnd(day.addDays(1), QTime(0, 0));
    QStringList lines;
    for (const JournalTerminals::Contact &contact : known) {
        if (contact.lastContact >= dayEnd)
            continue;
        const QString name = contact.name.isEmpty()
                                 ? contact.terminalId
                                 : u"%1 (%2)"_s.arg(contact.name, contact.terminalId);
        lines << u"%1, last heard from %2"_s.arg(
            name, contact.lastContact.toString(u"dd/MM/yyyy hh:mm"_s));
    }
    if (lines.isEmpty())
        return QString();
    constexpr int Listed = 10;
    const qsizetype more = lines.size() - Listed;
    if (more > 0) {
        lines = lines.mid(0, Listed);
        lines << u"and %1 more"_s.arg(more);
    }
    return u"\n\nThese terminals keep punches while the server is away and have not been heard "
           "from since %1 ended. Punches they still hold of those days would arrive on a closed "
           "day and wait for review:\n"_s.arg(TextForms::day(day))
           + lines.join(u'\n');
}

void ClosePeriod::onReopenClicked()
{
    if (!mState.checkUnlocked(this))
        return;
    if (!mState.dialogs().askYesNo(this,
                                   u"Reopen every closed day? Their time records can then be "
                                   "changed again."_s,
                                   Title,
                                   seam::Icon::Question))
        return;
    QString error;
    if (!ClosedPeriod::reopen(mState.database(), &error)) {
        mState.dialogs().inform(this,
                                seam::twoParts(u"The Period Was Not Reopened"_s, error),
                                Title,
                                seam::Icon::Exclamation);
        return;
    }
    mState.notifyChanged(u"closed_period"_s);
    showState();
}

void ClosePeriod::onCloseClicked()
{
    closeWindow();
}
