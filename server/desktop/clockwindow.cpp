#include "clockwindow.h"

#include "common/clock.h"
#include "icons.h"
#include "rules/punch.h"
#include "seams/dialogs.h"
#include "seams/punchpanel.h"
#include "serverstate.h"
#include "service/logging.h"

#include <QKeyEvent>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

Clock::Clock(ServerState &state, QWidget *parent)
    : ChildWindow(state, parent)
    , mEmployees(state.database())
{
    setupUi();
    connectSignals();
    mPanel->idBox()->installEventFilter(this);
}

void Clock::setupUi()
{
    setWindowTitle(u"Horaline Clock System"_s);
    mPanel = new PunchPanel(mState.clock(), this);
    mClose = new QPushButton(themedIcon(u"window-close"_s), u"Close"_s);
    mClose->setObjectName(u"PushButton1"_s);
    mClose->setToolTip(u"Close this Window"_s);
    mClose->setCursor(Qt::PointingHandCursor);
    mClose->setAutoDefault(false);
    mPanel->addButton(mClose);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(mPanel);
    // Fixed size: no resizing, no minimise or maximise button.
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

void Clock::connectSignals()
{
    connect(mPanel, &PunchPanel::idEntered, this, &Clock::onIdEntered);
    connect(mClose, &QPushButton::clicked, this, &Clock::closeWindow);
}

bool Clock::load()
{
    // Lazy: a punch looks up the one employee it names, however many there are.
    if (!mState.database().isOpen()
        || !mEmployees.openTable(u"employee"_s, QString(), {}, Recordset::Fetch::Lazy)) {
        mState.dialogs().connectionFailed(this);
        return false;
    }
    return true;
}

void Clock::activated()
{
    mPanel->idBox()->setFocus();
}

bool Clock::eventFilter(QObject *watched, QEvent *event)
{
    // An empty snapshot is both before its first and past its last row; one that could not be
    // read is not empty, and the look-up says so.
    if (watched != mPanel->idBox() || event->type() != QEvent::KeyPress
        || !(mEmployees.isOpen() && mEmployees.bof() && mEmployees.eof()
             && mEmployees.readError().isEmpty()))
        return ChildWindow::eventFilter(watched, event);

    // With nobody to punch, every typed key says so first; the key then goes in as usual,
    // except Enter, which has nothing to look up.
    const auto *key = static_cast<QKeyEvent *>(event);
    const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
    if (!enter && key->text().isEmpty())
        return false; // a modifier or a movement key types nothing
    mState.dialogs().inform(
        this,
        seam::twoParts(u"No Current Records Found"_s, u"Please Add an Employee to Continue..."_s),
        u"Error! Searching Employee Record"_s,
        seam::Icon::Information);
    return enter;
}

void Clock::onIdEntered()
{
    QLineEdit *idBox = mPanel->idBox();
    const QString id = idBox->text();
    if ((!mEmployees.isOpen() || !mEmployees.readError().isEmpty())
        && !(mState.database().isOpen()
             && mEmployees.openTable(u"employee"_s, QString(), {}, Recordset::Fetch::Lazy))) {
        mState.dialogs().connectionFailed(this);
        return;
    }
    mEmployees.moveFirst();
    if (!mEmployees.find(u"emp_id"_s, id)) {
        // The ID may be there in rows that could not be read: nothing recorded, ID kept, and
        // the next try reads afresh.
        if (!mEmployees.readError().isEmpty()) {
            mState.dialogs().connectionFailed(this);
            return;
        }
        mState.dialogs().inform(this,
                                u"No Record Found That Match Your ID"_s,
                                u"Record Not Found"_s,
                                seam::Icon::Exclamation);
        idBox->clear();
        return;
    }
    const QString name = mEmployees.value(u"emp_fname"_s).toString() + u' '
                         + mEmployees.value(u"emp_lname"_s).toString();

    const ChangeAuthor author(mState.database(), u"clock window"_s);
    const std::optional<PunchOutcome> outcome = punch(mState.database(),
                                                      mState.clock(),
                                                      id,
                                                      mState.settings().repeatPunchSeconds,
                                                      nullptr,
                                                      mState.settings().pairLimitHours);
    if (!outcome) {
        // Nothing was recorded: say so, and keep the ID for another try.
        mState.dialogs().connectionFailed(this);
        return;
    }
    if (!outcome->repeated)
        mState.notifyChanged(u"timesheet"_s);
    mPanel->setName(name);
    // A repeated punch shows the punch it repeats, at its time.
    const QString time
        = PunchPanel::timeText(outcome->repeated ? outcome->time : mState.clock().now().time());
    switch (outcome->result) {
    case PunchResult::SignedIn:
        mPanel->setAction(u"Signed In At "_s + time);
        break;
    case PunchResult::SignedOut:
        mPanel->setAction(u"Signed Out At "_s + time);
        break;
    case PunchResult::DayFull:
        break;
    }
    idBox->clear();
    QString reason;
    if (!afterPunches(mState.database(), &reason))
        qCWarning(lcCore,
                  "The change log's employee index could not be brought up to date: %s",
                  qUtf8Printable(reason));
}
