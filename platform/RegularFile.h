// Reading a file that the user named without waiting on what stands at the path. Opening a named
// pipe that no program writes to, a terminal or some devices holds the caller (on the interface
// thread: the whole program) until another program acts, and a folder or a socket is no file to
// read. So only a regular file is opened for reading: the path is looked at first, so that nothing
// else is opened at all; then it is opened without waiting and looked at again through the open
// descriptor, so that an entry swapped in between is refused as well.
#pragma once

#include <QString>

class QFile;

// What stands at the path (links followed) when it is not a regular file, in words naming it
// ("不是普通文件,而是命名管道"); empty for a regular file and where nothing stands.
QString NonRegularFileText(const QString& path);

// Opens the regular file at the path for reading; `file` takes the descriptor. False, with the
// reason in words in `why`, when nothing could be opened or the path names anything else.
bool OpenRegularFileForReading(const QString& path, QFile& file, QString* why = nullptr);
