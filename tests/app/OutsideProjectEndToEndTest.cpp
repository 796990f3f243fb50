// Files that a project or a phone names outside the project, in the program's own wiring: opening
// a project whose start script or layout file is a link out of it writes nothing there (the output
// pane says where the file really is, and only the author's save writes it); a restore never writes
// through such a link, and the links it brings back stay harmless when the project opens; a pause
// row that names a file outside the project opens nothing when double-clicked.
#include "PhoneDebugFixture.h"
#include "WiredFrameFixture.h"
#include "core/BackupStore.h"
#include "core/CommandIds.h"
#include "core/MessageBox.h"
#include "core/FolderHelper.h"
#include "core/ProjectState.h"
#include "core/StartupLoading.h"
#include "editor/ChildFrame.h"
#include "editor/DocManager.h"
#include "editor/EditorView.h"
#include "editor/ScintillaWnd.h"
#include "project/BackupManager.h"
#include "project/OutputWnd.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDockWidget>
#include <QFile>
#include <QFileDialog>
#include <QHeaderView>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>
#include <algorithm>
#include <gtest/gtest.h>

using namespace quvtest;

namespace {

using Sci = QsciScintillaBase;

// What a shell reads first when a user logs in: a write-back would put a byte-order mark before
// its first line and indent its blocks.
const std::string kProfile = "export PATH=/opt/bin:$PATH\nif [ -n \"$PS1\" ]; then\nalias ll='ls -l'\nfi\n";
const std::string kOutsideLayout = "<?xml version='1.0' encoding='UTF-8' standalone='yes' ?>\r\n<布局>\r\n<按钮/>\r\n</布局>\r\n";

void Link(const QString& target, const QString& link)
{
    ASSERT_TRUE(QFile::remove(link) || !QFileInfo::exists(link));
    ASSERT_TRUE(QFile::link(target, link)) << link.toStdString();
}

class OutsideProjectEndToEnd : public WiredFrameTest {
protected:
    std::string Rows() const { return OutputRows().join('\n').toStdString(); }
    static QString Real(const QString& path) { return QFileInfo(path).canonicalFilePath(); }
    // Closes every editor and waits until they are gone: whatever a write-back of theirs would
    // have written has arrived then (an editor waits for its write-back as it goes).
    static void CloseEditors()
    {
        QList<QPointer<CScintillaWnd>> editors;
        for (DocumentKind kind : {DocumentKind::Script, DocumentKind::Layout})
            for (CChildFrame* child : CDocManager::Instance()->Documents(kind))
                editors << child->GetEditorView()->Editor();
        CDocManager::Instance()->CloseAllDocuments();
        ASSERT_TRUE(WaitUntil([&] {
            return std::all_of(editors.cbegin(), editors.cend(), [](const QPointer<CScintillaWnd>& e) { return e.isNull(); });
        }, kEventLimitMs));
    }
};

// The start script links to a profile outside the project (by its absolute path, by a relative
// path that climbs out, or through a source folder that is itself a link out), and so does the
// layout file, opened from the project pane. Neither opening writes the file; each says where it
// really is; 保存 without an edit writes nothing. A project reached through a link of its own is
// inside itself: its files are written back as usual.
TEST_F(OutsideProjectEndToEnd, OpeningAProjectWhoseFilesLinkOutWritesNothingThere)
{
    enum class Way { AbsoluteLinks, RelativeLinks, SourceFolderLink, ProjectThroughALink };
    const struct {
        const char* what;
        Way way;
    } cases[] = {
        {"absolute links", Way::AbsoluteLinks},
        {"relative links", Way::RelativeLinks},
        {"source folder a link", Way::SourceFolderLink},
        {"project reached through a link", Way::ProjectThroughALink},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString home = TestTempDir() + "/home";
        QString file = WriteDemoProject("x = 1\r\n");
        QString folder = QFileInfo(file).absolutePath();
        QString profile = home + "/.profile";
        QString layout = home + "/ui.twin";
        switch (c.way) {
        case Way::AbsoluteLinks:
        case Way::RelativeLinks: {
            const bool relative = c.way == Way::RelativeLinks;
            ASSERT_NO_FATAL_FAILURE(Link(relative ? "../../../home/.profile" : profile, folder + "/demo/demo.t"));
            ASSERT_NO_FATAL_FAILURE(Link(relative ? "../../../home/ui.twin" : layout, folder + "/demo/main.twin"));
            break;
        }
        case Way::SourceFolderLink:
            profile = home + "/src/demo.t";
            layout = home + "/src/main.twin";
            ASSERT_TRUE(QDir(folder + "/demo").removeRecursively());
            ASSERT_NO_FATAL_FAILURE(Link(home + "/src", folder + "/demo"));
            break;
        case Way::ProjectThroughALink:
            profile = folder + "/demo/demo.t";
            layout = folder + "/demo/main.twin";
            ASSERT_NO_FATAL_FAILURE(Link(TestTempDir() + "/work", TestTempDir() + "/via"));
            folder = TestTempDir() + "/via/demo";
            file = folder + "/demo.quvproj";
            break;
        }
        WriteFileBytes(profile, kProfile);
        WriteFileBytes(layout, kOutsideLayout);
        const bool outside = c.way != Way::ProjectThroughALink;
        const QString script = folder + "/demo/demo.t";
        const QString twin = folder + "/demo/main.twin";
        ASSERT_EQ(Real(script), Real(profile));

        ASSERT_TRUE(frame->Services().openProject(file)) << MessageBoxRecorder::Instance().Texts().join("|").toStdString();
        CEditorView* view = CDocManager::Instance()->FindView(script, DocumentKind::Script);
        ASSERT_NE(view, nullptr);
        // The editor shows the script as the opening formats it.
        EXPECT_TRUE(view->Editor()->Text().startsWith("export PATH"));
        EXPECT_EQ(OutputRows().contains(OpenedOutsideText(script, Real(profile), folder)), outside) << Rows();

        ASSERT_NO_FATAL_FAILURE(DoubleClickInTree(twin));
        ASSERT_NE(CDocManager::Instance()->FindView(twin, DocumentKind::Layout), nullptr);
        EXPECT_EQ(OutputRows().contains(OpenedOutsideText(twin, Real(layout), folder)), outside) << Rows();

        // 保存 writes only what the author edited: nothing here.
        ClickRibbon(ID_FILE_SAVE);
        ASSERT_NO_FATAL_FAILURE(CloseEditors());
        if (outside) {
            EXPECT_EQ(ReadFileBytes(profile), kProfile);
            EXPECT_EQ(ReadFileBytes(layout), kOutsideLayout);
        } else {
            EXPECT_EQ(ReadFileBytes(profile).substr(0, 3), "\xEF\xBB\xBF");
            EXPECT_EQ(ReadFileBytes(layout).substr(0, 3), "\xEF\xBB\xBF");
        }
        EXPECT_TRUE(MessageBoxRecorder::Instance().Texts().isEmpty()) << MessageBoxRecorder::Instance().Texts().join("|").toStdString();
        QFile::remove(TestTempDir() + "/via");
        ASSERT_TRUE(QDir(TestTempDir() + "/work").removeRecursively());
        ASSERT_TRUE(QDir(home).removeRecursively());
    }
}

// A restore copies links as links: over a project whose script now links out, the backed-up script
// takes the link's place and the file outside stays; a backup that holds such a link brings it
// back, and opening the restored project writes nothing through it.
TEST_F(OutsideProjectEndToEnd, ARestoreNeverWritesThroughALinkOutOfTheProject)
{
    ASSERT_TRUE(InitBackupFolders());
    const QString file = WriteDemoProject("\xEF\xBB\xBF" "count = 1\r\n");
    const QString folder = QFileInfo(file).absolutePath();
    const QString script = folder + "/demo/demo.t";
    const QString profile = TestTempDir() + "/home/.profile";
    WriteFileBytes(profile, kProfile);
    const QString moved = TestTempDir() + "/work/moved";
    ASSERT_TRUE(QDir().mkpath(moved));

    // Two backups a second apart: the script as a file, then as a link to the profile.
    const auto backUp = [&] {
        const auto answer = OnNextModal([](QDialog* d) { QTest::mouseClick(d->findChild<QPushButton*>("ok"), Qt::LeftButton); });
        ClickRibbon(ID_QD_REAL_BAK);
    };
    ASSERT_TRUE(frame->Services().openProject(file)) << MessageBoxRecorder::Instance().Texts().join("|").toStdString();
    backUp();
    const QString first = QDir(g_strBakAndroidDir).entryList(QDir::Dirs | QDir::NoDotAndDotDot).value(0);
    ASSERT_FALSE(first.isEmpty());
    ASSERT_TRUE(WaitUntil([&] { return GetTimeStampText() != first.section(QStringLiteral("_bak_"), 1); }, kEventLimitMs));
    ASSERT_NO_FATAL_FAILURE(CloseEditors());
    ASSERT_NO_FATAL_FAILURE(Link(QStringLiteral("../../../home/.profile"), script));
    backUp();
    ASSERT_EQ(QDir(g_strBakAndroidDir).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(), 2);

    // 备份管理: the backup named `backup` restored into `target`, overwriting what is there.
    const auto restore = [&](const QString& backup, const QString& target) {
        const auto manage = OnNextModal([&](QDialog* d) {
            auto* manager = qobject_cast<CMyBakManagerPage*>(d);
            ASSERT_TRUE(manager);
            ASSERT_TRUE(QTest::qWaitForWindowExposed(d));
            QTreeWidget* list = manager->m_pManualPage->List();
            QTreeWidgetItem* row = nullptr;
            for (int i = 0; i < list->topLevelItemCount(); ++i)
                if (BackupDisplayTime(backup.section(QStringLiteral("_bak_"), 1)) == list->topLevelItem(i)->text(2))
                    row = list->topLevelItem(i);
            ASSERT_TRUE(row);
            const QPoint cell(list->header()->sectionViewportPosition(1) + 10, list->visualItemRect(row).center().y());
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, cell);
            QContextMenuEvent e(QContextMenuEvent::Mouse, cell, list->viewport()->mapToGlobal(cell));
            QApplication::sendEvent(list->viewport(), &e);
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            ASSERT_TRUE(menu);
            const auto choose = OnNextModal([target](QDialog* f) { ChooseInFileDialog(qobject_cast<QFileDialog*>(f), target); });
            MessageBoxRecorder::Instance().QueueAnswer(IDOK); // overwrite the project of that name
            QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(menu->actions().first()).center());
            QTest::keyClick(d, Qt::Key_Escape);
        });
        MessageBoxRecorder::Instance().Clear();
        ClickRibbon(ID_QD_BAKMANAGER);
        EXPECT_TRUE(MessageBoxRecorder::Instance().Texts().contains("还原项目 demo 成功！"))
            << MessageBoxRecorder::Instance().Texts().join("|").toStdString();
    };

    // Over the project, whose script is the link now: the backed-up bytes replace the link.
    restore(first, QFileInfo(folder).path());
    EXPECT_FALSE(QFileInfo(script).isSymLink());
    EXPECT_EQ(ReadFileBytes(script), "\xEF\xBB\xBF" "count = 1\r\n");
    EXPECT_EQ(ReadFileBytes(profile), kProfile);

    // Elsewhere from the backup that holds the link: the link comes back as it was made, and the
    // restored project opens without writing through it.
    const QString second = QDir(g_strBakAndroidDir).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name).value(1);
    const QString restored = moved + "/demo";
    WriteFileBytes(TestTempDir() + "/work/home/.profile", kProfile); // where the relative link leads from there
    restore(second, moved);
    EXPECT_EQ(LinkText(restored + "/demo/demo.t"), "../../../home/.profile");
    ASSERT_TRUE(frame->Services().openProject(restored + "/demo.quvproj")) << MessageBoxRecorder::Instance().Texts().join("|").toStdString();
    ASSERT_NO_FATAL_FAILURE(CloseEditors());
    EXPECT_EQ(ReadFileBytes(TestTempDir() + "/work/home/.profile"), kProfile);
    EXPECT_EQ(ReadFileBytes(profile), kProfile);
}

