#include "FrameFixture.h"
#include "WaitFor.h"

#include "core/AppProfile.h"
#include "core/CommandTarget.h"
#include "core/DebugBlock.h"
#include "core/SetOnce.h"

#include <QDockWidget>
#include <QFile>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QListWidget>
#include <QMimeData>
#include <QPushButton>
#include <QTimer>
#include <QProgressBar>
#include <QSettings>
#include <QStandardPaths>
#include <QScrollArea>
#include <QScrollBar>
#include <QMenu>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QTabBar>
#include <QTextEdit>
#include <QToolButton>
#include <QImage>
#include <functional>
#include <vector>
#include <unistd.h>

TEST_F(FrameTest, OpensWithItsPanesRibbonAndStatusPanes)
{
    struct Pane {
        int id;
        const char* title;
        Qt::DockWidgetArea area;
    };
    for (const Pane& p : {Pane{ID_VIEW_OUTPUTWND, "输出框", Qt::BottomDockWidgetArea},
                          Pane{ID_VIEW_DECFUNWNDS, "功能描述", Qt::BottomDockWidgetArea},
                          Pane{ID_VIEW_PROPERTIESWND, "属性", Qt::RightDockWidgetArea},
                          Pane{ID_VIEW_PROJFILE, "项目管理", Qt::LeftDockWidgetArea},
                          Pane{ID_VIEW_CLASSVIEW, "QUV库", Qt::LeftDockWidgetArea}}) {
        QDockWidget* d = frame->Pane(p.id);
        ASSERT_NE(d, nullptr) << p.id;
        EXPECT_EQ(d->windowTitle(), QString::fromUtf8(p.title));
        EXPECT_EQ(frame->dockWidgetArea(d), p.area) << p.id;
    }
    // Tab groups: the API library is the active tab on the left, the output pane at the bottom.
    EXPECT_TRUE(frame->tabifiedDockWidgets(frame->Pane(ID_VIEW_PROJFILE)).contains(frame->Pane(ID_VIEW_CLASSVIEW)));
    EXPECT_TRUE(frame->tabifiedDockWidgets(frame->Pane(ID_VIEW_OUTPUTWND)).contains(frame->Pane(ID_VIEW_DECFUNWNDS)));
    // Behind its tab a pane keeps its state but shows nothing.
    const auto showing = [&](int id) { return !frame->Pane(id)->visibleRegion().isEmpty(); };
    EXPECT_TRUE(showing(ID_VIEW_CLASSVIEW));
    EXPECT_FALSE(showing(ID_VIEW_PROJFILE));
    EXPECT_TRUE(showing(ID_VIEW_OUTPUTWND));
    EXPECT_FALSE(showing(ID_VIEW_DECFUNWNDS));
    EXPECT_TRUE(showing(ID_VIEW_PROPERTIESWND));

    EXPECT_EQ(frame->Ribbon()->CategoryNames(), (QStringList{"文件", "安卓"}));
    EXPECT_EQ(frame->Ribbon()->PanelNames(), (QStringList{"视图", "调试", "生成", "编辑", "高级", "内存工具", "工具箱",
                                                         "连接管理", "备份", "选项", "开发教学", "关于"}));
    EXPECT_EQ(frame->Ribbon()->PanelCommandTexts("调试"),
              (QStringList{"运行", "单步", "过程", "停止", "新建/删除断点", "删除所有断点"}));
    EXPECT_EQ(frame->Ribbon()->ElementText(ID_BTN_USERLOGIN), QStringLiteral("注册\\登录"));

    for (int id : {ID_STATUSBAR_PANE1, ID_STATUSBAR_PANE2, ID_STATUSBAR_FILESIZE, ID_STATUSBAR_LINK})
        ASSERT_NE(frame->StatusPane(id), nullptr) << id;
    EXPECT_EQ(frame->StatusPane(ID_STATUSBAR_LINK)->text(), QStringLiteral("__Vantor官网___"));
    EXPECT_EQ(frame->ProgressBar(), nullptr);
    EXPECT_EQ(frame->windowTitle(), QStringLiteral("QUV 2.1.1 "));
    EXPECT_EQ(frame->MdiArea()->viewMode(), QMdiArea::TabbedView);
}

namespace {
// The command texts of a menu and its submenus, in order.
QStringList MenuTexts(const QMenu* menu)
{
    QStringList texts;
    for (QAction* a : menu->actions()) {
        if (a->isSeparator())
            continue;
        if (a->menu())
            texts << MenuTexts(a->menu());
        else
            texts << a->text();
    }
    return texts;
}
} // namespace

