// Entry point of every test program: a private world per process, then GoogleTest.
#include "ModalGuard.h"
#include "QuvTest.h"
#include "TestWorld.h"

#include "core/MessageBox.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    // Before anything starts a thread: only a process of one thread may take a user namespace.
    if (!GTEST_FLAG_GET(list_tests))
        quvtest::TakeMountRightsForTheRun(GTEST_FLAG_GET(filter));

    const QString systemTemp = QDir::tempPath();
    QTemporaryDir root(systemTemp + QStringLiteral("/quvtest-XXXXXX"));
    const bool keep = !qEnvironmentVariableIsEmpty("QUV_KEEP_TEST_DIRS");
    root.setAutoRemove(!keep);
    const QString base = root.path();
    // Marked before anything is started for this process, and kept by a process of its own: whatever
    // ends this one (its end, a watchdog of a test, a crash, a kill at its time limit), nothing it
    // started outlives it (and what a keeper could not end is found by the next test process).
    if (!quvtest::OwnTestWorld(base))
        std::fprintf(stderr, "could not mark %s as this test's folder\n", qPrintable(base));
    else if (!GTEST_FLAG_GET(list_tests))
        quvtest::KeepTestWorld();
    const auto setDir = [&](const char* var, const char* sub) {
        const QString d = base + QLatin1Char('/') + QLatin1String(sub);
        QDir().mkpath(d);
        qputenv(var, d.toUtf8());
    };
    setDir("QUV_APPDIR", "app");
    setDir("HOME", "home");
    setDir("XDG_CONFIG_HOME", "home/.config");
    setDir("XDG_DATA_HOME", "home/.local/share");
    setDir("XDG_CACHE_HOME", "home/.cache");
    setDir("TMPDIR", "tmp");
    setDir("XDG_RUNTIME_DIR", "runtime");
    QFile::setPermissions(base + QStringLiteral("/runtime"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // No session bus, whatever the machine has: without an address the toolkit and the keyring
    // start one of their own under a display (dbus-launch --autolaunch) that outlives the test, and
    // with the user's own they would reach the user's keyring. A path below a device file can never
    // be made, so every connection fails at once and the keyring does not answer.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/dev/null/no-session-bus");
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The package tools the tests run are short Java runs: one collector thread and the quick
    // compiler only take half the processor time of the defaults, which a loaded machine feels.
    if (qEnvironmentVariableIsEmpty("JAVA_TOOL_OPTIONS"))
        qputenv("JAVA_TOOL_OPTIONS", "-XX:+UseSerialGC -XX:TieredStopAtLevel=1");

    quvtest::TestApplication app(argc, argv);
    // A window that nobody answers fails its test within seconds instead of holding the process
    // until its entry's time limit.
    quvtest::GuardUnansweredWindows();

    // What test processes killed before their end left (at a time limit, or by a crash): their
    // folders and the bridge servers they started.
    quvtest::RemoveLeftTestWorlds(systemTemp);

    // Code under test may start the debug bridge's server. Give it a private port, never the user's
    // default one; the bridge's processes this process started end when the tests are done, and
    // its keeper ends those that start later.
    if (qEnvironmentVariableIsEmpty("ANDROID_ADB_SERVER_PORT")) {
        if (const int port = quvtest::FreeLoopbackPort())
            qputenv("ANDROID_ADB_SERVER_PORT", QByteArray::number(port));
    }
    SetMessageBoxHook([](const QString& text, const QString& caption, unsigned type) {
        return quvtest::MessageBoxRecorder::Instance().Answer(text, caption, type);
    });
    const std::vector<std::string> strayNeeds = quvtest::NeedsOfNoTest();
    for (const std::string& name : strayNeeds)
        std::fprintf(stderr, "a need is declared for %s, which is no test of this program\n", name.c_str());
    if (!strayNeeds.empty())
        return 1;
    // A filter's every name must be a test of this program: one misspelt among others would
    // otherwise leave the run passing on the rest, testing less than it names.
    if (!GTEST_FLAG_GET(list_tests)) {
        const std::vector<std::string> unknown = quvtest::FilterPatternsOfNoTest(GTEST_FLAG_GET(filter));
        for (const std::string& pattern : unknown)
            std::fprintf(stderr, "the filter names %s, which matches no test of this program\n", pattern.c_str());
        if (!unknown.empty())
            return 1;
    }
    int rc = RUN_ALL_TESTS();
    // An entry that runs several tests in one process (on a virtual display) names here the status
    // it reports as skipped: it passes only when every test it names ran and passed. A run in which
    // some skipped and none failed ends with that status, and a run of no test at all (a filter that
    // names none) fails.
    const QByteArray skipStatus = qgetenv("QUV_TEST_SKIP_STATUS");
    const ::testing::UnitTest& unit = *::testing::UnitTest::GetInstance();
    if (rc == 0 && !skipStatus.isEmpty() && !GTEST_FLAG_GET(list_tests)) {
        if (unit.test_to_run_count() == 0) {
            std::fprintf(stderr, "no test ran: the filter names none of this program's tests\n");
            rc = 1;
        } else if (unit.skipped_test_count() > 0) {
            std::fprintf(stderr, "%d of %d tests skipped: reported as skipped\n", unit.skipped_test_count(), unit.test_to_run_count());
            rc = skipStatus.toInt();
            quvtest::NoteRootOnlySkips();
        }
    }
    quvtest::StopWorldBridgeServers();
    SetMessageBoxHook(nullptr);
    if (keep)
        quvtest::DisownTestWorld(); // kept for a look: no later test process removes it
    return rc;
}
