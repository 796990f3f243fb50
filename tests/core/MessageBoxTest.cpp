#include "QuvTest.h"
#include "core/MessageBox.h"
#include "core/UiThread.h"

#include <gtest/gtest.h>
#include <thread>

using quvtest::MessageBoxRecorder;

TEST(MessageBox, CaptionDefaultsAndAnswersComeFromTheQueue)
{
    auto& rec = MessageBoxRecorder::Instance();
    rec.Clear();
    rec.QueueAnswer(IDNO);
    EXPECT_EQ(QuvMessageBox(QStringLiteral("问?"), MB_YESNO), IDNO);
    EXPECT_EQ(QuvMessageBox(QStringLiteral("x"), MB_OK, QStringLiteral("Vantor")), IDOK);
    const auto calls = rec.Calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].caption, QStringLiteral("QUV"));
    EXPECT_EQ(calls[0].text, QStringLiteral("问?"));
    EXPECT_EQ(calls[1].caption, QStringLiteral("Vantor"));
}

TEST(UiThread, WorkerSendRunsOnTheInterfaceThreadAndWaits)
{
    const auto ui = QThread::currentThread();
    QThread* seen = nullptr;
    int result = 0;
    std::atomic<bool> done{false};
    std::thread worker([&] {
        result = RunOnUiThread([&] {
            seen = QThread::currentThread();
            return 42;
        });
        done = true;
    });
    while (!done)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    worker.join();
    EXPECT_EQ(seen, ui);
    EXPECT_EQ(result, 42);
}
