#pragma once

#include <QString>

// The reason to `errorString` when the caller asked for one; false, for the caller to return.
inline bool fail(QString *errorString, const QString &reason)
{
    if (errorString)
        *errorString = reason;
    return false;
}
