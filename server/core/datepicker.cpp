#include "datepicker.h"

#include <QDateEdit>

using namespace Qt::StringLiterals;

QDateEdit *makeDatePicker(const QString &name, QWidget *parent)
{
    auto *picker = new QDateEdit(parent);
    picker->setObjectName(name);
    picker->setCalendarPopup(true);
    picker->setDisplayFormat(u"dd/MM/yyyy"_s);
    return picker;
}
