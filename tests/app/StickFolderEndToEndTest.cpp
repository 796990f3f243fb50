// A project kept where the file system has no hard links, no unnamed temporary files and no renames
// that swap or refuse to replace (a FAT or exFAT stick, many FUSE and shared folders; made so here
// through the writer's test seam), in the program's own wiring: 编译 and F5 reach the phone,
// 新建文件 makes the script, and a failure says the system's reason.
#include "PhoneDebugFixture.h"
#include "core/CommandIds.h"
#include "core/ProjectState.h"
#include "platform/AtomicFile.h"
#include "project/NewProjectDialogs.h"
#include "project/ProjectTree.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <cerrno>
#include <gtest/gtest.h>
#include <optional>

using namespace quvtest;

namespace {

constexpr int kWaitMs = kWorkLimitMs;

class StickFolderEndToEnd : public PhoneDebugTest {
protected:
    void SetUp() override
    {
        PhoneDebugTest::SetUp();
        if (HasFatalFailure() || IsSkipped())
            return;
        SetFileSystemLacksForTest(fslacks::kAll);
        QObject::connect(frame.get(), &CMainFrame::outputLine, frame.get(), [this](const QString& text, bool) { output << text; });
        // As every new project has it: a picture among the resources, which 编译 copies.
        picture_ = ReadFileBytes(g_strAppDir + QStringLiteral("/image/main.png"));
        ASSERT_FALSE(picture_.empty());
        const QString project = WriteDemoProject("traceprint(\"on the stick\")\r\n", {{QStringLiteral("资源/main.png"), picture_}});
        ASSERT_TRUE(frame->Services().openProject(project)) << MessageBoxRecorder::Instance().Texts().join("|").toStdString();
    }
    void TearDown() override
    {
        SetFileSystemLacksForTest(0);
        PhoneDebugTest::TearDown();
    }

    // 添加 > 新建文件 in the project pane's menu of the project, the name typed and 确定
    // clicked; the dialog, when a box kept it up, is then cancelled.
    void NewFileInPane(const QString& name)
    {
        const auto answer = OnNextModal([name](QDialog* d) {
            ASSERT_NE(qobject_cast<CDiaNewFile*>(d), nullptr);
            auto* edit = d->findChild<QLineEdit*>(QStringLiteral("fileName"));
            ASSERT_NE(edit, nullptr);
            edit->setFocus();
            QTest::keyClicks(edit, name);
            QPushButton* ok = nullptr;
            for (QPushButton* b : d->findChildren<QPushButton*>())
                if (b->text() == QStringLiteral("确定"))
                    ok = b;
            ASSERT_NE(ok, nullptr);
            QTest::mouseClick(ok, Qt::LeftButton);
            if (d->isVisible())
                d->reject();
        });
        ChooseInProjectMenu(QStringLiteral("新建文件(&N)"));
    }

    std::string Rows() const { return output.join('\n').toStdString(); }

    QStringList output;
    std::string picture_;
};

// 编译 copies the resources into 编译 and packs them; F5 then runs the script on the phone. On such a
// file system both stopped at the resource copy ("Operation not permitted") and nothing reached it.
TEST_F(StickFolderEndToEnd, CompileAndARunReachThePhone)
{
    ClickRibbon(ID_QD_COMPILE);
    ASSERT_TRUE(WaitUntil([&] { return output.contains(QStringLiteral("代码编译成功。")) && !frame->m_bBusy; }, kWaitMs)) << Rows();
    EXPECT_TRUE(output.filter(QStringLiteral("出错")).isEmpty()) << Rows();

    StartPhone();
    output.clear();
    KeyToFocus(Qt::Key_F5);
    ASSERT_TRUE(phone_->WaitForJournal(QStringLiteral("debug script ended"))) << Rows() << "\n" << phone_->Journal().join('\n').toStdString();
    EXPECT_FALSE(phone_->Journal().filter(QStringLiteral("debug file")).isEmpty()) << phone_->Journal().join('\n').toStdString();
    EXPECT_TRUE(output.filter(QStringLiteral("出错")).isEmpty()) << Rows();
    EXPECT_TRUE(MessageBoxRecorder::Instance().Texts().isEmpty()) << MessageBoxRecorder::Instance().Texts().join("|").toStdString();
}

// 新建文件 makes the script and opens it; one that cannot be made says the file and the system's
// reason, and no file of the name appears.
TEST_F(StickFolderEndToEnd, NewFileIsMadeOrSaysWhyNot)
{
    const QString made = g_strProjectDir.get() + QStringLiteral("/second.t");
    ASSERT_NO_FATAL_FAILURE(NewFileInPane(QStringLiteral("second")));
    EXPECT_TRUE(MessageBoxRecorder::Instance().Texts().isEmpty()) << MessageBoxRecorder::Instance().Texts().join("|").toStdString();
    EXPECT_EQ(ReadFileBytes(made), "\xEF\xBB\xBF");
    EXPECT_TRUE(CDocManager::Instance()->FindView(made, DocumentKind::Script));

    const QString refused = g_strProjectDir.get() + QStringLiteral("/third.t");
    const QStringList before = QDir(g_strProjectDir.get()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    {
        ReadOnlyFolder locked(g_strProjectDir.get());
        ASSERT_NO_FATAL_FAILURE(NewFileInPane(QStringLiteral("third")));
    }
    EXPECT_EQ(MessageBoxRecorder::Instance().Texts(),
              QStringList{QStringLiteral("文件创建失败!\n%1\n%2").arg(refused, SystemErrorText(EACCES))});
    EXPECT_EQ(QDir(g_strProjectDir.get()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), before);
}

} // namespace
