// The end of a check that failed, for functions that return false and hand the reason to a caller
// that asked for it: `return Fail(error, why);`.
#pragma once

#include <QString>

inline bool Fail(QString* error, const QString& why)
{
    if (error)
        *error = why;
    return false;
}
