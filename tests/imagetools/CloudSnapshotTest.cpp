// Cloud-phone snapshots against the simulated web services, on a clock of the test's own.
#include "../online/OnlineTestSupport.h"
#include "QuvTest.h"
#include "device/SelRFDevices.h"
#include "imagetools/ButtonCollection.h"
#include "imagetools/ImageAssistantDlg.h"
#include "imagetools/SnapshotPage.h"
#include "platform/AtomicFile.h"
#include "platform/PrivateFolder.h"

#include <QBuffer>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <gtest/gtest.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <thread>

using namespace quvtest;

namespace {

const char* kToken = "tok-0123456789abcdefghijklmnop";

std::string PngBytes(const QImage& image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes.toStdString();
}

struct CloudFixture {
    // With `ownPicture` the cloud phone's screen is a picture of the test's; else the simulator's own.
    explicit CloudFixture(bool ownPicture = true)
    {
        onlinetest::InitProgramFolder();
        sim = onlinetest::StartSim();
        sim->AddAccount("author", "pw", kToken);
        picture = QImage(64, 48, QImage::Format_RGB32);
        picture.fill(qRgb(1, 2, 3));
        picture.setPixel(5, 6, qRgb(200, 100, 50));
        if (ownPicture)
            sim->SetFile("shot.png", PngBytes(picture));
        ImageAssistantHooks hooks;
        hooks.cloud = WebCloudServices();
        hooks.cloud.token = [] { return QString::fromLatin1(kToken); };
        // The 60,000 ms limit runs on the test's clock: each poll's sleep advances it by its 20 ms
        // (or by `jumpMs` when set, to reach the limit in a few polls) and lets a real millisecond
        // pass, for the download running beside it.
        hooks.cloud.now = [this] { return clock.load(); };
        hooks.cloud.sleep = [this](int ms) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            clock += jumpMs ? jumpMs : ms;
        };
        dlg = std::make_unique<CMyImageAssistantDlg>(std::move(hooks));
        dlg->show();
    }
    QStringList Messages() { return MessageBoxRecorder::Instance().Texts(); }
    int Pages() const { return dlg->Tabs()->count(); }

    std::unique_ptr<websim::WebSim> sim;
    std::atomic<qint64> clock{0};
    qint64 jumpMs = 0;
    QImage picture;
    std::unique_ptr<CMyImageAssistantDlg> dlg;
};

} // namespace

TEST(CloudSnapshotTest, RunsOnTheWebServices)
{
    struct Case {
        const char* name;
        std::vector<std::string> phones;
        std::vector<int> status;
        const char* path;
        QStringList messages;
        bool page;
        qint64 jumpMs = 0; // how far each poll moves the clock; 0: the poll's own 20 ms
    };
    const QString noPhone = QStringLiteral(" 请用 [开发者账号] \r\n登录相应的红手指设备");
    const Case cases[] = {
        {"one serial, ready at once", {"s1"}, {2}, "/files/shot.png", {}, true},
        {"0 then 2", {"s1"}, {0, 0, 1, 2}, "/files/shot.png", {}, true},
        {"-1", {"s1"}, {-1}, "/files/shot.png", {QStringLiteral("网路连接错误\r\n")}, false},
        {"never ready", {"s1"}, {0}, "/files/shot.png", {QStringLiteral("截图超时 请重新尝试")}, false, 6000},
        {"404 download", {"s1"}, {2}, "/files/missing.png", {QStringLiteral("图片下载失败\r\n检查网络后重新下载\n服务器返回错误状态: HTTP 404")}, false},
        {"not a picture", {"s1"}, {2}, "/files/text.png", {QStringLiteral("加载图片失败,可能是图片数据损坏,请重试!")}, false},
        {"no cloud phone", {}, {2}, "/files/shot.png", {noPhone}, false},
    };
    for (const Case& c : cases) {
        CloudFixture f;
        f.jumpMs = c.jumpMs;
        f.sim->SetFile("text.png", "no picture here");
        f.sim->SetCloudPhones(c.phones);
        f.sim->SetScreenshot(c.status, c.path);
        MessageBoxRecorder::Instance().Clear();
        QTest::mouseClick(f.dlg->Panel()->Control<QPushButton>(1221), Qt::LeftButton);
        EXPECT_EQ(f.Messages(), c.messages) << c.name;
        if (c.page) {
            EXPECT_EQ(f.Pages(), 2) << c.name;
            EXPECT_EQ(f.dlg->Tabs()->tabText(1), QStringLiteral("快照#1")) << c.name;
            EXPECT_EQ(f.dlg->Tabs()->Page(1)->Picture(), f.picture) << c.name;
            EXPECT_EQ(f.dlg->CloudSerial(), QStringLiteral("s1")) << c.name;
        } else {
            EXPECT_EQ(f.Pages(), std::string(c.name) == "not a picture" ? 2 : 1) << c.name;
        }
        EXPECT_LT(f.clock.load(), 60020) << c.name;
    }
}

