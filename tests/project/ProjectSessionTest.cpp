// The program's own wiring of projects, editors, panes and the compile command, driven the way a
// user drives it: a project from the command line or the recent list, the compile and clean
// commands, and a double-click on an output row.
#include "ProjectTestSupport.h"
#include "core/AppGlobals.h"
#include "core/AppProfile.h"
#include "core/MessageBox.h"
#include "core/CommandIds.h"
#include "core/MainFrame.h"
#include "core/ProjectFile.h"
#include "core/Readability.h"
#include "core/QDApp.h"
#include "core/RibbonBar.h"
#include "core/Settings.h"
#include "core/ViewTree.h"
#include "device/CompileCommands.h"
#include "device/CompileWorker.h"
#include "editor/DocManager.h"
#include "editor/EditorView.h"
#include "editor/ScintillaWnd.h"
#include "editor/SymbolIndex.h"
#include "project/OutputWnd.h"
#include "project/ProjectOpening.h"
#include "project/ProjectTree.h"
#include "project/ProjectWiring.h"
#include "project/RecentFiles.h"
#include "tests/core/WaitFor.h"

#include <QDir>
#include <QDockWidget>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QTest>
#include <QTreeWidgetItem>
#include <gtest/gtest.h>
#include <memory>

using namespace quvtest;

namespace {

class ProjectSessionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(SetUpProgramFolder());
        // The program's order: the editor's document manager first, then the projects.
        const ProjectWiring projects = WireProjects(services, hooks);
        frame = std::make_unique<CMainFrame>(services);
        frame->runWelcomeDialog = [] {};
        ASSERT_TRUE(frame->Create());
        (new CDocManager(frame.get()))->WireFrame();
        projects.frameCreated(frame.get());
        // Then the compile commands, which the device wiring adds.
        InstallCompileCommands(*frame, CurrentBuildFolders);
        frame->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(frame.get()));

        folder = TestTempDir() + "/work/demo";
        source = folder + "/demo";
        file = folder + "/demo.quvproj";
        WriteFileBytes(file, "<?xml version='1.0' encoding='UTF-8' standalone='yes' ?>\r\n<Project>\r\n<ProjInfo>\r\n"
                             "<EnterFile>demo.t</EnterFile>\r\n<Language>1</Language>\r\n<Platform>android</Platform>\r\n"
                             "<PackageName>com.quv.demo</PackageName>\r\n</ProjInfo>\r\n</Project>\r\n");
        WriteFileBytes(source + "/demo.t", "count = 1\r\nfunction greet(n)\r\n    print(n)\r\nend\r\n");
        WriteFileBytes(source + "/main.twin", "<?xml version='1.0' encoding='UTF-8' standalone='yes' ?>\r\n");
        WriteFileBytes(source + "/资源/a.png", "png");
    }
    void TearDown() override
    {
        if (auto* worker = frame->findChild<CompileWorker*>())
            worker->Wait();
        frame.reset();
    }

    COutputWnd* Output() { return qobject_cast<COutputWnd*>(frame->Pane(ID_VIEW_OUTPUTWND)->widget()); }
    CMyProjectsManagerView* ProjectPane() { return qobject_cast<CMyProjectsManagerView*>(frame->Pane(ID_VIEW_PROJFILE)->widget()); }
    QStringList OutputRows() { return ListRows(Output()->OutputList()); }

    MainFrameServices services;
    AppHooks hooks;
    std::unique_ptr<CMainFrame> frame;
    QString folder, source, file;
};

QStringList ChildTexts(QTreeWidgetItem* item)
{
    QStringList t;
    for (int i = 0; i < item->childCount(); ++i)
        t << item->child(i)->text(0);
    return t;
}

} // namespace

