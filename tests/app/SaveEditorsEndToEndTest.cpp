// The save of the open editors that comes before 编译, 项目备份, Ctrl+S and a project switch, in the
// program's own wiring: an editor without unsaved changes is never written over its file, and one
// whose file another program changed shows the file's new text; unsaved changes go over such a file
// only when the user says so; a save that fails names the file and the system's reason and stops the
// command; and in a read-only project folder unchanged editors neither fail nor hold anything up.
#include "WiredFrameFixture.h"
#include "core/CommandIds.h"
#include "core/MessageBox.h"
#include "core/ProjectState.h"
#include "core/StartupLoading.h"
#include "device/CompileWorker.h"
#include "editor/ChildFrame.h"
#include "editor/DocManager.h"
#include "editor/EditorView.h"
#include "editor/ScintillaWnd.h"
#include "platform/RegularFile.h"
#include "platform/AtomicFile.h"
#include "project/BuildContext.h"

#include <QDialog>
#include <QDir>
#include <QDirIterator>
#include <QDockWidget>
#include <QFileDialog>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabBar>
#include <cerrno>
#include <sys/stat.h>
#include <atomic>
#include <sys/xattr.h>
#include <cstring>
#include <functional>
#include <optional>
#include <unistd.h>

using namespace quvtest;

namespace {

const std::string kBom = "\xEF\xBB\xBF";

class SaveEditorsEndToEnd : public WiredFrameTest {
protected:
    void SetUp() override
    {
        QUV_SKIP_WITHOUT_TOOL("luac5.4");
        WiredFrameTest::SetUp();
        ASSERT_TRUE(InitBackupFolders());
    }

    // A fresh frame (as after a start) and the project demo, its start script holding `script`,
    // and a second project "other" to switch to; returns demo's project file.
    QString WriteProjects(const std::string& script)
    {
        RestartFrame(false);
        output.clear();
        QObject::connect(frame.get(), &CMainFrame::outputLine, frame.get(),
                         [this](const QString& text, bool) { output << text; });
        QDir(TestTempDir() + "/work").removeRecursively();
        const QString file = WriteDemoProject(script);
        const QString folder = QFileInfo(file).path();
        EXPECT_TRUE(QDir().mkpath(folder + "/生成") && QDir().mkpath(folder + "/编译"));
        otherProject = TestTempDir() + "/elsewhere/other/other.quvproj";
        WriteFileBytes(otherProject, ReadFileBytes(file));
        WriteFileBytes(TestTempDir() + "/elsewhere/other/other/demo.t", kBom + "other = 1\r\n");
        WriteFileBytes(TestTempDir() + "/elsewhere/other/other/main.twin", ReadFileBytes(folder + "/demo/main.twin"));
        script_ = folder + "/demo/demo.t";
        return file;
    }
    // Opens the project as the start does; its start script's editor is then open and written back.
    void Open(const QString& file)
    {
        ASSERT_TRUE(frame->Services().openProject(file)) << Boxes();
        ASSERT_TRUE(Editor());
        Editor()->WaitForWriteBack();
        QApplication::processEvents();
    }
    void OpenDemo(const std::string& script)
    {
        const QString file = WriteProjects(script);
        ASSERT_NO_FATAL_FAILURE(Open(file));
    }
    CScintillaWnd* Editor() const
    {
        CEditorView* view = CDocManager::Instance()->FindView(script_, DocumentKind::Script);
        return view ? view->Editor() : nullptr;
    }
    bool Modified() const
    {
        CEditorView* view = CDocManager::Instance()->FindView(script_, DocumentKind::Script);
        return view && view->GetDocument()->IsModified();
    }
    // A click into the start script's editor and keys typed there, as a user edits.
    void TypeIntoScript(const QString& text)
    {
        CScintillaWnd* editor = Editor();
        ASSERT_TRUE(editor);
        frame->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(frame.get()));
        QTest::mouseClick(editor->viewport(), Qt::LeftButton, {}, QPoint(5, 5));
        ASSERT_TRUE(WaitUntil([editor] { return editor->hasFocus(); }, kEventLimitMs));
        editor->Call(QsciScintillaBase::SCI_DOCUMENTEND);
        QTest::keyClicks(editor, text);
        ASSERT_TRUE(Modified());
    }
    static std::string Boxes() { return MessageBoxRecorder::Instance().Texts().join(" | ").toStdString(); }
    // Another program puts a named pipe in the place of a file.
    static void ReplaceByPipe(const QString& path)
    {
        ASSERT_TRUE(QFile::remove(path));
        ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    }
    static QString PipeText(const QString& path) { return NonRegularFileText(path); }

public:
    // The commands that save the editors first, each as a user gives it; true when it went on.
    bool Compile()
    {
        output.clear();
        auto* worker = frame->findChild<CompileWorker*>();
        EXPECT_TRUE(worker);
        QSignalSpy finished(worker, &CompileWorker::finished);
        // A compile that gets past the save shows the output pane before its worker starts.
        QDockWidget* pane = frame->Pane(ID_VIEW_OUTPUTWND);
        pane->hide();
        ClickRibbon(ID_QD_COMPILE);
        // A compile stopped by the save says so in the pane.
        if (output.contains(BuildReporter::UnsavedStopText(QStringLiteral("编译"))) || !pane->isVisible())
            return false;
        EXPECT_TRUE(WaitUntil([&] { return !finished.isEmpty(); }, kWorkLimitMs));
        // The rows of the worker arrive as queued signals, the last before the end.
        EXPECT_TRUE(WaitUntil([this] { return output.contains(QStringLiteral("代码编译成功。")) ||
                                              output.contains(QStringLiteral(">出现错误，已退出调试。")); }, kEventLimitMs));
        return output.contains(QStringLiteral("代码编译成功。"));
    }
    // The backup's folder is named after the second it is made in, and a second backup of the same
    // project within that second fails on the name by design: each backup here starts from an empty
    // backup folder, so that no test depends on how fast the machine gets from one to the next.
    bool BackUp()
    {
        output.clear();
        EXPECT_TRUE(QDir(g_strBakAndroidDir).removeRecursively() && QDir().mkpath(g_strBakAndroidDir));
        const auto answer = OnNextModal([](QDialog* d) { QTest::mouseClick(d->findChild<QPushButton*>("ok"), Qt::LeftButton); });
        ClickRibbon(ID_QD_REAL_BAK);
        return output.contains(QStringLiteral("项目 demo 备份成功！"));
    }
    bool SaveKey()
    {
        ClickRibbon(ID_FILE_SAVE);
        return true;
    }
    bool SwitchProject()
    {
        const auto answer = OnNextModal([this](QDialog* d) {
            auto* files = qobject_cast<QFileDialog*>(d);
            ASSERT_TRUE(files);
            ChooseInFileDialog(files, otherProject);
        });
        ClickRibbon(ID_FILE_OPEN);
        return g_strProjectFile.get() == otherProject;
    }

