// The device link with the real debug bridge against simulated phones on loopback addresses.
// Each test runs its own bridge server on a private port and its own PC ports for the runtime.
#include "QuvTest.h"
#include "ApkFixture.h"
#include "SimPhone.h"
#include "SuiteCache.h"
#include "core/MessageBox.h"
#include "device/AdbRunner.h"
#include "device/DeviceDiscovery.h"
#include "device/DeviceGlobals.h"
#include "device/DeviceProtocol.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <gtest/gtest.h>

using devicetest::FreePort;
using devicetest::PrivateBridgeServer;
using devicetest::SimPhone;
using quvtest::MessageBoxRecorder;

namespace {

class RealBridge : public ::testing::Test {
protected:
    void SetUp() override
    {
        server_ = devicetest::StartPrivateBridge();
        if (!server_)
            GTEST_SKIP() << "adb is not installed";
        // A debug session forwards a port of its own.
        ASSERT_TRUE(devicetest::UseOwnDebugPorts());
        MessageBoxRecorder::Instance().Clear();
    }
    void TearDown() override { server_.reset(); }

    void Connect(const SimPhone& phone)
    {
        ASSERT_TRUE(phone.Ready());
        const QString out = server_->Run({QStringLiteral("connect"), phone.Serial()});
        ASSERT_TRUE(out.contains(QStringLiteral("connected to"))) << out.toStdString();
    }
    // Connects, selects and forwards one phone, as the device picker does.
    void Select(const SimPhone& phone)
    {
        Connect(phone);
        SetCurrentDevice(phone.Serial());
        ASSERT_TRUE(ForwardAppPorts());
    }
    QString ForwardList() const { return server_->Run({QStringLiteral("forward"), QStringLiteral("--list")}); }

    std::unique_ptr<PrivateBridgeServer> server_;
};

QString Md5Hex(const QByteArray& bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
}

QString WriteFile(const QString& name, const QByteArray& bytes)
{
    const QString path = quvtest::TestTempDir() + u'/' + name;
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write(bytes);
    return path;
}

QByteArray ReadFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QString BuildApk(const QString& name, const QString& package, bool sign = true)
{
    return devicetest::BuildTestApk(name, package, QString(), sign);
}

} // namespace

TEST_F(RealBridge, DiscoveryListsTwoPhonesInBridgeOrder)
{
    SimPhone a({"--brand", "Xiaomi", "--model", "MI 8", "--release", "8.1.0", "--package", "com.quv.app=2.1.0", "--eol", "crlf"});
    SimPhone b({"--brand", "HUAWEI", "--model", "P30", "--release", "10", "--eol", "lf"});
    Connect(a);
    Connect(b);

    EXPECT_EQ(ScanDevices(), 2);
    const auto list = GetDeviceList();
    ASSERT_EQ(list.size(), 2u);
    const std::vector<QString> order = ParseDeviceSerials(NormaliseLineEnds(server_->Run({QStringLiteral("devices")}).toUtf8()));
    ASSERT_EQ(order.size(), 2u);
    EXPECT_EQ(list[0].serial, order[0]);
    EXPECT_EQ(list[1].serial, order[1]);
    const DeviceInfo& xa = list[0].serial == a.Serial() ? list[0] : list[1];
    const DeviceInfo& xb = list[0].serial == a.Serial() ? list[1] : list[0];
    EXPECT_EQ(xa.name, QStringLiteral("Xiaomi - MI 8"));
    EXPECT_EQ(xa.systemVersion, QStringLiteral("8.1.0"));
    EXPECT_EQ(xa.appVersion, QStringLiteral("2.1.0"));
    EXPECT_EQ(xb.name, QStringLiteral("HUAWEI - P30"));
    EXPECT_EQ(xb.systemVersion, QStringLiteral("10"));
    EXPECT_EQ(xb.appVersion, QStringLiteral("未知"));
    EXPECT_TRUE(GetCurrentDevice().isEmpty());
    EXPECT_FALSE(ForwardList().contains(QStringLiteral("tcp:10086")));
}

