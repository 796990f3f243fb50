#include "QuvTest.h"
#include "WriterTestSupport.h"
#include "platform/FileIdentity.h"

#include <QFile>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

using namespace writertest;

// A new file made in a folder whose default ACL gives it an ACL of its own gets the old file's
// permission bits (the set-group-ID bit too), ACL and attribute, from the old file's path or from its
// descriptor; where the old file has no ACL, the one the folder gave goes. A file system without
// ACLs or attributes (mounted without them) cannot show it: the test skips there, saying so.
TEST(FileIdentity, ANewFileGetsTheOldOnesModeAclAndAttributes)
{
    if (const QString why = NoAclsOrAttributesWhy(Dir(QStringLiteral("identity"))); !why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    const struct {
        const char* name;
        unsigned mode;
        bool acl; // the old file has an ACL and the attribute user.note
    } cases[] = {
        {"permission bits only", 0640, false},
        {"the set-group-ID bit", 02750, false},
        {"an ACL and an attribute", 0660, true},
        {"a file for its owner alone", 0600, false},
    };
    int n = 0;
    for (const auto& c : cases)
        for (const bool fromDescriptor : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (fromDescriptor ? ", from the descriptor" : ", from the path"));
            const QString dir = Dir(QStringLiteral("identity%1").arg(++n));
            const QByteArray folderAcl = AclWithUser(0775, 1005);
            ASSERT_EQ(::setxattr(QFile::encodeName(dir).constData(), "system.posix_acl_default", folderAcl.constData(),
                                 folderAcl.size(), 0),
                      0)
                << std::strerror(errno);
            const QString old = dir + "/old.t";
            quvtest::WriteFileBytes(old, "old");
            const QByteArray oldPath = QFile::encodeName(old);
            ASSERT_EQ(::removexattr(oldPath.constData(), "system.posix_acl_access"), 0) << std::strerror(errno);
            ASSERT_EQ(::chmod(oldPath.constData(), c.mode), 0);
            if (c.acl) {
                const QByteArray acl = AclWithUser(c.mode, 1006);
                ASSERT_EQ(::setxattr(oldPath.constData(), "system.posix_acl_access", acl.constData(), acl.size(), 0), 0)
                    << std::strerror(errno);
                ASSERT_EQ(::setxattr(oldPath.constData(), "user.note", "kept", 4, 0), 0) << std::strerror(errno);
            }
            const Identity before = IdentityOf(old);
            ASSERT_EQ(before.mode, c.mode);

            const QString made = dir + "/new.t";
            const int fd = ::open(QFile::encodeName(made).constData(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, 0666);
            ASSERT_GE(fd, 0) << std::strerror(errno);
            ASSERT_FALSE(IdentityOf(made).acl.isEmpty()) << "the folder's default ACL gave the new file one";
            int result = -1;
            if (fromDescriptor) {
                const int from = ::open(oldPath.constData(), O_RDONLY | O_CLOEXEC);
                result = writer::GiveIdentityOf(fd, from);
                ::close(from);
            } else {
                result = writer::GiveIdentity(fd, oldPath);
            }
            ::close(fd);
            EXPECT_EQ(result, 0) << std::strerror(result);
            EXPECT_EQ(IdentityOf(made), before);
            EXPECT_EQ(IdentityOf(old), before);
        }
}

// Another user's identity cannot be given by an ordinary user: the system keeps the owner (EPERM),
// and the new file cannot stand for the old one.
TEST(FileIdentity, AnotherUsersIdentityIsRefused)
{
    const QString dir = OrdinaryUsersDir("kept");
    // Where the tests run as root, a file it gives another user; otherwise the root folder, which
    // is root's.
    const QString foreign = ::geteuid() == 0 ? dir + "/foreign.t" : QStringLiteral("/");
    if (::geteuid() == 0) {
        quvtest::WriteFileBytes(foreign, "x");
        ASSERT_EQ(::chown(QFile::encodeName(foreign).constData(), 1001, 1002), 0);
    }
    AsOrdinaryUser(dir, [&] {
        const int fd = ::open(QFile::encodeName(dir + "/new.t").constData(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0) << std::strerror(errno);
        EXPECT_EQ(writer::GiveIdentity(fd, QFile::encodeName(foreign)), EPERM);
        ::close(fd);
    });
}
