#include "payroll.h"

#include "common/clock.h"
#include "desktop/datepicker.h"
#include "desktop/rowsmodel.h"
#include "desktop/serverstate.h"
#include "exportfile.h"
#include "reportlayouts.h"
#include "reportpreview.h"
#include "rules/payrollexport.h"
#include "rules/pdfpages.h"
#include "rules/timecards.h"
#include "seams/dialogs.h"
#include "store/textforms.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTreeView>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

const QString IncompleteTitle = u"Error! Incomplete Data..."_s;

int twips(int value)
{
    return value / 15; // at 96 dots per inch
}

QLabel *boldLabel(const QString &name, const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(name);
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
    return label;
}

// Who a box is about: "A12 (Ann Lee)".
QString who(const RunResult &result)
{
    const QString name = result.name.trimmed();
    return name.isEmpty() ? result.empId : u"%1 (%2)"_s.arg(result.empId, name);
}

Report::Data reportData(StoredRows stored)
{
    Report::Data data;
    data.columns = std::move(stored.columns);
    data.rows = std::move(stored.rows);
    return data;
}

// The summary's totals block: hours as sums of the four-decimal rows, earnings as sums of the
// rounded amounts, so that each column adds up as printed.
void fillSummaryTotals(Report::Layout &layout, const Report::Data &data)
{
    PeriodHours hours;
    qint64 regular = 0;
    qint64 overtime = 0;
    qint64 total = 0;
    qint64 doubleTime = 0;
    const auto add = [](qint64 &sum, const QVariant &value) {
        if (!value.isNull())
            sum += Money::cents(value.toDouble());
    };
    for (int row = 0; row < data.rows.size(); ++row) {
        hours.work += data.value(row, u"work_hours"_s).toDouble();
        hours.regular += data.value(row, u"regular"_s).toDouble();
        hours.overtime += data.value(row, u"ot"_s).toDouble();
        add(regular, data.value(row, u"reg_earnings"_s));
        add(overtime, data.value(row, u"ot_earnings"_s));
        add(total, data.value(row, u"tot_earnings"_s));
        hours.doubleTime += data.value(row, u"dt"_s).toDouble();
        add(doubleTime, data.value(row, u"dt_earnings"_s));
    }
    hours = hours.rounded();
    const QString footer = u"Section5"_s;
    layout.setCell(footer, u"TotalsEmployees"_s, QString::number(data.rows.size()));
    layout.setCell(footer, u"TotalsRegular"_s, TextForms::number(hours.regular));
    layout.setCell(footer, u"TotalsOvertime"_s, TextForms::number(hours.overtime));
    layout.setCell(footer, u"TotalsWork"_s, TextForms::number(hours.work));
    layout.setCell(footer, u"TotalsRegEarnings"_s, Money::centsText(regular));
    layout.setCell(footer, u"TotalsOtEarnings"_s, Money::centsText(overtime));
    layout.setCell(footer, u"TotalsEarnings"_s, Money::centsText(total));
    // Cells a layout without double time does not have are left alone.
    layout.setCell(footer, u"TotalsDoubleTime"_s, TextForms::number(hours.doubleTime));
    layout.setCell(footer, u"TotalsDtEarnings"_s, Money::centsText(doubleTime));
}

// The columns of a run that shows no double time are the report's columns of old.
void keepColumns(Report::Data &data, const QStringList &columns)
{
    Report::Data kept;
    kept.columns = columns;
    for (const QVariantList &row : std::as_const(data.rows)) {
        QVariantList values;
        for (const QString &column : columns)
            values << row.value(data.columns.indexOf(column));
        kept.rows << values;
    }
    data = std::move(kept);
}

