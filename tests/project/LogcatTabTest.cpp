#include "ProjectTestSupport.h"
#include "core/CommandIds.h"
#include "project/OutputWnd.h"
#include "tests/core/WaitFor.h"
#include "tests/device/SimPhone.h"

#include <QStandardPaths>
#include <gtest/gtest.h>

using devicetest::PrivateBridgeServer;
using devicetest::SimPhone;
using namespace quvtest;


// The LogCat tab runs the configured bridge against a phone: the DEBUG lines arrive whole, the
// stop command ends the reader; the clear command empties the list and the phone's log.
TEST(LogcatTabTest, ReadsStopsAndClearsThroughTheBridge)
{
    QUV_SKIP_WITHOUT_TOOL("adb");
    const QString adb = QStandardPaths::findExecutable("adb");
    PrivateBridgeServer server;
    SimPhone phone({"--log", "DEBUG:你好", "--log", "OTHER:skipped", "--log", "DEBUG:LUA_ERRRUN failed = a.t:3:x"});
    ASSERT_TRUE(phone.Ready());
    ASSERT_TRUE(server.Run({"connect", phone.Serial()}).contains("connected to"));

    COutputWnd::Hooks hooks;
    hooks.adbProgram = [adb] { return adb; };
    COutputWnd pane(hooks);
    CQDListCtrl* list = pane.LogcatList();
    pane.ActivateTab(COutputWnd::kLogcatTab);
    EXPECT_FALSE(pane.IsCommandEnabled(ID_LOGCAT_STOP));
    pane.OnCommand(ID_LOGCAT_START);
    EXPECT_FALSE(pane.IsCommandEnabled(ID_LOGCAT_START));
    pane.OnCommand(ID_LOGCAT_START); // a second start does nothing
    ASSERT_TRUE(WaitFor([&] { return ListRows(list).size() >= 4; }, kWorkLimitMs)) << ListRows(list).join('\n').toStdString();
    EXPECT_EQ(ListRows(list), (QStringList{"开启LogCat日志功能...", "--------- beginning of main", "D/DEBUG   ( 4242): 你好",
                                       "D/DEBUG   ( 4242): LUA_ERRRUN failed = a.t:3:x"}));
    pane.OnCommand(ID_LOGCAT_STOP);
    EXPECT_TRUE(pane.IsCommandEnabled(ID_LOGCAT_START));
    EXPECT_EQ(ListRows(list).last(), "关闭LogCat日志功能...");

    pane.OnCommand(ID_LOGCAT_CLEAR);
    EXPECT_EQ(list->count(), 0);
    // The phone's log is emptied through the bridge too.
    EXPECT_TRUE(phone.WaitForJournal("logcat -c"));
}