// In a 1366-pixel window every ribbon panel is in sight without scrolling: whole, or collapsed to
// one button whose menu holds its commands. A wide window shows every panel whole. A panel of
// large buttons does not repeat its caption under a button that already says it.
TEST_F(FrameTest, RibbonPanelsAreInSightAt1366Pixels)
{
    CRibbonBar* ribbon = frame->Ribbon();
    auto* scroll = ribbon->findChild<QScrollArea*>(QStringLiteral("categoryScroll"));
    ASSERT_NE(scroll, nullptr);
    for (int width : {1366, 2600}) {
        SCOPED_TRACE(width);
        frame->resize(width, 768);
        QApplication::processEvents();
        ASSERT_LE(frame->width(), width);
        EXPECT_EQ(scroll->horizontalScrollBar()->maximum(), 0);
        int collapsed = 0;
        for (const QString& name : ribbon->PanelNames()) {
            SCOPED_TRACE(name.toStdString());
            const bool folded = ribbon->PanelCollapsed(name);
            collapsed += folded;
            QWidget* shown = folded ? static_cast<QWidget*>(ribbon->CollapsedPanelButton(name))
                                    : ribbon->findChild<QWidget*>(QStringLiteral("panel_") + name);
            ASSERT_NE(shown, nullptr);
            ASSERT_TRUE(shown->isVisible());
            EXPECT_TRUE(ribbon->rect().contains(QRect(shown->mapTo(ribbon, QPoint()), shown->size())));
            if (folded)
                EXPECT_EQ(MenuTexts(ribbon->CollapsedPanelButton(name)->menu()), ribbon->PanelCommandTexts(name));
        }
        if (width > 2000)
            EXPECT_EQ(collapsed, 0);
    }
    const struct {
        const char* panel;
        bool caption;
    } captions[] = {{"选项", false}, {"关于", false}, {"备份", true}, {"开发教学", true}, {"调试", true}};
    for (const auto& c : captions) {
        QWidget* panel = ribbon->findChild<QWidget*>(QStringLiteral("panel_") + QString::fromUtf8(c.panel));
        ASSERT_NE(panel, nullptr) << c.panel;
        bool found = false;
        for (QLabel* label : panel->findChildren<QLabel*>())
            found = found || label->text() == QString::fromUtf8(c.panel);
        EXPECT_EQ(found, c.caption) << c.panel;
    }
}

TEST_F(FrameTest, StatusServicesFormatTheirPanes)
{
    frame->SetCaretPosText(12, 5);
    EXPECT_EQ(frame->StatusPane(ID_STATUSBAR_PANE2)->text(), QStringLiteral("行: 12   列: 5"));
    EXPECT_EQ(frame->StatusPane(ID_STATUSBAR_PANE2)->toolTip(), QStringLiteral("光标所在位置"));
    frame->SetFileSizeText(2048);
    EXPECT_EQ(frame->StatusPane(ID_STATUSBAR_FILESIZE)->text(), QStringLiteral("文件大小: 2048"));
    frame->SetStatusText("编译中", "tip");
    EXPECT_EQ(frame->StatusPane(ID_STATUSBAR_PANE1)->text(), QStringLiteral("编译中"));

    frame->SetProgressPos(40); // no progress element: nothing happens
    EXPECT_EQ(frame->ProgressBar(), nullptr);
    frame->ShowProgressBar(true);
    ASSERT_NE(frame->ProgressBar(), nullptr);
    EXPECT_EQ(frame->ProgressBar()->maximum(), 100);
    EXPECT_EQ(frame->ProgressBar()->size(), QSize(160, 22));
    frame->ShowProgressBar(false);
    EXPECT_EQ(frame->ProgressBar(), nullptr);
}

// The status bar draws one text at a time and raises no toolkit warning: a command's prompt takes
// the status pane's place while the pointer rests on the command, and the progress element goes
// in front of the permanent panes.
TEST_F(FrameTest, StatusBarShowsOneTextAndWarnsOfNothing)
{
    quvtest::ToolkitWarnings warnings;
    frame->SetStatusText("就绪", QString());
    QStatusTipEvent hover(QStringLiteral("启动项目调试"));
    QApplication::sendEvent(frame.get(), &hover);
    EXPECT_EQ(frame->statusBar()->currentMessage(), QString());
    EXPECT_EQ(frame->StatusPane(ID_STATUSBAR_PANE1)->text(), QStringLiteral("启动项目调试"));
    QStatusTipEvent leave{QString()};
    QApplication::sendEvent(frame.get(), &leave);
    EXPECT_EQ(frame->StatusPane(ID_STATUSBAR_PANE1)->text(), QStringLiteral("就绪"));

    frame->ShowProgressBar(true);
    ASSERT_NE(frame->ProgressBar(), nullptr);
    QApplication::processEvents();
    EXPECT_LT(frame->ProgressBar()->mapTo(frame.get(), QPoint()).x(),
              frame->StatusPane(ID_STATUSBAR_PANE2)->mapTo(frame.get(), QPoint()).x());
    frame->ShowProgressBar(false);
    EXPECT_TRUE(warnings.Texts().isEmpty()) << warnings.Texts().join('\n').toStdString();
}

TEST_F(FrameTest, ClickingTheStatusPanesSendsTheirCommands)
{
    scriptOpen = true;
    QTest::mouseClick(frame->StatusPane(ID_STATUSBAR_PANE2), Qt::LeftButton);
    EXPECT_EQ(calls, QStringList{"gotoLine"});
    QTest::mouseClick(frame->StatusPane(ID_STATUSBAR_LINK), Qt::LeftButton);
    ASSERT_EQ(openedUrls.size(), 1);
    EXPECT_EQ(openedUrls[0].toString(), MakerSiteUrl());

    // Without a script document the go-to-line command is disabled.
    scriptOpen = false;
    calls.clear();
    QTest::mouseClick(frame->StatusPane(ID_STATUSBAR_PANE2), Qt::LeftButton);
    EXPECT_TRUE(calls.isEmpty());
}

