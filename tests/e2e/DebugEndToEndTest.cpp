// Device debugging from the keyboard, end to end: the main frame with its script editors and
// output pane, a two-script project, a simulated phone reached through the real debug bridge and
// the simulated web services. F9 sets a breakpoint, F5 compiles, packs, finds the phone and runs
// the script to it; F8 steps into the other file, F7 steps over, Shift+F5 ends; a script that
// fails at run time gets its error row mapped back to the script's line.
#include "EditorFixture.h"
#include "OnlineTestSupport.h"
#include "SimPhone.h"
#include "core/CommandIds.h"
#include "core/DebugBlock.h"
#include "core/ProcessHelper.h"
#include "core/QDApp.h"
#include "device/AdbLogcat.h"
#include "editor/InfoTip.h"
#include "device/AdbRunner.h"
#include "device/DebugChannel.h"
#include "device/CompileCommands.h"
#include "device/CompileWorker.h"
#include "device/DebugCommands.h"
#include "device/DeviceGlobals.h"
#include "device/DeviceProtocol.h"
#include "online/WininetHttp.h"
#include "platform/Workers.h"
#include "project/OutputWnd.h"
#include "project/ProjectOpening.h"
#include "project/QDVarListCtrl.h"

#include <QCoreApplication>
#include <QDir>
#include <QDockWidget>
#include <Qsci/qsciscintillabase.h>

using devicetest::PrivateBridgeServer;
using devicetest::SimPhone;

namespace {

using Sci = QsciScintillaBase;

constexpr int kDebugLineMarkerBit = 1 << 2;
constexpr int kWaitMs = quvtest::kWorkLimitMs;

class DebugEndToEnd : public EditorTest {
protected:
    void SetUp() override
    {
        QUV_SKIP_WITHOUT_TOOL("adb");
        QUV_SKIP_WITHOUT_TOOL("luac5.4");
        warnings_ = std::make_unique<quvtest::ToolkitWarnings>();
        EditorTest::SetUp();
        // Keys go to the focused editor: under a real display that needs the active window.
        frame->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(frame.get()));
        web_ = onlinetest::StartSim();
        ASSERT_TRUE(web_);
        // The server's debug runtime is older than the phone's: no update is offered.
        web_->SetVersion("5", {"1.0.0", "", "dQuvApp.apk", ""});
        bridge_ = devicetest::StartPrivateBridge();
        ASSERT_TRUE(bridge_);
        ASSERT_TRUE(devicetest::UseOwnDebugPorts());
        g_bDeviceAppAlive = false;

        // A project with two scripts: b.t calls add() of a.t.
        root_ = quvtest::TestTempDir() + QStringLiteral("/work");
        src_ = root_ + QStringLiteral("/Demo");
        QDir().mkpath(src_ + QStringLiteral("/资源"));
        for (const char* d : {"/生成", "/编译"})
            QDir().mkpath(root_ + QString::fromUtf8(d));
        Write(QStringLiteral("main.twin"), "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<布局 标题=\"设置\"/>\n");
        Write(QStringLiteral("a.t"), "function add(x, y)\n  local s = x + y\n  return s\nend\n");
        Write(QStringLiteral("b.t"), "local names = {\"one\", \"two\", \"three\"}\nlocal count = 7\n"
                                     "local total = add(count, 5)\ntraceprint(\"total\", total)\n");
        Write(QStringLiteral("main.t"), "sleep(1)\n");
        SetCurrentProject(root_, QStringLiteral("Demo"), root_ + QStringLiteral("/Demo.quvproj"), src_, src_ + QStringLiteral("/main.t"),
                          QStringLiteral("main.t"), src_ + QStringLiteral("/main.twin"), root_ + QStringLiteral("/生成"),
                          root_ + QStringLiteral("/编译"), 0);
        UpdateCurrentProject([](ProjectSnapshot& p) { p.platform = 1; });
        frame->Services().projectLoaded = [] { return g_bProjectLoaded.load(); };

        // The output pane with the debugger's variable list, and the debug commands.
        auto* pane = new COutputWnd();
        frame->SetPaneWidget(ID_VIEW_OUTPUTWND, pane);
        vars_ = qobject_cast<CQDVarListCtrl*>(pane->VariableList());
        ASSERT_TRUE(vars_);
        InstallDebugCommands(*frame, CurrentBuildFolders, vars_);
        CreateInfoTips(frame.get());

