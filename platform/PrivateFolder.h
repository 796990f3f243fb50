// The user's private folders, for the program's own temporary files: pictures the image tools hand
// one another, and the copy of the new content that the file writer keeps while it writes into a
// file whose folder it may not write in.
#pragma once

#include <QString>

// The user's private folder named `name` inside `parent`: made with mode 0700 when missing; an
// existing one must be a real folder (no link) owned by this user, and is set back to 0700. Empty
// when it cannot be made or belongs to someone else.
QString PrivateFolderIn(const QString& parent, const QString& name);
// The private folder "quv-<uid>" in the system's temporary folder.
QString HandOffFolder();
