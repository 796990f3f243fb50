// Running tools and finding processes. Programs are started with an argument list, never through a shell;
// a program without "/" is looked up on PATH. Every function may be called from any thread.
//  - RunAndCapture: runs the program with standard output and standard error joined, standard input
//    inherited, and returns what it wrote: the bytes up to the first NUL, at most capacity - 1 of them
//    (capacity <= 0: no limit), decoded as UTF-8 (as the system code page GBK when not valid UTF-8).
//    Reading ends when the output closes or the program has ended; a program still running when the
//    time-out (0: 30,000 ms) passes is killed and what it wrote so far is returned. `result`, when given,
//    says whether it started, whether it timed out and its exit code (-1 when killed or unknown).
//    The calling thread's stop token ends the program at once, as a time-out does.
//  - RunAndWait: runs the program without standard streams and waits up to timeoutMs (less when the
//    calling thread's stop token is set); true when it ended in time; false when it could not start or
//    still runs (it is left running).
//  - GetProcessIdByName: pid of the first process (lowest pid) whose program file name equals `name`
//    exactly, case included; 0 when none. GetProcessPath: full path of a process's program, empty when
//    unknown. KillProcess: ends a process at once (SIGKILL).
//  - GetProcessArguments / GetProcessCommandLine64: the argument vector of any process, or the arguments
//    joined by single spaces (arguments holding blanks are quoted with ""); false/empty when unreadable.
#pragma once

#include "platform/Workers.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <stop_token>
#include <sys/types.h>

struct CaptureResult {
    bool started = false;
    bool timedOut = false;
    bool stopped = false; // the stop token ended the program
    int startError = 0;   // errno-style reason when it did not start
    int exitCode = -1;
};

// How RunTool runs a program. The stop token (the calling thread's unless given) ends the program
// at once when it is set, like a time-out, and RunTool returns what it has.
struct ToolOptions {
    int timeoutMs = 30000;    // the program is killed when it still runs after this
    qsizetype limit = -1;     // bytes of output kept (<0: all)
    bool capture = true;      // false: output goes to /dev/null and nothing is read
    bool stopAtNul = false;   // keep only the bytes before the first NUL
    bool nullInput = false;   // standard input from /dev/null instead of this process's
    QString workDir;          // the folder the program starts in (empty: this process's)
    QStringList environment;  // "NAME=value" entries the program gets instead of this process's (empty: inherited)
    std::stop_token stop = CurrentStopToken();
};
// Runs the program with standard output and standard error joined and returns the raw bytes.
QByteArray RunTool(const QString& program, const QStringList& args, const ToolOptions& how, CaptureResult* result = nullptr);

QString RunAndCapture(const QString& program, const QStringList& args, int capacity, int timeoutMs,
                      CaptureResult* result = nullptr);
bool RunAndWait(const QString& program, const QStringList& args, int timeoutMs = 60000);

pid_t GetProcessIdByName(const QString& name);
QString GetProcessPath(pid_t pid);
bool KillProcess(pid_t pid);
QStringList GetProcessArguments(pid_t pid);
bool GetProcessCommandLine64(pid_t pid, QString& commandLine);