// One employee's section of the detailed report, its cells filled.
Report::Layout detailSection(const QDate &from,
                             const QDate &to,
                             const QDate &today,
                             const DetailTotals &totals,
                             bool doubleTime)
{
    Report::Layout layout = detailLayout(doubleTime);
    const QString header = u"Section4"_s;
    const QString footer = u"Section5"_s;
    layout.setCell(header, u"Label5"_s, TextForms::day(from));
    layout.setCell(header, u"Label6"_s, TextForms::day(to));
    layout.setCell(header, u"Label8"_s, TextForms::day(today));
    layout.setCell(header, u"Label16"_s, totals.hasEmployee ? totals.name : QString());
    for (const QString &cell : {u"Label17"_s, u"Label23"_s})
        layout.setCell(footer, cell, TextForms::number(totals.hours.regular));
    for (const QString &cell : {u"Label18"_s, u"Label24"_s})
        layout.setCell(footer, cell, TextForms::number(totals.hours.overtime));
    for (const QString &cell : {u"Label19"_s, u"Label25"_s})
        layout.setCell(footer, cell, TextForms::number(totals.hours.work));
    layout.setCell(footer, u"Label26"_s, Money::display(totals.regWage));
    layout.setCell(footer, u"Label27"_s, Money::display(totals.otWage));
    layout.setCell(footer, u"Label29"_s, Money::display(totals.earnings.regular));
    layout.setCell(footer, u"Label30"_s, Money::display(totals.earnings.overtime));
    // Without both wages the total shows 0.
    layout.setCell(
        footer,
        u"Label31"_s,
        Money::display(totals.earnings.total.isNull() ? QVariant(0.0) : totals.earnings.total));
    return layout;
}

} // namespace

Payroll::Payroll(ServerState &state, QWidget *parent)
    : ChildWindow(state, parent)
{
    setupUi();
    connectSignals();
}