TEST_F(ProjectSessionTest, CommandLineProjectTreeAndCompilerErrorJump)
{
    QUV_SKIP_WITHOUT_TOOL("luac5.4");
    WriteFileBytes(source + "/b.t", "local t = {\r\n  1,\r\n  2 3\r\n}\r\n");
    CQDApp::OpenCommandLine(file, frame->Services());
    ASSERT_TRUE(g_bProjectLoaded);
    EXPECT_EQ(frame->windowTitle(), "demo-QUV( " + g_strAppVersion + " ) - 未连接设备");
    ASSERT_NE(CDocManager::Instance()->FindView(source + "/demo.t", DocumentKind::Script), nullptr);

    // The tree shows the scripts with their symbols.
    QTreeWidgetItem* root = ProjectPane()->Tree()->topLevelItem(0);
    EXPECT_EQ(root->text(0), "项目管理-demo");
    EXPECT_EQ(ChildTexts(root), (QStringList{"b.t", "demo.t", "界面", "资源"}));
    QTreeWidgetItem* demo = root->child(1);
    ASSERT_EQ(ChildTexts(demo), (QStringList{"全局变量", "自定义功能"}));
    EXPECT_EQ(ChildTexts(demo->child(0)), QStringList{"count"});
    EXPECT_EQ(ChildTexts(demo->child(1)), QStringList{"greet(n)"});
    EXPECT_EQ(demo->child(1)->child(0)->data(0, kTreeLineRole).toInt(), 2);

    // Compile: the compiler's error row names b.t and its line.
    frame->OnCommand(ID_QD_COMPILE);
    ASSERT_TRUE(WaitFor([&] { return !frame->m_bBusy && OutputRows().contains(">出现错误，已退出调试。"); }, kWorkLimitMs))
        << OutputRows().join('\n').toStdString();
    CQDListCtrl* list = Output()->OutputList();
    int row = -1;
    for (int i = 0; i < list->count(); ++i)
        if (list->item(i)->text().startsWith("luac: " + source + "/b.t:3:"))
            row = i;
    ASSERT_GE(row, 0) << OutputRows().join('\n').toStdString();
    EXPECT_EQ(list->GetRowTextColor(row), QColor(205, 55, 0));

    list->scrollToItem(list->item(row));
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(row)).center());
    CEditorView* view = CDocManager::Instance()->FindView(source + "/b.t", DocumentKind::Script);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(frame->ActiveDocumentWindow(), view);
    CScintillaWnd* editor = view->Editor();
    const long caret = editor->Call(QsciScintillaBase::SCI_GETCURRENTPOS);
    EXPECT_EQ(editor->Call(QsciScintillaBase::SCI_LINEFROMPOSITION, static_cast<unsigned long>(caret)), 2);

    // A find result selects the matched text on its line.
    Output()->ActivateTab(COutputWnd::kFindTab);
    CQDListCtrl* find = Output()->FindList();
    find->addItem("行号:( 2 ) -- greet -- " + source + "/demo.t");
    QTest::mouseDClick(find->viewport(), Qt::LeftButton, {}, find->visualItemRect(find->item(0)).center());
    CEditorView* demoView = CDocManager::Instance()->FindView(source + "/demo.t", DocumentKind::Script);
    ASSERT_NE(demoView, nullptr);
    EXPECT_EQ(frame->ActiveDocumentWindow(), demoView);
    CScintillaWnd* demoEditor = demoView->Editor();
    const long from = demoEditor->Call(QsciScintillaBase::SCI_GETSELECTIONSTART);
    const long to = demoEditor->Call(QsciScintillaBase::SCI_GETSELECTIONEND);
    EXPECT_EQ(demoEditor->Text().mid(from, to - from), "greet");
    EXPECT_EQ(demoEditor->Call(QsciScintillaBase::SCI_LINEFROMPOSITION, static_cast<unsigned long>(from)), 1);
}

