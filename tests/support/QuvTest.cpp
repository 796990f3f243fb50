#include "QuvTest.h"

#include "TestWorld.h"

#include "core/MessageBox.h"
#include "platform/AtomicFile.h"

#include <ostream>

#include <QApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDialog>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <climits>
#include <dirent.h>
#include <fcntl.h>
#include <linux/capability.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sched.h>
#include <csignal>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

#include <condition_variable>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <thread>

void PrintTo(const WriteResult& result, std::ostream* out)
{
    *out << result.error();
    if (result.failed())
        *out << " (" << result.SystemErrorText().toStdString() << ")";
    if (!result.KeptCopy().isEmpty())
        *out << ", kept in " << result.KeptCopy().toStdString();
}

namespace quvtest {

QString TestAppDir() { return qEnvironmentVariable("QUV_APPDIR"); }
QString TestTempDir() { return qEnvironmentVariable("TMPDIR"); }
QString SourceDir() { return qEnvironmentVariable("QUV_SOURCE_DIR", QStringLiteral(QUV_SOURCE_DIR_DEFAULT)); }
QString SourceAppDir() { return SourceDir() + QStringLiteral("/resources/appdir"); }
QString BuildAppDir() { return qEnvironmentVariable("QUV_BUILD_APPDIR", QStringLiteral(QUV_BUILD_APPDIR_DEFAULT)); }

void SeedTestAppDir()
{
    const QString to = TestAppDir();
    const QDir from(SourceAppDir());
    QDirIterator it(from.path(), QDir::Files | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString src = it.next();
        const QString dst = to + QLatin1Char('/') + from.relativeFilePath(src);
        QDir().mkpath(QFileInfo(dst).absolutePath());
        QFile::remove(dst);
        ASSERT_TRUE(QFile::copy(src, dst)) << dst.toStdString();
    }
    const QDir build(BuildAppDir());
    for (const QFileInfo& fi : build.entryInfoList(QDir::Files | QDir::Executable)) {
        if (fi.fileName().startsWith(QStringLiteral("bench_")))
            continue;
        const QString dst = to + QLatin1Char('/') + fi.fileName();
        if (!QFileInfo::exists(dst)) {
            ASSERT_TRUE(QFile::link(fi.absoluteFilePath(), dst)) << dst.toStdString();
        }
    }
}

std::string ReadFileBytes(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return std::string();
    const QByteArray b = f.readAll();
    return std::string(b.constData(), static_cast<size_t>(b.size()));
}

std::string FolderListing(const QStringList& folders)
{
    std::string all;
    for (const QString& folder : folders) {
        const QDir dir(folder);
        for (const QFileInfo& fi : dir.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name)) {
            all += fi.filePath().toStdString();
            if (fi.isSymLink())
                all += " -> " + fi.symLinkTarget().toStdString() + " " + std::to_string(fi.size()) + " "
                       + std::to_string(fi.lastModified().toMSecsSinceEpoch());
            else if (fi.isDir())
                all += "/";
            else if (fi.isFile())
                all += "=" + ReadFileBytes(fi.filePath());
            else
                all += " (other)";
            all += "\n";
        }
    }
    return all;
}

void WriteFileBytes(const QString& path, const std::string& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    f.write(bytes.data(), static_cast<qint64>(bytes.size()));
}

std::string LinkText(const QString& path)
{
    char text[PATH_MAX];
    const ssize_t size = ::readlink(QFile::encodeName(path).constData(), text, sizeof text);
    return size > 0 ? std::string(text, static_cast<size_t>(size)) : std::string();
}

bool HasTool(const char* program)
{
    return !QStandardPaths::findExecutable(QString::fromUtf8(program)).isEmpty();
}

namespace {

struct TestNeed {
    std::string suite, test, why;
    bool (*met)();
    bool mounts = false; // not a need: the test makes mounts (QUV_TEST_MAKES_MOUNTS)
};
// Filled while the program's static objects are made, read once the tests run.
std::vector<TestNeed>& TestNeeds()
{
    static std::vector<TestNeed> needs;
    return needs;
}

} // namespace