        phone_ = std::make_unique<SimPhone>(QStringList{
            QStringLiteral("--package"), QStringLiteral("com.quv.app=1.2.0"), QStringLiteral("--runtime-running"),
            QStringLiteral("--source-dir"), src_, QStringLiteral("--api"), quvtest::SourceAppDir() + QStringLiteral("/api.xml")});
        ASSERT_TRUE(phone_->Ready());
        ASSERT_TRUE(bridge_->Run({QStringLiteral("connect"), phone_->Serial()}).contains(QStringLiteral("connected to")));
    }

    void TearDown() override
    {
        if (frame) {
            CAdbLogcat* reader = GetAdbLogcat();
            reader->enabled = false;
            reader->StopAndWait();
            reader->Stop();
        }
        TheDebugChannel().Close();
        SetDebugChannelHooks({});
        EditorTest::TearDown();
        phone_.reset();
        bridge_.reset();
    }

    void Write(const QString& name, const std::string& bytes) const { quvtest::WriteFileBytes(src_ + u'/' + name, bytes); }
    QString Script(const char* name) const { return src_ + u'/' + QString::fromLatin1(name); }

    // A real key on the active editor (the frame's key filter and accelerators see it there).
    void Key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : frame.get();
        QTest::keyClick(target, key, modifiers);
    }
    // Shift+F5 as most people type it: Shift down, F5 down, Shift up, F5 up.
    void ShiftF5ReleasingShiftFirst()
    {
        QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : frame.get();
        QTest::keyPress(target, Qt::Key_Shift, Qt::ShiftModifier);
        QTest::keyPress(target, Qt::Key_F5, Qt::ShiftModifier);
        QTest::keyRelease(target, Qt::Key_Shift, Qt::NoModifier);
        QTest::keyRelease(target, Qt::Key_F5, Qt::NoModifier);
    }
    bool OutputHas(const QString& row, int timeoutMs = kWaitMs)
    {
        return quvtest::WaitUntil([&] { return output.contains(row); }, timeoutMs);
    }
    // The 0-based lines of an open script that carry the debug arrow.
    QList<int> ArrowLines(const char* name)
    {
        QList<int> lines;
        CEditorView* view = docs->FindView(Script(name), DocumentKind::Script);
        if (!view)
            return lines;
        const int count = static_cast<int>(view->Editor()->Call(Sci::SCI_GETLINECOUNT));
        for (int i = 0; i < count; ++i)
            if (view->Editor()->Call(Sci::SCI_MARKERGET, static_cast<unsigned long>(i)) & kDebugLineMarkerBit)
                lines << i;
        return lines;
    }
    QStringList Variables() const
    {
        QStringList rows;
        for (int r = 0; r < vars_->rowCount(); ++r)
            rows << vars_->item(r, 0)->text() + u'|' + vars_->item(r, 1)->text() + u'|' + vars_->item(r, 2)->text();
        return rows;
    }
    bool PausedAt(const char* name, int line, const QStringList& variables)
    {
        const QString row = QStringLiteral("程序暂停在 %1 行 \t文件:%2").arg(line).arg(Script(name));
        return quvtest::WaitUntil([&] {
            return output.contains(row) && ArrowLines(name) == QList<int>{line - 1} && Variables() == variables
                   && frame->m_bPaused;
        }, kWaitMs);
    }

    std::unique_ptr<quvtest::ToolkitWarnings> warnings_;  // from before the frame is made
    std::unique_ptr<websim::WebSim> web_;
    std::unique_ptr<PrivateBridgeServer> bridge_;
    std::unique_ptr<SimPhone> phone_;
    QString root_, src_;
    CQDVarListCtrl* vars_ = nullptr;
};

} // namespace

