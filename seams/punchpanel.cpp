#include "punchpanel.h"

#include "common/clock.h"

#include <QAbstractButton>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// A plain clock face: the window's picture, drawn here so that no image file has to ship.
QPixmap clockPicture(int size)
{
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF face(4, 4, size - 8, size - 8);
    painter.setPen(QPen(QColor(0x2c, 0x4a, 0x7a), 4));
    painter.setBrush(QColor(0xf4, 0xf7, 0xfb));
    painter.drawEllipse(face);
    painter.translate(face.center());
    const qreal radius = face.width() / 2;
    painter.setPen(QPen(QColor(0x2c, 0x4a, 0x7a), 2));
    for (int i = 0; i < 12; ++i) {
        painter.drawLine(QPointF(0, -radius + 6), QPointF(0, -radius + (i % 3 == 0 ? 14 : 10)));
        painter.rotate(30);
    }
    painter.setPen(QPen(QColor(0x20, 0x20, 0x20), 4, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(QPointF(0, 0), QPointF(0, -radius * 0.5)); // twelve o'clock
    painter.drawLine(QPointF(0, 0), QPointF(radius * 0.45, radius * 0.2));
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0xc0, 0x30, 0x30));
    painter.drawEllipse(QPointF(0, 0), 4, 4);
    return pixmap;
}

} // namespace

PunchPanel::PunchPanel(const seam::Clock &clock, QWidget *parent)
    : QWidget(parent)
    , mClock(clock)
{
    setupUi();
    connectSignals();
    onTimerTick();
    mTimer->start(RefreshMilliseconds);
}

void PunchPanel::setupUi()
{
    mClockText = new QLabel(this);
    mClockText->setObjectName(u"Label1"_s);
    mClockText->setAlignment(Qt::AlignCenter);
    QFont large = mClockText->font();
    large.setPointSize(large.pointSize() * 2);
    large.setBold(true);
    mClockText->setFont(large);
    mClockText->setMinimumWidth(
        mClockText->fontMetrics().horizontalAdvance(u"00/00/0000 00:00:00 PM"_s));

    mPicture = new QLabel(this);
    mPicture->setObjectName(u"Picture1"_s);
    mPicture->setPixmap(clockPicture(96));
    mPicture->setAlignment(Qt::AlignTop | Qt::AlignHCenter);

    mIdCaption = new QLabel(u"Employee ID"_s, this);
    mIdCaption->setObjectName(u"Label2"_s);

    mIdBox = new QLineEdit(this);
    mIdBox->setObjectName(u"Text1"_s);
    mIdBox->setEchoMode(QLineEdit::Password);
    mIdBox->setStyleSheet(u"QLineEdit { lineedit-password-character: 42; }"_s);
    QFont bold = mIdBox->font();
    bold.setBold(true);
    bold.setPointSize(bold.pointSize() + 2);
    mIdBox->setFont(bold);
    mIdCaption->setBuddy(mIdBox);

    mLastPunch = new QGroupBox(this);
    mLastPunch->setObjectName(u"Frame1"_s);
    mNameCaption = new QLabel(u"Name "_s, mLastPunch);
    mNameCaption->setObjectName(u"Label3"_s);
    mActionCaption = new QLabel(u"Action "_s, mLastPunch);
    mActionCaption->setObjectName(u"Label4"_s);
    mName = new QLabel(mLastPunch);
    mName->setObjectName(u"Label5"_s);
    // A name comes from the database or the network: shown as typed, never as markup.
    mName->setTextFormat(Qt::PlainText);
    mAction = new QLabel(mLastPunch);
    mAction->setObjectName(u"Label6"_s);
    mAction->setTextFormat(Qt::PlainText);
    QFont shown = mName->font();
    shown.setBold(true);
    mName->setFont(shown);
    mAction->setFont(shown);
    const int lineWidth = mName->fontMetrics().horizontalAdvance(u"Signed Out At 00:00:00 PM"_s);
    mName->setMinimumWidth(lineWidth);
    // The name's length must not decide the window's width: it gets the room the frame has.
    mName->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    mName->installEventFilter(this);
    mAction->setMinimumWidth(lineWidth);
    auto *frameLayout = new QGridLayout(mLastPunch);
    frameLayout->addWidget(mNameCaption, 0, 0);
    frameLayout->addWidget(mName, 0, 1);
    frameLayout->addWidget(mActionCaption, 1, 0);
    frameLayout->addWidget(mAction, 1, 1);
    frameLayout->setColumnStretch(1, 1);

    auto *entry = new QVBoxLayout;
    entry->addWidget(mIdCaption);
    entry->addWidget(mIdBox);
    entry->addWidget(mLastPunch);
    entry->addStretch(1);

    auto *middle = new QHBoxLayout;
    middle->addWidget(mPicture);
    middle->addLayout(entry, 1);

    mButtonRow = new QHBoxLayout;
    mButtonRow->addStretch(1);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(mClockText);
    layout->addLayout(middle);
    layout->addLayout(mButtonRow);

    mTimer = new QTimer(this);
    mTimer->setObjectName(u"Timer1"_s);
}

void PunchPanel::connectSignals()
{
    connect(mIdBox, &QLineEdit::returnPressed, this, &PunchPanel::idEntered);
    connect(mTimer, &QTimer::timeout, this, &PunchPanel::onTimerTick);
}

QString PunchPanel::name() const
{
    return mFullName;
}

QString PunchPanel::action() const
{
    return mAction->text();
}

void PunchPanel::setName(const QString &name)
{
    mFullName = name;
    // A line break or tab would make the label taller: one line, control characters as blanks.
    for (QChar &c : mFullName)
        if (c.category() == QChar::Other_Control)
            c = u' ';
    showName();
}

void PunchPanel::showName()
{
    const int width = std::max(mName->minimumWidth(), mName->contentsRect().width());
    const QString shown = mName->fontMetrics().elidedText(mFullName, Qt::ElideRight, width);
    mName->setText(shown);
    mName->setToolTip(shown == mFullName ? QString()
                                         : u"<p style=\"white-space:pre\">"_s
                                               + mFullName.toHtmlEscaped() + u"</p>"_s);
}

bool PunchPanel::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == mName && event->type() == QEvent::Resize)
        showName();
    return QWidget::eventFilter(watched, event);
}

void PunchPanel::setAction(const QString &action)
{
    mAction->setText(action);
}

void PunchPanel::addButton(QAbstractButton *button)
{
    button->setParent(this);
    mButtonRow->addWidget(button);
}

QString PunchPanel::timeText(const QTime &time)
{
    // The long format carries the time zone ("t"), which a wall clock does not show.
    const QString format = QLocale::system().timeFormat(QLocale::LongFormat);
    QString withoutZone;
    bool quoted = false;
    for (const QChar c : format) {
        if (c == u'\'')
            quoted = !quoted;
        if (!quoted && c == u't')
            continue;
        withoutZone += c;
    }
    return QLocale::system().toString(time, withoutZone.trimmed());
}

QString PunchPanel::dateTimeText(const QDateTime &moment)
{
    return QLocale::system().toString(moment.date(), QLocale::ShortFormat) + u' '
           + timeText(moment.time());
}

void PunchPanel::onTimerTick()
{
    mClockText->setText(dateTimeText(mClock.now()));
}
