// A whole debug session against the simulated phone through the real bridge: the project is
// compiled and packed, the handshake opens the debug channel, the package, the breakpoints and the
// run command go out, and the phone's script engine stops, steps and reports its variables; a
// runtime error reaches the output through the device log reader, mapped to the script file.
#include "CompileFixture.h"
#include "QuvTest.h"
#include "SimPhone.h"
#include "device/AdbLogcat.h"
#include "device/AdbRunner.h"
#include "device/DebugChannel.h"
#include "device/DeviceGlobals.h"
#include "device/DeviceProtocol.h"
#include "device/ProjectCompiler.h"
#include "device/ResourcePackage.h"
#include "device/SourceLineMap.h"
#include "device/VarDump.h"

#include <QStandardPaths>
#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>

using devicetest::PrivateBridgeServer;
using devicetest::SimPhone;

namespace {

// What the debug channel delivered, waited for from the test thread.
class Events {
public:
    DebugChannelSink Sink()
    {
        return {[this](int line, const QString& file) { Push(QStringLiteral("paused %1 %2").arg(line).arg(file)); },
                [this](const QByteArray& dump) {
                    const auto parsed = ParseDeviceDump(dump);
                    QStringList vars;
                    for (const DebugVariable& v : parsed ? parsed->records : std::vector<DebugVariable>{})
                        vars << v.name + u'=' + v.type + u':' + (v.isArray ? v.elements.join(u',') : v.value);
                    Push(QStringLiteral("vars %1 %2 ").arg(parsed ? parsed->line : -1).arg(parsed ? parsed->file : QString()) + vars.join(u' '));
                },
                [this](const QString& text) { Push(QStringLiteral("text ") + text); }};
    }
    // The next event, or an empty text when none came within the limit of a run on the phone.
    QString Next()
    {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, std::chrono::milliseconds(quvtest::kWorkLimitMs), [&] { return !events_.isEmpty(); });
        return events_.isEmpty() ? QString() : events_.takeFirst();
    }

private:
    void Push(const QString& e)
    {
        std::lock_guard lock(mutex_);
        events_ << e;
        changed_.notify_all();
    }
    std::mutex mutex_;
    std::condition_variable changed_;
    QStringList events_;
};

class DebugSession : public ::testing::Test {
protected:
    void SetUp() override
    {
        QUV_SKIP_WITHOUT_TOOL("luac5.4");
        server_ = devicetest::StartPrivateBridge();
        if (!server_)
            GTEST_SKIP() << "adb is not installed";
        ASSERT_TRUE(devicetest::UseOwnDebugPorts());
        quvtest::MessageBoxRecorder::Instance().Clear();
        // a.t holds a function that b.t calls; scripts merge in name order, main.t last.
        project_.Source(QStringLiteral("a.t"), "function add(x, y)\n  local s = x + y\n  return s\nend\n");
        project_.Source(QStringLiteral("b.t"), "local names = {\"one\", \"two\", \"three\"}\r\nlocal count = 7\r\n"
                                               "local total = add(count, 5)\r\ntraceprint(\"total\", total)\r\n");
        project_.Source(QStringLiteral("main.t"), "sleep(1)\n");
        SetDebugChannelHooks({[](const QString& serial, int port) { return TheDebugChannel().Open(serial, port); },
                              [] { TheDebugChannel().Close(); }});
        TheDebugChannel().SetSink(events_.Sink());
    }
    void TearDown() override
    {
        TheDebugChannel().Close();
        SetDebugChannelHooks({});
        phone_.reset();
        server_.reset();
    }

    void StartPhone()
    {
        phone_ = std::make_unique<SimPhone>(QStringList{QStringLiteral("--package"), QStringLiteral("com.quv.app=1.0"),
                                                        QStringLiteral("--runtime-running"), QStringLiteral("--source-dir"),
                                                        project_.f.sourceDir});
        ASSERT_TRUE(phone_->Ready());
        ASSERT_TRUE(server_->Run({QStringLiteral("connect"), phone_->Serial()}).contains(QStringLiteral("connected to")));
        SetCurrentDevice(phone_->Serial());
        ASSERT_TRUE(ForwardAppPorts());
    }
    void CompileAndStart(const std::vector<BreakpointEntry>& breakpoints)
    {
        quvtest::RowRecorder rows;
        ProjectCompiler compiler(project_.f, rows.Reporter(), CompileLineMap());
        ASSERT_TRUE(compiler.CompileProject()) << rows.Texts().join(u'\n').toStdString();
        ASSERT_TRUE(BuildResourcePackage(project_.f, rows.Reporter()));
        ASSERT_TRUE(StartDeviceDebug(phone_->Serial()));
        ASSERT_TRUE(TheDebugChannel().SendFile(project_.f.buildDir + QStringLiteral("/tap.rc")));
        ASSERT_TRUE(TheDebugChannel().SendBreakpoints(breakpoints));
    }
    QString Script(const char* name) const { return project_.f.sourceDir + u'/' + QString::fromLatin1(name); }

    std::unique_ptr<PrivateBridgeServer> server_;
    std::unique_ptr<SimPhone> phone_;
    quvtest::ProjectFixture project_{QStringLiteral("Demo")};
    Events events_;
};

} // namespace

