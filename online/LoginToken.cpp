#include "online/LoginToken.h"

#include <mutex>

namespace {
std::mutex g_tokenMutex;
QString g_strToken;
} // namespace

QString GetLoginToken()
{
    std::lock_guard<std::mutex> l(g_tokenMutex);
    return g_strToken;
}

void SetLoginToken(const QString& token)
{
    std::lock_guard<std::mutex> l(g_tokenMutex);
    g_strToken = token;
}

bool IsLoggedIn() { return GetLoginToken().size() > 20; }
