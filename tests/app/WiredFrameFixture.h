// A frame built by the program's own wiring (the calls main makes), shown, without the device
// link and background workers that reach the debug bridge and the network at creation. A test
// that sets runDevicePoll before SetUp keeps the frame's device poll, which is stopped and joined
// before the frame goes.
#pragma once

#include "QuvTest.h"
#include "app/AppWiring.h"
#include "core/AppGlobals.h"
#include "core/CommandIds.h"
#include "core/MainFrame.h"
#include "core/QDApp.h"
#include "core/RibbonBar.h"
#include "core/Settings.h"
#include "platform/Workers.h"
#include "project/BackupManager.h"
#include "project/OutputWnd.h"
#include "project/ProjectTree.h"
#include "core/ViewTree.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDockWidget>
#include <QFileDialog>
#include <QListWidget>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QTest>
#include <QTimer>
#include <QTabBar>
#include <QToolButton>
#include <QTreeWidget>
#include <gtest/gtest.h>
#include <functional>
#include <memory>

class WiredFrameTest : public ::testing::Test {
protected:
    // A fixture that sets up more after this skips too when this did (IsSkipped()): a test whose
    // needs are not met (QUV_TEST_NEEDS) starts nothing.
    void SetUp() override
    {
        QUV_SKIP_UNMET_NEEDS();
        quvtest::SeedTestAppDir();
        InitAppDir();
        ASSERT_TRUE(InitSettingsFile());
        quvtest::MessageBoxRecorder::Instance().Clear();
        ASSERT_NO_THROW(WireApplication(services, hooks));
        // What the frame starts at its creation reaches the debug bridge and the network; the
        // commands do not depend on it.
        services.initDeviceLink = {};
        if (!runDevicePoll)
            services.devicePollThreadProc = {};
        backgroundWorkers = services.startBackgroundWorkers;
        services.startBackgroundWorkers = {};
        CreateFrame();
    }

