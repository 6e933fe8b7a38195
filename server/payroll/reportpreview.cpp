#include "reportpreview.h"

#include "desktop/icons.h"
#include "desktop/serverstate.h"
#include "exportfile.h"
#include "rules/payrollcsv.h"
#include "seams/dialogs.h"
#include "seams/printing.h"

#include <QAction>
#include <QLabel>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QSaveFile>
#include <QShortcut>
#include <QToolBar>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

ReportPreview::ReportPreview(ServerState &state, const QString &caption, QWidget *parent)
    : ChildWindow(state, parent)
    , mPrinter(std::make_unique<QPrinter>(QPrinter::HighResolution))
{
    mLayout.caption = caption;
    setWindowTitle(caption);
    // The preview lays the pages on paper of the engine's own size, from the paper's corner.
    mPrinter->setFullPage(true);
    mPrinter->setPageLayout(
        QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF()));
    setupUi();
    connectSignals();
}

ReportPreview::~ReportPreview() = default;

void ReportPreview::setupUi()
{
    mToolBar = new QToolBar(this);
    mToolBar->setObjectName(u"ToolBar"_s);
    mToolBar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);

    mPrint = mToolBar->addAction(themedIcon(u"document-print"_s), u"Print"_s);
    mPrint->setObjectName(u"Print"_s);
    mPrint->setStatusTip(u"Print the report"_s);
    mExportPdf = mToolBar->addAction(themedIcon(u"document-save-as"_s), u"Export to PDF"_s);
    mExportPdf->setObjectName(u"ExportPdf"_s);
    mExportPdf->setStatusTip(u"Save the report as a PDF file"_s);
    mExportCsv = mToolBar->addAction(themedIcon(u"x-office-spreadsheet"_s), u"Export CSV"_s);
    mExportCsv->setObjectName(u"ExportCsv"_s);
    mExportCsv->setStatusTip(u"Save the report's rows for a spreadsheet"_s);
    mToolBar->addSeparator();

    mPreview = new QPrintPreviewWidget(mPrinter.get(), this);
    mPreview->setObjectName(u"Preview"_s);
    mZoomIn = mToolBar->addAction(themedIcon(u"zoom-in"_s), u"Zoom In"_s);
    mZoomIn->setObjectName(u"ZoomIn"_s);
    mZoomOut = mToolBar->addAction(themedIcon(u"zoom-out"_s), u"Zoom Out"_s);
    mZoomOut->setObjectName(u"ZoomOut"_s);
    mFitWidth = mToolBar->addAction(themedIcon(u"zoom-fit-width"_s), u"Fit Width"_s);
    mFitWidth->setObjectName(u"FitWidth"_s);
    mToolBar->addSeparator();
    mPageCount = new QLabel(mToolBar);
    mPageCount->setObjectName(u"PageCount"_s);
    mPageCount->setContentsMargins(8, 0, 8, 0);
    mToolBar->addWidget(mPageCount);
    // A page is read across its whole width, and stays so as the window is resized.
    mPreview->setZoomMode(QPrintPreviewWidget::FitToWidth);

    const auto pageKey = [this](QKeySequence::StandardKey key, Qt::Key fallback) {
        auto *shortcut = new QShortcut(QKeySequence(fallback), this);
        shortcut->setContext(Qt::WidgetWithChildrenShortcut);
        const QList<QKeySequence> standard = QKeySequence::keyBindings(key);
        if (!standard.isEmpty() && !standard.contains(QKeySequence(fallback)))
            shortcut->setKeys(QList<QKeySequence>{QKeySequence(fallback)} + standard);
        return shortcut;
    };
    mNextPage = pageKey(QKeySequence::MoveToNextPage, Qt::Key_PageDown);
    mPreviousPage = pageKey(QKeySequence::MoveToPreviousPage, Qt::Key_PageUp);
    mFirstPage = pageKey(QKeySequence::MoveToStartOfDocument, Qt::Key_Home);
    mLastPage = pageKey(QKeySequence::MoveToEndOfDocument, Qt::Key_End);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(mToolBar);
    layout->addWidget(mPreview, 1);
    resize(820, 640);
}

void ReportPreview::connectSignals()
{
    connect(mPrint, &QAction::triggered, this, &ReportPreview::onPrintTriggered);
    connect(mExportPdf, &QAction::triggered, this, &ReportPreview::onExportPdfTriggered);
    connect(mExportCsv, &QAction::triggered, this, &ReportPreview::onExportCsvTriggered);
    connect(mZoomIn, &QAction::triggered, mPreview, [this] { mPreview->zoomIn(); });
    connect(mZoomOut, &QAction::triggered, mPreview, [this] { mPreview->zoomOut(); });
    connect(mFitWidth, &QAction::triggered, mPreview, &QPrintPreviewWidget::fitToWidth);
    connect(mPreview, &QPrintPreviewWidget::paintRequested, this, &ReportPreview::onPaintRequested);
    connect(mPreview, &QPrintPreviewWidget::previewChanged, this, &ReportPreview::updatePageCount);
    connect(mNextPage, &QShortcut::activated, this, [this] { showPage(currentPage() + 1); });
    connect(mPreviousPage, &QShortcut::activated, this, [this] { showPage(currentPage() - 1); });
    connect(mFirstPage, &QShortcut::activated, this, [this] { showPage(1); });
    connect(mLastPage, &QShortcut::activated, this, [this] { showPage(pageCount()); });
}

