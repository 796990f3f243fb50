// Reading a file that the user named without waiting on what stands at the path. Opening a named
// pipe that no program writes to, a terminal or some devices holds the caller (on the interface
// thread: the whole program) until another program acts, and a folder or a socket is no file to
// read. So only a regular file is opened for reading: the path is looked at first, so that nothing
// else is opened at all; then it is opened without waiting and looked at again through the open
// descriptor, so that an entry swapped in between is refused as well.
#pragma once

#include "platform/WriteResult.h"

#include <QByteArray>
#include <QImage>
#include <QString>

class QFile;

// What stands at the path (links followed) when it is not a regular file, in words naming it
// ("不是普通文件,而是命名管道"); empty for a regular file and where nothing stands.
QString NonRegularFileText(const QString& path);
// Why a write to the path failed (a result of the atomic writer): what stands there when it is no
// regular file, else the system's words; and where the write kept the new content whole in a copy,
// a line that names it (KeptCopyLine).
QString WriteFailureReason(const QString& path, const WriteResult& result);
// `message` as it stands, or followed on lines of their own by the path and those words when the
// path names something other than a regular file: for the message of a read that failed.
QString WithNonRegularReason(const QString& message, const QString& path);

// Opens the regular file at the path for reading; `file` takes the descriptor. False, with the
// reason in words in `why`, when nothing could be opened or the path names anything else; `error`
// then gets the system's error number of the step that failed, or 0 for anything but a regular file.
bool OpenRegularFileForReading(const QString& path, QFile& file, QString* why = nullptr, int* error = nullptr);

// The whole content of the regular file at the path. False, with the reason in words in `why`, when
// it cannot be opened, names anything else or does not read whole (`bytes` is then empty); `error`
// then gets the system's error number as OpenRegularFileForReading gives it (EIO for a read cut short).
bool ReadRegularFile(const QString& path, QByteArray& bytes, QString* why = nullptr, int* error = nullptr);

// The regular file at the path holds exactly these bytes. False when it holds others, cannot be read
// whole, is gone or names anything but a regular file. A file of another length is not read.
bool RegularFileHolds(const QString& path, const QByteArray& bytes);

// The picture in the regular file at the path (of the given format, or the one its bytes show);
// a null image when it cannot be read or decoded, or the path names anything else.
QImage ReadPictureFile(const QString& path, const char* format = nullptr);
