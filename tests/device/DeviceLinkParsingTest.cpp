// Parsers and decision tables of the device link, on captured and hand-made bridge output.
#include "device/AdbRunner.h"
#include "device/DeviceDiscovery.h"
#include "device/DeviceProtocol.h"
#include "device/PortWatcher.h"
#include "platform/TcpPortOwner.h"

#include "QuvTest.h"

#include <QProcess>
#include <gtest/gtest.h>

TEST(BridgeOutput, LineEndsBecomeCrLf)
{
    EXPECT_EQ(NormaliseLineEnds("a\nb\r\nc\r\r\nd"), QStringLiteral("a\r\nb\r\nc\r\nd"));
    EXPECT_EQ(NormaliseLineEnds("Xiaomi"), QStringLiteral("Xiaomi"));
}

TEST(BridgeOutput, DeviceListSkipsServerNoticesAndHeading)
{
    const QString out = NormaliseLineEnds(
        "* daemon not running; starting now at tcp:5037\n"
        "* daemon started successfully\n"
        "List of devices attached\n"
        "127.0.0.1:62001\tdevice\n"
        "emulator-5554\toffline\n"
        "\n");
    const std::vector<QString> expected = {QStringLiteral("127.0.0.1:62001"), QStringLiteral("emulator-5554")};
    EXPECT_EQ(ParseDeviceSerials(out), expected);
    EXPECT_TRUE(ParseDeviceSerials(QStringLiteral("List of devices attached\r\n\r\n")).empty());
}

TEST(BridgeOutput, ReleaseFilterKeepsEveryNumberedRelease)
{
    const struct {
        const char* release;
        bool kept;
    } cases[] = {{"8.1.0", true}, {"5.0", true}, {"9", true}, {"10", true}, {"14", true}, {"", false},
                 {"error: device offline", false}, {"/system/bin/sh: getprop: not found", false}, {"Ｑ", false}};
    for (const auto& c : cases)
        EXPECT_EQ(IsSupportedRelease(QString::fromUtf8(c.release)), c.kept) << c.release;
}

TEST(BridgeArguments, OutsideTextIsCheckedBeforeItReachesTheBridge)
{
    for (const char* ok : {"emulator-5554", "127.0.0.1:5555", "0123456789ABCDEF", "adb-R58M._adb-tls-connect._tcp."})
        EXPECT_TRUE(IsValidSerial(QString::fromLatin1(ok))) << ok;
    for (const char* bad : {"", "-P", "a b", "x;reboot", "a$(id)", "a\nb"})
        EXPECT_FALSE(IsValidSerial(QString::fromLatin1(bad))) << bad;
    EXPECT_FALSE(IsValidSerial(QString(128, u'a')));

    for (const char* ok : {"com.quv.app", "com.example.my_app2"})
        EXPECT_TRUE(IsValidPackageName(QString::fromLatin1(ok))) << ok;
    for (const char* bad : {"", "quv", "com..x", "com.x;rm -rf", "-com.x", "com.x y"})
        EXPECT_FALSE(IsValidPackageName(QString::fromLatin1(bad))) << bad;

    for (const char* ok : {"ui.activity.SplashActivity", ".MainActivity", "Main"})
        EXPECT_TRUE(IsValidActivityName(QString::fromLatin1(ok))) << ok;
    for (const char* bad : {"", "a b", "a;id", "a|b", "a`id`", "Outer$Inner"})
        EXPECT_FALSE(IsValidActivityName(QString::fromLatin1(bad))) << bad;

    for (const char* ok : {"192.168.1.20", "127.0.0.1", "phone.local", "my-phone"})
        EXPECT_TRUE(IsValidDeviceAddress(QString::fromLatin1(ok))) << ok;
    for (const char* bad : {"", "192.168.1.256", "1.2.3", "192.168.1.20:5555", "-s", "a b", "host;id", "..", "-phone"})
        EXPECT_FALSE(IsValidDeviceAddress(QString::fromLatin1(bad))) << bad;

    // A line feed at the end is no part of any of them (and would end an argument line).
    const std::pair<const char*, bool (*)(const QString&)> trailing[] = {
        {"emulator-5554\n", IsValidSerial},          {"com.quv.app\n", IsValidPackageName},
        {".MainActivity\n", IsValidActivityName},    {"192.168.1.20\n", IsValidDeviceAddress},
        {"phone.local\n", IsValidDeviceAddress},     {"emulator-5554\r", IsValidSerial},
    };
    for (const auto& [text, valid] : trailing)
        EXPECT_FALSE(valid(QString::fromLatin1(text))) << QByteArray(text).toPercentEncoding().toStdString();
}