TEST_F(RealBridge, OnePhoneIsSelectedForwardedAndAnswersTheHeartbeat)
{
    SimPhone phone({"--package", "com.quv.app=2.1.0", "--runtime-running"});
    Connect(phone);
    EXPECT_EQ(ScanDevices(), 1);
    EXPECT_EQ(GetCurrentDevice(), phone.Serial());
    const QString forwards = ForwardList();
    EXPECT_TRUE(forwards.contains(QStringLiteral("%1 tcp:%2 tcp:10086").arg(phone.Serial()).arg(g_nAppCommandPort.load())))
        << forwards.toStdString();
    EXPECT_TRUE(forwards.contains(QStringLiteral("%1 tcp:%2 tcp:10087").arg(phone.Serial()).arg(g_nAppHeartbeatPort.load())));

    EXPECT_TRUE(PingDeviceApp());
    EXPECT_TRUE(g_bDeviceAppAlive);
    EXPECT_TRUE(phone.WaitForJournal(QStringLiteral("open tcp:10087")));
    EXPECT_TRUE(phone.WaitForJournal(QStringLiteral("runtime heartbeat heart")));

    EXPECT_TRUE(ClearDeviceLog());
    EXPECT_TRUE(phone.WaitForJournal(QStringLiteral("open shell:logcat -c")));

    // Parking the ports points them at nothing: the heartbeat stops answering.
    ForwardDebugAppPorts(QString());
    EXPECT_FALSE(g_bDeviceAppAlive);
    EXPECT_TRUE(ForwardList().contains(QStringLiteral("tcp:%1 tcp:20001").arg(g_nAppHeartbeatPort.load())));
    EXPECT_FALSE(PingDeviceApp());

    SetCurrentDevice(QString());
    EXPECT_FALSE(PingDeviceApp());
}

TEST_F(RealBridge, TheRuntimeStartsThroughTheBridge)
{
    SimPhone phone({"--package", "com.quv.app=2.1.0"});
    Select(phone);
    EXPECT_FALSE(PingDeviceApp());
    StartDeviceApp();
    EXPECT_TRUE(phone.WaitForJournal(QStringLiteral("runtime started")));
    EXPECT_TRUE(PingDeviceApp());
}

TEST_F(RealBridge, RequestsExchangeTheirExactBytes)
{
    const QByteArray screen = QByteArray("BM") + QByteArray(70000, '\x11') + QByteArray("end");
    const QString screenFile = WriteFile(QStringLiteral("screen.bin"), screen);
    SimPhone phone({"--runtime-running", "--package", "com.quv.app=2.1.0", "--package", "com.x.game=1.0;游戏;com.x.game.Main;com.x.game.Second",
                    "--screen", screenFile, "--ocr-answer", "你好123", "--debug-port", "20123"});
    Select(phone);

    const QString shot = quvtest::TestTempDir() + QStringLiteral("/tempScreen.bmp");
    ASSERT_TRUE(GetDeviceScreenshot(shot, 2, 3));
    EXPECT_EQ(ReadFile(shot), screen);
    EXPECT_TRUE(phone.WaitForJournal(QStringLiteral("runtime command screen text 2|3")));

    const QByteArray dict = QByteArray("FFF$字$0.0.40$8\r\n") + QByteArray(5000, '\x7f');
    const QString dictPath = WriteFile(QStringLiteral("dict.txt"), dict);
    EXPECT_EQ(RemoteOcr(dictPath, QStringLiteral("0,0,720,1280"), QStringLiteral(" FFFFFF-000000 "), QStringLiteral(" 0.9\n")),
              QStringLiteral("你好123"));
    EXPECT_TRUE(phone.WaitForJournal(QStringLiteral("runtime command ocr length %1").arg(dict.size())));
    EXPECT_TRUE(phone.WaitForJournal(QStringLiteral("runtime command ocr dictionary %1 %2").arg(dict.size()).arg(Md5Hex(dict))));
    EXPECT_TRUE(phone.WaitForJournal(QStringLiteral("runtime command ocr text ocr,0,0,720,1280,FFFFFF-000000,0.9")));

    EXPECT_EQ(RemoteFindText(dictPath, QStringLiteral("1,2,3,4"), QStringLiteral("FFFFFF-000000"), QStringLiteral("0.8"),
                             QStringLiteral(" 开始 ")),
              QStringLiteral("你好123"));
    EXPECT_TRUE(phone.WaitForJournal(QStringLiteral("runtime command findstr text ft,1,2,3,4,开始,FFFFFF-000000,0.8")));

    EXPECT_EQ(GetInstalledApps(),
              QStringLiteral("{com.quv.app,com.quv.app,ui.activity.SplashActivity}{游戏,com.x.game,com.x.game.Main,com.x.game.Second}"));

    ASSERT_TRUE(StartDeviceDebug(phone.Serial()));
    EXPECT_EQ(g_nDeviceDebugPort, 20123);
    const int tag = g_nDebugSessionTag;
    EXPECT_GE(tag, 0);
    EXPECT_LT(tag, 100);
    EXPECT_TRUE(phone.WaitForJournal(QStringLiteral(":10080|%1").arg(tag)));
    const QStringList journal = phone.Journal();
    const QRegularExpression debugText(QStringLiteral("^runtime command qddebugdata text ([0-9.]*):10080\\|%1$").arg(tag));
    EXPECT_EQ(journal.filter(debugText).size(), 1) << journal.join(u'\n').toStdString();

    EXPECT_TRUE(StopDeviceDebug());
    EXPECT_EQ(g_nDebugSessionTag, -1);
    EXPECT_TRUE(phone.WaitForJournal(QStringLiteral("runtime command qddebugend")));
    EXPECT_TRUE(MessageBoxRecorder::Instance().Calls().empty());
}

