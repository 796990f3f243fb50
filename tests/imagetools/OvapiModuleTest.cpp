#include "../maker/GlyphArt.h"
#include "QuvTest.h"
#include "core/AppGlobals.h"
#include "imagetools/OvapiClient.h"
#include "imagetools/ScreenSource.h"
#include "maker/DictFile.h"
#include "maker/Glyphs.h"
#include "maker/OvapiAbi.h"

#include <QFile>
#include <optional>
#include <gtest/gtest.h>

using namespace quvtest;

namespace {

// Puts the built module into the test's program folder.
bool InstallModule()
{
    InitAppDir();
    QFile::remove(OvapiPath());
    return QFile::copy(BuildAppDir() + "/Ovapi.so", OvapiPath());
}

QImage MouthScreen()
{
    QImage screen(40, 20, QImage::Format_RGB32);
    screen.fill(Qt::black);
    glyphart::Stamp(screen, glyphart::Art({"###", "#.#", "#.#", "#.#", "###"}), 7, 4);
    glyphart::Stamp(screen, glyphart::Art({"###", "#.#", "#.#", "#.#", "###"}), 20, 9);
    return screen;
}

QString WriteMouthDictionary(const QString& text, DictMode mode = DictMode::Pc)
{
    DictEntry e = ExtractGlyphs(glyphart::Art({"###", "#.#", "#.#", "#.#", "###"}), false, {}).front();
    e.text = text;
    const QString path = TestTempDir() + "/dict.txt";
    WriteFileBytes(path, EncodeDictionary({e}, mode).bytes.toStdString());
    return path;
}

} // namespace

TEST(OvapiModuleTest, RecognisesTheLentScreenPerCall)
{
    ASSERT_TRUE(InstallModule());
    auto screen = std::make_unique<PictureScreen>(MouthScreen());
    PictureScreen* lent = screen.get();
    InstallScreenSource(std::move(screen));
    const QString dict = WriteMouthDictionary(QStringLiteral("口"));

    EXPECT_EQ(OvapiOcr("0,0,2000,2000", dict, "FFFFFF-000000", 1.0), QStringLiteral("口\r\n口"));
    EXPECT_EQ(OvapiFindText("0,8,2000,2000", dict, QStringLiteral("口"), "FFFFFF-000000", 1.0), QStringLiteral("20,9"));
    EXPECT_EQ(lent->grabs, 2); // one grab per call
    EXPECT_TRUE(OvapiOcr("0,0", dict, "FFFFFF-000000", 1.0)->startsWith(QStringLiteral("错误:")));
    EXPECT_TRUE(OvapiOcr("0,0,9,9", dict + ".missing", "FFFFFF-000000", 1.0)->startsWith(QStringLiteral("错误:")));
    // A file over the size limit is refused (sparse: no disk used).
    const QString huge = TestTempDir() + "/huge.txt";
    WriteFileBytes(huge, ReadFileBytes(dict));
    ASSERT_TRUE(QFile(huge).resize(kMaxDictionaryFileBytes + 1));
    EXPECT_EQ(OvapiOcr("0,0,9,9", huge, "FFFFFF-000000", 1.0), QStringLiteral("错误:字库文件过大"));
    // Anything but a regular file is refused at once: a device, whose reported size says nothing of
    // what it gives, and a named pipe that no program writes to, which is not waited on.
    QStringList odd = MakeNonRegularFiles(TestTempDir() + "/odd");
    ASSERT_FALSE(odd.isEmpty());
    const QString pipe = odd.front();
    odd << QStringLiteral("/dev/zero");
    for (const QString& path : odd) {
        std::optional<QString> recognised, found;
        EXPECT_TRUE(ReturnsWithoutAWriter(pipe, [&] {
            recognised = OvapiOcr("0,0,9,9", path, "FFFFFF-000000", 1.0);
            found = OvapiFindText("0,0,9,9", path, QStringLiteral("口"), "FFFFFF-000000", 1.0);
        })) << path.toStdString();
        EXPECT_EQ(recognised, QStringLiteral("错误:字库文件无法打开")) << path.toStdString();
        EXPECT_EQ(found, QStringLiteral("错误:字库文件无法打开")) << path.toStdString();
    }

    // The dictionary is read afresh by every call.
    WriteMouthDictionary(QStringLiteral("回"));
    EXPECT_EQ(OvapiOcr("0,0,30,10", dict, "FFFFFF-000000", 1.0), QStringLiteral("回"));
}

TEST(OvapiModuleTest, LongResultsAreCutAtACharacterBoundary)
{
    ASSERT_TRUE(InstallModule());
    // 100 lines of 130 mouths of a two-unit character would need 26,198 units.
    QImage screen(4 * 130, 7 * 100, QImage::Format_RGB32);
    screen.fill(Qt::black);
    for (int line = 0; line < 100; ++line)
        for (int i = 0; i < 130; ++i)
            glyphart::Stamp(screen, glyphart::Art({"###", "#.#", "#.#", "#.#", "###"}), 4 * i, 7 * line);
    InstallScreenSource(std::make_unique<PictureScreen>(screen));
    const auto text = OvapiOcr("0,0,99999,99999", WriteMouthDictionary(QStringLiteral("😀"), DictMode::Android), "FFFFFF-000000", 1.0);
    ASSERT_TRUE(text);
    EXPECT_EQ(text->size(), kOvapiResultUnits - 2); // the last unit left would split a pair
    EXPECT_TRUE(text->endsWith(QStringLiteral("😀")));
}

TEST(OvapiModuleTest, AMissingOrWrongModuleGivesNothing)
{
    InitAppDir();
    QFile::remove(OvapiPath());
    InstallScreenSource(std::make_unique<PictureScreen>(MouthScreen()));
    EXPECT_FALSE(OvapiOcr("0,0,9,9", "x", "FFFFFF-000000", 1.0));
    WriteFileBytes(OvapiPath(), "not a module");
    EXPECT_FALSE(OvapiFindText("0,0,9,9", "x", "口", "FFFFFF-000000", 1.0));
}