// Every command whose enabling rule depends on program state: the rule under each state.
TEST_F(FrameTest, EnablingRulesFollowProgramState)
{
    enum Rule { Always, Project, Build, Step, Debugging, AliveOrSelected, AliveAndOpened, Opened };
    const struct {
        int id;
        Rule rule;
    } table[] = {
        {ID_QD_COMPILE, Build},      {ID_QD_BUILD, Build},        {ID_QD_CLEAR, Build},
        {ID_QD_DEBUGRUN, Build},     {ID_QD_APP_SETUP, Build},    {ID_QD_DEBUGPRO, Step},
        {ID_QD_DEBUGSTEP, Step},     {ID_QD_DEBUGSTOP, Debugging}, {ID_QD_OPENBUILD, Project},
        {ID_QD_DEBUGMODE, Project},  {ID_QD_REAL_BAK, Project},   {ID_QD_SAVEPROJECT, AliveAndOpened},
        {ID_BTN_DISCONNECT, AliveOrSelected}, {ID_BTN_PLUGIN, Opened},     {ID_RESETADBSERVER, Always},
        {ID_ASSISTANT, Always},      {ID_BUTTON_QDSETTING, Always}, {ID_STATUSBAR_PANE1, Always},
        {ID_STATUSBAR_FILESIZE, Always},
    };
    // Give the commands owned elsewhere a handler, so that only the frame's rule decides.
    for (const auto& row : table)
        if (!frame->HasCommandHandler(row.id))
            frame->SetCommandHandler(row.id, [] {});

    for (int state = 0; state < 128; ++state) {
        projectLoaded = state & 1;
        frame->m_bBusy = state & 2;
        frame->m_bDebugging = state & 4;
        frame->m_bPaused = state & 8;
        deviceAlive = state & 16;
        projectOpened = state & 32;
        selectedDevice = state & 64 ? QStringLiteral("emulator-5554") : QString();
        for (const auto& row : table) {
            bool expected = true;
            switch (row.rule) {
            case Always: expected = true; break;
            case Project: expected = projectLoaded; break;
            case Build: expected = projectLoaded && !frame->m_bBusy; break;
            case Step: expected = frame->m_bDebugging && frame->m_bPaused; break;
            case Debugging: expected = frame->m_bDebugging; break;
            case AliveOrSelected: expected = deviceAlive || !selectedDevice.isEmpty(); break;
            case AliveAndOpened: expected = deviceAlive && projectOpened; break;
            case Opened: expected = projectOpened; break;
            }
            EXPECT_EQ(frame->IsCommandEnabled(row.id), expected) << "command " << row.id << " state " << state;
        }
    }
}

// Commands whose work belongs to other subsystems reach the handler those register, through a
// real click on their ribbon button, and never while their rule disables them.
TEST_F(FrameTest, DelegatedCommandsReachTheRegisteredHandler)
{
    const int ids[] = {ID_QD_COMPILE, ID_QD_BUILD,    ID_QD_CLEAR,      ID_QD_DEBUGRUN,   ID_QD_APP_SETUP,
                       ID_QD_DEBUGPRO, ID_QD_DEBUGSTEP, ID_QD_DEBUGSTOP, ID_QD_REAL_BAK,   ID_QD_BAKMANAGER,
                       ID_QD_NEW_DEL_BP, ID_QD_DELETEALLBP};
    QList<int> reached;
    for (int id : ids) {
        EXPECT_FALSE(frame->IsCommandEnabled(id)) << id << " enabled without a handler";
        frame->SetCommandHandler(id, [&reached, id] { reached << id; });
    }
    for (int id : ids)
        Click(id);
    EXPECT_EQ(reached, (QList<int>{ID_QD_BAKMANAGER, ID_QD_NEW_DEL_BP, ID_QD_DELETEALLBP}));

    reached.clear();
    projectLoaded = true;
    frame->m_bDebugging = true;
    frame->m_bPaused = true;
    for (int id : ids)
        Click(id);
    EXPECT_EQ(reached, QList<int>(std::begin(ids), std::end(ids)));
}

// The frame's own commands, each through a click on its ribbon element.
TEST_F(FrameTest, FrameCommandsReachTheirHandlers)
{
    const QString appDir = qEnvironmentVariable("QUV_APPDIR");
    const struct {
        int id;
        std::function<void(FrameTest&)> arrange;
        QStringList calls;
        QStringList boxes;
    } table[] = {
        {ID_QD_UIEDITOR, {}, {}, {"Quv|当前未打开任何项目,请先打开一个项目,再使用UI编辑器"}},
        {ID_QD_UIEDITOR, [](FrameTest& t) { t.projectDir = "/p"; }, {}, {}},
        {IDC_BTN_MEMSEARCH, {}, {}, {"Vantor|功能尚在开发,请耐心等候!"}},
        {IDC_BTN_MEMCHANGE, {}, {}, {"Vantor|功能尚在开发,请耐心等候!"}},
        {IDC_BTN_MEMVIEW, {}, {}, {"Vantor|功能尚在开发,请耐心等候!"}},
        {ID_RESETADBSERVER, {}, {"adb kill-server", "adb start-server"}, {"QUV|完成服务重启!"}},
        {ID_BUTTON_QDSETTING, {}, {"settings"}, {}},
        {ID_WIFI_MANAGER, {}, {"kind 1", "wifi"}, {}},
        {ID_BTN_GETAPPINFO, {}, {"appInfo"}, {}},
        {ID_BTN_PLUGIN, [](FrameTest& t) { t.projectOpened = true; }, {"plugins", "fillTree"}, {}},
        {ID_QD_OPENSTARTVIEW, {}, {"startPage"}, {}},
        {ID_BTN_DISCONNECT, [](FrameTest& t) { t.deviceAlive = true; }, {"forward emulator-5554", "forgetDetached", "title[]"}, {}},
        {ID_QD_SAVEPROJECT, [](FrameTest& t) { t.deviceAlive = t.projectOpened = true; }, {"saveAll"}, {}},
        {ID_BTN_INSTALLQDAPK, {}, {"packTemplate"}, {}},
        {ID_APP_ABOUT, {}, {}, {}},
        {ID_QD_UNUSED_32821, {}, {}, {}},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.id);
        projectDir.clear();
        projectOpened = deviceAlive = false;
        calls.clear();
        quvtest::MessageBoxRecorder::Instance().Clear();
        if (row.arrange)
            row.arrange(*this);
        if (Button(row.id))
            Click(row.id);
        else
            frame->OnCommand(row.id);
        EXPECT_EQ(calls, row.calls);
        EXPECT_EQ(BoxTexts(), row.boxes);
    }
}