    // The ways a user closes the start script's editor: its tab's close button, or the main window
    // (closed as the window manager's close button closes it). No key closes a tab: in the script
    // editor Ctrl+F4 and Ctrl+W find references.
    enum class CloseWay { Button, MainWindow };
    static const char* Name(CloseWay way) { return way == CloseWay::Button ? "the tab's close button" : "the main window"; }
    // Closes as a user does; true when the editor's tab (or the main window) went.
    bool Close(CloseWay way)
    {
        CChildFrame* child = CDocManager::Instance()->FindChild(script_, DocumentKind::Script);
        EXPECT_TRUE(child);
        if (!child)
            return false;
        switch (way) {
        case CloseWay::Button:
            ClickCloseButton(child);
            break;
        case CloseWay::MainWindow:
            frame->close();
            return !frame->isVisible();
        }
        return !CDocManager::Instance()->FindChild(script_, DocumentKind::Script);
    }

protected:
    // The file of the newest manual backup of demo's start script (the folders' names end in their
    // time stamps).
    static std::string BackedUpScript()
    {
        QStringList found;
        for (QDirIterator it(g_strBakAndroidDir, {"demo.t"}, QDir::Files, QDirIterator::Subdirectories); it.hasNext();)
            found << it.next();
        found.sort();
        return found.isEmpty() ? std::string("(no backup)") : ReadFileBytes(found.last());
    }

    QStringList output;
    QString script_;
    QString otherProject;
};

struct Command {
    const char* name;
    bool (SaveEditorsEndToEnd::*run)();
    bool closesEditors;
};
const Command kCompile{"编译", &SaveEditorsEndToEnd::Compile, false};
const Command kBackUp{"项目备份", &SaveEditorsEndToEnd::BackUp, false};
const Command kSave{"保存", &SaveEditorsEndToEnd::SaveKey, false};
const Command kSwitch{"打开 another project", &SaveEditorsEndToEnd::SwitchProject, true};

// 保存 of a script with a second name goes into the script itself (so that both names show it); cut
// short once the script began to change, its message names the copy that holds the edits whole,
// and the edits stay unsaved in the editor.
TEST_F(SaveEditorsEndToEnd, ASaveCutShortInTheScriptNamesTheCopyOfTheEdits)
{
    ASSERT_NO_FATAL_FAILURE(OpenDemo(kBom + "count = 1\r\n"));
    const QString folder = QFileInfo(script_).path();
    ASSERT_EQ(::link(QFile::encodeName(script_).constData(), QFile::encodeName(TestTempDir() + "/second.t").constData()), 0);
    ASSERT_NO_FATAL_FAILURE(TypeIntoScript("x = 3"));
    const QByteArray edited = Editor()->Text();
    MessageBoxRecorder::Instance().Clear();
    {
        const CutShortWritesIntoFiles cut;
        ASSERT_TRUE(SaveKey());
    }
    const QStringList copies = WriterFilesIn(folder);
    ASSERT_EQ(copies.size(), 1);
    EXPECT_EQ(MessageBoxRecorder::Instance().Texts(),
              QStringList{QStringLiteral("保存失败,请重试!\n%1\n%2\n新的内容完整地保存在 %3").arg(script_, SystemErrorText(EFBIG), copies[0])});
    EXPECT_EQ(ReadFileBytes(copies[0]), kBom + edited.toStdString());
    EXPECT_EQ(Editor()->Text(), edited);
    EXPECT_TRUE(Modified());
}

// Another program changes the file of an editor that holds no unsaved change: the command leaves
// the file as that program wrote it, byte for byte, although the editor reads it as an opening does
// (formatted, and without the byte-order mark that every save adds): a script editor and a layout
// editor alike.
TEST_F(SaveEditorsEndToEnd, AnUnchangedEditorReadsAFileChangedOnDiskAgainAndNeverWritesOverIt)
{
    for (const Command& c : {kCompile, kBackUp, kSave, kSwitch}) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(OpenDemo(kBom + "count = 1\r\n"));
        const QString twin = QFileInfo(script_).path() + "/main.twin";
        ASSERT_NO_FATAL_FAILURE(DoubleClickInTree(twin));
        ASSERT_TRUE(CDocManager::Instance()->FindView(twin, DocumentKind::Layout));
        // Written within the same second as the opening, neither formatted nor marked.
        const std::string newer = "if x then\r\ncount = 2\r\nend\r\n";
        const std::string newerTwin = "<布局>\r\n<按钮>\r\n</按钮>\r\n</布局>\r\n";
        ASSERT_EQ(WriteFileAtomically(script_, QByteArray::fromStdString(newer)), 0);
        ASSERT_EQ(WriteFileAtomically(twin, QByteArray::fromStdString(newerTwin)), 0);
        MessageBoxRecorder::Instance().Clear();

        EXPECT_TRUE((this->*c.run)()) << output.join('\n').toStdString() << Boxes();
        // Whatever the editors do with it afterwards (a write-back would be under way now).
        if (Editor())
            Editor()->WaitForWriteBack();
        QApplication::processEvents();
        EXPECT_EQ(ReadFileBytes(script_), newer);
        EXPECT_EQ(ReadFileBytes(twin), newerTwin);
        EXPECT_EQ(MessageBoxRecorder::Instance().Texts(), QStringList{});
        if (!c.closesEditors) {
            ASSERT_TRUE(Editor());
            EXPECT_EQ(Editor()->Text(), "if x then\r\n    count = 2\r\nend\r\n");
            EXPECT_FALSE(Modified());
            CEditorView* layout = CDocManager::Instance()->FindView(twin, DocumentKind::Layout);
            ASSERT_TRUE(layout);
            EXPECT_EQ(layout->Editor()->Text(), "<布局>\r\n    <按钮>\r\n    </按钮>\r\n</布局>\r\n");
            EXPECT_FALSE(layout->GetDocument()->IsModified());
        }
        if (c.run == &SaveEditorsEndToEnd::BackUp) {
            EXPECT_EQ(BackedUpScript(), newer);
        }
        if (c.run == &SaveEditorsEndToEnd::SaveKey) {
            // Only an edit and a save of the user's write the file.
            ASSERT_NO_FATAL_FAILURE(TypeIntoScript("x = 3"));
            ASSERT_TRUE(SaveKey());
            EXPECT_EQ(ReadFileBytes(script_), kBom + Editor()->Text().toStdString());
        }
    }
}

// Opening a script that the opening writes back (it lacks the byte-order mark), then editing and
// saving it: the script keeps its owner, group, mode, ACL and other extended attributes through
// both writes, and holds what was written. The user's own script, and a script of another user
// that root opens (QUV run with sudo).
class SaveEditorsKeepTheScript : public SaveEditorsEndToEnd, public ::testing::WithParamInterface<bool> {};