// Where the phone reports its pause: in a script of another project, or in the project's folder but
// outside its source folder (beside the project file).
enum class PausedIn { AnotherProject, TheProjectFolder };

// The phone reports a pause in a script outside the project's source folder: no editor opens for
// it, by the pause or by a double-click on its row, and nothing is written there; a pause row of the
// project's own script still takes its editor to the line.
class OutsidePauseEndToEnd : public PhoneDebugTest, public ::testing::WithParamInterface<PausedIn> {
};

TEST_P(OutsidePauseEndToEnd, APauseRowNamingAFileOutsideTheProjectOpensNothing)
{
    const std::string source = "local count = 7\r\ncount = count + 1\r\ntraceprint(count)\r\n";
    const QString project = WriteDemoProject(source);
    ASSERT_TRUE(frame->Services().openProject(project)) << MessageBoxRecorder::Instance().Texts().join("|").toStdString();
    const QString script = g_strProjectDir.get() + "/demo.t";
    const QString elsewhere = GetParam() == PausedIn::AnotherProject ? TestTempDir() + "/elsewhere/other-project"
                                                                     : QFileInfo(project).path();
    const QString other = elsewhere + "/demo.t";
    WriteFileBytes(other, source); // no byte-order mark: an opening would write it back
    StartPhone({"--pause-dir", elsewhere});
    ToggleBreakpoint(script, 2);
    if (HasFatalFailure())
        return;

    KeyToFocus(Qt::Key_F5);
    const QString row = QStringLiteral("程序暂停在 2 行 \t文件:%1").arg(other);
    ASSERT_TRUE(WaitUntil([&] { return OutputRows().contains(row) && frame->m_bPaused; }, kEventLimitMs)) << OutputRows().join('\n').toStdString();

    auto* pane = qobject_cast<COutputWnd*>(frame->Pane(ID_VIEW_OUTPUTWND)->widget());
    ASSERT_NE(pane, nullptr);
    frame->Pane(ID_VIEW_OUTPUTWND)->show();
    const auto doubleClickRow = [&](const QString& text) {
        QListWidget* list = pane->OutputList();
        const QList<QListWidgetItem*> items = list->findItems(text, Qt::MatchExactly);
        ASSERT_FALSE(items.isEmpty()) << text.toStdString();
        list->scrollToItem(items.last());
        const QPoint at = list->visualItemRect(items.last()).center();
        QTest::mouseMove(list->viewport(), at);
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
    };
    const QList<CChildFrame*> before = CDocManager::Instance()->Documents(DocumentKind::Script);
    ASSERT_NO_FATAL_FAILURE(doubleClickRow(row));
    QCoreApplication::processEvents();
    EXPECT_EQ(CDocManager::Instance()->FindView(other, DocumentKind::Script), nullptr);
    EXPECT_EQ(CDocManager::Instance()->Documents(DocumentKind::Script), before);
    EXPECT_EQ(ReadFileBytes(other), source);

    // A pause row of the project's own script goes to its line.
    const QString own = QStringLiteral("程序暂停在 3 行 \t文件:%1").arg(script);
    frame->AddOutput(own);
    ASSERT_NO_FATAL_FAILURE(doubleClickRow(own));
    CEditorView* view = CDocManager::Instance()->FindView(script, DocumentKind::Script);
    ASSERT_NE(view, nullptr);
    CScintillaWnd* e = view->Editor();
    EXPECT_EQ(e->Call(Sci::SCI_LINEFROMPOSITION, static_cast<unsigned long>(e->Call(Sci::SCI_GETCURRENTPOS))), 2);
    EXPECT_EQ(ReadFileBytes(other), source);

    KeyToFocus(Qt::Key_F5, Qt::ShiftModifier);
    EXPECT_TRUE(WaitUntil([&] { return OutputRows().contains(">停止调试"); }, kEventLimitMs)) << OutputRows().join('\n').toStdString();
}

INSTANTIATE_TEST_SUITE_P(Places, OutsidePauseEndToEnd, ::testing::Values(PausedIn::AnotherProject, PausedIn::TheProjectFolder),
                         [](const ::testing::TestParamInfo<PausedIn>& info) {
                             return info.param == PausedIn::AnotherProject ? "AnotherProject" : "TheProjectFolder";
                         });

} // namespace
