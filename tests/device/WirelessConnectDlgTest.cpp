// The Wi-Fi connect dialog: the address history and its five keys, the address edit, and connects
// typed and clicked against a simulated phone through the real debug bridge.
#include "QuvTest.h"
#include "SimPhone.h"
#include "core/AppGlobals.h"
#include "core/ColorStatic.h"
#include "core/Settings.h"
#include "device/DeviceGlobals.h"
#include "device/WirelessConnectDlg.h"

#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

using quvtest::MessageBoxRecorder;

namespace {

class WifiTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        InitAppDir();
        ASSERT_TRUE(InitSettingsFile());
        MessageBoxRecorder::Instance().Clear();
    }
    static void SetKeys(const QStringList& values)
    {
        for (int n = 1; n <= 5; ++n)
            WriteSetting(QStringLiteral("IPHISTORY"), QStringLiteral("IP%1").arg(n), n <= values.size() ? values[n - 1] : QString());
    }
    static QStringList Keys()
    {
        QStringList keys;
        for (int n = 1; n <= 5; ++n)
            keys << ReadSetting(QStringLiteral("IPHISTORY"), QStringLiteral("IP%1").arg(n));
        return keys;
    }
    // Replaces the edit's text as a person does: select all, then type.
    static void Type(QLineEdit* edit, const QString& text)
    {
        edit->setFocus();
        QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(edit, Qt::Key_Delete);
        QTest::keyClicks(edit, text);
    }
};