void Payroll::setupUi()
{
    setWindowTitle(u"Payroll Report"_s);

    mEmployeeFrame = new QGroupBox(u"Employee List"_s, this);
    mEmployeeFrame->setObjectName(u"Frame1"_s);
    mEmployeeList = new QTreeView(mEmployeeFrame);
    mEmployeeList->setObjectName(u"ListView1"_s);
    // Only the three columns it shows are read, as the list is scrolled to them.
    mEmployees = new RowsModel(mState.database(), {u"Name"_s, u"Employee ID"_s}, this);
    mEmployees->setShape([](const QVariantList &read) {
        return QVariantList{employeeName(read.value(1), read.value(2)), read.value(0).toString()};
    });
    mEmployeeList->setModel(mEmployees);
    mEmployeeList->setRootIsDecorated(false);
    mEmployeeList->setUniformRowHeights(true);
    // The ID column as wide as its heading or its widest ID; the name takes the rest.
    mEmployeeList->header()->setStretchLastSection(false);
    mEmployeeList->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    // (Sized by hand as rows come in: a header that sizes itself to its contents lays out only
    // the lines that fit, and a list that reads on as it is scrolled then never scrolls.)
    mEmployeeList->header()->setSectionResizeMode(1, QHeaderView::Fixed);
    auto *employeeLayout = new QVBoxLayout(mEmployeeFrame);
    employeeLayout->addWidget(mEmployeeList);

    mPrompt = boldLabel(u"Label1"_s,
                        u"Select the period date range by start date and end date from the 'From' "
                        "and 'To'  dropdowns"_s,
                        this);
    mPrompt->setWordWrap(true);
    mFromLabel = boldLabel(u"Label2"_s, u"From"_s, this);
    mFrom = makeDatePicker(u"DTPicker1"_s, this);
    mToLabel = boldLabel(u"Label3"_s, u"To"_s, this);
    mTo = makeDatePicker(u"DTPicker2"_s, this);
    for (QDateEdit *picker : {mFrom, mTo})
        picker->setFixedHeight(twips(375));

    mReportFrame = new QGroupBox(u"Report Type"_s, this);
    mReportFrame->setObjectName(u"Frame2"_s);
    QFont captionFont = mReportFrame->font();
    captionFont.setBold(true);
    mReportFrame->setFont(captionFont);
    mFullDetailReport = new QPushButton(u"Full Detail Report"_s, mReportFrame);
    mFullDetailReport->setObjectName(u"PushButton1"_s);
    mSummaryReport = new QPushButton(u"Summary Report"_s, mReportFrame);
    mSummaryReport->setObjectName(u"PushButton2"_s);
    mTimecards = new QPushButton(u"Timecards"_s, mReportFrame);
    mTimecards->setObjectName(u"Timecards"_s);
    mTimecards->setToolTip(u"Save a timecard per ticked employee, to be signed, as a PDF"_s);
    // Only the caption is bold.
    QFont buttonFont = captionFont;
    buttonFont.setBold(false);
    for (QPushButton *button : {mFullDetailReport, mSummaryReport, mTimecards}) {
        button->setFont(buttonFont);
        button->setFixedSize(twips(2415), twips(495));
    }
    auto *reportLayout = new QVBoxLayout(mReportFrame);
    reportLayout->addWidget(mFullDetailReport, 0, Qt::AlignHCenter);
    reportLayout->addWidget(mSummaryReport, 0, Qt::AlignHCenter);
    reportLayout->addWidget(mTimecards, 0, Qt::AlignHCenter);
    // A skin may let a button be narrower than it was made; the frame keeps room for both whole.
    const QMargins around = reportLayout->contentsMargins();
    mReportFrame->setMinimumWidth(twips(2415) + around.left() + around.right());

    // The file a payroll service imports: the service, then where to save it.
    mPayrollFormat = new QComboBox(this);
    mPayrollFormat->setObjectName(u"PayrollFormat"_s);
    for (const PayrollFormat format : payrollFormats())
        mPayrollFormat->addItem(payrollFormatTitle(format), payrollFormatName(format));
    mPayrollExport = new QPushButton(u"Payroll Export"_s, this);
    mPayrollExport->setObjectName(u"PayrollExport"_s);
    auto *exportRow = new QHBoxLayout;
    exportRow->addWidget(mPayrollFormat, 1);
    exportRow->addWidget(mPayrollExport);

    mMarkAll = new QCheckBox(u"Mark All Employee"_s, this);
    mMarkAll->setObjectName(u"CheckBox1"_s);

    auto *right = new QVBoxLayout;
    right->addWidget(mPrompt);
    right->addSpacing(4);
    right->addWidget(mFromLabel);
    right->addWidget(mFrom);
    right->addSpacing(4);
    right->addWidget(mToLabel);
    right->addWidget(mTo);
    right->addSpacing(8);
    right->addWidget(mReportFrame);
    right->addSpacing(8);
    right->addWidget(mMarkAll);
    right->addStretch(1);

    auto *layout = new QHBoxLayout(this);
    // The list takes the room the period and report controls leave, so that names show whole.
    // Under the list, so that the period and report controls keep their room.
    auto *left = new QVBoxLayout;
    left->addWidget(mEmployeeFrame, 1);
    left->addLayout(exportRow);
    layout->addLayout(left, 1);
    layout->addLayout(right, 0);
    // Room for names beside their IDs: wider than of old when the fonts ask for it.
    mEmployeeList->setMinimumWidth(mEmployeeList->fontMetrics().averageCharWidth() * 44);
    setFixedSize(QSize(twips(6780), twips(5790)).expandedTo(layout->minimumSize()));
}

void Payroll::connectSignals()
{
    connect(mFullDetailReport, &QPushButton::clicked, this, &Payroll::onFullDetailReportClicked);
    connect(mSummaryReport, &QPushButton::clicked, this, &Payroll::onSummaryReportClicked);
    connect(mTimecards, &QPushButton::clicked, this, &Payroll::onTimecardsClicked);
    connect(mPayrollExport, &QPushButton::clicked, this, &Payroll::onPayrollExportClicked);
    connect(mMarkAll, &QCheckBox::clicked, this, &Payroll::onMarkAllClicked);
    connect(&mState, &ServerState::recordsChanged, this, &Payroll::onRecordsChanged);
    // Once the lines read are laid out.
    connect(
        mEmployees,
        &QAbstractItemModel::rowsInserted,
        this,
        [this] { mEmployeeList->resizeColumnToContents(1); },
        Qt::QueuedConnection);
}

