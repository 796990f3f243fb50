#include "../maker/GlyphArt.h"
#include "QuvTest.h"
#include "core/AppGlobals.h"
#include "core/ContextMenus.h"
#include "core/Settings.h"
#include "imagetools/BmpFile.h"
#include "imagetools/CatchColorDlg.h"
#include "imagetools/DictEditDlg.h"
#include "imagetools/OvapiClient.h"
#include "imagetools/ScreenSource.h"
#include "imagetools/SetRectDlg.h"
#include "platform/AtomicFile.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QContextMenuEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <cerrno>
#include <cstdio>
#include <unistd.h>
#include <deque>
#include <sys/mman.h>
#include <gtest/gtest.h>

using namespace quvtest;
using glyphart::Art;
using glyphart::Stamp;

namespace {

const QRgb kInk = qRgb(0xFF, 0x80, 0x00);

QImage Mouth()
{
    return Art({"###", "#.#", "#.#", "#.#", "###"});
}
QImage Cross()
{
    return Art({"..#..", "..#..", "#####", "..#..", "..#.."});
}

struct DictEditFixture : ::testing::Test {
    void SetUp() override
    {
        InitAppDir();
        ASSERT_TRUE(InitSettingsFile());
        MessageBoxRecorder::Instance().Clear();
    }
    void TearDown() override { InstallScreenSource(nullptr); }

    std::unique_ptr<CDictEditDlg> Open()
    {
        auto page = std::make_unique<CDictEditDlg>(nullptr, [this](const QString&, const QString&, bool, const QString&) {
            if (answers.empty())
                return QString();
            const QString a = answers.front();
            answers.pop_front();
            return a;
        });
        page->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(page.get()));
        return page;
    }
    // Buttons in the middle; check boxes and radio buttons on their indicator.
    static void Click(QWidget* w)
    {
        ASSERT_TRUE(w);
        const bool indicator = qobject_cast<QCheckBox*>(w) || qobject_cast<QRadioButton*>(w);
        QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(indicator ? 6 : w->width() / 2, w->height() / 2));
    }
    static void Retype(QLineEdit* e, const QString& text)
    {
        e->setFocus();
        e->selectAll();
        QTest::keyClick(e, Qt::Key_Delete);
        QTest::keyClicks(e, text);
    }
    static QString DictPath() { return g_strAppDir + "/quvconfig.txt"; }
    // A picture of 口, 十 and 口 again in the ink colour, saved as a BMP file.
    static QString PicturePath()
    {
        QImage picture(40, 12, QImage::Format_RGB32);
        picture.fill(qRgb(0x20, 0x20, 0x40));
        Stamp(picture, Mouth(), 2, 3, kInk);
        Stamp(picture, Cross(), 8, 3, kInk);
        Stamp(picture, Mouth(), 16, 3, kInk);
        Stamp(picture, Art({"#", "#"}), 22, 3, kInk);
        const QString path = TestTempDir() + "/picture.bmp";
        EXPECT_EQ(SaveBmp24(path, picture), 0);
        return path;
    }
    void LoadAndExtract(CDictEditDlg& page)
    {
        Retype(page.Control<QLineEdit>(1127), "ff8000");
        Retype(page.Control<QLineEdit>(1137), "101010");
        answers.push_back(PicturePath());
        Click(page.Control(1157));
        ASSERT_FALSE(page.BinarisedImage().isNull());
        Click(page.Control(1167));
    }
    std::deque<QString> answers;
};

QStringList Items(QListWidget* list)
{
    QStringList out;
    for (int i = 0; i < list->count(); ++i)
        out << list->item(i)->text();
    return out;
}

int Selected(QListWidget* list)
{
    const auto rows = list->selectionModel()->selectedRows();
    return rows.size() == 1 ? rows.front().row() : -1;
}

} // namespace

TEST_F(DictEditFixture, OpensWithDefaultColoursAndWritesAColourKeyAtOnce)
{
    auto page = Open();
    for (int id = 1127; id <= 1146; ++id)
        EXPECT_EQ(page->Control<QLineEdit>(id)->text(), "000000") << id;
    EXPECT_EQ(page->Control<QLineEdit>(1161)->text(), "000000-000000");
    EXPECT_EQ(page->Control<QLineEdit>(1125)->text(), DictPath());
    EXPECT_TRUE(QFile::exists(DictPath())); // created empty: a PC file
    EXPECT_TRUE(page->Control<QRadioButton>(1190)->isChecked());
    EXPECT_EQ(page->Control<QLineEdit>(1175)->text(), "1.0");

    Retype(page->Control<QLineEdit>(1128), "FF");
    EXPECT_EQ(ReadSetting("RGB", "RGB1128"), "FF");
    EXPECT_EQ(page->Control<ColourSwatch>(1148)->Colour(), qRgb(0xFF, 0, 0)); // padded on the right
    Click(page->Control<QCheckBox>(1031));
    EXPECT_EQ(page->Control<QLineEdit>(1161)->text(), "000000-000000|FF-000000");
    Retype(page->Control<QLineEdit>(1140), "0A0A0A");
    EXPECT_EQ(ReadSetting("OFFSET", "OFFSET1140"), "0A0A0A");

    // Read back by the next page.
    auto again = Open();
    EXPECT_EQ(again->Control<QLineEdit>(1128)->text(), "FF");
}

