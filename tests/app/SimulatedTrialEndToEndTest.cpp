// The built program in the local trial (scripts/run.sh --simulated), started and used as the author
// does on a desktop with a window manager (see CMakeLists.txt): what it shows is found through the
// X server and the clicks and keys go through it (xdotool). Closing the main window ends QUV with
// every window of it, and the trial then leaves nothing running.
#include "OnlineTestSupport.h"
#include "QuvTest.h"
#include "WiredFrameFixture.h"
#include "WindowManagerState.h"
#include "core/CommandIds.h"
#include "core/RibbonBar.h"

#include <QDir>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QMenu>
#include <QRect>
#include <QScreen>
#include <QToolButton>
#include <algorithm>
#include <optional>
#include <csignal>
#include <gtest/gtest.h>

using namespace quvtest;

namespace {

// What xdotool printed, trimmed; empty when it failed.
QString XdotoolOutput(const QStringList& arguments)
{
    QProcess xdotool;
    xdotool.start(QStringLiteral("xdotool"), arguments);
    if (!xdotool.waitForFinished(kEventLimitMs) || xdotool.exitStatus() != QProcess::NormalExit || xdotool.exitCode() != 0)
        return {};
    return QString::fromUtf8(xdotool.readAllStandardOutput()).trimmed();
}

// A click of the left button on the screen, through the X server.
bool ClickAt(QPoint at)
{
    return wmtest::Xdotool({QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(at.x()), QString::number(at.y()),
                            QStringLiteral("click"), QStringLiteral("1")});
}

// The first shown window whose name matches the pattern; empty when there is none.
QString ShownWindow(const QString& pattern)
{
    return XdotoolOutput({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"), pattern}).section(QLatin1Char('\n'), 0, 0);
}

// Where the window's own area begins on the screen, inside the window manager's frame: the
// pointer's place once moved to the window's origin.
QPoint WindowOrigin(const QString& window)
{
    if (!wmtest::Xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), window, QStringLiteral("0"), QStringLiteral("0")}))
        return {};
    QMap<QString, int> values;
    for (const QString& line : XdotoolOutput({QStringLiteral("getmouselocation"), QStringLiteral("--shell")}).split(QLatin1Char('\n')))
        values.insert(line.section(QLatin1Char('='), 0, 0), line.section(QLatin1Char('='), 1).toInt());
    return QPoint(values.value(QStringLiteral("X")), values.value(QStringLiteral("Y")));
}

// The window's place and size on the screen ("X Y W H" as xdotool gives them).
QRect WindowGeometry(const QString& window)
{
    const QString out = XdotoolOutput({QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), window});
    QMap<QString, int> values;
    for (const QString& line : out.split(QLatin1Char('\n')))
        values.insert(line.section(QLatin1Char('='), 0, 0), line.section(QLatin1Char('='), 1).toInt());
    return QRect(values.value(QStringLiteral("X")), values.value(QStringLiteral("Y")), values.value(QStringLiteral("WIDTH")),
                 values.value(QStringLiteral("HEIGHT")));
}

class SimulatedTrialEndToEnd : public WiredFrameTest {
protected:
    void SetUp() override
    {
        if (!wmtest::Framed())
            GTEST_SKIP() << "needs a display with a window manager";
        QUV_SKIP_WITHOUT_TOOL("xdotool");
        QUV_SKIP_WITHOUT_TOOL("adb");
        QUV_SKIP_WITHOUT_TOOL("unshare");
        QUV_SKIP_WITHOUT_TOOL("ip");
        WiredFrameTest::SetUp();
    }
    void TearDown() override
    {
        if (trial_.state() != QProcess::NotRunning) {
            trial_.terminate(); // the trial ends what it started
            if (!trial_.waitForFinished(kEventLimitMs))
                trial_.kill();
            trial_.waitForFinished(kEventLimitMs);
        }
        for (const qint64 pid : Marked())
            ::kill(pid_t(pid), SIGKILL);
        WiredFrameTest::TearDown();
    }