TEST_F(FrameTest, ShellCommandsOpenTheirTargets)
{
    projectLoaded = true;
    projectDir = "/work/proj";
    Click(ID_QD_OPENBUILD);
    Click(ID_BTN_BBY);
    frame->OnCommand(ID_QD_PICKORA);
    frame->OnCommand(ID_QD_COMVIEWER);
    ASSERT_EQ(openedUrls.size(), 2);
    EXPECT_EQ(openedUrls[0], QUrl::fromLocalFile("/work/proj/生成"));
    EXPECT_EQ(openedUrls[1].toString(), MakerVideoTutorialUrl());
    EXPECT_EQ(frame->StatusPane(ID_STATUSBAR_PANE1)->text(), QStringLiteral("就绪"));
    const QString appDir = qEnvironmentVariable("QUV_APPDIR");
    EXPECT_EQ(calls, (QStringList{"start " + appDir + "/Pickora", "start " + appDir + "/接口查看器"}));
}

// A desktop without a browser or file manager opens no link: each link command says so once,
// naming the link, instead of doing nothing.
TEST_F(FrameTest, ALinkThatNothingOpensIsNamedInAMessage)
{
    projectLoaded = true;
    projectDir = "/work/proj";
    const struct {
        const char* name;
        std::function<void()> act;
        QString link;
        bool missing;  // a local file that is not there
    } table[] = {
        {"build folder", [&] { Click(ID_QD_OPENBUILD); }, "/work/proj/生成", true},
        {"video tutorial", [&] { Click(ID_BTN_BBY); }, MakerVideoTutorialUrl(), false},
        {"site link", [&] { QTest::mouseClick(frame->StatusPane(ID_STATUSBAR_LINK), Qt::LeftButton); }, MakerSiteUrl(), false},
        {"help file", [&] { QTest::keyRelease(frame->MdiArea(), Qt::Key_F1); },
         qEnvironmentVariable("QUV_APPDIR") + "/Quv开发帮助文档.chm", true},
    };
    for (bool opens : {false, true}) {
        urlsOpen = opens;
        for (const auto& row : table) {
            SCOPED_TRACE(std::string(row.name) + (opens ? " opens" : " does not open"));
            quvtest::MessageBoxRecorder::Instance().Clear();
            openedUrls.clear();
            row.act();
            EXPECT_EQ(openedUrls.size(), 1);
            const QStringList boxes = BoxTexts();
            if (opens) {
                EXPECT_TRUE(boxes.isEmpty()) << boxes.join('\n').toStdString();
                continue;
            }
            ASSERT_EQ(boxes.size(), 1);
            EXPECT_TRUE(boxes[0].contains(row.link)) << boxes[0].toStdString();
            EXPECT_EQ(boxes[0].contains("不存在"), row.missing) << boxes[0].toStdString();
        }
    }
}

TEST_F(FrameTest, DebugRuntimeInstallDeletesThePackingToolConfiguration)
{
    const QString yml =
        QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/QUV/app/apktool.yml");
    quvtest::WriteFileBytes(yml, "version: 1\n");
    Click(ID_BTN_INSTALLQDAPK);
    EXPECT_FALSE(QFile::exists(yml));
    EXPECT_EQ(calls, QStringList{"packTemplate"});
}

TEST_F(FrameTest, PaneCommandsToggleTheirPanes)
{
    for (int id : {ID_VIEW_OUTPUTWND, ID_VIEW_PROPERTIESWND, ID_VIEW_PROJFILE}) {
        QDockWidget* d = frame->Pane(id);
        frame->OnCommand(id);
        EXPECT_TRUE(d->isHidden()) << id;
        frame->UpdateCommandUi();
        EXPECT_FALSE(frame->IsCommandChecked(id));
        frame->OnCommand(id);
        EXPECT_FALSE(d->isHidden()) << id;
        EXPECT_TRUE(frame->IsCommandChecked(id));
    }
    frame->OnCommand(ID_VIEW_STATUS_BAR);
    EXPECT_TRUE(frame->statusBar()->isHidden());
    frame->OnCommand(ID_VIEW_STATUS_BAR);
    EXPECT_FALSE(frame->statusBar()->isHidden());
}

TEST_F(FrameTest, LoginButtonLogsInOnceThenOpensTheScriptCentre)
{
    frame->Services().runLoginDialog = [this] {
        calls << "login";
        token = QString(32, QLatin1Char('t'));
        return true;
    };
    Click(ID_BTN_USERLOGIN);
    EXPECT_EQ(calls, QStringList{"login"});
    EXPECT_EQ(g_bLoggedIn.load(), 1);
    EXPECT_EQ(frame->Ribbon()->ElementText(ID_BTN_USERLOGIN), QStringLiteral("脚本中心"));
    Click(ID_BTN_USERLOGIN);
    EXPECT_EQ(calls, QStringList{"login"});
    ASSERT_EQ(openedUrls.size(), 1);
    EXPECT_EQ(openedUrls[0].toString(), MakerScriptCentreUrl());
}

