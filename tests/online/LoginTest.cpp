#include "OnlineTestSupport.h"
#include "QuvTest.h"
#include "core/AppGlobals.h"
#include "core/MessageBox.h"
#include "core/Settings.h"
#include "online/Aes.h"
#include "online/DlgUserLogin.h"
#include "online/LoginToken.h"
#include "online/PasswordStore.h"

#include <QCheckBox>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QStringDecoder>
#include <QTest>
#include <gtest/gtest.h>
#include <functional>
#include <map>

using quvtest::MessageBoxRecorder;

namespace {

const char* kToken = "tok-0123456789abcdefghijkl";

// A keyring that answers, kept in memory and shared by the dialogs of one test.
struct FakeKeyring {
    std::map<QString, QString> entries;
    int removals = 0;
};

class FakeStore : public PasswordStore {
public:
    explicit FakeStore(FakeKeyring& k) : k_(k) {}
    bool Save(const QString& a, const QString& p) override
    {
        k_.entries[a] = p;
        return true;
    }
    bool Load(const QString& a, QString& p) override
    {
        auto it = k_.entries.find(a);
        if (it == k_.entries.end())
            return false;
        p = it->second;
        return true;
    }
    void Remove(const QString& a) override
    {
        ++k_.removals;
        k_.entries.erase(a);
    }

private:
    FakeKeyring& k_;
};

struct LoginFixture : ::testing::Test {
    void SetUp() override
    {
        sim = onlinetest::StartSim();
        ASSERT_TRUE(sim);
        sim->AddAccount("author", "pa&ss=1", kToken);
        QImage logo(8, 8, QImage::Format_RGB32);
        logo.fill(Qt::blue);
        QDir().mkpath(g_strAppDir + "/image");
        ASSERT_TRUE(logo.save(g_strAppDir + "/image/logo.png"));
        SetLoginToken(QString());
    }
    std::unique_ptr<CDlgUserLogin> Dialog() { return std::make_unique<CDlgUserLogin>(nullptr, std::make_unique<FakeStore>(keyring)); }
    // Types into the fields and presses Enter in the dialog; waits for the login thread to end.
    void Login(CDlgUserLogin& dlg, const QString& account, const QString& password, bool remember)
    {
        dlg.AccountEdit()->clear();
        dlg.PasswordEdit()->clear();
        QTest::keyClicks(dlg.AccountEdit(), account);
        QTest::keyClicks(dlg.PasswordEdit(), password);
        if (dlg.RememberBox()->isChecked() != remember)
            QTest::mouseClick(dlg.RememberBox(), Qt::LeftButton, {}, QPoint(4, dlg.RememberBox()->height() / 2));
        ASSERT_EQ(dlg.RememberBox()->isChecked(), remember);
        QTest::keyClick(dlg.PasswordEdit(), Qt::Key_Return);
        dlg.WaitForLogin();
    }
    // Types the valid account and presses Enter; returns while the login runs.
    static void StartLogin(CDlgUserLogin& dlg)
    {
        QTest::keyClicks(dlg.AccountEdit(), "author");
        QTest::keyClicks(dlg.PasswordEdit(), "pa&ss=1");
        QTest::keyClick(dlg.PasswordEdit(), Qt::Key_Return);
    }
    std::unique_ptr<websim::WebSim> sim;
    FakeKeyring keyring;
};

} // namespace

TEST_F(LoginFixture, SuccessWithRememberKeepsPasswordInTheKeyringOnly)
{
    auto dlg = Dialog();
    QSignalSpy done(dlg.get(), &QDialog::finished);
    dlg->show();
    Login(*dlg, "author", "pa&ss=1", true);
    ASSERT_TRUE(done.wait(quvtest::kEventLimitMs)); // closed by the timer shortly after the login
    EXPECT_EQ(done.at(0).at(0).toInt(), int(QDialog::Accepted));
    EXPECT_EQ(GetLoginToken(), kToken);
    EXPECT_TRUE(IsLoggedIn());
    EXPECT_TRUE(MessageBoxRecorder::Instance().Calls().empty());
    EXPECT_EQ(ReadSetting("User", "account"), "author");
    EXPECT_EQ(ReadSetting("User", "remember"), "TRUE");
    EXPECT_EQ(ReadSetting("User", "password"), "");
    EXPECT_EQ(keyring.entries["author"], "pa&ss=1");
    EXPECT_EQ(sim->Journal().back().body, "userName=author&password=pa%26ss%3D1");

    auto again = Dialog();
    EXPECT_TRUE(again->RememberBox()->isChecked());
    EXPECT_EQ(again->AccountEdit()->text(), "author");
    EXPECT_EQ(again->PasswordEdit()->text(), "pa&ss=1");
}