TEST_F(WifiTest, HistoryKeepsFiveAndWritesEveryKey)
{
    const QStringList five = {"1.1.1.1", "2.2.2.2", "3.3.3.3", "4.4.4.4", "5.5.5.5"};
    const struct {
        const char* name;
        QStringList before;
        QString address;
        QStringList keysAfter; // IP1..IP5 as stored
    } cases[] = {
        {"first address", {}, "9.9.9.9", {"9.9.9.9", "", "", "", ""}},
        {"a new one appended", {"1.1.1.1", "2.2.2.2"}, "9.9.9.9", {"1.1.1.1", "2.2.2.2", "9.9.9.9", "", ""}},
        {"listed: nothing changes", {"1.1.1.1", "2.2.2.2"}, "1.1.1.1", {"1.1.1.1", "2.2.2.2", "", "", ""}},
        {"full and new: the oldest makes room", five, "9.9.9.9", {"2.2.2.2", "3.3.3.3", "4.4.4.4", "5.5.5.5", "9.9.9.9"}},
        // A listed address drops nothing, so no entry is lost and IP5 stays true.
        {"full and listed", five, "2.2.2.2", five},
        {"letter case counts", {"a.b"}, "A.B", {"a.b", "A.B", "", "", ""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetKeys(c.before);
        SaveIpHistory(AddToIpHistory(LoadIpHistory(), c.address));
        EXPECT_EQ(Keys(), c.keysAfter);
    }
    // A shorter history empties the keys behind it instead of leaving old entries there.
    SetKeys(five);
    SaveIpHistory({"7.7.7.7", "8.8.8.8"});
    EXPECT_EQ(Keys(), (QStringList{"7.7.7.7", "8.8.8.8", "", "", ""}));
    EXPECT_EQ(LoadIpHistory(), (QStringList{"7.7.7.7", "8.8.8.8"}));
    // Empty keys between entries are skipped when the history is read.
    SetKeys({"", "1.1.1.1", "", "2.2.2.2"});
    EXPECT_EQ(LoadIpHistory(), (QStringList{"1.1.1.1", "2.2.2.2"}));
}

TEST_F(WifiTest, AddressesAndTheReasonsText)
{
    const struct {
        const char* text;
        bool ok;
    } cases[] = {
        {"192.168.1.20", true}, {"0.0.0.0", true},        {"255.255.255.255", true}, {"192.168.1", false},
        {"192.168.1.256", false}, {"01.2.3.4", false},    {"1.2.3.4 ", false},       {"1.2.3.4;reboot", false},
        {"host.lan", false},     {"1.2.3.4:5555", false}, {"", false},               {"1.2.3.4\n", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsIpv4Address(QString::fromLatin1(c.text)), c.ok) << c.text;

    const QString reasons = WifiConnectFailureText();
    EXPECT_FALSE(reasons.contains(u' ') || reasons.contains(u'\t'));
    EXPECT_TRUE(reasons.startsWith(QStringLiteral("连接失败可能有以下原因：\n1、未勾选【USB调试】选项。\n")));
    EXPECT_TRUE(reasons.endsWith(QStringLiteral("\n若以上原因都排除了,还是连接不是,那么建议使用USB连接。")));
    EXPECT_EQ(reasons.count(u'\n'), 6);
}

TEST_F(WifiTest, OpeningShowsHistoryAndLastAddressAndTheEditTakesOnlyAddresses)
{
    SetKeys({"10.0.0.1", "", "10.0.0.3"});
    {
        CQDWirelessConnectDlg dlg;
        EXPECT_EQ(dlg.AddressEdit()->text(), QStringLiteral("192.168.0.0")); // no last address yet
        ASSERT_EQ(dlg.HistoryList()->count(), 2);
        EXPECT_EQ(dlg.HistoryList()->item(1)->text(), QStringLiteral("10.0.0.3"));
        EXPECT_TRUE(dlg.StatusLabel()->isHidden());
        EXPECT_EQ(dlg.StatusLabel()->TextColor(), QColor(6, 121, 50));
    }
    WriteSetting(QStringLiteral("LASTCONNECT"), QStringLiteral("IP"), QStringLiteral("10.0.0.3"));
    CQDWirelessConnectDlg dlg;
    dlg.show();
    EXPECT_EQ(dlg.AddressEdit()->text(), QStringLiteral("10.0.0.3"));

    // Nothing but an address gets into the edit: a blank, a letter or a fifth part are refused.
    Type(dlg.AddressEdit(), QStringLiteral("10.0.0.5 ;reboot"));
    EXPECT_EQ(dlg.AddressEdit()->text(), QStringLiteral("10.0.0.5"));
    Type(dlg.AddressEdit(), QStringLiteral("10.0.0.5.6"));
    EXPECT_EQ(dlg.AddressEdit()->text(), QStringLiteral("10.0.0.56"));

    // An unfinished address and the placeholders are refused before anything runs.
    for (const char* bad : {"10.0.0", "192.168.0.0", "0.0.0.0"}) {
        MessageBoxRecorder::Instance().Clear();
        Type(dlg.AddressEdit(), QString::fromLatin1(bad));
        QTest::mouseClick(dlg.ConnectButton(), Qt::LeftButton);
        EXPECT_EQ(MessageBoxRecorder::Instance().Texts(), QStringList{QStringLiteral("请输入远端设备的IP地址")}) << bad;
        EXPECT_TRUE(dlg.isVisible());
        EXPECT_TRUE(dlg.StatusLabel()->isHidden());
    }
    EXPECT_EQ(GetCurrentDevice(), QString());
}

class WifiBridgeTest : public WifiTest {
protected:
    void SetUp() override
    {
        WifiTest::SetUp();
        server_ = devicetest::StartPrivateBridge();
        if (!server_)
            GTEST_SKIP() << "adb is not installed";
    }
    void TearDown() override { server_.reset(); }
    std::unique_ptr<devicetest::PrivateBridgeServer> server_;
};

TEST_F(WifiBridgeTest, TypedAddressConnectsAndIsRemembered)
{
    devicetest::SimPhone phone({"--runtime-running", "--package", "com.quv.app=2.1.0"});
    ASSERT_TRUE(phone.Ready());
    SetKeys({"1.1.1.1", "2.2.2.2", "3.3.3.3", "4.4.4.4", "5.5.5.5"});
    CQDWirelessConnectDlg dlg;
    QStringList titles;
    dlg.updateTitle = [&titles](const QString& device) { titles << device; };
    dlg.show();
    Type(dlg.AddressEdit(), phone.Host());
    QTest::mouseClick(dlg.ConnectButton(), Qt::LeftButton);

    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_TRUE(MessageBoxRecorder::Instance().Texts().isEmpty()) << MessageBoxRecorder::Instance().Texts().join('|').toStdString();
    const QString serial = phone.Host() + QStringLiteral(":5555");
    EXPECT_EQ(GetCurrentDevice(), serial);
    EXPECT_EQ(titles, QStringList{serial});
    EXPECT_TRUE(g_bDeviceAppAlive.load());
    EXPECT_EQ(Keys(), (QStringList{"2.2.2.2", "3.3.3.3", "4.4.4.4", "5.5.5.5", phone.Host()}));
    EXPECT_EQ(ReadSetting(QStringLiteral("LASTCONNECT"), QStringLiteral("IP")), phone.Host());
    EXPECT_TRUE(server_->Run({QStringLiteral("devices")}).contains(serial + QStringLiteral("\tdevice")));
}

TEST_F(WifiBridgeTest, RefusedConnectSaysSoAndTheDialogStays)
{
    // Nothing listens on these loopback addresses.
    const QString nobody = QStringLiteral("127.254.%1.1").arg(devicetest::FreePort() % 250);
    const QString listed = QStringLiteral("127.254.%1.2").arg(devicetest::FreePort() % 250);
    SetKeys({listed});
    WriteSetting(QStringLiteral("LASTCONNECT"), QStringLiteral("IP"), listed);
    SetCurrentDevice(QStringLiteral("emulator-5554"));
    CQDWirelessConnectDlg dlg;
    dlg.show();
    Type(dlg.AddressEdit(), nobody);
    QTest::mouseClick(dlg.ConnectButton(), Qt::LeftButton);

    EXPECT_EQ(MessageBoxRecorder::Instance().Texts(), QStringList{WifiConnectFailureText()});
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_EQ(dlg.StatusLabel()->text(), QStringLiteral("连接失败"));
    EXPECT_TRUE(dlg.ConnectButton()->isEnabled());
    EXPECT_EQ(LoadIpHistory(), QStringList{listed});
    EXPECT_EQ(ReadSetting(QStringLiteral("LASTCONNECT"), QStringLiteral("IP")), listed);
    EXPECT_EQ(GetCurrentDevice(), QStringLiteral("emulator-5554"));

    // A double-click on the history connects that entry; here it is refused the same way.
    MessageBoxRecorder::Instance().Clear();
    CQDWirelessConnectDlg again;
    again.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&again));
    QListWidget* list = again.HistoryList();
    // A real double-click: press and release, then the double-click.
    const QPoint at = list->visualItemRect(list->item(0)).center();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
    EXPECT_EQ(again.AddressEdit()->text(), listed);
    // A refused address never becomes the selected device: the one selected before stays.
    EXPECT_EQ(GetCurrentDevice(), QStringLiteral("emulator-5554"));
    EXPECT_EQ(MessageBoxRecorder::Instance().Texts(), QStringList{WifiConnectFailureText()});
}

} // namespace
