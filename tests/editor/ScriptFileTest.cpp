#include "editor/ScintillaWnd.h"
#include "editor/ScriptFile.h"

#include "QuvTest.h"
#include "platform/AtomicFile.h"
#include "platform/RegularFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <unistd.h>
#include <gtest/gtest.h>

namespace {

using quvtest::MessageBoxRecorder;
using quvtest::ReadFileBytes;
using quvtest::WriteFileBytes;
using Sci = QsciScintillaBase;

QString Scratch(const char* name)
{
    return quvtest::TestTempDir() + QLatin1Char('/') + QString::fromUtf8(name);
}

QStringList Boxes()
{
    QStringList out;
    for (const auto& c : MessageBoxRecorder::Instance().Calls())
        out << c.text;
    return out;
}

TEST(ScriptFile, LoadAndSaveBytes)
{
    struct Case {
        const char* name;
        std::string bytes;
        bool loads;
        std::string text;  // editor text after a load
        std::string saved; // file bytes after saving with one "x" typed at the end ("" = not loaded)
        const char* message;
    };
    const Case cases[] = {
        {"bom", "\xEF\xBB\xBF" "a = 1\r\nb()\r\n", true, "a = 1\r\nb()\r\n", "\xEF\xBB\xBF" "a = 1\r\nb()\r\nx", ""},
        {"no bom gets one", "if x then\n\tend", true, "if x then\n\tend", "\xEF\xBB\xBF" "if x then\n\tendx", ""},
        {"bom only", "\xEF\xBB\xBF", true, "", "\xEF\xBB\xBFx", ""},
        {"chinese text", "\xEF\xBB\xBF" "功能 开始()\r\n", true, "功能 开始()\r\n", "\xEF\xBB\xBF" "功能 开始()\r\nx", ""},
        {"utf-16 refused", std::string("\xFF\xFE" "a\0", 4), false, "", "",
         "当前QUV不支持低版本的QUV项目，\n请使用5.0之前的QUV打开此源码！"},
        {"nul refused", std::string("\xEF\xBB\xBF" "a = 1\0rest", 13), false, "", "", "含有空字符"},
    };
    for (const Case& c : cases) {
        MessageBoxRecorder::Instance().Clear();
        const QString path = Scratch("script.t");
        WriteFileBytes(path, c.bytes);
        CScintillaWnd editor;
        ASSERT_EQ(editor.LoadFile(path), c.loads) << c.name;
        const QStringList boxes = Boxes();
        if (c.loads) {
            EXPECT_TRUE(boxes.isEmpty()) << c.name;
            EXPECT_EQ(editor.Text().toStdString(), c.text) << c.name;
            EXPECT_EQ(editor.GetFilePath(), path) << c.name;
            EXPECT_FALSE(editor.Call(Sci::SCI_GETMODIFY)) << c.name;
            EXPECT_FALSE(editor.Call(Sci::SCI_CANUNDO)) << c.name;
            editor.Call(Sci::SCI_DOCUMENTEND);
            editor.CallText(Sci::SCI_ADDTEXT, 1, "x");
            EXPECT_TRUE(editor.SaveFile());
            EXPECT_EQ(ReadFileBytes(path), c.saved) << c.name;
            EXPECT_FALSE(editor.Call(Sci::SCI_GETMODIFY)) << c.name;
        } else {
            ASSERT_EQ(boxes.size(), 1) << c.name;
            EXPECT_TRUE(boxes[0].contains(QString::fromUtf8(c.message))) << c.name << boxes[0].toStdString();
            EXPECT_EQ(ReadFileBytes(path), c.bytes) << c.name << ": a refused file stays as it was";
            EXPECT_TRUE(editor.GetFilePath().isEmpty()) << c.name;
        }
    }
}

TEST(ScriptFile, KeepsTheFileLineEndsWhileEditing)
{
    struct Case {
        std::string bytes;
        int eolMode;
    };
    const Case cases[] = {{"a\nb\n", Sci::SC_EOL_LF}, {"a\r\nb\n", Sci::SC_EOL_CRLF}, {"one line", Sci::SC_EOL_CRLF}};
    for (const Case& c : cases) {
        const QString path = Scratch("eol.t");
        WriteFileBytes(path, c.bytes);
        CScintillaWnd editor;
        ASSERT_TRUE(editor.LoadFile(path));
        EXPECT_EQ(editor.Call(Sci::SCI_GETEOLMODE), c.eolMode) << c.bytes;
        EXPECT_EQ(editor.Text().toStdString(), c.bytes) << "loading never converts line ends";
    }
}

TEST(ScriptFile, MissingUnreadableAndReadOnlyFiles)
{
    MessageBoxRecorder::Instance().Clear();
    CScintillaWnd editor;
    const QString missing = Scratch("missing.t");
    EXPECT_FALSE(editor.LoadFile(missing));
    EXPECT_EQ(Boxes(), QStringList{missing + QStringLiteral(" 不存在")});

    // A read-only file opens (loading never asks for write access) but is not overwritten.
    const QString readOnly = Scratch("ro.t");
    WriteFileBytes(readOnly, "\xEF\xBB\xBF" "a = 1\r\n");
    QFile::setPermissions(readOnly, QFile::ReadOwner);
    MessageBoxRecorder::Instance().Clear();
    ASSERT_TRUE(editor.LoadFile(readOnly));
    editor.CallText(Sci::SCI_ADDTEXT, 1, "x");
    EXPECT_FALSE(editor.SaveFile());
    EXPECT_EQ(Boxes(), QStringList{SaveFailureMessage(readOnly, EACCES)});
    EXPECT_EQ(Boxes().value(0), QStringLiteral("保存失败,请重试!\n") + readOnly + QStringLiteral("\n") + SystemErrorText(EACCES));
    EXPECT_TRUE(editor.Call(Sci::SCI_GETMODIFY)) << "a failed save leaves the document modified";
    EXPECT_EQ(ReadFileBytes(readOnly), "\xEF\xBB\xBF" "a = 1\r\n");
    QFile::setPermissions(readOnly, QFile::ReadOwner | QFile::WriteOwner);

    // A file deleted after opening: nothing is written, no message.
    MessageBoxRecorder::Instance().Clear();
    QFile::remove(readOnly);
    EXPECT_FALSE(editor.SaveFile());
    EXPECT_FALSE(QFile::exists(readOnly));
    EXPECT_TRUE(Boxes().isEmpty());

}

// A named pipe (which no program writes to), a folder or a socket in a script's place: reading it,
// looking at it for changes and saving over it are refused at once, with words naming what it is.
TEST(ScriptFile, EntriesThatAreNoRegularFileAreRefusedAtOnce)
{
    const QStringList entries = quvtest::MakeNonRegularFiles(Scratch("odd"));
    const QString pipe = entries.first();
    for (const QString& entry : entries) {
        SCOPED_TRACE(entry.toStdString());
        const QString what = NonRegularFileText(entry);
        ASSERT_FALSE(what.isEmpty());
        MessageBoxRecorder::Instance().Clear();
        CScintillaWnd editor;
        bool loaded = true;
        QByteArray digest = "unset";
        int error = 0;
        ScriptWriteStatus written = ScriptWriteStatus::Ok;
        EXPECT_TRUE(quvtest::ReturnsWithoutAWriter(pipe, [&] {
            loaded = editor.LoadFile(entry);
            digest = CurrentFileDigest(entry);
            written = WriteScriptFile(entry, "x = 1", false, &error);
        }));
        EXPECT_FALSE(loaded);
        EXPECT_EQ(Boxes(), QStringList{QStringLiteral("不能打开文件 %1\n%2").arg(entry, what)});
        EXPECT_TRUE(digest.isEmpty());
        EXPECT_EQ(written, ScriptWriteStatus::Failed);
        EXPECT_EQ(SaveFailureMessage(entry, error), QStringLiteral("保存失败,请重试!\n%1\n%2").arg(entry, what));
    }
    EXPECT_TRUE(QFileInfo(pipe).exists() && !QFileInfo(pipe).isFile());
}

TEST(ScriptFile, SaveReplacesTheFileAtomically)
{
    // The write goes to a new file renamed over the old one: a hard link to the old file keeps the
    // old bytes, and the folder holds no temporary file afterwards.
    const QString path = Scratch("atomic.t");
    const QString link = Scratch("atomic-link");
    WriteFileBytes(path, "\xEF\xBB\xBF" "old");
    ASSERT_EQ(::link(QFile::encodeName(path).constData(), QFile::encodeName(link).constData()), 0);
    EXPECT_EQ(WriteScriptFile(path, "new"), ScriptWriteStatus::Ok);
    EXPECT_EQ(ReadFileBytes(path), "\xEF\xBB\xBF" "new");
    EXPECT_EQ(ReadFileBytes(link), "\xEF\xBB\xBF" "old");
    EXPECT_EQ(QDir(quvtest::TestTempDir()).entryList(QDir::Files).size(), 2);
}

} // namespace