TEST_F(RealBridge, FaultyAnswersFailCleanly)
{
    // What each request gives against a runtime with one fault switched on (-1: not tried).
    const struct {
        const char* fault;
        int heartbeat, screenshot, appList, debugEnd;
    } cases[] = {
        {"heart-no", 0, 1, 1, 1},
        {"drop", 0, 0, 0, 0},
        {"truncate", 1, 0, 0, 1},
        {"oversize", 1, 0, 0, 1},
        {"slow", 0, -1, -1, 0}, // later than the 3 s time-outs
    };
    const QString shot = quvtest::TestTempDir() + QStringLiteral("/tempScreen.bmp");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fault);
        SimPhone phone({"--runtime-running", "--package", "com.quv.app=2.1.0", "--fault", c.fault, "--slow-ms", "4500"});
        Select(phone);
        EXPECT_EQ(PingDeviceApp(), c.heartbeat == 1);
        if (c.screenshot >= 0) {
            WriteFile(QStringLiteral("tempScreen.bmp"), "good picture");
            EXPECT_EQ(GetDeviceScreenshot(shot, 0, 0), c.screenshot == 1);
            // A failed snapshot leaves the previous picture as it was.
            if (c.screenshot == 0)
                EXPECT_EQ(ReadFile(shot), QByteArray("good picture"));
        }
        if (c.appList >= 0)
            EXPECT_EQ(GetInstalledApps() != QStringLiteral("-1"), c.appList == 1);
        EXPECT_EQ(StopDeviceDebug(), c.debugEnd == 1);
        EXPECT_TRUE(MessageBoxRecorder::Instance().Calls().empty());
        server_->Run({QStringLiteral("disconnect"), phone.Serial()});
    }
}

TEST_F(RealBridge, WifiConnectByAddress)
{
    SimPhone phone({"--brand", "OPPO"});
    ASSERT_TRUE(phone.Ready());
    EXPECT_TRUE(ConnectDeviceByIp(phone.Host()));
    EXPECT_EQ(GetCurrentDevice(), phone.Host() + QStringLiteral(":5555"));
    EXPECT_TRUE(server_->Run({QStringLiteral("devices")}).contains(phone.Host() + QStringLiteral(":5555\tdevice")));

    // Nothing listens on this address: the connect fails, the phone stays selected.
    const QString nobody = QStringLiteral("127.254.%1.1").arg(FreePort() % 250);
    EXPECT_FALSE(ConnectDeviceByIp(nobody));
    EXPECT_EQ(GetCurrentDevice(), phone.Host() + QStringLiteral(":5555"));

    EXPECT_FALSE(ConnectDeviceByIp(phone.Host() + QStringLiteral(" ; reboot")));
    EXPECT_EQ(GetCurrentDevice(), phone.Host() + QStringLiteral(":5555"));
}

