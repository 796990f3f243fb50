#include "editor/ScintillaWnd.h"
#include "editor/ScriptFile.h"

#include "QuvTest.h"
#include "platform/AtomicFile.h"
#include "platform/RegularFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <functional>
#include <sys/stat.h>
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

// An opening that fails says that the file does not exist only where nothing stands at the end of
// its path (a link that leads nowhere included); a link that the system refuses to follow (on a
// mount that follows none) stands there and cannot be opened, for the system's reason.
QUV_TEST_MAKES_MOUNTS(ScriptFile, AFailedOpeningTellsAMissingFileFromARefusedOne);
TEST(ScriptFile, AFailedOpeningTellsAMissingFileFromARefusedOne)
{
    const QString real = Scratch("real.t");
    WriteFileBytes(real, "a = 1\r\n");
    const QString dangling = Scratch("dangling.t");
    ASSERT_TRUE(QFile::link(Scratch("nowhere.t"), dangling));
    const QString folder = Scratch("refusing");
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString refused = folder + "/refused.t";
    ASSERT_TRUE(QFile::link(real, refused));
    const quvtest::LinkRefusingMount mount(folder);
    if (!mount.Mounted())
        GTEST_SKIP() << mount.Why().toStdString();
    const struct {
        QString path;
        QString message;
    } cases[] = {
        {Scratch("missing.t"), Scratch("missing.t") + QStringLiteral(" 不存在")},
        {dangling, dangling + QStringLiteral(" 不存在")},
        {real + "/x.t", real + QStringLiteral("/x.t 不存在")},
        {refused, QStringLiteral("不能打开文件 %1\n%2").arg(refused, SystemErrorText(ELOOP))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        MessageBoxRecorder::Instance().Clear();
        CScintillaWnd editor;
        EXPECT_FALSE(editor.LoadFile(c.path));
        EXPECT_EQ(Boxes(), QStringList{c.message});
    }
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
        bool holds = true;
        WriteResult error;
        ScriptWriteStatus written = ScriptWriteStatus::Ok;
        EXPECT_TRUE(quvtest::ReturnsWithoutAWriter(pipe, [&] {
            loaded = editor.LoadFile(entry);
            holds = RegularFileHolds(entry, QByteArray()); // read as nothing, it would hold no bytes
            written = WriteScriptFile(entry, "x = 1", false, &error);
        }));
        EXPECT_FALSE(loaded);
        EXPECT_EQ(Boxes(), QStringList{QStringLiteral("不能打开文件 %1\n%2").arg(entry, what)});
        EXPECT_FALSE(holds);
        EXPECT_EQ(written, ScriptWriteStatus::Failed);
        EXPECT_EQ(SaveFailureMessage(entry, error), QStringLiteral("保存失败,请重试!\n%1\n%2").arg(entry, what));
    }
    EXPECT_TRUE(QFileInfo(pipe).exists() && !QFileInfo(pipe).isFile());
}