TEST(EmulatorPorts, CommandLineRules)
{
    const struct {
        const char* commandLine;
        int instance;
        const char* address;
    } cases[] = {
        {"C:\\Nox\\bin\\Nox.exe -clone:Nox_2 -resolution:1280x720", 2, "127.0.0.1:62049"},
        {"C:\\Nox\\bin\\Nox.exe", 0, "127.0.0.1:62001"},
        {"C:\\Nox\\bin\\Nox.exe -clone:Nox_x", 0, "127.0.0.1:62001"},
        {"C:\\Microvirt\\MEmu\\MEmu.exe MEmu_3", 3, "127.0.0.1:21533"},
        {"C:\\Microvirt\\MEmu\\MEmu.exe", 0, "127.0.0.1:21503"},
        {"C:\\MuMu\\emulator\\nemu\\EmulatorShell\\NemuPlayer.exe -m MuMu_5", 0, "127.0.0.1:7555"},
        {"/usr/bin/unrelated --flag_7", 0, ""},
        // An instance number whose port would lie past 65535 names no port.
        {"C:\\Nox\\bin\\Nox.exe -clone:Nox_2731", 2731, ""},
        {"C:\\Nox\\bin\\Nox.exe -clone:Nox_999999999", 999999999, ""},
        {"C:\\Microvirt\\MEmu\\MEmu.exe MEmu_999999999", 999999999, ""},
    };
    for (const auto& c : cases) {
        EmulatorInfo info;
        EXPECT_EQ(GetEmulatorAdbPort(QString::fromLatin1(c.commandLine), &info), c.instance) << c.commandLine;
        EXPECT_EQ(info.address, QString::fromLatin1(c.address)) << c.commandLine;
    }
    EXPECT_TRUE(IsEmulatorProcess(QStringLiteral("MEmu.exe")));
    EXPECT_FALSE(IsEmulatorProcess(QStringLiteral("memu.exe")));
    EXPECT_FALSE(IsEmulatorProcess(QStringLiteral("dnplayer.exe")));
}

// Emulators show in the process list by their kernel name or, under a compatibility layer, by the
// Windows path of their program as first argument (blanks in the path included).
TEST(EmulatorPorts, RunningEmulatorsAreFoundInTheProcessList)
{
    const QString copy = quvtest::TestTempDir() + QStringLiteral("/emu/NemuPlayer.exe");
    ASSERT_TRUE(quvtest::CopyProgram(QStringLiteral("sleep"), copy));
    const struct {
        QString program;
        QStringList args;
        const char* exeName;
        const char* address;
    } cases[] = {
        {copy, {QStringLiteral("60")}, "NemuPlayer.exe", "127.0.0.1:7555"},
        {QStringLiteral("bash"),
         {QStringLiteral("-c"), QStringLiteral("exec -a \"$0\" sleep 60"), QStringLiteral("C:\\Program Files\\Microvirt\\MEmu\\MEmu.exe")},
         "MEmu.exe", "127.0.0.1:21503"},
    };
    for (const auto& c : cases) {
        QProcess emulator;
        emulator.start(c.program, c.args);
        ASSERT_TRUE(emulator.waitForStarted(quvtest::kWorkLimitMs)) << c.exeName;
        const int pid = static_cast<int>(emulator.processId());
        EmulatorInfo found;
        const bool listed = quvtest::WaitUntil(
            [&] {
                for (const EmulatorInfo& e : FindRunningEmulators())
                    if (e.processId == pid)
                        found = e;
                return found.processId == pid;
            },
            quvtest::kWorkLimitMs);
        emulator.kill();
        emulator.waitForFinished(quvtest::kEventLimitMs);
        ASSERT_TRUE(listed) << c.exeName;
        EXPECT_EQ(found.exeName, QString::fromLatin1(c.exeName));
        EXPECT_EQ(found.address, QString::fromLatin1(c.address)) << c.exeName;
    }
}

TEST(DeviceProtocolParsing, DebugPortFromAnswer)
{
    const struct {
        const char* answer;
        int port;
    } cases[] = {{"192.168.1.5:20090", 20090}, {"10.0.0.2:3000junk", 3000}, {"4567", 4567}, {"abc", 0}, {"", 0},
                 {"a:b:7", 0}, {"1.2.3.4:123456789", 0}, {"1.2.3.4:65536", 0}, {"1.2.3.4:65535", 65535}};
    for (const auto& c : cases)
        EXPECT_EQ(ParseDebugPort(QByteArray(c.answer)), c.port) << c.answer;
}

TEST(PortWatcherDecision, OnlyAKnownOtherVersionIsStopped)
{
    EXPECT_EQ(ParseBridgeVersion(QStringLiteral("Android Debug Bridge version 1.0.41\r\nVersion 29.0.6-debian\r\n")), 41);
    EXPECT_FALSE(ParseBridgeVersion(QStringLiteral("some other tool 1.0")).has_value());

    const struct {
        std::optional<int> own, server;
        PortOwnerAction action;
    } cases[] = {{41, 41, PortOwnerAction::Leave},
                 {41, 39, PortOwnerAction::StopServer},
                 {41, std::nullopt, PortOwnerAction::Leave},
                 {std::nullopt, 39, PortOwnerAction::Leave}};
    for (const auto& c : cases)
        EXPECT_EQ(DecidePortOwner(c.own, c.server), c.action);
}

TEST(TcpPortOwner, ListeningSocketOfThePortIsFound)
{
    const QByteArray table =
        "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n"
        "   0: 0100007F:13AD 0100007F:A1B2 01 00000000:00000000 00:00000000 00000000  1000        0 5555 1 0\n"
        "   1: 0100007F:13AD 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000        0 4242 1 0\n"
        "   2: 0100007F:3106 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000        0 7777 1 0\n";
    EXPECT_EQ(FindSocketInode(table, 5037), 4242u);
    EXPECT_EQ(FindSocketInode(table, 12550), 7777u);
    EXPECT_FALSE(FindSocketInode(table, 5038).has_value());
}