TEST_F(RealBridge, InstallsStartAndReportFailures)
{
    const QString apk = BuildApk(QStringLiteral("game.apk"), QStringLiteral("com.x.game"));
    const QString runtimeApk = BuildApk(QStringLiteral("dQuvApp.apk"), QStringLiteral("com.quv.app"));
    if (apk.isEmpty() || runtimeApk.isEmpty())
        GTEST_SKIP() << "aapt cannot build a package here";
    SimPhone phone({"--package", "com.quv.app=0.9"});
    Select(phone);

    QDir().mkpath(GetLinkAppDir() + QStringLiteral("/apk"));
    ASSERT_TRUE(QFile::copy(runtimeApk, GetLinkAppDir() + QStringLiteral("/apk/dQuvApp.apk")));
    ReinstallDebugApp();
    EXPECT_TRUE(g_bInstallSucceeded);
    EXPECT_TRUE(phone.WaitForJournal(QStringLiteral("installed com.quv.app")));

    // The package has no such activity: installed, but the start reports the device's error.
    EXPECT_FALSE(InstallApp(QStringLiteral("com.x.game"), QStringLiteral("com.x.game.Main"), apk));
    EXPECT_TRUE(g_bInstallSucceeded);
    auto calls = MessageBoxRecorder::Instance().Calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_TRUE(calls[0].text.startsWith(QStringLiteral("启动指定的Activity失败，原因如下:\nStarting: Intent { cmp=com.x.game/com.x.game.Main }")));
    EXPECT_TRUE(calls[0].text.contains(QStringLiteral("Error type 3")));

    MessageBoxRecorder::Instance().Clear();
    const QString broken = WriteFile(QStringLiteral("broken.apk"), "not a package");
    EXPECT_FALSE(InstallApp(QStringLiteral("com.x.game"), QStringLiteral("com.x.game.Main"), broken));
    EXPECT_FALSE(g_bInstallSucceeded);
    calls = MessageBoxRecorder::Instance().Calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_TRUE(calls[0].text.startsWith(QStringLiteral("安装APK失败，原因如下:\n")));
    EXPECT_TRUE(calls[0].text.contains(QStringLiteral("INSTALL_PARSE_FAILED_NOT_APK")));
    EXPECT_EQ(calls[0].caption, QStringLiteral("错误提示"));

    // A phone installs no unsigned package.
    MessageBoxRecorder::Instance().Clear();
    const QString unsignedApk = BuildApk(QStringLiteral("plain.apk"), QStringLiteral("com.x.plain"), false);
    ASSERT_FALSE(unsignedApk.isEmpty());
    EXPECT_FALSE(InstallApp(QStringLiteral("com.x.plain"), QStringLiteral("com.x.plain.Main"), unsignedApk));
    EXPECT_TRUE(phone.WaitForJournal(QStringLiteral("refused unsigned com.x.plain")));
    calls = MessageBoxRecorder::Instance().Calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_TRUE(calls[0].text.contains(QStringLiteral("INSTALL_PARSE_FAILED_NO_CERTIFICATES")));

    // A package file whose name holds a comma is pushed and installed under that name.
    MessageBoxRecorder::Instance().Clear();
    const QString commaApk = quvtest::TestTempDir() + QStringLiteral("/游戏,2.apk");
    ASSERT_TRUE(QFile::copy(runtimeApk, commaApk));
    EXPECT_TRUE(InstallApp(QStringLiteral("com.quv.app"), QStringLiteral("ui.activity.SplashActivity"), commaApk));
    EXPECT_TRUE(phone.WaitForJournal(QStringLiteral("sync pushed /data/local/tmp/游戏,2.apk")));
    EXPECT_TRUE(MessageBoxRecorder::Instance().Calls().empty());

    // A failed install whose output names a file called "Success" stays a failure, and the
    // installed runtime is not started as if the new package were on the device.
    const QString dir = quvtest::TestTempDir() + QStringLiteral("/Success");
    QDir().mkpath(dir);
    for (const QString& path : {dir + QStringLiteral("/Success.apk"), WriteFile(QStringLiteral("Success.apk"), "not a package")}) {
        SCOPED_TRACE(path.toStdString());
        MessageBoxRecorder::Instance().Clear();
        g_bInstallSucceeded = true;
        EXPECT_FALSE(InstallApp(QStringLiteral("com.quv.app"), QStringLiteral("ui.activity.SplashActivity"), path));
        EXPECT_FALSE(g_bInstallSucceeded);
        calls = MessageBoxRecorder::Instance().Calls();
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_TRUE(calls[0].text.startsWith(QStringLiteral("安装APK失败，原因如下:\n"))) << calls[0].text.toStdString();
    }
}

