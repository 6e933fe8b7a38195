#pragma once

#include "fakeclock.h"
#include "seams/desktop.h"
#include "seams/dialogs.h"
#include "seams/printing.h"

#include <QList>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

// Test stand-ins for the three seams (the clock's in fakeclock.h). They never block: every box is
// recorded and answered at once from a script.

class FakeDialogs final : public seam::Dialogs
{
public:
    // Every box shown, modal or not, in order.
    QList<seam::Box> boxes;
    // Answers for the boxes, taken in order. When none is left an OK box answers Ok, a Yes/No
    // box No and a Yes/No/Cancel box Cancel: the answers that change nothing.
    QList<seam::Answer> answers;
    // Answers for input boxes (nothing = Cancel), taken in order; none left = Cancel.
    QList<std::optional<QString>> inputs;
    // The prompts and titles of the input boxes asked.
    QStringList inputPrompts;
    QStringList inputTitles;
    // When true, boxes opened without waiting stay open until closePending().
    bool holdOpenBoxes = false;
    // Runs while each modal box (show(), input(), saveFileName()) is open, before it is
    // answered, as the event loop runs while a person reads the box: a test serves a terminal's
    // punch here, so a box shown while the shared connection is inside a transaction is caught.
    std::function<void(const seam::Box &box)> whileOpen;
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
    // Recorded in `boxes` like the others; a change of its text changes its entry there.
    std::shared_ptr<seam::OpenBox>
    openBox(QWidget *parent, const seam::Box &box, std::function<void(seam::Answer)> done) override;
    std::optional<QString> input(QWidget *parent,
                                 const QString &prompt,
                                 const QString &title,
                                 const QString &text) override;
    std::optional<QString> saveFileName(QWidget *parent,
                                        const QString &title,
                                        const QString &suggestedPath,
                                        const QString &filter) override;

    // Boxes opened without waiting that are still open (held, or not yet answered).
    int pendingCount() const;
    // Closes the oldest held box as a person would: its `done` runs.
    void closePending(seam::Answer answer = seam::Answer::Ok);
    // How many boxes their opener closed from the code.
    int closedByCode = 0;

    // The last box, or an empty one.
    seam::Box last() const { return boxes.isEmpty() ? seam::Box() : boxes.last(); }
    void clear();

private:
    seam::Answer nextAnswer(const seam::Box &box);

    struct Held;
    class Handle;
    std::shared_ptr<Held> hold(const seam::Box &box, std::function<void(seam::Answer)> done);

    QList<std::shared_ptr<Held>> mPending;
    // Boxes closed on a later turn of the event loop do nothing once this fake is gone.
    std::shared_ptr<int> mLife = std::make_shared<int>();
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
