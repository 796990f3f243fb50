#include "app/AppWiring.h"
#include "app/TerminateSignals.h"
#include "core/DialogRun.h"
#include "core/QDApp.h"
#include "platform/Workers.h"

#include <cstdio>
#include <cstring>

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
    const int code = ProgramEndBegun() ? 0 : app.exec();
    return FinishProgram(app.ExitInstance(code), kWorkerJoinLimitMs);
}
