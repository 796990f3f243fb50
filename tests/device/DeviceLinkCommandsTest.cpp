// Bridge commands and the device scan against recorded bridge output: which command lines run, in
// which order, and what the link decides from the answers.
#include "QuvTest.h"
#include "device/AdbRunner.h"
#include "device/DeviceDiscovery.h"
#include "device/DeviceGlobals.h"
#include "device/DeviceProtocol.h"
#include "platform/Workers.h"

#include <gtest/gtest.h>
#include <QMap>
#include <QScopeGuard>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

using quvtest::MessageBoxRecorder;

namespace {

// Answers bridge runs from a table keyed by the joined arguments and records every run.
class FakeBridge {
public:
    FakeBridge()
    {
        SetAdbExecutor([this](const QStringList& args, int limit, int, bool capture) -> BridgeAnswer {
            const QString line = args.join(u' ');
            runs.push_back(line);
            // A failing command does nothing and ends with an error.
            if (failing.contains(line))
                return {capture ? QByteArray("adb: error: protocol fault (couldn't read status): Connection reset by peer\n") : QByteArray(), false};
            QByteArray out = answers.value(line);
            // "-s SERIAL forward tcp:L tcp:D" is kept, unless an answer of its own says otherwise;
            // "-s SERIAL forward --remove tcp:L" removes the forward of L; "forward --list" shows
            // what was kept.
            const bool forward = args.size() == 5 && args[0] == u"-s" && args[2] == u"forward";
            if (forward && args[3] == u"--remove")
                forwards.removeIf([&args](const QString& f) { return f.section(u' ', 1, 1) == args[4]; });
            else if (forward && !answers.contains(line))
                forwards << QStringLiteral("%1 %2 %3").arg(args[1], args[3], args[4]);
            if (line == u"forward --list") {
                out = forwards.join(u'\n').toUtf8() + (forwards.isEmpty() ? "" : "\n");
                if (afterList)
                    std::exchange(afterList, {})();
            }
            return capture ? out.left(std::max(0, limit - 1)) : QByteArray();
        });
        SetCurrentDevice(QString());
        SetDeviceList({});
        g_nAppCommandPort = 12580;
        g_nAppHeartbeatPort = 12581;
        MessageBoxRecorder::Instance().Clear();
    }
    ~FakeBridge() { SetAdbExecutor({}); }

    // The answers of one device to the scan's property and package queries.
    void Device(const QString& serial, const QByteArray& brand, const QByteArray& model, const QByteArray& release,
                const QByteArray& dumpsys = "Dexopt state:\n")
    {
        const QString s = QStringLiteral("-s ") + serial + QStringLiteral(" shell ");
        answers[s + QStringLiteral("getprop ro.product.brand")] = brand;
        answers[s + QStringLiteral("getprop ro.product.model")] = model;
        answers[s + QStringLiteral("getprop ro.build.version.release")] = release;
        answers[s + QStringLiteral("dumpsys package com.quv.app")] = dumpsys;
    }

    QMap<QString, QByteArray> answers;
    QStringList runs;
    QStringList forwards;
    QStringList failing; // command lines that fail (or are cut short)
    std::function<void()> afterList; // runs once, as the next forward list has been taken
};

QStringList Messages()
{
    QStringList texts;
    for (const auto& c : MessageBoxRecorder::Instance().Calls())
        texts << c.text;
    return texts;
}

} // namespace