bool Payroll::load()
{
    const QDate today = mState.clock().today();
    mFrom->setDate(today);
    mTo->setDate(today);

    if (!mState.database().isOpen() || !fillEmployees(0, {})) {
        mState.dialogs().connectionFailed(this);
        return false;
    }
    return true;
}

bool Payroll::fillEmployees(int lines, const QSet<QString> &checked)
{
    // The first read fills what the list shows; the list reads on as it is scrolled.
    mEmployees->setCheckable([checked](const QVariantList &shown) {
        return checked.contains(shown.value(1).toString());
    });
    const bool opened
        = mEmployees->pages().open(u"employee"_s, {u"emp_id"_s, u"emp_fname"_s, u"emp_lname"_s});
    mEmployees->restart();
    if (!opened)
        return false;
    mEmployees->setPageSize(RowsModel::visibleRows(mEmployeeList));
    mEmployees->fetchMore(QModelIndex());
    if (lines > 0)
        mEmployees->ensureRow(lines - 1);
    return !mEmployees->failed();
}

void Payroll::onRecordsChanged(const QString &table)
{
    if (table != u"employee"_s)
        return;
    // The list shows the employees as they are now; those marked stay marked.
    QSet<QString> checked;
    for (int i = 0; i < mEmployees->rowCount(); ++i) {
        if (mEmployees->isChecked(i))
            checked << mEmployees->row(i).value(1).toString();
    }
    fillEmployees(mEmployees->rowCount(), checked); // the next report says what fails
}

void Payroll::closeEvent(QCloseEvent *event)
{
    ChildWindow::closeEvent(event);
    if (QWidget *main = window(); main && main != this) {
        main->activateWindow();
        main->setFocus();
    }
}

void Payroll::onMarkAllClicked(bool checked)
{
    // Every employee is marked, also those the list has not been scrolled to yet.
    mEmployees->fetchAll();
    mEmployees->setAllChecked(checked);
}

QList<ReportEmployee> Payroll::checkedEmployees() const
{
    QList<ReportEmployee> employees;
    for (int i = 0; i < mEmployees->rowCount(); ++i) {
        if (mEmployees->isChecked(i)) {
            const QVariantList shown = mEmployees->row(i);
            employees << ReportEmployee{shown.value(1).toString(), shown.value(0).toString()};
        }
    }
    return employees;
}

void Payroll::showRunFailure(const QString &caption, const QString &reason)
{
    mState.dialogs().inform(this,
                            seam::twoParts(u"The %1 could not be made."_s.arg(caption), reason),
                            caption,
                            seam::Icon::Exclamation);
}