TEST_F(FrameTest, ImageAssistantAsksForLoginAndDevice)
{
    QStringList output;
    QObject::connect(frame.get(), &CMainFrame::outputLine, [&](const QString& t, bool) { output << t; });
    MainFrameServices& s = frame->Services();
    bool loginAnswer = false;
    int devices = 0;
    bool pickerAnswer = false;
    s.runLoginDialog = [&] {
        calls << "login";
        if (loginAnswer)
            token = QString(21, QLatin1Char('x'));
        return loginAnswer;
    };
    s.pingDeviceApp = [&] { calls << "ping"; return false; };
    s.scanDevices = [&] { calls << "scan"; return devices; };
    s.runDeviceListDialog = [&] { calls << "picker"; return pickerAnswer; };
    s.resetSnapshotOptions = [&] { calls << "reset"; };
    s.showImageAssistant = [&] { calls << "show"; };

    Click(ID_ASSISTANT); // login cancelled
    EXPECT_EQ(calls, QStringList{"login"});
    EXPECT_EQ(output, QStringList{">取消登录 停止编译..."});

    calls.clear();
    loginAnswer = true;
    devices = 1;
    Click(ID_ASSISTANT); // logs in, one device found, picker cancelled
    EXPECT_EQ(calls, (QStringList{"login", "ping", "scan", "picker"}));

    calls.clear();
    pickerAnswer = true;
    Click(ID_ASSISTANT); // already logged in
    EXPECT_EQ(calls, (QStringList{"ping", "scan", "picker", "reset", "show"}));

    calls.clear();
    devices = 0;
    Click(ID_ASSISTANT); // no device: the assistant opens without a picker
    EXPECT_EQ(calls, (QStringList{"ping", "scan", "reset", "show"}));
}

TEST_F(FrameTest, DeviceManagerButtonResetsItsTextWhileThePickerRuns)
{
    int pickers = 0;
    frame->Services().runDeviceListDialog = [&] {
        ++pickers;
        // While the picker runs, the button shows another text; a click only resets it.
        frame->Ribbon()->SetElementText(ID_DEVICES_MANAGE, QStringLiteral("连接中"));
        frame->OnCommand(ID_DEVICES_MANAGE);
        EXPECT_EQ(frame->Ribbon()->ElementText(ID_DEVICES_MANAGE), QStringLiteral("USB设备管理"));
        frame->OnCommand(ID_DEVICES_MANAGE);
        return true;
    };
    Click(ID_DEVICES_MANAGE);
    EXPECT_TRUE(WaitFor([&] { return pickers == 1; }));
    QApplication::processEvents();
    EXPECT_EQ(pickers, 1);
    EXPECT_EQ(calls, QStringList{"kind 0"});
    EXPECT_EQ(frame->Ribbon()->ElementText(ID_DEVICES_MANAGE), QStringLiteral("USB设备管理"));
}

// The key filter: which key events run which command, with and without an open project.
TEST_F(FrameTest, KeyFilterTable)
{
    const int watched[] = {ID_QD_DEBUGRUN, ID_QD_DEBUGPRO, ID_QD_DEBUGSTEP, ID_QD_DEBUGSTOP};
    std::vector<int> reached; // std::vector: comparing empty QLists trips the sanitizer inside Qt
    for (int id : watched)
        frame->SetCommandHandler(id, [&reached, id] { reached.push_back(id); });
    frame->Services().projectDir = [] { return QString(); };

    const struct {
        Qt::Key key;
        Qt::KeyboardModifiers mods;
        bool release;
        bool project;
        std::vector<int> commands;
        int boxes;      // UI-editor messages
    } table[] = {
        {Qt::Key_F5, Qt::NoModifier, true, true, {ID_QD_DEBUGRUN}, 0},
        {Qt::Key_F5, Qt::NoModifier, false, true, {}, 0},            // the run starts on release
        {Qt::Key_F7, Qt::NoModifier, true, true, {ID_QD_DEBUGPRO}, 0}, // rules do not apply to keys
        {Qt::Key_F8, Qt::NoModifier, true, true, {ID_QD_DEBUGSTEP}, 0},
        {Qt::Key_F5, Qt::ShiftModifier, false, true, {ID_QD_DEBUGSTOP}, 0},
        {Qt::Key_F5, Qt::ShiftModifier, true, true, {}, 0},           // releasing Shift+F5 does not restart
        {Qt::Key_F12, Qt::NoModifier, true, true, {}, 1},
        {Qt::Key_F5, Qt::NoModifier, true, false, {}, 0},
        {Qt::Key_F7, Qt::NoModifier, true, false, {}, 0},
        {Qt::Key_F8, Qt::NoModifier, true, false, {}, 0},
        {Qt::Key_F12, Qt::NoModifier, true, false, {}, 0},
        {Qt::Key_F5, Qt::ShiftModifier, false, false, {}, 0},
    };
    QWidget* target = frame->MdiArea();
    target->setFocus();
    for (const auto& row : table) {
        SCOPED_TRACE(QKeySequence(row.key | row.mods).toString().toStdString() + (row.release ? " up" : " down"));
        reached.clear();
        quvtest::MessageBoxRecorder::Instance().Clear();
        projectLoaded = row.project;
        if (row.release)
            QTest::keyRelease(target, row.key, row.mods);
        else
            QTest::keyPress(target, row.key, row.mods);
        EXPECT_EQ(reached, row.commands);
        EXPECT_EQ(static_cast<int>(quvtest::MessageBoxRecorder::Instance().Calls().size()), row.boxes);
    }

    // F1 opens the help file with or without a project.
    projectLoaded = false;
    QTest::keyRelease(target, Qt::Key_F1);
    ASSERT_EQ(openedUrls.size(), 1);
    EXPECT_EQ(openedUrls[0], QUrl::fromLocalFile(qEnvironmentVariable("QUV_APPDIR") + "/Quv开发帮助文档.chm"));
}

