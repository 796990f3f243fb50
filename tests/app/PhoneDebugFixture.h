// The main window as the program wires it, with the simulated web services and a simulated phone
// reached through the real debug bridge (on a private server), for debug sessions on the phone.
#pragma once

#include "OnlineTestSupport.h"
#include "QuvTest.h"
#include "SimPhone.h"
#include "WiredFrameFixture.h"
#include "core/ProjectState.h"
#include "device/DebugChannel.h"
#include "device/DeviceGlobals.h"

#include <gtest/gtest.h>
#include <memory>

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
        g_nDebugPortFirst = devicetest::FreePort();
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

    std::unique_ptr<websim::WebSim> web_;
    std::unique_ptr<devicetest::PrivateBridgeServer> bridge_;
    std::unique_ptr<devicetest::SimPhone> phone_;
};
