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
#include "editor/DocManager.h"
#include "editor/EditorView.h"
#include "editor/ScintillaWnd.h"
#include "platform/AtomicFile.h"

#include <QDialog>
#include <QDir>
#include <QDirIterator>
#include <QDockWidget>
#include <QFileDialog>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QSignalSpy>
#include <cerrno>
#include <functional>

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
        ASSERT_TRUE(WaitUntil([editor] { return editor->hasFocus(); }, 5000));
        editor->Call(QsciScintillaBase::SCI_DOCUMENTEND);
        QTest::keyClicks(editor, text);
        ASSERT_TRUE(Modified());
    }
    static std::string Boxes() { return MessageBoxRecorder::Instance().Texts().join(" | ").toStdString(); }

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
        if (!pane->isVisible())
            return false;
        EXPECT_TRUE(WaitUntil([&] { return !finished.isEmpty(); }, 60000));
        // The rows of the worker arrive as queued signals, the last before the end.
        EXPECT_TRUE(WaitUntil([this] { return output.contains(QStringLiteral("代码编译成功。")) ||
                                              output.contains(QStringLiteral(">出现错误，已退出调试。")); }, 10000));
        return output.contains(QStringLiteral("代码编译成功。"));
    }
    bool BackUp()
    {
        output.clear();
        OnNextModal([](QDialog* d) { QTest::mouseClick(d->findChild<QPushButton*>("ok"), Qt::LeftButton); });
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
        OnNextModal([this](QDialog* d) {
            auto* files = qobject_cast<QFileDialog*>(d);
            ASSERT_TRUE(files);
            files->selectFile(otherProject);
            static_cast<QDialog*>(files)->accept();
        });
        ClickRibbon(ID_FILE_OPEN);
        return g_strProjectFile.get() == otherProject;
    }

protected:
    // The file of the newest manual backup of demo's start script.
    static std::string BackedUpScript()
    {
        QDirIterator it(g_strBakAndroidDir, {"demo.t"}, QDir::Files, QDirIterator::Subdirectories);
        return it.hasNext() ? ReadFileBytes(it.next()) : std::string("(no backup)");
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

// Another program changes the file of an editor that holds no unsaved change: the command leaves
// the file as that program wrote it and the editor shows the new text.
TEST_F(SaveEditorsEndToEnd, AnUnchangedEditorReadsAFileChangedOnDiskAgainAndNeverWritesOverIt)
{
    for (const Command& c : {kCompile, kBackUp, kSave, kSwitch}) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(OpenDemo(kBom + "count = 1\r\n"));
        // Same size as before, written within the same second as the opening.
        const std::string newer = kBom + "count = 2\r\n";
        ASSERT_EQ(WriteFileAtomically(script_, QByteArray::fromStdString(newer)), 0);
        MessageBoxRecorder::Instance().Clear();

        EXPECT_TRUE((this->*c.run)()) << output.join('\n').toStdString() << Boxes();
        EXPECT_EQ(ReadFileBytes(script_), newer);
        EXPECT_EQ(MessageBoxRecorder::Instance().Texts(), QStringList{});
        if (!c.closesEditors) {
            ASSERT_TRUE(Editor());
            EXPECT_EQ(Editor()->Text(), "count = 2\r\n");
            EXPECT_FALSE(Modified());
        }
        if (c.run == &SaveEditorsEndToEnd::BackUp)
            EXPECT_EQ(BackedUpScript(), newer);
    }
}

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

// A project folder that may not be written (the tests run as root: the folder goes to another
// owner and the thread lays down the rights that pass over permissions). An editor without unsaved
// changes, of a script without the byte-order mark, holds nothing up: the opening reports that it
// could not add the mark, and the compile and a project switch then go on without a word, the
// compile taking the script as it stands. An edited editor's save fails with the file and the
// reason, and the compile stops.
TEST_F(SaveEditorsEndToEnd, AReadOnlyProjectFolderFailsOnlyTheSaveOfAnEditedScriptAndSaysWhy)
{
    const std::string script = "count = 1\r\n";
    const QString start = TestTempDir() + "/work/demo/demo/demo.t";
    const QString failure = QStringLiteral("保存失败,请重试!\n%1\n%2").arg(start, SystemErrorText(EACCES));
    for (const Command& c : {kCompile, kSwitch}) {
        SCOPED_TRACE(c.name);
        const QString file = WriteProjects(script);
        ReadOnlyFolder folder(QFileInfo(start).path());
        MessageBoxRecorder::Instance().Clear();
        ASSERT_NO_FATAL_FAILURE(Open(file));
        ASSERT_TRUE(WaitUntil([] { return !MessageBoxRecorder::Instance().Texts().isEmpty(); }, 10000));
        EXPECT_EQ(MessageBoxRecorder::Instance().Texts(), QStringList{failure});
        EXPECT_FALSE(Modified());
        MessageBoxRecorder::Instance().Clear();

        EXPECT_TRUE((this->*c.run)()) << output.join('\n').toStdString() << Boxes();
        EXPECT_EQ(MessageBoxRecorder::Instance().Texts(), QStringList{});
        EXPECT_EQ(ReadFileBytes(start), script);
    }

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

} // namespace
