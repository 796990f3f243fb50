// Measures one debugger step on the simulated phone: from sending "step into" to the current-line
// arrow moving in the script editor (channel, bridge forward, the phone's script engine, the
// paused frame, the frame's handler and the editor), against a bare round trip of one 12-byte
// frame through the same bridge forward to the same device port, taken in turn with the steps.
// Prints the median and 90th percentile of both and the ratio of the medians.
//
// Needs adb on PATH; runs the bridge server on a private port and the simulated phone from the
// program folder.
#include "../BenchPhone.h"
#include "core/AppGlobals.h"
#include "core/CommandIds.h"
#include "core/MainFrame.h"
#include "core/ProjectFile.h"
#include "core/Settings.h"
#include "device/AdbLogcat.h"
#include "device/AdbRunner.h"
#include "device/DebugChannel.h"
#include "device/DebugCommands.h"
#include "device/DebugRun.h"
#include "device/DeviceGlobals.h"
#include "device/DeviceProtocol.h"
#include "editor/DocManager.h"
#include "editor/EditorView.h"
#include "editor/QDView.h"
#include "editor/ScintillaWnd.h"
#include "project/OutputWnd.h"
#include "project/ProjectOpening.h"
#include "project/QDVarListCtrl.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryDir>
#include <Qsci/qsciscintillabase.h>
#include <algorithm>
#include <arpa/inet.h>
#include <cstdio>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

using bench::Adb;
using bench::Fail;
using bench::FreePort;

namespace {

using Sci = QsciScintillaBase;
constexpr int kSteps = 200;

bool WaitUntil(const std::function<bool()>& done, int ms)
{
    QDeadlineTimer deadline(ms);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    }
    return true;
}

double Percentile(std::vector<double> v, int percent)
{
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, v.size() * static_cast<size_t>(percent) / 100)];
}