    // Starts the trial with the built program and QUV's arguments, every process of it marked in its
    // environment; the phone writes its journal to `phoneJournal` when one is named. The sanitizer
    // options of the suite hold for it: a leak of QUV's at its end fails the test, as it fails any
    // test.
    // With `ownScreen` (WIDTHxHEIGHTxDEPTH) the trial runs on a virtual display of its own with a
    // window manager, which the test may end, and what it prints is kept for the test to read.
    void StartTrial(const QStringList& quvArguments = {}, const QString& phoneJournal = {}, const QString& ownScreen = {})
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QUV_RUN_BIN"), BuildAppDir());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("TMPDIR"), TestTempDir());
        env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        env.insert(mark_.section(QLatin1Char('='), 0, 0), mark_.section(QLatin1Char('='), 1));
        if (!phoneJournal.isEmpty())
            env.insert(QStringLiteral("QUV_TRIAL_PHONE_JOURNAL"), phoneJournal);
        trial_.setProcessEnvironment(env);
        // The trial in a network of its own, whatever other trials run on the machine; its own
        // display, when it has one, outside it (see own-network.sh).
        QStringList run;
        if (!ownScreen.isEmpty())
            run << SourceDir() + QStringLiteral("/scripts/virtual-display.sh") << QStringLiteral("--window-manager") << ownScreen << QStringLiteral("bash");
        run << SourceDir() + QStringLiteral("/tests/app/own-network.sh") << QStringLiteral("bash") << SourceDir() + QStringLiteral("/scripts/run.sh")
            << QStringLiteral("--simulated") << quvArguments;
        trial_.setProcessChannelMode(ownScreen.isEmpty() ? QProcess::ForwardedChannels : QProcess::MergedChannels);
        trial_.start(QStringLiteral("bash"), run);
        ASSERT_TRUE(trial_.waitForStarted(kEventLimitMs));
    }

    // The first start's welcome note, which goes with Enter, then QUV's main window once the device
    // poll has seen the phone; its window id, empty when it did not come.
    QString AwaitMainWindow()
    {
        const QString welcome = AwaitWindow(QStringLiteral("^QUV提示$"));
        if (welcome.isEmpty()) {
            ADD_FAILURE() << "no welcome note";
            return {};
        }
        if (!wmtest::Xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), welcome, QStringLiteral("key"), QStringLiteral("Return")})) {
            ADD_FAILURE() << "the welcome note did not take Enter";
            return {};
        }
        const QString main = AwaitWindow(QStringLiteral("QUV\\( .*已连接设备"));
        if (main.isEmpty())
            ADD_FAILURE() << "no main window with the phone connected in its title";
        return main;
    }

    // Waits for a shown window whose name matches the pattern while the trial runs; empty when none came.
    QString AwaitWindow(const QString& pattern)
    {
        QString window;
        WaitUntil([&] {
            window = trial_.state() == QProcess::Running ? ShownWindow(pattern) : QString();
            return !window.isEmpty() || trial_.state() != QProcess::Running;
        },
                  kTrialLimitMs);
        return window;
    }

    // The processes whose environment holds the mark: everything the trial started, however it detached.
    QList<qint64> Marked() const
    {
        QList<qint64> pids;
        const QByteArray mark = mark_.toUtf8();
        for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            bool number = false;
            const qint64 pid = entry.toLongLong(&number);
            if (!number)
                continue;
            QFile environ(QStringLiteral("/proc/%1/environ").arg(entry));
            if (environ.open(QIODevice::ReadOnly) && environ.readAll().split('\0').contains(mark))
                pids << pid;
        }
        return pids;
    }

    // Where a ribbon command is in the trial's main window of size `placed`: measured on this test's
    // frame, which the program lays out alike (both fill a screen of the same size), once the window
    // manager has given it that size and its layout has followed. On a narrow screen the ribbon
    // shows a panel as one button whose menu, popped up below it, holds its commands.
    struct RibbonPlace {
        QPoint button;              // the command's button, or its collapsed panel's
        std::optional<QPoint> item; // the command, first in the collapsed panel's menu
    };
    std::optional<RibbonPlace> RibbonCommandPlace(QSize placed, const QString& panel, int command)
    {
        if (!WaitUntil([&] { return frame->size() == placed; }, kEventLimitMs)) {
            ADD_FAILURE() << "the main window is not laid out as the test's frame";
            return std::nullopt;
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        const bool collapsed = frame->Ribbon()->PanelCollapsed(panel);
        QToolButton* button = collapsed ? frame->Ribbon()->CollapsedPanelButton(panel) : frame->Ribbon()->ElementButton(command);
        if (!button || !button->isVisible() || !frame->rect().contains(button->mapTo(frame.get(), button->rect().center()))) {
            ADD_FAILURE() << "the ribbon does not show " << panel.toStdString();
            return std::nullopt;
        }
        RibbonPlace place{button->mapTo(frame.get(), button->rect().center()), std::nullopt};
        if (collapsed) {
            QMenu* menu = button->menu();
            if (menu->actions().isEmpty() || menu->actions().first()->data().toInt() != command) {
                ADD_FAILURE() << "the command is not the first of the menu of " << panel.toStdString();
                return std::nullopt;
            }
            place.item = button->mapTo(frame.get(), button->rect().bottomLeft()) + menu->actionGeometry(menu->actions().first()).center();
        }
        return place;
    }
    // Clicks the command in the trial's main window `main` through the X server.
    void ClickRibbonCommand(const QString& main, const RibbonPlace& place)
    {
        const QPoint origin = WindowOrigin(main);
        ASSERT_TRUE(ClickAt(origin + place.button));
        if (!place.item)
            return;
        // The menu is up once a window of QUV's own holds the place of its first command, the one
        // asked for, which the keys then pick (the menu takes every key while it is open).
        const QPoint item = origin + *place.item;
        const QString quv = XdotoolOutput({QStringLiteral("getwindowpid"), main});
        const bool menuUp = WaitUntil([&] {
            const QStringList shown = XdotoolOutput({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"), quv}).split(QLatin1Char('\n'));
            return std::any_of(shown.cbegin(), shown.cend(), [&](const QString& w) { return w != main && WindowGeometry(w).contains(item); });
        },
                                      kTrialLimitMs);
        ASSERT_TRUE(menuUp) << "the panel's menu did not open";
        ASSERT_TRUE(wmtest::Xdotool({QStringLiteral("key"), QStringLiteral("Down"), QStringLiteral("Return")}));
    }
    // Logs in at the login window the trial shows (its account is demo / demo).
    void LogIn()
    {
        const QString login = AwaitWindow(QStringLiteral("^用户登录$"));
        ASSERT_FALSE(login.isEmpty()) << "no login";
        ASSERT_TRUE(wmtest::Xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), login, QStringLiteral("type"), QStringLiteral("demo")}));
        ASSERT_TRUE(wmtest::Xdotool({QStringLiteral("key"), QStringLiteral("Tab"), QStringLiteral("type"), QStringLiteral("demo")}));
        ASSERT_TRUE(wmtest::Xdotool({QStringLiteral("key"), QStringLiteral("Return")}));
    }

    static constexpr int kTrialLimitMs = kWorkLimitMs; // a watchdog: the start of the trial and QUV's end
    const QString mark_ = QStringLiteral("QUV_TRIAL_TEST_MARK=%1-%2").arg(QCoreApplication::applicationPid()).arg(quintptr(this));
    QProcess trial_;
};

} // namespace

