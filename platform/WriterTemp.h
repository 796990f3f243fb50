// The writer's temporary file: the new content until it takes the target's place, or the copy that
// holds it whole while it goes into a file itself. Rules:
//  - It is made unnamed (open with O_TMPFILE) where the file system allows, so that a program killed
//    before it is named leaves nothing; where the file system has none, it is named from its start
//    (open with O_CREAT | O_EXCL).
//  - Its name is hidden, the writer's (IsWriterTempName), and of one short length whatever the
//    target's, so that a name the system takes whole still has room for its temporary file.
//  - Naming an unnamed one makes a hard link to it (linkat with AT_SYMLINK_FOLLOW) through its entry
//    in /proc; where the file system has no hard links, or the system shows no /proc (a sandbox, a
//    chroot), its content and identity go to a named file instead.
//  - It goes with the object (descriptor and name), unless it was kept or its name was given to the
//    target.
#pragma once

#include "platform/WriterTypes.h"

#include <QByteArray>
#include <QByteArrayView>

namespace writer {

class WriterTemp {
public:
    WriterTemp() = default;
    ~WriterTemp();
    WriterTemp(WriterTemp&& other) noexcept;
    WriterTemp& operator=(WriterTemp&& other) noexcept;

    // Makes it, empty, in `folder` with what a new file of the permission bits `mode` gets (less the
    // umask, or the folder's default ACL): unnamed where the file system allows, else named.
    int Create(const QByteArray& folder, unsigned mode);
    // Makes it named from its start.
    int CreateNamed(const QByteArray& folder, unsigned mode);
    // Gives an unnamed one its name; the copy that a file system without links needs is flushed as
    // `durability` says.
    int GiveName(Durability durability);
    // Adds bytes at its end.
    int Write(QByteArrayView bytes);
    // Its content to the disk, where `durability` asks for it.
    int Flush(Durability durability) const;
    // Closes the descriptor; a name it has stays until the object goes.
    int Close();
    // Its name stays when the object goes: the name.
    QByteArray Keep();
    // Its name went to the target: nothing is left to remove.
    void NameGiven();

    bool IsOpen() const { return fd_ >= 0; }
    int Fd() const { return fd_; }
    const QByteArray& FileName() const { return name_; } // empty while it has none
    const QByteArray& Folder() const { return folder_; }

private:
    void Drop();

    int fd_ = -1;
    QByteArray name_;
    QByteArray folder_;
};

} // namespace writer