// Opening a project empties the symbol index with the documents; a project opened again, its
// files unchanged, still shows its symbols in the tree and offers them to the editors.
TEST_F(ProjectSessionTest, ReopenedProjectKeepsItsSymbols)
{
    CQDApp::OpenCommandLine(file, frame->Services());
    ASSERT_TRUE(g_bProjectLoaded);
    ASSERT_EQ(RecentFiles().value(0), file);
    frame->OnCommand(ID_FILE_MRU_FILE1);
    ASSERT_TRUE(g_bProjectLoaded);

    QTreeWidgetItem* root = ProjectPane()->Tree()->topLevelItem(0);
    ASSERT_EQ(ChildTexts(root), (QStringList{"demo.t", "界面", "资源"}));
    QTreeWidgetItem* demo = root->child(0);
    ASSERT_EQ(ChildTexts(demo), (QStringList{"全局变量", "自定义功能"}));
    EXPECT_EQ(ChildTexts(demo->child(0)), QStringList{"count"});
    EXPECT_EQ(ChildTexts(demo->child(1)), QStringList{"greet(n)"});
    QString signature;
    EXPECT_TRUE(FindCustomFunction("greet", signature));
    EXPECT_EQ(signature, "greet(n)");
}

// The project opened from the recent list compiles with the compile command; clean empties the
// output list with its links and the find list.
TEST_F(ProjectSessionTest, RecentProjectCompilesAndCleans)
{
    QUV_SKIP_WITHOUT_TOOL("luac5.4");
    const QString missing = TestTempDir() + "/gone/gone.quvproj";
    AddToRecentFileList(missing);
    AddToRecentFileList(file);
    frame->OnCommand(ID_FILE_MRU_FILE1 + 1); // the missing one leaves the list
    EXPECT_EQ(RecentFiles(), QStringList{file});
    EXPECT_FALSE(g_bProjectLoaded);
    // The file menu's recent list: its first entry opens the project.
    QMenu* recent = frame->Ribbon()->RecentFilesMenu();
    recent->popup(frame->mapToGlobal(QPoint(20, 20)));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(recent));
    ASSERT_EQ(recent->actions().size(), 1);
    EXPECT_EQ(recent->actions().first()->text(), "&1 " + file);
    QTest::keyClick(recent, Qt::Key_1);
    ASSERT_TRUE(g_bProjectLoaded);
    EXPECT_EQ(g_strProjectFile.get(), file);

    frame->OnCommand(ID_QD_COMPILE);
    ASSERT_TRUE(WaitFor([&] { return !frame->m_bBusy && OutputRows().contains("代码编译成功。"); }, kWorkLimitMs))
        << OutputRows().join('\n').toStdString();
    EXPECT_TRUE(QFileInfo(folder + "/生成/tap.rc").isFile());

    Output()->AddOutputLine("marked", true);
    Output()->FindList()->addItem("行号:( 1 ) -- count -- " + source + "/demo.t");
    frame->OnCommand(ID_QD_CLEAR);
    ASSERT_TRUE(WaitFor([&] { return OutputRows().contains(">清理完毕"); }));
    EXPECT_EQ(OutputRows(), (QStringList{">清理开始...", ">成功清理TAP文件!", ">清理完毕"}));
    EXPECT_EQ(Output()->OutputList()->LinkCount(), 0);
    EXPECT_EQ(Output()->FindList()->count(), 0);
    EXPECT_FALSE(QFileInfo::exists(folder + "/生成/tap.rc"));
}

// A switch that stops because an editor cannot be saved leaves the recent entry in the list: the
// project it names is fine.
TEST_F(ProjectSessionTest, RecentEntryStaysWhenAnEditorCannotBeSaved)
{
    const QString other = TestTempDir() + "/work/other/other.quvproj";
    WriteFileBytes(other, "<?xml version='1.0' encoding='UTF-8' standalone='yes' ?>\r\n<Project>\r\n<ProjInfo>\r\n"
                          "<EnterFile>other.t</EnterFile>\r\n<Language>1</Language>\r\n<Platform>android</Platform>\r\n"
                          "</ProjInfo>\r\n</Project>\r\n");
    WriteFileBytes(TestTempDir() + "/work/other/other/other.t", "x = 1\r\n");
    WriteFileBytes(TestTempDir() + "/work/other/other/main.twin", "<?xml version='1.0' encoding='UTF-8' standalone='yes' ?>\r\n");
    AddToRecentFileList(other);
    CQDApp::OpenCommandLine(file, frame->Services());
    ASSERT_EQ(g_strProjectFile.get(), file);
    ASSERT_EQ(RecentFiles(), (QStringList{file, other}));

    // The open start script holds an edit and its folder goes away, so the editor cannot be written
    // any more (an editor without edits is not written at all).
    CEditorView* view = CDocManager::Instance()->FindView(source + "/demo.t", DocumentKind::Script);
    ASSERT_NE(view, nullptr);
    view->Editor()->CallText(QsciScintillaBase::SCI_APPENDTEXT, 4, "y=2\n");
    ASSERT_TRUE(QDir(source).removeRecursively());
    MessageBoxRecorder::Instance().Clear();
    frame->OnCommand(ID_FILE_MRU_FILE1 + 1);
    const QStringList texts = MessageBoxRecorder::Instance().Texts();
    ASSERT_EQ(texts.size(), 2) << texts.join('|').toStdString();
    EXPECT_TRUE(texts[0].startsWith("保存失败,请重试!") && texts[0].contains(source + "/demo.t")) << texts[0].toStdString();
    EXPECT_EQ(texts[1], kUnsavedDocuments);
    EXPECT_EQ(g_strProjectFile.get(), file);
    EXPECT_EQ(RecentFiles(), (QStringList{file, other}));
}