TEST_F(DictEditFixture, ExtractsNamesWithEnterAndSavesTheDictionary)
{
    auto page = Open();
    LoadAndExtract(*page);
    QListWidget* list = page->ListBox();
    ASSERT_EQ(Items(list), (QStringList{"|0.0.12|5|FC7E", "|0.0.9|5|213E420", "|0.0.2|2|C"}));
    EXPECT_EQ(Selected(list), 0);
    EXPECT_EQ(page->PreviewImage().size(), QSize(24, 40)); // 3 columns of 5 rows

    auto* text = page->Control<QLineEdit>(1126);
    EXPECT_TRUE(text->hasFocus());
    text->insert(QStringLiteral("口")); // the test library types ASCII only
    QTest::keyClick(text, Qt::Key_Return);
    EXPECT_EQ(list->item(0)->text(), QStringLiteral("口|0.0.12|5|FC7E"));
    EXPECT_EQ(Selected(list), 1);
    EXPECT_TRUE(text->text().isEmpty());
    EXPECT_TRUE(text->hasFocus());
    EXPECT_EQ(ReadFileBytes(DictPath()), "FC7E$\xBF\xDA$0.0.12$5\r\n");
    // The preview of 十 (5 x 5): the middle row is set, a corner is not.
    const QImage preview = page->PreviewImage();
    ASSERT_EQ(preview.size(), QSize(40, 40));
    EXPECT_EQ(preview.pixel(4, 20), qRgb(0, 0, 0));
    EXPECT_EQ(preview.pixel(4, 4), qRgb(0x80, 0x80, 0x80));
    EXPECT_TRUE(MessageBoxRecorder::Instance().Texts().isEmpty());

    // A text with "$" is refused and nothing changes.
    QTest::keyClicks(text, "a$b");
    QTest::keyClick(text, Qt::Key_Return);
    EXPECT_EQ(MessageBoxRecorder::Instance().Texts(), QStringList{QStringLiteral("定义字库文字不能有符号($),请重新输入!")});
    EXPECT_TRUE(text->text().isEmpty());
    EXPECT_EQ(page->Dictionary().size(), 1u);

    // Extracting again names the known glyph from the dictionary.
    Click(page->Control(1166 + 1));
    EXPECT_EQ(list->item(0)->text(), QStringLiteral("口|0.0.12|5|FC7E"));
}

TEST_F(DictEditFixture, DeleteAndArrowsWorkOnTheShownList)
{
    WriteFileBytes(DictPath(), "FC7E$a$0.0.12$5\r\nE$b$0.0.3$3\r\n8$c$0.0.1$1\r\n");
    auto page = Open();
    QListWidget* list = page->ListBox();
    ASSERT_EQ(list->count(), 3);
    EXPECT_EQ(Selected(list), 0);
    QTest::keyClick(list, Qt::Key_Up);
    EXPECT_EQ(Selected(list), 0);
    QTest::keyClick(list, Qt::Key_Down);
    QTest::keyClick(list, Qt::Key_Down);
    EXPECT_EQ(Selected(list), 2);
    QTest::keyClick(list, Qt::Key_Down);
    EXPECT_EQ(Selected(list), 2);
    EXPECT_EQ(page->PreviewImage().size(), QSize(32, 8)); // one row of its own: four dots, four columns

    // Delete in a text box edits the text only.
    QTest::keyClick(page->Control<QLineEdit>(1127), Qt::Key_Delete);
    EXPECT_EQ(list->count(), 3);
    QTest::keyClick(list, Qt::Key_Delete);
    EXPECT_EQ(Items(list), (QStringList{"a|0.0.12|5|FC7E", "b|0.0.3|3|E"}));
    EXPECT_EQ(Selected(list), 1);
    EXPECT_EQ(ReadFileBytes(DictPath()), "FC7E$a$0.0.12$5\r\nE$b$0.0.3$3\r\n");

    // Naming after deleting acts on the entry the item shows.
    QTest::keyClick(list, Qt::Key_Up);
    auto* text = page->Control<QLineEdit>(1126);
    QTest::keyClicks(text, "z");
    QTest::keyClick(text, Qt::Key_Return);
    EXPECT_EQ(ReadFileBytes(DictPath()), "FC7E$z$0.0.12$5\r\nE$b$0.0.3$3\r\n");

    Click(page->Control(1171));
    QTest::keyClick(list, Qt::Key_Delete);
    EXPECT_EQ(list->count(), 0);
    EXPECT_TRUE(page->PreviewImage().isNull());
    EXPECT_EQ(ReadFileBytes(DictPath()), "");
}

