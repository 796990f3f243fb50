#include "WriterTestSupport.h"

#include "QuvTest.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace writertest {

QString Dir(const QString& name)
{
    const QString d = quvtest::TestTempDir() + QLatin1Char('/') + name;
    QDir().mkpath(d);
    return d;
}

unsigned Mode(const QString& path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : 0;
}

QStringList Entries(const QString& dir)
{
    return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

QByteArray Holds(const QString& path)
{
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return "nothing";
    if (S_ISLNK(st.st_mode))
        return "link to " + QByteArray::fromStdString(quvtest::LinkText(path));
    if (S_ISDIR(st.st_mode))
        return "folder";
    if (S_ISFIFO(st.st_mode))
        return "named pipe";
    if (S_ISSOCK(st.st_mode))
        return "socket";
    if (!S_ISREG(st.st_mode))
        return "device";
    return QByteArray::fromStdString(quvtest::ReadFileBytes(path));
}

std::map<QString, QByteArray> Tree(const QString& dir)
{
    std::map<QString, QByteArray> tree;
    QDirIterator it(dir, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        tree[QDir(dir).relativeFilePath(path)] = Holds(path);
    }
    return tree;
}

std::ostream& operator<<(std::ostream& out, const Identity& id)
{
    return out << id.uid << ":" << id.gid << " " << std::oct << id.mode << std::dec << " acl " << id.acl.toHex().toStdString()
               << " note '" << id.note.toStdString() << "'";
}

namespace {

QByteArray Attribute(const QByteArray& path, const char* name)
{
    QByteArray value(4096, '\0');
    const ssize_t n = ::getxattr(path.constData(), name, value.data(), static_cast<size_t>(value.size()));
    return n < 0 ? QByteArray() : value.left(n);
}

} // namespace

Identity IdentityOf(const QString& path)
{
    const QByteArray p = QFile::encodeName(path);
    struct stat st {};
    if (::stat(p.constData(), &st) != 0)
        return {};
    return {st.st_uid, st.st_gid, st.st_mode & 07777u, Attribute(p, "system.posix_acl_access"), Attribute(p, "user.note")};
}

QByteArray AclWithUser(unsigned mode, unsigned uid)
{
    QByteArray acl;
    const auto put32 = [&](quint32 v) { acl.append(reinterpret_cast<const char*>(&v), 4); };
    const auto entry = [&](quint16 tag, quint16 perm, quint32 id) {
        acl.append(reinterpret_cast<const char*>(&tag), 2);
        acl.append(reinterpret_cast<const char*>(&perm), 2);
        put32(id);
    };
    put32(2); // the format's version
    entry(0x01, (mode >> 6) & 7, ~0u); // owner
    entry(0x02, 6, uid);               // the named user
    entry(0x04, (mode >> 3) & 7, ~0u); // group
    entry(0x10, (mode >> 3) & 7, ~0u); // mask
    entry(0x20, mode & 7, ~0u);        // others
    return acl;
}

namespace {

QString g_appearsAt;
int g_appeared = 0;

void MakeTheFileOnceNothingIsFound(WriterStep step)
{
    if (step == WriterStep::NothingFound && !QFileInfo::exists(g_appearsAt)) {
        quvtest::WriteFileBytes(g_appearsAt, "another program's");
        ++g_appeared;
    }
}

} // namespace

AFileAppearsOnceNothingIsFound::AFileAppearsOnceNothingIsFound(const QString& path)
{
    g_appearsAt = path;
    g_appeared = 0;
    SetWriterStepHookForTest(MakeTheFileOnceNothingIsFound);
}

AFileAppearsOnceNothingIsFound::~AFileAppearsOnceNothingIsFound()
{
    SetWriterStepHookForTest(nullptr);
}

int AFileAppearsOnceNothingIsFound::Times() const
{
    return g_appeared;
}

namespace {

// What the descriptor gives until its end, which then closes it.
QByteArray ReadToTheEnd(int fd)
{
    QByteArray bytes;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0)
            bytes.append(buffer, n);
        else if (n == 0 || errno != EINTR)
            break;
    }
    ::close(fd);
    return bytes;
}

} // namespace

std::pair<int, QByteArray> InChild(const std::function<QByteArray()>& work)
{
    int channel[2];
    if (::pipe2(channel, O_CLOEXEC) != 0)
        return {-1, "no pipe: " + QByteArray(std::strerror(errno))};
    const pid_t parent = ::getpid();
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(channel[0]);
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent)
            ::_exit(127);
        const QByteArray said = work();
        for (qsizetype done = 0; done < said.size();) {
            const ssize_t n = ::write(channel[1], said.constData() + done, static_cast<size_t>(said.size() - done));
            if (n <= 0)
                break;
            done += n;
        }
        ::_exit(0);
    }
    ::close(channel[1]);
    const QByteArray said = ReadToTheEnd(channel[0]);
    int status = -1;
    if (child > 0)
        ::waitpid(child, &status, 0);
    return {status, said};
}

bool BecomeUser(unsigned uid, unsigned gid, const std::vector<gid_t>& groups)
{
    return ::setgroups(groups.size(), groups.data()) == 0 && ::setresgid(gid, gid, gid) == 0 && ::setresuid(uid, uid, uid) == 0;
}

unsigned OrdinaryUid()
{
    return ::geteuid() == 0 ? 1003 : ::geteuid();
}

