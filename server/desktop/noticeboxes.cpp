/*
 * Turns the listener's notices into boxes opened through seam::Dialogs over one window. An
 * accepted-terminal notice comes back wrapped in a Notice, so the listener can change its text or
 * close it later. Socket errors share a single stored box, and a new error is dropped while that
 * box is still open.
 */
#include "noticeboxes.h"

#include "seams/dialogs.h"

using namespace Qt::StringLiterals;

namespace {

class BoxNotice final : public TerminalNotices::Notice
{
public:
    explicit BoxNotice(std::shared_ptr<seam::OpenBox> box)
        : mBox(std::move(box))
    {}

    // A null box counts as closed, and text or close calls on it do nothing.
    bool isOpen() const override { return mBox && mBox->isOpen(); }
    void setText(const QString &text) override
    {
        if (mBox)
            mBox->setText(text);
    }
    void close() override
    {
        if (mBox)
            mBox->close();
    }

private:
    std::shared_ptr<seam::OpenBox> mBox;
};

} // namespace

NoticeBoxes::NoticeBoxes(seam::Dialogs &dialogs, QWidget *window)
    : mDialogs(dialogs)
    , mWindow(window)
{}

NoticeBoxes::~NoticeBoxes()
{
    // An error box still open when the notices are destroyed is closed with them.
    if (mErrorBox)
        mErrorBox->close();
}

std::shared_ptr<TerminalNotices::Notice>
NoticeBoxes::terminalsAccepted(const QString &text, std::function<void()> closed)
{
    auto box = mDialogs.openBox(
        mWindow,
        seam::Box{text, u"Client Accepted"_s, seam::Icon::Information, seam::Buttons::Ok},
        [closed = std::move(closed)](seam::Answer) {
            if (closed)
                closed();
        });
    return std::make_shared<BoxNotice>(std::move(box));
}

void NoticeBoxes::socketError(int number, const QString &description)
{
    // While the last error box is open, a further error is dropped, not queued.
    if (mErrorBox && mErrorBox->isOpen())
        return;
    mErrorBox = mDialogs.openBox(
        mWindow,
        seam::Box{u"Socket Error %1: %2"_s.arg(QString::number(number), description),
                  u"Horaline Server"_s,
                  seam::Icon::None,
                  seam::Buttons::Ok},
        nullptr);
}
