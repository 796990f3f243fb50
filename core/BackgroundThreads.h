// The program's worker threads that shut-down does not join. While one of them still runs, the
// program must not return from main: the static objects they use would be destroyed under them.
// Each such body holds a BackgroundThreadToken while it runs; main waits a short while for the
// count to reach zero and otherwise ends the process at once, as a process end ends its threads.
#pragma once

#include <functional>

class BackgroundThreadToken {
public:
    BackgroundThreadToken();
    ~BackgroundThreadToken();
    BackgroundThreadToken(const BackgroundThreadToken&) = delete;
    BackgroundThreadToken& operator=(const BackgroundThreadToken&) = delete;
};

// Starts body on a detached thread that holds a token from before it starts until the body
// returns, so shut-down cannot miss it. The body must not use objects that may die before it.
void StartBackgroundThread(std::function<void()> body);

// Bodies that hold a token right now.
int RunningBackgroundThreads();
// Waits up to timeoutMs for every token to be released; true when none is left.
bool WaitForBackgroundThreads(int timeoutMs);
// Ends the program with the exit code: by returning when no background thread runs any more,
// else at once, without destroying static objects (buffered output is flushed first).
int FinishProgram(int exitCode, int waitMs);
