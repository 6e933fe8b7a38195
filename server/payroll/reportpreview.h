#pragma once

#include "desktop/childwindow.h"
#include "report.h"

#include <memory>

class QAction;
class QLabel;
class QShortcut;
class QPrinter;
class QPrintPreviewWidget;
class QToolBar;

// The preview of a report inside the main window, with Print, Export to PDF and Export CSV in
// its toolbar. A later run hands it new content, which replaces what it shows.
class ReportPreview : public ChildWindow
{
    Q_OBJECT

public:
    ReportPreview(ServerState &state, const QString &caption, QWidget *parent = nullptr);
    ~ReportPreview() override;

    // Shows the layout with its rows (the rows of its work table). `fileBase` is the name its
    // exports are offered under, without suffix (ExportFile::baseName()); the caption without it.
    void setReport(const Report::Layout &layout,
                   const Report::Data &data,
                   const QString &fileBase = QString());
    // Shows a report of several parts (one per employee), each from a new page. The CSV holds
    // the rows of every part in order.
    void setReport(const QList<Report::Part> &parts, const QString &fileBase = QString());

    // The first part's layout; every part's, in order.
    const Report::Layout &layout() const { return mLayout; }
    const QList<Report::Part> &parts() const { return mParts; }
    // The rows of every part.
    const Report::Data &data() const { return mData; }
    // The pages as previewed.
    const QList<Report::Page> &pages() const { return mPages; }

    bool opensLarge() const override { return true; }

    // The page shown, from 1, and the number of pages.
    int currentPage() const;
    int pageCount() const;

    // Write the report to `path`; a failure is told in a box. True when written.
    bool exportPdf(const QString &path);
    bool exportCsv(const QString &path);

private:
    void setupUi();
    void connectSignals();
    void onPaintRequested(QPrinter *printer);
    void onPrintTriggered();
    void onExportPdfTriggered();
    void onExportCsvTriggered();
    void showPage(int page);
    void updatePageCount();
    void exportTo(const QString &title,
                  const QString &suffix,
                  const QString &filter,
                  bool (ReportPreview::*write)(const QString &));

    QList<Report::Part> mParts;
    Report::Layout mLayout;
    Report::Data mData;
    QString mFileBase;
    QList<Report::Page> mPages;
    std::unique_ptr<QPrinter> mPrinter;
    QToolBar *mToolBar = nullptr;
    QAction *mPrint = nullptr;
    QAction *mExportPdf = nullptr;
    QAction *mExportCsv = nullptr;
    QAction *mZoomIn = nullptr;
    QAction *mZoomOut = nullptr;
    QAction *mFitWidth = nullptr;
    QLabel *mPageCount = nullptr;
    QShortcut *mNextPage = nullptr;
    QShortcut *mPreviousPage = nullptr;
    QShortcut *mFirstPage = nullptr;
    QShortcut *mLastPage = nullptr;
    QPrintPreviewWidget *mPreview = nullptr;
};
