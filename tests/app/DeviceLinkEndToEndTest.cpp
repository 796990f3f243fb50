// The device link in the main window as the program wires it, against simulated phones reached
// through the real debug bridge: which phone is the one in use after WIFI设备管理, USB设备管理 and
// 断开连接; F5 with the runtime's command port held by another program; and the title of a start
// with a project on the command line.
#include "ModalDriver.h"
#include "PhoneDebugFixture.h"
#include "core/CommandIds.h"
#include "core/QDApp.h"
#include "device/AdbRunner.h"
#include "device/DeviceProtocol.h"
#include "device/MyDevicesListDlg.h"
#include "device/WirelessConnectDlg.h"

#include <QLineEdit>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTest>
#include <QTreeWidget>
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace quvtest;

namespace {

constexpr int kWaitMs = kWorkLimitMs;
const QString kFailedTail = QStringLiteral(">出现错误，已退出调试。");

std::string Boxes()
{
    return MessageBoxRecorder::Instance().Texts().join('|').toStdString();
}

// A TCP socket of the test on a loopback address: bound only (a connect to it is refused at once)
// or listening (it takes connections and reads nothing).
class HeldPort {
public:
    HeldPort(quint32 address, int port, bool listening)
    {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        // A listener takes a port that a connection of an earlier test process still waits out its
        // close on (TIME_WAIT); a socket that is only bound keeps others from the port altogether.
        const int one = 1;
        if (listening)
            ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(address);
        a.sin_port = htons(static_cast<uint16_t>(port));
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || (listening && ::listen(fd_, 8) != 0)) {
            Close(fd_);
            fd_ = -1;
        }
    }
    ~HeldPort() { Close(fd_); }
    bool Held() const { return fd_ >= 0; }

    // The bytes that reached the listening socket: every waiting connection is taken and read.
    qint64 BytesReceived() const
    {
        qint64 total = 0;
        for (;;) {
            const int c = ::accept4(fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (c < 0)
                return total;
            char buffer[4096];
            ssize_t n;
            while ((n = ::recv(c, buffer, sizeof buffer, 0)) > 0)
                total += n;
            Close(c);
        }
    }

private:
    static void Close(int fd)
    {
        if (fd >= 0)
            ::close(fd);
    }
    int fd_ = -1;
};

// A loopback address whose phone port (5555) refuses every connect: the test holds it bound, so no
// other program can listen there while it lives.
class RefusingAddress {
public:
    RefusingAddress()
    {
        for (int attempt = 0; attempt < 20 && !port_; ++attempt) {
            auto* rng = QRandomGenerator::global();
            const quint32 address = (127u << 24) | (rng->bounded(1u, 255u) << 16) | (rng->bounded(0u, 256u) << 8) | rng->bounded(1u, 255u);
            auto held = std::make_unique<HeldPort>(address, 5555, false);
            if (held->Held()) {
                port_ = std::move(held);
                host_ = QStringLiteral("%1.%2.%3.%4").arg(address >> 24).arg((address >> 16) & 255).arg((address >> 8) & 255).arg(address & 255);
            }
        }
    }
    QString Host() const { return host_; }

private:
    std::unique_ptr<HeldPort> port_;
    QString host_;
};

class DeviceLinkEndToEnd : public PhoneDebugTest {
protected:
    void SetUp() override
    {
        PhoneDebugTest::SetUp();
        if (HasFatalFailure() || IsSkipped())
            return;
        QObject::connect(frame.get(), &CMainFrame::outputLine, frame.get(), [this](const QString& text, bool) { output << text; });
        ASSERT_TRUE(frame->Services().openProject(WriteDemoProject("count = 1\r\n")));
    }