TEST_P(SaveEditorsKeepTheScript, TheWriteBackOfAnOpeningAndASaveKeepTheScriptsOwnerModeAndAcl)
{
    const bool anotherUsers = GetParam();
    if (anotherUsers)
        QUV_SKIP_UNLESS_ROOT("it gives the script to another user");
    const QString file = WriteProjects("count = 1\r\n");
    const QByteArray path = QFile::encodeName(script_);
    if (anotherUsers)
        ASSERT_EQ(::chown(path.constData(), 1000, 1000), 0);
    ASSERT_EQ(::chmod(path.constData(), 0600), 0);
    // user:1001:rw beside the owner's rw, as setfacl -m u:1001:rw gives it.
    QByteArray acl;
    const auto entry = [&acl](quint16 tag, quint16 perm, quint32 id) {
        acl.append(reinterpret_cast<const char*>(&tag), 2).append(reinterpret_cast<const char*>(&perm), 2).append(reinterpret_cast<const char*>(&id), 4);
    };
    const quint32 version = 2;
    acl.append(reinterpret_cast<const char*>(&version), 4);
    entry(0x01, 6, ~0u);
    entry(0x02, 6, 1001);
    entry(0x04, 0, ~0u);
    entry(0x10, 6, ~0u);
    entry(0x20, 0, ~0u);
    ASSERT_EQ(::setxattr(path.constData(), "system.posix_acl_access", acl.constData(), acl.size(), 0), 0) << std::strerror(errno);
    ASSERT_EQ(::setxattr(path.constData(), "user.note", "kept", 4, 0), 0) << std::strerror(errno);
    const auto identity = [&path] {
        struct stat st {};
        ::stat(path.constData(), &st);
        QByteArray value(256, '\0');
        QStringList words{QString::number(st.st_uid), QString::number(st.st_gid), QString::number(st.st_mode & 07777, 8)};
        for (const char* name : {"system.posix_acl_access", "user.note"}) {
            const ssize_t n = ::getxattr(path.constData(), name, value.data(), value.size());
            words << QString::fromLatin1(n < 0 ? QByteArray("none") : value.left(n).toHex());
        }
        return words.join(' ').toStdString();
    };
    const std::string before = identity();

    ASSERT_NO_FATAL_FAILURE(Open(file));
    EXPECT_EQ(ReadFileBytes(script_), kBom + "count = 1\r\n") << "the opening wrote the script back";
    EXPECT_EQ(identity(), before) << "after the opening's write-back";

    ASSERT_NO_FATAL_FAILURE(TypeIntoScript("x = 3"));
    ASSERT_TRUE(SaveKey());
    EXPECT_EQ(MessageBoxRecorder::Instance().Texts(), QStringList{});
    EXPECT_EQ(ReadFileBytes(script_), kBom + Editor()->Text().toStdString());
    EXPECT_EQ(identity(), before) << "after 保存";
    EXPECT_EQ(QDir(QFileInfo(script_).path()).entryList(QDir::Files | QDir::Hidden), (QStringList{"demo.t", "main.twin"}));
}

INSTANTIATE_TEST_SUITE_P(Owners, SaveEditorsKeepTheScript, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "AnotherUsers" : "TheUsersOwn"; });

// Unsaved changes and a file that another program changed since: the user is asked first; 否
// keeps both the file and the edits and stops the command as a failed save does, 是 writes the edits.
TEST_F(SaveEditorsEndToEnd, UnsavedChangesGoOverAFileChangedOnDiskOnlyWhenTheUserSaysSo)
{
    const struct {
        Command command;
        int answer;
        bool goesOn;
        QStringList laterBoxes; // after the question
    } cases[] = {
        {kCompile, IDNO, false, {}},
        {kCompile, IDYES, true, {}},
        {kSwitch, IDNO, false, {QStringLiteral("有文件未能保存,项目没有切换!")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.command.name) + (c.answer == IDYES ? " yes" : " no"));
        ASSERT_NO_FATAL_FAILURE(OpenDemo(kBom + "count = 1\r\n"));
        ASSERT_NO_FATAL_FAILURE(TypeIntoScript("x = 3"));
        const QByteArray edited = Editor()->Text();
        const std::string newer = kBom + "count = 2\r\n";
        ASSERT_EQ(WriteFileAtomically(script_, QByteArray::fromStdString(newer)), 0);
        MessageBoxRecorder::Instance().Clear();
        MessageBoxRecorder::Instance().QueueAnswer(c.answer);

        EXPECT_EQ((this->*c.command.run)(), c.goesOn) << output.join('\n').toStdString();
        const QStringList boxes = MessageBoxRecorder::Instance().Texts();
        ASSERT_FALSE(boxes.isEmpty());
        EXPECT_TRUE(boxes.first().startsWith(script_ + "\n")) << boxes.first().toStdString();
        EXPECT_TRUE(boxes.first().contains(QStringLiteral("已被其他程序修改"))) << boxes.first().toStdString();
        EXPECT_EQ(MessageBoxRecorder::Instance().Calls().front().type & 0xF, unsigned(MB_YESNO));
        EXPECT_EQ(boxes.mid(1), c.laterBoxes);
        EXPECT_EQ(ReadFileBytes(script_), c.answer == IDYES ? kBom + edited.toStdString() : newer);
        ASSERT_TRUE(Editor());
        EXPECT_EQ(Editor()->Text(), edited);
        EXPECT_EQ(Modified(), c.answer != IDYES);
    }
}

// Another program removes the file while the question whether the unsaved edits go over its changed
// file is up, and the user answers 是: 保存, 编译 and the closing tab's save make the file anew with
// the edits, say nothing more, and the command goes on.
TEST_F(SaveEditorsEndToEnd, AFileRemovedWhileTheOverwriteQuestionIsUpIsWrittenAnewOnYes)
{
    enum class Way { Save, Compile, CloseTab };
    for (Way way : {Way::Save, Way::Compile, Way::CloseTab}) {
        SCOPED_TRACE(way == Way::Save ? "保存" : way == Way::Compile ? "编译" : "the tab's close button");
        ASSERT_NO_FATAL_FAILURE(OpenDemo(kBom + "count = 1\r\n"));
        ASSERT_NO_FATAL_FAILURE(TypeIntoScript("x = 3"));
        const QByteArray edited = Editor()->Text();
        ASSERT_EQ(WriteFileAtomically(script_, QByteArray::fromStdString(kBom + "count = 2\r\n")), 0);
        MessageBoxRecorder& recorder = MessageBoxRecorder::Instance();
        recorder.Clear();
        QStringList boxes;
        if (way == Way::CloseTab) {
            recorder.QueueAnswer(IDYES);
            boxes << QStringLiteral("是否保存对 %1 的修改?").arg(script_);
        }
        bool removed = false;
        recorder.QueueAnswer(IDYES, [&] { removed = QFile::remove(script_); });
        boxes << QStringLiteral("%1\n已被其他程序修改,编辑器中还有未保存的修改。\n是否用编辑器中的内容覆盖此文件?").arg(script_);

        bool wentOn = false;
        switch (way) {
        case Way::Save: wentOn = SaveKey(); break;
        case Way::Compile: wentOn = Compile(); break;
        case Way::CloseTab: wentOn = Close(CloseWay::Button); break;
        }
        EXPECT_TRUE(removed);
        EXPECT_EQ(recorder.Texts(), boxes);
        EXPECT_TRUE(wentOn) << output.join('\n').toStdString();
        EXPECT_EQ(ReadFileBytes(script_), kBom + edited.toStdString());
        if (way != Way::CloseTab) {
            EXPECT_FALSE(Modified());
        }
    }
}

