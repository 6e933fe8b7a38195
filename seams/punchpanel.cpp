#include "punchpanel.h"

#include "clock.h"

#include <QAbstractButton>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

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
    connect(mText1, &QLineEdit::returnPressed, this, &PunchPanel::idEntered);
    connect(mTimer1, &QTimer::timeout, this, &PunchPanel::onTimer1Tick);
    onTimer1Tick();
    mTimer1->start(RefreshMilliseconds);
}

void PunchPanel::setupUi()
{
    mLabel1 = new QLabel(this);
    mLabel1->setObjectName(u"Label1"_s);
    mLabel1->setAlignment(Qt::AlignCenter);
    QFont large = mLabel1->font();
    large.setPointSize(large.pointSize() * 2);
    large.setBold(true);
    mLabel1->setFont(large);
    mLabel1->setMinimumWidth(mLabel1->fontMetrics().horizontalAdvance(u"00/00/0000 00:00:00 PM"_s));

    mPicture1 = new QLabel(this);
    mPicture1->setObjectName(u"Picture1"_s);
    mPicture1->setPixmap(clockPicture(96));
    mPicture1->setAlignment(Qt::AlignTop | Qt::AlignHCenter);

    mLabel2 = new QLabel(u"Employee ID"_s, this);
    mLabel2->setObjectName(u"Label2"_s);

    mText1 = new QLineEdit(this);
    mText1->setObjectName(u"Text1"_s);
    mText1->setEchoMode(QLineEdit::Password);
    mText1->setStyleSheet(u"QLineEdit { lineedit-password-character: 42; }"_s);
    QFont bold = mText1->font();
    bold.setBold(true);
    bold.setPointSize(bold.pointSize() + 2);
    mText1->setFont(bold);
    mLabel2->setBuddy(mText1);

    mFrame1 = new QGroupBox(this);
    mFrame1->setObjectName(u"Frame1"_s);
    mLabel3 = new QLabel(u"Name "_s, mFrame1);
    mLabel3->setObjectName(u"Label3"_s);
    mLabel4 = new QLabel(u"Action "_s, mFrame1);
    mLabel4->setObjectName(u"Label4"_s);
    mLabel5 = new QLabel(mFrame1);
    mLabel5->setObjectName(u"Label5"_s);
    mLabel6 = new QLabel(mFrame1);
    mLabel6->setObjectName(u"Label6"_s);
    QFont shown = mLabel5->font();
    shown.setBold(true);
    mLabel5->setFont(shown);
    mLabel6->setFont(shown);
    const int lineWidth = mLabel5->fontMetrics().horizontalAdvance(u"Signed Out At 00:00:00 PM"_s);
    mLabel5->setMinimumWidth(lineWidth);
    mLabel6->setMinimumWidth(lineWidth);
    auto *frameLayout = new QGridLayout(mFrame1);
    frameLayout->addWidget(mLabel3, 0, 0);
    frameLayout->addWidget(mLabel5, 0, 1);
    frameLayout->addWidget(mLabel4, 1, 0);
    frameLayout->addWidget(mLabel6, 1, 1);
    frameLayout->setColumnStretch(1, 1);

    auto *entry = new QVBoxLayout;
    entry->addWidget(mLabel2);
    entry->addWidget(mText1);
    entry->addWidget(mFrame1);
    entry->addStretch(1);

    auto *middle = new QHBoxLayout;
    middle->addWidget(mPicture1);
    middle->addLayout(entry, 1);

    mButtonRow = new QHBoxLayout;
    mButtonRow->addStretch(1);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(mLabel1);
    layout->addLayout(middle);
    layout->addLayout(mButtonRow);

    mTimer1 = new QTimer(this);
    mTimer1->setObjectName(u"Timer1"_s);
}

QString PunchPanel::name() const
{
    return mLabel5->text();
}

QString PunchPanel::action() const
{
    return mLabel6->text();
}

void PunchPanel::setName(const QString &name)
{
    mLabel5->setText(name);
}

void PunchPanel::setAction(const QString &action)
{
    mLabel6->setText(action);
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

void PunchPanel::onTimer1Tick()
{
    mLabel1->setText(dateTimeText(mClock.now()));
}
