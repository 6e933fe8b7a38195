#pragma once

#include <QIcon>
#include <QString>

// The desktop theme's icon of that name, or the picture bundled under the same name
// (":/icons/<name>.png") when the theme has none. A null icon for an empty name.
QIcon themedIcon(const QString &name);
