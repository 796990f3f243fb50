// Opens a generated 50,000-line script the way the program opens a script (read, load, format,
// write back) and styles it all, and times that against a plain SCI_SETTEXT of the same text into
// a bare editor, in the same run. Prints the time per 1,000 lines of both and their ratio.
#include "core/Settings.h"
#include "editor/ChildFrame.h"
#include "editor/QDDoc.h"
#include "editor/QDView.h"
#include "editor/ScintillaWnd.h"

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <chrono>
#include <cstdio>

namespace {

constexpr int kLines = 50000;

// Functions with nested blocks, English and Chinese, comments and strings, all at column 0.
QByteArray GenerateScript()
{
    QByteArray s;
    int line = 0;
    for (int n = 0; line < kLines; ++n) {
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

double Seconds(std::chrono::steady_clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("big.t"));
    const QByteArray text = GenerateScript();
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write("\xEF\xBB\xBF" + text) != text.size() + 3) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            return 1;
        }
    }
    const int lines = static_cast<int>(text.count('\n')) + 1;

    using Clock = std::chrono::steady_clock;
    // Reference: the same text into a bare editor with one message.
    CScintillaWnd bare;
    const auto r0 = Clock::now();
    bare.CallText(QsciScintillaBase::SCI_SETTEXT, 0, text.constData());
    const double reference = Seconds(Clock::now() - r0);

    // The program's way: document and view, load, first display (format, write back), styling.
    auto* document = new CQDDoc;
    auto* view = new CQDView;
    CChildFrame child(document, view);
    const auto t0 = Clock::now();
    if (!document->OnOpenDocument(path)) {
        std::fprintf(stderr, "the editor refused %s\n", qPrintable(path));
        return 1;
    }
    view->OnInitialUpdate();
    view->Editor()->Call(QsciScintillaBase::SCI_COLOURISE, 0, -1);
    const double opened = Seconds(Clock::now() - t0);

    // The file on disk must now be the formatted script.
    QFile written(path);
    if (!written.open(QIODevice::ReadOnly) || !written.readAll().contains("\r\n    local count = 0\r\n")) {
        std::fprintf(stderr, "the script was not formatted and written back\n");
        return 1;
    }
    const double per = 1000.0 / lines;
    std::printf("lines: %d\n", lines);
    std::printf("open, format, write back and style: %.3f ms per 1,000 lines (%.1f ms in all)\n",
                opened * 1000 * per, opened * 1000);
    std::printf("plain SCI_SETTEXT of the same text:  %.3f ms per 1,000 lines (%.1f ms in all)\n",
                reference * 1000 * per, reference * 1000);
    std::printf("ratio: %.1f\n", reference > 0 ? opened / reference : 0.0);
    return 0;
}