TEST(DeviceScan, NamesVersionsAndTheReleaseFilter)
{
    FakeBridge bridge;
    bridge.answers[QStringLiteral("devices")] =
        "* daemon not running; starting now at tcp:5037\n* daemon started successfully\nList of devices attached\n"
        "AAA\tdevice\nBBB\tdevice\nCCC\toffline\nDDD\tdevice\n\n";
    bridge.Device(QStringLiteral("AAA"), "Xiaomi\r\n", "MI 8\r\n", "8.1.0\r\n",
                  "Packages:\n  Package [com.quv.app] (1):\n    versionName=2.3.1\n    flags=[]\n");
    bridge.Device(QStringLiteral("BBB"), "", "MI 8\n", "10\n");
    bridge.Device(QStringLiteral("CCC"), "error: device offline\n", "error: device offline\n", "error: device offline\n");
    bridge.Device(QStringLiteral("DDD"), "HUAWEI\n", "P30\n", " 9 \n");

    EXPECT_EQ(ScanDevices(), 3);
    const auto list = GetDeviceList();
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].serial, QStringLiteral("AAA"));
    EXPECT_EQ(list[0].name, QStringLiteral("Xiaomi - MI 8"));
    EXPECT_EQ(list[0].systemVersion, QStringLiteral("8.1.0"));
    EXPECT_EQ(list[0].appVersion, QStringLiteral("2.3.1"));
    // No brand answer: the index-named form, with the model appended.
    EXPECT_EQ(list[1].name, QStringLiteral("未知品牌-1MI 8"));
    EXPECT_EQ(list[1].systemVersion, QStringLiteral("10"));
    EXPECT_EQ(list[1].appVersion, QStringLiteral("未知"));
    // The offline device is left out and does not use up an index.
    EXPECT_EQ(list[2].serial, QStringLiteral("DDD"));
    EXPECT_EQ(list[2].systemVersion, QStringLiteral("9"));
    // Several devices: the selection is not touched and nothing is forwarded.
    EXPECT_TRUE(GetCurrentDevice().isEmpty());
    EXPECT_FALSE(bridge.runs.join(u'\n').contains(QStringLiteral("forward")));
}

TEST(DeviceScan, ASingleDeviceIsSelectedAndForwarded)
{
    FakeBridge bridge;
    bridge.answers[QStringLiteral("devices")] = "List of devices attached\r\n127.0.0.1:62001\tdevice\r\n\r\n";
    bridge.Device(QStringLiteral("127.0.0.1:62001"), "OPPO\r\n", "R17\r\n", "8.1.0\r\n");
    SetCurrentDevice(QStringLiteral("older"));

    EXPECT_EQ(ScanDevices(), 1);
    EXPECT_EQ(GetCurrentDevice(), QStringLiteral("127.0.0.1:62001"));
    EXPECT_EQ(bridge.runs.mid(bridge.runs.size() - 4),
              QStringList({QStringLiteral("-s 127.0.0.1:62001 forward tcp:12580 tcp:10086"), QStringLiteral("forward --list"),
                           QStringLiteral("-s 127.0.0.1:62001 forward tcp:12581 tcp:10087"), QStringLiteral("forward --list")}));
    EXPECT_TRUE(Messages().isEmpty());
}

// A forward counts only when the bridge took it and lists it for this device and port: otherwise
// the failure names the port and the bridge's answer, and nothing more is forwarded.
TEST(BridgeCommands, AForwardTheBridgeDidNotMakeFailsNamingThePort)
{
    const QString command = QStringLiteral("-s SER1 forward tcp:12580 tcp:10086");
    const QString heartbeat = QStringLiteral("-s SER1 forward tcp:12581 tcp:10087");
    const struct {
        const char* name;
        QString line;          // the forward that goes wrong
        QByteArray answer;     // what the bridge says to it
        QByteArray listed;     // what its forward list shows instead of the forwards made
        bool listedGiven;
        QString failure;
    } table[] = {
        {"refused", command, "adb: error: cannot bind listener: Address already in use\n", "", false,
         QStringLiteral("错误:端口12580转发失败,adb回答: adb: error: cannot bind listener: Address already in use")},
        {"heartbeat refused", heartbeat, "error: device offline\n", "", false,
         QStringLiteral("错误:端口12581转发失败,adb回答: error: device offline")},
        {"silent but not listed", command, "", "", false,
         QStringLiteral("错误:端口12580转发失败,adb回答: (转发列表中没有该端口)")},
        {"listed for another device", command, "", "SER2 tcp:12580 tcp:10086\n", true,
         QStringLiteral("错误:端口12580转发失败,adb回答: (转发列表中没有该端口)")},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.name);
        FakeBridge bridge;
        SetCurrentDevice(QStringLiteral("SER1"));
        g_bDeviceAppAlive = true;
        bridge.answers[row.line] = row.answer;
        if (row.listedGiven)
            bridge.answers[QStringLiteral("forward --list")] = row.listed;
        QString failure;
        EXPECT_FALSE(ForwardAppPorts(&failure));
        EXPECT_EQ(failure, row.failure);
        EXPECT_FALSE(g_bDeviceAppAlive);
        EXPECT_TRUE(Messages().isEmpty());
        if (row.line == command)
            EXPECT_FALSE(bridge.runs.contains(heartbeat));
        // Without a place for the failure, it is shown.
        EXPECT_FALSE(ForwardAppPorts());
        EXPECT_EQ(Messages(), QStringList{row.failure});
    }
}