// F5 starts a run on its release and Shift+F5 stops on its press; the release of an F5 that went
// down with Shift never starts a run, in whichever order the two keys are let go.
TEST_F(FrameTest, ShiftF5StopsWithoutRestartingInEveryReleaseOrder)
{
    std::vector<int> reached;
    for (int id : {ID_QD_DEBUGRUN, ID_QD_DEBUGSTOP})
        frame->SetCommandHandler(id, [&reached, id] { reached.push_back(id); });
    projectLoaded = true;
    frame->Services().projectDir = [] { return QString(); };

    struct Step {
        bool press;
        Qt::Key key;
        Qt::KeyboardModifiers mods;
    };
    constexpr auto S = Qt::ShiftModifier;
    constexpr auto N = Qt::NoModifier;
    const struct {
        const char* name;
        std::vector<Step> steps;
        std::vector<int> commands;
    } table[] = {
        {"Shift up before F5", {{true, Qt::Key_Shift, S}, {true, Qt::Key_F5, S}, {false, Qt::Key_Shift, N}, {false, Qt::Key_F5, N}},
         {ID_QD_DEBUGSTOP}},
        {"F5 up before Shift", {{true, Qt::Key_Shift, S}, {true, Qt::Key_F5, S}, {false, Qt::Key_F5, S}, {false, Qt::Key_Shift, N}},
         {ID_QD_DEBUGSTOP}},
        {"plain F5", {{true, Qt::Key_F5, N}, {false, Qt::Key_F5, N}}, {ID_QD_DEBUGRUN}},
        {"Shift+F5 then F5", {{true, Qt::Key_F5, S}, {false, Qt::Key_F5, N}, {true, Qt::Key_F5, N}, {false, Qt::Key_F5, N}},
         {ID_QD_DEBUGSTOP, ID_QD_DEBUGRUN}},
        {"Shift pressed while F5 is down", {{true, Qt::Key_F5, N}, {true, Qt::Key_Shift, S}, {false, Qt::Key_F5, S}}, {}},
    };
    QWidget* target = frame->MdiArea();
    target->setFocus();
    for (const auto& row : table) {
        SCOPED_TRACE(row.name);
        reached.clear();
        for (const Step& step : row.steps) {
            if (step.press)
                QTest::keyPress(target, step.key, step.mods);
            else
                QTest::keyRelease(target, step.key, step.mods);
        }
        EXPECT_EQ(reached, row.commands);
    }
}

TEST_F(FrameTest, AcceleratorsRouteToTheActiveDocumentFirst)
{
    struct Doc : QTextEdit, ICommandTarget {
        QList<int> handled;
        bool OnCommand(int id) override { handled << id; return true; }
        std::optional<bool> CommandEnabled(int id) override
        {
            if (id == ID_EDIT_FIND || id == ID_QD_NEW_DEL_BP)
                return true;
            return std::nullopt;
        }
    };
    auto* doc = new Doc;
    frame->MdiArea()->addSubWindow(doc)->show();
    frame->MdiArea()->setActiveSubWindow(frame->MdiArea()->subWindowList().first());
    doc->setFocus();
    QApplication::processEvents();
    EXPECT_TRUE(frame->IsCommandEnabled(ID_EDIT_FIND));
    EXPECT_FALSE(frame->IsCommandEnabled(ID_EDIT_GOBACK));
    QTest::keyClick(frame.get(), Qt::Key_F, Qt::ControlModifier);
    QTest::keyClick(frame.get(), Qt::Key_F9);
    EXPECT_EQ(doc->handled, (QList<int>{ID_EDIT_FIND, ID_QD_NEW_DEL_BP}));
}

TEST_F(FrameTest, AndroidCategoryTabSwallowsPresses)
{
    // A filter on the tab bar itself runs after the frame's: it sees only presses that got through.
    struct Recorder : QObject {
        int presses = 0;
        bool eventFilter(QObject*, QEvent* e) override
        {
            if (e->type() == QEvent::MouseButtonPress)
                ++presses;
            return false;
        }
    } recorder;
    QTabBar* tabs = frame->Ribbon()->CategoryTabs();
    tabs->installEventFilter(&recorder);
    QTest::mousePress(tabs, Qt::LeftButton, {}, tabs->tabRect(0).center());
    QTest::mouseRelease(tabs, Qt::LeftButton, {}, tabs->tabRect(0).center());
    EXPECT_EQ(recorder.presses, 0);
    QTest::mousePress(tabs, Qt::RightButton, {}, tabs->tabRect(0).center());
    EXPECT_EQ(recorder.presses, 1);
}

