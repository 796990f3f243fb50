// Processes over POSIX and /proc: starting a program with an argument list (never through a shell),
// waiting with a time-out, ending, listing, and reading another process's program path and arguments.
//  - SpawnProcess: the program is looked up on PATH when it holds no "/". Each of the three standard
//    streams is kInherit (the parent's), kNull (/dev/null) or a file descriptor of the caller. Returns the
//    child's pid, or -1 with errno-style *error when the program could not be started. With workDir the
//    child starts in that folder (this process's own current folder never changes). With environment
//    ("NAME=value" entries) the child gets exactly those variables instead of this process's.
//  - WaitForChild: waits up to timeoutMs (-1: no limit), or until the stop token is set, for a child of
//    this process and collects it;
//    true when it ended, with the exit code in *exitCode (128 + signal when a signal ended it).
//  - ReapInBackground: a child left running is collected by a worker when it ends (or left to the
//    system when the program ends first).
//  - EndProcess: sends SIGKILL; true when the signal was delivered.
//  - WalkProcesses: visits every process visible in /proc, by ascending pid, until the visitor returns false;
//    the visitor reads what it needs about a process through the Process... functions, each of which gives
//    an empty answer when the process is gone or may not be inspected.
//  - ListProcesses: every process visible in /proc, by ascending pid, with the file name of its program.
#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <stop_token>
#include <sys/types.h>
#include <vector>

namespace proc {

inline constexpr int kInherit = -2;
inline constexpr int kNull = -1;

pid_t SpawnProcess(const QString& program, const QStringList& args, int stdinFd, int stdoutFd, int stderrFd,
                   int* error = nullptr, const QString& workDir = QString(),
                   const QStringList* environment = nullptr);
bool WaitForChild(pid_t pid, int timeoutMs, int* exitCode = nullptr, const std::stop_token& stop = {});
void ReapInBackground(pid_t pid);
bool EndProcess(pid_t pid);

void WalkProcesses(const std::function<bool(pid_t)>& visit);

struct ProcessEntry {
    pid_t pid;
    QString name; // file name of the program, without folder
};
std::vector<ProcessEntry> ListProcesses();

// Full path of the process's program; empty when the process is gone or may not be inspected.
QString ProcessExePath(pid_t pid);
// The process's argument vector (argv[0] first); empty when unreadable.
QStringList ProcessArguments(pid_t pid);
// The kernel's name of the process (its program's file name, cut to 15 bytes).
QString ProcessCommandName(pid_t pid);
// The file name of the process's program: from its executable, else its first argument, else the
// kernel's name.
QString ProcessProgramName(pid_t pid);
// The user the process runs as.
std::optional<uid_t> ProcessOwner(pid_t pid);
// Where the process's open descriptors lead ("/path/of/file", "socket:[INODE]", "pipe:[INODE]" ...).
QStringList ProcessOpenFiles(pid_t pid);

} // namespace proc
