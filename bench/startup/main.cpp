// Makes the main frame (ribbon, panes, status bar, tab area), shows it and paints it once, and
// times that against a minimal main window made and painted the same way (a menu bar, a tool bar
// of a few actions, one dock, a status bar and a tab area), in turn over several rounds in one
// process after a warm-up. The program's own settings and catalogues are read once beforehand, so
// this measures the frame itself.
#include "../BenchStats.h"
#include "core/AppGlobals.h"
#include "core/MainFrame.h"
#include "core/Settings.h"

#include <QApplication>
#include <QDir>
#include <QDockWidget>
#include <QLabel>
#include <QMainWindow>
#include <QMdiArea>
#include <QMenuBar>
#include <QStatusBar>
#include <QStyle>
#include <QTemporaryDir>
#include <QToolBar>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace {

constexpr int kRounds = 15;
constexpr double kTarget = 2.0;

using Clock = std::chrono::steady_clock;

using bench::Median;

// Shows the window and paints it whole once, as the first frame on screen.
void ShowAndPaint(QWidget& w)
{
    w.resize(1280, 800);
    w.show();
    w.repaint();
    QCoreApplication::processEvents();
}

double FrameMs()
{
    const auto t0 = Clock::now();
    {
        CMainFrame frame;
        frame.runWelcomeDialog = [] {};
        if (!frame.Create()) {
            std::fprintf(stderr, "bench_startup: no frame\n");
            std::exit(1);
        }
        ShowAndPaint(frame);
        const auto painted = Clock::now();
        return std::chrono::duration<double, std::milli>(painted - t0).count();
    }
}

double MinimalMs()
{
    const auto t0 = Clock::now();
    QMainWindow window;
    QMenu* file = window.menuBar()->addMenu(QStringLiteral("文件"));
    QToolBar* tools = window.addToolBar(QStringLiteral("工具"));
    QStyle* style = QApplication::style();
    for (QStyle::StandardPixmap icon : {QStyle::SP_FileIcon, QStyle::SP_DialogOpenButton, QStyle::SP_DialogSaveButton,
                                        QStyle::SP_MediaPlay, QStyle::SP_MediaStop}) {
        QAction* a = tools->addAction(style->standardIcon(icon), QStringLiteral("命令"));
        file->addAction(a);
    }
    auto* dock = new QDockWidget(QStringLiteral("输出"), &window);
    dock->setWidget(new QLabel(QStringLiteral("就绪"), dock));
    window.addDockWidget(Qt::BottomDockWidgetArea, dock);
    window.setCentralWidget(new QMdiArea(&window));
    window.statusBar()->showMessage(QStringLiteral("就绪"));
    ShowAndPaint(window);
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    QTemporaryDir tmp;
    qputenv("QUV_APPDIR", QDir(tmp.path()).filePath(QStringLiteral("app")).toUtf8());
    QApplication app(argc, argv);
    QDir().mkpath(qEnvironmentVariable("QUV_APPDIR"));
    InitAppDir();
    InitSettingsFile();
    LoadEditorSettings();

    std::vector<double> frame, minimal;
    for (int round = -1; round < kRounds; ++round) { // round -1 warms both up
        const double f = FrameMs();
        const double m = MinimalMs();
        if (round < 0)
            continue;
        frame.push_back(f);
        minimal.push_back(m);
    }
    const auto spread = [](const std::vector<double>& v) { return std::minmax_element(v.begin(), v.end()); };
    const auto [flo, fhi] = spread(frame);
    const auto [mlo, mhi] = spread(minimal);
    std::printf("main frame made, shown and painted:  median %.2f ms (%.2f .. %.2f) over %d rounds\n", Median(frame), *flo,
                *fhi, kRounds);
    std::printf("minimal main window, the same steps: median %.2f ms (%.2f .. %.2f)\n", Median(minimal), *mlo, *mhi);
    std::printf("ratio %.2f target %.2f\n", Median(frame) / Median(minimal), kTarget);
    return 0;
}