TEST(DeviceScan, EmptyOrForeignServerOutputGivesNoDevices)
{
    {
        FakeBridge bridge;
        SetCurrentDevice(QStringLiteral("kept"));
        SetDeviceList({DeviceInfo{QStringLiteral("old"), {}, {}, {}}});
        bridge.answers[QStringLiteral("devices")] = "List of devices attached\n\n";
        EXPECT_EQ(ScanDevices(), 0);
        EXPECT_TRUE(GetDeviceList().empty());
        EXPECT_EQ(GetCurrentDevice(), QStringLiteral("kept"));
        EXPECT_TRUE(Messages().isEmpty());
    }
    {
        FakeBridge bridge;
        bridge.answers[QStringLiteral("devices")] = "adb server is out of date.  killing...\n";
        EXPECT_EQ(ScanDevices(), 0);
        EXPECT_EQ(Messages(), QStringList{QStringLiteral("adb服务端口被占用,解决办法参照帮助文档：\n Android平台 --> 常见问题 --> 无法连接设备")});
        EXPECT_EQ(bridge.runs, QStringList{QStringLiteral("devices")});
    }
}

TEST(BridgeCommands, NothingRunsWithoutASelectedDevice)
{
    FakeBridge bridge;
    g_bDeviceAppAlive = true;
    EXPECT_FALSE(ForwardAppPorts());
    EXPECT_FALSE(g_bDeviceAppAlive);
    EXPECT_FALSE(ClearDeviceLog());
    EXPECT_TRUE(bridge.runs.isEmpty());
    EXPECT_EQ(Messages(), QStringList({QStringLiteral("未选择设备，请选择设备！"), QStringLiteral("未选择设备，请选择设备！")}));
}

TEST(BridgeCommands, ParkingThePortsRunsTheFourForwardsInOrder)
{
    FakeBridge bridge;
    SetCurrentDevice(QStringLiteral("SER1"));
    g_bDeviceAppAlive = true;
    ForwardDebugAppPorts(QStringLiteral("OTHER"));
    ForwardDebugAppPorts(QString());
    EXPECT_EQ(bridge.runs, QStringList({
                               QStringLiteral("-s OTHER forward --remove tcp:12580"),
                               QStringLiteral("-s OTHER forward tcp:12580 tcp:20000"),
                               QStringLiteral("-s OTHER forward --remove tcp:12581"),
                               QStringLiteral("-s OTHER forward tcp:12581 tcp:20001"),
                               QStringLiteral("-s SER1 forward --remove tcp:12580"),
                               QStringLiteral("-s SER1 forward tcp:12580 tcp:20000"),
                               QStringLiteral("-s SER1 forward --remove tcp:12581"),
                               QStringLiteral("-s SER1 forward tcp:12581 tcp:20001"),
                           }));
    EXPECT_FALSE(g_bDeviceAppAlive);
}

