#include "readonlylook.h"

#include <QAbstractSpinBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPalette>
#include <QPlainTextEdit>
#include <QStyle>

namespace {

void shade(QWidget *widget, bool readOnly)
{
    // Without a style sheet: the program's window colour behind the text (not the parent's,
    // which on a tab page is nearly as white as an open field).
    QPalette palette;
    if (readOnly)
        palette.setColor(QPalette::Base, palette.color(QPalette::Window));
    widget->setPalette(palette);
    // With one: its rule for [readOnly="true"] is matched only when the field is polished again.
    widget->style()->unpolish(widget);
    widget->style()->polish(widget);
    widget->update();
}

} // namespace

void setFieldReadOnly(QWidget *field, bool readOnly)
{
    if (auto *line = qobject_cast<QLineEdit *>(field)) {
        line->setReadOnly(readOnly);
    } else if (auto *spin = qobject_cast<QAbstractSpinBox *>(field)) {
        spin->setReadOnly(readOnly);
    } else if (auto *text = qobject_cast<QPlainTextEdit *>(field)) {
        text->setReadOnly(readOnly);
    } else if (auto *combo = qobject_cast<QComboBox *>(field)) {
        // The box draws the frame around its line edit in its own colour: both are shaded.
        combo->setProperty("readOnly", readOnly);
        if (QLineEdit *line = combo->lineEdit())
            setFieldReadOnly(line, readOnly);
    } else {
        return;
    }
    shade(field, readOnly);
}