bool DeclareTestNeed(const char* suite, const char* test, const char* why, bool (*met)())
{
    TestNeeds().push_back({suite, test, why, met});
    return true;
}

bool DeclareTestMakesMounts(const char* suite, const char* test)
{
    TestNeeds().push_back({suite, test, std::string(), [] { return true; }, true});
    return true;
}

std::string UnmetTestNeed()
{
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    if (!info)
        return {};
    for (const TestNeed& need : TestNeeds()) {
        if (need.suite == info->test_suite_name() && need.test == info->name() && !need.met())
            return need.why;
    }
    return {};
}

std::vector<std::string> NeedsOfNoTest()
{
    std::vector<std::string> unknown;
    const ::testing::UnitTest& unit = *::testing::UnitTest::GetInstance();
    for (const TestNeed& need : TestNeeds()) {
        bool found = false;
        for (int i = 0; i < unit.total_test_suite_count() && !found; ++i) {
            const ::testing::TestSuite& suite = *unit.GetTestSuite(i);
            for (int j = 0; j < suite.total_test_count() && !found; ++j)
                found = need.suite == suite.name() && need.test == suite.GetTestInfo(j)->name();
        }
        if (!found)
            unknown.push_back(need.suite + '.' + need.test);
    }
    return unknown;
}

namespace {

// gtest's own matching of a test name against one pattern of a filter: `*` any text, `?` one character.
bool MatchesPattern(const char* pattern, const char* name)
{
    const char* backtrackPattern = nullptr;
    const char* backtrackName = nullptr;
    while (*name) {
        if (*pattern == '*') {
            backtrackPattern = ++pattern;
            backtrackName = name;
        } else if (*pattern == '?' || *pattern == *name) {
            ++pattern;
            ++name;
        } else if (backtrackPattern) {
            pattern = backtrackPattern;
            name = ++backtrackName;
        } else {
            return false;
        }
    }
    while (*pattern == '*')
        ++pattern;
    return !*pattern;
}

} // namespace

namespace {

// The patterns of a list joined by ':' (a part of a filter), empty ones left out.
std::vector<std::string> FilterPatterns(const std::string& list)
{
    std::vector<std::string> patterns;
    size_t start = 0;
    while (start <= list.size()) {
        const size_t end = std::min(list.find(':', start), list.size());
        if (end > start)
            patterns.push_back(list.substr(start, end - start));
        start = end + 1;
    }
    return patterns;
}

bool AnyPatternMatches(const std::vector<std::string>& patterns, const std::string& name)
{
    return std::any_of(patterns.cbegin(), patterns.cend(), [&](const std::string& p) { return MatchesPattern(p.c_str(), name.c_str()); });
}

} // namespace

std::vector<std::string> FilterPatternsOfNoTest(const std::string& filter)
{
    // POSITIVE[-NEGATIVE], each a list of patterns joined by ':'; an empty positive part means every test.
    std::vector<std::string> names;
    const ::testing::UnitTest& unit = *::testing::UnitTest::GetInstance();
    for (int i = 0; i < unit.total_test_suite_count(); ++i) {
        const ::testing::TestSuite& suite = *unit.GetTestSuite(i);
        for (int j = 0; j < suite.total_test_count(); ++j)
            names.push_back(std::string(suite.name()) + '.' + suite.GetTestInfo(j)->name());
    }
    std::vector<std::string> unmatched;
    for (const std::string& pattern : FilterPatterns(filter.substr(0, filter.find('-'))))
        if (std::none_of(names.cbegin(), names.cend(), [&](const std::string& n) { return MatchesPattern(pattern.c_str(), n.c_str()); }))
            unmatched.push_back(pattern);
    return unmatched;
}