TEST_F(DebugEndToEnd, BreakpointStepsStopAndARuntimeError)
{
    // F9 on line 3 of the second script.
    CQDView* b = Open(Script("b.t"));
    ASSERT_TRUE(b);
    b->Editor()->setFocus();
    b->Editor()->Call(Sci::SCI_GOTOLINE, 2);
    Key(Qt::Key_F9);
    ASSERT_EQ(frame->BreakpointRecords(), (QList<BreakpointRecord>{{Script("b.t").toLower(), 3}}));

    Key(Qt::Key_F5);
    ASSERT_TRUE(PausedAt("b.t", 3, {QStringLiteral("names|数组|one"), QStringLiteral("count|int|7")}))
        << output.join(u'\n').toStdString();
    // The stop's paused frame and its variables show the stop once.
    EXPECT_EQ(output.count(QStringLiteral("程序暂停在 3 行 \t文件:%1").arg(Script("b.t"))), 1) << output.join(u'\n').toStdString();
    EXPECT_TRUE(output.contains(QStringLiteral(">正在调试中...")));
    EXPECT_TRUE(frame->m_bBusy);
    EXPECT_TRUE(frame->m_bDebugging);

    // F8 steps into add() in a.t, which opens in its editor; F7 steps over its next line.
    Key(Qt::Key_F8);
    ASSERT_TRUE(PausedAt("a.t", 2, {QStringLiteral("x|int|7"), QStringLiteral("y|int|5")})) << output.join(u'\n').toStdString();
    EXPECT_TRUE(ArrowLines("b.t").isEmpty());
    EXPECT_EQ(output.count(QStringLiteral("程序暂停在 2 行 \t文件:%1").arg(Script("a.t"))), 1) << output.join(u'\n').toStdString();
    Key(Qt::Key_F7);
    ASSERT_TRUE(PausedAt("a.t", 3, {QStringLiteral("x|int|7"), QStringLiteral("y|int|5"), QStringLiteral("s|int|12")}));

    // The mouse resting on a variable of the paused script shows its value beside it.
    CScintillaWnd* a = docs->FindView(Script("a.t"), DocumentKind::Script)->Editor();
    const long xAt = a->Text().indexOf("x + y");
    const QPoint over(static_cast<int>(a->Call(Sci::SCI_POINTXFROMPOSITION, 0, xAt)) + 2,
                      static_cast<int>(a->Call(Sci::SCI_POINTYFROMPOSITION, 0, xAt)) + 3);
    CXInfoTipDebug* tip = FrameDebugTip();
    ASSERT_TRUE(tip);
    QTest::mouseMove(a->viewport(), over);
    QTest::mouseMove(a->viewport(), over + QPoint(1, 0));
    // Under a real display the pointer is moved by the display server, and its motion reaches the
    // editor some time later.
    EXPECT_TRUE(quvtest::WaitUntil([&] { return tip->ToolText(a) == QStringLiteral("x = 7"); }, kWaitMs)) << tip->ToolText(a).toStdString();
    tip->RelayMouseMove(a->viewport()->mapToGlobal(over));
    EXPECT_TRUE(quvtest::WaitUntil([tip] { return tip->isVisible(); }, kWaitMs));
    EXPECT_EQ(tip->Text(), QStringLiteral("x = 7"));

    // Shift+F5 ends the session: flags clear, the arrow and the variables go, and letting go of
    // Shift before F5 starts no new run (a run starts, or refuses, at once on the key's release).
    ShiftF5ReleasingShiftFirst();
    EXPECT_TRUE(OutputHas(QStringLiteral(">停止调试")));
    EXPECT_EQ(output.count(QStringLiteral(">正在调试中...")), 1) << output.join(u'\n').toStdString();
    EXPECT_TRUE(quvtest::MessageBoxRecorder::Instance().Calls().empty());
    EXPECT_FALSE(frame->m_bBusy);
    EXPECT_FALSE(frame->m_bDebugging);
    EXPECT_FALSE(frame->m_bPaused);
    EXPECT_TRUE(ArrowLines("a.t").isEmpty());
    EXPECT_EQ(vars_->rowCount(), 0);
    EXPECT_TRUE(phone_->WaitForJournal(QStringLiteral("debug script ended")));

    // Without the breakpoint, a third script that calls what does not exist fails at run time:
    // the device log's error is reported at that script's own line.
    b->Editor()->setFocus();
    b->Editor()->Call(Sci::SCI_GOTOLINE, 2);
    Key(Qt::Key_F9);
    ASSERT_TRUE(frame->BreakpointRecords().isEmpty());
    Write(QStringLiteral("c.t"), "local n = 1\nnosuch(n)\n");
    output.clear();
    Key(Qt::Key_F5);
    EXPECT_TRUE(OutputHas(QStringLiteral("LUA_ERRRUN failed = %1:2:attempt to call a nil value (global 'nosuch')").arg(Script("c.t"))))
        << output.join(u'\n').toStdString();
    Key(Qt::Key_F5, Qt::ShiftModifier);
    EXPECT_TRUE(OutputHas(QStringLiteral(">停止调试")));
    EXPECT_TRUE(quvtest::MessageBoxRecorder::Instance().Calls().empty());
}

