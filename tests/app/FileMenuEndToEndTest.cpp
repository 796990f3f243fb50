// The 文件 menu of the main window as a user opens it: its recent-document list follows the
// projects opened in the session.
#include "WiredFrameFixture.h"

#include "core/AppProfile.h"
#include "core/ProjectState.h"
#include "project/RecentFiles.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QMenu>
#include <QSettings>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <gtest/gtest.h>

using namespace quvtest;

namespace {

class FileMenuEndToEnd : public WiredFrameTest {
protected:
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

    // Clicks 文件 and points at 最近使用的文档 as a user does; returns the entries it shows, or
    // {"greyed"} when the file menu shows it greyed. Then clicks the entry `choose` (1-based; 0
    // chooses none) and closes what is still open.
    QStringList RecentEntries(int choose)
    {
        QStringList texts;
        OnNextPopup([&](QMenu* fileMenu) {
            QMenu* recent = frame->Ribbon()->RecentFilesMenu();
            if (!recent->menuAction()->isEnabled()) {
                texts << "greyed";
                return;
            }
            const QRect item = fileMenu->actionGeometry(recent->menuAction());
            QTest::mouseMove(fileMenu, item.center() - QPoint(0, 3));
            QTest::mouseMove(fileMenu, item.center());
            QTest::mouseClick(fileMenu, Qt::LeftButton, {}, item.center());
            if (!WaitUntil([recent] { return recent->isVisible(); }, 3000))
                return;
            for (QAction* a : recent->actions())
                texts << a->text();
            if (choose > 0 && choose <= recent->actions().size()) {
                const QRect entry = recent->actionGeometry(recent->actions().at(choose - 1));
                QTest::mouseMove(recent, entry.center());
                QTest::mouseClick(recent, Qt::LeftButton, {}, entry.center());
            }
        });
        QTest::mouseClick(frame->Ribbon()->findChild<QToolButton*>(QStringLiteral("applicationButton")), Qt::LeftButton);
        return texts;
    }
};

// A new user's first session starts with no recent project: 最近使用的文档 is greyed, and the
// projects opened in the session show there at once, newest first; an entry opens its project.
TEST_F(FileMenuEndToEnd, RecentDocumentsFollowTheProjectsOpenedInTheSession)
{
    // A fresh settings folder holds no recent list; the program starts with it.
    OpenAppProfile()->remove(QStringLiteral("Recent File List"));
    RestartFrame(false);
    ASSERT_TRUE(RecentFiles().isEmpty());
    EXPECT_EQ(RecentEntries(0), QStringList{"greyed"}) << "an empty list is nothing to choose from";

    const QString first = WriteDemoProject("a = 1\r\n");
    ASSERT_TRUE(frame->Services().openProject(first));
    EXPECT_EQ(RecentEntries(0), QStringList{"&1 " + first});

    const QString second = TestTempDir() + "/work/demo2/demo.quvproj";
    ASSERT_TRUE(QDir().mkpath(TestTempDir() + "/work/demo2"));
    for (const QString& name : {QStringLiteral("/demo.quvproj"), QStringLiteral("/demo/demo.t"), QStringLiteral("/demo/main.twin")})
        WriteFileBytes(TestTempDir() + "/work/demo2" + name, ReadFileBytes(TestTempDir() + "/work/demo" + name));
    ASSERT_TRUE(frame->Services().openProject(second));
    EXPECT_EQ(RecentEntries(2), (QStringList{"&1 " + second, "&2 " + first}));
    EXPECT_EQ(g_strProjectFile.get(), first) << "the second entry opens the first project";
}

} // namespace
