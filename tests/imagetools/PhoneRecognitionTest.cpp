// Recognition on the simulated phone through the real debug bridge, against the PC module on the
// same picture.
#include "../device/SimPhone.h"
#include "../maker/GlyphArt.h"
#include "QuvTest.h"
#include "core/AppGlobals.h"
#include "device/AdbRunner.h"
#include "device/DeviceGlobals.h"
#include "device/DeviceProtocol.h"
#include "core/Settings.h"
#include "imagetools/BmpFile.h"
#include "imagetools/DictEditDlg.h"
#include "imagetools/OvapiClient.h"
#include "imagetools/ScreenSource.h"
#include "maker/ColourRules.h"
#include "maker/DictFile.h"
#include "maker/Glyphs.h"

#include <QCryptographicHash>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QTest>
#include <gtest/gtest.h>
#include <thread>

using namespace quvtest;
using glyphart::Art;
using glyphart::Stamp;

namespace {

struct PhoneRecognition : ::testing::Test {
    void SetUp() override
    {
        server = devicetest::StartPrivateBridge();
        if (!server)
            GTEST_SKIP() << "adb is not installed";
        InitAppDir();
    }
    void TearDown() override { InstallScreenSource(nullptr); }

    // Connects, selects and forwards the phone, as the device picker does.
    void Select(const devicetest::SimPhone& phone)
    {
        ASSERT_TRUE(phone.Ready());
        const QString out = server->Run({QStringLiteral("connect"), phone.Serial()});
        ASSERT_TRUE(out.contains(QStringLiteral("connected to"))) << out.toStdString();
        SetCurrentDevice(phone.Serial());
        ASSERT_TRUE(ForwardAppPorts());
    }
    // A selected phone whose screen is the picture, and the PC module reading the same picture.
    void ShowOnThePhoneAndThePc(const QImage& picture)
    {
        const QString screenFile = TestTempDir() + "/screen.bmp";
        ASSERT_EQ(SaveBmp24(screenFile, picture), 0);
        phone = std::make_unique<devicetest::SimPhone>(
            QStringList{"--runtime-running", "--package", "com.quv.app=2.1.0", "--screen", screenFile});
        Select(*phone);
        ASSERT_TRUE(QFile::copy(BuildAppDir() + "/Ovapi.so", OvapiPath()));
        InstallScreenSource(std::make_unique<PictureScreen>(picture));
    }
    // The dictionary of the named glyphs of a picture, as the maker page writes it.
    static QString WriteDictionary(const QImage& picture, const QString& colour, const QStringList& names, DictMode mode)
    {
        std::vector<DictEntry> list = ExtractGlyphs(Binarize(picture, ParseColourDescription(colour)), true, {});
        EXPECT_EQ(list.size(), size_t(names.size()));
        for (size_t i = 0; i < list.size() && i < size_t(names.size()); ++i)
            list[i].text = names[int(i)];
        const QString path = TestTempDir() + (mode == DictMode::Pc ? "/pc.txt" : "/android.txt");
        WriteFileBytes(path, EncodeDictionary(list, mode).bytes.toStdString());
        return path;
    }

    std::unique_ptr<devicetest::PrivateBridgeServer> server;
    std::unique_ptr<devicetest::SimPhone> phone;
};

} // namespace

TEST_F(PhoneRecognition, OnePictureGivesTheSameAnswersOnThePcAndOnThePhone)
{
    const QRgb ink = qRgb(0xFF, 0x80, 0x00);
    QImage picture(320, 200, QImage::Format_RGB32);
    picture.fill(qRgb(0x20, 0x20, 0x40));
    const QImage mouth = Art({"#####", "#...#", "#...#", "#...#", "#####"});
    const QImage cross = Art({"..#..", "..#..", "#####", "..#..", "..#.."});
    Stamp(picture, mouth, 30, 40, ink);
    Stamp(picture, cross, 40, 40, ink);
    Stamp(picture, cross, 100, 120, ink);
    Stamp(picture, mouth, 110, 121, qRgb(0xF8, 0x88, 0x08)); // within the offset
    Stamp(picture, Art({"#.#", ".#.", "#.#"}), 200, 41, qRgb(0x00, 0xFF, 0x00)); // another colour

    ShowOnThePhoneAndThePc(picture);

    const QString colour = QStringLiteral("FF8000-101010");
    const QStringList names = {QStringLiteral("口"), QStringLiteral("十")};
    struct Case {
        const char* region;
        const char* similarity;
        const char* find; // empty: recognise
        const char* answer;
    };
    const Case cases[] = {
        {"0,0,2000,2000", "1.0", "", "口十\r\n十口"},
        {"0,100,320,200", "0.9", "", "十口"},
        {"0,0,2000,2000", "1", "十口", "100,120"},
        {"35,0,2000,2000", "1.0", "十", "40,40"},
        {"0,0,20,20", "1.0", "口", "-1,-1"},
        {"0,0,2000", "1.0", "", "错误:范围格式不正确,应为x1,y1,x2,y2"},
    };
    for (DictMode mode : {DictMode::Pc, DictMode::Android}) {
        const QString dict = WriteDictionary(picture, colour, names, mode);
        for (const Case& c : cases) {
            const QString region = QString::fromLatin1(c.region), similarity = QString::fromLatin1(c.similarity);
            const QString find = QString::fromUtf8(c.find);
            const QString onPhone = find.isEmpty() ? RemoteOcr(dict, region, colour, similarity)
                                                   : RemoteFindText(dict, region, colour, similarity, find);
            const auto onPc = find.isEmpty() ? OvapiOcr(region, dict, colour, similarity.toDouble())
                                             : OvapiFindText(region, dict, find, colour, similarity.toDouble());
            EXPECT_EQ(onPhone, QString::fromUtf8(c.answer)) << c.region << " " << c.find;
            EXPECT_EQ(onPc, onPhone) << c.region << " " << c.find;
        }
    }
}