    // WIFI设备管理: the address typed and 连接 clicked; the dialog is cancelled when it stays open.
    void WifiConnect(const QString& host)
    {
        ModalDriver driver;
        driver.On<CQDWirelessConnectDlg>([host](CQDWirelessConnectDlg* dlg) {
            QLineEdit* edit = dlg->AddressEdit();
            edit->setFocus();
            QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClicks(edit, host);
            QTest::mouseClick(dlg->ConnectButton(), Qt::LeftButton);
            if (dlg->isVisible())
                QTest::mouseClick(dlg->findChild<QPushButton*>(QStringLiteral("2")), Qt::LeftButton);
        });
        ClickRibbon(ID_WIFI_MANAGER);
        EXPECT_EQ(driver.Seen(), QStringList{"CQDWirelessConnectDlg"});
    }

    // F5, and the wait until the script is being debugged or the run has ended.
    void RunAndWait()
    {
        KeyToFocus(Qt::Key_F5);
        ASSERT_TRUE(WaitUntil([&] {
            return output.contains(">正在调试中...")
                   || (!frame->m_bBusy && !output.isEmpty()
                       && (output.contains(kFailedTail) || output.last().startsWith(">安装调试版本APK失败")));
        }, kWaitMs)) << Rows();
    }

    std::string Rows() const { return output.join('\n').toStdString(); }