namespace {

// Why this process may not make mounts although a test of its run makes them; empty when it may
// or was never asked to.
QString g_noMountRights;

bool WriteProcFile(const char* file, const std::string& text)
{
    const int fd = ::open(file, O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool whole = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(fd);
    return whole;
}

} // namespace

bool RunsAsRoot()
{
    return ::geteuid() == 0;
}

void NoteRootOnlySkips()
{
    const QString file = qEnvironmentVariable("QUV_ROOT_ONLY_SKIPS");
    if (file.isEmpty())
        return;
    std::string note;
    const ::testing::UnitTest& unit = *::testing::UnitTest::GetInstance();
    for (int i = 0; i < unit.total_test_suite_count(); ++i) {
        const ::testing::TestSuite& suite = *unit.GetTestSuite(i);
        for (int j = 0; j < suite.total_test_count(); ++j) {
            const ::testing::TestInfo& test = *suite.GetTestInfo(j);
            if (!test.result()->Skipped())
                continue;
            std::string why;
            for (int k = 0; k < test.result()->total_part_count(); ++k) {
                const std::string message = test.result()->GetTestPartResult(k).message();
                if (test.result()->GetTestPartResult(k).skipped() && message.find(kRootOnlySkip) != std::string::npos)
                    why = message.substr(message.find(kRootOnlySkip));
            }
            if (why.empty())
                return; // a skip for another reason: the run may not skip where every test must run
            note += std::string(suite.name()) + '.' + test.name() + ": " + why + '\n';
        }
    }
    QFile out(file);
    if (!note.empty() && out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        out.write(note.data(), static_cast<qint64>(note.size()));
}

void TakeMountRightsForTheRun(const std::string& filter)
{
    if (::geteuid() == 0)
        return;
    const size_t dash = filter.find('-');
    const std::vector<std::string> positive = FilterPatterns(filter.substr(0, dash));
    const std::vector<std::string> negative = dash == std::string::npos ? std::vector<std::string>() : FilterPatterns(filter.substr(dash + 1));
    const bool mounts = std::any_of(TestNeeds().cbegin(), TestNeeds().cend(), [&](const TestNeed& need) {
        const std::string name = need.suite + '.' + need.test;
        return need.mounts && (positive.empty() || AnyPatternMatches(positive, name)) && !AnyPatternMatches(negative, name);
    });
    if (!mounts)
        return;
    const std::string uid = std::to_string(::geteuid()), gid = std::to_string(::getegid());
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) {
        g_noMountRights = QStringLiteral("no user namespace of its own: ") + QString::fromLocal8Bit(std::strerror(errno));
        return;
    }
    // The same user and group inside as outside, and no other: files keep their owners.
    if (!WriteProcFile("/proc/self/setgroups", "deny") || !WriteProcFile("/proc/self/uid_map", uid + ' ' + uid + " 1")
        || !WriteProcFile("/proc/self/gid_map", gid + ' ' + gid + " 1")) {
        g_noMountRights = QStringLiteral("the user namespace keeps no user: ") + QString::fromLocal8Bit(std::strerror(errno));
        return;
    }
    // Of the rights the namespace gives, only the one to make mounts stays.
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2] = {};
    data[CAP_SYS_ADMIN / 32].effective = data[CAP_SYS_ADMIN / 32].permitted = 1u << (CAP_SYS_ADMIN % 32);
    if (syscall(SYS_capset, &header, data) != 0)
        g_noMountRights = QStringLiteral("the rights of the user namespace stay: ") + QString::fromLocal8Bit(std::strerror(errno));
}

