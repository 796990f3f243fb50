// The main window as the program wires it, with the simulated web services and a simulated phone
// reached through the real debug bridge (on a private server), for debug sessions on the phone.
#pragma once

#include "ModalDriver.h"
#include "OnlineTestSupport.h"
#include "QuvTest.h"
#include "SimPhone.h"
#include "WiredFrameFixture.h"
#include "core/ProjectState.h"
#include "device/AdbRunner.h"
#include "device/DebugChannel.h"
#include "device/DeviceGlobals.h"
#include "device/MyDevicesListDlg.h"
#include "editor/DocManager.h"
#include "editor/QDView.h"
#include "editor/ScintillaWnd.h"

#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>
#include <algorithm>
#include <condition_variable>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <utility>

// Holds the bridge calls whose arguments hold every one of `args` (in any place) on the thread that
// makes them, until Release or until that thread is stopped; with `firstOnly` only the first such
// call. With `madeFirst` the bridge has made the call before the hold, and its answer is lost when
// the stop ends the hold (an answer cut short); else the bridge makes it after the hold. Every
// other call goes to the real bridge.
class HeldBridgeCall {
public:
    HeldBridgeCall(QStringList args, bool madeFirst, bool firstOnly = false) : state_(std::make_shared<State>())
    {
        // A call still held when this goes keeps the state it waits on.
        SetAdbExecutor([s = state_, args = std::move(args), madeFirst, firstOnly](const QStringList& a, int limit, int timeoutMs,
                                                                                  bool capture) -> BridgeAnswer {
            const bool matches = std::all_of(args.cbegin(), args.cend(), [&a](const QString& arg) { return a.contains(arg); });
            bool first = false;
            if (matches) {
                std::lock_guard lock(s->mutex);
                first = !std::exchange(s->matched, true);
            }
            if (!matches || (firstOnly && !first))
                return RunBridgeProcess(GetAdbPath(), a, limit, timeoutMs, capture);
            BridgeAnswer answer;
            if (madeFirst)
                answer = RunBridgeProcess(GetAdbPath(), a, limit, timeoutMs, capture);
            {
                std::unique_lock lock(s->mutex);
                s->held = true;
                s->changed.notify_all();
                s->changed.wait(lock, CurrentStopToken(), [&s] { return s->released; });
            }
            if (!madeFirst)
                return RunBridgeProcess(GetAdbPath(), a, limit, timeoutMs, capture);
            return CurrentStopToken().stop_requested() ? BridgeAnswer(QByteArray(), false) : answer;
        });
    }
    ~HeldBridgeCall()
    {
        Release();
        SetAdbExecutor({});
    }
    // Whether a call is held by now, waiting up to ms for one.
    bool WaitHeld(int ms)
    {
        return quvtest::WaitUntil([this] {
            std::lock_guard lock(state_->mutex);
            return state_->held;
        }, ms);
    }
    void Release()
    {
        {
            std::lock_guard lock(state_->mutex);
            state_->released = true;
        }
        state_->changed.notify_all();
    }

private:
    struct State {
        std::mutex mutex;
        std::condition_variable_any changed;
        bool held = false;
        bool released = false;
        bool matched = false; // a call has matched
    };
    const std::shared_ptr<State> state_;
};

class PhoneDebugTest : public WiredFrameTest {
protected:
    void SetUp() override
    {
        QUV_SKIP_WITHOUT_TOOL("adb");
        QUV_SKIP_WITHOUT_TOOL("luac5.4");
        WiredFrameTest::SetUp();
        if (HasFatalFailure())
            return;
        web_ = onlinetest::StartSim();
        ASSERT_TRUE(web_);
        // The server's debug runtime is older than the phone's: no update is offered.
        web_->SetVersion("5", {"1.0.0", "", "dQuvApp.apk", ""});
        bridge_ = devicetest::StartPrivateBridge();
        ASSERT_TRUE(bridge_);
        ASSERT_TRUE(devicetest::UseOwnDebugPorts());
        g_bDeviceAppAlive = false;
    }

