// Tests for skip_reporting_test.py's Guards, which runs them one by one and reads what they left:
// windows that nobody answers (a message box, the toolkit's own box inside a file dialog, a plain
// dialog), windows that are answered or show work for longer than the guard waits, and a watchdog
// that runs out while its test holds the interface thread. Each says on the output that the code
// after its window ran.
#include "ModalGuard.h"
#include "QuvTest.h"
#include "core/MessageBox.h"
#include "core/MyProgressDlg.h"

#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <cstdio>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

class GuardProbe : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("QUV_GUARD_PROBE"))
            GTEST_SKIP() << "run by the harness's test, which reads what it leaves";
    }
    static void WentOn()
    {
        std::puts("the code after the window ran");
        std::fflush(stdout);
    }
};

TEST_F(GuardProbe, AMessageBoxNobodyAnswers)
{
    SetMessageBoxHook({}); // the real box
    QuvMessageBox(QStringLiteral("没有人回答的问题"), MB_YESNO | MB_ICONQUESTION);
    WentOn();
}

// The name typed into an open dialog names no file: the dialog says so in a box of the toolkit's
// own, inside its accept(), which the test's answer called.
TEST_F(GuardProbe, AFileDialogThatRefusesItsName)
{
    const QString missing = QDir::tempPath() + QStringLiteral("/nowhere.quvproj");
    QFileDialog dialog(nullptr, QStringLiteral("查找项目文件(.quvproj)"), QDir::tempPath());
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setFileMode(QFileDialog::ExistingFile);
    const auto answer = quvtest::OnNextModal([&missing](QDialog* d) {
        d->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(missing);
        static_cast<QDialog*>(d)->accept();
    });
    dialog.exec();
    WentOn();
}

TEST_F(GuardProbe, ADialogNobodyAnswers)
{
    QDialog dialog;
    dialog.setWindowTitle(QStringLiteral("选择设备"));
    auto* layout = new QVBoxLayout(&dialog);
    layout->addWidget(new QLabel(QStringLiteral("请选择一个设备"), &dialog));
    dialog.exec();
    WentOn();
}

// The test's answer works inside the box for longer than the guard waits, then answers it.
TEST_F(GuardProbe, AnAnswerThatTakesLongerThanTheGuardsLimit)
{
    SetMessageBoxHook({});
    bool answered = false;
    const auto answer = quvtest::OnNextModal([&answered](QDialog* d) {
        // What a test does with the window up (here: nothing, for as long).
        quvtest::WaitUntil([] { return false; }, quvtest::kUnansweredWindowLimitMs + 1000);
        auto* box = qobject_cast<QMessageBox*>(d);
        ASSERT_TRUE(box);
        box->button(QMessageBox::Ok)->click();
        answered = true;
    });
    EXPECT_EQ(QuvMessageBox(QStringLiteral("一个回答得慢的问题")), IDOK);
    EXPECT_TRUE(answered);
    WentOn();
}

// The busy bar closes itself once its work is done, after longer than the guard waits.
TEST_F(GuardProbe, ABusyBarLongerThanTheGuardsLimit)
{
    const WorkerDonePtr done = NewWorkerOperation();
    QTimer work;
    work.setSingleShot(true);
    QObject::connect(&work, &QTimer::timeout, [done] { done->Set(); });
    work.start(quvtest::kUnansweredWindowLimitMs + 1000);
    CMyProgressDlg busy(done);
    busy.SetText(QStringLiteral("正在读取程序信息"));
    EXPECT_EQ(busy.exec(), QDialog::Accepted);
    WentOn();
}

TEST_F(GuardProbe, HoldsTheThreadPastItsWatchdog)
{
    const quvtest::HangWatchdog watchdog(500, "the held call did not return");
    for (;;)
        ::pause();
}

} // namespace