TEST_F(PhoneRecognition, TheDefaultScreenReadsBackWithADictionaryMadeFromItsSnapshot)
{
    devicetest::SimPhone phone({"--runtime-running", "--package", "com.quv.app=2.1.0"});
    Select(phone);
    const QString shot = TestTempDir() + "/tempScreen.bmp";
    ASSERT_TRUE(GetDeviceScreenshot(shot, 0, 0));
    QImage picture;
    ASSERT_TRUE(picture.load(shot));
    const QString colour = QStringLiteral("FFFFFF-000000");
    const QString dict = WriteDictionary(picture, colour, {"口", "十", "日"}, DictMode::Android);
    EXPECT_EQ(RemoteOcr(dict, "0,0,2000,2000", colour, "1.0"), QStringLiteral("口十日\r\n十口"));
    EXPECT_EQ(RemoteFindText(dict, "0,150,720,1280", colour, "1.0", QStringLiteral("口")), QStringLiteral("51,200"));
}

TEST_F(PhoneRecognition, ThePageTestsOnThePhoneInAndroidMode)
{
    ASSERT_TRUE(InitSettingsFile());
    devicetest::SimPhone phone({"--runtime-running", "--package", "com.quv.app=2.1.0"});
    Select(phone);
    ASSERT_TRUE(PingDeviceApp()); // the heartbeat marks the runtime alive
    // The fixture screen's 口 and 十, named as the page would name them.
    WriteFileBytes(g_strAppDir + "/quvconfig.txt",
                   "\xEF\xBB\xBF" "FF060C18307F8$\xE5\x8F\xA3$0.0.24$7\r\n" "102047F102040$\xE5\x8D\x81$0.0.13$7\r\n");
    CDictEditDlg page;
    page.show();
    ASSERT_TRUE(page.Control<QRadioButton>(1189)->isChecked());
    page.Control<QLineEdit>(1127)->setText(QStringLiteral("FFFFFF"));
    auto* result = page.Control<QPlainTextEdit>(1174);
    QTest::mouseClick(page.Control(1172), Qt::LeftButton);
    EXPECT_EQ(result->toPlainText(), QStringLiteral("(安卓平台下识字结果):\n口十\n十口"));
    page.Control<QLineEdit>(1176)->setText(QStringLiteral("十口"));
    QTest::mouseClick(page.Control(1173), Qt::LeftButton);
    EXPECT_EQ(result->toPlainText(), QStringLiteral("(安卓平台下找字结果):\n40,200"));
    const QByteArray dict = QByteArray::fromStdString(ReadFileBytes(g_strAppDir + "/quvconfig.txt"));
    EXPECT_TRUE(phone.WaitForJournal(QStringLiteral("runtime command findstr dictionary %1 %2")
                                         .arg(dict.size())
                                         .arg(QString::fromLatin1(QCryptographicHash::hash(dict, QCryptographicHash::Md5).toHex()))));
}

