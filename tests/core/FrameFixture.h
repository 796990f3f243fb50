// A created main frame with recording services, shared by the frame's GUI tests.
#pragma once

#include "QuvTest.h"
#include "core/AppGlobals.h"
#include "core/CommandIds.h"
#include "core/Settings.h"
#include "core/MainFrame.h"
#include "core/RibbonBar.h"

#include <QAction>
#include <QApplication>
#include <QStringList>
#include <QTest>
#include <QToolButton>
#include <QUrl>
#include <gtest/gtest.h>
#include <memory>

class FrameTest : public ::testing::Test {
public:
    // Program state the frame reads through its services.
    bool projectLoaded = false;
    bool projectOpened = false;
    bool deviceAlive = false;
    QString selectedDevice = QStringLiteral("emulator-5554");
    QString token;
    QString projectDir;
    QString projectFile;
    // Everything the services were asked to do, in order, as short texts.
    QStringList calls;
    QList<QUrl> openedUrls;
    bool urlsOpen = true;  // false: the desktop has no browser or file manager
    std::unique_ptr<CMainFrame> frame;

    void SetUp() override
    {
        quvtest::MessageBoxRecorder::Instance().Clear();
        InitAppDir();
        ASSERT_TRUE(InitSettingsFile());
        g_bLoggedIn = 0;
        MainFrameServices s;
        s.projectLoaded = [this] { return projectLoaded; };
        s.projectOpened = [this] { return projectOpened; };
        s.deviceAppAlive = [this] { return deviceAlive; };
        s.loginToken = [this] { return token; };
        s.projectDir = [this] { return projectDir; };
        s.projectFile = [this] { return projectFile; };
        s.buildDir = [this] { return projectDir.isEmpty() ? QString() : projectDir + QStringLiteral("/生成"); };
        s.openUrl = [this](const QUrl& u) { openedUrls.append(u); return urlsOpen; };
        s.startProgram = [this](const QString& p) { calls << QStringLiteral("start ") + p; return true; };
        s.saveAllDocuments = [this] { calls << QStringLiteral("saveAll"); return true; };
        s.showStartPage = [this] { calls << QStringLiteral("startPage"); };
        s.runSettingsDialog = [this] { calls << QStringLiteral("settings"); };
        s.runWifiDialog = [this] { calls << QStringLiteral("wifi"); };
        s.runAppInfoDialog = [this] { calls << QStringLiteral("appInfo"); };
        s.runPluginDialog = [this] { calls << QStringLiteral("plugins"); };
        s.fillProjectTree = [this] { calls << QStringLiteral("fillTree"); };
        s.updatePackTemplate = [this] { calls << QStringLiteral("packTemplate"); };
        s.showImageAssistant = [this] { calls << QStringLiteral("imageAssistant"); };
        s.runAdb = [this](const QStringList& a) { calls << QStringLiteral("adb ") + a.join(QLatin1Char(' ')); };
        s.setConnectKind = [this](int k) { calls << QStringLiteral("kind %1").arg(k); };
        s.currentDevice = [this] { return selectedDevice; };
        s.forwardDebugAppPorts = [this](const QString& d) { calls << QStringLiteral("forward ") + d; };
        s.forgetDetachedDevice = [this] { calls << QStringLiteral("forgetDetached"); };
        s.updateMainTitle = [this](const QString& t) { calls << QStringLiteral("title[%1]").arg(t); };
        s.runGotoLineDialog = [this] { calls << QStringLiteral("gotoLine"); return true; };
        s.scriptDocumentOpen = [this] { return scriptOpen; };
        frame = std::make_unique<CMainFrame>(std::move(s));
        frame->runWelcomeDialog = [this] { calls << QStringLiteral("welcome"); };
        ASSERT_TRUE(frame->Create());
        frame->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(frame.get()));
        calls.clear();
    }

    void TearDown() override { frame.reset(); }

    bool scriptOpen = false;

    QToolButton* Button(int id) { return frame->Ribbon()->ElementButton(id); }

    // Clicks the command's ribbon button with the mouse, after the frame refreshed its states.
    void Click(int id)
    {
        frame->UpdateCommandUi();
        QToolButton* b = Button(id);
        ASSERT_NE(b, nullptr) << id;
        QTest::mouseClick(b, Qt::LeftButton);
        QApplication::processEvents();
    }

    QStringList BoxTexts()
    {
        QStringList t;
        for (const auto& c : quvtest::MessageBoxRecorder::Instance().Calls())
            t << c.caption + QLatin1Char('|') + c.text;
        return t;
    }
};
