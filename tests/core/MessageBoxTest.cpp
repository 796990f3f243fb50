#include "QuvTest.h"
#include "core/MessageBox.h"
#include "core/UiThread.h"
#include "platform/Workers.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <gtest/gtest.h>
#include <atomic>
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

TEST(UiThread, AStoppedWorkerStopsWaitingAndACallNotBegunNeverRuns)
{
    // The interface thread serves no events (as at shut-down): the worker's stop ends its wait,
    // and the call it queued is dropped, not run later against a caller that has gone.
    std::atomic<bool> ran{false};
    std::atomic<int> result{-1}, answer{-1};
    std::atomic<bool> queued{false};
    WorkerPtr worker = StartWorker("asks", [&](std::stop_token) {
        queued = true;
        result = RunOnUiThread([&] {
            ran = true;
            return 42;
        });
        // A message box from a stopped worker is not shown: OK for a notice, cancel for a question.
        answer = QuvMessageBox(QStringLiteral("x"), MB_OK) * 10 + QuvMessageBox(QStringLiteral("y?"), MB_YESNO);
    });
    while (!queued)
        std::this_thread::yield();
    EXPECT_FALSE(worker->Wait(50));
    SetMessageBoxHook(nullptr);
    worker->RequestStop();
    EXPECT_TRUE(worker->Wait(5000));
    QCoreApplication::processEvents();
    EXPECT_FALSE(ran.load());
    EXPECT_EQ(result.load(), 0);
    EXPECT_EQ(answer.load(), IDOK * 10 + IDCANCEL);
    SetMessageBoxHook([](const QString& text, const QString& caption, unsigned type) {
        return MessageBoxRecorder::Instance().Answer(text, caption, type);
    });
}

// The real box: its buttons read as the rest of the program does, and it sits on the window that
// was active, so it cannot fall behind the frame.
TEST(MessageBox, RealBoxHasChineseButtonsAndTheActiveWindowAsParent)
{
    QWidget owner;
    owner.resize(400, 300);
    owner.show();
    SetMessageBoxHook(nullptr);
    const struct {
        unsigned type;
        QStringList buttons;
        QString click;
        int answer;
    } cases[] = {
        {MB_OK, {QStringLiteral("确定")}, QStringLiteral("确定"), IDOK},
        {MB_OKCANCEL, {QStringLiteral("确定"), QStringLiteral("取消")}, QStringLiteral("取消"), IDCANCEL},
        {MB_YESNO, {QStringLiteral("是(&Y)"), QStringLiteral("否(&N)")}, QStringLiteral("否(&N)"), IDNO},
        {MB_YESNOCANCEL, {QStringLiteral("是(&Y)"), QStringLiteral("否(&N)"), QStringLiteral("取消")}, QStringLiteral("是(&Y)"), IDYES},
    };
    for (const auto& c : cases) {
        owner.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&owner));
        QStringList seen;
        QWidget* parent = nullptr;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || !box->isVisible())
                return;
            poll.stop();
            parent = box->parentWidget();
            QAbstractButton* target = nullptr;
            for (QAbstractButton* b : box->buttons()) {
                seen << b->text();
                if (b->text() == c.click)
                    target = b;
            }
            if (target)
                QTest::mouseClick(target, Qt::LeftButton);
            else
                box->reject();
        });
        poll.start(10);
        const int answer = QuvMessageBox(QStringLiteral("问题"), c.type);
        seen.sort();
        QStringList expected = c.buttons;
        expected.sort();
        EXPECT_EQ(seen, expected) << c.type;
        EXPECT_EQ(answer, c.answer) << c.type;
        EXPECT_EQ(parent, &owner) << c.type;
    }
    SetMessageBoxHook([](const QString& text, const QString& caption, unsigned type) {
        return MessageBoxRecorder::Instance().Answer(text, caption, type);
    });
}