// A project folder that may not be written (the tests run as root: the folder goes to another
// owner and the thread lays down the rights that pass over permissions). The opening's write-back
// fails and says so, once: for a script without the byte-order mark the editor stays unmodified;
// for one that the opening formats it keeps its unsaved mark. Neither holds a command up, nor does
// a command say the failure again: each goes on with the file as it stands (which holds the same
// code). Once the folder may be written, 保存 writes the formatted text. An edited editor's save
// fails with the file and the reason, and the compile stops.
TEST_F(SaveEditorsEndToEnd, AReadOnlyProjectFolderFailsOnlyTheSaveOfAnEditedScriptAndSaysWhy)
{
    const QString start = TestTempDir() + "/work/demo/demo/demo.t";
    const QString failure = QStringLiteral("保存失败,请重试!\n%1\n%2").arg(start, SystemErrorText(EACCES));
    const struct {
        const char* name;
        std::string script;
        std::string shown;
        bool marked; // the editor keeps its unsaved mark
    } opened[] = {
        {"the mark to add", "count = 1\r\n", "count = 1\r\n", false},
        {"formatted by the opening", kBom + "if x then\r\ny = 1\r\nend\r\n", "if x then\r\n    y = 1\r\nend\r\n", true},
    };
    for (const auto& o : opened) {
        for (const Command& c : {kCompile, kBackUp, kSave, kSwitch}) {
            SCOPED_TRACE(std::string(o.name) + ", " + c.name);
            const QString file = WriteProjects(o.script);
            {
                ReadOnlyFolder folder(QFileInfo(start).path());
                MessageBoxRecorder::Instance().Clear();
                ASSERT_NO_FATAL_FAILURE(Open(file));
                ASSERT_TRUE(WaitUntil([] { return !MessageBoxRecorder::Instance().Texts().isEmpty(); }, kEventLimitMs));
                EXPECT_EQ(MessageBoxRecorder::Instance().Texts(), QStringList{failure});
                EXPECT_EQ(Editor()->Text().toStdString(), o.shown);
                EXPECT_EQ(Modified(), o.marked);
                MessageBoxRecorder::Instance().Clear();

                EXPECT_TRUE((this->*c.run)()) << output.join('\n').toStdString() << Boxes();
                if (!c.closesEditors) {
                    EXPECT_TRUE((this->*c.run)()) << "again: " << output.join('\n').toStdString() << Boxes();
                }
                EXPECT_EQ(MessageBoxRecorder::Instance().Texts(), QStringList{});
                EXPECT_EQ(ReadFileBytes(start), o.script);
                if (c.run == &SaveEditorsEndToEnd::BackUp) {
                    EXPECT_EQ(BackedUpScript(), o.script);
                }
                if (!c.closesEditors) {
                    EXPECT_EQ(Modified(), o.marked);
                }
            }
            if (c.run == &SaveEditorsEndToEnd::SaveKey && o.marked) {
                // The folder may be written again.
                ASSERT_TRUE(SaveKey());
                EXPECT_EQ(ReadFileBytes(start), kBom + o.shown);
                EXPECT_FALSE(Modified());
                EXPECT_EQ(MessageBoxRecorder::Instance().Texts(), QStringList{});
            }
        }
    }

    const std::string script = "count = 1\r\n";
    ASSERT_NO_FATAL_FAILURE(OpenDemo(kBom + script));
    ASSERT_NO_FATAL_FAILURE(TypeIntoScript("x = 3"));
    ReadOnlyFolder folder(QFileInfo(start).path());
    MessageBoxRecorder::Instance().Clear();
    EXPECT_FALSE(Compile());
    EXPECT_EQ(MessageBoxRecorder::Instance().Texts(), QStringList{failure});
    EXPECT_FALSE(output.contains(QStringLiteral("代码编译成功。")));
    EXPECT_EQ(ReadFileBytes(start), kBom + script);
    EXPECT_TRUE(Modified());
}

// Another program puts a named pipe in the place of a script. The save before a command, and the
// opening of the script from the project tree, neither wait for a writer to the pipe nor write over
// it: an editor without edits lets go of the file with the refusal, one with edits keeps them and
// its save fails naming what stands there, and the command stops.
TEST_F(SaveEditorsEndToEnd, ANamedPipeInAScriptsPlaceIsRefusedAtOnce)
{
    ASSERT_NO_FATAL_FAILURE(OpenDemo(kBom + "count = 1\r\n"));
    ASSERT_NO_FATAL_FAILURE(ReplaceByPipe(script_));
    MessageBoxRecorder::Instance().Clear();
    EXPECT_TRUE(ReturnsWithoutAWriter(script_, [this] { SaveKey(); }));
    EXPECT_EQ(MessageBoxRecorder::Instance().Texts(),
              QStringList{QStringLiteral("不能打开文件 %1\n%2").arg(script_, PipeText(script_))});
    EXPECT_FALSE(Editor());

    ASSERT_NO_FATAL_FAILURE(OpenDemo(kBom + "count = 1\r\n"));
    ASSERT_NO_FATAL_FAILURE(TypeIntoScript("x = 3"));
    const QByteArray edited = Editor()->Text();
    ASSERT_NO_FATAL_FAILURE(ReplaceByPipe(script_));
    for (const Command& c : {kSave, kCompile}) {
        SCOPED_TRACE(c.name);
        MessageBoxRecorder::Instance().Clear();
        bool wentOn = true;
        EXPECT_TRUE(ReturnsWithoutAWriter(script_, [&] { wentOn = (this->*c.run)(); }));
        EXPECT_EQ(MessageBoxRecorder::Instance().Texts(),
                  QStringList{QStringLiteral("保存失败,请重试!\n%1\n%2").arg(script_, PipeText(script_))});
        if (c.run == &SaveEditorsEndToEnd::Compile) {
            EXPECT_FALSE(wentOn);
        }
        ASSERT_TRUE(Editor());
        EXPECT_EQ(Editor()->Text(), edited);
        EXPECT_TRUE(Modified());
    }

    // A second script of the project, a pipe by the time the user double-clicks it.
    const QString file = WriteProjects(kBom + "count = 1\r\n");
    const QString other = QFileInfo(script_).path() + "/other.t";
    WriteFileBytes(other, kBom + "y = 1\r\n");
    ASSERT_NO_FATAL_FAILURE(Open(file));
    ASSERT_NO_FATAL_FAILURE(ReplaceByPipe(other));
    MessageBoxRecorder::Instance().Clear();
    EXPECT_TRUE(ReturnsWithoutAWriter(other, [&] { DoubleClickInTree(other); }));
    EXPECT_EQ(MessageBoxRecorder::Instance().Texts(),
              QStringList{QStringLiteral("不能打开文件 %1\n%2").arg(other, PipeText(other))});
    EXPECT_FALSE(CDocManager::Instance()->FindView(other, DocumentKind::Script));
    EXPECT_TRUE(QFileInfo(other).exists() && !QFileInfo(other).isFile());
}

