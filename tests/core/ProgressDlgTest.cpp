#include "QuvTest.h"
#include "WaitFor.h"

#include "core/MyProgressDlg.h"
#include "core/TextProgressCtrl.h"

#include <QApplication>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>
#include <thread>

namespace {
// Runs the dialog modally and calls during(dlg) once it is shown; returns exec()'s result.
int RunDialog(CMyProgressDlg& dlg, std::function<void(CMyProgressDlg&)> during)
{
    QTimer::singleShot(0, &dlg, [&] {
        if (during)
            during(dlg);
    });
    return dlg.exec();
}
} // namespace

TEST(ProgressDlg, ClosesWhenItsOwnWorkerIsDone)
{
    WorkerDonePtr op = NewWorkerOperation();
    std::thread worker([op] {
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        op->Set();
    });
    CMyProgressDlg dlg(op);
    dlg.SetText("正在读取程序信息");
    EXPECT_EQ(dlg.exec(), QDialog::Accepted);
    // It closed for the worker, not before it.
    EXPECT_TRUE(op->IsSet());
    EXPECT_EQ(dlg.Bar()->DisplayText(), QStringLiteral("正在读取程序信息"));
    worker.join();
}

TEST(ProgressDlg, ALateWorkerOfAnAbandonedOperationCannotCloseTheNextDialog)
{
    WorkerDonePtr first = NewWorkerOperation();
    {
        CMyProgressDlg dlg(first);
        const int r = RunDialog(dlg, [](CMyProgressDlg& d) {
            QTest::keyClick(&d, Qt::Key_Return); // Enter does not close it
            EXPECT_TRUE(d.isVisible());
            QTest::keyClick(&d, Qt::Key_Escape);
        });
        EXPECT_EQ(r, QDialog::Rejected);
        EXPECT_TRUE(first->IsSet());
    }

    WorkerDonePtr second = NewWorkerOperation();
    CMyProgressDlg dlg(second);
    bool stillOpenAfterLateDone = false;
    const int r = RunDialog(dlg, [&](CMyProgressDlg& d) {
        first->Set(); // the abandoned worker finishes now
        QTest::qWait(350);
        stillOpenAfterLateDone = d.isVisible();
        second->Set();
    });
    EXPECT_TRUE(stillOpenAfterLateDone);
    EXPECT_EQ(r, QDialog::Accepted);
}

TEST(ProgressDlg, BarCyclesInStepsOfFiveWithThePercentageAsText)
{
    WorkerDonePtr op = NewWorkerOperation();
    CMyProgressDlg dlg(op);
    QList<int> positions;
    RunDialog(dlg, [&](CMyProgressDlg& d) {
        for (int i = 0; i < 4; ++i) {
            const int before = positions.size();
            EXPECT_TRUE(WaitFor([&] { return d.Bar()->GetPos() != (before ? positions.last() : -1); }));
            positions << d.Bar()->GetPos();
        }
        EXPECT_EQ(d.Bar()->DisplayText(), QStringLiteral("%1%").arg(d.Bar()->GetPos()));
        op->Set();
    });
    ASSERT_EQ(positions.size(), 4);
    for (int i = 1; i < positions.size(); ++i)
        EXPECT_EQ(positions[i] - positions[i - 1], 5);
    EXPECT_EQ(dlg.Bar()->BarColor(), QColor(6, 121, 50));
}

TEST(TextProgressCtrl, PercentageTextAndRepaintOnlyOnWidthChange)
{
    CTextProgressCtrl bar;
    bar.resize(200, 20);
    bar.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&bar));
    EXPECT_EQ(bar.DisplayText(), QStringLiteral("0%"));
    EXPECT_EQ(bar.SetPos(100), 0);
    EXPECT_EQ(bar.DisplayText(), QStringLiteral("100%"));
    EXPECT_EQ(bar.BarWidth(), 200);
    bar.SetRange(0, 1000);
    bar.SetPos(500);
    const int paints = bar.PaintCount();
    bar.SetPos(502); // 100.4 px: the same bar width, no repaint
    EXPECT_EQ(bar.PaintCount(), paints);
    bar.SetPos(600);
    EXPECT_EQ(bar.PaintCount(), paints + 1);

    // The text changes colour where the bar ends.
    bar.SetRange(0, 100);
    bar.SetText("XXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXX");
    bar.SetPos(50);
    const QImage img = bar.grab().toImage();
    bool overBar = false, overBg = false;
    for (int x = 0; x < img.width(); ++x)
        for (int y = 0; y < img.height(); ++y) {
            const QColor c = img.pixelColor(x, y);
            if (x < 100 && c == bar.TextColorOverBar() && c != bar.BarColor())
                overBar = true;
            if (x >= 100 && c == bar.TextColorOverBackground() && c != bar.BackgroundColor())
                overBg = true;
        }
    EXPECT_TRUE(overBar);
    EXPECT_TRUE(overBg);

    CTextProgressCtrl empty;
    empty.SetRange(5, 5);
    EXPECT_EQ(empty.DisplayText(), QString());
}