// The author opens 图色助手 (logging in as the trial says) and closes the main window with Alt+F4:
// QUV ends, the assistant with it, and the trial's phone, services and bridge server go too.
TEST_F(SimulatedTrialEndToEnd, ClosingTheMainWindowWithTheAssistantUpEndsQuv)
{
    StartTrial();
    if (HasFatalFailure())
        return;
    // A first start: the welcome note comes before the main window and goes with Enter.
    const QString main = AwaitMainWindow();
    ASSERT_FALSE(main.isEmpty());
    const QRect placed = WindowGeometry(main);

    // Where 图色助手 is in the main window: the program lays its window out as this test's frame.
    const std::optional<RibbonPlace> place = RibbonCommandPlace(placed.size(), QStringLiteral("工具箱"), ID_ASSISTANT);
    ASSERT_TRUE(place);
    // Gone before the click, which would else reach it.
    const quint32 own = wmtest::XWindow(frame.get());
    frame.reset();
    ASSERT_TRUE(WaitUntil([own] {
        const std::vector<quint32> stacking = wmtest::ClientStacking();
        return std::find(stacking.cbegin(), stacking.cend(), own) == stacking.cend();
    },
                          kEventLimitMs));

    ASSERT_NO_FATAL_FAILURE(ClickRibbonCommand(main, *place));
    // Not logged in yet: the login comes first.
    ASSERT_NO_FATAL_FAILURE(LogIn());
    const QString assistant = AwaitWindow(QStringLiteral("^图色助手"));
    ASSERT_FALSE(assistant.isEmpty()) << "the image assistant did not open";

    // Closed as the author closes it, the main window active.
    ASSERT_TRUE(wmtest::Xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), main, QStringLiteral("key"), QStringLiteral("alt+F4")}));
    const bool ended = trial_.waitForFinished(kTrialLimitMs);
    ASSERT_TRUE(ended) << "QUV kept running after its main window was closed"
                       << (ShownWindow(QStringLiteral("^图色助手")).isEmpty() ? "" : ", the image assistant still shown");
    EXPECT_EQ(trial_.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(trial_.exitCode(), 0);
    EXPECT_TRUE(Marked().isEmpty()) << "processes of the trial left running";
}