// The editor's look at its file for a change of another program's (the save before a command goes
// by it): the file as the editor last read it, wrote it back after an opening or saved it counts as
// unchanged, also when written anew with the same bytes; any other content, in place or in a new
// file, counts as changed, and so does a file that is gone or replaced by something that is no
// regular file (which is never opened: a named pipe does not hold the look).
TEST(ScriptFile, TheEditorNoticesEveryChangeOfItsFileByAnotherProgram)
{
    const std::string bom = "\xEF\xBB\xBF";
    const std::string script = "a = 1\r\n";
    const struct {
        const char* name;
        std::string file;                          // before the opening
        std::function<void(CScintillaWnd&)> write; // the editor's own write after it, if any
        std::string held;                          // what the file then holds
    } lasts[] = {
        {"read with the mark", bom + script, {}, bom + script},
        {"read without the mark", script, {}, script},
        {"written back", script,
         [](CScintillaWnd& e) {
             e.WriteBackInBackground({});
             e.WaitForWriteBack();
         },
         bom + script},
        {"saved after an edit", script,
         [](CScintillaWnd& e) {
             e.Call(Sci::SCI_DOCUMENTEND);
             e.CallText(Sci::SCI_ADDTEXT, 1, "x");
             EXPECT_TRUE(e.SaveFile());
         },
         bom + script + "x"},
    };
    const auto remove = [](const QString& path) { ASSERT_TRUE(QFile::remove(path)); };
    const struct {
        const char* name;
        std::function<void(const QString& path, std::string held)> make;
        bool changed;
    } changes[] = {
        {"nothing", [](const QString&, std::string) {}, false},
        {"the same bytes in a new file",
         [](const QString& path, std::string held) { ASSERT_EQ(WriteFileAtomically(path, QByteArray::fromStdString(held)), 0); },
         false},
        {"one byte other, in place",
         [](const QString& path, std::string held) {
             held.back() = '#';
             WriteFileBytes(path, held);
         },
         true},
        {"a byte more, in place", [](const QString& path, std::string held) { WriteFileBytes(path, held + "\n"); }, true},
        {"a byte less, in place",
         [](const QString& path, std::string held) { WriteFileBytes(path, held.substr(0, held.size() - 1)); }, true},
        {"other bytes in a new file",
         [](const QString& path, std::string) { ASSERT_EQ(WriteFileAtomically(path, "\xEF\xBB\xBF" "b = 2\r\n"), 0); }, true},
        {"removed", [&](const QString& path, std::string) { remove(path); }, true},
        {"a named pipe",
         [&](const QString& path, std::string) {
             remove(path);
             ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
         },
         true},
        {"a folder",
         [&](const QString& path, std::string) {
             remove(path);
             ASSERT_TRUE(QDir().mkdir(path));
         },
         true},
    };
    const QString path = Scratch("watched.t");
    const auto clear = [&path] {
        if (QFileInfo(path).isDir())
            QDir(path).removeRecursively();
        else
            QFile::remove(path);
    };
    for (const auto& last : lasts) {
        for (const auto& change : changes) {
            SCOPED_TRACE(std::string(last.name) + ", then " + change.name);
            clear();
            WriteFileBytes(path, last.file);
            CScintillaWnd editor;
            ASSERT_TRUE(editor.LoadFile(path));
            if (last.write)
                last.write(editor);
            ASSERT_EQ(ReadFileBytes(path), last.held);
            EXPECT_FALSE(editor.FileChangedOnDisk());
            ASSERT_NO_FATAL_FAILURE(change.make(path, last.held));
            bool changed = !change.changed;
            struct stat st {};
            if (::stat(QFile::encodeName(path).constData(), &st) == 0 && S_ISFIFO(st.st_mode)) {
                EXPECT_TRUE(quvtest::ReturnsWithoutAWriter(path, [&] { changed = editor.FileChangedOnDisk(); }));
            } else {
                changed = editor.FileChangedOnDisk();
            }
            EXPECT_EQ(changed, change.changed);
        }
    }
    clear();
}

TEST(ScriptFile, SaveReplacesTheFileAtomically)
{
    // The write goes to a new file renamed over the old one, except where the file has a second
    // name: both names then show the new bytes. The folder holds no temporary file afterwards.
    const QString path = Scratch("atomic.t");
    const QString link = Scratch("atomic-link");
    WriteFileBytes(path, "\xEF\xBB\xBF" "old");
    ASSERT_EQ(::link(QFile::encodeName(path).constData(), QFile::encodeName(link).constData()), 0);
    EXPECT_EQ(WriteScriptFile(path, "new"), ScriptWriteStatus::Ok);
    EXPECT_EQ(ReadFileBytes(path), "\xEF\xBB\xBF" "new");
    EXPECT_EQ(ReadFileBytes(link), "\xEF\xBB\xBF" "new");
    EXPECT_EQ(QDir(quvtest::TestTempDir()).entryList(QDir::Files | QDir::Hidden).size(), 2);
}

} // namespace
