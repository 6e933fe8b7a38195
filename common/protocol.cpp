#include "protocol.h"

namespace Protocol {

QByteArray encode(const QString &text)
{
    return text.toLatin1();
}

QString decode(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes);
}

QString punchReply(const char *kind, const QString &firstName, const QString &lastName)
{
    return QLatin1String(kind) + firstName + QLatin1Char(' ') + lastName;
}

} // namespace Protocol
