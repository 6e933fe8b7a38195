#include "desktop.h"

#include <QDesktopServices>

namespace seam {

bool QtDesktop::open(const QUrl &url)
{
    return QDesktopServices::openUrl(url);
}

} // namespace seam