void Payroll::onFullDetailReportClicked()
{
    if (!mState.checkUnlocked(this))
        return;
    Database &db = mState.database();
    const QDate from = mFrom->date();
    const QDate to = mTo->date();
    // One section per employee ticked, in list order; with none, the report of no one.
    QList<std::optional<ReportEmployee>> employees;
    for (const ReportEmployee &employee : checkedEmployees())
        employees << employee;
    if (employees.isEmpty())
        employees << std::nullopt;

    QList<DetailTotals> totals;
    QList<int> rowCounts;
    bool doubleTime = false;
    StoredRows stored;
    QString reason;
    const RunResult result = runIntoWorkTable(
        db,
        u"details"_s,
        [&](const RowSink &store) {
            RunResult run;
            for (const std::optional<ReportEmployee> &employee : std::as_const(employees)) {
                int rows = 0;
                const RowSink counted = [&store, &rows](const QVariantList &row, QString *why) {
                    ++rows;
                    return store(row, why);
                };
                DetailTotals employeeTotals;
                run = runDetail(db, employee, from, to, counted, &employeeTotals);
                if (!run.ok())
                    break;
                doubleTime = doubleTime || run.doubleTime;
                totals << employeeTotals;
                rowCounts << rows;
            }
            return run;
        },
        &stored,
        &reason);
    if (!reason.isEmpty()) {
        showRunFailure(u"Full Detail Report"_s, reason);
        return;
    }
    switch (result.status) {
    case RunStatus::Done:
        break;
    case RunStatus::IncompletePair: {
        // Which record to correct: the employee and the day.
        QString which = result.reason() + u'.';
        which[0] = which[0].toUpper();
        mState.dialogs().inform(
            this,
            seam::twoParts(seam::twoParts(u"Please Check the Ins and Outs of Each Employee"_s,
                                          u"Make Sure Time-Ins are Paired with Time-Outs..."_s),
                           which),
            IncompleteTitle,
            seam::Icon::Information);
        return;
    }
    case RunStatus::NoEmployee:
    case RunStatus::NoRegularWage:
    case RunStatus::DatabaseError:
        showRunFailure(u"Full Detail Report"_s, result.reason());
        return;
    }

    Report::Data rows = reportData(std::move(stored));
    keepColumns(rows, detailColumns(doubleTime));
    QList<Report::Part> parts;
    qsizetype first = 0;
    for (qsizetype i = 0; i < totals.size(); ++i) {
        Report::Data part{rows.columns, rows.rows.mid(first, rowCounts[i])};
        first += rowCounts[i];
        parts << Report::Part{
            detailSection(from, to, mState.clock().today(), totals[i], doubleTime), part};
    }
    keepColumns(rows, detailColumns(result.doubleTime));
    auto *preview = qobject_cast<ReportPreview *>(mState.windows().show(u"Detail"_s));
    if (preview)
        preview->setReport(parts, ExportFile::baseName(u"details"_s, from, to));
}

void Payroll::onSummaryReportClicked()
{
    if (!mState.checkUnlocked(this))
        return;
    Database &db = mState.database();
    const QDate from = mFrom->date();
    const QDate to = mTo->date();
    const QList<ReportEmployee> employees = checkedEmployees();

    StoredRows stored;
    QString reason;
    const RunResult result = runIntoWorkTable(
        db,
        u"summary"_s,
        [&](const RowSink &sink) { return runSummary(db, employees, from, to, sink); },
        &stored,
        &reason);
    if (!reason.isEmpty()) {
        showRunFailure(u"Timesheet Report Summary"_s, reason);
        return;
    }
    switch (result.status) {
    case RunStatus::Done:
        break;
    case RunStatus::NoEmployee:
        mState.dialogs().inform(
            this,
            seam::twoParts(u"There is no employee record for %1."_s.arg(who(result)),
                           u"Open the payroll window again to see the current employees, "
                           "then run the report again."_s),
            IncompleteTitle,
            seam::Icon::Exclamation);
        return;
    case RunStatus::NoRegularWage:
        mState.dialogs().inform(
            this,
            seam::twoParts(u"Employee %1 has no regular wage."_s.arg(who(result)),
                           u"Enter the wages in the employee's record, then run "
                           "the report again."_s),
            IncompleteTitle,
            seam::Icon::Exclamation);
        return;
    case RunStatus::IncompletePair:
    case RunStatus::DatabaseError:
        showRunFailure(u"Timesheet Report Summary"_s, result.reason());
        return;
    }
    if (employees.isEmpty())
        return;

    Report::Layout layout = summaryLayout(result.doubleTime);
    const QString header = u"Section4"_s;
    layout.setCell(header, u"Label5"_s, TextForms::day(from));
    layout.setCell(header, u"Label6"_s, TextForms::day(to));
    layout.setCell(header, u"Label8"_s, TextForms::day(mState.clock().today()));

    Report::Data rows = reportData(std::move(stored));
    keepColumns(rows, summaryColumns(result.doubleTime));
    fillSummaryTotals(layout, rows);
    auto *preview = qobject_cast<ReportPreview *>(mState.windows().show(u"Summary"_s));
    if (preview)
        preview->setReport(layout, rows, ExportFile::baseName(u"summary"_s, from, to));
}

