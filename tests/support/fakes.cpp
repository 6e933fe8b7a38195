#include "fakes.h"

#include <QPrinter>
#include <QTest>
#include <QTimer>

using namespace Qt::StringLiterals;

seam::Answer FakeDialogs::nextAnswer(const seam::Box &box)
{
    if (!answers.isEmpty())
        return answers.takeFirst();
    switch (box.buttons) {
    case seam::Buttons::YesNo:
        return seam::Answer::No;
    case seam::Buttons::YesNoCancel:
        return seam::Answer::Cancel;
    case seam::Buttons::Ok:
        break;
    }
    return seam::Answer::Ok;
}

seam::Answer FakeDialogs::show(QWidget *, const seam::Box &box)
{
    boxes << box;
    if (whileOpen)
        whileOpen(box);
    return nextAnswer(box);
}

struct FakeDialogs::Held
{
    qsizetype boxIndex = 0;
    std::function<void(seam::Answer)> done;
    bool open = true;
};

class FakeDialogs::Handle final : public seam::OpenBox
{
public:
    Handle(FakeDialogs &owner, std::shared_ptr<Held> held)
        : mOwner(owner)
        , mHeld(std::move(held))
    {}
    bool isOpen() const override { return mHeld->open; }
    void setText(const QString &text) override
    {
        if (mHeld->open && mHeld->boxIndex < mOwner.boxes.size())
            mOwner.boxes[mHeld->boxIndex].text = text;
    }
    void close() override
    {
        if (!mHeld->open)
            return;
        mHeld->open = false;
        mOwner.mPending.removeOne(mHeld);
        ++mOwner.closedByCode;
    }

private:
    FakeDialogs &mOwner;
    std::shared_ptr<Held> mHeld;
};

std::shared_ptr<FakeDialogs::Held> FakeDialogs::hold(const seam::Box &box,
                                                     std::function<void(seam::Answer)> done)
{
    boxes << box;
    auto held = std::make_shared<Held>();
    held->boxIndex = boxes.size() - 1;
    held->done = std::move(done);
    mPending << held;
    if (!holdOpenBoxes) {
        // Closed right after it was shown, as a person clicking OK at once would.
        const seam::Answer answer = nextAnswer(box);
        QTimer::singleShot(0, [this, life = std::weak_ptr<int>(mLife), held, answer] {
            if (life.expired() || !held->open)
                return;
            held->open = false;
            mPending.removeOne(held);
            if (held->done)
                held->done(answer);
        });
    }
    return held;
}

void FakeDialogs::open(QWidget *, const seam::Box &box, std::function<void(seam::Answer)> done)
{
    hold(box, std::move(done));
}

std::shared_ptr<seam::OpenBox>
FakeDialogs::openBox(QWidget *, const seam::Box &box, std::function<void(seam::Answer)> done)
{
    return std::make_shared<Handle>(*this, hold(box, std::move(done)));
}

int FakeDialogs::pendingCount() const
{
    return int(mPending.size());
}

void FakeDialogs::closePending(seam::Answer answer)
{
    if (mPending.isEmpty())
        return;
    const std::shared_ptr<Held> held = mPending.takeFirst();
    held->open = false;
    if (held->done)
        held->done(answer);
}

std::optional<QString>
FakeDialogs::input(QWidget *, const QString &prompt, const QString &title, const QString &)
{
    inputPrompts << prompt;
    inputTitles << title;
    if (whileOpen)
        whileOpen(seam::Box{prompt, title});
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
    if (whileOpen)
        whileOpen(seam::Box{suggestedPath, title});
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
    mPending.clear();
    closedByCode = 0;
    holdOpenBoxes = false;
    whileOpen = nullptr;
}

bool operator==(const seam::Box &a, const seam::Box &b)
{
    return a.text == b.text && a.title == b.title && a.icon == b.icon && a.buttons == b.buttons
           && a.defaultNo == b.defaultNo;
}

char *toString(const seam::Box &box)
{
    static const char *const icons[] = {"none", "information", "exclamation", "question"};
    QString buttons = u"OK"_s;
    if (box.buttons == seam::Buttons::YesNo)
        buttons = box.defaultNo ? u"Yes/No, No default"_s : u"Yes/No"_s;
    else if (box.buttons == seam::Buttons::YesNoCancel)
        buttons = u"Yes/No/Cancel"_s;
    const QString text
        = u"Box(\"%1\", \"%2\", %3, %4)"_s.arg(QString(box.text).replace(u'\r', u"\\r"_s),
                                               box.title,
                                               QString::fromLatin1(icons[int(box.icon)]),
                                               buttons);
    return QTest::toString(text);
}