namespace {

// Reserves the port for this process when no other test process holds it and it is free on the
// loopback address now (a program outside the tests may use it); the descriptor that holds the
// reservation, or -1.
int ReservePort(int port)
{
    const int fd = HoldPortName(port);
    if (fd < 0)
        return -1; // another test process holds it
    const int probe = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    const int one = 1;
    ::setsockopt(probe, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    const bool free = ::bind(probe, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(probe);
    if (!free) {
        ::close(fd);
        return -1;
    }
    return fd;
}
} // namespace

int FreeLoopbackPort()
{
    return FreeLoopbackPorts(1);
}

int FreeLoopbackPorts(int count)
{
    // Ports 20000 to 32767: below the kernel's range for outgoing connections on this system
    // (32768 and up), above the well-known services and the program's default device ports.
    constexpr int kFirst = 20000;
    constexpr int kCount = 12768;
    static std::mutex mutex;
    static int next = kFirst + static_cast<int>(::getpid() % kCount);
    std::lock_guard lock(mutex);
    for (int i = 0; i < kCount; ++i) {
        const int first = kFirst + (next - kFirst + i) % kCount;
        if (first + count > kFirst + kCount)
            continue; // the run would leave the range
        std::vector<int> held;
        for (int port = first; port < first + count; ++port) {
            const int fd = ReservePort(port);
            if (fd < 0)
                break;
            held.push_back(fd);
        }
        if (static_cast<int>(held.size()) < count) {
            for (const int fd : held)
                ::close(fd);
            continue;
        }
        next = first + count;
        // A bridge server started on one of them outlives a killed test: the next test process ends it.
        for (int port = first; port < first + count; ++port)
            NoteWorldPort(port);
        return first; // the descriptors stay open: the reservation lasts as long as this process
    }
    return 0;
}

bool CopyProgram(const QString& program, const QString& path)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile::remove(path);
    return QFile::copy(QStandardPaths::findExecutable(program), path)
           && QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

ModalAnswer::ModalAnswer(std::function<void(QDialog*)> act, std::function<bool(const QDialog*)> which)
    : timer_(std::make_unique<QTimer>())
{
    QTimer* timer = timer_.get();
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, act, which] {
        auto* modal = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!modal || (which && !which(modal)))
            return;
        timer->stop();
        act(modal);
        if (modal->isVisible()) {
            ADD_FAILURE() << "the dialog was left open";
            modal->reject();
        }
    });
    timer->start();
}

ModalAnswer::ModalAnswer(ModalAnswer&&) noexcept = default;
ModalAnswer::~ModalAnswer() = default;

ModalAnswer OnNextModal(std::function<void(QDialog*)> act, std::function<bool(const QDialog*)> which)
{
    return ModalAnswer(std::move(act), std::move(which));
}

void ChooseInFileDialog(QFileDialog* dialog, const QString& path)
{
    ASSERT_TRUE(dialog);
    auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    ASSERT_TRUE(name) << "not the toolkit's own file dialog";
    name->setText(path);
    ASSERT_EQ(dialog->selectedFiles(), QStringList{path});
    static_cast<QDialog*>(dialog)->accept(); // the file dialog's own accept(), as its button calls it
}

bool WaitUntil(const std::function<bool()>& condition, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QTest::qWait(5); // runs posted events and deferred deletions too
    }
    return true;
}

bool ReturnsWithoutAWriter(const QString& pipe, const std::function<void()>& call)
{
    const QByteArray name = QFile::encodeName(pipe);
    std::mutex mutex;
    std::condition_variable cv;
    bool done = false, released = false;
    std::thread guard([&] {
        std::unique_lock lock(mutex);
        if (cv.wait_for(lock, std::chrono::seconds(5), [&] { return done; }))
            return;
        // The reader may be between its open and its read: open until the call has returned. A
        // writer's open without waiting fails (ENXIO) while nobody has the pipe open for reading.
        while (!cv.wait_for(lock, std::chrono::milliseconds(50), [&] { return done; })) {
            const int fd = ::open(name.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0) {
                released = true;
                ::close(fd);
            }
        }
    });
    call();
    {
        std::lock_guard lock(mutex);
        done = true;
    }
    cv.notify_all();
    guard.join();
    return !released;
}

