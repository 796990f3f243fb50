#include "DictEntryPrint.h"
#include "QuvTest.h"
#include "maker/DictionaryFile.h"

#include <QFile>
#include <QFileInfo>
#include <functional>
#include <optional>
#include <gtest/gtest.h>

using namespace quvtest;

namespace {

const DictEntry kMouth{QStringLiteral("口"), QStringLiteral("FC7E"), QStringLiteral("0.0.12"), QStringLiteral("5")};
const std::string kMouthPc = "FC7E$\xBF\xDA$0.0.12$5\r\n";

} // namespace

// A file whose read was not whole is written by nothing, under its name or through a link, until
// a read of it is whole again; other files are written as before.
TEST(DictionaryFileTest, AFileThatDidNotReadWholeIsNeverWritten)
{
    struct Case {
        const char* name;
        std::function<void(const QString&)> make;
        size_t entriesRead;
    };
    const Case cases[] = {
        {"a skipped line", [](const QString& p) { WriteFileBytes(p, kMouthPc + "xx\r\n"); }, 1},
        {"no last line feed", [](const QString& p) { WriteFileBytes(p, kMouthPc + "8$a$0.0.1$1"); }, 1},
        {"over the size limit",
         [](const QString& p) {
             WriteFileBytes(p, kMouthPc);
             QFile f(p);
             ASSERT_TRUE(f.resize(kMaxDictionaryFileBytes + 6 * 1024 * 1024)); // sparse: no disk used
         },
         0},
        {"failing on reading", [](const QString& p) { ASSERT_TRUE(QFile::link(QStringLiteral("/proc/self/mem"), p)); }, 0},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = TestTempDir() + QStringLiteral("/dict%1.txt").arg(++n);
        c.make(path);
        const std::string before = ReadFileBytes(path);
        DictionaryFile file;
        const DictionaryFile::Read read = file.Load(path);
        EXPECT_FALSE(read.whole);
        EXPECT_EQ(read.content.entries.size(), c.entriesRead);
        ASSERT_EQ(read.messages.size(), 1);
        EXPECT_TRUE(read.messages[0].contains(path)) << read.messages[0].toStdString();
        EXPECT_TRUE(file.IsReadOnly(path));

        const QString link = path + QStringLiteral(".link");
        ASSERT_TRUE(QFile::link(path, link));
        for (const QString& target : {path, link}) {
            for (DictMode mode : {DictMode::Pc, DictMode::Android}) {
                const QString saved = file.Save(target, {kMouth}, mode);
                EXPECT_TRUE(saved.contains(QStringLiteral("字库另存为")) && saved.contains(target)) << saved.toStdString();
                const QString converted = file.Convert(target, mode);
                EXPECT_TRUE(converted.contains(QStringLiteral("字库另存为"))) << converted.toStdString();
            }
        }
        EXPECT_EQ(ReadFileBytes(path), before);

        // Another file takes the list.
        const QString other = path + QStringLiteral(".other.txt");
        EXPECT_EQ(file.Save(other, {kMouth}, DictMode::Pc), QString());
        EXPECT_EQ(ReadFileBytes(other), kMouthPc);
    }

    // Once the file reads whole it is written again.
    const QString path = TestTempDir() + QStringLiteral("/mended.txt");
    WriteFileBytes(path, kMouthPc + "xx\r\n");
    DictionaryFile file;
    EXPECT_FALSE(file.Load(path).whole);
    WriteFileBytes(path, kMouthPc);
    EXPECT_TRUE(file.Load(path).whole);
    EXPECT_FALSE(file.IsReadOnly(path));
    EXPECT_EQ(file.Convert(path, DictMode::Android), QString());
    EXPECT_EQ(ReadFileBytes(path), "\xEF\xBB\xBF" "FC7E$\xE5\x8F\xA3$0.0.12$5\r\n");
}

// A named pipe, a folder or a socket in a dictionary's place is refused at once by every way in,
// with a message naming it, and nothing waits on a pipe that no program writes to; the entry
// stays what it was.
TEST(DictionaryFileTest, AnythingButARegularFileIsRefusedWithoutWaiting)
{
    const QStringList paths = MakeNonRegularFiles(TestTempDir() + QStringLiteral("/odd"));
    ASSERT_GE(paths.size(), 2);
    const QString pipe = paths.front();
    for (const QString& path : paths) {
        SCOPED_TRACE(path.toStdString());
        const QFileInfo before(path);
        DictionaryFile file;
        DictBytes bytesRead = DictBytes::Read;
        QString why;
        DictionaryFile::Read loaded;
        QString saved, converted;
        std::optional<DictMode> stored;
        EXPECT_TRUE(ReturnsWithoutAWriter(pipe, [&] {
            QByteArray bytes;
            bytesRead = ReadDictionaryBytes(path, bytes, &why);
            loaded = file.Load(path);
            saved = DictionaryFile().Save(path, {kMouth}, DictMode::Pc);
            converted = DictionaryFile().Convert(path, DictMode::Android);
            stored = StoredDictionaryMode(path);
        }));
        EXPECT_EQ(bytesRead, DictBytes::CannotOpen);
        EXPECT_TRUE(why.contains(QStringLiteral("不是普通文件"))) << why.toStdString();
        EXPECT_FALSE(loaded.whole);
        EXPECT_TRUE(loaded.content.entries.empty());
        ASSERT_EQ(loaded.messages.size(), 1);
        for (const QString& message : {loaded.messages[0], saved, converted})
            EXPECT_TRUE(message.contains(path) && message.contains(QStringLiteral("不是普通文件"))) << message.toStdString();
        EXPECT_FALSE(stored.has_value());
        const QFileInfo after(path);
        EXPECT_TRUE(after.exists() && !after.isFile() && after.isDir() == before.isDir());
    }
    // Through a link too.
    const QString link = TestTempDir() + QStringLiteral("/link.txt");
    ASSERT_TRUE(QFile::link(pipe, link));
    QString saved;
    EXPECT_TRUE(ReturnsWithoutAWriter(pipe, [&] { saved = DictionaryFile().Save(link, {kMouth}, DictMode::Pc); }));
    EXPECT_TRUE(saved.contains(QStringLiteral("不是普通文件"))) << saved.toStdString();
    EXPECT_FALSE(QFileInfo(pipe).isFile());
}