// One user action, one question: a project file that is not a project file, or a start script
// that is not text, is reported once; and a refused project leaves the open one, its editors (with
// their unsaved changes), title and tree as they were.
TEST_F(ProjectSessionTest, AFaultyProjectIsReportedOnceAndTheOpenOneStays)
{
    const std::string projectText = "<?xml version='1.0' encoding='UTF-8' standalone='yes' ?>\r\n<Project>\r\n<ProjInfo>\r\n"
                                    "<EnterFile>x.t</EnterFile>\r\n<Language>1</Language>\r\n<Platform>android</Platform>\r\n"
                                    "</ProjInfo>\r\n</Project>\r\n";
    const std::string binary("\x00\x01PK\x03\x04\x00\xff", 8);
    const QString damaged = QStringLiteral("项目管理文件(.quvproj)损坏，自动修复点击是，否则点击否！");
    const struct {
        const char* name;
        std::string project, script;
        int answer;
        QStringList boxes;
        bool opens;
    } table[] = {
        {"binaryproject", binary, "x = 1\r\n", IDNO, {damaged}, false},
        {"norepair", binary, "x = 1\r\n", IDYES,
         {damaged, "自动修复失败，请手动处理！\n以下备份目录中没有可用的 norepair.quvproj:\n" + g_strBakAndroidDir + "\n" + g_strAutoBakAndroidDir},
         false},
        {"binaryscript", projectText, binary, IDOK, {}, true},
    };
    CQDApp::OpenCommandLine(file, frame->Services());
    ASSERT_EQ(g_strProjectFile.get(), file);
    for (const auto& row : table) {
        SCOPED_TRACE(row.name);
        const QString dir = TestTempDir() + "/work/" + row.name;
        const QString other = dir + "/" + row.name + ".quvproj";
        WriteFileBytes(other, row.project);
        WriteFileBytes(dir + "/" + row.name + "/x.t", row.script);
        WriteFileBytes(dir + "/" + row.name + "/main.twin", "<?xml version='1.0' encoding='UTF-8' standalone='yes' ?>\r\n");
        if (!row.opens) {
            // The open project has an unsaved change in its start script.
            CEditorView* view = CDocManager::Instance()->FindView(source + "/demo.t", DocumentKind::Script);
            ASSERT_NE(view, nullptr);
            view->Editor()->Call(QsciScintillaBase::SCI_GOTOPOS, 0);
            view->Editor()->CallText(QsciScintillaBase::SCI_ADDTEXT, 2, "--");
        }
        const std::string onDisk = ReadFileBytes(source + "/demo.t");
        const QString title = frame->windowTitle();
        MessageBoxRecorder::Instance().Clear();
        MessageBoxRecorder::Instance().QueueAnswer(row.answer);
        EXPECT_EQ(frame->Services().openProject(other), row.opens);
        QStringList boxes = MessageBoxRecorder::Instance().Texts();
        if (row.opens) {
            // The start script's own refusal, once.
            ASSERT_EQ(boxes.size(), 1) << boxes.join('\n').toStdString();
            EXPECT_TRUE(boxes[0].contains("含有空字符")) << boxes[0].toStdString();
            EXPECT_EQ(g_strProjectFile.get(), other);
            continue;
        }
        EXPECT_EQ(boxes, row.boxes);
        EXPECT_EQ(g_strProjectFile.get(), file);
        EXPECT_EQ(frame->windowTitle(), title);
        EXPECT_EQ(ProjectPane()->Tree()->topLevelItem(0)->text(0), "项目管理-demo");
        CEditorView* view = CDocManager::Instance()->FindView(source + "/demo.t", DocumentKind::Script);
        ASSERT_NE(view, nullptr);
        EXPECT_TRUE(view->Editor()->Call(QsciScintillaBase::SCI_GETMODIFY));
        EXPECT_EQ(ReadFileBytes(source + "/demo.t"), onDisk);
        EXPECT_EQ(ReadFileBytes(other), row.project);
    }
}