    void CreateFrame()
    {
        MakeFrame();
        ShowFrame();
    }
    // The frame made and joined to the subsystems, not shown yet (as start-up opens the command
    // line before it shows the frame).
    void MakeFrame()
    {
        frame = std::make_unique<CMainFrame>(services);
        frame->runWelcomeDialog = [] {};
        ASSERT_TRUE(frame->Create());
        ASSERT_NO_THROW(hooks.frameCreated(frame.get()));
    }
    void ShowFrame()
    {
        frame->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(frame.get()));
    }

    // Closes the frame and opens a new one on the same program folder and settings, as the next
    // start of the program does; with `withWorkers` the new frame starts the program's background
    // threads (news, versions, device scans, catalogue refresh).
    void RestartFrame(bool withWorkers)
    {
        StopDevicePoll();
        frame.reset();
        services.startBackgroundWorkers = withWorkers ? backgroundWorkers : decltype(backgroundWorkers){};
        CreateFrame();
    }

    void TearDown() override
    {
        StopDevicePoll();
        frame.reset();
    }

    static void StopDevicePoll()
    {
        if (g_pDevicePollThread) {
            g_pDevicePollThread->RequestStop();
            g_pDevicePollThread->Wait();
            g_pDevicePollThread.reset();
        }
    }

    // A project "demo" in <temp>/work/demo with the start script demo.t holding `startScript`
    // and the other files given (names relative to the script folder); returns the project file.
    static QString WriteDemoProject(const std::string& startScript, const std::vector<std::pair<QString, std::string>>& files = {})
    {
        const QString folder = quvtest::TestTempDir() + "/work/demo";
        const QString file = folder + "/demo.quvproj";
        quvtest::WriteFileBytes(file, "<?xml version='1.0' encoding='UTF-8' standalone='yes' ?>\r\n<Project>\r\n<ProjInfo>\r\n"
                                      "<EnterFile>demo.t</EnterFile>\r\n<Language>1</Language>\r\n<Platform>android</Platform>\r\n"
                                      "<PackageName>com.quv.demo</PackageName>\r\n</ProjInfo>\r\n</Project>\r\n");
        quvtest::WriteFileBytes(folder + "/demo/demo.t", startScript);
        quvtest::WriteFileBytes(folder + "/demo/main.twin", "<?xml version='1.0' encoding='UTF-8' standalone='yes' ?>\r\n");
        for (const auto& [name, bytes] : files)
            quvtest::WriteFileBytes(folder + "/demo/" + name, bytes);
        return file;
    }

    // A click on the ribbon button of a command, as the frame shows it now (it must be enabled).
    void ClickRibbon(int id)
    {
        frame->UpdateCommandUi();
        QToolButton* button = frame->Ribbon()->ElementButton(id);
        ASSERT_TRUE(button);
        ASSERT_TRUE(button->isEnabled());
        QTest::mouseClick(button, Qt::LeftButton);
    }
    // 备份管理 from the ribbon, a click on the first manual backup and 还原 from its context menu,
    // then Esc. A folder picker that comes up is cancelled; returns how many came up.
    int RestoreFirstBackupCancellingThePicker()
    {
        int pickers = 0;
        const auto answer = quvtest::OnNextModal([&pickers](QDialog* d) {
            auto* manager = qobject_cast<CMyBakManagerPage*>(d);
            ASSERT_NE(manager, nullptr);
            ASSERT_TRUE(QTest::qWaitForWindowExposed(d));
            QTreeWidget* list = manager->m_pManualPage->List();
            ASSERT_GE(list->topLevelItemCount(), 1);
            const QPoint cell = list->visualItemRect(list->topLevelItem(0)).center();
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, cell);
            QContextMenuEvent e(QContextMenuEvent::Mouse, cell, list->viewport()->mapToGlobal(cell));
            QApplication::sendEvent(list->viewport(), &e);
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            ASSERT_NE(menu, nullptr);
            QAction* restore = menu->actions().first();
            ASSERT_EQ(restore->text(), QStringLiteral("还原"));
            QTimer pickerWatch;
            QObject::connect(&pickerWatch, &QTimer::timeout, [&pickers] {
                if (auto* picker = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
                    ++pickers;
                    picker->reject();
                }
            });
            pickerWatch.start(10);
            QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(restore).center());
            pickerWatch.stop();
            QTest::keyClick(d, Qt::Key_Escape);
        });
        ClickRibbon(ID_QD_BAKMANAGER);
        return pickers;
    }
    // The project pane shown with its tree expanded, and the viewport point of the file or folder
    // `path` there (which must be in the tree).
    void ShowInTree(const QString& path, QWidget*& viewport, QPoint& at)
    {
        auto* tree = qobject_cast<CMyProjectsManagerView*>(frame->Pane(ID_VIEW_PROJFILE)->widget());
        ASSERT_NE(tree, nullptr);
        frame->Pane(ID_VIEW_PROJFILE)->show();
        frame->Pane(ID_VIEW_PROJFILE)->raise();
        tree->Tree()->expandAll();
        ASSERT_TRUE(quvtest::WaitUntil([&] { return tree->Tree()->isVisible(); }, quvtest::kEventLimitMs));
        QTreeWidgetItem* item = tree->FindItemByPath(path);
        ASSERT_NE(item, nullptr) << path.toStdString();
        viewport = tree->Tree()->viewport();
        at = tree->Tree()->visualItemRect(item).center();
    }
    // A click and a double-click on a file in the project pane's tree, as a user opens a script or
    // the layout file.
    void DoubleClickInTree(const QString& path)
    {
        QWidget* viewport = nullptr;
        QPoint at;
        ASSERT_NO_FATAL_FAILURE(ShowInTree(path, viewport, at));
        QTest::mouseClick(viewport, Qt::LeftButton, {}, at);
        QTest::mouseDClick(viewport, Qt::LeftButton, {}, at);
    }
    // A right-click on a file or folder in the project pane's tree, and a click on the entry `text`
    // of the menu it opens (the entry must be enabled).
    void ChooseInTreeMenu(const QString& path, const QString& text)
    {
        QWidget* viewport = nullptr;
        QPoint at;
        ASSERT_NO_FATAL_FAILURE(ShowInTree(path, viewport, at));
        QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, at, viewport->mapToGlobal(at));
        QApplication::sendEvent(viewport, &menuEvent);
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        ASSERT_TRUE(menu);
        QAction* chosen = nullptr;
        for (QAction* a : menu->actions())
            if (a->text() == text)
                chosen = a;
        ASSERT_TRUE(chosen && chosen->isEnabled()) << text.toStdString();
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(chosen).center());
    }
    // A click and a right-click on the project (the tree's root) in the project pane, and the
    // entry `text` of its menu, or of its sub-menu 添加, chosen (it must be enabled).
    void ChooseInProjectMenu(const QString& text)
    {
        auto* pane = qobject_cast<CMyProjectsManagerView*>(frame->Pane(ID_VIEW_PROJFILE)->widget());
        ASSERT_NE(pane, nullptr);
        frame->Pane(ID_VIEW_PROJFILE)->show();
        frame->Pane(ID_VIEW_PROJFILE)->raise();
        QTreeWidgetItem* root = pane->Tree()->topLevelItem(0);
        ASSERT_NE(root, nullptr);
        QWidget* viewport = pane->Tree()->viewport();
        const QPoint at = pane->Tree()->visualItemRect(root).center();
        QTest::mouseClick(viewport, Qt::LeftButton, {}, at);
        QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, at, viewport->mapToGlobal(at));
        QApplication::sendEvent(viewport, &menuEvent);
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        ASSERT_TRUE(menu);
        QAction* chosen = nullptr;
        for (QAction* a : menu->actions()) {
            if (a->text() == text)
                chosen = a;
            if (a->menu())
                for (QAction* sub : a->menu()->actions())
                    if (sub->text() == text)
                        chosen = sub;
        }
        ASSERT_TRUE(chosen && chosen->isEnabled()) << text.toStdString();
        menu->close();
        chosen->trigger();
    }
    // The rows of the output pane's message list, as it shows them.
    QStringList OutputRows() const
    {
        auto* output = qobject_cast<COutputWnd*>(frame->Pane(ID_VIEW_OUTPUTWND)->widget());
        QStringList rows;
        for (int i = 0; output && i < output->OutputList()->count(); ++i)
            rows << output->OutputList()->item(i)->text();
        return rows;
    }
    // Whether the ribbon shows a command enabled.
    bool RibbonEnabled(int id)
    {
        frame->UpdateCommandUi();
        QToolButton* button = frame->Ribbon()->ElementButton(id);
        return button && button->isEnabled();
    }
    // A click on the close button of a document window's tab in the tab row.
    void ClickCloseButton(QMdiSubWindow* window)
    {
        auto* tabs = frame->MdiArea()->findChild<QTabBar*>();
        ASSERT_TRUE(tabs);
        int index = -1;
        for (int i = 0; i < tabs->count(); ++i)
            if (tabs->tabText(i) == window->windowTitle())
                index = i;
        ASSERT_GE(index, 0) << window->windowTitle().toStdString();
        QWidget* button = tabs->tabButton(index, QTabBar::RightSide);
        if (!button)
            button = tabs->tabButton(index, QTabBar::LeftSide);
        ASSERT_TRUE(button && button->isVisible());
        QTest::mouseClick(button, Qt::LeftButton);
    }
    // Runs `act` on the next menu that pops up (a menu runs its own event loop until it closes).
    static void OnNextPopup(std::function<void(QMenu*)> act)
    {
        auto* timer = new QTimer;
        timer->setInterval(10);
        QObject::connect(timer, &QTimer::timeout, [timer, act] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (!menu)
                return;
            timer->stop();
            timer->deleteLater();
            act(menu);
            // What is still open the user closes with Escape, one menu a key.
            for (int i = 0; i < 4 && QApplication::activePopupWidget(); ++i)
                QTest::keyClick(QApplication::activePopupWidget(), Qt::Key_Escape);
        });
        timer->start();
    }
    // 文件 clicked, and in the menu it opens (its commands brought up to date as the frame's update
    // timer does) the entry of command `id` when it is enabled; returns whether it was.
    bool ClickInFileMenu(int id)
    {
        bool enabled = false;
        OnNextPopup([&](QMenu* menu) {
            frame->UpdateCommandUi();
            for (QAction* a : menu->actions()) {
                if (a->data().toInt() != id || !a->isEnabled())
                    continue;
                enabled = true;
                QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(a).center());
                break;
            }
        });
        QTest::mouseClick(frame->Ribbon()->ApplicationButton(), Qt::LeftButton);
        return enabled;
    }
    // A key pressed and let go where the keyboard focus is (the frame when nothing has it).
    void KeyToFocus(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : frame.get();
        QTest::keyClick(target, key, modifiers);
    }

    bool runDevicePoll = false;
    MainFrameServices services;
    AppHooks hooks;
    std::unique_ptr<CMainFrame> frame;
    // The program's own background threads, left out of the frame unless RestartFrame asks for them.
    decltype(MainFrameServices::startBackgroundWorkers) backgroundWorkers;
};
