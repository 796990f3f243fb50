// Repaints the bitmap editor's view at zoom 14 on a 1080 x 2400 picture, scrolled into the middle,
// with a colour selection whose outline crosses the view, and times that against a widget of the
// same size that only draws the same visible part of the picture scaled with QPainter::drawImage.
// Both repaint in turn, in the same process, over several rounds after a warm-up; the ratio is of
// the medians of one repaint.
#include "../BenchStats.h"
#include "imagetools/BmpFile.h"
#include "imagetools/EditImageDlg.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace {

constexpr int kRounds = 15;
constexpr int kRepaints = 20;
constexpr double kTarget = 2.0;

using Clock = std::chrono::steady_clock;

using bench::Median;

// A phone screen: bands of flat colour (as a user interface has) with text-like speckles.
QImage PhonePicture()
{
    QImage image(1080, 2400, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y) {
        QRgb* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const bool speck = ((x * 7 + y * 13) % 29) < 3 && (y / 20) % 2 == 1;
            row[x] = speck ? qRgb(20, 20, 20) : qRgb(240 - (y / 200) * 10, 240, 250 - (x / 270) * 20);
        }
    }
    return image;
}

// The reference: the same part of the picture, scaled, nothing else.
class PlainView : public QWidget {
public:
    QImage picture;
    QRect source, target;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.drawImage(target, picture, source);
    }
};

double RepaintMs(QWidget* w)
{
    const auto t0 = Clock::now();
    for (int i = 0; i < kRepaints; ++i)
        w->repaint();
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count() / kRepaints;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    QApplication app(argc, argv);
    QTemporaryDir tmp; // the picture's file; the editor reads no settings here (there is no settings file)

    const QImage picture = PhonePicture();
    const QString path = tmp.filePath(QStringLiteral("phone.bmp"));
    if (SaveBmp24(path, picture) != 0) {
        std::fprintf(stderr, "bench_editimage: cannot write the picture\n");
        return 1;
    }
    CEditImageDlg editor;
    editor.resize(1280, 900);
    editor.show();
    QCoreApplication::processEvents();
    editor.LoadPicture(path);
    for (int i = 0; i < 7; ++i)
        editor.ZoomIn();
    editor.HorizontalBar()->setValue(editor.HorizontalBar()->maximum() / 2 + 5);
    editor.VerticalBar()->setValue(editor.VerticalBar()->maximum() / 2 + 3);
    // A wand click on the speckles' colour: the selection's outline runs all over the view.
    editor.SelectWandTool();
    QWidget* view = editor.View();
    const QPoint scroll(editor.HorizontalBar()->value(), editor.VerticalBar()->value());
    const int f = editor.ZoomFactor();
    const QRect shown(scroll / f, view->size() / f);
    QPoint speck(-1, -1);
    for (int y = shown.top(); speck.x() < 0 && y <= shown.bottom(); ++y)
        for (int x = shown.left(); speck.x() < 0 && x <= shown.right(); ++x)
            if (picture.pixel(x, y) == qRgb(20, 20, 20))
                speck = QPoint(x, y);
    const QPointF at(speck * f - scroll + QPoint(f / 2, f / 2));
    QMouseEvent press(QEvent::MouseButtonPress, at, view->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, {});
    QApplication::sendEvent(view, &press);
    if (editor.WandSelection().IsNull() || editor.ZoomFactor() != 14) {
        std::fprintf(stderr, "bench_editimage: no selection at zoom 14\n");
        return 1;
    }

    const QRect visible = editor.VisibleRect();
    PlainView plain;
    plain.picture = picture;
    plain.source = QRect(QPoint(scroll.x() / f, scroll.y() / f),
                         QPoint((scroll.x() + visible.width() - 1) / f, (scroll.y() + visible.height() - 1) / f));
    plain.target = QRect(plain.source.topLeft() * f - scroll, plain.source.size() * f);
    plain.setAttribute(Qt::WA_OpaquePaintEvent);
    plain.resize(view->size());
    plain.show();
    QCoreApplication::processEvents();

    std::vector<double> edited, reference;
    for (int round = -1; round < kRounds; ++round) { // round -1 warms both up
        const double e = RepaintMs(view);
        const double r = RepaintMs(&plain);
        if (round < 0)
            continue;
        edited.push_back(e);
        reference.push_back(r);
    }
    const auto [elo, ehi] = std::minmax_element(edited.begin(), edited.end());
    const auto [rlo, rhi] = std::minmax_element(reference.begin(), reference.end());
    std::printf("view %dx%d at zoom %d on a %dx%d picture, %d repaints per round, %d rounds\n", view->width(),
                view->height(), f, picture.width(), picture.height(), kRepaints, kRounds);
    std::printf("editor repaint (picture and selection outline): median %.3f ms (%.3f .. %.3f)\n", Median(edited), *elo,
                *ehi);
    std::printf("plain scaled drawImage of the same part:        median %.3f ms (%.3f .. %.3f)\n", Median(reference),
                *rlo, *rhi);
    std::printf("ratio %.2f target %.2f\n", Median(edited) / Median(reference), kTarget);
    return 0;
}
