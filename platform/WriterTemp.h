// The writer's temporary file: the new content until it takes the target's place, or the copy that
// holds it whole while it goes into a file itself. Rules:
//  - It is made unnamed where the file system allows, so that a program killed before it is named
//    leaves nothing; where the file system has none, it is named from its start.
//  - Its name is hidden, the writer's (IsWriterTempName), and of one short length whatever the
//    target's, so that a name the system takes whole still has room for its temporary file.
//  - Naming an unnamed one links it into its folder through its entry in /proc; where the file
//    system has no hard links, or the system shows no /proc (a sandbox, a chroot), its content and
//    identity go to a named file instead.
//  - It goes with the object (descriptor and name), unless it was kept or its name was given to the
//    target.
// Also the system calls that FAT, exFAT and many FUSE folders lack, failing as the test seam says.
#pragma once

#include "platform/AtomicFile.h"

#include <QByteArray>
#include <QByteArrayView>

namespace writer {

// Tells the test's hook that the step is reached.
void Step(WriterStep step);
int LinkAt(const char* from, const char* to, int flags);
int RenameWith(const char* from, const char* to, unsigned flags);
// Whether an errno value says that the file system has no such call at all (FAT and exFAT refuse
// links with EPERM), as against a call that failed for this file.
bool Unsupported(int error);
// The result for an entry of the type `mode` that is no regular file: the system's word for a folder
// (also one a link leads to), the writer's own for the rest.
int NotRegular(unsigned mode);
// Flushes the folder's entries to the disk (where this user may read the folder, and the file system
// can flush one): 0 or the errno value.
int FlushFolder(const QByteArray& folder);
// Copies the bytes of `from` to `to` from the start on, and ends `to` where they end.
int CopyContent(int from, int to);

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
