// The panes in the program's own wiring: the API library's search shows a function's help in the
// description pane, the project tree opens a function where it is defined and renames a script
// with its editor, the properties pane writes the project file, and the panes that follow the
// active editor are emptied once the last editor has gone. An import into the project that fails
// says why.
#include "WiredFrameFixture.h"
#include "core/CommandIds.h"
#include "core/MessageBox.h"
#include "core/ProjectFile.h"
#include "core/StartupLoading.h"
#include "core/ViewTree.h"
#include "editor/CatalogueLoading.h"
#include "editor/ChildFrame.h"
#include "editor/ClassView.h"
#include "editor/DocManager.h"
#include "editor/FunDecWnd.h"
#include "editor/QDView.h"
#include "editor/ScintillaWnd.h"
#include "platform/AtomicFile.h"
#include "project/ProjectTree.h"
#include "project/PropertiesWnd.h"

#include <QDockWidget>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTreeWidgetItem>
#include <QTreeWidgetItemIterator>
#include <cerrno>
#include <memory>
#include <ostream>
#include <sys/stat.h>

using namespace quvtest;

namespace {

template <class Pane>
Pane* PaneWidget(CMainFrame* frame, int id)
{
    return qobject_cast<Pane*>(frame->Pane(id)->widget());
}

// Notes whether the status bar's progress element was shown while it lives.
struct ProgressWatch : QObject {
    ProgressWatch() { qApp->installEventFilter(this); }
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show && watched->objectName() == QStringLiteral("pane_%1").arg(ID_STATUSBAR_PROGRESS))
            shown = true;
        return false;
    }
    bool shown = false;
};

} // namespace

TEST_F(WiredFrameTest, PanesWorkTogetherOnAProject)
{
    const QString file = WriteDemoProject("\xEF\xBB\xBF" "function main()\r\n    go(1, 2)\r\nend\r\n",
                                          {{"lib.t", "\xEF\xBB\xBF-- lib\r\nfunction go(a, b)\r\n    return a\r\nend\r\n"}});
    LoadCatalogues();
    ASSERT_TRUE(frame->Services().openProject(file)) << MessageBoxRecorder::Instance().Texts().join("|").toStdString();
    QCoreApplication::processEvents(); // the API tree is rebuilt on the interface thread
    const QString dir = g_strProjectDir;

    // Search "tap" with Enter: the function is selected and its help shown.
    auto* library = PaneWidget<CClassView>(frame.get(), ID_VIEW_CLASSVIEW);
    ASSERT_NE(library, nullptr);
    library->SearchEdit()->setFocus();
    QTest::keyClicks(library->SearchEdit(), "tap");
    QTest::keyClick(library->SearchEdit(), Qt::Key_Return);
    QTreeWidgetItem* found = library->Tree()->currentItem();
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->text(0), "tap");
    auto* description = PaneWidget<CQDFunDecWnd>(frame.get(), ID_VIEW_DECFUNWNDS);
    ASSERT_NE(description, nullptr);
    EXPECT_TRUE(description->PageHtml().contains("tap(")) << description->PageHtml().toStdString();
    EXPECT_TRUE(frame->Pane(ID_VIEW_DECFUNWNDS)->isVisible());

    // Double-click the function in the project tree: its script opens with the name selected.
    auto* tree = PaneWidget<CMyProjectsManagerView>(frame.get(), ID_VIEW_PROJFILE);
    ASSERT_NE(tree, nullptr);
    frame->Pane(ID_VIEW_PROJFILE)->show();
    frame->Pane(ID_VIEW_PROJFILE)->raise();
    QTreeWidgetItem* libItem = tree->FindItemByPath(dir + "/lib.t");
    ASSERT_NE(libItem, nullptr);
    QTreeWidgetItem* function = libItem->child(1)->child(0);
    ASSERT_NE(function, nullptr);
    EXPECT_TRUE(function->text(0).startsWith("go("));
    tree->Tree()->expandAll();
    ASSERT_TRUE(WaitUntil([&] { return tree->Tree()->isVisible(); }, kEventLimitMs));
    const QPoint at = tree->Tree()->visualItemRect(function).center();
    QTest::mouseClick(tree->Tree()->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(tree->Tree()->viewport(), Qt::LeftButton, {}, at);
    auto* view = qobject_cast<CQDView*>(CDocManager::Instance()->FindView(dir + "/lib.t", DocumentKind::Script));
    ASSERT_NE(view, nullptr);
    CScintillaWnd* e = view->Editor();
    const long from = e->Call(QsciScintillaBase::SCI_GETSELECTIONSTART);
    const long to = e->Call(QsciScintillaBase::SCI_GETSELECTIONEND);
    EXPECT_EQ(e->Text().mid(from, to - from), QByteArray("go"));

    // Rename the script by label edit: its editor follows.
    tree->m_hTargetItem = libItem;
    tree->BeginLabelEdit(libItem);
    ASSERT_TRUE(TypeIntoItemEditor(tree->Tree(), "tools.t"));
    EXPECT_TRUE(QFileInfo::exists(dir + "/tools.t"));
    EXPECT_FALSE(QFileInfo::exists(dir + "/lib.t"));
    CChildFrame* child = CDocManager::Instance()->FindChild(dir + "/tools.t", DocumentKind::Script);
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(child->GetEditorView()->Editor()->GetFilePath(), dir + "/tools.t");

    // Edit 版本号 in the project's properties: the project file holds it.
    QTreeWidgetItem* root = tree->Tree()->topLevelItem(0);
    QTest::mouseClick(tree->Tree()->viewport(), Qt::LeftButton, {}, tree->Tree()->visualItemRect(root).center());
    auto* properties = PaneWidget<CPropertiesWnd>(frame.get(), ID_VIEW_PROPERTIESWND);
    ASSERT_NE(properties, nullptr);
    QTreeWidgetItem* version = nullptr;
    for (QTreeWidgetItemIterator it(properties->Grid()); *it; ++it)
        if ((*it)->text(0) == "版本号")
            version = *it;
    ASSERT_NE(version, nullptr);
    properties->Grid()->editItem(version, 1);
    ASSERT_TRUE(TypeIntoItemEditor(properties->Grid(), "3.1"));
    EXPECT_EQ(ReadProjectFileValue(file, "ProjInfo", "Version"), "3.1");
}