// Every skin keeps the output rows readable (WCAG 4.5:1): plain and link rows on the list's
// background, and a selected row on the selection's.
TEST_F(ProjectSessionTest, OutputRowsAreReadableInEverySkinAndWhenSelected)
{
    CQDListCtrl* list = Output()->OutputList();
    list->addItem("代码编译成功。");
    list->addItem("luac: " + source + "/demo.t:1: unexpected symbol");
    list->AddLink(1, source + "/demo.t", 0);
    for (int look = ID_VIEW_APPLOOK_FIRST; look <= ID_VIEW_APPLOOK_LAST; ++look) {
        frame->OnCommand(look);
        QApplication::processEvents();
        const QPalette p = list->palette();
        for (int row : {0, 1}) {
            SCOPED_TRACE(testing::Message() << "look " << look << " row " << row);
            const CQDListCtrl::RowColours c = list->ShownRowColours(row);
            EXPECT_GE(ContrastRatio(c.text, p.color(QPalette::Base)), kReadableContrast) << c.text.name().toStdString();
            EXPECT_GE(ContrastRatio(c.selectedText, p.color(QPalette::Highlight)), kReadableContrast)
                << c.selectedText.name().toStdString() << " on " << p.color(QPalette::Highlight).name().toStdString();
        }
    }
}

// At start-up the command line's project opens before the frame is shown: its start script must
// still show from its first column once the window is up, with the caret and size in the status bar.
TEST_F(ProjectSessionTest, CommandLineProjectOpenedBeforeTheFrameShowsFromTheFirstColumn)
{
    WriteFileBytes(source + "/demo.t", "function a_rather_long_function_name_for_the_first_line(first_argument, second_argument)\r\n"
                                       "    print(first_argument)\r\nend\r\n");
    frame->hide();
    frame->resize(1400, 900);
    CQDApp::OpenCommandLine(file, frame->Services());
    ASSERT_TRUE(g_bProjectLoaded);
    frame->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(frame.get()));
    CEditorView* view = CDocManager::Instance()->FindView(source + "/demo.t", DocumentKind::Script);
    ASSERT_NE(view, nullptr);
    ASSERT_GT(view->width(), 800);
    EXPECT_TRUE(WaitFor([&] { return view->Editor()->Call(QsciScintillaBase::SCI_GETXOFFSET) == 0; }))
        << view->Editor()->Call(QsciScintillaBase::SCI_GETXOFFSET);
    EXPECT_TRUE(frame->StatusPane(ID_STATUSBAR_PANE2)->text().startsWith("行: 1"));
    EXPECT_EQ(frame->StatusPane(ID_STATUSBAR_FILESIZE)->text(),
              "文件大小: " + QString::number(view->Editor()->Call(QsciScintillaBase::SCI_GETLENGTH)));
    // The script's window is the active document: the file menu's close command closes it.
    EXPECT_TRUE(frame->IsCommandEnabled(ID_FILE_CLOSE));
    frame->OnCommand(ID_FILE_CLOSE);
    EXPECT_EQ(CDocManager::Instance()->FindView(source + "/demo.t", DocumentKind::Script), nullptr);
}