// The forwards of a debug session go at its end, and only those: a forward that the bridge refused,
// or whose port another program forwards by then, is left as it is; one that the bridge made while
// its list failed or the session's stop cut the list short goes at the next end, as does one whose
// removal a stop cut short, one that an end's failing list or failing removal left, and one that a
// later session asked for again while it was still noted.
TEST(BridgeCommands, ASessionsEndRemovesTheForwardsItMadeAndNoOther)
{
    const QString ours = QStringLiteral("SER1 tcp:20080 tcp:10090");
    const QString stranger = QStringLiteral("SER2 tcp:20080 tcp:10086");
    const QString remove = QStringLiteral("-s SER1 forward --remove tcp:20080");
    // Runs `step` on a worker whose token is set.
    const auto stopped = [](const std::function<void()>& step) {
        std::atomic<bool> go{false};
        WorkerPtr w = StartWorker("stopped", [&](std::stop_token) {
            while (!go)
                std::this_thread::yield();
            step();
        });
        w->RequestStop();
        go = true;
        w->Wait();
    };
    const QString list = QStringLiteral("forward --list");
    // The session's forward made, then an end at which `line` fails: the bridge keeps the forward.
    const auto endFailing = [&](FakeBridge& b, const QString& line) {
        QString why;
        EXPECT_TRUE(ForwardSessionPort("SER1", 20080, 10090, &why));
        b.failing = QStringList{line};
        RemoveSessionForwards();
        b.failing.clear();
        EXPECT_EQ(b.forwards, QStringList{ours});
    };
    const struct {
        const char* name;
        std::function<void(FakeBridge&)> session; // the session's forward and what happens to it
        QStringList left;                          // the bridge's forwards after the end
        bool removed;                              // the end ran the removal of the session's port
    } table[] = {
        {"made", [](FakeBridge&) { QString why; EXPECT_TRUE(ForwardSessionPort("SER1", 20080, 10090, &why)); }, {}, true},
        {"refused: another program's forward holds the port",
         [&](FakeBridge& b) {
             b.forwards << stranger;
             b.answers[QStringLiteral("-s SER1 forward tcp:20080 tcp:10090")] = "adb: error: cannot bind listener: Address already in use\n";
             QString why;
             EXPECT_FALSE(ForwardSessionPort("SER1", 20080, 10090, &why));
         },
         {stranger}, false},
        {"made, then removed and the port forwarded by another program",
         [&](FakeBridge& b) {
             QString why;
             EXPECT_TRUE(ForwardSessionPort("SER1", 20080, 10090, &why));
             b.forwards = QStringList{stranger};
         },
         {stranger}, false},
        {"cut short by the stop once the bridge made it",
         [&](FakeBridge& b) {
             b.failing = QStringList{list};
             stopped([] { QString why; EXPECT_FALSE(ForwardSessionPort("SER1", 20080, 10090, &why)); });
             b.failing.clear();
             EXPECT_EQ(b.forwards, QStringList{ours});
         },
         {}, true},
        {"its removal cut short by the stop",
         [&](FakeBridge& b) {
             QString why;
             EXPECT_TRUE(ForwardSessionPort("SER1", 20080, 10090, &why));
             stopped([] { RemoveSessionForwards(); });
             b.forwards = QStringList{ours}; // the stopped bridge call did not get through
             b.runs.clear();
         },
         {}, true},
        {"made, its list failing",
         [&](FakeBridge& b) {
             b.failing = QStringList{list};
             QString why;
             EXPECT_FALSE(ForwardSessionPort("SER1", 20080, 10090, &why));
             b.failing.clear();
             EXPECT_EQ(b.forwards, QStringList{ours});
         },
         {}, true},
        {"an end whose list failed", [&](FakeBridge& b) { endFailing(b, list); }, {}, true},
        {"an end whose removal failed", [&](FakeBridge& b) { endFailing(b, remove); }, {}, true},
        {"asked for again by a later session while still noted",
         [&](FakeBridge& b) {
             endFailing(b, list);
             b.forwards.clear(); // the bridge lost it (its server started again)
             QString why;
             EXPECT_TRUE(ForwardSessionPort("SER1", 20080, 10090, &why));
         },
         {}, true},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.name);
        FakeBridge bridge;
        row.session(bridge);
        const qsizetype before = bridge.runs.size();
        RemoveSessionForwards();
        EXPECT_EQ(bridge.forwards, row.left);
        EXPECT_EQ(bridge.runs.mid(before).contains(remove), row.removed) << bridge.runs.join(u'|').toStdString();
        EXPECT_FALSE(HasSessionForwards());
        EXPECT_TRUE(Messages().isEmpty());
    }
}

