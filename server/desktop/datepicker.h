#pragma once

#include <QDateEdit>

class QString;
class QWidget;

// The date picker every window uses: a day in the system's "dd/mm/yyyy" form with a calendar
// that drops down. A whole date typed with its separators ("22/04/1988", "1/12/2026") sets the
// whole date, and the calendar always shows all six weeks of the month.
class DatePicker : public QDateEdit
{
    Q_OBJECT

public:
    explicit DatePicker(QWidget *parent = nullptr);

    // A picker that may be left empty (a date not known): it starts empty, shows nothing then
    // and isBlank() says so; typing or picking a day fills it.
    void setBlankAllowed(bool allowed);
    bool isBlankAllowed() const { return mBlankAllowed; }
    bool isBlank() const;
    void setBlank();

signals:
    // A whole date was typed that is no real day (31/02/2026): the picker kept the day it held
    // before the typing and says why in `message`.
    void dateRefused(const QString &message);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // A whole date typed in a row: taken as typed when it is a real day, refused otherwise.
    void takeWholeDate();

    bool mBlankAllowed = false;
    // Digits or separators are being typed in a row: the next digit goes on in its section.
    bool mTyping = false;
    // The last digit filled its section and moved on to the next: a separator typed now is
    // already taken.
    bool mSectionFilled = false;
    // What has been typed in a row, and the day shown before it: a whole date typed is taken as
    // typed, not as the sections made of it one by one (29 typed into February of a year
    // without a leap day becomes 28).
    QString mTyped;
    QDate mBeforeTyping;
};

// A date picker with the control's object name `name`.
QDateEdit *makeDatePicker(const QString &name, QWidget *parent = nullptr);