TEST_F(FrameTest, ChosenLookIsStoredAndTakenAtTheNextStart)
{
    frame->OnCommand(ID_VIEW_APPLOOK_OFF_2007_BLACK);
    EXPECT_EQ(frame->AppLook(), 216);
    EXPECT_EQ(OpenAppProfile()->value("ApplicationLook").toInt(), 216);
    EXPECT_TRUE(frame->IsCommandChecked(216));
    EXPECT_FALSE(frame->IsCommandChecked(215));
    const QColor dark = QApplication::palette().color(QPalette::Window);
    EXPECT_LT(dark.lightness(), 128);
    CMainFrame next;
    EXPECT_EQ(next.AppLook(), 216);
}

TEST_F(FrameTest, WelcomeShowsOnlyAtTheFirstStart)
{
    // The fixture's frame was the first start: the key is written.
    EXPECT_EQ(ReadSetting("OPEN", "FRIST"), QStringLiteral("FALSE"));
    CMainFrame second;
    int shown = 0;
    second.runWelcomeDialog = [&] { ++shown; };
    ASSERT_TRUE(second.Create());
    EXPECT_EQ(shown, 0);
}

TEST_F(FrameTest, DebuggerBlockIsCreatedForThisProcess)
{
    CDebugBlock* block = frame->DebugBlock();
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block->BlockName(), QStringLiteral("FMapdebuger%1").arg(getpid()));
    EXPECT_EQ(block->Block()->runnerState, -1);
    EXPECT_EQ(block->Block()->breakpointCount, 0);
}

TEST_F(FrameTest, DroppedFilesOpenAsProjectsOrDocuments)
{
    frame->Services().openProject = [this](const QString& p) { calls << "project " + p; return true; };
    frame->Services().openScriptFile = [this](const QString& p) { calls << "file " + p; return true; };
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile("/p/a.quvproj"), QUrl::fromLocalFile("/p/main.t"), QUrl("https://x.example/y.t")});
    const QPoint at = frame->MdiArea()->geometry().center();
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(frame.get(), &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(frame.get(), &drop);
    EXPECT_EQ(calls, (QStringList{"project /p/a.quvproj", "file /p/main.t"}));
}

// The script editor formats a file and writes it back as it opens it: a dropped file that is no
// script (a layout, a text, a picture) must not go there, or it comes back rewritten.
TEST_F(FrameTest, DroppedFilesThatAreNoScriptsAreLeftAlone)
{
    frame->Services().openProject = [this](const QString& p) { calls << "project " + p; return true; };
    frame->Services().openScriptFile = [this](const QString& p) { calls << "file " + p; return true; };
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile("/p/ui.xml"), QUrl::fromLocalFile("/p/notes.txt"),
                  QUrl::fromLocalFile("/p/lib.LUA"), QUrl::fromLocalFile("/p/Main.T"),
                  QUrl::fromLocalFile("/p/main.twin"), QUrl::fromLocalFile("/p/icon.png")});
    const QPoint at = frame->MdiArea()->geometry().center();
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(frame.get(), &enter);
    QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(frame.get(), &drop);
    EXPECT_EQ(calls, (QStringList{"file /p/lib.LUA", "file /p/Main.T"}));
}

TEST_F(FrameTest, WindowsDialogActivatesAndClosesDocuments)
{
    QMdiArea* area = frame->MdiArea();
    for (const char* title : {"a.t", "b.t", "c.t"}) {
        auto* edit = new QTextEdit;
        edit->setWindowTitle(title);
        area->addSubWindow(edit)->show();
    }
    area->setActiveSubWindow(area->subWindowList().first());
    QTimer::singleShot(0, [] {
        QWidget* dlg = QApplication::activeModalWidget();
        ASSERT_NE(dlg, nullptr);
        auto* list = dlg->findChild<QListWidget*>();
        ASSERT_EQ(list->count(), 3);
        // Close the first document, then activate the last one.
        list->setCurrentRow(0);
        QPushButton* close = nullptr;
        QPushButton* activate = nullptr;
        for (QPushButton* b : dlg->findChildren<QPushButton*>()) {
            if (b->text() == QStringLiteral("关闭窗口"))
                close = b;
            if (b->text() == QStringLiteral("激活"))
                activate = b;
        }
        QTest::mouseClick(close, Qt::LeftButton);
        ASSERT_EQ(list->count(), 2);
        list->setCurrentRow(1);
        QTest::mouseClick(activate, Qt::LeftButton);
    });
    frame->OnCommand(ID_WINDOW_MANAGER);
    QApplication::processEvents();
    ASSERT_EQ(area->subWindowList().size(), 2);
    ASSERT_NE(area->activeSubWindow(), nullptr);
    EXPECT_EQ(area->activeSubWindow()->widget()->windowTitle(), QStringLiteral("c.t"));

    // The application menu's close command closes the active document.
    frame->OnCommand(ID_FILE_CLOSE);
    QApplication::processEvents();
    EXPECT_EQ(area->subWindowList().size(), 1);
}