// Another program removes the file of an editor with unsaved edits: 保存 makes the file anew with
// the edits. Where the folder is gone as well, the failure says so and names the file, and the
// command stops with the edits kept.
TEST_F(SaveEditorsEndToEnd, UnsavedEditsOfARemovedFileAreWrittenAnewWhereTheFolderStands)
{
    ASSERT_NO_FATAL_FAILURE(OpenDemo(kBom + "count = 1\r\n"));
    ASSERT_NO_FATAL_FAILURE(TypeIntoScript("x = 3"));
    ASSERT_TRUE(QFile::remove(script_));
    MessageBoxRecorder::Instance().Clear();
    ASSERT_TRUE(SaveKey());
    EXPECT_EQ(MessageBoxRecorder::Instance().Texts(), QStringList{});
    EXPECT_EQ(ReadFileBytes(script_), kBom + Editor()->Text().toStdString());
    EXPECT_FALSE(Modified());

    ASSERT_NO_FATAL_FAILURE(TypeIntoScript("4"));
    const QByteArray edited = Editor()->Text();
    const QString folder = QFileInfo(script_).path();
    ASSERT_TRUE(QDir(folder).removeRecursively());
    for (const Command& c : {kSave, kCompile}) {
        SCOPED_TRACE(c.name);
        MessageBoxRecorder::Instance().Clear();
        const bool wentOn = (this->*c.run)();
        EXPECT_EQ(MessageBoxRecorder::Instance().Texts(),
                  QStringList{QStringLiteral("保存失败,请重试!\n%1\n文件所在的文件夹 %2 已不存在").arg(script_, folder)});
        if (c.run == &SaveEditorsEndToEnd::Compile) {
            EXPECT_FALSE(wentOn);
        }
        EXPECT_FALSE(QFileInfo::exists(folder));
        ASSERT_TRUE(Editor());
        EXPECT_EQ(Editor()->Text(), edited);
        EXPECT_TRUE(Modified());
    }
}

// Removes a script, once, just as the program is about to write it (as another program may at that
// moment), for as long as it lives.
class RemovedWhenWritten {
public:
    explicit RemovedWhenWritten(const QString& path)
    {
        SetBeforeScriptWriteForTests([this, path](const QString& written) {
            if (written == path && !tried_.exchange(true))
                removed_ = QFile::remove(path);
        });
    }
    ~RemovedWhenWritten() { SetBeforeScriptWriteForTests({}); }
    RemovedWhenWritten(const RemovedWhenWritten&) = delete;
    RemovedWhenWritten& operator=(const RemovedWhenWritten&) = delete;
    bool Removed() const { return removed_; }

private:
    std::atomic<bool> tried_{false}, removed_{false};
};

// Another program removes a script just as the program writes the opening's formatting over it,
// which the user never asked to save: the opening's write-back, and (after a write-back that failed
// in a read-only folder) the catch-up that 保存 makes of it. The file stays removed, and nothing is
// said; the editor keeps the formatted text.
TEST_F(SaveEditorsEndToEnd, AScriptRemovedJustAsItsFormattingIsWrittenIsNotMadeAnew)
{
    const std::string script = kBom + "if x then\r\ny = 1\r\nend\r\n";
    const QByteArray formatted = "if x then\r\n    y = 1\r\nend\r\n";
    for (bool catchUp : {false, true}) {
        SCOPED_TRACE(catchUp ? "the catch-up at 保存" : "the opening's write-back");
        const QString project = WriteProjects(script);
        std::optional<RemovedWhenWritten> remover;
        if (catchUp) {
            {
                ReadOnlyFolder folder(QFileInfo(script_).path());
                ASSERT_NO_FATAL_FAILURE(Open(project));
                ASSERT_TRUE(WaitUntil([] { return !MessageBoxRecorder::Instance().Texts().isEmpty(); }, kEventLimitMs));
            }
            ASSERT_EQ(ReadFileBytes(script_), script);
            MessageBoxRecorder::Instance().Clear();
            remover.emplace(script_);
            ASSERT_TRUE(SaveKey());
        } else {
            MessageBoxRecorder::Instance().Clear();
            remover.emplace(script_);
            ASSERT_NO_FATAL_FAILURE(Open(project));
        }
        QApplication::processEvents();
        EXPECT_TRUE(remover->Removed()) << "the file was never written";
        EXPECT_FALSE(QFileInfo::exists(script_));
        EXPECT_EQ(MessageBoxRecorder::Instance().Texts(), QStringList{});
        ASSERT_TRUE(Editor());
        EXPECT_EQ(Editor()->Text(), formatted);
    }
}