// The live session asks for a forward with the same device and ports as one that an ended
// session left noted (the bridge lost that one): before a removal of the ended sessions' forwards,
// or between its list and its removals. Either way it is the live session's: the removal leaves it
// on the bridge and noted, and the live session's own end removes it.
TEST(BridgeCommands, AForwardAskedForAgainByTheLiveSessionIsLeftToIt)
{
    const QString ours = QStringLiteral("SER1 tcp:20080 tcp:10090");
    const auto askAgain = [](FakeBridge& b) {
        b.forwards.clear();
        QString why;
        EXPECT_TRUE(ForwardSessionPort("SER1", 20080, 10090, &why));
    };
    for (const bool whileListed : {false, true}) {
        SCOPED_TRACE(whileListed ? "between the list and the removals" : "before the removal");
        FakeBridge bridge;
        QString why;
        EXPECT_TRUE(ForwardSessionPort("SER1", 20080, 10090, &why));
        // Its session's end fails at the bridge's list: the forward stays noted.
        bridge.failing = QStringList{QStringLiteral("forward --list")};
        RemoveSessionForwards();
        bridge.failing.clear();
        if (whileListed)
            bridge.afterList = [&bridge, &askAgain] { askAgain(bridge); };
        else
            askAgain(bridge);
        RemoveEndedSessionForwards();
        EXPECT_EQ(bridge.forwards, QStringList{ours});
        EXPECT_TRUE(HasSessionForwards());
        RemoveSessionForwards();
        EXPECT_EQ(bridge.forwards, QStringList{});
        EXPECT_FALSE(HasSessionForwards());
    }
}

