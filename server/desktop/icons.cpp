/*
 * Looks an icon name up in the desktop theme, falling back to a bundled picture if one exists.
 */
#include "icons.h"

#include <QFile>

using namespace Qt::StringLiterals;

QIcon themedIcon(const QString &name)
{
    if (name.isEmpty())
        return {};
    const QString bundled = u":/icons/%1.png"_s.arg(name);
    // Without a bundled file the fallback is a null icon, so nothing is shown.
    return QIcon::fromTheme(name, QFile::exists(bundled) ? QIcon(bundled) : QIcon());
}