// The author starts a debug run of a script that loops (F5 in the main window) and QUV ends while
// the phone runs it: its main window closed with Alt+F4, or QUV sent a terminate signal (as a logout
// sends it). Before QUV ends it tells the phone to end the script, as 停止 (Shift+F5) does, and the
// phone ends it; the trial then leaves nothing running. (A case each: each starts a trial of its own.)
namespace {

struct EndingQuvCase {
    const char* name;
    bool signal; // SIGTERM to QUV; else Alt+F4 in its main window
    friend void PrintTo(const EndingQuvCase& c, std::ostream* os) { *os << c.name; }
};

class SimulatedTrialEndingQuvEndToEnd : public SimulatedTrialEndToEnd, public ::testing::WithParamInterface<EndingQuvCase> {};

} // namespace

TEST_P(SimulatedTrialEndingQuvEndToEnd, EndingQuvDuringADebugRunEndsThePhonesScript)
{
    const EndingQuvCase c = GetParam();
    const QString project = WriteDemoProject("while true do\r\n  sleep(20)\r\nend\r\n");
    const QString journal = TestTempDir() + QStringLiteral("/phone-%1.journal").arg(c.signal ? "signal" : "close");
    const auto journalLines = [&journal] {
        QFile f(journal);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts) : QStringList();
    };
    const auto lineAt = [](const QStringList& lines, const QString& text, qsizetype from = 0) {
        for (qsizetype i = from; i < lines.size(); ++i)
            if (lines[i].contains(text))
                return i;
        return qsizetype(-1);
    };
    StartTrial({project}, journal);
    if (HasFatalFailure())
        return;
    const QString main = AwaitMainWindow();
    ASSERT_FALSE(main.isEmpty());

    // F5: the project given on the command line is compiled, sent to the phone and run.
    ASSERT_TRUE(wmtest::Xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), main, QStringLiteral("key"), QStringLiteral("F5")}));
    ASSERT_TRUE(WaitUntil([&] { return lineAt(journalLines(), QStringLiteral("debug command")) >= 0 || trial_.state() != QProcess::Running; },
                          kTrialLimitMs));
    ASSERT_GE(lineAt(journalLines(), QStringLiteral("debug command")), 0) << "the phone did not start the script";
    ASSERT_LT(lineAt(journalLines(), QStringLiteral("debug script ended")), 0) << "the script ended by itself";

    if (c.signal) {
        const qint64 quv = XdotoolOutput({QStringLiteral("getwindowpid"), main}).toLongLong();
        ASSERT_GT(quv, 0);
        ASSERT_EQ(::kill(pid_t(quv), SIGTERM), 0);
    } else {
        ASSERT_TRUE(wmtest::Xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), main, QStringLiteral("key"), QStringLiteral("alt+F4")}));
    }
    ASSERT_TRUE(trial_.waitForFinished(kTrialLimitMs)) << "QUV kept running";
    EXPECT_EQ(trial_.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(trial_.exitCode(), 0);
    // The trial ends the phone once QUV has ended: what it was told came before.
    const QStringList lines = journalLines();
    const qsizetype told = lineAt(lines, QStringLiteral("runtime command qddebugend"));
    EXPECT_GE(told, 0) << "the phone was not told to end the script:\n" << lines.join(QLatin1Char('\n')).toStdString();
    EXPECT_GE(lineAt(lines, QStringLiteral("debug script ended"), std::max<qsizetype>(told, 0)), 0)
        << "the phone's script did not end:\n" << lines.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(Marked().isEmpty()) << "processes of the trial left running";
}

INSTANTIATE_TEST_SUITE_P(Cases, SimulatedTrialEndingQuvEndToEnd,
                         ::testing::Values(EndingQuvCase{"ClosedWithAltF4", false}, EndingQuvCase{"SentSigterm", true}),
                         [](const auto& info) { return std::string(info.param.name); });

