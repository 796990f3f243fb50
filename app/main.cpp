#include "app/AppWiring.h"
#include "core/QDApp.h"
#include "platform/Workers.h"

#include <QSocketNotifier>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {
int g_signalPipe[2] = {-1, -1};

void OnTerminateSignal(int)
{
    const char c = 1;
    [[maybe_unused]] const ssize_t n = write(g_signalPipe[1], &c, 1);
}

bool g_terminateRequested = false;

// SIGTERM and SIGINT (logout, Ctrl+C in a terminal) end every running event loop, so that
// shut-down runs and the shared debugger block is removed. A signal that arrives while start-up
// shows a dialog (the first-run welcome) closes that dialog, and the main loop is then not entered.
void QuitOnTerminateSignals(CQDApp& app)
{
    if (pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    auto* notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [] {
        char c;
        while (read(g_signalPipe[0], &c, 1) > 0) {
        }
        g_terminateRequested = true;
        QCoreApplication::exit(0);
    });
    struct sigaction sa {};
    sa.sa_handler = OnTerminateSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
}
} // namespace

int main(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("Quv %s\n", QUV_VERSION);
            return 0;
        }
    }
    CQDApp app(argc, argv);
    QuitOnTerminateSignals(app);
    CQDApp::EndCleanlyOnDisplayLoss();
    WireApplication(app);
    // Returning from main destroys the frame and the static objects: every worker is stopped and
    // joined first (shut-down has set their tokens, so their blocking calls have returned).
    if (!app.InitInstance())
        return FinishProgram(app.ExitInstance(1), kWorkerJoinLimitMs);
    const int code = g_terminateRequested ? 0 : app.exec();
    return FinishProgram(app.ExitInstance(code), kWorkerJoinLimitMs);
}
