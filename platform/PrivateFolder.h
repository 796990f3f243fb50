// The user's private folder, for the program's own files that no other user may read, take, change
// or fill: the copy of the new content that the file writer keeps while it writes into a file whose
// folder it may not write in, and the pictures the image tools hand one another. Rules:
//  - It is "quv" in the user's cache folder ($XDG_CACHE_HOME, else ~/.cache): on disk, so that a copy
//    outlives the program's end and a power cut, and never in a folder that all users share. A
//    variable that is no absolute path is ignored, as the XDG rules say; where neither names a
//    folder there is no private folder (ENOENT), never one below the current folder.
//  - What is missing is made, the folder itself with mode 0700. One that stands must be a real folder
//    (no link) of this user's, and is set back to 0700.
//  - The cache folder must be this user's or root's, and others may not remove what stands in it
//    (no write permission for them, or only the owners of its entries may remove them).
#pragma once

#include <QString>

// The private folder, made where it is missing: 0, or the errno value of the step that failed
// (EACCES: another user's folder, or one where others may take it away; ENOTDIR: no folder stands
// at the name).
int MakePrivateFolder();
// Where the private folder is, made or not; empty where there is none.
QString PrivateFolderPath();
// The system's words for a step in the private folder that failed with the errno value `error`,
// naming the folder (or saying why there is none).
QString PrivateFolderErrorText(int error);
// The private folder, made where it is missing; empty where it cannot be, and then `why` (when
// given) holds the system's reason, naming the folder.
QString HandOffFolder(QString* why = nullptr);

// The user's private folder named `name` inside `parent`, which must stand, as the rules above say of
// the private folder: its path, or empty where it cannot be made or belongs to someone else.
QString PrivateFolderIn(const QString& parent, const QString& name);
