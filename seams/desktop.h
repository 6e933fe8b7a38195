#pragma once

#include <QUrl>

namespace seam {

// Opens a file or a web address with the desktop's own handler.
class Desktop
{
public:
    virtual ~Desktop() = default;
    virtual bool open(const QUrl &url) = 0;
};

class QtDesktop final : public Desktop
{
public:
    bool open(const QUrl &url) override;
};

} // namespace seam
