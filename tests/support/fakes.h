#pragma once

#include "desktop.h"
#include "dialogs.h"
#include "fakeclock.h"
#include "printing.h"

#include <QList>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <optional>

// Test stand-ins for the three seams (the clock's in fakeclock.h). They never block: every box is
// recorded and answered at once from a script.

class FakeDialogs final : public seam::Dialogs
{
public:
    // Every box shown, modal or not, in order.
    QList<seam::Box> boxes;
    // Answers for the boxes, taken in order. When none is left an OK box answers Ok and a
    // Yes/No box answers No.
    QList<seam::Answer> answers;
    // Answers for input boxes (nothing = Cancel), taken in order; none left = Cancel.
    QList<std::optional<QString>> inputs;
    // The prompts and titles of the input boxes asked.
    QStringList inputPrompts;
    QStringList inputTitles;
    // When true, boxes opened without waiting stay open until closePending().
    bool holdOpenBoxes = false;
    // Answers for the file choosers (nothing = Cancel), taken in order; none left = Cancel.
    QList<std::optional<QString>> savePaths;
    // Each file chooser asked: its title, suggested path and filter.
    struct FileRequest
    {
        QString title;
        QString suggestedPath;
        QString filter;
    };
    QList<FileRequest> fileRequests;

    seam::Answer show(QWidget *parent, const seam::Box &box) override;
    void
    open(QWidget *parent, const seam::Box &box, std::function<void(seam::Answer)> done) override;
    std::optional<QString> input(QWidget *parent,
                                 const QString &prompt,
                                 const QString &title,
                                 const QString &text) override;
    std::optional<QString> saveFileName(QWidget *parent,
                                        const QString &title,
                                        const QString &suggestedPath,
                                        const QString &filter) override;

    int pendingCount() const { return int(mPending.size()); }
    // Closes the oldest held box.
    void closePending(seam::Answer answer = seam::Answer::Ok);

    // The last box, or an empty one.
    seam::Box last() const { return boxes.isEmpty() ? seam::Box() : boxes.last(); }
    void clear();

private:
    seam::Answer nextAnswer(const seam::Box &box);

    QList<std::function<void(seam::Answer)>> mPending;
};

// Prints to PDF files instead of a printer: each answer is the file to print to, or nothing for
// Cancel; none left = Cancel.
class FakePrinting final : public seam::Printing
{
public:
    QList<std::optional<QString>> answers;
    // The titles of the print dialogs asked.
    QStringList titles;

    bool choosePrinter(QWidget *parent, QPrinter &printer, const QString &title) override;
};

class FakeDesktop final : public seam::Desktop
{
public:
    QList<QUrl> opened;
    bool result = true;

    bool open(const QUrl &url) override
    {
        opened << url;
        return result;
    }
};

// For QCOMPARE of seam::Box.
bool operator==(const seam::Box &a, const seam::Box &b);
char *toString(const seam::Box &box);