// Anything but a regular file is refused at once on the phone's path, with a message naming it;
// a named pipe that no program writes to is not waited on.
TEST_F(PhoneRecognition, ADictionaryThatIsNotARegularFileIsRefusedWithoutWaiting)
{
    ShowOnThePhoneAndThePc(Art({"#####", "#...#", "#...#", "#...#", "#####"}));
    MessageBoxRecorder::Instance().Clear();
    const QString region = QStringLiteral("0,0,2000,2000"), colour = QStringLiteral("FFFFFF-000000");
    const QStringList odd = MakeNonRegularFiles(TestTempDir() + "/odd");
    ASSERT_FALSE(odd.isEmpty());
    for (const QString& path : odd) {
        SCOPED_TRACE(path.toStdString());
        QString recognised = QStringLiteral("-"), found = QStringLiteral("-");
        EXPECT_TRUE(ReturnsWithoutAWriter(odd.front(), [&] {
            recognised = RemoteOcr(path, region, colour, "1.0");
            found = RemoteFindText(path, region, colour, "1.0", QStringLiteral("口"));
        }));
        EXPECT_EQ(recognised, QString());
        EXPECT_EQ(found, QString());
        const QStringList texts = MessageBoxRecorder::Instance().Texts();
        ASSERT_EQ(texts.size(), 2) << texts.join('|').toStdString();
        for (const QString& text : texts)
            EXPECT_TRUE(text.startsWith(QStringLiteral("字库文件打开失败!")) && text.contains(path)) << text.toStdString();
        MessageBoxRecorder::Instance().Clear();
    }
}

// A dictionary that the phone is not sent (an empty file, one over the size limit) gets the PC
// module's answer on the phone's path too.
TEST_F(PhoneRecognition, ADictionaryThatIsNotSentGetsThePcModulesAnswer)
{
    ShowOnThePhoneAndThePc(Art({"#####", "#...#", "#...#", "#...#", "#####"}));
    MessageBoxRecorder::Instance().Clear();
    const QString region = QStringLiteral("0,0,2000,2000"), colour = QStringLiteral("FFFFFF-000000");
    const QString empty = TestTempDir() + "/empty.txt";
    WriteFileBytes(empty, "");
    const QString huge = TestTempDir() + "/huge.txt";
    WriteFileBytes(huge, "FC7E$\xBF\xDA$0.0.12$5\r\n");
    ASSERT_TRUE(QFile(huge).resize(kMaxDictionaryFileBytes + 1)); // sparse: no disk used
    for (const QString& dict : {empty, huge}) {
        SCOPED_TRACE(dict.toStdString());
        const QString onPhone = RemoteOcr(dict, region, colour, "1.0");
        EXPECT_TRUE(onPhone.startsWith(QStringLiteral("错误:"))) << onPhone.toStdString();
        EXPECT_EQ(OvapiOcr(region, dict, colour, 1.0), onPhone);
        const QString foundOnPhone = RemoteFindText(dict, region, colour, "1.0", QStringLiteral("口"));
        EXPECT_EQ(OvapiFindText(region, dict, QStringLiteral("口"), colour, 1.0), foundOnPhone);
        EXPECT_EQ(foundOnPhone, onPhone);
    }
    EXPECT_TRUE(MessageBoxRecorder::Instance().Texts().isEmpty());
}

// The phone's runtime answers its heartbeat while it recognises: the program's heartbeat, whose limit
// is three seconds, would otherwise take a runtime at work on a long recognition for gone. The
// phone's recognition here goes on only once a heartbeat asked after its start was answered.
TEST_F(PhoneRecognition, TheHeartbeatIsAnsweredWhileThePhoneRecognises)
{
    const QImage picture = Art({"#####", "#...#", "#...#", "#...#", "#####"});
    const QString screenFile = TestTempDir() + "/screen.bmp";
    ASSERT_EQ(SaveBmp24(screenFile, picture), 0);
    devicetest::SimPhone slow({"--runtime-running", "--package", "com.quv.app=2.1.0", "--screen", screenFile,
                               "--fault", "ocr-awaits-heart"});
    Select(slow);
    const QString colour = QStringLiteral("FFFFFF-000000");
    const QString dict = WriteDictionary(picture, colour, {QStringLiteral("口")}, DictMode::Android);
    MessageBoxRecorder::Instance().Clear();
    QString recognised;
    std::thread recognition([&] { recognised = RemoteOcr(dict, QStringLiteral("0,0,2000,2000"), colour, QStringLiteral("1.0")); });
    auto join = qScopeGuard([&] { recognition.join(); });
    ASSERT_TRUE(slow.WaitForJournal(QStringLiteral("runtime command ocr text ocr,")));
    EXPECT_TRUE(PingDeviceApp()) << "no answer to the heartbeat while the phone recognises";
    recognition.join();
    join.dismiss();
    EXPECT_EQ(recognised, QStringLiteral("口"));
    EXPECT_TRUE(MessageBoxRecorder::Instance().Texts().isEmpty()) << MessageBoxRecorder::Instance().Texts().join('|').toStdString();
}