// An ended session's forward of PC port 20080 is being removed while the bridge takes its time
// over it, and the live session (the same phone plugged in again, or another phone) forwards the
// same port: the bridge removes by PC port alone, so the live session's forward waits until the
// removal has landed; and a port that a live session holds is never removed. Either way the
// bridge holds the live session's forward at the end, and it stays noted.
TEST(BridgeCommands, ARemovalNeverTakesAPortThatALiveSessionForwards)
{
    enum class When { WhileTheRemovalIsOnItsWay, BetweenTheListAndTheRemoval };
    const struct {
        const char* name;
        QString serial;
        int devicePort;
        When when;
    } table[] = {
        {"the same phone plugged in again, while the removal is on its way", "SER1", 10090, When::WhileTheRemovalIsOnItsWay},
        {"another phone, while the removal is on its way", "SER2", 10086, When::WhileTheRemovalIsOnItsWay},
        {"another phone, between the list and the removal", "SER2", 10086, When::BetweenTheListAndTheRemoval},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.name);
        // A bridge that keeps its forwards ("SERIAL tcp:L tcp:D"; a forward of a PC port replaces
        // the one before) and holds every removal, before it takes effect, until released.
        std::mutex mutex;
        std::condition_variable_any changed;
        QStringList forwards, removals;
        bool held = false, released = false;
        std::function<void()> afterList; // runs once, outside the bridge's lock, as a list is taken
        SetAdbExecutor([&](const QStringList& args, int, int, bool) -> BridgeAnswer {
            std::unique_lock lock(mutex);
            if (args == QStringList{QStringLiteral("forward"), QStringLiteral("--list")}) {
                const QByteArray out = forwards.join(u'\n').toUtf8() + '\n';
                if (std::function<void()> then = std::exchange(afterList, {})) {
                    lock.unlock();
                    then();
                }
                return out;
            }
            if (args.size() != 5 || args[2] != u"forward")
                return QByteArray();
            const QString port = args[3] == u"--remove" ? args[4] : args[3];
            if (args[3] == u"--remove") {
                removals << args.join(u' ');
                held = true;
                changed.notify_all();
                if (!changed.wait(lock, CurrentStopToken(), [&] { return released; }))
                    return {QByteArray(), false};
            }
            forwards.removeIf([&port](const QString& f) { return f.section(u' ', 1, 1) == port; });
            if (args[3] != u"--remove")
                forwards << QStringLiteral("%1 %2 %3").arg(args[1], args[3], args[4]);
            return QByteArray();
        });
        const auto release = [&] {
            {
                std::lock_guard lock(mutex);
                released = true;
            }
            changed.notify_all();
        };
        const QString live = QStringLiteral("%1 tcp:20080 tcp:%2").arg(row.serial).arg(row.devicePort);
        std::atomic<bool> liveMade{false};
        const auto forwardLive = [&] {
            QString why;
            liveMade = ForwardSessionPort(row.serial, 20080, row.devicePort, &why);
        };
        WorkerPtr removal, ask;
        const auto done = qScopeGuard([&] {
            release();
            if (removal)
                removal->Wait();
            if (ask)
                ask->Wait();
            SetAdbExecutor({});
        });

        QString why;
        ASSERT_TRUE(ForwardSessionPort(QStringLiteral("SER1"), 20080, 10090, &why)) << why.toStdString();
        EndSessionForwards();
        if (row.when == When::BetweenTheListAndTheRemoval) {
            release(); // the removal, were it sent, would land at once
            afterList = forwardLive;
            RemoveEndedSessionForwards();
        } else {
            removal = StartWorker("removal", [](std::stop_token) { RemoveEndedSessionForwards(); });
            {
                std::unique_lock lock(mutex);
                ASSERT_TRUE(changed.wait_for(lock, std::chrono::milliseconds(quvtest::kEventLimitMs), [&] { return held; }));
                forwards.clear(); // the phone was unplugged: the bridge dropped its forwards
            }
            ask = StartWorker("live forward", [&forwardLive](std::stop_token) { forwardLive(); });
            // The live session's forward either waits for the removal or is made before it lands.
            ASSERT_TRUE(quvtest::WaitUntil([&] { return ask->Finished() || SessionForwardAsksWaiting() == 1; }, quvtest::kEventLimitMs));
            release();
            removal->Wait();
            ask->Wait();
        }
        EXPECT_TRUE(liveMade);
        {
            std::lock_guard lock(mutex);
            EXPECT_EQ(forwards, QStringList{live}) << removals.join(u'|').toStdString();
        }
        EXPECT_TRUE(HasSessionForwards());
        // The live session's own end removes it.
        RemoveSessionForwards();
        EXPECT_FALSE(HasSessionForwards());
        std::lock_guard lock(mutex);
        EXPECT_EQ(forwards, QStringList{});
    }
}

