// The packer's work root: the folder "QUV" in the user's data folder (XDG data home). It holds the
// decoded template application (app), its pristine copy (appbak), the package tool's framework
// folder and the packages of the last build. The program folder is never placed below it on
// purpose, but a program folder that lies there (QUV_APPDIR) is never removed with it.
#pragma once

#include <QString>

QString PackWorkRoot();
// The work root, created when missing; empty when it cannot be created.
QString EnsurePackWorkRoot();
