#include "fakes.h"

#include <QPrinter>
#include <QTest>
#include <QTimer>

using namespace Qt::StringLiterals;

seam::Answer FakeDialogs::nextAnswer(const seam::Box &box)
{
    if (!answers.isEmpty())
        return answers.takeFirst();
    return box.buttons == seam::Buttons::YesNo ? seam::Answer::No : seam::Answer::Ok;
}

seam::Answer FakeDialogs::show(QWidget *, const seam::Box &box)
{
    boxes << box;
    return nextAnswer(box);
}

void FakeDialogs::open(QWidget *, const seam::Box &box, std::function<void(seam::Answer)> done)
{
    boxes << box;
    if (holdOpenBoxes) {
        mPending << std::move(done);
        return;
    }
    // Closed right after it was shown, as a person clicking OK at once would.
    const seam::Answer answer = nextAnswer(box);
    QTimer::singleShot(0, [done = std::move(done), answer] {
        if (done)
            done(answer);
    });
}

void FakeDialogs::closePending(seam::Answer answer)
{
    if (mPending.isEmpty())
        return;
    auto done = mPending.takeFirst();
    if (done)
        done(answer);
}

std::optional<QString>
FakeDialogs::input(QWidget *, const QString &prompt, const QString &title, const QString &)
{
    inputPrompts << prompt;
    inputTitles << title;
    if (inputs.isEmpty())
        return std::nullopt;
    return inputs.takeFirst();
}

std::optional<QString> FakeDialogs::saveFileName(QWidget *,
                                                 const QString &title,
                                                 const QString &suggestedPath,
                                                 const QString &filter)
{
    fileRequests << FileRequest{title, suggestedPath, filter};
    if (savePaths.isEmpty())
        return std::nullopt;
    return savePaths.takeFirst();
}

bool FakePrinting::choosePrinter(QWidget *, QPrinter &printer, const QString &title)
{
    titles << title;
    const std::optional<QString> path = answers.isEmpty() ? std::nullopt : answers.takeFirst();
    if (!path)
        return false;
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(*path);
    return true;
}

void FakeDialogs::clear()
{
    boxes.clear();
    answers.clear();
    inputs.clear();
    inputPrompts.clear();
    inputTitles.clear();
    savePaths.clear();
    fileRequests.clear();
}

bool operator==(const seam::Box &a, const seam::Box &b)
{
    return a.text == b.text && a.title == b.title && a.icon == b.icon && a.buttons == b.buttons
           && a.defaultNo == b.defaultNo;
}

char *toString(const seam::Box &box)
{
    static const char *const icons[] = {"none", "information", "exclamation", "question"};
    const QString text = u"Box(\"%1\", \"%2\", %3, %4)"_s.arg(
        QString(box.text).replace(u'\r', u"\\r"_s),
        box.title,
        QString::fromLatin1(icons[int(box.icon)]),
        box.buttons == seam::Buttons::YesNo
            ? (box.defaultNo ? u"Yes/No, No default"_s : u"Yes/No"_s)
            : u"OK"_s);
    return QTest::toString(text);
}
