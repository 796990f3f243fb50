// Shared test support. Every test case runs in its own process (CTest runs them one by one), and
// TestMain gives that process a private world before any test code runs:
//  - QUV_APPDIR: an empty program folder of its own (TestAppDir()),
//  - HOME, XDG_CONFIG_HOME, XDG_DATA_HOME, XDG_CACHE_HOME, TMPDIR: private folders,
//  - a QApplication on the offscreen platform,
//  - message boxes answered by the MessageBoxRecorder below (IDOK / IDCANCEL unless told),
//  - a guard that fails a test whose window nobody answers, within seconds (ModalGuard.h).
#pragma once

#include "platform/WriteResult.h"

#include <QString>
#include <QWidget>
#include <QStringList>
#include <deque>
#include <iosfwd>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

class QDialog;
class QFileDialog;
class QTimer;

// How a test's failure shows a write's result: its error, its words and the copy it kept.
void PrintTo(const WriteResult& result, std::ostream* out);

namespace quvtest {

// The private program folder of this test process (exists, empty at start).
QString TestAppDir();
// A private scratch folder of this test process.
QString TestTempDir();
// The source tree, and the data files of the program folder as the sources hold them.
QString SourceDir();
QString SourceAppDir();
// The build's program folder: read only its executables from it, never its data files, which running
// the program there by hand changes (settings file, backup folders, downloads).
QString BuildAppDir();
// Fills TestAppDir() as a fresh install: the data files copied from SourceAppDir(), the built executables
// linked from BuildAppDir() (not the benchmark programs, which no installation holds).
void SeedTestAppDir();

// Reads and writes whole files as bytes.
std::string ReadFileBytes(const QString& path);
void WriteFileBytes(const QString& path, const std::string& bytes);
// The target of a symbolic link as the link holds it (`..` and all); empty for anything else.
std::string LinkText(const QString& path);
// What the folders hold, to compare before and after (not recursive): one line per entry, by path;
// a regular file with its bytes, a symbolic link by its target and the size and modification time
// of what it points to (a seeded program folder links the built programs, hundreds of megabytes),
// a folder by its kind.
std::string FolderListing(const QStringList& folders);
// The limit of a wait for something that follows at once when the code is right (a stopped
// transfer ending, a thread joining): generous, so that a loaded machine never reaches it, and far
// below the minute and more that the hangs the tests set up last (a download gives up after a
// minute without data). Tests wait for events, never time.
inline constexpr int kEventLimitMs = 30000;
// The limit of a wait for work that takes time of its own (a process started, a compile, a tool
// run, an install, a script run on a phone): far above what that work takes on a loaded machine,
// where a sanitizer build beside other builds takes a minute for what takes seconds on an idle one.
// It bounds only the time of a test that fails.
inline constexpr int kWorkLimitMs = 120000;
// Polls the condition while processing events (deferred deletions included) until it holds (true)
// or the time is up (false).
bool WaitUntil(const std::function<bool()>& condition, int timeoutMs);
// Whether `program` is found on PATH.
bool HasTool(const char* program);
// What a test needs of the machine that the offscreen platform cannot give (a real X display, a
// window manager, a tool), declared beside the test with QUV_TEST_NEEDS below. A fixture whose
// tests declare needs starts its SetUp with QUV_SKIP_UNMET_NEEDS(): a copy of such a test that can
// only skip (the offscreen one) then skips before the fixture starts anything.
bool DeclareTestNeed(const char* suite, const char* test, const char* why, bool (*met)());
// Why the running test cannot run here (the reason of the first of its needs that is not met);
// empty when it can.
std::string UnmetTestNeed();
// The declared needs (and mounts) that name no test of this program ("Suite.Name" each): a
// misspelt name would leave its test setting everything up before it skips, or running without
// its rights, and TestMain fails the run instead.
std::vector<std::string> NeedsOfNoTest();
// The patterns of the run's test filter (--gtest_filter, its positive part) that match no test of
// this program: a misspelt name in an entry's filter would leave the entry passing on the rest, so
// TestMain fails the run instead.
std::vector<std::string> FilterPatternsOfNoTest(const std::string& filter);
// A TCP port free on 127.0.0.1 now that no other test process is handed while this one lives:
// taken below the kernel's range for outgoing connections (which may take a port of that range at
// any moment once its listener is closed) and reserved under an abstract socket name.
int FreeLoopbackPort();
// The first of `count` consecutive such ports, all reserved for this process; 0 when there is no
// such run.
int FreeLoopbackPorts(int count);
// An answer armed for the next modal dialog, for as long as it lives: keep it for the step whose
// command opens the dialog. When it goes at the step's end, an answer whose dialog never came (a
// command that stopped before its dialog) is disarmed with it, and so never answers a later dialog
// of another step. (A test that drops it at once fails to build: see CMakeLists.txt.)
class [[nodiscard]] ModalAnswer {
public:
    ModalAnswer(std::function<void(QDialog*)> act, std::function<bool(const QDialog*)> which);
    ModalAnswer(ModalAnswer&&) noexcept;
    ModalAnswer& operator=(ModalAnswer&&) = delete;
    ~ModalAnswer();

private:
    std::unique_ptr<QTimer> timer_;
};
// Runs `act` on the next modal dialog once it is up (the next one for which `which` holds, when
// given), while the answer it returns lives; a dialog that `act` leaves open is a failure and is
// closed, so that the test does not hang.
ModalAnswer OnNextModal(std::function<void(QDialog*)> act, std::function<bool(const QDialog*)> which = {});
// Answers a file dialog of the toolkit's own (not the desktop's) that is up with `path`, as a user
// does who types the whole path into its name field, and accepts it; a failure when the dialog then
// does not hold `path` as its choice. (selectFile() leaves the name field as it is once the field has
// the focus, which it gets when the dialog's window becomes active, and the dialog then answers with
// the folder it shows: the answer would depend on how soon that happened.)
void ChooseInFileDialog(QFileDialog* dialog, const QString& path);
// Copies a program found on PATH to `path` (owner may read, write and run it); false on failure.
bool CopyProgram(const QString& program, const QString& path);
// The bytes of a UTF-16LE text file with byte-order mark holding `text`.
std::string Utf16LeWithBom(const QString& text);
// Replaces the text of the item editor open in a view (a label or value being edited) with
// `text`, presses Enter and lets the view take the edit; false when no editor is open. Characters
// outside ASCII arrive as one input text, as an input method gives them.
bool TypeIntoItemEditor(QWidget* view, const QString& text);

// Runs `call` on this thread while a guard waits beside it. When the call has not returned after
// five seconds, the guard keeps opening the named pipe `pipe` for writing without waiting and
// closes it again until the call returns: such an open succeeds only while the pipe is open for
// reading, and then lets a reader waiting in its open or read go on to an empty read, so that a
// test of a missing mend fails instead of hanging. False when an open of the guard's succeeded,
// that is when the call held the pipe open for reading. How long the call takes decides nothing:
// on a loaded machine a slow call that leaves the pipe alone still passes.
bool ReturnsWithoutAWriter(const QString& pipe, const std::function<void()>& call);
// Entries that are not regular files, made in `folder`: a named pipe (always first), a folder and
// a socket, each named by its kind ("pipe.txt", "folder.txt", "socket.txt").
QStringList MakeNonRegularFiles(const QString& folder);

// Records every message box and answers from a queue (default: IDOK for MB_OK, IDCANCEL otherwise).
struct MessageBoxCall {
    QString text;
    QString caption;
    unsigned type;
};
class MessageBoxRecorder {
public:
    static MessageBoxRecorder& Instance();
    // The answer to the next box; `whileUp` (when given) runs while that box is up, before it is
    // answered, as what another program does meanwhile.
    void QueueAnswer(int answer, std::function<void()> whileUp = {});
    std::vector<MessageBoxCall> Calls();
    // The texts of the recorded boxes, in order.
    QStringList Texts();
    void Clear();
    int Answer(const QString& text, const QString& caption, unsigned type);

private:
    std::mutex mutex_;
    std::deque<std::pair<int, std::function<void()>>> answers_;
    std::vector<MessageBoxCall> calls_;
};

// Collects the toolkit's warnings (and worse) while it lives, from every thread; the previous
// handler still receives them.
class ToolkitWarnings {
public:
    ToolkitWarnings();
    ~ToolkitWarnings();
    ToolkitWarnings(const ToolkitWarnings&) = delete;
    ToolkitWarnings& operator=(const ToolkitWarnings&) = delete;
    QStringList Texts() const;
};

// A folder of another user while the object lives: it goes to another owner with `mode`, and when
// the tests run as root the calling thread lays down the rights that pass over owners and
// permission bits (threads it starts meanwhile inherit that; other threads keep theirs). With
// `files`, the regular files in it become the other user's too (without root: they lose their write
// bits). The owners, the modes and the rights come back when the object goes.
class ForeignFolder {
public:
    ForeignFolder(const QString& folder, unsigned mode, bool files = false);
    ~ForeignFolder();
    ForeignFolder(const ForeignFolder&) = delete;
    ForeignFolder& operator=(const ForeignFolder&) = delete;

protected:
    QString folder_;

private:
    unsigned uid_ = 0, gid_ = 0, mode_ = 0;
    struct File {
        QByteArray path;
        unsigned uid, gid, mode;
    };
    std::vector<File> files_; // given to the other user, as they were
    bool owned_ = false;   // the owner was changed
    bool lowered_ = false; // the thread's rights were lowered
};

// A folder that the calling thread cannot list (nor change the mode of), as a folder of another
// user without rights for others is.
class UnlistableFolder : public ForeignFolder {
public:
    explicit UnlistableFolder(const QString& folder);
    // Listing the folder fails now.
    bool Barred() const;
};

// A folder that the calling thread can list and read but not change (no file made, replaced or
// removed in it: EACCES), nor the files in it (another user's, which it may read), as a read-only
// project folder is.
class ReadOnlyFolder : public ForeignFolder {
public:
    explicit ReadOnlyFolder(const QString& folder);
    // Making a file in the folder fails now.
    bool Barred() const;
};

// Runs `work` on a thread of its own as another user: that thread alone takes the user, group and
// supplementary groups (through the raw system calls; the C library's change every thread) and so
// none of root's rights. Returns when `work` is done.
void RunAsUser(unsigned uid, unsigned gid, const std::vector<unsigned>& groups, const std::function<void()>& work);

// While the object lives, a write that goes into a file itself (see AtomicFile: here, a file with a
// second name) is cut short once the file began to change: from that step on, this process may
// write no file past its first byte (the system's limit of file sizes; the signal that a write past
// it sends is ignored meanwhile). The limit and the signal's handling come back when it goes: keep
// it for the one step that writes.
class CutShortWritesIntoFiles {
public:
    CutShortWritesIntoFiles();
    ~CutShortWritesIntoFiles();
    CutShortWritesIntoFiles(const CutShortWritesIntoFiles&) = delete;
    CutShortWritesIntoFiles& operator=(const CutShortWritesIntoFiles&) = delete;
};
// The writer's temporary files and kept copies in the folder (hidden, see IsWriterTempName), with
// their folder.
QStringList WriterFilesIn(const QString& folder);

// Gives the calling thread a mount namespace of its own (once; threads and processes it starts
// afterwards share it), so that its mounts reach no one else and go with the process at the latest.
// False, with the reason in `why`, where that is not allowed (it needs root's right to make mounts,
// which a test declared with QUV_TEST_MAKES_MOUNTS also has when another user runs it).
bool EnterOwnMountNamespace(QString* why);
// Whether the tests run as root; the words that begin a skip for that reason (QUV_SKIP_UNLESS_ROOT).
bool RunsAsRoot();
inline constexpr char kRootOnlySkip[] = "only root may run this test: ";
// When every test of the run that skipped did so because only root may run it, writes their names
// and reasons to the file that QUV_ROOT_ONLY_SKIPS names, if it names one (scripts/virtual-display.sh
// then lets the run skip where every test must run).
void NoteRootOnlySkips();
// Declares that the test `suite.test` makes mounts (QUV_TEST_MAKES_MOUNTS below).
bool DeclareTestMakesMounts(const char* suite, const char* test);
// Called by TestMain first, while the process has one thread: when another user than root runs a
// test that makes mounts (the filter selects one), the process takes a user namespace of its own
// (as unshare -U does) with a mount namespace of its own, in which it keeps its user and group and,
// of the rights that the namespace gives, only the one to make mounts: files are reached with the
// user's rights alone. Where that is refused, EnterOwnMountNamespace says why.
void TakeMountRightsForTheRun(const std::string& filter);

// A folder mounted over itself with the mount flags given while the object lives, in a mount
// namespace of the calling thread's own (threads it starts meanwhile share it; the rest of the machine
// never sees the mount, and it goes with the process at the latest). The folder holds what it held.
// Needs the right to make mounts (root): Why() says what stood in the way.
class RemountedFolder {
public:
    RemountedFolder(const QString& folder, unsigned long flags, const char* what);
    ~RemountedFolder();
    RemountedFolder(const RemountedFolder&) = delete;
    RemountedFolder& operator=(const RemountedFolder&) = delete;
    bool Mounted() const { return mounted_; }
    QString Why() const { return why_; }

private:
    QString folder_;
    QString why_;
    bool mounted_ = false;
};

// A folder on a read-only mount: writes in it fail with EROFS.
class ReadOnlyMount : public RemountedFolder {
public:
    explicit ReadOnlyMount(const QString& folder);
};

// A folder on a mount that follows no links: the system refuses every link in it (ELOOP), at the end
// of a path and on the way, wherever the link leads; a path through the folder itself is followed.
class LinkRefusingMount : public RemountedFolder {
public:
    explicit LinkRefusingMount(const QString& folder);
};

// Accepts connections on 127.0.0.1 and never answers: requests hang until their caller gives up.
class SilentServer {
public:
    SilentServer();
    ~SilentServer();
    SilentServer(const SilentServer&) = delete;
    SilentServer& operator=(const SilentServer&) = delete;
    int Port() const { return port_; }
    std::string Url(const char* path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
    // Takes n connections (each caller has then sent its request, or is about to).
    bool Accept(int n);

private:
    int fd_ = -1;
    int port_ = 0;
    std::vector<int> accepted_;
};

} // namespace quvtest

// Declares that the test `suite.test` runs only where `met` (a function or a lambda without
// captures, asked when the test starts) holds; `why` says what it needs.
#define QUV_TEST_NEEDS(suite, test, why, ...)                                                                \
    [[maybe_unused]] static const bool quv_test_needs_##suite##_##test =                                     \
        ::quvtest::DeclareTestNeed(#suite, #test, why, __VA_ARGS__)

// Declares that the test `suite.test` makes mounts: another user than root runs it with the right
// to make them (TakeMountRightsForTheRun).
#define QUV_TEST_MAKES_MOUNTS(suite, test)                                                                   \
    [[maybe_unused]] static const bool quv_test_mounts_##suite##_##test =                                    \
        ::quvtest::DeclareTestMakesMounts(#suite, #test)

// Skips the running test, saying why, when a need declared for it is not met (first in a SetUp).
#define QUV_SKIP_UNMET_NEEDS()                                                                               \
    do {                                                                                                      \
        const std::string quv_unmet_need_ = ::quvtest::UnmetTestNeed();                                       \
        if (!quv_unmet_need_.empty())                                                                         \
            GTEST_SKIP() << quv_unmet_need_;                                                                  \
    } while (false)

// Skips the running test, saying why, when the tests do not run as root: for what only root may do
// (give a file to another user, write as another user). A run on a virtual display whose only
// skips are such skips is reported skipped with their reasons also where every test must run
// (NoteRootOnlySkips).
#define QUV_SKIP_UNLESS_ROOT(why)                                                                            \
    do {                                                                                                      \
        if (!::quvtest::RunsAsRoot())                                                                         \
            GTEST_SKIP() << ::quvtest::kRootOnlySkip << (why);                                                \
    } while (false)

// Skips the running test (from its body or SetUp), naming the tool, when `program` is not on PATH.
#define QUV_SKIP_WITHOUT_TOOL(program)                                                                       \
    do {                                                                                                      \
        if (!::quvtest::HasTool(program))                                                                     \
            GTEST_SKIP() << (program) << " is not installed";                                                 \
    } while (false)
