#pragma once

class QDateEdit;
class QString;
class QWidget;

// The date picker every window uses: a day in the system's "dd/mm/yyyy" form with a calendar
// that drops down. `name` is the control's object name.
QDateEdit *makeDatePicker(const QString &name, QWidget *parent = nullptr);