    void TearDown() override
    {
        // What the program's end stops: the log reader and the debug channel.
        if (hooks.stopLogReader)
            hooks.stopLogReader();
        TheDebugChannel().Close();
        WiredFrameTest::TearDown();
        phone_.reset();
        bridge_.reset();
        g_bDeviceAppAlive = false;
    }

    // Starts the phone with QUV's runtime installed and running, and more options, and connects the
    // bridge to it.
    void StartPhone(const QStringList& options = {})
    {
        phone_ = std::make_unique<devicetest::SimPhone>(QStringList{"--package", "com.quv.app=1.2.0", "--runtime-running"} + options);
        ASSERT_TRUE(phone_->Ready());
        ASSERT_TRUE(bridge_->Run({"connect", phone_->Serial()}).contains("connected to"));
    }

    // F9 on a line (1-based) of a script, after a click on that line as a user sets the caret.
    void ToggleBreakpoint(const QString& script, int line)
    {
        using Sci = QsciScintillaBase;
        ASSERT_TRUE(frame->Services().openScriptFile(script));
        auto* view = qobject_cast<CQDView*>(CDocManager::Instance()->FindView(script, DocumentKind::Script));
        ASSERT_TRUE(view);
        CScintillaWnd* e = view->Editor();
        const long at = static_cast<long>(e->Call(Sci::SCI_POSITIONFROMLINE, static_cast<unsigned long>(line - 1)));
        const int x = static_cast<int>(e->Call(Sci::SCI_POINTXFROMPOSITION, 0, at)) + 2;
        const int y = static_cast<int>(e->Call(Sci::SCI_POINTYFROMPOSITION, 0, at));
        const int height = static_cast<int>(e->Call(Sci::SCI_TEXTHEIGHT, 0));
        QTest::mouseClick(e->viewport(), Qt::LeftButton, {}, QPoint(x, y + height / 2));
        KeyToFocus(Qt::Key_F9);
    }

    // USB设备管理: the row of `serial` chosen with 连接, or with a double-click.
    void Pick(const QString& serial, bool doubleClick)
    {
        ModalDriver driver;
        driver.On<CMyDevicesListDlg>([serial, doubleClick](CMyDevicesListDlg* dlg) {
            QTreeWidget* list = dlg->List();
            const QList<QTreeWidgetItem*> rows = list->findItems(serial, Qt::MatchExactly, 1);
            ASSERT_EQ(rows.size(), 1) << serial.toStdString();
            const QPoint at = list->visualItemRect(rows.first()).center();
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
            if (doubleClick)
                QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
            else
                QTest::mouseClick(dlg->findChild<QPushButton*>(QStringLiteral("1072")), Qt::LeftButton);
        });
        ClickRibbon(ID_DEVICES_MANAGE);
        // The picker opens once the command has returned.
        ASSERT_TRUE(quvtest::WaitUntil([&] { return !driver.Seen().isEmpty() && !QApplication::activeModalWidget(); }, kPickLimitMs));
        EXPECT_EQ(driver.Seen(), QStringList{"CMyDevicesListDlg"});
    }

    // The bridge's forwards ("SERIAL tcp:L tcp:D") from a PC port of the debug sessions' range.
    QStringList DebugRangeForwards() const
    {
        QStringList inRange;
        const QStringList lines = bridge_->Run({QStringLiteral("forward"), QStringLiteral("--list")}).split(u'\n', Qt::SkipEmptyParts);
        for (const QString& line : lines) {
            const QStringList f = line.simplified().split(u' ');
            if (f.size() != 3 || !f[1].startsWith(QStringLiteral("tcp:")))
                continue;
            const int port = f[1].mid(4).toInt();
            if (port >= g_nDebugPortFirst && port < g_nDebugPortFirst + g_nDebugPortCount)
                inRange << line.simplified();
        }
        return inRange;
    }

    static constexpr int kPickLimitMs = quvtest::kWorkLimitMs;

    std::unique_ptr<websim::WebSim> web_;
    std::unique_ptr<devicetest::PrivateBridgeServer> bridge_;
    std::unique_ptr<devicetest::SimPhone> phone_;
};
