#include "readonlylook.h"

#include <QLineEdit>
#include <QPalette>
#include <QPlainTextEdit>
#include <QStyle>

void setFieldReadOnly(QWidget *field, bool readOnly)
{
    if (auto *line = qobject_cast<QLineEdit *>(field))
        line->setReadOnly(readOnly);
    else if (auto *text = qobject_cast<QPlainTextEdit *>(field))
        text->setReadOnly(readOnly);
    else
        return;
    // Without a style sheet: the window's colour behind the text.
    QPalette palette = field->parentWidget() ? field->parentWidget()->palette() : QPalette();
    if (!readOnly)
        palette = QPalette();
    else
        palette.setColor(QPalette::Base, palette.color(QPalette::Window));
    field->setPalette(palette);
    // With one: its rule for [readOnly="true"] is matched only when the field is polished again.
    field->style()->unpolish(field);
    field->style()->polish(field);
    field->update();
}
