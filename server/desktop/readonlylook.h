#pragma once

class QWidget;

// Makes a text field read-only or editable, and shows which: a read-only field is shaded like
// the window behind it, so that it does not look open for typing. Works with and without the
// program's skin (whose rule for read-only fields is applied again here).
// `field` is a QLineEdit, a QPlainTextEdit or an editable QComboBox (whose list stays as it is:
// the box keeps it from opening).
void setFieldReadOnly(QWidget *field, bool readOnly);
