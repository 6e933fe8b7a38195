#include "printing.h"

#include <QPrintDialog>
#include <QPrinter>

namespace seam {

bool QtPrinting::choosePrinter(QWidget *parent, QPrinter &printer, const QString &title)
{
    QPrintDialog dialog(&printer, parent);
    dialog.setWindowTitle(title);
    return dialog.exec() == QDialog::Accepted;
}

} // namespace seam