// The simulator's own cloud phone, as the local trial serves it, gives a picture: a snapshot with
// nothing set but the account and the phone opens a page with it.
TEST(CloudSnapshotTest, TheSimulatedCloudPhoneGivesAPicture)
{
    CloudFixture f(false);
    f.sim->SetCloudPhones({"CP0001"});
    MessageBoxRecorder::Instance().Clear();
    QTest::mouseClick(f.dlg->Panel()->Control<QPushButton>(1221), Qt::LeftButton);
    EXPECT_TRUE(f.Messages().isEmpty()) << f.Messages().join(u'|').toStdString();
    ASSERT_EQ(f.Pages(), 2);
    const QImage screen = f.dlg->Tabs()->Page(1)->Picture();
    EXPECT_FALSE(screen.isNull());
    EXPECT_GT(screen.height(), screen.width());
}

TEST(CloudSnapshotTest, AListOfOnlySeparatorsMeansNoCloudPhone)
{
    CloudFixture f;
    f.sim->SetReply("/author/serList", 200, R"({"resultCode":"00000","resultMsg":"","data":[{}]})");
    MessageBoxRecorder::Instance().Clear();
    f.dlg->TakeCloudSnapshot(false);
    EXPECT_EQ(f.Messages(), QStringList{QStringLiteral(" 请用 [开发者账号] \r\n登录相应的红手指设备")});
    f.sim->SetReply("/author/serList", 200, R"({"resultCode":"30001","resultMsg":"忙"})");
    MessageBoxRecorder::Instance().Clear();
    f.dlg->TakeCloudSnapshot(false);
    EXPECT_EQ(f.Messages(), QStringList{QStringLiteral("网路连接错误\r\n忙")});
    EXPECT_EQ(f.Pages(), 1);
}

TEST(CloudSnapshotTest, TheChooserPicksAmongSeveralAndRememberKeepsTheChoice)
{
    CloudFixture f;
    g_bNewSnapshotPage = true; // as the panel's ticked "新窗口打开" sets it
    f.sim->SetCloudPhones({"a1", "a2", "a3"});
    f.sim->SetScreenshot({2}, "/files/shot.png");
    const auto answer = OnNextModal([](QDialog* d) {
        auto* chooser = qobject_cast<CSelRFDevices*>(d);
        ASSERT_NE(chooser, nullptr);
        chooser->Combo()->setCurrentIndex(1);
        QTest::mouseClick(chooser->ConfirmButton(), Qt::LeftButton);
    });
    f.dlg->TakeCloudSnapshot(true);
    EXPECT_EQ(f.dlg->CloudSerial(), QStringLiteral("a2"));
    EXPECT_EQ(f.Pages(), 2);
    // Remembered: the list may change, the chooser is not shown again.
    f.sim->SetCloudPhones({"b1", "b2"});
    f.dlg->TakeCloudSnapshot(true);
    EXPECT_EQ(f.dlg->CloudSerial(), QStringLiteral("a2"));
    EXPECT_EQ(f.Pages(), 3);
    // Not remembered: the chooser comes, and cancelling takes no snapshot.
    const auto cancel = OnNextModal([](QDialog* d) { QTest::mouseClick(qobject_cast<CSelRFDevices*>(d)->CancelButton(), Qt::LeftButton); });
    f.dlg->TakeCloudSnapshot(false);
    EXPECT_EQ(f.Pages(), 3);
    EXPECT_EQ(f.dlg->CloudSerial(), QStringLiteral("a2"));
}