int ArrowLine(CEditorView* view)
{
    return view ? static_cast<int>(view->Editor()->Call(Sci::SCI_MARKERNEXT, 0, 1 << 2)) : -1;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // The offscreen platform's notes (it cannot raise a window) would run into the results.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    QTemporaryDir tmp;
    qputenv("QUV_APPDIR", QDir(tmp.path()).filePath(QStringLiteral("app")).toUtf8());
    qputenv("ANDROID_ADB_SERVER_PORT", QByteArray::number(FreePort()));
    QApplication app(argc, argv);
    if (QStandardPaths::findExecutable(QStringLiteral("adb")).isEmpty())
        Fail("adb is not installed");
    QDir().mkpath(qEnvironmentVariable("QUV_APPDIR"));
    InitAppDir();
    InitSettingsFile();
    LoadEditorSettings();
    InitDeviceLink();
    Adb({QStringLiteral("start-server")});
    g_nAppCommandPort = FreePort();
    g_nAppHeartbeatPort = FreePort();
    g_nDebugPortFirst = FreePort();

    // A project whose script steps through a long loop.
    const QString root = tmp.path() + QStringLiteral("/work");
    const QString src = root + QStringLiteral("/Bench");
    for (const QString& d : {src + QStringLiteral("/资源"), root + QStringLiteral("/生成"), root + QStringLiteral("/编译")})
        QDir().mkpath(d);
    const auto write = [&](const QString& name, const QByteArray& bytes) {
        QFile f(src + u'/' + name);
        if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
            Fail("cannot write the project");
    };
    write(QStringLiteral("main.twin"), "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<布局 标题=\"设置\"/>\n");
    write(QStringLiteral("main.t"), "local total = 0\nfor i = 1, 1000000 do\n  total = total + i\n  local half = total / 2\nend\n");
    const QString script = src + QStringLiteral("/main.t");
    SetCurrentProject(root, QStringLiteral("Bench"), root + QStringLiteral("/Bench.quvproj"), src, script,
                      QStringLiteral("main.t"), src + QStringLiteral("/main.twin"), root + QStringLiteral("/生成"),
                      root + QStringLiteral("/编译"), 0);
    UpdateCurrentProject([](ProjectSnapshot& p) { p.platform = 1; });

    QProcess phone;
    phone.start(QCoreApplication::applicationDirPath() + QStringLiteral("/quv_sim_phone"),
                {QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0"), QStringLiteral("--package"),
                 QStringLiteral("com.quv.app=9.9.9"), QStringLiteral("--runtime-running"), QStringLiteral("--source-dir"), src,
                 QStringLiteral("--journal"), tmp.path() + QStringLiteral("/phone.journal")});
    if (!phone.waitForReadyRead(10000))
        Fail("the simulated phone did not start");
    const QString serial = QString::fromUtf8(phone.readLine()).trimmed().mid(6);
    if (!Adb({QStringLiteral("connect"), serial}).contains(QStringLiteral("connected to")))
        Fail("the bridge cannot reach the simulated phone");

    int code = 0;
    {
        CMainFrame frame;
        frame.runWelcomeDialog = [] {};
        if (!frame.Create())
            Fail("no frame");
        auto* docs = new CDocManager(&frame);
        docs->WireFrame();
        frame.Services().projectLoaded = [] { return g_bProjectLoaded.load(); };
        auto* output = new COutputWnd();
        frame.SetPaneWidget(ID_VIEW_OUTPUTWND, output);
        const DebugWiring w = InstallDebugCommands(frame, CurrentBuildFolders, qobject_cast<CQDVarListCtrl*>(output->VariableList()));
        QStringList rows;
        QObject::connect(&frame, &CMainFrame::outputLine, &frame, [&rows](const QString& text, bool) { rows << text; });
        frame.show();
        docs->ActivateScriptDocument(script);
        CEditorView* view = docs->FindView(script, DocumentKind::Script);
        // The editor re-records its marks at every save point, so the mark is set in the editor.
        if (auto* qd = qobject_cast<CQDView*>(view))
            qd->ToggleBreakpoint(2);
        frame.OnCommand(ID_QD_DEBUGRUN);
        if (!WaitUntil([&] { return frame.m_bPaused.load() && ArrowLine(view) == 2; }, 60000))
        {
            std::fprintf(stderr, "%s\n", qPrintable(rows.join(u'\n')));
            QFile j(tmp.path() + QStringLiteral("/phone.journal"));
            j.open(QIODevice::ReadOnly);
            std::fprintf(stderr, "%s\n", j.readAll().constData());
            Fail("the script did not stop at its breakpoint");
        }

        // The bare round trip: a 12-byte frame that the phone echoes, on a second connection
        // through the same forward to the same device port.
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        const int one = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<uint16_t>(TheDebugChannel().LocalPort()));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
            Fail("cannot reach the forward");
        const QByteArray ping = EncodeDebugFrame(kDebugMsgUnused, 0);
        QElapsedTimer t;
        const auto roundTrip = [&] {
            char reply[12];
            t.start();
            if (::send(fd, ping.constData(), ping.size(), 0) != ping.size())
                Fail("send failed");
            ssize_t got = 0;
            while (got < 12) {
                const ssize_t r = ::recv(fd, reply + got, sizeof reply - got, 0);
                if (r <= 0)
                    Fail("the echo did not come back");
                got += r;
            }
            return t.nsecsElapsed() / 1e6;
        };
        // Steps alternate between lines 3 and 4 (0-based 2 and 3) of the loop; each step is
        // followed by one bare round trip, so both sides see the same machine load.
        const auto step = [&] {
            const int from = ArrowLine(view);
            t.start();
            w.runner->OnDebugStepInto();
            if (!WaitUntil([&] { const int at = ArrowLine(view); return at >= 0 && at != from && frame.m_bPaused.load(); }, 10000))
                Fail("a step did not arrive");
            return t.nsecsElapsed() / 1e6;
        };
        for (int i = 0; i < 10; ++i) { // warm-up
            step();
            roundTrip();
        }
        std::vector<double> steps, trips;
        for (int i = 0; i < kSteps; ++i) {
            steps.push_back(step());
            trips.push_back(roundTrip());
        }
        ::close(fd);

        const double stepMedian = Percentile(steps, 50), stepP90 = Percentile(steps, 90);
        const double tripMedian = Percentile(trips, 50), tripP90 = Percentile(trips, 90);
        const double slowest = *std::max_element(steps.begin(), steps.end());
        const auto nearTimer = std::count_if(steps.begin(), steps.end(), [](double ms) { return ms >= 30.0; });
        std::printf("debug step to editor arrow (%d steps): median %.3f ms, p90 %.3f ms, max %.3f ms, %lld at 30 ms or more\n",
                    kSteps, stepMedian, stepP90, slowest, static_cast<long long>(nearTimer));
        std::printf("bare round trip through the same forward:  median %.3f ms, p90 %.3f ms\n", tripMedian, tripP90);
        // The goal: a step within two round trips and 5 ms, and none near the delayed-ACK timer.
        const double target = tripMedian > 0 ? (2 * tripMedian + 5.0) / tripMedian : 0.0;
        std::printf("ratio %.2f target %.2f\n", tripMedian > 0 ? stepMedian / tripMedian : 0.0, target);

        w.runner->OnDebugStop();
        CAdbLogcat* reader = GetAdbLogcat();
        reader->StopAndWait();
        reader->Stop();
        TheDebugChannel().Close();
    }
    Adb({QStringLiteral("kill-server")});
    phone.kill();
    phone.waitForFinished(5000);
    return code;
}
