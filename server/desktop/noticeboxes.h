#pragma once

#include "service/terminalnotices.h"

#include <memory>

class QWidget;

namespace seam {
class Dialogs;
class OpenBox;
} // namespace seam

// The listener's notices in boxes: "Client Accepted" stays open, without taking the keyboard,
// until the operator closes it; a socket error is a "Socket Error" box, one at a time, so that
// errors in a burst do not stack boxes in front of the clock window.
// All member functions are to be called from the UI thread only.
class NoticeBoxes final : public TerminalNotices
{
public:
    // The boxes open over `window` (may be null).
    NoticeBoxes(seam::Dialogs &dialogs, QWidget *window);
    ~NoticeBoxes() override;
    NoticeBoxes(const NoticeBoxes &) = delete;
    NoticeBoxes &operator=(const NoticeBoxes &) = delete;

    std::shared_ptr<Notice> terminalsAccepted(const QString &text,
                                              std::function<void()> closed) override;
    void socketError(int number, const QString &description) override;

private:
    seam::Dialogs &mDialogs;
    QWidget *mWindow;
    std::shared_ptr<seam::OpenBox> mErrorBox;
};