TEST_F(DebugEndToEnd, TheProgramEndJoinsAPausedSessionABusyBridgeCallAndAHangingRequest)
{
    // A session paused at a breakpoint: the channel's receive thread waits for the phone.
    CQDView* b = Open(Script("b.t"));
    ASSERT_TRUE(b);
    b->Editor()->setFocus();
    b->Editor()->Call(Sci::SCI_GOTOLINE, 2);
    Key(Qt::Key_F9);
    Key(Qt::Key_F5);
    ASSERT_TRUE(PausedAt("b.t", 3, {QStringLiteral("names|数组|one"), QStringLiteral("count|int|7")}))
        << output.join(u'\n').toStdString();
    ASSERT_TRUE(TheDebugChannel().Receiving());

    // A bridge call that hangs, waiting as long as the start of an activity may (a copy of sleep
    // under a name of its own stands in for the bridge), and a request the server never answers.
    const QString hangName = QStringLiteral("quv_hanging_bridge_%1").arg(QCoreApplication::applicationPid());
    const QString hang = quvtest::TestTempDir() + u'/' + hangName;
    ASSERT_TRUE(quvtest::CopyProgram(QStringLiteral("sleep"), hang));
    WorkerPtr bridgeCall = StartWorker("bridge call", [hang](std::stop_token) {
        RunBridgeProcess(hang, {QStringLiteral("600")}, 2048, 180000, true);
    });
    quvtest::SilentServer server;
    std::atomic<bool> answered{true};
    WorkerPtr request = StartWorker("request", [&](std::stop_token) {
        CWininetHttp http;
        answered = http.Request(server.Url("/api"), 600000, "", "{}");
    });
    ASSERT_TRUE(server.Accept(1));
    ASSERT_TRUE(quvtest::WaitUntil([&] { return GetProcessIdByName(hangName) > 0; }, quvtest::kEventLimitMs));
    EXPECT_GE(RunningWorkers(), 3);

    // The program's end: the shut-down steps, then every worker stopped and joined in the limit;
    // FinishProgram returning (instead of ending the process) says none was left behind. The hangs
    // last minutes: only the stop ends them within the limit.
    CQDApp::Shutdown(AppHooks{}, 0);
    EXPECT_EQ(FinishProgram(3, quvtest::kEventLimitMs), 3);
    EXPECT_EQ(RunningWorkers(), 0);
    EXPECT_TRUE(bridgeCall->Finished());
    EXPECT_TRUE(request->Finished());
    EXPECT_FALSE(answered.load());
    EXPECT_FALSE(TheDebugChannel().Receiving());
    EXPECT_EQ(GetProcessIdByName(hangName), 0); // the hanging tool was ended, not abandoned
}

// A session as a user runs it prints no toolkit warning: the frame starts, the project opens with
// its start script, compiles (with the progress element in the status bar), runs to a breakpoint,
// is stopped and the frame closes.
TEST_F(DebugEndToEnd, AWholeSessionPrintsNoToolkitWarning)
{
    InstallCompileCommands(*frame, CurrentBuildFolders);
    quvtest::WriteFileBytes(root_ + QStringLiteral("/Demo.quvproj"),
                            "<?xml version='1.0' encoding='UTF-8' standalone='yes' ?>\r\n<Project>\r\n<ProjInfo>\r\n"
                            "<EnterFile>b.t</EnterFile>\r\n<Language>0</Language>\r\n<Platform>android</Platform>\r\n"
                            "<PackageName>com.quv.demo</PackageName>\r\n</ProjInfo>\r\n</Project>\r\n");
    ProjectOpenHooks open;
    open.openStartScript = [this](const QString& path) { Open(path); };
    ASSERT_TRUE(OpenProject(root_ + QStringLiteral("/Demo.quvproj"), open));
    auto* b = qobject_cast<CQDView*>(docs->FindView(Script("b.t"), DocumentKind::Script));
    ASSERT_TRUE(b);

    frame->OnCommand(ID_QD_COMPILE);
    ASSERT_TRUE(OutputHas(QStringLiteral("代码编译成功。")))
        << output.join(u'\n').toStdString();
    if (auto* worker = frame->findChild<CompileWorker*>())
        worker->Wait();

    b->Editor()->setFocus();
    b->Editor()->Call(Sci::SCI_GOTOLINE, 2);
    Key(Qt::Key_F9);
    Key(Qt::Key_F5);
    ASSERT_TRUE(PausedAt("b.t", 3, {QStringLiteral("names|数组|one"), QStringLiteral("count|int|7")}))
        << output.join(u'\n').toStdString();
    ShiftF5ReleasingShiftFirst();
    EXPECT_TRUE(OutputHas(QStringLiteral(">停止调试")));
    EXPECT_TRUE(phone_->WaitForJournal(QStringLiteral("debug script ended")));
    QCoreApplication::processEvents();

    frame->close();
    TearDown();
    EXPECT_TRUE(warnings_->Texts().isEmpty()) << warnings_->Texts().join(u'\n').toStdString();
}