TEST_F(LoginFixture, EnterPressedAgainAfterASuccessDoesNotKeepTheDialogOpen)
{
    auto dlg = Dialog();
    QSignalSpy done(dlg.get(), &QDialog::finished);
    dlg->show();
    StartLogin(*dlg);
    // The login ends without the interface thread, so the closing timer has not run yet when
    // the impatient second Enter comes.
    ASSERT_TRUE(dlg->Wait(5000));
    ASSERT_TRUE(done.isEmpty());
    QTest::keyClick(dlg->PasswordEdit(), Qt::Key_Return);
    ASSERT_TRUE(done.wait(quvtest::kEventLimitMs));
    EXPECT_EQ(done.at(0).at(0).toInt(), int(QDialog::Accepted));
    EXPECT_EQ(GetLoginToken(), kToken);
    EXPECT_EQ(sim->Journal().size(), 1u); // no second login was sent
}

TEST_F(LoginFixture, SuccessWithoutRememberForgetsThePassword)
{
    keyring.entries["author"] = "older";
    auto dlg = Dialog();
    QSignalSpy done(dlg.get(), &QDialog::finished);
    dlg->show();
    Login(*dlg, "author", "pa&ss=1", false);
    ASSERT_TRUE(done.wait(quvtest::kEventLimitMs));
    EXPECT_EQ(ReadSetting("User", "remember"), "FALSE");
    EXPECT_TRUE(keyring.entries.empty());
    auto again = Dialog();
    EXPECT_FALSE(again->RememberBox()->isChecked());
    EXPECT_EQ(again->AccountEdit()->text(), "");
    EXPECT_EQ(again->PasswordEdit()->text(), "");
}

TEST_F(LoginFixture, FailuresShowTheirMessageAndAllowAnotherTry)
{
    struct Case {
        const char* account;
        const char* password;
        bool serverUp;
        const char* message;
        unsigned type;
    } cases[] = {
        {"", "x", true, "用户名不能为空!", MB_OK},
        {"author", "", true, "密码为空或含有非法字符!", MB_OK},
        {"author", "wrong", true, "登录失败! 账号或密码错误,请检查后重新输入!", MB_ICONWARNING},
        {"author", "pa&ss=1", false, "操作失败! 无法连接到服务器! \r\n请检测网络连接 或 关闭防火墙!", MB_ICONQUESTION},
    };
    auto dlg = Dialog();
    QSignalSpy done(dlg.get(), &QDialog::finished);
    dlg->show();
    for (const auto& c : cases) {
        if (!c.serverUp)
            sim->Stop();
        MessageBoxRecorder::Instance().Clear();
        Login(*dlg, c.account, c.password, true);
        const auto calls = MessageBoxRecorder::Instance().Calls();
        ASSERT_EQ(calls.size(), 1u) << c.message;
        EXPECT_EQ(calls[0].text, QString::fromUtf8(c.message));
        EXPECT_EQ(calls[0].caption, "Vantor");
        EXPECT_EQ(calls[0].type, c.type);
        EXPECT_FALSE(dlg->IsLoggingIn()); // another attempt is allowed
    }
    QTest::qWait(250); // one timer period: the dialog stays open
    EXPECT_TRUE(done.isEmpty());
    EXPECT_FALSE(IsLoggedIn());
    EXPECT_EQ(ReadSetting("User", "account"), "");
    EXPECT_TRUE(keyring.entries.empty());
}

