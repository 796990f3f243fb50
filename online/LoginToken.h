// The login token of the web services, shared by the login, the package build and the cloud
// phone tools across threads. It is never logged or written to disk.
#pragma once

#include <QString>

QString GetLoginToken();
void SetLoginToken(const QString& token);
// A token longer than 20 characters means the author is logged in.
bool IsLoggedIn();