// A script reached through symbolic links is saved where the system leads through them: a link's
// relative target, `..` included, starts from the real folder the link lies in, at every step of a
// chain. Another program removes the folder the last link leads into: 保存, 编译 and 是 to the
// closing tab's question say so, naming that folder, and the edits stay. Once the folder stands again
// without the file, 保存 makes the file there. Neither ever writes a decoy that stands where a link
// would lead with `..` taken from its path as written, and every link stays as it was.
TEST_F(SaveEditorsEndToEnd, AScriptReachedThroughLinksIsSavedWhereTheSystemLeads)
{
    struct Case {
        const char* name;
        bool linkedSource; // the project's source folder is a link: demo/demo -> ../real/demo-src
        // Where (the first: the script) and to what; a target starting with / starts in the work folder.
        std::vector<std::pair<const char*, const char*>> links;
        const char* target; // in the work folder
        std::vector<const char*> decoys;
    };
    const Case cases[] = {
        {"absolute link", false, {{"demo/demo/demo.t", "/linked/scripts/demo.t"}}, "linked/scripts/demo.t", {}},
        {"relative link in a source folder reached through a link",
         true,
         {{"real/demo-src/demo.t", "../scripts/common.t"}},
         "real/scripts/common.t",
         {"demo/scripts/common.t"}},
        {"chain of links",
         true,
         {{"real/demo-src/demo.t", "/real/hop/b.t"}, {"real/hop", "../far"}, {"far/b.t", "../scripts/common.t"}},
         "scripts/common.t",
         {"real/scripts/common.t"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString project = WriteProjects(kBom + "count = 1\r\n");
        const QString work = QFileInfo(TestTempDir() + "/work").canonicalFilePath();
        const std::string script = ReadFileBytes(script_);
        if (c.linkedSource) {
            ASSERT_TRUE(QDir().mkpath(work + "/real") && QDir().rename(work + "/demo/demo", work + "/real/demo-src"));
            ASSERT_TRUE(QFile::link("../real/demo-src", work + "/demo/demo"));
        }
        ASSERT_TRUE(QDir().mkpath(work + "/far"));
        for (const char* decoy : c.decoys)
            WriteFileBytes(work + "/" + decoy, "decoy");
        const QString target = work + "/" + c.target;
        const QString targetFolder = QFileInfo(target).path();
        WriteFileBytes(target, script);
        ASSERT_TRUE(QFile::remove(script_));
        for (const auto& [where, to] : c.links) {
            const QString text = to[0] == '/' ? work + to : QString::fromUtf8(to);
            ASSERT_TRUE(QFile::link(text, work + "/" + where)) << where;
        }
        const auto unchanged = [&] {
            for (const char* decoy : c.decoys)
                EXPECT_EQ(ReadFileBytes(work + "/" + decoy), "decoy") << decoy;
            for (const auto& [where, to] : c.links)
                EXPECT_EQ(LinkText(work + "/" + where), to[0] == '/' ? (work + to).toStdString() : to) << where;
        };
        ASSERT_NO_FATAL_FAILURE(Open(project));
        ASSERT_NO_FATAL_FAILURE(TypeIntoScript("x = 3"));
        const QByteArray edited = Editor()->Text();

        ASSERT_TRUE(QDir(targetFolder).removeRecursively());
        const QString gone = QStringLiteral("保存失败,请重试!\n%1\n文件所在的文件夹 %2 已不存在").arg(script_, targetFolder);
        for (const Command& command : {kSave, kCompile}) {
            SCOPED_TRACE(command.name);
            MessageBoxRecorder::Instance().Clear();
            const bool wentOn = (this->*command.run)();
            EXPECT_EQ(MessageBoxRecorder::Instance().Texts(), QStringList{gone});
            if (command.run == &SaveEditorsEndToEnd::Compile) {
                EXPECT_FALSE(wentOn);
            }
            ASSERT_TRUE(Editor());
            EXPECT_EQ(Editor()->Text(), edited);
            EXPECT_TRUE(Modified());
            unchanged();
        }
        MessageBoxRecorder::Instance().Clear();
        MessageBoxRecorder::Instance().QueueAnswer(IDYES);
        EXPECT_FALSE(Close(CloseWay::Button));
        EXPECT_EQ(MessageBoxRecorder::Instance().Texts(), (QStringList{QStringLiteral("是否保存对 %1 的修改?").arg(script_), gone}));
        EXPECT_FALSE(QFileInfo::exists(targetFolder));
        unchanged();

        ASSERT_TRUE(QDir().mkpath(targetFolder));
        MessageBoxRecorder::Instance().Clear();
        ASSERT_TRUE(SaveKey());
        EXPECT_EQ(MessageBoxRecorder::Instance().Texts(), QStringList{});
        EXPECT_EQ(ReadFileBytes(target), kBom + edited.toStdString());
        EXPECT_FALSE(Modified());
        unchanged();
    }
}

// A folder on the way to the script that this user may not search (another user's, without rights
// for others) is no missing folder: 保存 says the system's reason, and the edits stay.
TEST_F(SaveEditorsEndToEnd, ASaveUnderAFolderThatMayNotBeSearchedGivesTheSystemsReason)
{
    const struct {
        const char* name;
        int up; // folders above the script's
    } cases[] = {{"the script's folder", 0}, {"the project folder above it", 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(OpenDemo(kBom + "count = 1\r\n"));
        ASSERT_NO_FATAL_FAILURE(TypeIntoScript("x = 3"));
        const QByteArray edited = Editor()->Text();
        MessageBoxRecorder::Instance().Clear();
        {
            QString folder = QFileInfo(script_).path();
            for (int i = 0; i < c.up; ++i)
                folder = QFileInfo(folder).path();
            UnlistableFolder barred(folder);
            ASSERT_TRUE(SaveKey());
        }
        EXPECT_EQ(MessageBoxRecorder::Instance().Texts(),
                  QStringList{QStringLiteral("保存失败,请重试!\n%1\n%2").arg(script_, SystemErrorText(EACCES))});
        EXPECT_EQ(ReadFileBytes(script_), kBom + "count = 1\r\n");
        ASSERT_TRUE(Editor());
        EXPECT_EQ(Editor()->Text(), edited);
        EXPECT_TRUE(Modified());
    }
}

// Another program puts a loop of symbolic links in the place of a script (demo.t to loopB.t and
// back): 保存 and the save before 编译 write over neither link, say the system's reason, and keep
// the edits; the command stops.
TEST_F(SaveEditorsEndToEnd, ALinkLoopInAScriptsPlaceIsNotWrittenOver)
{
    ASSERT_NO_FATAL_FAILURE(OpenDemo(kBom + "count = 1\r\n"));
    ASSERT_NO_FATAL_FAILURE(TypeIntoScript("x = 3"));
    const QByteArray edited = Editor()->Text();
    const QString other = QFileInfo(script_).path() + "/loopB.t";
    ASSERT_TRUE(QFile::remove(script_));
    ASSERT_TRUE(QFile::link(script_, other));
    ASSERT_TRUE(QFile::link(other, script_));
    for (const Command& c : {kSave, kCompile}) {
        SCOPED_TRACE(c.name);
        MessageBoxRecorder::Instance().Clear();
        const bool wentOn = (this->*c.run)();
        EXPECT_EQ(MessageBoxRecorder::Instance().Texts(),
                  QStringList{QStringLiteral("保存失败,请重试!\n%1\n%2").arg(script_, SystemErrorText(ELOOP))});
        if (c.run == &SaveEditorsEndToEnd::Compile) {
            EXPECT_FALSE(wentOn);
        }
        EXPECT_EQ(QFileInfo(script_).symLinkTarget(), other);
        EXPECT_EQ(QFileInfo(other).symLinkTarget(), script_);
        ASSERT_TRUE(Editor());
        EXPECT_EQ(Editor()->Text(), edited);
        EXPECT_TRUE(Modified());
    }
}

// On a read-only mount the failed save gives the reason the system gave for the write.
QUV_TEST_MAKES_MOUNTS(SaveEditorsEndToEnd, TheSaveFailureOnAReadOnlyMountSaysSo);
TEST_F(SaveEditorsEndToEnd, TheSaveFailureOnAReadOnlyMountSaysSo)
{
    ASSERT_NO_FATAL_FAILURE(OpenDemo(kBom + "count = 1\r\n"));
    ASSERT_NO_FATAL_FAILURE(TypeIntoScript("x = 3"));
    ReadOnlyMount mount(QFileInfo(script_).path());
    if (!mount.Mounted())
        GTEST_SKIP() << "no read-only mount: " << mount.Why().toStdString();
    MessageBoxRecorder::Instance().Clear();
    ASSERT_TRUE(SaveKey());
    EXPECT_EQ(MessageBoxRecorder::Instance().Texts(),
              QStringList{QStringLiteral("保存失败,请重试!\n%1\n%2").arg(script_, SystemErrorText(EROFS))});
    EXPECT_EQ(ReadFileBytes(script_), kBom + "count = 1\r\n");
    EXPECT_TRUE(Modified());
}

// A command stopped by a declined or failed save says so in one row of the output pane, in place of
// the rows of the last run.
TEST_F(SaveEditorsEndToEnd, ACommandStoppedByTheSaveSaysSoInOneRow)
{
    const struct {
        const char* name;
        int command;
        QString row;
    } cases[] = {
        {"编译", ID_QD_COMPILE, BuildReporter::UnsavedStopText(QStringLiteral("编译"))},
        {"运行", ID_QD_DEBUGRUN, BuildReporter::UnsavedStopText(QStringLiteral("运行"))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(OpenDemo(kBom + "count = 1\r\n"));
        ASSERT_TRUE(Compile()) << output.join('\n').toStdString();
        ASSERT_TRUE(OutputRows().contains(QStringLiteral("代码编译成功。")));
        ASSERT_NO_FATAL_FAILURE(TypeIntoScript("x = 3"));
        ASSERT_EQ(WriteFileAtomically(script_, QByteArray::fromStdString(kBom + "count = 2\r\n")), 0);
        MessageBoxRecorder::Instance().Clear();
        MessageBoxRecorder::Instance().QueueAnswer(IDNO);
        frame->Pane(ID_VIEW_OUTPUTWND)->hide();
        ClickRibbon(c.command);
        EXPECT_EQ(MessageBoxRecorder::Instance().Texts().size(), 1) << Boxes();
        EXPECT_EQ(OutputRows(), QStringList{c.row});
        EXPECT_TRUE(frame->Pane(ID_VIEW_OUTPUTWND)->isVisible());
        EXPECT_EQ(ReadFileBytes(script_), kBom + "count = 2\r\n");
        EXPECT_TRUE(Modified());
    }
    // The backup, which appends its rows, adds the one row.
    ASSERT_NO_FATAL_FAILURE(OpenDemo(kBom + "count = 1\r\n"));
    ASSERT_NO_FATAL_FAILURE(TypeIntoScript("x = 3"));
    ASSERT_EQ(WriteFileAtomically(script_, QByteArray::fromStdString(kBom + "count = 2\r\n")), 0);
    MessageBoxRecorder::Instance().Clear();
    MessageBoxRecorder::Instance().QueueAnswer(IDNO);
    EXPECT_FALSE(BackUp());
    EXPECT_EQ(output, QStringList{BuildReporter::UnsavedStopText(QStringLiteral("项目备份"))});
}

// Closing the start script's tab, or the main window, asks about unsaved edits of the user's only,
// and 是 saves as 保存 does: an editor whose only difference from its file is the opening's own
// formatting closes without a question and without a write (here after a failed write-back in a
// read-only folder, with the file written since by another program); unsaved edits go over a file
// that another program changed only after the same question as 保存's; a file that another program
// removed is made anew where its folder stands, else the failure says why and the tab stays with
// its edits. 否 closes without a write; 取消, or a save that does not happen, keeps the editor.
TEST_F(SaveEditorsEndToEnd, ClosingATabOrTheMainWindowSavesAsSaveDoes)
{
    enum class Before { OpenedReadOnlyNeverEdited, EditedChangedOnDisk, EditedRemoved, EditedFolderRemoved, Edited };
    enum class Asked { None, Question, QuestionAndOverwrite, QuestionAndFolderGone };
    enum class OnDisk { AsTheOtherProgramWrote, Edited, Unchanged, Missing };
    const struct {
        Before before;
        CloseWay way;
        std::vector<int> answers;
        Asked asked;
        OnDisk file;
        bool closes;
    } cases[] = {
        {Before::OpenedReadOnlyNeverEdited, CloseWay::Button, {IDYES}, Asked::None, OnDisk::AsTheOtherProgramWrote, true},
        {Before::OpenedReadOnlyNeverEdited, CloseWay::MainWindow, {IDYES}, Asked::None, OnDisk::AsTheOtherProgramWrote, true},
        {Before::EditedChangedOnDisk, CloseWay::Button, {IDYES, IDYES}, Asked::QuestionAndOverwrite, OnDisk::Edited, true},
        {Before::EditedChangedOnDisk, CloseWay::MainWindow, {IDYES, IDYES}, Asked::QuestionAndOverwrite, OnDisk::Edited, true},
        {Before::EditedChangedOnDisk, CloseWay::Button, {IDYES, IDNO}, Asked::QuestionAndOverwrite, OnDisk::AsTheOtherProgramWrote, false},
        {Before::EditedChangedOnDisk, CloseWay::MainWindow, {IDYES, IDNO}, Asked::QuestionAndOverwrite, OnDisk::AsTheOtherProgramWrote, false},
        {Before::EditedRemoved, CloseWay::Button, {IDYES}, Asked::Question, OnDisk::Edited, true},
        {Before::EditedRemoved, CloseWay::MainWindow, {IDYES}, Asked::Question, OnDisk::Edited, true},
        {Before::EditedFolderRemoved, CloseWay::Button, {IDYES}, Asked::QuestionAndFolderGone, OnDisk::Missing, false},
        {Before::Edited, CloseWay::Button, {IDNO}, Asked::Question, OnDisk::Unchanged, true},
        {Before::Edited, CloseWay::Button, {IDCANCEL}, Asked::Question, OnDisk::Unchanged, false},
        {Before::Edited, CloseWay::MainWindow, {IDCANCEL}, Asked::Question, OnDisk::Unchanged, false},
    };
    const std::string opened = kBom + "if x then\r\ny = 1\r\nend\r\n";
    const std::string newer = "count = 2\r\n";
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(Name(c.way)) + ", case " + std::to_string(&c - cases));
        const QString project = WriteProjects(opened);
        const QString folder = QFileInfo(script_).path();
        if (c.before == Before::OpenedReadOnlyNeverEdited) {
            // The opening's write-back of its formatting fails and says so; the folder may be
            // written again later, and another program writes the file.
            ReadOnlyFolder readOnly(folder);
            MessageBoxRecorder::Instance().Clear();
            ASSERT_NO_FATAL_FAILURE(Open(project));
            ASSERT_TRUE(WaitUntil([] { return !MessageBoxRecorder::Instance().Texts().isEmpty(); }, kEventLimitMs));
            ASSERT_TRUE(Modified());
        } else {
            ASSERT_NO_FATAL_FAILURE(Open(project));
            ASSERT_NO_FATAL_FAILURE(TypeIntoScript("x = 3"));
        }
        const QByteArray shown = Editor()->Text();
        switch (c.before) {
        case Before::OpenedReadOnlyNeverEdited:
        case Before::EditedChangedOnDisk:
            ASSERT_EQ(WriteFileAtomically(script_, QByteArray::fromStdString(newer)), 0);
            break;
        case Before::EditedRemoved: ASSERT_TRUE(QFile::remove(script_)); break;
        case Before::EditedFolderRemoved: ASSERT_TRUE(QDir(folder).removeRecursively()); break;
        case Before::Edited: break;
        }
        const std::string onDisk = QFileInfo::exists(script_) ? ReadFileBytes(script_) : std::string();
        MessageBoxRecorder::Instance().Clear();
        for (int answer : c.answers)
            MessageBoxRecorder::Instance().QueueAnswer(answer);

        EXPECT_EQ(Close(c.way), c.closes) << Boxes();
        QStringList boxes;
        if (c.asked != Asked::None)
            boxes << QStringLiteral("是否保存对 %1 的修改?").arg(script_);
        if (c.asked == Asked::QuestionAndOverwrite)
            boxes << QStringLiteral("%1\n已被其他程序修改,编辑器中还有未保存的修改。\n是否用编辑器中的内容覆盖此文件?").arg(script_);
        if (c.asked == Asked::QuestionAndFolderGone)
            boxes << QStringLiteral("保存失败,请重试!\n%1\n文件所在的文件夹 %2 已不存在").arg(script_, folder);
        EXPECT_EQ(MessageBoxRecorder::Instance().Texts(), boxes);
        switch (c.file) {
        case OnDisk::AsTheOtherProgramWrote: EXPECT_EQ(ReadFileBytes(script_), newer); break;
        case OnDisk::Edited: EXPECT_EQ(ReadFileBytes(script_), kBom + shown.toStdString()); break;
        case OnDisk::Unchanged: EXPECT_EQ(ReadFileBytes(script_), onDisk); break;
        case OnDisk::Missing: EXPECT_FALSE(QFileInfo::exists(script_)); break;
        }
        if (!c.closes && Editor()) {
            // The editor stays, with the edits; so does the main window.
            EXPECT_EQ(Editor()->Text(), shown);
            EXPECT_TRUE(Modified());
            EXPECT_TRUE(frame->isVisible());
        }
    }
}

// A layout editor's close saves as a script editor's does; where its file may not be written, 是
// asks where to save the edits instead of failing (the editor then shows the new file and
// closes; a cancelled prompt keeps it). 保存, whose save a command such as 编译 relies on to hold
// the project's own file, keeps failing with the reason.
TEST_F(SaveEditorsEndToEnd, ClosingALayoutEditorWhoseFileMayNotBeWrittenAsksWhereToSave)
{
    const QString copy = TestTempDir() + "/saved elsewhere.twin";
    for (bool choose : {false, true}) {
        SCOPED_TRACE(choose ? "a file chosen" : "the prompt cancelled");
        ASSERT_NO_FATAL_FAILURE(OpenDemo(kBom + "count = 1\r\n"));
        const QString twin = QFileInfo(script_).path() + "/main.twin";
        ASSERT_NO_FATAL_FAILURE(DoubleClickInTree(twin));
        CEditorView* layout = CDocManager::Instance()->FindView(twin, DocumentKind::Layout);
        ASSERT_TRUE(layout);
        layout->Editor()->WaitForWriteBack();
        const std::string before = ReadFileBytes(twin);
        QTest::mouseClick(layout->Editor()->viewport(), Qt::LeftButton, {}, QPoint(5, 5));
        ASSERT_TRUE(WaitUntil([layout] { return layout->Editor()->hasFocus(); }, kEventLimitMs));
        QTest::keyClicks(layout->Editor(), "<a/>");
        const QByteArray edited = layout->Editor()->Text();
        ASSERT_TRUE(QFile::setPermissions(twin, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));

        MessageBoxRecorder::Instance().Clear();
        ASSERT_TRUE(SaveKey());
        EXPECT_EQ(MessageBoxRecorder::Instance().Texts(), QStringList{SaveFailureMessage(twin, EACCES)});

        MessageBoxRecorder::Instance().Clear();
        MessageBoxRecorder::Instance().QueueAnswer(IDYES);
        QFile::remove(copy);
        bool asked = false;
        const auto answer = OnNextModal([&](QDialog* d) {
            auto* files = qobject_cast<QFileDialog*>(d);
            ASSERT_TRUE(files);
            asked = true;
            if (choose)
                ChooseInFileDialog(files, copy);
            else
                files->reject();
        });
        CChildFrame* child = CDocManager::Instance()->FindChild(twin, DocumentKind::Layout);
        ASSERT_TRUE(child);
        ASSERT_NO_FATAL_FAILURE(ClickCloseButton(child));

        EXPECT_TRUE(asked);
        EXPECT_EQ(MessageBoxRecorder::Instance().Texts(), QStringList{QStringLiteral("是否保存对 %1 的修改?").arg(twin)});
        EXPECT_EQ(ReadFileBytes(twin), before);
        EXPECT_EQ(CDocManager::Instance()->FindChild(twin, DocumentKind::Layout) != nullptr, !choose);
        if (choose) {
            EXPECT_EQ(ReadFileBytes(copy), kBom + edited.toStdString());
        } else {
            EXPECT_FALSE(QFileInfo::exists(copy));
            EXPECT_EQ(layout->Editor()->Text(), edited);
        }
        QFile::setPermissions(twin, QFile::ReadOwner | QFile::WriteOwner);
    }
}

// A backup stopped by the save never opens its remark dialog. The answer the step armed for that
// dialog ends with the step: the file dialog of the next command (打开, which saves once the user
// says 是) is answered by that command's own, and the project is switched.
TEST_F(SaveEditorsEndToEnd, AnAnswerForADialogThatNeverCameEndsWithItsStep)
{
    ASSERT_NO_FATAL_FAILURE(OpenDemo(kBom + "count = 1\r\n"));
    ASSERT_NO_FATAL_FAILURE(TypeIntoScript("x = 3"));
    ASSERT_EQ(WriteFileAtomically(script_, QByteArray::fromStdString(kBom + "count = 2\r\n")), 0);
    MessageBoxRecorder::Instance().Clear();
    MessageBoxRecorder::Instance().QueueAnswer(IDNO);
    ASSERT_FALSE(BackUp());
    ASSERT_EQ(output, QStringList{BuildReporter::UnsavedStopText(QStringLiteral("项目备份"))});

    const QByteArray edited = Editor()->Text();
    MessageBoxRecorder::Instance().QueueAnswer(IDYES);
    EXPECT_TRUE(SwitchProject()) << Boxes();
    EXPECT_EQ(ReadFileBytes(script_), kBom + edited.toStdString());
}

} // namespace
