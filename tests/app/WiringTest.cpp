// The program's own wiring (the calls main makes), joined to a real frame: every service entry and
// hook has one owner, and every command of the ribbon and its menus is enabled only when something
// is there to do its work.
#include "WiredFrameFixture.h"
#include "app/AppWiring.h"
#include "core/AppGlobals.h"
#include "core/CommandIds.h"
#include "core/CommandTarget.h"
#include "core/MainFrame.h"
#include "core/QDApp.h"
#include "core/RibbonBar.h"
#include "core/SetOnce.h"
#include "core/Settings.h"
#include "device/DeviceGlobals.h"
#include "imagetools/ImageAssistantDlg.h"
#include "imagetools/ImageToolsWiring.h"

#include <QAction>
#include <QMenu>
#include <QTest>
#include <gtest/gtest.h>
#include <map>
#include <memory>

using namespace quvtest;

namespace {

class WiringTest : public WiredFrameTest {
protected:
    void TearDown() override
    {
        WiredFrameTest::TearDown();
        g_bDeviceAppAlive = false;
    }

    // Every command id the ribbon, its menus, the recent-file list and the key table carry, with
    // one of its texts.
    std::map<int, QString> Commands()
    {
        std::map<int, QString> ids;
        for (QAction* a : frame->Ribbon()->AllActions())
            ids[a->data().toInt()] = a->text();
        for (QAction* a : frame->actions())
            if (a->objectName().startsWith(QStringLiteral("accel_")))
                ids.emplace(a->data().toInt(), a->objectName());
        // The recent-file menu fills itself when it opens.
        QMenu* recent = frame->Ribbon()->RecentFilesMenu();
        emit recent->aboutToShow();
        for (QAction* a : recent->actions())
            ids.emplace(a->data().toInt(), a->text());
        return ids;
    }

};

// Whether the active document decides the command (the editors' own commands).
bool DocumentDecides(CMainFrame& frame, int id)
{
    auto* target = dynamic_cast<ICommandTarget*>(frame.ActiveDocumentWindow());
    return target && target->CommandEnabled(id).has_value();
}

// Enabled means that something runs: a handler of the frame's table or the active document.
void ExpectEnabledOnlyWithAHandler(CMainFrame& frame, const std::map<int, QString>& commands)
{
    for (const auto& [id, text] : commands)
        if (frame.IsCommandEnabled(id))
            EXPECT_TRUE(frame.HasCommandHandler(id) || DocumentDecides(frame, id))
                << id << " " << text.toStdString() << " is enabled with nothing to run";
}

TEST_F(WiringTest, EveryCommandIsEnabledOnlyWhenItsServiceIsThere)
{
    ExpectEnabledOnlyWithAHandler(*frame, Commands());

    // Everything the enabling rules ask for: an open project (and its start script in an editor),
    // the device runtime answering, a paused debug session, a recent project.
    const QString file = WriteDemoProject("count = 1\r\n");
    ASSERT_TRUE(frame->Services().openProject(file)) << MessageBoxRecorder::Instance().Texts().join("|").toStdString();
    frame->Services().addRecentProject(file);
    g_bDeviceAppAlive = true;
    frame->m_bDebugging = true;
    frame->m_bPaused = true;
    const std::map<int, QString> commands = Commands();
    ExpectEnabledOnlyWithAHandler(*frame, commands);

    // The commands the editor does not decide: Live ones work now, the others wait for services
    // that are not built yet and are shown disabled. A command that joins the ribbon or comes
    // alive gets its row here.
    enum State { Live, Greyed };
    const std::map<int, State> expected = {
        {ID_VIEW_PROJFILE, Live},      {ID_VIEW_CLASSVIEW, Live},       {ID_VIEW_PROPERTIESWND, Live},
        {ID_VIEW_OUTPUTWND, Live},     {ID_VIEW_DECFUNWNDS, Live},      {ID_VIEW_STATUS_BAR, Live},
        {ID_VIEW_APPLOOK_OFF_2007_BLUE, Live}, {ID_VIEW_APPLOOK_OFF_2007_BLACK, Live},
        {ID_VIEW_APPLOOK_OFF_2007_SILVER, Live}, {ID_VIEW_APPLOOK_OFF_2007_AQUA, Live},
        {ID_VIEW_APPLOOK_WINDOWS_7, Live},
        {ID_FILE_NEW, Live},           {ID_FILE_OPEN, Live},            {ID_FILE_SAVE, Live},
        {ID_FILE_CLOSE, Live},         {ID_APP_EXIT, Live},             {ID_FILE_MRU_FILE1, Live},
        {ID_NEXT_PANE, Live},          {ID_PREV_PANE, Live},
        {ID_QD_COMPILE, Live},         {ID_QD_CLEAR, Live},             {ID_QD_OPENBUILD, Live},
        {ID_QD_DEBUGRUN, Live},        {ID_QD_DEBUGSTOP, Live},         {ID_QD_DEBUGPRO, Live},
        {ID_QD_DEBUGSTEP, Live},
        {ID_DEVICES_MANAGE, Live},     {ID_BTN_DISCONNECT, Live},       {ID_RESETADBSERVER, Live},
        {ID_BTN_USERLOGIN, Live},      {ID_BTN_BBY, Live},              {ID_BTN_ABOUT, Live},
        {IDC_BTN_MEMSEARCH, Live},     {IDC_BTN_MEMCHANGE, Live},       {IDC_BTN_MEMVIEW, Live},
        {ID_QD_BUILD, Live},           {ID_QD_APP_SETUP, Live},         {ID_BUTTON_QDSETTING, Live},
        {ID_ASSISTANT, Live},          {ID_BTN_PLUGIN, Live},           {ID_WIFI_MANAGER, Live},
        {ID_BTN_GETAPPINFO, Live},     {ID_QD_REAL_BAK, Live},          {ID_QD_BAKMANAGER, Live},
        {ID_BTN_INSTALLQDAPK, Live},   {ID_QD_OPENSTARTVIEW, Live},   {ID_APP_ABOUT, Greyed},
        {ID_FILE_PRINT_DIRECT, Greyed},
        // The script editor leaves the find command to the frame, whose find dialog serves it.
        {ID_EDIT_FIND, Live},
    };
    for (const auto& [id, text] : commands) {
        if (DocumentDecides(*frame, id))
            continue;
        const auto row = expected.find(id);
        if (row == expected.end()) {
            ADD_FAILURE() << id << " " << text.toStdString() << " has no row";
            continue;
        }
        EXPECT_EQ(frame->IsCommandEnabled(id), row->second == Live) << id << " " << text.toStdString();
    }
    // The ribbon shows the same: a disabled command's buttons are greyed.
    frame->UpdateCommandUi();
    for (QAction* a : frame->Ribbon()->AllActions())
        EXPECT_EQ(a->isEnabled(), frame->IsCommandEnabled(a->data().toInt())) << a->text().toStdString();
}

// Every entry has one owner: wiring the program a second time over the same entries, or adding
// the subsystems to a frame twice, stops at the first entry that is already set.
TEST_F(WiringTest, SettingAnEntryTwiceFails)
{
    EXPECT_THROW(WireApplication(services, hooks), EntrySetTwice);
    EXPECT_THROW(hooks.frameCreated(frame.get()), EntrySetTwice);
}

} // namespace

// The image assistant is made hidden at start-up, takes its title with the main window's and is
// shown by 图色助手 once the author is logged in.
TEST_F(WiringTest, TheImageAssistantIsMadeHiddenAndTitledWithTheMainWindow)
{
    hooks.createToolWindows();
    CMyImageAssistantDlg* assistant = ImageAssistant();
    ASSERT_NE(assistant, nullptr);
    EXPECT_FALSE(assistant->isVisible());
    ASSERT_TRUE(frame->Services().openProject(WriteDemoProject("count = 1\r\n")));
    frame->Services().updateMainTitle(QStringLiteral("s1"));
    EXPECT_EQ(assistant->windowTitle(), QStringLiteral("图色助手 - 已连接设备"));
    frame->Services().updateMainTitle(QString());
    EXPECT_EQ(assistant->windowTitle(), QStringLiteral("图色助手 - 未连接设备"));
    frame->Services().showImageAssistant();
    EXPECT_TRUE(assistant->isVisible());
    hooks.destroyToolWindows();
    EXPECT_EQ(ImageAssistant(), nullptr);
}