TEST_F(DictEditFixture, SwatchOpensTheCatcherAndTakesItsColour)
{
    QImage screen(400, 300, QImage::Format_RGB32);
    screen.fill(Qt::darkGray);
    screen.setPixel(50, 60, kInk);
    auto source = std::make_unique<PictureScreen>(screen);
    source->SetCursorPos(QPoint(49, 60));
    InstallScreenSource(std::move(source));
    auto page = Open();
    bool sawPanel = false;
    QTimer::singleShot(0, [&] {
        auto* catcher = qobject_cast<CCatchColorDlg*>(QApplication::activeModalWidget());
        ASSERT_TRUE(catcher);
        QTest::keyClick(catcher, Qt::Key_Right); // onto the ink pixel
        sawPanel = catcher->MagnifierRect() == QRect(55, 70, 192, 210);
        QTest::keyClick(catcher, Qt::Key_Return);
    });
    Click(page->Control(1147));
    EXPECT_TRUE(sawPanel);
    EXPECT_EQ(g_clrCaught, 0x0080FFu);
    EXPECT_EQ(page->Control<QLineEdit>(1127)->text(), "ff8000");
    EXPECT_EQ(ReadSetting("RGB", "RGB1127"), "ff8000");
    EXPECT_EQ(page->Control<QLineEdit>(1161)->text(), "ff8000-000000");

    // Esc cancels and keeps the colour.
    QTimer::singleShot(0, [] { QTest::keyClick(QApplication::activeModalWidget(), Qt::Key_Escape); });
    Click(page->Control(1148));
    EXPECT_EQ(page->Control<QLineEdit>(1128)->text(), "000000");
    EXPECT_EQ(g_clrCaught, 0x0080FFu);
}

TEST_F(DictEditFixture, FilesAreNeitherHalfRewrittenNorWrittenWithQuestionMarks)
{
    // A file with an unreadable line is shown as far as it reads and left as it is.
    const std::string damaged = "FC7E$a$0.0.12$5\r\nxx\r\n8$c$0.0.1$1\r\nE$tail$0.0.3$3";
    WriteFileBytes(DictPath(), damaged);
    {
        auto page = Open();
        EXPECT_EQ(page->ListBox()->count(), 2);
        ASSERT_EQ(MessageBoxRecorder::Instance().Texts().size(), 1);
        EXPECT_TRUE(MessageBoxRecorder::Instance().Texts()[0].contains(QStringLiteral("文件未改写")));
        EXPECT_EQ(ReadFileBytes(DictPath()), damaged);
    }
    // An Android file with an emoji: PC refuses to convert it and to save it.
    MessageBoxRecorder::Instance().Clear();
    const std::string android = "\xEF\xBB\xBF" "8$\xF0\x9F\x98\x80$0.0.1$1\r\n";
    WriteFileBytes(DictPath(), android);
    auto page = Open();
    EXPECT_TRUE(page->Control<QRadioButton>(1189)->isChecked());
    Click(page->Control<QRadioButton>(1190));
    EXPECT_EQ(ReadFileBytes(DictPath()), android);
    ASSERT_EQ(MessageBoxRecorder::Instance().Texts().size(), 1);
    EXPECT_TRUE(MessageBoxRecorder::Instance().Texts()[0].contains(QStringLiteral("😀")));
    // The file stays an Android file, and the buttons say so.
    EXPECT_TRUE(page->Control<QRadioButton>(1189)->isChecked());
    // Naming in PC mode with a character GBK lacks changes nothing.
    const std::string pc = "8$\xBF\xDA$0.0.1$1\r\n";
    WriteFileBytes(DictPath(), pc);
    Click(page->Control<QRadioButton>(1190));
    Click(page->Control(1169)); // 编辑字库
    ASSERT_TRUE(page->Control<QRadioButton>(1190)->isChecked());
    MessageBoxRecorder::Instance().Clear();
    auto* text = page->Control<QLineEdit>(1126);
    text->insert(QStringLiteral("𠀀"));
    QTest::keyClick(text, Qt::Key_Return);
    EXPECT_EQ(MessageBoxRecorder::Instance().Texts().size(), 1);
    EXPECT_EQ(page->ListBox()->item(0)->text(), QStringLiteral("口|0.0.1|1|8"));
    EXPECT_EQ(ReadFileBytes(DictPath()), pc);
    // Back in Android mode the file converts from a PC file with the mark.
    WriteFileBytes(DictPath(), "8$\xBF\xDA$0.0.1$1\r\n");
    Click(page->Control<QRadioButton>(1189));
    EXPECT_EQ(ReadFileBytes(DictPath()), "\xEF\xBB\xBF" "8$\xE5\x8F\xA3$0.0.1$1\r\n");
}