TEST(BridgeCommands, InstallAndActivityStartJudgeTheOutput)
{
    FakeBridge bridge;
    SetCurrentDevice(QStringLiteral("SER1"));
    const QString start = QStringLiteral("-s SER1 shell am start -n com.x.y/.Main");
    bridge.answers[QStringLiteral("-s SER1 install /tmp/a b.apk")] = "Performing Push Install\nadb: failed to install /tmp/a b.apk: Failure [INSTALL_FAILED_OLDER_SDK]\n";
    EXPECT_FALSE(InstallApp(QStringLiteral("com.x.y"), QStringLiteral(".Main"), QStringLiteral("/tmp/a b.apk")));
    EXPECT_FALSE(g_bInstallSucceeded);
    EXPECT_FALSE(bridge.runs.contains(start));
    ASSERT_EQ(Messages().size(), 1);
    EXPECT_TRUE(Messages()[0].startsWith(QStringLiteral("安装APK失败，原因如下:\nPerforming Push Install\r\nadb: failed")));

    MessageBoxRecorder::Instance().Clear();
    bridge.answers[QStringLiteral("-s SER1 install /tmp/a b.apk")] = "Success\n";
    bridge.answers[start] = "Starting: Intent { cmp=com.x.y/.Main }\nError type 3\nError: Activity class {com.x.y/.Main} does not exist.\n";
    EXPECT_FALSE(InstallApp(QStringLiteral("com.x.y"), QStringLiteral(".Main"), QStringLiteral("/tmp/a b.apk")));
    EXPECT_TRUE(g_bInstallSucceeded);
    EXPECT_EQ(bridge.runs, QStringList({QStringLiteral("-s SER1 uninstall com.x.y"), QStringLiteral("-s SER1 install /tmp/a b.apk"),
                                        QStringLiteral("-s SER1 uninstall com.x.y"), QStringLiteral("-s SER1 install /tmp/a b.apk"), start}));
    ASSERT_EQ(MessageBoxRecorder::Instance().Calls().size(), 1u);
    EXPECT_EQ(MessageBoxRecorder::Instance().Calls()[0].caption, QStringLiteral("错误提示:"));

    MessageBoxRecorder::Instance().Clear();
    bridge.answers[start] = "";
    EXPECT_TRUE(StartActivity(QStringLiteral("com.x.y"), QStringLiteral(".Main")));
    EXPECT_TRUE(Messages().isEmpty());
}

TEST(BridgeCommands, ActivityAndPackageTextNeverReachTheDeviceShellUnchecked)
{
    FakeBridge bridge;
    SetCurrentDevice(QStringLiteral("SER1"));
    EXPECT_FALSE(StartActivity(QStringLiteral("com.x.y"), QStringLiteral(".Main;reboot")));
    EXPECT_FALSE(InstallApp(QStringLiteral("com.x.y;reboot"), QStringLiteral(".Main"), QStringLiteral("/tmp/a.apk")));
    EXPECT_TRUE(bridge.runs.isEmpty());
    EXPECT_EQ(Messages().size(), 2);
}

TEST(BridgeCommands, WifiConnectByAddress)
{
    FakeBridge bridge;
    bridge.answers[QStringLiteral("connect 192.168.1.20")] = "unable to connect to 192.168.1.20:5555: Connection refused\n";
    bridge.answers[QStringLiteral("connect 192.168.1.21")] = "failed to connect to '192.168.1.21:5555': Connection refused\n";
    bridge.answers[QStringLiteral("connect 192.168.1.22")] = "connected to 192.168.1.22:5555\n";
    bridge.answers[QStringLiteral("connect 192.168.1.23")] = "already connected to 192.168.1.23:5555\n";

    SetCurrentDevice(QStringLiteral("USB1"));
    // A refused connect leaves the device selected before.
    EXPECT_FALSE(ConnectDeviceByIp(QStringLiteral("192.168.1.20")));
    EXPECT_EQ(GetCurrentDevice(), QStringLiteral("USB1"));
    EXPECT_FALSE(ConnectDeviceByIp(QStringLiteral("192.168.1.21")));
    EXPECT_FALSE(ConnectDeviceByIp(QStringLiteral("192.168.1.24"))); // no output
    EXPECT_EQ(GetCurrentDevice(), QStringLiteral("USB1"));
    EXPECT_TRUE(ConnectDeviceByIp(QStringLiteral("192.168.1.22")));
    EXPECT_EQ(GetCurrentDevice(), QStringLiteral("192.168.1.22:5555"));
    EXPECT_TRUE(ConnectDeviceByIp(QStringLiteral("192.168.1.23")));
    EXPECT_EQ(GetCurrentDevice(), QStringLiteral("192.168.1.23:5555"));

    // A bad address is refused before the bridge runs and leaves the selection alone.
    const int runs = bridge.runs.size();
    for (const char* bad : {"192.168.1.2 -s x", "192.168.1.300", "-P1", ""})
        EXPECT_FALSE(ConnectDeviceByIp(QString::fromLatin1(bad))) << bad;
    EXPECT_EQ(bridge.runs.size(), runs);
    EXPECT_EQ(GetCurrentDevice(), QStringLiteral("192.168.1.23:5555"));
}