namespace {

// What the panes that follow the active editor show: the caret and file-size panes of the status
// bar (text and tip) and the rows of the properties pane.
struct EditorPanes {
    QString caret, caretTip, size, sizeTip;
    QStringList properties;
    bool operator==(const EditorPanes&) const = default;
};

void PrintTo(const EditorPanes& p, std::ostream* os)
{
    *os << "{caret '" << p.caret.toStdString() << "' '" << p.caretTip.toStdString() << "', size '" << p.size.toStdString()
        << "' '" << p.sizeTip.toStdString() << "', properties [" << p.properties.join(", ").toStdString() << "]}";
}

EditorPanes PanesNow(CMainFrame* frame)
{
    EditorPanes p;
    p.caret = frame->StatusPane(ID_STATUSBAR_PANE2)->text();
    p.caretTip = frame->StatusPane(ID_STATUSBAR_PANE2)->toolTip();
    p.size = frame->StatusPane(ID_STATUSBAR_FILESIZE)->text();
    p.sizeTip = frame->StatusPane(ID_STATUSBAR_FILESIZE)->toolTip();
    for (QTreeWidgetItemIterator it(PaneWidget<CPropertiesWnd>(frame, ID_VIEW_PROPERTIESWND)->Grid()); *it; ++it)
        p.properties << (*it)->text(0) + "=" + (*it)->text(1);
    return p;
}

} // namespace