TEST_F(DictEditFixture, RecognitionTestsOnThePc)
{
    WriteFileBytes(DictPath(), "FC7E$\xBF\xDA$0.0.12$5\r\n");
    QImage screen(60, 30, QImage::Format_RGB32);
    screen.fill(Qt::black);
    Stamp(screen, Mouth(), 10, 10);
    InstallScreenSource(std::make_unique<PictureScreen>(screen));
    auto page = Open();
    Retype(page->Control<QLineEdit>(1127), "FFFFFF");
    auto* result = page->Control<QPlainTextEdit>(1174);

    Click(page->Control(1172)); // no module yet
    EXPECT_EQ(result->toPlainText(), QStringLiteral("(windows平台下识字结果):\n加载库失败。"));
    ASSERT_TRUE(QFile::copy(BuildAppDir() + "/Ovapi.so", OvapiPath()));
    Click(page->Control(1172));
    EXPECT_EQ(result->toPlainText(), QStringLiteral("(windows平台下识字结果):\n口"));
    Click(page->Control(1173));
    EXPECT_TRUE(MessageBoxRecorder::Instance().Texts().contains(QStringLiteral("请输入你要找的字,再点击找字测试按钮!")));
    page->Control<QLineEdit>(1176)->insert(QStringLiteral("口"));
    Click(page->Control(1173));
    EXPECT_EQ(result->toPlainText(), QStringLiteral("(windows平台下找字结果):\n10,10"));

    MessageBoxRecorder::Instance().Clear();
    for (const char* bad : {"1.00", "0.55", "0.4"}) {
        Retype(page->Control<QLineEdit>(1175), bad);
        Click(page->Control(1172));
    }
    EXPECT_EQ(MessageBoxRecorder::Instance().Texts(), QStringList(3, QStringLiteral("相似度输入有误,取值范围为0.5~1.0!")));

    // Android mode without a device says so before anything else.
    MessageBoxRecorder::Instance().Clear();
    Click(page->Control<QRadioButton>(1189));
    Click(page->Control(1172));
    EXPECT_EQ(MessageBoxRecorder::Instance().Texts(), QStringList{QStringLiteral("QUV未连接手机设备,请先连接设备!")});
}

TEST_F(DictEditFixture, RegionDialogTakesFourNumbers)
{
    struct Case {
        const char* text;
        const char* display; // empty: refused
    };
    const Case cases[] = {
        {"10,20,300,400", "10,20,300,400 宽高[290,380]"},
        {"300,400,10,20", "300,400,10,20 宽高[-290,-380]"},
        {"a,b,c,d", "0,0,0,0 宽高[0,0]"},
        {" 1, 2,3,4", "1,2,3,4 宽高[2,2]"},
        {"1,2,3", ""},
        {"1,2,3,4,5", ""},
        {"", ""},
    };
    for (const Case& c : cases) {
        MessageBoxRecorder::Instance().Clear();
        CMySetRectDlg dlg;
        dlg.show();
        dlg.RegionEdit()->clear();
        QTest::keyClicks(dlg.RegionEdit(), QString::fromUtf8(c.text));
        QTest::keyClick(dlg.RegionEdit(), Qt::Key_Return);
        const bool accepted = dlg.result() == QDialog::Accepted;
        EXPECT_EQ(accepted, *c.display != 0) << c.text;
        if (accepted) {
            EXPECT_EQ(dlg.DisplayText(), QString::fromUtf8(c.display)) << c.text;
            EXPECT_EQ(dlg.RegionText(), QString::fromUtf8(c.text)) << c.text;
        } else {
            EXPECT_EQ(MessageBoxRecorder::Instance().Texts(),
                      QStringList{QStringLiteral("错误的范围格式，正确的为【0,0,2000,2000】，请重新输入")}) << c.text;
            EXPECT_TRUE(dlg.isVisible()) << c.text;
        }
    }
}

TEST(BmpFileTest, WritesBottomUpTwentyFourBitRows)
{
    QImage image(2, 2, QImage::Format_RGB32);
    image.setPixel(0, 0, qRgb(1, 2, 3));
    image.setPixel(1, 0, qRgb(4, 5, 6));
    image.setPixel(0, 1, qRgb(7, 8, 9));
    image.setPixel(1, 1, qRgb(10, 11, 12));
    const QByteArray b = EncodeBmp24(image);
    ASSERT_EQ(b.size(), 54 + 16);
    EXPECT_EQ(b.left(2), "BM");
    EXPECT_EQ(uchar(b[2]), 70);
    EXPECT_EQ(uchar(b[10]), 54);
    EXPECT_EQ(uchar(b[28]), 24);
    EXPECT_EQ(uchar(b[34]), 16); // image size: two rows of 8 bytes
    // The bottom row first, blue green red, padded to four bytes.
    EXPECT_EQ(b.mid(54), QByteArray("\x09\x08\x07\x0C\x0B\x0A\x00\x00\x03\x02\x01\x06\x05\x04\x00\x00", 16));
    QImage back;
    ASSERT_TRUE(back.loadFromData(b, "BMP"));
    EXPECT_EQ(back.pixel(1, 1), qRgb(10, 11, 12));
}