void ReportPreview::setReport(const Report::Layout &layout,
                              const Report::Data &data,
                              const QString &fileBase)
{
    setReport(QList<Report::Part>{{layout, data}}, fileBase);
}

void ReportPreview::setReport(const QList<Report::Part> &parts, const QString &fileBase)
{
    if (parts.isEmpty())
        return;
    mParts = parts;
    mFileBase = fileBase;
    mLayout = parts.first().layout;
    mData = Report::Data{parts.first().data.columns, {}};
    for (const Report::Part &part : parts)
        mData.rows += part.data.rows;
    setWindowTitle(mLayout.caption);
    mPages = Report::paginate(mParts, Report::PageSetup::fromPageLayout(mPrinter->pageLayout()));
    mPreview->updatePreview();
    updatePageCount();
}

int ReportPreview::currentPage() const
{
    return mPreview->currentPage();
}

int ReportPreview::pageCount() const
{
    return mPreview->pageCount();
}

void ReportPreview::showPage(int page)
{
    if (pageCount() == 0)
        return;
    mPreview->setCurrentPage(std::clamp(page, 1, pageCount()));
    updatePageCount();
}

void ReportPreview::updatePageCount()
{
    mPageCount->setText(pageCount() == 0 ? QString()
                                         : u"Page %1 of %2"_s.arg(currentPage()).arg(pageCount()));
}

void ReportPreview::onPaintRequested(QPrinter *printer)
{
    Report::paintPages(*printer, mPages);
}

void ReportPreview::onPrintTriggered()
{
    if (!mState.checkUnlocked(this))
        return;
    QPrinter printer(QPrinter::HighResolution);
    printer.setDocName(mLayout.caption);
    printer.setFullPage(true);
    printer.setPageLayout(mPrinter->pageLayout());
    if (!mState.printing().choosePrinter(this, printer, u"Print %1"_s.arg(mLayout.caption)))
        return;
    printer.setFullPage(true);
    // Laid out again for the paper the printer was given.
    const QList<Report::Page> pages
        = Report::paginate(mParts, Report::PageSetup::fromPageLayout(printer.pageLayout()));
    if (!Report::paintPages(printer, pages)) {
        mState.dialogs().inform(this,
                                seam::twoParts(u"The report could not be printed."_s,
                                               u"Check the printer and try again."_s),
                                u"Print"_s,
                                seam::Icon::Exclamation);
    }
}

bool ReportPreview::exportPdf(const QString &path)
{
    QString reason;
    if (Report::writePdf(mPages, path, mLayout.caption, &reason))
        return true;
    mState.dialogs().inform(
        this,
        seam::twoParts(u"The report could not be saved to %1."_s.arg(path), reason),
        u"Export to PDF"_s,
        seam::Icon::Exclamation);
    return false;
}

bool ReportPreview::exportCsv(const QString &path)
{
    QSaveFile file(path);
    bool written = file.open(QIODevice::WriteOnly);
    if (written) {
        written = file.write(
                      payrollCsv(mData.columns, mData.rows, columnHeadings(mData.columns)).toUtf8())
                  >= 0;
        written = written && file.commit();
    }
    if (written)
        return true;
    mState.dialogs().inform(
        this,
        seam::twoParts(u"The report could not be saved to %1."_s.arg(path), file.errorString()),
        u"Export CSV"_s,
        seam::Icon::Exclamation);
    return false;
}

void ReportPreview::exportTo(const QString &title,
                             const QString &suffix,
                             const QString &filter,
                             bool (ReportPreview::*write)(const QString &))
{
    if (!mState.checkUnlocked(this))
        return;
    const ExportFile target(mState, this);
    const QString base = mFileBase.isEmpty() ? mLayout.caption : mFileBase;
    const std::optional<QString> path = target.choose(title, base + suffix, filter);
    if (path && (this->*write)(*path))
        target.written(*path);
}

void ReportPreview::onExportPdfTriggered()
{
    exportTo(u"Export to PDF"_s, u".pdf"_s, u"PDF files (*.pdf)"_s, &ReportPreview::exportPdf);
}

void ReportPreview::onExportCsvTriggered()
{
    exportTo(u"Export CSV"_s, u".csv"_s, u"CSV files (*.csv)"_s, &ReportPreview::exportCsv);
}
