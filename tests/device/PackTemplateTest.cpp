// The packing template update: the procedure's questions, download and rebuild against the
// simulated web services (the dialogs answered by the test), and the rebuild dialog with the real
// package tools.
#include "ApkFixture.h"
#include "OnlineTestSupport.h"
#include "QuvTest.h"
#include "core/AppGlobals.h"
#include "core/MessageBox.h"
#include "core/PackWorkRoot.h"
#include "device/PackTemplate.h"
#include "online/VerMng.h"

#include <QFile>
#include <QFileInfo>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

using quvtest::MessageBoxRecorder;

namespace {

class PackTemplateUpdate : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!devicetest::PackToolsInstalled())
            GTEST_SKIP() << "the package tools are not installed";
        g_strAppDir = quvtest::TestAppDir();
        release_ = devicetest::SeedTemplatePackage();
        if (release_.isEmpty())
            GTEST_SKIP() << "the build made no template package";
        web_ = onlinetest::StartSim();
        ASSERT_TRUE(web_);
        MessageBoxRecorder::Instance().Clear();
        ui_.download = [this](const QString&, const QString& path, const QString&) {
            calls << QStringLiteral("download ") + QFileInfo(path).fileName();
            return downloads;
        };
        // The rebuild itself is the dialog's test below: here the template decoded once for the
        // suite is put in place of the package's.
        ui_.rebuild = [this](const QString& package) {
            calls << QStringLiteral("rebuild ") + QFileInfo(package).fileName();
            return package == release_ && devicetest::SeedPackTemplate(EnsurePackWorkRoot());
        };
    }

    std::unique_ptr<websim::WebSim> web_;
    PackTemplateUi ui_;
    QString release_;
    QStringList calls;
    bool downloads = true;
};

} // namespace

TEST_F(PackTemplateUpdate, RebuildsFromTheLocalPackageAndAsksForANewerOne)
{
    // The template package is 2.1.0 and so is the server's: the missing template is built
    // without a question.
    web_->SetVersion("3", {"2.1.0", "", "rQuvApp.apk", ""});
    EXPECT_EQ(UpdatePackTemplate(ui_), 1);
    EXPECT_EQ(calls, QStringList{QStringLiteral("rebuild rQuvApp.apk")});
    EXPECT_EQ(GetStandalonePackVersion(), QStringLiteral("2.1.0"));
    // Now current: nothing happens.
    calls.clear();
    EXPECT_EQ(UpdatePackTemplate(ui_), 1);
    EXPECT_TRUE(calls.isEmpty());
    EXPECT_TRUE(MessageBoxRecorder::Instance().Calls().empty());

    // The server offers a newer package: declined, then a failed download, then a download.
    web_->SetVersion("3", {"2.2.0", "", "rQuvApp.apk", ""});
    MessageBoxRecorder::Instance().QueueAnswer(IDNO);
    EXPECT_EQ(UpdatePackTemplate(ui_), 0);
    EXPECT_TRUE(calls.isEmpty());
    MessageBoxRecorder::Instance().QueueAnswer(IDYES);
    downloads = false;
    EXPECT_EQ(UpdatePackTemplate(ui_), 0);
    EXPECT_EQ(calls, QStringList{QStringLiteral("download rQuvApp.apk")});
    calls.clear();
    MessageBoxRecorder::Instance().QueueAnswer(IDYES);
    downloads = true;
    EXPECT_EQ(UpdatePackTemplate(ui_), 1);
    EXPECT_EQ(calls, (QStringList{QStringLiteral("download rQuvApp.apk"), QStringLiteral("rebuild rQuvApp.apk")}));
    const QStringList texts = MessageBoxRecorder::Instance().Texts();
    ASSERT_EQ(texts.size(), 5);
    EXPECT_EQ(texts[0], QStringLiteral("需要更新至最新版独立打包版本"));
    EXPECT_TRUE(texts[1].startsWith(QStringLiteral("由于放弃更新! 请至官网下载中心下载更新\n")));
    EXPECT_TRUE(texts[3].startsWith(QStringLiteral("下载失败! 请移步至官网下载中心下载更新\n")));
    EXPECT_EQ(MessageBoxRecorder::Instance().Calls()[0].caption, QStringLiteral("Vantor"));
}

TEST_F(PackTemplateUpdate, DialogRebuildsOnItsButtonAndCancelsOnEscape)
{
    {
        CDlg_Unpacket dlg(release_);
        dlg.show();
        QTest::keyClick(&dlg, Qt::Key_Escape);
        EXPECT_EQ(dlg.result(), QDialog::Rejected);
        EXPECT_FALSE(QFileInfo::exists(PackWorkRoot() + QStringLiteral("/app")));
    }
    CDlg_Unpacket dlg(release_);
    dlg.show();
    QTest::mouseClick(dlg.BuildButton(), Qt::LeftButton);
    EXPECT_EQ(dlg.BuildButton()->text(), QStringLiteral("正在生成环境..."));
    // While the job runs, Escape and the close box do not end the dialog.
    QTest::keyClick(&dlg, Qt::Key_Escape);
    dlg.close();
    ASSERT_TRUE(quvtest::WaitUntil([&] { return !dlg.isVisible(); }, 120000));
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_TRUE(QFileInfo(PackWorkRoot() + QStringLiteral("/appbak/apktool.yml")).isFile());
    EXPECT_TRUE(MessageBoxRecorder::Instance().Texts().contains(QStringLiteral("  正在生成独立打包版环境\n  请耐心等候!!")));

    // A package that does not decode: the tool's output, the failure message, cancel.
    MessageBoxRecorder::Instance().Clear();
    const QString broken = quvtest::TestTempDir() + QStringLiteral("/broken.apk");
    quvtest::WriteFileBytes(broken, "not a package");
    CDlg_Unpacket failing(broken);
    failing.show();
    QTest::mouseClick(failing.BuildButton(), Qt::LeftButton);
    ASSERT_TRUE(quvtest::WaitUntil([&] { return !failing.isVisible(); }, 120000));
    EXPECT_EQ(failing.result(), QDialog::Rejected);
    EXPECT_TRUE(MessageBoxRecorder::Instance().Texts().contains(QStringLiteral("解包失败! \r\n请重新尝试!")));
    EXPECT_TRUE(QFileInfo(PackWorkRoot() + QStringLiteral("/appbak/apktool.yml")).isFile());

    // No package to decode: the missing-files message, cancel.
    MessageBoxRecorder::Instance().Clear();
    CDlg_Unpacket missing(quvtest::TestTempDir() + QStringLiteral("/none.apk"));
    missing.show();
    QTest::mouseClick(missing.BuildButton(), Qt::LeftButton);
    ASSERT_TRUE(quvtest::WaitUntil([&] { return !missing.isVisible(); }, 120000));
    EXPECT_EQ(missing.result(), QDialog::Rejected);
    const QStringList texts = MessageBoxRecorder::Instance().Texts();
    ASSERT_EQ(texts.size(), 1);
    EXPECT_TRUE(texts[0].startsWith(QStringLiteral("缺少必要文件!请移步至官网下载脚本编译器完整版本\n "))) << texts[0].toStdString();
}
