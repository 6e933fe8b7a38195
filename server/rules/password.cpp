#include "password.h"

#include <sodium.h>

using namespace Qt::StringLiterals;

namespace {

bool sodiumReady()
{
    static const bool ready = sodium_init() >= 0;
    return ready;
}

} // namespace

bool isAdminPasswordHash(const QVariant &stored)
{
    return !stored.isNull()
           && stored.toString().startsWith(QLatin1StringView(crypto_pwhash_argon2id_STRPREFIX));
}

QString makeAdminPasswordHash(const QString &password)
{
    if (!sodiumReady())
        return QString();
    QByteArray utf8 = password.toUtf8();
    char hash[crypto_pwhash_STRBYTES];
    const int rc = crypto_pwhash_str_alg(hash,
                                         utf8.constData(),
                                         quint64(utf8.size()),
                                         crypto_pwhash_OPSLIMIT_INTERACTIVE,
                                         crypto_pwhash_MEMLIMIT_INTERACTIVE,
                                         crypto_pwhash_ALG_ARGON2ID13);
    sodium_memzero(utf8.data(), size_t(utf8.size()));
    if (rc != 0)
        return QString();
    return QString::fromLatin1(hash);
}

bool verifyAdminPassword(const QVariant &stored, const QString &entered)
{
    if (stored.isNull())
        return false;
    const QString text = stored.toString();
    if (!isAdminPasswordHash(stored))
        return text == entered;
    if (!sodiumReady())
        return false;
    const QByteArray hash = text.toLatin1();
    QByteArray utf8 = entered.toUtf8();
    const bool ok
        = crypto_pwhash_str_verify(hash.constData(), utf8.constData(), quint64(utf8.size())) == 0;
    sodium_memzero(utf8.data(), size_t(utf8.size()));
    return ok;
}