// An application package of the runtime's name (a project named so) takes the runtime's place on
// the phone, which ends the runtime: that it answered before counts no more, so that the next debug
// run starts it instead of talking to nobody.
TEST_F(RealBridge, APackageInstalledInTheRuntimesPlaceEndsItsHeartbeat)
{
    const QString apk = BuildApk(QStringLiteral("demo.apk"), QStringLiteral("com.quv.app"));
    if (apk.isEmpty())
        GTEST_SKIP() << "aapt cannot build a package here";
    SimPhone phone({"--package", "com.quv.app=1.2.0", "--runtime-running"});
    Select(phone);
    ASSERT_TRUE(PingDeviceApp());
    EXPECT_FALSE(InstallApp(QStringLiteral("com.quv.app"), QStringLiteral("ui.activity.MainActivity"), apk));
    ASSERT_TRUE(phone.WaitForJournal(QStringLiteral("installed com.quv.app")));
    EXPECT_FALSE(g_bDeviceAppAlive);
    EXPECT_FALSE(PingDeviceApp());
}

// The runtime goes over the one on the phone ("install -r"), so that the phone takes it only from the
// signer of the installed one; a refusal is said with the phone's reason, and the phone's runtime is
// uninstalled only when the author agrees.
TEST_F(RealBridge, TheRuntimeIsInstalledOverThePhonesAndARefusalUninstallsNothingUnasked)
{
    const QString older = devicetest::BuildTestApk(QStringLiteral("dQuvApp.apk"), QStringLiteral("com.quv.app"), QStringLiteral("0.9"));
    const QString newer = devicetest::BuildTestApk(QStringLiteral("dQuvApp-new.apk"), QStringLiteral("com.quv.app"), QStringLiteral("1.3.0"));
    if (older.isEmpty() || newer.isEmpty())
        GTEST_SKIP() << "aapt cannot build a package here";
    const QString local = GetLinkAppDir() + QStringLiteral("/apk/dQuvApp.apk");
    QDir().mkpath(QFileInfo(local).absolutePath());
    const auto useLocal = [&local](const QString& apk) {
        QFile::remove(local);
        return QFile::copy(apk, local);
    };

    // An older runtime of the same signer: the newer one replaces it, nothing is uninstalled.
    {
        SimPhone phone(QStringList{});
        Select(phone);
        ASSERT_TRUE(useLocal(older));
        ReinstallDebugApp();
        ASSERT_TRUE(g_bInstallSucceeded);
        ASSERT_TRUE(phone.WaitForJournal(QStringLiteral("installed com.quv.app 0.9")));
        ASSERT_TRUE(useLocal(newer));
        ReinstallDebugApp();
        EXPECT_TRUE(g_bInstallSucceeded);
        EXPECT_TRUE(phone.WaitForJournal(QStringLiteral("installed com.quv.app 1.3.0")));
        EXPECT_FALSE(phone.Journal().join(u'\n').contains(QStringLiteral("uninstalled"))) << phone.Journal().join(u'\n').toStdString();
        EXPECT_TRUE(MessageBoxRecorder::Instance().Texts().isEmpty()) << MessageBoxRecorder::Instance().Texts().join(u'|').toStdString();
    }

    // The phone's runtime was signed by someone else: the phone refuses, the author is asked. No
    // leaves the phone's runtime in place; yes uninstalls it and installs the local one.
    for (const int answer : {IDNO, IDYES}) {
        SCOPED_TRACE(answer == IDYES ? "yes" : "no");
        SimPhone phone({"--package", "com.quv.app=1.2.0", "--signer", "com.quv.app=" + QString(64, u'e')});
        Select(phone);
        MessageBoxRecorder::Instance().Clear();
        MessageBoxRecorder::Instance().QueueAnswer(answer);
        ReinstallDebugApp();
        ASSERT_TRUE(phone.WaitForJournal(QStringLiteral("refused other signer com.quv.app")));
        const auto calls = MessageBoxRecorder::Instance().Calls();
        ASSERT_GE(calls.size(), 1u);
        EXPECT_TRUE(calls[0].text.startsWith(QStringLiteral("手机拒绝覆盖安装调试APP，原因如下:\nFailure [INSTALL_FAILED_UPDATE_INCOMPATIBLE")))
            << calls[0].text.toStdString();
        EXPECT_EQ(calls[0].type, unsigned(MB_YESNO | MB_ICONWARNING));
        EXPECT_EQ(calls.size(), 1u);
        EXPECT_EQ(g_bInstallSucceeded.load(), answer == IDYES);
        if (answer == IDYES) {
            ASSERT_TRUE(phone.WaitForJournal(QStringLiteral("installed com.quv.app 1.3.0")));
            const QString journal = phone.Journal().join(u'\n');
            const qsizetype uninstalled = journal.indexOf(QStringLiteral("uninstalled com.quv.app"));
            EXPECT_GE(uninstalled, 0) << journal.toStdString();
            EXPECT_LT(uninstalled, journal.indexOf(QStringLiteral("installed com.quv.app 1.3.0"))) << journal.toStdString();
        } else {
            const QString journal = phone.Journal().join(u'\n');
            EXPECT_FALSE(journal.contains(QStringLiteral("uninstalled"))) << journal.toStdString();
            EXPECT_FALSE(journal.contains(QStringLiteral("installed com.quv.app 1.3.0"))) << journal.toStdString();
        }
    }
}

