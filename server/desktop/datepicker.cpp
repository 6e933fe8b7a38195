#include "datepicker.h"

#include <QCalendarWidget>
#include <QEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QRegularExpression>
#include <QTableView>
#include <QToolTip>

using namespace Qt::StringLiterals;

namespace {

// The day an empty picker holds, shown as nothing: no one at work today was born before it.
const QDate BlankDay(1800, 1, 1);

bool isSeparator(const QString &text)
{
    return text == u"/"_s || text == u"."_s || text == u"-"_s;
}

} // namespace

DatePicker::DatePicker(QWidget *parent)
    : QDateEdit(parent)
{
    setCalendarPopup(true);
    setDisplayFormat(u"dd/MM/yyyy"_s);
    calendarWidget()->installEventFilter(this);
}

void DatePicker::setBlankAllowed(bool allowed)
{
    mBlankAllowed = allowed;
    if (allowed) {
        setMinimumDate(BlankDay);
        // Not empty: an empty special text means none.
        setSpecialValueText(u" "_s);
        setBlank();
    } else {
        setSpecialValueText(QString());
        clearMinimumDate();
    }
}

bool DatePicker::isBlank() const
{
    return mBlankAllowed && date() == BlankDay;
}

void DatePicker::setBlank()
{
    if (mBlankAllowed)
        setDate(BlankDay);
}

void DatePicker::keyPressEvent(QKeyEvent *event)
{
    // Empty, the picker has no parts of the day to walk through: Tab goes on to the next field.
    if (isBlank() && (event->key() == Qt::Key_Tab || event->key() == Qt::Key_Backtab)) {
        QWidget::focusNextPrevChild(event->key() == Qt::Key_Tab);
        event->accept();
        return;
    }
    const QString text = event->text();
    const bool digit = text.size() == 1 && text.front().isDigit();
    const bool separator = isSeparator(text);
    if (!mTyping || !(digit || separator)) {
        mTyped.clear();
        mBeforeTyping = date();
    }
    if (digit || separator)
        mTyped += text;
    // The editor moves to the next section by itself once a section has all its digits; the
    // separator a person types after them must not move it once more.
    if (separator && mSectionFilled) {
        mSectionFilled = false;
        mTyping = true;
        event->accept();
        return;
    }
    if (digit && !mTyping) {
        // The first digit replaces the section it is typed into (the day when all is
        // selected), instead of being refused beside the digits already there.
        QLineEdit *line = lineEdit();
        const bool allSelected = line->hasSelectedText() && line->selectedText() == line->text();
        setSelectedSection(allSelected ? QDateTimeEdit::DaySection : currentSection());
    }
    const int sectionBefore = currentSectionIndex();
    QDateEdit::keyPressEvent(event);
    mTyping = digit || separator;
    mSectionFilled = digit && currentSectionIndex() != sectionBefore;
    takeWholeDate();
}

void DatePicker::takeWholeDate()
{
    static const QRegularExpression whole(u"^(\\d{1,2})[/.-](\\d{1,2})[/.-](\\d{4})$"_s);
    const QRegularExpressionMatch match = whole.match(mTyped);
    if (!match.hasMatch())
        return;
    const QDate typed(
        match.captured(3).toInt(), match.captured(2).toInt(), match.captured(1).toInt());
    if (typed.isValid() && typed >= minimumDate() && typed <= maximumDate()) {
        setDate(typed);
        return;
    }
    const QString message
        = u"%1 is not a date: please type a day that exists, as DD/MM/YYYY."_s.arg(mTyped);
    setDate(mBeforeTyping);
    mTyped.clear();
    mTyping = false;
    QToolTip::showText(mapToGlobal(QPoint(0, height())), message, this);
    emit dateRefused(message);
}

void DatePicker::focusInEvent(QFocusEvent *event)
{
    mTyping = false;
    mSectionFilled = false;
    QDateEdit::focusInEvent(event);
}

void DatePicker::mousePressEvent(QMouseEvent *event)
{
    mTyping = false;
    mSectionFilled = false;
    QDateEdit::mousePressEvent(event);
}

bool DatePicker::eventFilter(QObject *watched, QEvent *event)
{
    // The popup takes the calendar's size hint, which leaves out what a style sheet adds to the
    // day cells: the last week would be cut off. Grow the popup until every row fits.
    if (watched == calendarWidget() && event->type() == QEvent::Show) {
        if (auto *view = calendarWidget()->findChild<QTableView *>()) {
            int needed = 0;
            for (int row = 0; row < view->model()->rowCount(); ++row)
                needed += view->verticalHeader()->sectionSizeHint(row);
            const int missing = needed - view->viewport()->height();
            if (missing > 0) {
                QWidget *popup = calendarWidget()->window();
                popup->resize(popup->width(), popup->height() + missing);
            }
        }
    }
    return QDateEdit::eventFilter(watched, event);
}

QDateEdit *makeDatePicker(const QString &name, QWidget *parent)
{
    auto *picker = new DatePicker(parent);
    picker->setObjectName(name);
    return picker;
}
