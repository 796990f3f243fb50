#include "platform/FileIdentity.h"

#include <QList>
#include <cerrno>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace writer {
namespace {

// A file whose identity is read: by its path (links followed), or open at a descriptor.
struct Source {
    const char* path = nullptr;
    int fd = -1;

    int Stat(struct stat* st) const { return path ? ::stat(path, st) : ::fstat(fd, st); }
    ssize_t List(char* list, size_t size) const
    {
        return path ? ::listxattr(path, list, size) : ::flistxattr(fd, list, size);
    }
    ssize_t Get(const char* name, void* value, size_t size) const
    {
        return path ? ::getxattr(path, name, value, size) : ::fgetxattr(fd, name, value, size);
    }
};

// The names of the extended attributes: the ACL (system.posix_acl_access), user.*, security.* and,
// for root, trusted.* ones. None where the file system keeps none.
int AttributeNames(const Source& file, QList<QByteArray>* names)
{
    names->clear();
    QByteArray list;
    for (;;) {
        const ssize_t size = file.List(nullptr, 0);
        if (size < 0)
            return errno == EOPNOTSUPP || errno == ENOSYS ? 0 : errno;
        list.resize(size);
        const ssize_t got = size ? file.List(list.data(), static_cast<size_t>(size)) : 0;
        if (got >= 0) {
            list.truncate(got);
            break;
        }
        if (errno != ERANGE) // grown meanwhile: again
            return errno;
    }
    for (const QByteArray& name : list.split('\0'))
        if (!name.isEmpty())
            names->append(name);
    return 0;
}

int AttributeValue(const Source& file, const QByteArray& name, QByteArray* value)
{
    for (;;) {
        const ssize_t size = file.Get(name.constData(), nullptr, 0);
        if (size < 0)
            return errno;
        value->resize(size);
        const ssize_t got = size ? file.Get(name.constData(), value->data(), static_cast<size_t>(size)) : 0;
        if (got >= 0) {
            value->truncate(got);
            return 0;
        }
        if (errno != ERANGE)
            return errno;
    }
}

int GiveIdentityFrom(int fd, const Source& from)
{
    struct stat old {};
    struct stat now {};
    if (from.Stat(&old) != 0 || ::fstat(fd, &now) != 0)
        return errno;
    if ((old.st_uid != now.st_uid || old.st_gid != now.st_gid) && ::fchown(fd, old.st_uid, old.st_gid) != 0)
        return errno;
    QList<QByteArray> names;
    QList<QByteArray> own;
    if (const int err = AttributeNames(from, &names))
        return err;
    if (const int err = AttributeNames(Source{nullptr, fd}, &own))
        return err;
    for (const QByteArray& name : own)
        if (!names.contains(name) && ::fremovexattr(fd, name.constData()) != 0 && errno != ENODATA)
            return errno;
    QByteArray value;
    for (const QByteArray& name : names) {
        if (const int err = AttributeValue(from, name, &value); err == ENODATA)
            continue; // gone meanwhile
        else if (err)
            return err;
        if (::fsetxattr(fd, name.constData(), value.constData(), static_cast<size_t>(value.size()), 0) != 0)
            return errno;
    }
    if (const int err = SetMode(fd, old.st_mode & 07777))
        return err;
    if (::fstat(fd, &now) != 0)
        return errno;
    return now.st_uid == old.st_uid && now.st_gid == old.st_gid ? 0 : EPERM;
}

} // namespace

int GiveIdentity(int fd, const QByteArray& from)
{
    return GiveIdentityFrom(fd, Source{from.constData(), -1});
}

int GiveIdentityOf(int fd, int from)
{
    return GiveIdentityFrom(fd, Source{nullptr, from});
}

int SetMode(int fd, unsigned mode)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return errno;
    if ((st.st_mode & 07777) == mode)
        return 0;
    if (::fchmod(fd, mode) != 0 || ::fstat(fd, &st) != 0)
        return errno;
    return (st.st_mode & 07777) == mode ? 0 : EPERM;
}

} // namespace writer