// A server that answers the login with an error status (whatever its body says) has said nothing
// of the password: the message says that the server answered with an error, and which. A host
// setting that names no server sends nothing and names the setting.
TEST_F(LoginFixture, AnErrorStatusOrARefusedSettingIsSaidAsSuch)
{
    const std::string success = std::string(R"({"resultCode":"00000","resultMsg":"","data":")") + kToken + "\"}";
    const QString failed = QStringLiteral("登录失败! 服务器返回了错误,请稍后重新尝试! \r\n服务器返回错误状态: ");
    const std::string elsewhere = sim->BaseUrl() + "/elsewhere";
    sim->SetReply("/elsewhere", 200, success);
    const struct {
        const char* name;
        std::function<void()> answer;
        QString message;
    } cases[] = {
        {"500", [&] { sim->SetReply("/file/gettoken", 500, success); }, failed + "HTTP 500"},
        {"503", [&] { sim->SetReply("/file/gettoken", 503, success); }, failed + "HTTP 503"},
        {"403", [&] { sim->SetReply("/file/gettoken", 403, success); }, failed + "HTTP 403"},
        {"302", [&] { sim->SetRedirect("/file/gettoken", elsewhere); },
         failed + "HTTP 302, 转向 " + QString::fromStdString(elsewhere)},
        {"404", [&] { sim->SetReply("/file/gettoken", 404, success); },
         QStringLiteral("登录失败! 服务器返回了错误,请稍后重新尝试! \r\n页面不存在: HTTP 404")},
        {"a setting with a user", [&] { WriteSetting("Online", "WebService", QStringLiteral("u:p@127.0.0.1:%1").arg(sim->Port())); },
         QStringLiteral("操作失败! 服务器地址的设置无效,账号和密码没有发出! \r\n无效的URL: 主机设置 [Online] WebService 的值 "
                        "\"u:p@127.0.0.1:%1\" 无效: 不能含有用户名或密码 (应为 host[:port] 或 scheme://host[:port], scheme 为 "
                        "http 或 https, IPv6 地址写在方括号里)")
             .arg(sim->Port())},
    };
    auto dlg = Dialog();
    QSignalSpy done(dlg.get(), &QDialog::finished);
    dlg->show();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sim->ClearReply("/file/gettoken");
        c.answer();
        MessageBoxRecorder::Instance().Clear();
        Login(*dlg, "author", "pa&ss=1", true);
        const auto calls = MessageBoxRecorder::Instance().Calls();
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].text, c.message);
        EXPECT_EQ(calls[0].caption, "Vantor");
        EXPECT_EQ(calls[0].type, unsigned(MB_ICONWARNING));
        EXPECT_FALSE(dlg->IsLoggingIn());
    }
    EXPECT_EQ(sim->Journal().size(), 5u) << "the refused setting sent nothing";
    QTest::qWait(250); // one timer period: the dialog stays open
    EXPECT_TRUE(done.isEmpty());
    EXPECT_FALSE(IsLoggedIn());
    EXPECT_EQ(GetLoginToken(), QString());
    EXPECT_TRUE(keyring.entries.empty());
}

TEST_F(LoginFixture, OldStoredPasswordIsReadAndMovedOutOfTheSettings)
{
    std::string hex;
    AesEncryptString("Tivra", hex, "old&pw");
    WriteSetting("User", "account", "author");
    WriteSetting("User", "password", QString::fromStdString(hex));
    WriteSetting("User", "remember", "TRUE");
    auto dlg = Dialog();
    EXPECT_EQ(dlg->AccountEdit()->text(), "author");
    EXPECT_EQ(dlg->PasswordEdit()->text(), "old&pw");
    EXPECT_EQ(keyring.entries["author"], "old&pw");
    EXPECT_EQ(ReadSetting("User", "password"), "");

    // A key moved to the settings still reads values made with it.
    hex.clear();
    AesEncryptString("other", hex, "second");
    WriteSetting("User", "cipherkey", "other");
    WriteSetting("User", "password", QString::fromStdString(hex));
    EXPECT_EQ(Dialog()->PasswordEdit()->text(), "second");

    // Not remembered: nothing is filled in, and the old value leaves the file all the same.
    WriteSetting("User", "password", QString::fromStdString(hex));
    WriteSetting("User", "remember", "FALSE");
    EXPECT_EQ(Dialog()->PasswordEdit()->text(), "");
    EXPECT_EQ(ReadSetting("User", "password"), "");
}

