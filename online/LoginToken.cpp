#include "online/LoginToken.h"

#include "core/SharedString.h"

namespace {
SharedString g_strToken;
} // namespace

QString GetLoginToken()
{
    return g_strToken.get();
}

void SetLoginToken(const QString& token)
{
    g_strToken.set(token);
}

bool IsLoggedIn() { return GetLoginToken().size() > 20; }
