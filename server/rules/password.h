#pragma once

#include <QString>
#include <QVariant>

// The stored form of the administrator password. The hash form is libsodium's Argon2id string,
// which names the function and holds its cost parameters, salt and digest. Any other stored text
// is the legacy plain form: the password itself.

// The hash form of a new password, with a fresh random salt. Empty when hashing failed
// (out of memory).
QString makeAdminPasswordHash(const QString &password);

// Whether `entered` matches the stored value: the hash form by Argon2id, the plain form by exact
// comparison (letter case and blanks count). A NULL stored value matches nothing.
bool verifyAdminPassword(const QVariant &stored, const QString &entered);

// Whether the stored value is in the hash form.
bool isAdminPasswordHash(const QVariant &stored);