TEST_F(LoginFixture, RememberMustBeUpperCaseAndLogoMustExist)
{
    keyring.entries["author"] = "pw";
    WriteSetting("User", "account", "author");
    WriteSetting("User", "remember", "true");
    auto dlg = Dialog();
    EXPECT_FALSE(dlg->RememberBox()->isChecked());
    EXPECT_EQ(dlg->AccountEdit()->text(), "");

    WriteSetting("User", "remember", "TRUE");
    QFile::remove(g_strAppDir + "/image/logo.png");
    auto noLogo = Dialog();
    const auto calls = MessageBoxRecorder::Instance().Calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].text, g_strAppDir + "/image/logo.png" + QString::fromUtf8("资源文件丢失!"));
    EXPECT_EQ(noLogo->AccountEdit()->text(), "");
}

TEST_F(LoginFixture, WithoutAKeyringOnlyTheAccountIsRemembered)
{
    // No session bus: the keyring cannot answer, and the user's own keyring is never reached.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/quv-test-bus");
    auto dlg = std::make_unique<CDlgUserLogin>(nullptr, MakeKeyringPasswordStore());
    QSignalSpy done(dlg.get(), &QDialog::finished);
    dlg->show();
    Login(*dlg, "author", "pa&ss=1", true);
    ASSERT_TRUE(done.wait(quvtest::kEventLimitMs));
    EXPECT_TRUE(IsLoggedIn());
    EXPECT_EQ(ReadSetting("User", "account"), "author");
    EXPECT_EQ(ReadSetting("User", "password"), "");
    auto again = std::make_unique<CDlgUserLogin>(nullptr, MakeKeyringPasswordStore());
    EXPECT_EQ(again->AccountEdit()->text(), "author");
    EXPECT_EQ(again->PasswordEdit()->text(), "");
    const std::string raw = quvtest::ReadFileBytes(g_strAppDir + "/MainSettings.ini");
    QStringDecoder utf16(QStringConverter::Utf16LE);
    const QString settings = utf16(QByteArrayView(raw.data(), qsizetype(raw.size())));
    EXPECT_TRUE(settings.contains("author"));
    EXPECT_FALSE(settings.contains("pa&ss"));
}

TEST_F(LoginFixture, ClosingDuringALoginWaitsForItWithoutHanging)
{
    struct Case {
        int serverDelayMs;
        int closedWith;
        bool loggedIn;
        size_t boxes;
    } cases[] = {
        {2500, QDialog::Rejected, false, 1}, // the time-out's message box is answered meanwhile
        {600, QDialog::Accepted, true, 0},   // the login succeeds meanwhile: the dialog ends logged in
    };
    for (const auto& c : cases) {
        SetLoginToken(QString());
        MessageBoxRecorder::Instance().Clear();
        sim->SetDelay(std::chrono::milliseconds(c.serverDelayMs));
        sim->SetFault("/file/", websim::Fault::Slow);
        auto dlg = Dialog();
        QSignalSpy done(dlg.get(), &QDialog::finished);
        dlg->show();
        StartLogin(*dlg);
        ASSERT_TRUE(dlg->IsLoggingIn());
        QTest::keyClick(dlg.get(), Qt::Key_Escape); // returns once the login has ended
        ASSERT_EQ(done.size(), 1) << c.serverDelayMs;
        QTest::qWait(250); // one timer period: no second ending follows
        ASSERT_EQ(done.size(), 1) << c.serverDelayMs;
        EXPECT_EQ(done.at(0).at(0).toInt(), c.closedWith) << c.serverDelayMs;
        EXPECT_FALSE(dlg->IsRunning());
        EXPECT_EQ(MessageBoxRecorder::Instance().Calls().size(), c.boxes) << c.serverDelayMs;
        EXPECT_EQ(IsLoggedIn(), c.loggedIn) << c.serverDelayMs;
    }
}