QStringList MakeNonRegularFiles(const QString& folder)
{
    QDir().mkpath(folder);
    const QString pipe = folder + QStringLiteral("/pipe.txt");
    const QString dir = folder + QStringLiteral("/folder.txt");
    const QString socketPath = folder + QStringLiteral("/socket.txt");
    EXPECT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    EXPECT_TRUE(QDir().mkpath(dir));
    QStringList made{pipe, dir};
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray socketName = QFile::encodeName(socketPath);
    if (socketName.size() < qsizetype(sizeof address.sun_path)) {
        std::memcpy(address.sun_path, socketName.constData(), size_t(socketName.size()));
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        EXPECT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
        ::close(fd);
        made << socketPath;
    }
    return made;
}

bool TypeIntoItemEditor(QWidget* view, const QString& text)
{
    auto* edit = view->findChild<QLineEdit*>();
    if (!edit)
        return false;
    edit->selectAll();
    QTest::sendKeyEvent(QTest::Click, edit, Qt::Key_unknown, text, Qt::NoModifier);
    QTest::keyClick(edit, Qt::Key_Return);
    // The view commits the edit once the key has been handled, then drops the editor.
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return true;
}

std::string Utf16LeWithBom(const QString& text)
{
    std::string bytes("\xFF\xFE", 2);
    for (QChar ch : text) {
        bytes.push_back(static_cast<char>(ch.unicode() & 0xFF));
        bytes.push_back(static_cast<char>(ch.unicode() >> 8));
    }
    return bytes;
}

MessageBoxRecorder& MessageBoxRecorder::Instance()
{
    static MessageBoxRecorder r;
    return r;
}

void MessageBoxRecorder::QueueAnswer(int answer, std::function<void()> whileUp)
{
    std::lock_guard<std::mutex> l(mutex_);
    answers_.push_back({answer, std::move(whileUp)});
}

QStringList MessageBoxRecorder::Texts()
{
    QStringList texts;
    for (const MessageBoxCall& c : Calls())
        texts << c.text;
    return texts;
}

std::vector<MessageBoxCall> MessageBoxRecorder::Calls()
{
    std::lock_guard<std::mutex> l(mutex_);
    return calls_;
}

void MessageBoxRecorder::Clear()
{
    std::lock_guard<std::mutex> l(mutex_);
    calls_.clear();
    answers_.clear();
}

int MessageBoxRecorder::Answer(const QString& text, const QString& caption, unsigned type)
{
    std::pair<int, std::function<void()>> answer{(type & 0x0F) == MB_OK ? IDOK : IDCANCEL, {}};
    {
        std::lock_guard<std::mutex> l(mutex_);
        calls_.push_back({text, caption, type});
        if (!answers_.empty()) {
            answer = std::move(answers_.front());
            answers_.pop_front();
        }
    }
    if (answer.second)
        answer.second();
    return answer.first;
}

SilentServer::SilentServer()
{
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && ::listen(fd_, 8) == 0
        && ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
        port_ = ntohs(addr.sin_port);
}

SilentServer::~SilentServer()
{
    for (int fd : accepted_)
        ::close(fd);
    ::close(fd_);
}

bool SilentServer::Accept(int n)
{
    for (int i = 0; i < n; ++i) {
        const int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (c < 0)
            return false;
        accepted_.push_back(c);
    }
    return true;
}

} // namespace quvtest

namespace {
std::mutex g_warningMutex;
QStringList g_warnings;
QtMessageHandler g_previousHandler = nullptr;

void RecordWarning(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    // The offscreen platform (not a real display) says what it cannot do: not the program's fault.
    const bool platformNote = text.startsWith(QStringLiteral("This plugin does not support"));
    if ((type == QtWarningMsg || type == QtCriticalMsg || type == QtFatalMsg) && !platformNote) {
        std::lock_guard<std::mutex> lock(g_warningMutex);
        g_warnings << text;
    }
    if (g_previousHandler)
        g_previousHandler(type, context, text);
}
} // namespace