namespace {

// The environment of a process, by name; empty when it cannot be read.
QMap<QByteArray, QByteArray> EnvironmentOf(qint64 pid)
{
    QMap<QByteArray, QByteArray> values;
    QFile environ(QStringLiteral("/proc/%1/environ").arg(pid));
    if (environ.open(QIODevice::ReadOnly))
        for (const QByteArray& entry : environ.readAll().split('\0'))
            if (const qsizetype eq = entry.indexOf('='); eq > 0)
                values.insert(entry.left(eq), entry.mid(eq + 1));
    return values;
}

// The arguments a process was started with; empty when they cannot be read.
QList<QByteArray> ArgumentsOf(qint64 pid)
{
    QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
    return cmdline.open(QIODevice::ReadOnly) ? cmdline.readAll().split('\0') : QList<QByteArray>();
}

} // namespace

// The author clicks 生成 (logging in as the trial says), and the X server ends while the build's
// version dialog is up (a logout, a lost remote session): QUV ends with every worker of the build
// joined (nothing "did not stop in time"), and the trial leaves nothing running. The trial runs on
// a display of its own, which the test ends; the test finds 生成 on its own frame of the same size.
TEST_F(SimulatedTrialEndToEnd, TheDisplayGoingWithTheVersionDialogOfABuildUpEndsQuv)
{
    QUV_SKIP_WITHOUT_TOOL("Xvfb");
    const QSize screen = frame->screen()->size();
    StartTrial({WriteDemoProject("traceprint('hi')\r\n")}, {}, QStringLiteral("%1x%2x24").arg(screen.width()).arg(screen.height()));
    if (HasFatalFailure())
        return;
    const auto output = [this] { return trial_.readAll().toStdString(); };
    // The trial's display and its X server; xdotool talks to that display from here on.
    const QByteArray ownDisplay = qgetenv("DISPLAY");
    QByteArray display, authority;
    qint64 server = 0;
    ASSERT_TRUE(WaitUntil([&] {
        for (const qint64 pid : Marked()) {
            const QList<QByteArray> arguments = ArgumentsOf(pid);
            const QMap<QByteArray, QByteArray> environment = EnvironmentOf(pid);
            if (!arguments.isEmpty() && arguments.first().endsWith("Xvfb"))
                server = pid;
            if (arguments.size() > 1 && arguments[1].endsWith("/scripts/run.sh") && environment.value("DISPLAY") != ownDisplay) {
                display = environment.value("DISPLAY");
                authority = environment.value("XAUTHORITY");
            }
        }
        return server > 0 && !display.isEmpty();
    },
                          kTrialLimitMs))
        << "the trial's display did not come: " << output();
    const onlinetest::EnvironmentVariable useDisplay("DISPLAY", display);
    const onlinetest::EnvironmentVariable useAuthority("XAUTHORITY", authority);

    const QString main = AwaitMainWindow();
    ASSERT_FALSE(main.isEmpty()) << output();
    const QRect placed = WindowGeometry(main);
    const std::optional<RibbonPlace> place = RibbonCommandPlace(placed.size(), QStringLiteral("生成"), ID_QD_BUILD);
    ASSERT_TRUE(place);
    ASSERT_NO_FATAL_FAILURE(ClickRibbonCommand(main, *place));
    // A trial that is not logged in asks for the login first.
    const QString first = AwaitWindow(QStringLiteral("^(用户登录|请确认APK版本号)$"));
    ASSERT_FALSE(first.isEmpty()) << "nothing came after 生成: " << output();
    if (XdotoolOutput({QStringLiteral("getwindowname"), first}) == QStringLiteral("用户登录"))
        ASSERT_NO_FATAL_FAILURE(LogIn());
    ASSERT_FALSE(AwaitWindow(QStringLiteral("^请确认APK版本号$")).isEmpty()) << "no version dialog after 生成: " << output();

    ASSERT_EQ(::kill(pid_t(server), SIGTERM), 0);
    ASSERT_TRUE(trial_.waitForFinished(kTrialLimitMs)) << "QUV kept running once its display had ended";
    const std::string printed = output();
    EXPECT_NE(printed.find("The X11 connection broke"), std::string::npos) << "QUV did not see its display go:\n" << printed;
    EXPECT_EQ(printed.find("did not stop in time"), std::string::npos) << printed;
    EXPECT_TRUE(Marked().isEmpty()) << "processes of the trial left running";
}