// A picture whose 24-bit rows come to more than the format's 32-bit sizes hold is refused before
// anything is allocated or written. Its pixels are a read-only mapping that is never touched.
TEST(BmpFileTest, APictureBeyondTheFormatsSizesIsRefused)
{
    const int side = 40000; // 120,000 bytes a row, 4.8 GB in all
    const size_t bytes = size_t(side) * side * 4;
    void* pixels = mmap(nullptr, bytes, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    ASSERT_NE(pixels, MAP_FAILED);
    {
        const QImage huge(static_cast<const uchar*>(pixels), side, side, qsizetype(side) * 4, QImage::Format_RGB32);
        ASSERT_FALSE(huge.isNull());
        const QString path = TestTempDir() + "/huge.bmp";
        WriteFileBytes(path, "before");
        EXPECT_EQ(SaveBmp24(path, huge), EFBIG);
        EXPECT_EQ(ReadFileBytes(path), "before");
        EXPECT_TRUE(EncodeBmp24(huge).isEmpty());
    }
    munmap(pixels, bytes);
}

TEST_F(DictEditFixture, AFileThatCannotBeWrittenIsReportedAndNothingIsHalfWritten)
{
    auto page = Open();
    // A new dictionary that cannot be made is refused: the page keeps its own.
    const QString unreachable = TestTempDir() + "/missing/dict.txt";
    answers.push_back(unreachable);
    Click(page->Control(1160));
    EXPECT_EQ(page->Control<QLineEdit>(1125)->text(), DictPath());
    const QStringList opened = MessageBoxRecorder::Instance().Texts();
    ASSERT_EQ(opened.size(), 2); // not created, not readable
    EXPECT_TRUE(opened[0].startsWith(QStringLiteral("字库文件创建失败")));
    EXPECT_TRUE(opened[1].startsWith(QStringLiteral("字库文件无法读取")));
    EXPECT_FALSE(QFile::exists(unreachable));

    // A dictionary whose folder (and the file in it) can no longer be changed: naming a glyph is
    // refused, and neither the file nor the folder holds anything new.
    const QString lockedFolder = TestTempDir() + "/locked";
    const QString path = lockedFolder + "/dict.txt";
    WriteFileBytes(path, "FC7E$a$0.0.12$5\r\n");
    answers.push_back(path);
    Click(page->Control(1160));
    ASSERT_EQ(page->Control<QLineEdit>(1125)->text(), path);
    const std::string before = ReadFileBytes(path);
    {
        ReadOnlyFolder locked(lockedFolder);
        MessageBoxRecorder::Instance().Clear();
        LoadAndExtract(*page);
        auto* text = page->Control<QLineEdit>(1126);
        QTest::keyClicks(text, "k");
        QTest::keyClick(text, Qt::Key_Return);
        const QStringList saved = MessageBoxRecorder::Instance().Texts();
        ASSERT_EQ(saved.size(), 1);
        EXPECT_TRUE(saved[0].startsWith(QStringLiteral("字库文件保存失败"))) << saved[0].toStdString();
        EXPECT_EQ(ReadFileBytes(path), before);
        EXPECT_EQ(QDir(lockedFolder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList{"dict.txt"});
    }

    // A folder in the file's place stays a folder.
    const QString folder = TestTempDir() + "/folder.txt";
    ASSERT_TRUE(QDir().mkpath(folder));
    answers.push_back(folder);
    Click(page->Control(1160));
    EXPECT_TRUE(QFileInfo(folder).isDir());
}

// A dictionary file that opens but fails on reading is reported, not taken for an empty dictionary.
TEST_F(DictEditFixture, ADictionaryThatFailsOnReadingIsReportedAsUnreadable)
{
    auto page = Open();
    const QString broken = TestTempDir() + "/broken.txt";
    ASSERT_TRUE(QFile::link("/proc/self/mem", broken));
    MessageBoxRecorder::Instance().Clear();
    answers.push_back(broken);
    Click(page->Control(1160));
    EXPECT_EQ(page->ListBox()->count(), 0);
    const QStringList texts = MessageBoxRecorder::Instance().Texts();
    ASSERT_EQ(texts.size(), 1);
    EXPECT_TRUE(texts[0].startsWith(QStringLiteral("字库文件无法读取"))) << texts[0].toStdString();
}

TEST_F(DictEditFixture, AndroidRegionComesFromTheRegionDialog)
{
    WriteFileBytes(DictPath(), "\xEF\xBB\xBF");
    auto page = Open();
    auto* setRange = page->Control<QPushButton>(1181);
    ASSERT_TRUE(setRange->isEnabled());
    QTimer::singleShot(0, [] {
        auto* dlg = qobject_cast<CMySetRectDlg*>(QApplication::activeModalWidget());
        ASSERT_TRUE(dlg);
        dlg->RegionEdit()->setText("10,20,300,400");
        QTest::keyClick(dlg->RegionEdit(), Qt::Key_Return);
    });
    Click(setRange);
    EXPECT_EQ(page->RegionText(), "10,20,300,400");
    EXPECT_EQ(page->Control<QLineEdit>(1026)->text(), QStringLiteral("10,20,300,400 宽高[290,380]"));
    // The PC region is cut from the X11 screen: greyed here, in PC mode.
    Click(page->Control<QRadioButton>(1190));
    EXPECT_FALSE(setRange->isEnabled());
}

TEST_F(DictEditFixture, WithoutX11ThePcToolsAreGreyedWithANote)
{
    auto page = Open();
    auto* note = page->findChild<QLabel*>("x11Note");
    ASSERT_TRUE(note);
    EXPECT_TRUE(note->isVisible());
    EXPECT_TRUE(note->text().contains("X11"));
    for (int id : {1180, 1191, 1183, 1192, 1019, 1020, 1021})
        EXPECT_FALSE(page->Control(id)->isEnabled()) << id;
    // F6 does not capture either: no dialog comes.
    CurrentScreenSource().IsKeyDown(Qt::Key_F6); // the source watches keys from its first use
    QTest::keyPress(page.get(), Qt::Key_F6);
    auto* poll = page->findChild<QTimer*>("timer2");
    ASSERT_TRUE(poll);
    QSignalSpy ticks(poll, &QTimer::timeout);
    ASSERT_TRUE(ticks.wait(kEventLimitMs));
    ASSERT_TRUE(ticks.wait(kEventLimitMs));
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    QTest::keyRelease(page.get(), Qt::Key_F6);
}

TEST_F(DictEditFixture, NamingInTheDictionaryRenamesTheItemsOwnEntry)
{
    // A file written elsewhere may repeat a glyph.
    WriteFileBytes(DictPath(), "FC7E$a$0.0.12$5\r\nFC7E$b$0.0.12$5\r\n");
    auto page = Open();
    QTest::keyClick(page->ListBox(), Qt::Key_Down);
    auto* text = page->Control<QLineEdit>(1126);
    QTest::keyClicks(text, "z");
    QTest::keyClick(text, Qt::Key_Return);
    EXPECT_EQ(Items(page->ListBox()), (QStringList{"a|0.0.12|5|FC7E", "z|0.0.12|5|FC7E"}));
    EXPECT_EQ(ReadFileBytes(DictPath()), "FC7E$a$0.0.12$5\r\nFC7E$z$0.0.12$5\r\n");
}

TEST_F(DictEditFixture, AWidePreviewScrollsByLinesNotByPages)
{
    // 200 digits, 11 rows: 72 columns, 576 pixels, wider than the 200-pixel box.
    WriteFileBytes(DictPath(), std::string(200, 'F') + "$w$0.0.792$11\r\n");
    auto page = Open();
    EXPECT_EQ(page->PreviewImage().width(), 576);
    auto* scroll = page->Control<QScrollBar>(1168);
    ASSERT_TRUE(scroll->isEnabled());
    EXPECT_EQ(scroll->singleStep(), 8); // 576 / 70
    const int middle = scroll->height() / 2;
    QTest::mouseClick(scroll, Qt::LeftButton, {}, QPoint(scroll->width() - 3, middle)); // the right arrow
    EXPECT_EQ(scroll->value(), 8);
    QTest::mouseClick(scroll, Qt::LeftButton, {}, QPoint(scroll->width() - 40, middle)); // the trough
    EXPECT_EQ(scroll->value(), 8);
    scroll->triggerAction(QAbstractSlider::SliderToMaximum);
    EXPECT_EQ(scroll->value(), scroll->maximum());
}

TEST_F(DictEditFixture, ListMenuDeletesAndABrokenPictureIsReported)
{
    WriteFileBytes(DictPath(), "FC7E$a$0.0.12$5\r\nE$b$0.0.3$3\r\n");
    auto page = Open();
    QListWidget* list = page->ListBox();
    QString menuName;
    QTimer::singleShot(0, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        ASSERT_TRUE(menu);
        menuName = menu->objectName();
        QTest::keyClick(menu, Qt::Key_Down);
        QTest::keyClick(menu, Qt::Key_Return); // 删除选中项
    });
    const QPoint inside = list->visualItemRect(list->item(0)).center();
    QContextMenuEvent event(QContextMenuEvent::Mouse, inside, list->viewport()->mapToGlobal(inside));
    QApplication::sendEvent(list->viewport(), &event);
    EXPECT_EQ(menuName, ContextMenuName(375));
    EXPECT_EQ(Items(list), QStringList{"b|0.0.3|3|E"});
    EXPECT_EQ(ReadFileBytes(DictPath()), "E$b$0.0.3$3\r\n");

    // A file that is not a picture leaves the page without a source picture and says so.
    LoadAndExtract(*page);
    const QImage binarised = page->BinarisedImage();
    MessageBoxRecorder::Instance().Clear();
    const QString broken = TestTempDir() + "/broken.bmp";
    WriteFileBytes(broken, "BM not really");
    answers.push_back(broken);
    Click(page->Control(1157));
    EXPECT_TRUE(page->SourceImage().isNull());
    EXPECT_EQ(page->BinarisedImage(), binarised);
    EXPECT_EQ(MessageBoxRecorder::Instance().Texts().size(), 1);
}

// A dictionary that does not read whole is read-only on the page: naming, deleting, a mode switch
// and saving under its own name leave it as it is and say why; 字库另存为 to another file writes
// what was read there, and the page goes on editing that file.
TEST_F(DictEditFixture, APartlyReadDictionaryIsSavedUnderAnotherNameAndEditedThere)
{
    const std::string damaged = "FC7E$a$0.0.12$5\r\nxx\r\n";
    WriteFileBytes(DictPath(), damaged);
    auto page = Open();
    auto* note = page->findChild<QLabel*>(QStringLiteral("readOnlyNote"));
    EXPECT_TRUE(note && note->isVisible());
    ASSERT_EQ(MessageBoxRecorder::Instance().Texts().size(), 1);
    EXPECT_TRUE(MessageBoxRecorder::Instance().Texts()[0].contains(DictPath()));

    const auto refused = [&](const char* what) {
        const QStringList texts = MessageBoxRecorder::Instance().Texts();
        EXPECT_EQ(texts.size(), 1) << what;
        if (!texts.isEmpty())
            EXPECT_TRUE(texts[0].contains(QStringLiteral("字库另存为"))) << what << ": " << texts[0].toStdString();
        EXPECT_EQ(ReadFileBytes(DictPath()), damaged) << what;
        MessageBoxRecorder::Instance().Clear();
    };
    MessageBoxRecorder::Instance().Clear();
    // Deleting the entry that was read.
    Click(page->Control(1171));
    refused("delete");
    EXPECT_EQ(Items(page->ListBox()), QStringList{"a|0.0.12|5|FC7E"});
    // Naming a glyph of an extraction: the typed text stays.
    LoadAndExtract(*page);
    auto* text = page->Control<QLineEdit>(1126);
    QTest::keyClicks(text, "k");
    Click(page->Control(1170));
    refused("naming");
    EXPECT_EQ(text->text(), QStringLiteral("k"));
    EXPECT_EQ(page->Dictionary().size(), 1u);
    // Switching the mode converts nothing.
    Click(page->Control<QRadioButton>(1189));
    refused("mode switch");
    // Saving under its own name.
    answers.push_back(DictPath());
    Click(page->Control(1179));
    refused("save as over itself");

    // Under another name: the entries read, in the chosen mode; the page edits that file now.
    const QString copy = TestTempDir() + "/copy.txt";
    answers.push_back(copy);
    Click(page->Control(1179));
    EXPECT_TRUE(MessageBoxRecorder::Instance().Texts().isEmpty());
    EXPECT_EQ(ReadFileBytes(copy), "\xEF\xBB\xBF" "FC7E$a$0.0.12$5\r\n");
    EXPECT_EQ(page->Control<QLineEdit>(1125)->text(), copy);
    EXPECT_TRUE(note && !note->isVisible());
    text->setFocus();
    Click(page->Control(1170));
    EXPECT_TRUE(MessageBoxRecorder::Instance().Texts().isEmpty());
    EXPECT_EQ(ReadFileBytes(copy), "\xEF\xBB\xBF" "FC7E$k$0.0.12$5\r\n"); // the same glyph, named anew
    EXPECT_EQ(ReadFileBytes(DictPath()), damaged);
}

// A write that fails leaves the list and the list box as they were: what is shown is what the file
// holds.
TEST_F(DictEditFixture, AWriteThatFailsChangesNothingOnThePage)
{
    const QString folder = TestTempDir() + "/gone";
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString path = folder + "/dict.txt";
    WriteFileBytes(path, "FC7E$a$0.0.12$5\r\nE$b$0.0.3$3\r\n");
    auto page = Open();
    answers.push_back(path);
    Click(page->Control(1160));
    ASSERT_EQ(page->ListBox()->count(), 2);
    ASSERT_TRUE(QDir(folder).removeRecursively());
    MessageBoxRecorder::Instance().Clear();

    Click(page->Control(1171));
    EXPECT_EQ(Items(page->ListBox()), (QStringList{"a|0.0.12|5|FC7E", "b|0.0.3|3|E"}));
    EXPECT_EQ(page->Dictionary().size(), 2u);
    auto* text = page->Control<QLineEdit>(1126);
    text->setFocus();
    QTest::keyClicks(text, "z");
    Click(page->Control(1170));
    EXPECT_EQ(Items(page->ListBox()), (QStringList{"a|0.0.12|5|FC7E", "b|0.0.3|3|E"}));
    EXPECT_EQ(page->Dictionary().front().text, QStringLiteral("a"));
    EXPECT_EQ(text->text(), QStringLiteral("z"));
    const QStringList texts = MessageBoxRecorder::Instance().Texts();
    ASSERT_EQ(texts.size(), 2);
    for (const QString& t : texts)
        EXPECT_TRUE(t.startsWith(QStringLiteral("字库文件保存失败:") + path)) << t.toStdString();
}

// The page's writes of a dictionary with a second name (which go into the file itself, so that both
// names show them) cut short once the file began to change: 删除 of an entry, which writes the list
// without it, and 安卓, which converts the file; each message names the copy that holds the new
// content whole.
TEST_F(DictEditFixture, AWriteCutShortInTheFileNamesTheCopyOfTheNewContent)
{
    const std::string pc = "FC7E$a$0.0.12$5\r\nE$b$0.0.3$3\r\n";
    const struct {
        const char* name;
        int control;
        std::string written;
    } cases[] = {
        {"删除", 1171, "E$b$0.0.3$3\r\n"},
        {"安卓", 1189, "\xEF\xBB\xBF" + pc},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString folder = TestTempDir() + "/kept-" + QString::number(c.control);
        const QString path = folder + "/dict.txt";
        WriteFileBytes(path, pc);
        ASSERT_EQ(::link(QFile::encodeName(path).constData(), QFile::encodeName(folder + "/second.txt").constData()), 0);
        auto page = Open();
        answers.push_back(path);
        Click(page->Control(1160));
        ASSERT_EQ(page->ListBox()->count(), 2);
        page->ListBox()->setCurrentRow(0);
        MessageBoxRecorder::Instance().Clear();
        {
            const CutShortWritesIntoFiles cut;
            Click(page->Control(c.control));
        }
        const QStringList copies = WriterFilesIn(folder);
        ASSERT_EQ(copies.size(), 1);
        EXPECT_EQ(MessageBoxRecorder::Instance().Texts(),
                  QStringList{QStringLiteral("字库文件保存失败:%1\r\n%2\n新的内容完整地保存在 %3").arg(path, SystemErrorText(EFBIG), copies[0])});
        EXPECT_EQ(ReadFileBytes(copies[0]), c.written);
    }
}

// A named pipe, a folder or a socket chosen for the dictionary or a picture is refused at once by
// every command of the page, each time with one message naming it; nothing waits on a pipe that no
// program writes to, and the entry stays what it was.
TEST_F(DictEditFixture, AnythingButARegularFileIsRefusedAtEveryCommandWithoutWaiting)
{
    WriteFileBytes(DictPath(), "FC7E$\xBF\xDA$0.0.12$5\r\n");
    auto page = Open();
    const QStringList paths = MakeNonRegularFiles(TestTempDir() + "/odd");
    ASSERT_GE(paths.size(), 2);
    const QString pipe = paths.front();
    const QString aside = TestTempDir() + "/aside.txt";
    const auto refusedOnce = [](const QString& path, const char* what) {
        const QStringList texts = MessageBoxRecorder::Instance().Texts();
        ASSERT_EQ(texts.size(), 1) << what << ": " << texts.join('|').toStdString();
        EXPECT_TRUE(texts[0].contains(path)) << what << ": " << texts[0].toStdString();
        MessageBoxRecorder::Instance().Clear();
    };
    for (const QString& path : paths) {
        SCOPED_TRACE(path.toStdString());
        const bool folder = QFileInfo(path).isDir();
        EXPECT_TRUE(ReturnsWithoutAWriter(pipe, [&] {
            answers.push_back(path);
            Click(page->Control(1157)); // 加载 a picture
            refusedOnce(path, "加载");
            answers.push_back(path);
            Click(page->Control(1179)); // 字库另存为
            refusedOnce(path, "字库另存为");
            EXPECT_EQ(page->Control<QLineEdit>(1125)->text(), DictPath());
            answers.push_back(path);
            Click(page->Control(1160)); // 打开/新建字库: the page keeps its dictionary
            refusedOnce(path, "打开/新建字库");
            EXPECT_EQ(page->Control<QLineEdit>(1125)->text(), DictPath());
            EXPECT_EQ(page->ListBox()->count(), 1);
        }));
        // Another program puts the entry in the place of the page's file.
        ASSERT_EQ(::rename(QFile::encodeName(DictPath()).constData(), QFile::encodeName(aside).constData()), 0);
        ASSERT_EQ(::rename(QFile::encodeName(path).constData(), QFile::encodeName(DictPath()).constData()), 0);
        EXPECT_TRUE(ReturnsWithoutAWriter(DictPath(), [&] {
            Click(page->Control(1169)); // 编辑字库
            refusedOnce(DictPath(), "编辑字库");
            for (const int radio : {1189, 1190}) { // 安卓, PC
                Click(page->Control(radio));
                refusedOnce(DictPath(), "mode button");
            }
        }));
        const QFileInfo after(DictPath());
        EXPECT_TRUE(after.exists() && !after.isFile() && after.isDir() == folder);
        // The entry and the page's file go back; the page reads its dictionary again.
        ASSERT_EQ(::rename(QFile::encodeName(DictPath()).constData(), QFile::encodeName(path).constData()), 0);
        ASSERT_EQ(::rename(QFile::encodeName(aside).constData(), QFile::encodeName(DictPath()).constData()), 0);
        Click(page->Control(1169));
        ASSERT_EQ(page->ListBox()->count(), 1);
    }
}