TEST_F(DebugSession, StopsAtABreakpointStepsIntoTheOtherFileAndOver)
{
    StartPhone();
    CompileAndStart({{Script("b.t").toLower(), 3}});
    ASSERT_TRUE(TheDebugChannel().SendCommand(kDebugMsgRun));

    const QString a = Script("a.t"), b = Script("b.t");
    // The merged source's first line prints the run marker.
    EXPECT_EQ(events_.Next(), QStringLiteral("text ") + CompileLineMap().Marker());
    EXPECT_EQ(events_.Next(), QStringLiteral("paused 3 ") + b);
    EXPECT_EQ(events_.Next(), QStringLiteral("vars 3 %1 names=数组:one,two,three count=int:7").arg(b));
    // Into add() in a.t: its first line, with its arguments.
    ASSERT_TRUE(TheDebugChannel().SendCommand(kDebugMsgStepInto));
    EXPECT_EQ(events_.Next(), QStringLiteral("paused 2 ") + a);
    EXPECT_EQ(events_.Next(), QStringLiteral("vars 2 %1 x=int:7 y=int:5").arg(a));
    ASSERT_TRUE(TheDebugChannel().SendCommand(kDebugMsgStepOver));
    EXPECT_EQ(events_.Next(), QStringLiteral("paused 3 ") + a);
    EXPECT_EQ(events_.Next(), QStringLiteral("vars 3 %1 x=int:7 y=int:5 s=int:12").arg(a));
    // Over the rest of add(): back in b.t, the call's line is done; the script's text follows.
    ASSERT_TRUE(TheDebugChannel().SendCommand(kDebugMsgStepOver));
    EXPECT_EQ(events_.Next(), QStringLiteral("paused 4 ") + b);
    EXPECT_EQ(events_.Next().section(u' ', 0, 2), QStringLiteral("vars 4 ") + b);
    // A breakpoint table replaced while paused: the run goes on to the end without stopping.
    ASSERT_TRUE(TheDebugChannel().SendBreakpoints({}));
    ASSERT_TRUE(TheDebugChannel().SendCommand(kDebugMsgRun));
    EXPECT_EQ(events_.Next(), QStringLiteral("text total\t12"));
    EXPECT_TRUE(phone_->WaitForJournal(QStringLiteral("debug script ended")));
    EXPECT_TRUE(StopDeviceDebug());
    EXPECT_FALSE(TheDebugChannel().IsOpen());
}

TEST_F(DebugSession, EndCommandAbortsAPausedScript)
{
    StartPhone();
    CompileAndStart({{Script("a.t").toLower(), 2}});
    ASSERT_TRUE(TheDebugChannel().SendCommand(kDebugMsgRun));
    EXPECT_EQ(events_.Next(), QStringLiteral("text ") + CompileLineMap().Marker());
    EXPECT_EQ(events_.Next(), QStringLiteral("paused 2 ") + Script("a.t"));
    EXPECT_TRUE(StopDeviceDebug());
    EXPECT_TRUE(phone_->WaitForJournal(QStringLiteral("debug script ended")));
}

TEST_F(DebugSession, RuntimeErrorIsReportedAtTheScriptLine)
{
    project_.Source(QStringLiteral("c.t"), "local n = 1\nnosuch(n)\n");
    StartPhone();
    std::mutex mutex;
    QStringList rows;
    CAdbLogcat reader(CompileLineMap(), [&](const QString& text, bool link) {
        std::lock_guard lock(mutex);
        rows << (link ? QStringLiteral("L ") : QStringLiteral("U ")) + text;
    });
    ASSERT_TRUE(reader.Start());
    CompileAndStart({});
    ASSERT_TRUE(reader.EnableAndWaitStarted(10000));
    ASSERT_TRUE(TheDebugChannel().SendCommand(kDebugMsgRun));
    ASSERT_TRUE(quvtest::WaitUntil([&] {
        std::lock_guard lock(mutex);
        return !rows.isEmpty();
    }, quvtest::kWorkLimitMs));
    std::lock_guard lock(mutex);
    EXPECT_EQ(rows.first(), QStringLiteral("L LUA_ERRRUN failed = %1:2:attempt to call a nil value (global 'nosuch')").arg(Script("c.t")));
}

// A local whose __tostring raises while the script is paused: the phone still sends the
// variables (that one with the error's text) and the run goes on to its end.
TEST_F(DebugSession, AVariableThatCannotBeShownDoesNotBreakThePause)
{
    project_.Source(QStringLiteral("c.t"), "local bad = setmetatable({}, {__tostring = function() error('no text') end})\n"
                                           "local n = 2\nn = n + 1\n");
    StartPhone();
    CompileAndStart({{Script("c.t").toLower(), 3}});
    ASSERT_TRUE(TheDebugChannel().SendCommand(kDebugMsgRun));
    EXPECT_EQ(events_.Next(), QStringLiteral("text ") + CompileLineMap().Marker());
    EXPECT_EQ(events_.Next(), QStringLiteral("text total\t12")); // b.t runs before c.t
    EXPECT_EQ(events_.Next(), QStringLiteral("paused 3 ") + Script("c.t"));
    const QString vars = events_.Next();
    EXPECT_TRUE(vars.startsWith(QStringLiteral("vars 3 ") + Script("c.t"))) << vars.toStdString();
    EXPECT_TRUE(vars.contains(QStringLiteral(" bad=table:<error: "))) << vars.toStdString();
    EXPECT_TRUE(vars.contains(QStringLiteral("no text"))) << vars.toStdString();
    EXPECT_TRUE(vars.endsWith(QStringLiteral(" n=int:2"))) << vars.toStdString();
    ASSERT_TRUE(TheDebugChannel().SendCommand(kDebugMsgRun));
    EXPECT_TRUE(phone_->WaitForJournal(QStringLiteral("debug script ended")));
    EXPECT_TRUE(StopDeviceDebug());
}