void Payroll::onTimecardsClicked()
{
    if (!mState.checkUnlocked(this))
        return;
    const QString title = u"Timecards"_s;
    QStringList ids;
    for (const ReportEmployee &employee : checkedEmployees())
        ids << employee.id;
    if (ids.isEmpty()) {
        mState.dialogs().inform(this,
                                u"Tick the employees whose timecards you want in the list."_s,
                                title,
                                seam::Icon::Information);
        return;
    }
    const QDate from = mFrom->date();
    const QDate to = mTo->date();
    // Read before the file is asked for, so that nothing is asked for in vain.
    QList<Timecard> timecards;
    QString reason;
    if (!makeTimecards(mState.database(), ids, from, to, &timecards, &reason)) {
        mState.dialogs().inform(this,
                                seam::twoParts(u"The timecards could not be made."_s, reason),
                                title,
                                seam::Icon::Exclamation);
        return;
    }
    const ExportFile target(mState, this);
    const std::optional<QString> path = target.choose(
        title, ExportFile::baseName(u"timecards"_s, from, to) + u".pdf"_s, u"PDF files (*.pdf)"_s);
    if (!path)
        return;
    const PdfPages pages = timecardPages(timecards, mState.clock().today());
    if (!pages.save(*path, title, &reason)) {
        mState.dialogs().inform(
            this,
            seam::twoParts(u"The timecards could not be saved to %1."_s.arg(*path), reason),
            title,
            seam::Icon::Exclamation);
        return;
    }
    target.written(*path);
}

void Payroll::onPayrollExportClicked()
{
    if (!mState.checkUnlocked(this))
        return;
    const QString title = u"Payroll Export"_s;
    const std::optional<PayrollFormat> format
        = payrollFormat(mPayrollFormat->currentData().toString());
    const QList<ReportEmployee> employees = checkedEmployees();
    if (!format || employees.isEmpty()) {
        mState.dialogs().inform(this,
                                u"Tick the employees whose hours go into the file."_s,
                                title,
                                seam::Icon::Information);
        return;
    }
    const Settings &settings = mState.settings();
    PayrollExportOptions options;
    options.adpCompanyCode = settings.adpCompanyCode;
    options.adpBatchId = settings.adpBatchId;
    options.adpDoubleTimeCode = settings.adpDoubleTimeCode;
    const QDate from = mFrom->date();
    const QDate to = mTo->date();

    // Made and checked before the chooser opens: a refused file asks for no place.
    PayrollData data;
    QString reason;
    if (!collectPayroll(
            mState.database(), employees, from, to, needsDays(*format), &data, &reason)) {
        showRunFailure(title, reason);
        return;
    }
    const PayrollFile file = writePayroll(*format, data, options);
    if (!file.ok()) {
        mState.dialogs().inform(this, file.refusal, title, seam::Icon::Exclamation);
        return;
    }

    QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (folder.isEmpty())
        folder = QDir::homePath();
    const bool iif = *format == PayrollFormat::QuickBooks;
    const std::optional<QString> path = mState.dialogs().saveFileName(
        this,
        title,
        QDir(folder).filePath(payrollFileName(*format, from, to, options)),
        iif ? u"IIF files (*.iif)"_s : u"CSV files (*.csv)"_s);
    if (!path)
        return;
    QSaveFile out(*path);
    if (!out.open(QIODevice::WriteOnly) || out.write(file.bytes) != file.bytes.size()
        || !out.commit()) {
        mState.dialogs().inform(
            this,
            seam::twoParts(u"The file could not be saved to %1."_s.arg(*path), out.errorString()),
            title,
            seam::Icon::Exclamation);
    }
}