// A picture that the service places on an https:// host (it has no MD5 to check) is fetched over
// https only: a redirect from there to plain http:// is refused before anything is fetched, and
// the message says so; a redirect to another https:// address is followed.
TEST(CloudSnapshotTest, APictureOnAnHttpsHostIsFetchedOverHttpsOnly)
{
    onlinetest::TrustedAuthority authority;
    const auto files = authority.StartSim();
    ASSERT_TRUE(files);
    const struct {
        const char* path;
        QStringList messages;
    } cases[] = {
        {"/to-http", {QStringLiteral("服务器把https下载转到了不加密的地址,文件未下载,原文件保持不变\n图片下载失败\r\n检查网络后重新下载")}},
        {"/to-https", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        CloudFixture f;
        files->SetFile("shot.png", PngBytes(f.picture));
        files->SetRedirect("/to-http", f.sim->BaseUrl() + "/files/shot.png");
        files->SetRedirect("/to-https", files->BaseUrl() + "/files/shot.png");
        f.sim->SetCloudPhones({"s1"});
        f.sim->SetScreenshot({2}, files->BaseUrl() + c.path);
        MessageBoxRecorder::Instance().Clear();
        QTest::mouseClick(f.dlg->Panel()->Control<QPushButton>(1221), Qt::LeftButton);
        EXPECT_EQ(f.Messages(), c.messages);
        EXPECT_EQ(f.Pages(), c.messages.isEmpty() ? 2 : 1);
        for (const websim::JournalEntry& e : f.sim->Journal())
            EXPECT_NE(e.path, "/files/shot.png") << "the picture was asked for over plain http";
    }
}

// A picture whose download fails on the way says why after the panel's message: a host whose
// certificate is not trusted, an authorities' bundle that cannot be read, an error status, a loop.
TEST(CloudSnapshotTest, APictureThatCannotBeFetchedSaysWhy)
{
    const QString message = QStringLiteral("图片下载失败\r\n检查网络后重新下载\n");
    CloudFixture f;
    const onlinetest::FailingTransfers failing(*f.sim, "shot.png", PngBytes(f.picture));
    f.sim->SetCloudPhones({"s1"});
    for (const auto& c : failing.Cases()) {
        SCOPED_TRACE(c.name);
        f.sim->SetScreenshot({2}, c.url);
        const auto environment = c.Environment();
        MessageBoxRecorder::Instance().Clear();
        QTest::mouseClick(f.dlg->Panel()->Control<QPushButton>(1221), Qt::LeftButton);
        const QStringList said = f.Messages();
        ASSERT_EQ(said.size(), 1) << said.join(u'|').toStdString();
        EXPECT_TRUE(c.Said(said[0], message)) << said[0].toStdString();
        EXPECT_EQ(f.Pages(), 1);
    }
}

// Where the private folder cannot be used (a file of its name stands there), the picture is not
// asked for, and the message names the folder and the system's reason after its own words.
TEST(CloudSnapshotTest, APrivateFolderThatCannotBeUsedIsNamedWithTheSystemsReason)
{
    CloudFixture f;
    f.sim->SetCloudPhones({"s1"});
    f.sim->SetScreenshot({2}, "/files/shot.png");
    const QString folder = PrivateFolderPath();
    ASSERT_TRUE(QDir(folder).removeRecursively());
    ASSERT_TRUE(QDir().mkpath(QFileInfo(folder).path()));
    {
        QFile blocker(folder);
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    }
    MessageBoxRecorder::Instance().Clear();
    QTest::mouseClick(f.dlg->Panel()->Control<QPushButton>(1221), Qt::LeftButton);
    EXPECT_EQ(f.Messages(), QStringList{QStringLiteral("图片下载失败\r\n检查网络后重新下载\r\n%1 (私有文件夹 %2)")
                                            .arg(SystemErrorText(ENOTDIR), folder)});
    EXPECT_EQ(f.Pages(), 1);
    for (const websim::JournalEntry& e : f.sim->Journal())
        EXPECT_NE(e.path, "/files/shot.png") << "the picture was asked for";
}
