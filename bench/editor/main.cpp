// Opens a generated script the way the program opens a script (read, format, load, first display
// with its painting; the write-back runs beside it) and times that against a warm SCI_SETTEXT of
// the same text into an editor of the same kind, painted once (which styles the visible part), in
// the same process. Both sides take turns over several rounds, at 1, 2, 4 and 8 times 50,000
// lines: the ratio should stay the same as the script grows.
#include "../BenchStats.h"
#include "core/Settings.h"
#include "editor/ChildFrame.h"
#include "editor/QDDoc.h"
#include "editor/QDView.h"
#include "editor/ScintillaWnd.h"

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

constexpr int kBaseLines = 50000;
constexpr double kTarget = 3.0;

// Functions with nested blocks, English and Chinese, comments and strings, all at column 0.
QByteArray GenerateScript(int lineCount)
{
    QByteArray s;
    int line = 0;
    for (int n = 0; line < lineCount; ++n) {
        const QByteArray id = QByteArray::number(n);
        const char* block[] = {
            "-- step ", "function step", "(x, y)\r\n", "local count = 0\r\n", "for i = 1, 10 do\r\n",
            "if x > i then\r\n", "tap(x, y) // touch\r\n", "else\r\n", "count = count + 1\r\n", "end\r\n",
            "end\r\n", "功能 步骤", "(甲)\r\n", "如果 甲 > 1\r\n", "s = \"文本, 逗号\"\r\n", "结束\r\n",
            "结束\r\n", "return count\r\n", "end\r\n",
        };
        s += block[0] + id + "\r\n";
        s += block[1] + id + block[2];
        for (int i = 3; i <= 10; ++i)
            s += block[i];
        s += block[11] + id + block[12];
        for (int i = 13; i <= 16; ++i)
            s += block[i];
        s += block[17];
        s += block[18];
        line += 17;
    }
    return s;
}

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

using bench::Median;

bool WriteBytes(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

struct Editor {
    CQDDoc* document = new CQDDoc;
    CQDView* view = new CQDView;
    std::unique_ptr<CChildFrame> child = std::make_unique<CChildFrame>(document, view);
    Editor()
    {
        child->resize(1200, 800);
        child->show();
    }
    void Paint() const { view->Editor()->viewport()->repaint(); }
};

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The offscreen platform's notes on window hints would run into the table.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    QApplication app(argc, argv);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("big.t"));

    // The reference editor stays for all rounds: its SCI_SETTEXT is warm.
    Editor reference;
    double firstRatio = 0;
    std::printf("%8s %14s %14s %10s %12s\n", "lines", "open ms", "settext ms", "ratio", "open ms/1k");
    for (const int scale : {1, 2, 4, 8}) {
        const QByteArray text = GenerateScript(kBaseLines * scale);
        const QByteArray file = "\xEF\xBB\xBF" + text;
        const int lines = static_cast<int>(text.count('\n')) + 1;
        const int rounds = scale <= 2 ? 9 : 5;
        std::vector<double> opened, loaded, ratios;
        for (int round = -1; round < rounds; ++round) { // round -1 warms both sides up
            if (!WriteBytes(path, file)) {
                std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
                return 1;
            }
            const auto r0 = Clock::now();
            reference.view->Editor()->CallText(QsciScintillaBase::SCI_SETTEXT, 0, text.constData());
            reference.Paint();
            const double bare = Ms(Clock::now() - r0);

            double open = 0;
            {
                Editor ours;
                const auto t0 = Clock::now();
                if (!ours.document->OnOpenDocument(path)) {
                    std::fprintf(stderr, "the editor refused %s\n", qPrintable(path));
                    return 1;
                }
                ours.view->OnInitialUpdate();
                ours.Paint();
                open = Ms(Clock::now() - t0);
            } // closing waits for the write-back
            QCoreApplication::processEvents();
            if (round < 0)
                continue;
            opened.push_back(open);
            loaded.push_back(bare);
            ratios.push_back(open / bare);
        }
        // The file on disk must now be the formatted script.
        QFile written(path);
        if (!written.open(QIODevice::ReadOnly) || !written.readAll().contains("\r\n    local count = 0\r\n")) {
            std::fprintf(stderr, "the script was not formatted and written back\n");
            return 1;
        }
        const double ratio = Median(ratios);
        if (scale == 1)
            firstRatio = ratio;
        std::printf("%8d %14.1f %14.1f %10.2f %12.3f\n", lines, Median(opened), Median(loaded), ratio,
                    Median(opened) * 1000.0 / lines);
    }
    std::printf("ratio %.2f target %.2f\n", firstRatio, kTarget);
    return 0;
}