unsigned OrdinaryGid()
{
    return ::geteuid() == 0 ? 1003 : ::getegid();
}

void LetOthersThrough()
{
    for (const QString& folder : {QFileInfo(quvtest::TestTempDir()).path(), quvtest::TestTempDir()})
        ::chmod(QFile::encodeName(folder).constData(), 0711);
}

QString OrdinaryUsersDir(const QString& name)
{
    const QString folder = Dir(name);
    if (::geteuid() == 0) {
        LetOthersThrough();
        EXPECT_EQ(::chown(QFile::encodeName(folder).constData(), OrdinaryUid(), OrdinaryGid()), 0) << std::strerror(errno);
    }
    return folder;
}

namespace {

// Sends what the checks in a child say to its parent: a failure as "F" and its text, a skip as "S",
// each ended by a zero byte.
class SayChecksToParent : public ::testing::EmptyTestEventListener {
public:
    explicit SayChecksToParent(int fd) : fd_(fd) {}
    void OnTestPartResult(const ::testing::TestPartResult& result) override
    {
        if (!result.failed() && !result.skipped())
            return;
        std::string said = result.failed() ? "F" : "S";
        if (result.failed())
            said += std::string(result.file_name() ? result.file_name() : "?") + ":" + std::to_string(result.line_number()) + ": ";
        said += result.message();
        said += '\0';
        for (size_t done = 0; done < said.size();) {
            const ssize_t n = ::write(fd_, said.data() + done, said.size() - done);
            if (n <= 0)
                return;
            done += static_cast<size_t>(n);
        }
    }

private:
    int fd_;
};

void RunChecked(const std::function<void()>& work)
{
    int channel[2];
    ASSERT_EQ(::pipe2(channel, O_CLOEXEC), 0) << std::strerror(errno);
    const auto [status, said] = InChild([&] {
        // The child's copy of the descriptor that its parent reads from, found again by number.
        ::testing::UnitTest::GetInstance()->listeners().Append(new SayChecksToParent(channel[1]));
        ::close(channel[0]);
        work();
        return QByteArray();
    });
    ::close(channel[1]);
    const QByteArray checks = ReadToTheEnd(channel[0]);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child ended with status " << status << said.toStdString();
    QByteArray skipped;
    for (const QByteArray& check : checks.split('\0')) {
        if (check.startsWith('F'))
            ADD_FAILURE() << check.mid(1).toStdString();
        else if (check.startsWith('S'))
            skipped = check.mid(1);
    }
    if (!skipped.isEmpty())
        GTEST_SKIP() << skipped.toStdString();
}

} // namespace

void InChildChecked(const std::function<void()>& work)
{
    RunChecked(work);
}

void AsOrdinaryUser(const QString& home, const std::function<void()>& work, const std::function<QString()>& beforeDropping)
{
    RunChecked([&] {
        if (beforeDropping) {
            const QString why = beforeDropping();
            if (!why.isEmpty())
                GTEST_SKIP() << why.toStdString();
        }
        qputenv("HOME", QFile::encodeName(home));
        qputenv("XDG_CACHE_HOME", QFile::encodeName(home + "/.cache"));
        if (::geteuid() == 0) {
            ASSERT_TRUE(BecomeUser(OrdinaryUid(), OrdinaryGid(), {OrdinaryGid()})) << std::strerror(errno);
        } else {
            ASSERT_TRUE(DropRights()) << std::strerror(errno);
        }
        work();
    });
}

QString EnterOwnNamespaces()
{
    const auto fail = [](const char* what) { return QStringLiteral("%1: %2").arg(what, QString::fromLocal8Bit(std::strerror(errno))); };
    if (::geteuid() == 0) {
        if (::unshare(CLONE_NEWNS) != 0)
            return fail("no mount namespace of its own");
    } else {
        const QByteArray uid = QByteArray::number(::geteuid());
        const QByteArray gid = QByteArray::number(::getegid());
        if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
            return fail("no user and mount namespace of its own");
        const std::pair<const char*, QByteArray> maps[] = {
            {"/proc/self/setgroups", "deny"}, {"/proc/self/uid_map", uid + ' ' + uid + " 1"}, {"/proc/self/gid_map", gid + ' ' + gid + " 1"}};
        for (const auto& [file, text] : maps) {
            const int fd = ::open(file, O_WRONLY | O_CLOEXEC);
            const bool written = fd >= 0 && ::write(fd, text.constData(), static_cast<size_t>(text.size())) == text.size();
            if (fd >= 0)
                ::close(fd);
            if (!written)
                return fail(file);
        }
    }
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return fail("mounts stay shared");
    return QString();
}

QString HideProc()
{
    if (const QString why = EnterOwnNamespaces(); !why.isEmpty())
        return why;
    if (::mount("noproc", "/proc", "tmpfs", MS_NOSUID | MS_NODEV | MS_NOEXEC, "size=4k,mode=0555") != 0)
        return QStringLiteral("/proc cannot be covered: ") + QString::fromLocal8Bit(std::strerror(errno));
    if (::geteuid() != 0 && !DropRights())
        return QStringLiteral("the namespace's rights stay: ") + QString::fromLocal8Bit(std::strerror(errno));
    return QString();
}

bool DropRights()
{
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2] = {};
    return ::syscall(SYS_capset, &header, data) == 0;
}

} // namespace writertest
