// The value of a variable under the mouse while a debug run is paused, in the main window as the
// program wires it: F9 and F5 in the script editor run the project on a simulated phone (through
// the real debug bridge) to its breakpoint; then the pointer moves over the script as a user moves
// it, one move at a time.
#include "PhoneDebugFixture.h"
#include "core/CommandIds.h"
#include "core/ProjectState.h"
#include "editor/DocManager.h"
#include "editor/EditorView.h"
#include "editor/InfoTip.h"
#include "editor/ScintillaWnd.h"
#include "project/OutputWnd.h"
#include "project/QDVarListCtrl.h"

#include <QDockWidget>
#include <QTest>
#include <gtest/gtest.h>

namespace {

using Sci = QsciScintillaBase;

constexpr int kWaitMs = quvtest::kWorkLimitMs;

class DebugHoverEndToEnd : public PhoneDebugTest {
protected:
    // The point a little inside the character at a document position.
    static QPoint PointAt(CScintillaWnd* e, long position)
    {
        return QPoint(static_cast<int>(e->Call(Sci::SCI_POINTXFROMPOSITION, 0, position)) + 2,
                      static_cast<int>(e->Call(Sci::SCI_POINTYFROMPOSITION, 0, position)) + 3);
    }
};

TEST_F(DebugHoverEndToEnd, TheTipShowsTheValueUnderThePointerWhenItStops)
{
    ASSERT_TRUE(frame->Services().openProject(WriteDemoProject("local count = 7\r\nlocal total = count + 5\r\nsleep(1)\r\n")))
        << quvtest::MessageBoxRecorder::Instance().Texts().join("|").toStdString();
    StartPhone({"--source-dir", g_strProjectDir.get(), "--api", quvtest::SourceAppDir() + "/api.xml"});
    if (HasFatalFailure())
        return;
    const QString demo = g_strProjectDir.get() + "/demo.t";
    ASSERT_TRUE(frame->Services().openScriptFile(demo));
    CScintillaWnd* e = CDocManager::Instance()->FindView(demo, DocumentKind::Script)->Editor();
    auto* output = qobject_cast<COutputWnd*>(frame->Pane(ID_VIEW_OUTPUTWND)->widget());
    ASSERT_NE(output, nullptr);
    auto* variables = qobject_cast<CQDVarListCtrl*>(output->VariableList());
    ASSERT_NE(variables, nullptr);

    // A click on the second line, F9 there, F5: the run stops at the breakpoint.
    const long line2 = e->Call(Sci::SCI_POSITIONFROMLINE, 1);
    QTest::mouseClick(e->viewport(), Qt::LeftButton, {}, PointAt(e, line2));
    ASSERT_TRUE(quvtest::WaitUntil([e] { return e->hasFocus(); }, quvtest::kEventLimitMs));
    KeyToFocus(Qt::Key_F9);
    ASSERT_EQ(frame->BreakpointRecords(), (QList<BreakpointRecord>{{demo.toLower(), 2}}));
    KeyToFocus(Qt::Key_F5);
    ASSERT_TRUE(quvtest::WaitUntil([&] { return frame->m_bPaused.load() && variables->GetVariableValue("count") == "count = 7"; },
                                   kWaitMs))
        << quvtest::MessageBoxRecorder::Instance().Texts().join("|").toStdString();

    CXInfoTipDebug* tip = FrameDebugTip();
    ASSERT_NE(tip, nullptr);
    // One move onto "count" in "count + 5", and the pointer rests: its value shows there.
    const QPoint onCount = PointAt(e, e->Text().indexOf("count + 5") + 1);
    QTest::mouseMove(e->viewport(), onCount);
    EXPECT_TRUE(quvtest::WaitUntil([tip] { return tip->isVisible(); }, quvtest::kEventLimitMs));
    EXPECT_EQ(tip->Text(), QStringLiteral("count = 7"));
    EXPECT_EQ(tip->Position(), e->viewport()->mapToGlobal(onCount));

    // One move off it, onto the empty last line: the tip goes and no value is on its way.
    const QPoint blank = PointAt(e, e->Call(Sci::SCI_POSITIONFROMLINE, 3));
    ASSERT_EQ(e->childAt(e->viewport()->mapTo(e, blank)), e->viewport());
    QTest::mouseMove(e->viewport(), blank);
    EXPECT_TRUE(quvtest::WaitUntil([tip] { return !tip->isVisible(); }, quvtest::kEventLimitMs));
    QApplication::processEvents();
    EXPECT_FALSE(tip->Timers().IsRunning(CInfoTipWindow::kTimerShow)) << tip->Text().toStdString();
    EXPECT_FALSE(tip->HasTool(e));

    // Shift+F5 ends the session.
    KeyToFocus(Qt::Key_F5, Qt::ShiftModifier);
    EXPECT_TRUE(quvtest::WaitUntil([this] { return !frame->m_bDebugging.load() && !frame->m_bBusy.load(); }, kWaitMs));
}

} // namespace