// The runner keeps at most limit-1 bytes and ends a child that outlives its time; only a run that
// ended in time with exit code 0 counts as complete (a list that failed or came late is no list).
TEST(BridgeRunner, CaptureCutsAtTheLimitAndEndsAHangingChild)
{
    const BridgeAnswer cut = RunBridgeProcess(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("printf 'abcdef\\n'; exec sleep 30")}, 5, 1500, true);
    EXPECT_EQ(cut.output, QByteArray("abcd"));
    EXPECT_FALSE(cut.completed);
    const struct {
        const char* script;
        bool completed;
    } runs[] = {{"printf 'SER1 tcp:20080 tcp:10086\\n'", true}, {"", true}, {"echo 'adb: error: cannot connect to daemon'; exit 1", false}};
    for (const auto& run : runs) {
        SCOPED_TRACE(run.script);
        EXPECT_EQ(RunBridgeProcess(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QString::fromLatin1(run.script)}, 1024, 10000, true).completed,
                  run.completed);
    }
    // The child sleeps for minutes: only the limit ends the call within the test's limit.
    WorkerPtr caller = StartWorker("bridge", [](std::stop_token) {
        RunBridgeProcess(QStringLiteral("/bin/sleep"), {QStringLiteral("600")}, 0, 500, false);
    });
    EXPECT_TRUE(caller->Wait(quvtest::kEventLimitMs));
}

TEST(DeviceSocket, TheStopTokenEndsAConnectOrAReceiveThatWaitsForTheDevice)
{
    // The device accepts and never answers; the receive would wait its whole time-out.
    quvtest::SilentServer device;
    std::atomic<int> stage{0};
    std::optional<QByteArray> got = QByteArray("x");
    WorkerPtr request = StartWorker("request", [&](std::stop_token) {
        DeviceSocket s;
        if (!s.SetTimeouts(600000) || !s.ConnectWithTimeout(device.Port(), 600000))
            return;
        stage = 1;
        got = s.ReceiveExact(4);
        stage = 2;
    });
    ASSERT_TRUE(device.Accept(1));
    ASSERT_TRUE(quvtest::WaitUntil([&] { return stage == 1; }, quvtest::kEventLimitMs));
    EXPECT_FALSE(request->Wait(50));
    // The receive's own time-out runs for minutes: only the stop ends it within the limit.
    request->RequestStop();
    ASSERT_TRUE(request->Wait(quvtest::kEventLimitMs));
    EXPECT_EQ(stage.load(), 2);
    EXPECT_FALSE(got.has_value());

    // Made on a stopped thread, a socket does not even connect.
    std::atomic<bool> connected{true}, go{false};
    WorkerPtr late = StartWorker("late", [&](std::stop_token) {
        while (!go)
            std::this_thread::yield();
        DeviceSocket s;
        connected = s.ConnectWithTimeout(device.Port(), 600000);
    });
    late->RequestStop();
    go = true;
    ASSERT_TRUE(late->Wait(5000));
    EXPECT_FALSE(connected.load());
}