    QStringList output;
};

TEST_F(DeviceLinkEndToEnd, ARefusedWifiConnectLeavesThePhoneInUse)
{
    StartPhone();
    // The phone in use, as a scan that finds one device leaves it.
    ASSERT_EQ(frame->Services().scanDevices(), 1);
    ASSERT_EQ(GetCurrentDevice(), phone_->Serial());
    ASSERT_TRUE(PingDeviceApp());

    RefusingAddress nobody;
    ASSERT_FALSE(nobody.Host().isEmpty());
    WifiConnect(nobody.Host());
    EXPECT_EQ(MessageBoxRecorder::Instance().Texts(), QStringList{WifiConnectFailureText()});
    EXPECT_EQ(GetCurrentDevice(), phone_->Serial());
    EXPECT_FALSE(frame->windowTitle().contains(nobody.Host())) << frame->windowTitle().toStdString();

    // F5 debugs on the phone: no runtime update is asked for a device that is not there.
    MessageBoxRecorder::Instance().Clear();
    RunAndWait();
    EXPECT_TRUE(output.contains(">正在调试中...")) << Rows();
    EXPECT_TRUE(MessageBoxRecorder::Instance().Texts().isEmpty()) << Boxes();
    KeyToFocus(Qt::Key_F5, Qt::ShiftModifier);
    EXPECT_TRUE(WaitUntil([&] { return !frame->m_bDebugging; }, kWaitMs));
}

TEST_F(DeviceLinkEndToEnd, ThePhoneChosenInThePickerBecomesTheDeviceInUse)
{
    StartPhone({"--brand", "Alpha"});
    devicetest::SimPhone other({"--package", "com.quv.app=1.2.0", "--runtime-running", "--brand", "Beta"});
    ASSERT_TRUE(other.Ready());
    ASSERT_TRUE(bridge_->Run({"connect", other.Serial()}).contains("connected to"));
    ASSERT_EQ(frame->Services().scanDevices(), 2);

    Pick(phone_->Serial(), false);
    EXPECT_EQ(GetCurrentDevice(), phone_->Serial());

    // The other phone by WIFI设备管理: its runtime answers, it is the device in use.
    WifiConnect(other.Host());
    ASSERT_EQ(GetCurrentDevice(), other.Serial());
    ASSERT_TRUE(frame->windowTitle().contains(other.Serial())) << frame->windowTitle().toStdString();

    // Back to the first phone with a double-click, while the other phone's runtime answers the
    // heartbeat: the chosen phone is the one in use and its ports are forwarded.
    Pick(phone_->Serial(), true);
    EXPECT_EQ(GetCurrentDevice(), phone_->Serial());
    EXPECT_TRUE(frame->windowTitle().contains("Alpha")) << frame->windowTitle().toStdString();
    const QString forwards = bridge_->Run({"forward", "--list"});
    EXPECT_TRUE(forwards.contains(QStringLiteral("%1 tcp:%2 tcp:10086").arg(phone_->Serial()).arg(g_nAppCommandPort.load())))
        << forwards.toStdString();
    EXPECT_TRUE(MessageBoxRecorder::Instance().Texts().isEmpty()) << Boxes();
}

TEST_F(DeviceLinkEndToEnd, DisconnectLetsGoOfAPhoneThatIsGone)
{
    auto gone = std::make_unique<devicetest::SimPhone>(QStringList{"--package", "com.quv.app=1.2.0", "--runtime-running"});
    ASSERT_TRUE(gone->Ready());
    const QString serial = gone->Serial();
    WifiConnect(gone->Host());
    ASSERT_EQ(GetCurrentDevice(), serial);

    gone.reset();
    ASSERT_TRUE(WaitUntil([&] { return !bridge_->Run({"devices"}).contains(serial + "\tdevice"); }, kWaitMs));
    ClickRibbon(ID_BTN_DISCONNECT);
    EXPECT_TRUE(GetCurrentDevice().isEmpty()) << GetCurrentDevice().toStdString();
    EXPECT_TRUE(frame->windowTitle().endsWith(QStringLiteral("未连接设备"))) << frame->windowTitle().toStdString();
    // With no device left, there is nothing to disconnect.
    g_bDeviceAppAlive = false;
    EXPECT_FALSE(RibbonEnabled(ID_BTN_DISCONNECT));
}

TEST_F(DeviceLinkEndToEnd, F5WithTheCommandPortHeldElsewhereStopsAndSendsNothingThere)
{
    HeldPort stranger(INADDR_LOOPBACK, g_nAppCommandPort, true);
    ASSERT_TRUE(stranger.Held());
    StartPhone();

    RunAndWait();
    EXPECT_TRUE(output.contains(kFailedTail)) << Rows();
    const QString prefix = QStringLiteral("错误:端口%1转发失败,adb回答: ").arg(g_nAppCommandPort.load());
    QStringList named;
    for (const QString& row : output)
        if (row.startsWith(prefix) && row.size() > prefix.size())
            named << row;
    EXPECT_EQ(named.size(), 1) << Rows();
    EXPECT_FALSE(output.contains(">正在调试中...")) << Rows();
    EXPECT_TRUE(MessageBoxRecorder::Instance().Texts().isEmpty()) << Boxes();
    EXPECT_EQ(stranger.BytesReceived(), 0);
    EXPECT_FALSE(frame->m_bDebugging);
    EXPECT_TRUE(RibbonEnabled(ID_QD_DEBUGRUN));
}

// A start of the program with a project on its command line: the frame with its background threads
// and device poll, the project opened before the window shows, as main does.
class StartWithProject : public PhoneDebugTest {
protected:
    StartWithProject() { runDevicePoll = true; }
};

// The phone comes to the bridge's list only after the first device scan of the start has run, as a
// bridge server that has just started, or a phone whose connection is still being set up, lists it
// a moment late: the title shows the phone once it is listed.
TEST_F(StartWithProject, TheTitleShowsAPhoneListedAfterTheFirstScan)
{
    const QString project = WriteDemoProject("count = 1\r\n");
    StopDevicePoll();
    frame.reset();
    services.startBackgroundWorkers = backgroundWorkers;
    g_bDevicesEnumerated = 0; // as at the program's start: a scan is due
    MakeFrame();
    ASSERT_FALSE(HasFatalFailure());
    CQDApp::OpenCommandLine(project, frame->Services());
    ShowFrame();
    ASSERT_TRUE(WaitUntil([] { return g_bDevicesEnumerated.load() != 0; }, kWaitMs));
    EXPECT_TRUE(frame->windowTitle().endsWith(QStringLiteral("未连接设备"))) << frame->windowTitle().toStdString();

    StartPhone();
    const QString connected = QStringLiteral("已连接设备( %1 )").arg(phone_->Serial());
    EXPECT_TRUE(WaitUntil([&] { return frame->windowTitle().endsWith(connected); }, kWaitMs)) << frame->windowTitle().toStdString();
    EXPECT_TRUE(frame->windowTitle().startsWith("demo-")) << frame->windowTitle().toStdString();
    EXPECT_TRUE(MessageBoxRecorder::Instance().Texts().isEmpty()) << Boxes();
}

} // namespace