TEST_F(RealBridge, DeviceLogStreamsTheTagAndClears)
{
    SimPhone phone({"--log", "DEBUG:第一行", "--log", "Other:hidden"});
    Select(phone);
    // Reads the filtered log until `until` shows, then ends the stream as the log reader does.
    const auto readLog = [&](const QString& until) {
        QProcess logcat;
        logcat.setProcessChannelMode(QProcess::MergedChannels);
        logcat.setStandardInputFile(QProcess::nullDevice());
        logcat.start(QStandardPaths::findExecutable(QStringLiteral("adb")),
                     {QStringLiteral("-s"), phone.Serial(), QStringLiteral("shell"), QStringLiteral("logcat"), QStringLiteral("-s"), QStringLiteral("DEBUG")});
        QByteArray out;
        QDeadlineTimer deadline(quvtest::kWorkLimitMs);
        while (!deadline.hasExpired() && !QString::fromUtf8(out).contains(until) && logcat.state() != QProcess::NotRunning) {
            logcat.waitForReadyRead(100);
            out += logcat.readAll();
        }
        logcat.kill();
        logcat.waitForFinished(quvtest::kEventLimitMs);
        return QString::fromUtf8(out + logcat.readAll());
    };
    const QString before = readLog(QStringLiteral("第一行"));
    EXPECT_TRUE(before.contains(QStringLiteral("D/DEBUG   ( 4242): 第一行\r\n"))) << before.toStdString();
    EXPECT_FALSE(before.contains(QStringLiteral("hidden")));

    EXPECT_TRUE(ClearDeviceLog());
    const QString after = readLog(QStringLiteral("beginning of main\r\n"));
    EXPECT_TRUE(after.contains(QStringLiteral("beginning of main")));
    EXPECT_FALSE(after.contains(QStringLiteral("第一行")));
}
