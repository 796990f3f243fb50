#include "core/ProjectFile.h"
#include "core/ProjectState.h"

#include <QString>
#include <atomic>
#include <string>
#include <gtest/gtest.h>
#include <thread>

namespace {

// Project N: every folder names it, so a mixed read shows.
void Switch(int n)
{
    const QString f = QStringLiteral("/p%1").arg(n);
    SetCurrentProject(f, QString::number(n), f + "/x.quvproj", f + "/x", f + "/x/x.t", "x.t", f + "/x/main.twin",
                      f + "/生成", f + "/编译", n % 2);
}

bool Consistent(const ProjectSnapshot& p)
{
    const QString f = "/p" + p.projectName;
    return p.projectFolder == f && p.projectFile == f + "/x.quvproj" && p.projectDir == f + "/x"
           && p.startFilePath == f + "/x/x.t" && p.mainTwinPath == f + "/x/main.twin" && p.buildDir == f + "/生成"
           && p.compileDir == f + "/编译" && p.language == p.projectName.toInt() % 2;
}

} // namespace

// A worker changes a value of the open project (as the package values are loaded) while the
// interface thread switches projects: neither loses the other's change, and no read mixes projects.
TEST(ProjectState, UpdatesAndSwitchesFromTwoThreadsLoseNothing)
{
    constexpr int kUpdates = 3000;
    constexpr int kSwitches = 3000;
    Switch(0);
    UpdateCurrentProject([](ProjectSnapshot& p) { p.apkVersion = "0"; });

    std::atomic<int> mixed{0};
    std::thread worker([&] {
        for (int i = 0; i < kUpdates; ++i) {
            UpdateCurrentProject([](ProjectSnapshot& p) { p.apkVersion = QString::number(p.apkVersion.toInt() + 1); });
            if (!Consistent(*CurrentProject()))
                ++mixed;
        }
    });
    for (int n = 1; n <= kSwitches; ++n) {
        Switch(n);
        if (!Consistent(*CurrentProject()))
            ++mixed;
    }
    worker.join();

    const std::shared_ptr<const ProjectSnapshot> last = CurrentProject();
    EXPECT_EQ(mixed.load(), 0);
    EXPECT_EQ(last->projectName.toStdString(), std::to_string(kSwitches)) << "a worker's update brought back an older project";
    EXPECT_EQ(last->apkVersion.toStdString(), std::to_string(kUpdates)) << "a switch dropped a worker's update";
    // The accessors read the same snapshot.
    EXPECT_EQ(g_strBuildDir.get(), last->buildDir);
    EXPECT_TRUE(g_bProjectLoaded);
}

// A switch by names and folders leaves the platform and the package values as they were (they are
// loaded from the project file afterwards).
TEST(ProjectState, SwitchKeepsPlatformAndPackageValues)
{
    UpdateCurrentProject([](ProjectSnapshot& p) {
        p.platform = 1;
        p.packageName = "com.quv.kept";
    });
    Switch(7);
    EXPECT_EQ(g_nPlatform.load(), 1);
    EXPECT_EQ(g_strPackageName.get(), "com.quv.kept");
    EXPECT_EQ(g_strProjectDir.get(), "/p7/x");
}
