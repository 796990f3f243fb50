#include "platform/InPlaceWrite.h"

#include "platform/FileIdentity.h"
#include "platform/WriterCalls.h"
#include "platform/WriterTemp.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace writer {

namespace {

// Waits until no other write into the file open at `file` runs, and keeps the others waiting until
// the descriptor is closed: an exclusive flock, which every open of the file holds apart (two
// programs, or two threads of one). A file system without locks is written all the same.
int LockForTheWrite(int file)
{
    while (::flock(file, LOCK_EX) != 0) {
        if (errno == EINTR)
            continue;
        return Unsupported(errno) || errno == ENOLCK ? 0 : errno;
    }
    return 0;
}

// Takes the room, then writes the copy's content into the file open at `file`.
int WriteInto(int file, unsigned mode, const WriterTemp& copy, Durability durability, bool* touched)
{
    struct stat st {};
    struct stat source {};
    if (::fstat(file, &st) != 0 || ::fstat(copy.Fd(), &source) != 0)
        return errno;
    if (!S_ISREG(st.st_mode))
        return NotRegular(st.st_mode);
    if (source.st_size > 0 && ::fallocate(file, FALLOC_FL_KEEP_SIZE, 0, source.st_size) != 0 && !Unsupported(errno))
        return errno;
    Step(WriterStep::RoomTaken);
    // From here on the file may hold part of the new content: the whole of it stays in the copy
    // until the file holds it too.
    *touched = true;
    if (const int err = CopyContent(copy.Fd(), file))
        return err;
    if (durability == Durability::Disk && ::fdatasync(file) != 0)
        return errno;
    // The set-id bits that the write took, where this user may give them back (the owner).
    SetMode(file, mode);
    return 0;
}

} // namespace

IntoFileResult WriteIntoFile(const QByteArray& file, unsigned mode, WriterTemp& copy, Durability durability)
{
    IntoFileResult result;
    result.error = copy.GiveName(durability);
    if (!result.error && durability == Durability::Disk)
        result.error = FlushFolder(copy.Folder());
    if (result.error) {
        result.ofTheCopy = true;
        return result;
    }
    const int fd = ::open(file.constData(), O_WRONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        result.error = errno;
        if (result.error == ENOENT)
            Step(WriterStep::NothingFound);
        return result;
    }
    result.error = LockForTheWrite(fd);
    if (!result.error)
        result.error = WriteInto(fd, mode, copy, durability, &result.touched);
    if (::close(fd) != 0 && !result.error)
        result.error = errno;
    if (!result.error)
        Step(WriterStep::FileWritten);
    else if (result.touched)
        result.kept = copy.Keep(); // the new content whole, for the user to take
    return result;
}

} // namespace writer