namespace quvtest {
ToolkitWarnings::ToolkitWarnings()
{
    {
        std::lock_guard<std::mutex> lock(g_warningMutex);
        g_warnings.clear();
    }
    g_previousHandler = qInstallMessageHandler(RecordWarning);
}

ToolkitWarnings::~ToolkitWarnings()
{
    qInstallMessageHandler(g_previousHandler);
    g_previousHandler = nullptr;
}

QStringList ToolkitWarnings::Texts() const
{
    std::lock_guard<std::mutex> lock(g_warningMutex);
    return g_warnings;
}
} // namespace quvtest

namespace {

// The rights of root that pass over owners and permission bits, in the calling thread's effective
// set: lowered or raised again (they stay in the permitted set).
constexpr int kOverridingRights[] = {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER};

bool SetOverridingRights(bool on)
{
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2] = {};
    if (syscall(SYS_capget, &header, data) != 0)
        return false;
    for (int right : kOverridingRights) {
        const unsigned bit = 1u << (right % 32);
        if (on)
            data[right / 32].effective |= bit & data[right / 32].permitted;
        else
            data[right / 32].effective &= ~bit;
    }
    // The raw call changes the calling thread only.
    return syscall(SYS_capset, &header, data) == 0;
}

} // namespace

namespace quvtest {

ForeignFolder::ForeignFolder(const QString& folder, unsigned mode, bool files) : folder_(folder)
{
    const QByteArray path = QFile::encodeName(folder);
    struct stat st {};
    if (::lstat(path.constData(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        ADD_FAILURE() << "no folder " << folder.toStdString();
        return;
    }
    uid_ = st.st_uid;
    gid_ = st.st_gid;
    mode_ = st.st_mode & 07777;
    for (const QString& name : files ? QDir(folder).entryList(QDir::Files | QDir::Hidden) : QStringList()) {
        const QByteArray file = QFile::encodeName(folder + QLatin1Char('/') + name);
        struct stat f {};
        if (::lstat(file.constData(), &f) != 0 || !S_ISREG(f.st_mode))
            continue;
        const bool given = ::geteuid() == 0 ? ::chown(file.constData(), 65534, 65534) == 0
                                            : ::chmod(file.constData(), f.st_mode & 07555) == 0;
        if (given)
            files_.push_back({file, f.st_uid, f.st_gid, f.st_mode & 07777u});
    }
    if (::geteuid() == 0) {
        owned_ = ::chown(path.constData(), 65534, 65534) == 0;
        ::chmod(path.constData(), mode);
        lowered_ = SetOverridingRights(false);
    } else {
        // The caller owns the folder: everyone gets the rights the mode gives others.
        ::chmod(path.constData(), (mode & 07) * 0111);
    }
}

ForeignFolder::~ForeignFolder()
{
    if (lowered_)
        SetOverridingRights(true);
    const QByteArray path = QFile::encodeName(folder_);
    if (owned_)
        ::chown(path.constData(), uid_, gid_);
    ::chmod(path.constData(), mode_);
    for (const File& file : files_) {
        if (::geteuid() == 0)
            ::chown(file.path.constData(), file.uid, file.gid);
        ::chmod(file.path.constData(), file.mode);
    }
}

UnlistableFolder::UnlistableFolder(const QString& folder) : ForeignFolder(folder, 0700)
{
    EXPECT_TRUE(Barred()) << folder.toStdString();
}

bool UnlistableFolder::Barred() const
{
    DIR* dir = ::opendir(QFile::encodeName(folder_).constData());
    if (dir)
        ::closedir(dir);
    return !dir;
}

ReadOnlyFolder::ReadOnlyFolder(const QString& folder) : ForeignFolder(folder, 0555, true)
{
    EXPECT_TRUE(Barred()) << folder.toStdString();
}

bool ReadOnlyFolder::Barred() const
{
    const QByteArray probe = QFile::encodeName(folder_ + QStringLiteral("/.write-probe"));
    const int fd = ::open(probe.constData(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    if (fd < 0)
        return errno == EACCES;
    ::close(fd);
    ::unlink(probe.constData());
    return false;
}

void RunAsUser(unsigned uid, unsigned gid, const std::vector<unsigned>& groups, const std::function<void()>& work)
{
    std::thread thread([&] {
        const std::vector<gid_t> list(groups.begin(), groups.end());
        if (syscall(SYS_setgroups, list.size(), list.data()) != 0 || syscall(SYS_setresgid, gid, gid, gid) != 0
            || syscall(SYS_setresuid, uid, uid, uid) != 0) {
            ADD_FAILURE() << "cannot become user " << uid << ": " << std::strerror(errno);
            return;
        }
        work();
    });
    thread.join();
}

namespace {

rlimit g_fileSizes{};
struct sigaction g_fileSizeSignal {};

void LimitFileSizesOnceTheFileChanges(WriterStep step)
{
    if (step != WriterStep::RoomTaken)
        return;
    const rlimit limit{1, g_fileSizes.rlim_max};
    ::setrlimit(RLIMIT_FSIZE, &limit);
}

} // namespace

CutShortWritesIntoFiles::CutShortWritesIntoFiles()
{
    ::getrlimit(RLIMIT_FSIZE, &g_fileSizes);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGXFSZ, &ignore, &g_fileSizeSignal);
    SetWriterStepHookForTest(LimitFileSizesOnceTheFileChanges);
}

CutShortWritesIntoFiles::~CutShortWritesIntoFiles()
{
    SetWriterStepHookForTest(nullptr);
    ::setrlimit(RLIMIT_FSIZE, &g_fileSizes);
    ::sigaction(SIGXFSZ, &g_fileSizeSignal, nullptr);
}

QStringList WriterFilesIn(const QString& folder)
{
    QStringList found;
    for (const QString& name : QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System))
        if (IsWriterTempName(name))
            found << folder + QLatin1Char('/') + name;
    return found;
}

bool EnterOwnMountNamespace(QString* why)
{
    // Once per thread: its own namespace, whose mounts do not reach the others.
    thread_local bool ownNamespace = false;
    if (ownNamespace)
        return true;
    if (::unshare(CLONE_NEWNS) != 0) {
        *why = QStringLiteral("no mount namespace of its own: ") + QString::fromLocal8Bit(std::strerror(errno));
        if (!g_noMountRights.isEmpty())
            *why += QStringLiteral(" (") + g_noMountRights + QLatin1Char(')');
        return false;
    }
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        *why = QStringLiteral("mounts stay shared: ") + QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    ownNamespace = true;
    return true;
}

RemountedFolder::RemountedFolder(const QString& folder, unsigned long flags, const char* what) : folder_(folder)
{
    const QByteArray path = QFile::encodeName(folder);
    if (!EnterOwnMountNamespace(&why_))
        return;
    if (::mount(path.constData(), path.constData(), nullptr, MS_BIND, nullptr) != 0) {
        why_ = QStringLiteral("no bind mount: ") + QString::fromLocal8Bit(std::strerror(errno));
        return;
    }
    mounted_ = true;
    if (::mount(nullptr, path.constData(), nullptr, MS_BIND | MS_REMOUNT | flags, nullptr) != 0) {
        why_ = QStringLiteral("no %1 remount: %2").arg(QLatin1String(what), QString::fromLocal8Bit(std::strerror(errno)));
        ::umount2(path.constData(), MNT_DETACH);
        mounted_ = false;
    }
}

RemountedFolder::~RemountedFolder()
{
    if (mounted_)
        ::umount2(QFile::encodeName(folder_).constData(), MNT_DETACH);
}

ReadOnlyMount::ReadOnlyMount(const QString& folder) : RemountedFolder(folder, MS_RDONLY, "read-only") {}

LinkRefusingMount::LinkRefusingMount(const QString& folder) : RemountedFolder(folder, MS_NOSYMFOLLOW, "nosymfollow") {}

} // namespace quvtest
