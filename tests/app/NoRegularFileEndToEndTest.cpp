// The writers a user reaches in the main window, over something that is no regular file (a named
// pipe, a folder, a link to a folder): each fails saying what stands there, and it stays as it was.
#include "WiredFrameFixture.h"
#include "core/CommandIds.h"
#include "core/ProjectState.h"
#include "editor/DocManager.h"
#include "editor/EditorView.h"
#include "editor/ScintillaWnd.h"
#include "platform/RegularFile.h"
#include "project/OutputWnd.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDir>
#include <QFileDialog>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace quvtest;

namespace {

// What stands at a path, not followed: the kind, and for a folder what it holds.
std::string Standing(const QString& path)
{
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return "nothing";
    if (S_ISFIFO(st.st_mode))
        return "named pipe";
    if (S_ISLNK(st.st_mode))
        return "link to " + LinkText(path) + " holding " + QDir(path).entryList(QDir::Files | QDir::Hidden).join(',').toStdString();
    if (S_ISDIR(st.st_mode))
        return "folder holding " + QDir(path).entryList(QDir::Files | QDir::Hidden).join(',').toStdString();
    return "file";
}

struct Thing {
    const char* name;
    std::function<void(const QString& path)> make; // in the place of the file
    const char* says;                              // after "不是普通文件,而是"
};

const Thing kThings[] = {
    {"a named pipe", [](const QString& p) { ASSERT_EQ(::mkfifo(QFile::encodeName(p).constData(), 0644), 0); }, "命名管道"},
    {"a folder",
     [](const QString& p) {
         ASSERT_TRUE(QDir().mkpath(p));
         WriteFileBytes(p + "/inside.txt", "inside");
     },
     "文件夹"},
    {"a link to a folder",
     [](const QString& p) {
         const QString real = QFileInfo(p).path() + "/real-folder";
         ASSERT_TRUE(QDir().mkpath(real));
         WriteFileBytes(real + "/inside.txt", "inside");
         ASSERT_TRUE(QFile::link(real, p));
     },
     "文件夹"},
};

class NoRegularFileEndToEnd : public WiredFrameTest {
protected:
    void SetUp() override
    {
        QUV_SKIP_WITHOUT_TOOL("luac5.4");
        WiredFrameTest::SetUp();
    }
};

// 保存 of an edited script whose place another program gave to a pipe, a folder or a link to one.
TEST_F(NoRegularFileEndToEnd, TheScriptSaveLeavesWhatTookTheScriptsPlace)
{
    for (const Thing& thing : kThings) {
        SCOPED_TRACE(thing.name);
        ASSERT_NO_FATAL_FAILURE(RestartFrame(false));
        QDir(TestTempDir() + "/work").removeRecursively();
        const QString project = WriteDemoProject("\xEF\xBB\xBF" "count = 1\r\n");
        ASSERT_TRUE(frame->Services().openProject(project)) << MessageBoxRecorder::Instance().Texts().join("|").toStdString();
        const QString script = g_strProjectDir.get() + "/demo.t";
        CEditorView* view = CDocManager::Instance()->FindView(script, DocumentKind::Script);
        ASSERT_TRUE(view);
        CScintillaWnd* editor = view->Editor();
        editor->WaitForWriteBack();
        QApplication::processEvents();
        frame->activateWindow();
        QTest::mouseClick(editor->viewport(), Qt::LeftButton, {}, QPoint(5, 5));
        editor->Call(QsciScintillaBase::SCI_DOCUMENTEND);
        QTest::keyClicks(editor, "x = 3");
        ASSERT_TRUE(QFile::remove(script));
        ASSERT_NO_FATAL_FAILURE(thing.make(script));
        const std::string before = Standing(script);
        MessageBoxRecorder::Instance().Clear();
        EXPECT_TRUE(ReturnsWithoutAWriter(script, [this] { ClickRibbon(ID_FILE_SAVE); }));
        EXPECT_EQ(MessageBoxRecorder::Instance().Texts(),
                  QStringList{QStringLiteral("保存失败,请重试!\n%1\n不是普通文件,而是%2").arg(script, QString::fromUtf8(thing.says))});
        EXPECT_EQ(Standing(script), before);
    }
}

// 输出框's 保存到txt文件 onto a named pipe, the file dialog's question whether to replace it
// answered yes. (The file dialog itself goes into a folder, or one a link leads to, that is named.)
TEST_F(NoRegularFileEndToEnd, TheOutputPaneSaveLeavesAPipe)
{
    auto* pane = qobject_cast<COutputWnd*>(frame->Pane(ID_VIEW_OUTPUTWND)->widget());
    ASSERT_NE(pane, nullptr);
    frame->Pane(ID_VIEW_OUTPUTWND)->show();
    pane->AddOutputLine(QStringLiteral(">编译开始"));
    const QString path = TestTempDir() + "/out/saved.txt";
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
    ASSERT_NO_FATAL_FAILURE(kThings[0].make(path));
    MessageBoxRecorder::Instance().Clear();
    QWidget* list = pane->OutputList()->viewport();
    const QPoint at(5, 5);
    QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, at, list->mapToGlobal(at));
    QApplication::sendEvent(list, &menuEvent);
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_TRUE(menu);
    QAction* save = nullptr;
    for (QAction* a : menu->actions())
        if (a->text() == QStringLiteral("保存到txt文件(&S)"))
            save = a;
    ASSERT_TRUE(save && save->isEnabled());
    {
        // The file dialog's own question whether to replace the file that is there: yes.
        const auto yes = OnNextModal(
            [](QDialog* d) {
                auto* box = qobject_cast<QMessageBox*>(d);
                ASSERT_TRUE(box);
                QTest::mouseClick(box->button(QMessageBox::Yes), Qt::LeftButton);
            },
            [](const QDialog* d) { return qobject_cast<const QMessageBox*>(d) != nullptr; });
        const auto choose = OnNextModal([path](QDialog* d) { ChooseInFileDialog(qobject_cast<QFileDialog*>(d), path); },
                                        [](const QDialog* d) { return qobject_cast<const QFileDialog*>(d) != nullptr; });
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(save).center());
    }
    EXPECT_EQ(MessageBoxRecorder::Instance().Texts(),
              QStringList{QStringLiteral("保存文件失败: %1\n不是普通文件,而是命名管道").arg(path)});
    EXPECT_EQ(Standing(path), "named pipe");
}

} // namespace