// A disabled ribbon button looks disabled: its label is not drawn in the colour of enabled labels,
// in every visual style.
TEST_F(FrameTest, DisabledRibbonButtonsAreDrawnGreyedOut)
{
    frame->SetCommandHandler(ID_QD_DEBUGSTEP, [] {});
    frame->SetCommandHandler(ID_QD_DEBUGSTOP, [] {});
    frame->m_bDebugging = true;
    frame->m_bPaused = false;
    frame->resize(2600, 900); // wide enough for every panel to show whole
    QApplication::processEvents();
    frame->UpdateCommandUi();
    QToolButton* enabled = frame->Ribbon()->ElementButton(ID_QD_DEBUGSTOP);
    QToolButton* disabled = frame->Ribbon()->ElementButton(ID_QD_DEBUGSTEP);
    ASSERT_TRUE(enabled && disabled);
    ASSERT_TRUE(enabled->isEnabled());
    ASSERT_FALSE(disabled->isEnabled());
    // Whether a widget, as drawn, has a pixel of exactly this colour.
    const auto drawsColour = [](QWidget* w, const QColor& colour) {
        const QImage image = w->grab().toImage().convertToFormat(QImage::Format_RGB32);
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (image.pixelColor(x, y) == colour)
                    return true;
        return false;
    };
    for (int look : {ID_VIEW_APPLOOK_OFF_2007_BLUE, ID_VIEW_APPLOOK_OFF_2007_BLACK, ID_VIEW_APPLOOK_WIN_2000}) {
        frame->OnCommand(look);
        const QColor text = enabled->palette().color(QPalette::Active, QPalette::ButtonText);
        EXPECT_TRUE(drawsColour(enabled, text)) << "look " << look;
        EXPECT_FALSE(drawsColour(disabled, text)) << "look " << look;
    }
}

// A frame command whose service entry is empty is disabled, and a click on its button runs
// nothing; with the entry back it is enabled again.
TEST_F(FrameTest, CommandsWithoutTheirServiceAreDisabled)
{
    projectLoaded = projectOpened = deviceAlive = true;
    projectDir = "/p";
    scriptOpen = true;
    frame->Services().runDeviceListDialog = [this] { calls << "picker"; return false; };
    frame->Services().runLoginDialog = [this] { calls << "login"; return false; };
    const struct {
        int id;
        std::function<void(MainFrameServices&)> clear;
    } table[] = {
        {ID_BUTTON_QDSETTING, [](MainFrameServices& s) { s.runSettingsDialog = {}; }},
        {ID_WIFI_MANAGER, [](MainFrameServices& s) { s.runWifiDialog = {}; }},
        {ID_BTN_GETAPPINFO, [](MainFrameServices& s) { s.runAppInfoDialog = {}; }},
        {ID_BTN_PLUGIN, [](MainFrameServices& s) { s.runPluginDialog = {}; }},
        {ID_ASSISTANT, [](MainFrameServices& s) { s.showImageAssistant = {}; }},
        {ID_BTN_INSTALLQDAPK, [](MainFrameServices& s) { s.updatePackTemplate = {}; }},
        {ID_QD_OPENSTARTVIEW, [](MainFrameServices& s) { s.showStartPage = {}; }},
        {ID_QD_SAVEPROJECT, [](MainFrameServices& s) { s.saveAllDocuments = {}; }},
        {ID_RESETADBSERVER, [](MainFrameServices& s) { s.runAdb = {}; }},
        {ID_BTN_DISCONNECT, [](MainFrameServices& s) { s.forwardDebugAppPorts = {}; }},
        {ID_DEVICES_MANAGE, [](MainFrameServices& s) { s.runDeviceListDialog = {}; }},
        {ID_BTN_USERLOGIN, [](MainFrameServices& s) { s.runLoginDialog = {}; }},
        {ID_QD_OPENBUILD, [](MainFrameServices& s) { s.buildDir = {}; }},
        {ID_STATUSBAR_PANE2, [](MainFrameServices& s) { s.runGotoLineDialog = {}; }},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.id);
        EXPECT_TRUE(frame->IsCommandEnabled(row.id));
        const MainFrameServices saved = frame->Services();
        row.clear(frame->Services());
        frame->UpdateCommandUi();
        EXPECT_FALSE(frame->IsCommandEnabled(row.id));
        if (QToolButton* b = Button(row.id))
            EXPECT_FALSE(b->isEnabled());
        calls.clear();
        openedUrls.clear();
        quvtest::MessageBoxRecorder::Instance().Clear();
        frame->OnCommand(row.id);
        EXPECT_TRUE(calls.isEmpty()) << calls.join(", ").toStdString();
        EXPECT_TRUE(openedUrls.isEmpty());
        EXPECT_TRUE(BoxTexts().isEmpty()) << BoxTexts().join(", ").toStdString();
        frame->Services() = saved;
        EXPECT_TRUE(frame->IsCommandEnabled(row.id));
    }
}

// Each command has one handler: a second owner stops at its registration, and the first stays.
TEST_F(FrameTest, ACommandHandlerIsSetOnce)
{
    QList<int> reached;
    frame->SetCommandHandler(ID_QD_COMPILE, [&reached] { reached << 1; });
    EXPECT_THROW(frame->SetCommandHandler(ID_QD_COMPILE, [&reached] { reached << 2; }), EntrySetTwice);
    // The frame's own commands have their handler already.
    EXPECT_THROW(frame->SetCommandHandler(ID_BTN_ABOUT, [] {}), EntrySetTwice);
    projectLoaded = true;
    frame->OnCommand(ID_QD_COMPILE);
    EXPECT_EQ(reached, QList<int>{1});

    std::function<int()> entry;
    SetOnce(entry, "entry", [] { return 1; });
    try {
        SetOnce(entry, "entry", [] { return 2; });
        ADD_FAILURE() << "the second setting was taken";
    } catch (const EntrySetTwice& e) {
        EXPECT_NE(std::string(e.what()).find("entry"), std::string::npos);
    }
    EXPECT_EQ(entry(), 1);
}