// The caret and file-size panes and the properties pane show the active editor's file. Once the
// last editor has gone, whichever way it went, they are as they were before any editor opened;
// the project's own rows, chosen in the project pane, stay in the properties pane.
TEST_F(WiredFrameTest, ThePanesOfTheLastEditorAreEmptiedWhenItGoes)
{
    enum class Way { TabButton, CloseInFileMenu, ProjectSwitch, DeletedInTheProjectPane };
    const struct {
        Way way;
        const char* name;
        bool layoutLast;  // a layout editor goes last, after the script whose file the panes list
        bool projectRows; // the project's rows chosen in the project pane before
    } cases[] = {
        {Way::TabButton, "its tab's close button", false, false},
        {Way::CloseInFileMenu, "关闭 in the file menu", false, false},
        {Way::ProjectSwitch, "a switch to a project whose start script does not open", false, false},
        {Way::DeletedInTheProjectPane, "its file deleted in the project pane", false, false},
        {Way::TabButton, "a layout editor's tab after the script's", true, false},
        {Way::CloseInFileMenu, "关闭 with the project's rows in the properties pane", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RestartFrame(false);
        const EditorPanes atStart = PanesNow(frame.get());
        const QString project = WriteDemoProject("a = 1\r\nbb = 22\r\n", {{"lib.t", "x = 1\r\n"}});
        const QString dir = QFileInfo(project).path() + "/demo";
        ASSERT_TRUE(frame->Services().openProject(project)) << MessageBoxRecorder::Instance().Texts().join("|").toStdString();
        CDocManager* docs = CDocManager::Instance();
        QString script = dir + "/demo.t";
        if (c.way == Way::DeletedInTheProjectPane) {
            // The start script cannot be deleted: the last editor is another script's.
            ASSERT_NO_FATAL_FAILURE(ClickCloseButton(docs->FindChild(script, DocumentKind::Script)));
            script = dir + "/lib.t";
            ASSERT_NO_FATAL_FAILURE(DoubleClickInTree(script));
        }
        CChildFrame* last = docs->FindChild(script, DocumentKind::Script);
        ASSERT_TRUE(last);
        // A click on the second line of the script.
        CScintillaWnd* editor = last->GetEditorView()->Editor();
        const long second = editor->Call(QsciScintillaBase::SCI_POSITIONFROMLINE, 1);
        QTest::mouseClick(editor->viewport(), Qt::LeftButton, {},
                          QPoint(static_cast<int>(editor->Call(QsciScintillaBase::SCI_POINTXFROMPOSITION, 0, second)) + 2,
                                 static_cast<int>(editor->Call(QsciScintillaBase::SCI_POINTYFROMPOSITION, 0, second)) + 3));
        const EditorPanes shown = PanesNow(frame.get());
        EXPECT_EQ(shown.caret, QStringLiteral("行: 2   列: 1"));
        EXPECT_TRUE(shown.size.startsWith(QStringLiteral("文件大小: "))) << shown.size.toStdString();
        EXPECT_TRUE(shown.properties.contains("完整路径=" + script)) << shown.properties.join(", ").toStdString();
        if (c.layoutLast) {
            ASSERT_NO_FATAL_FAILURE(DoubleClickInTree(dir + "/main.twin"));
            ASSERT_NO_FATAL_FAILURE(ClickCloseButton(last));
            last = docs->FindChild(dir + "/main.twin", DocumentKind::Layout);
            ASSERT_TRUE(last);
        }
        EditorPanes expected = atStart;
        auto* tree = PaneWidget<CMyProjectsManagerView>(frame.get(), ID_VIEW_PROJFILE);
        if (c.projectRows) {
            QTreeWidgetItem* root = tree->Tree()->topLevelItem(0);
            QTest::mouseClick(tree->Tree()->viewport(), Qt::LeftButton, {}, tree->Tree()->visualItemRect(root).center());
            expected.properties = PanesNow(frame.get()).properties;
            ASSERT_TRUE(expected.properties.contains("完整路径=" + project)) << expected.properties.join(", ").toStdString();
        }
        MessageBoxRecorder::Instance().Clear();

        switch (c.way) {
        case Way::TabButton:
            ASSERT_NO_FATAL_FAILURE(ClickCloseButton(last));
            break;
        case Way::CloseInFileMenu:
            ASSERT_TRUE(ClickInFileMenu(ID_FILE_CLOSE));
            break;
        case Way::ProjectSwitch: {
            const QString other = TestTempDir() + "/work/other/other.quvproj";
            WriteFileBytes(other, ReadFileBytes(project));
            WriteFileBytes(TestTempDir() + "/work/other/other/main.twin", ReadFileBytes(dir + "/main.twin"));
            ASSERT_TRUE(frame->Services().openProject(other));
            EXPECT_FALSE(MessageBoxRecorder::Instance().Texts().isEmpty()) << "the start script that does not open is said";
            break;
        }
        case Way::DeletedInTheProjectPane: {
            MessageBoxRecorder::Instance().QueueAnswer(IDYES);
            ASSERT_NO_FATAL_FAILURE(ChooseInTreeMenu(script, QStringLiteral("删除(&D)")));
            EXPECT_FALSE(QFileInfo::exists(script));
            break;
        }
        }
        ASSERT_TRUE(WaitUntil([docs] { return !docs->GetFirstEditorView(); }, kEventLimitMs));
        EXPECT_EQ(PanesNow(frame.get()), expected);
    }
}

// The progress bar of a job (a compile that packs, a backup) goes again when the job ends, and the
// caret pane beside it is shown where it was and follows the caret as before.
TEST_F(WiredFrameTest, TheCaretPaneShowsTheCaretAfterEveryJob)
{
    QUV_SKIP_WITHOUT_TOOL("luac5.4");
    ASSERT_TRUE(InitBackupFolders());
    QStringList output;
    const struct {
        const char* name;
        int command;
        QString done; // the output row that ends the job
    } jobs[] = {
        {"编译", ID_QD_COMPILE, QStringLiteral("代码编译成功。")},
        {"项目备份", ID_QD_REAL_BAK, QStringLiteral("项目 demo 备份成功！")},
    };
    for (const auto& job : jobs) {
        SCOPED_TRACE(job.name);
        RestartFrame(false);
        QObject::connect(frame.get(), &CMainFrame::outputLine, frame.get(), [&output](const QString& text, bool) { output << text; });
        output.clear();
        QDir(TestTempDir() + "/work/demo").removeRecursively();
        const QString project = WriteDemoProject("a = 1\r\nbb = 22\r\n");
        ASSERT_TRUE(frame->Services().openProject(project)) << MessageBoxRecorder::Instance().Texts().join("|").toStdString();
        CChildFrame* child = CDocManager::Instance()->FindChild(QFileInfo(project).path() + "/demo/demo.t", DocumentKind::Script);
        ASSERT_TRUE(child);
        QLabel* caret = frame->StatusPane(ID_STATUSBAR_PANE2);
        ASSERT_TRUE(caret->isVisible());

        ProgressWatch progress;
        // The backup's remark dialog, confirmed as it is.
        const auto remark = OnNextModal([](QDialog* d) { QTest::mouseClick(d->findChild<QPushButton*>("ok"), Qt::LeftButton); },
                                        [](const QDialog* d) { return d->findChild<QLineEdit*>("remark") != nullptr; });
        ClickRibbon(job.command);
        ASSERT_TRUE(WaitUntil([&] { return output.contains(job.done) && !frame->m_bBusy && !frame->ProgressBar(); }, kWorkLimitMs))
            << output.join('\n').toStdString();
        EXPECT_TRUE(progress.shown) << "the job showed no progress bar";

        // A click on the second line of the script.
        CScintillaWnd* editor = child->GetEditorView()->Editor();
        const long second = editor->Call(QsciScintillaBase::SCI_POSITIONFROMLINE, 1);
        QTest::mouseClick(editor->viewport(), Qt::LeftButton, {},
                          QPoint(static_cast<int>(editor->Call(QsciScintillaBase::SCI_POINTXFROMPOSITION, 0, second)) + 2,
                                 static_cast<int>(editor->Call(QsciScintillaBase::SCI_POINTYFROMPOSITION, 0, second)) + 3));
        EXPECT_TRUE(caret->isVisible());
        EXPECT_EQ(caret->text(), QStringLiteral("行: 2   列: 1"));
        EXPECT_TRUE(frame->StatusPane(ID_STATUSBAR_FILESIZE)->isVisible());
    }
}

// 插入资源 over an entry that is a link gives the imported file the mode that an import to a free
// name gives (0666 less the umask), never the picked file's: neither the 0777 that every file on an
// exFAT stick shows, nor another user's set-user-ID and set-group-ID bits (a file that only root
// may give to another user: for anyone else the file stays their own, whose bits must not pass
// either).
TEST_F(WiredFrameTest, AResourceImportedOverALinkGetsTheModeOfAPlainImport)
{
    const QString work = TestTempDir() + "/work";
    const QString picture = work + "/import/logo.png";
    const mode_t umask = ::umask(0);
    ::umask(umask);
    const bool root = ::geteuid() == 0;
    const struct {
        const char* name;
        unsigned mode, owner;
    } sources[] = {{"a 0777 file", 0777, ::geteuid()}, {"another user's 6755 file", 06755, root ? 1001u : ::geteuid()}};
    for (const auto& source : sources)
        for (const bool overLink : {false, true}) {
            SCOPED_TRACE(std::string(source.name) + (overLink ? ", over a link" : ", to a free name"));
            RestartFrame(false);
            ASSERT_TRUE(QDir(work).removeRecursively());
            const QString project = WriteDemoProject("a = 1\r\n", {{"资源/main.png", "main"}});
            const QString entry = QFileInfo(project).path() + "/demo/资源/logo.png";
            WriteFileBytes(picture, "imported picture");
            ASSERT_EQ(::chown(QFile::encodeName(picture).constData(), source.owner, source.owner), 0);
            ASSERT_EQ(::chmod(QFile::encodeName(picture).constData(), source.mode), 0);
            if (overLink)
                ASSERT_TRUE(QFile::link(work + "/outside/logo.png", entry));
            ASSERT_TRUE(frame->Services().openProject(project)) << MessageBoxRecorder::Instance().Texts().join("|").toStdString();
            MessageBoxRecorder::Instance().Clear();
            if (overLink)
                MessageBoxRecorder::Instance().QueueAnswer(IDYES);

            const auto choose = OnNextModal([&](QDialog* d) { ChooseInFileDialog(qobject_cast<QFileDialog*>(d), picture); });
            ASSERT_NO_FATAL_FAILURE(ChooseInTreeMenu(QFileInfo(entry).path(), QStringLiteral("插入资源(&I)")));

            EXPECT_EQ(MessageBoxRecorder::Instance().Texts(),
                      overLink ? QStringList{QStringLiteral("logo.png 已经存在,是否覆盖它!")} : QStringList{});
            EXPECT_FALSE(QFileInfo(entry).isSymLink());
            EXPECT_EQ(ReadFileBytes(entry), "imported picture");
            struct stat st {};
            ASSERT_EQ(::stat(QFile::encodeName(entry).constData(), &st), 0);
            EXPECT_EQ(st.st_mode & 07777, 0666 & ~umask) << std::oct << (st.st_mode & 07777);
        }
}

// 插入资源 from the resource folder's menu in the project pane, over an entry that is a symbolic
// link out of the project (to a file that is gone, and to one that stands there), answered 是: the
// project's entry becomes the imported file, a file of its own, and nothing outside the project
// changes, what the link led to included. A link to a file that is gone is asked about also where
// the pane does not list it (another program made it after the pane was filled).
TEST_F(WiredFrameTest, AnImportedResourceTakesTheProjectsEntryAndWritesNothingOutsideIt)
{
    const QString work = TestTempDir() + "/work";
    const QString outside = work + "/outside";
    const QString picture = work + "/import/logo.png";
    const struct {
        const char* name;
        bool dangling;     // the link leads to a file that is gone
        bool afterOpening; // the link is made after the project opened, so that the pane does not list it
    } cases[] = {
        {"a link to a file that is gone", true, false},
        {"a link to a file that is gone, made after the pane was filled", true, true},
        {"a link to a file outside the project", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RestartFrame(false);
        ASSERT_TRUE(QDir(work).removeRecursively());
        const QString project = WriteDemoProject("a = 1\r\n", {{"资源/main.png", "main"}});
        const QString resources = QFileInfo(project).path() + "/demo/资源";
        const QString entry = resources + "/logo.png";
        WriteFileBytes(picture, "imported picture");
        ASSERT_TRUE(QDir().mkpath(outside));
        if (!c.dangling)
            WriteFileBytes(outside + "/logo.png", "theirs");
        if (!c.afterOpening)
            ASSERT_TRUE(QFile::link(outside + "/logo.png", entry));
        ASSERT_TRUE(frame->Services().openProject(project)) << MessageBoxRecorder::Instance().Texts().join("|").toStdString();
        if (c.afterOpening)
            ASSERT_TRUE(QFile::link(outside + "/logo.png", entry));
        const QStringList outsideFolders{work, outside, QFileInfo(picture).path()};
        const std::string before = FolderListing(outsideFolders);
        MessageBoxRecorder::Instance().Clear();
        MessageBoxRecorder::Instance().QueueAnswer(IDYES);

        // A right-click on the resource folder in the project pane, 插入资源, and the picture chosen.
        const auto choose = OnNextModal([&](QDialog* d) { ChooseInFileDialog(qobject_cast<QFileDialog*>(d), picture); });
        ASSERT_NO_FATAL_FAILURE(ChooseInTreeMenu(resources, QStringLiteral("插入资源(&I)")));

        EXPECT_EQ(MessageBoxRecorder::Instance().Texts(), QStringList{QStringLiteral("logo.png 已经存在,是否覆盖它!")});
        EXPECT_EQ(FolderListing(outsideFolders), before);
        EXPECT_FALSE(QFileInfo(entry).isSymLink());
        EXPECT_EQ(ReadFileBytes(entry), "imported picture");
    }
}

// 添加 ▸ 现有文件 in the project's menu in the project pane, a script chosen and its import
// confirmed, where the script cannot be read or the project's script folder may not be written:
// the message names the system's reason (and the file it concerns where that is the chosen one),
// and neither the folder nor the tree gains a file.
TEST_F(WiredFrameTest, AFailedImportOfAScriptNamesTheSystemsReason)
{
    const QString work = TestTempDir() + "/work";
    const QString source = work + "/import/b.t";
    const struct {
        const char* name;
        bool sourceUnreadable; // else the script folder may not be written
    } cases[] = {{"the script cannot be read", true}, {"the script folder may not be written", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RestartFrame(false);
        ASSERT_TRUE(QDir(work).removeRecursively());
        // A start script in shape: the opening writes nothing back while the rights are lowered.
        const QString project = WriteDemoProject("\xEF\xBB\xBF" "a = 1\r\n");
        const QString scripts = QFileInfo(project).path() + "/demo";
        const QString destination = scripts + "/b.t";
        WriteFileBytes(source, "b = 2\r\n");
        ASSERT_TRUE(frame->Services().openProject(project)) << MessageBoxRecorder::Instance().Texts().join("|").toStdString();
        const std::string before = FolderListing({scripts});
        std::unique_ptr<ForeignFolder> barred;
        if (c.sourceUnreadable) {
            ASSERT_TRUE(QFile::setPermissions(source, {}));
            barred = std::make_unique<ForeignFolder>(QFileInfo(source).path(), 0755);
        } else {
            barred = std::make_unique<ReadOnlyFolder>(scripts);
        }
        MessageBoxRecorder::Instance().Clear();
        MessageBoxRecorder::Instance().QueueAnswer(IDYES);

        const auto choose = OnNextModal([&](QDialog* d) { ChooseInFileDialog(qobject_cast<QFileDialog*>(d), source); });
        ASSERT_NO_FATAL_FAILURE(ChooseInProjectMenu(QStringLiteral("现有文件(&E)")));
        barred.reset();

        const QString reason = SystemErrorText(EACCES);
        EXPECT_EQ(MessageBoxRecorder::Instance().Texts(),
                  (QStringList{QStringLiteral("是否导入文件:") + source,
                               QStringLiteral("路径%1导入失败!\n").arg(destination) + (c.sourceUnreadable ? source + ": " + reason : reason)}));
        EXPECT_EQ(FolderListing({scripts}), before);
        auto* pane = PaneWidget<CMyProjectsManagerView>(frame.get(), ID_VIEW_PROJFILE);
        EXPECT_EQ(pane->FindItemByPath(destination), nullptr);
    }
}

// A double-click in the project pane on a script or the layout file where it is a link that the
// system refuses to follow (the source folder is on a mount that follows no links): the box says
// the file cannot be opened, with the system's reason, and not that it does not exist; no editor
// opens, and the file the link leads to stays as it was.
QUV_TEST_MAKES_MOUNTS(WiredFrameTest, OpeningAFileThatIsALinkTheSystemRefusesNamesTheSystemsReason);
TEST_F(WiredFrameTest, OpeningAFileThatIsALinkTheSystemRefusesNamesTheSystemsReason)
{
    const QString project = WriteDemoProject("\xEF\xBB\xBF" "a = 1\r\n");
    const QString scripts = QFileInfo(project).path() + "/demo";
    const struct {
        const char* name;
        DocumentKind kind;
        std::string bytes; // of the file the link leads to
    } cases[] = {
        {"b.t", DocumentKind::Script, "b = 2\r\n"},
        {"ui.twin", DocumentKind::Layout, "<?xml version='1.0' encoding='UTF-8' standalone='yes' ?>\r\n"},
    };
    for (const auto& c : cases) {
        const QString target = TestTempDir() + "/outside/" + c.name;
        WriteFileBytes(target, c.bytes);
        ASSERT_TRUE(QFile::link(target, scripts + "/" + c.name));
    }
    const LinkRefusingMount mount(scripts);
    if (!mount.Mounted())
        GTEST_SKIP() << mount.Why().toStdString();
    ASSERT_TRUE(frame->Services().openProject(project)) << MessageBoxRecorder::Instance().Texts().join("|").toStdString();

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString link = scripts + "/" + c.name;
        MessageBoxRecorder::Instance().Clear();
        ASSERT_NO_FATAL_FAILURE(DoubleClickInTree(link));
        EXPECT_EQ(MessageBoxRecorder::Instance().Texts(), QStringList{QStringLiteral("不能打开文件 %1\n%2").arg(link, SystemErrorText(ELOOP))});
        EXPECT_EQ(CDocManager::Instance()->FindView(link, c.kind), nullptr);
        EXPECT_EQ(ReadFileBytes(TestTempDir() + "/outside/" + c.name), c.bytes);
    }
}
