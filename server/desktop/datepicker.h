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

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool mBlankAllowed = false;
    // Digits or separators are being typed in a row: the next digit goes on in its section.
    bool mTyping = false;
    // The last digit filled its section and moved on to the next: a separator typed now is
    // already taken.
    bool mSectionFilled = false;
};

// A date picker with the control's object name `name`.
QDateEdit *makeDatePicker(const QString &name, QWidget *parent = nullptr);
