#pragma once

class QPrinter;
class QString;
class QWidget;

namespace seam {

// The print dialog, behind a seam so that tests choose a printer (or a file to print to) without
// a modal window. Kept apart from Dialogs so that a program that never prints links no printing.
// All member functions are to be called from the UI thread only.
class Printing
{
public:
    virtual ~Printing() = default;

    // Shows the print dialog for `printer`. True when the user chose to print; `printer` then
    // holds the choices (printer, paper, copies, or the file to print to).
    virtual bool choosePrinter(QWidget *parent, QPrinter &printer, const QString &title) = 0;
};

// The real one: QPrintDialog.
class QtPrinting final : public Printing
{
public:
    bool choosePrinter(QWidget *parent, QPrinter &printer, const QString &title) override;
};

} // namespace seam
