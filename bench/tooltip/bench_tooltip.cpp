// Times measuring and painting a 40-line formatted tooltip with a table, and QTextDocument
// laying out and painting the equivalent HTML, in the same run; prints both and their ratio.
// Then times very long markups of a few shapes at one and at eight times their size: a ratio
// near 8 means the work grows with the length of the text, far above it that a shape of
// (possibly hostile) markup makes the layout slow down faster than its text grows.
#include "tooltip/PPHtmlDrawer.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFontDatabase>
#include <QImage>
#include <QPainter>
#include <QTextDocument>
#include <cstdio>

namespace {

struct Texts {
    QString markup;
    QString html;
};

Texts BuildTexts()
{
    Texts t;
    t.markup = QStringLiteral("<font color=#4C4C4C><b>Function help</b><br><hr color=#C3C3C3>");
    t.html = QStringLiteral("<div style=\"color:#4C4C4C\"><b>Function help</b><hr>");
    for (int i = 0; i < 34; ++i) {
        const QString n = QString::number(i);
        t.markup += QStringLiteral("<indent>line ") + n
                    + QStringLiteral(": <i>call</i> <font color=#990000>touch</font>(x, y) and <u>wait</u> a little</indent><br>");
        t.html += QStringLiteral("<p style=\"margin:0; margin-left:10px\">line ") + n
                  + QStringLiteral(": <i>call</i> <span style=\"color:#990000\">touch</span>(x, y) and <u>wait</u> a little</p>");
    }
    t.markup += QStringLiteral("<table border=1 cellpadding=2>");
    t.html += QStringLiteral("<table border=1 cellpadding=2>");
    for (int r = 0; r < 5; ++r) {
        t.markup += QStringLiteral("<tr><td>name ") + QString::number(r) + QStringLiteral("</td><td>value</td><td>type</td></tr>");
        t.html += QStringLiteral("<tr><td>name ") + QString::number(r) + QStringLiteral("</td><td>value</td><td>type</td></tr>");
    }
    t.markup += QStringLiteral("</table><b>Footer</b></font>");
    t.html += QStringLiteral("</table><b>Footer</b></div>");
    return t;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int id = QFontDatabase::addApplicationFont(QStringLiteral("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"));
    const QStringList families = QFontDatabase::applicationFontFamilies(id);
    const QString family = families.isEmpty() ? QStringLiteral("DejaVu Sans") : families.first();
    const int iterations = argc > 1 ? std::max(1, atoi(argv[1])) : 300;
    const Texts texts = BuildTexts();
    QFont font(family);
    font.setPixelSize(12);

    CPPHtmlDrawer drawer;
    drawer.SetTextFontSource([family] { return TooltipTextFont{family, 9, false}; });
    drawer.SetMaxWidth(600);
    QImage canvas(700, 1200, QImage::Format_ARGB32_Premultiplied);

    auto runOurs = [&] {
        const QSize s = drawer.MeasureMarkup(texts.markup, 96);
        canvas.fill(Qt::white);
        QPainter p(&canvas);
        drawer.DrawMarkup(p, QRect(QPoint(0, 0), s));
        return s;
    };
    auto runReference = [&] {
        QTextDocument doc;
        doc.setDefaultFont(font);
        doc.setHtml(texts.html);
        doc.setTextWidth(600);
        const QSizeF s = doc.size();
        canvas.fill(Qt::white);
        QPainter p(&canvas);
        doc.drawContents(&p);
        return s.toSize();
    };

    const QSize ours = runOurs();
    const QSize reference = runReference();
    auto time = [&](const std::function<void()>& f) {
        QElapsedTimer t;
        t.start();
        for (int i = 0; i < iterations; ++i)
            f();
        return double(t.nsecsElapsed()) / iterations / 1000.0;
    };
    const double oursUs = time([&] { runOurs(); });
    const double referenceUs = time([&] { runReference(); });
    std::printf("tooltip markup: %dx%d px, %.1f us per measure+paint\n", ours.width(), ours.height(), oursUs);
    std::printf("QTextDocument:  %dx%d px, %.1f us per layout+paint\n", reference.width(), reference.height(), referenceUs);
    std::printf("ratio (tooltip / QTextDocument): %.3f\n", oursUs / referenceUs);

    struct Shape {
        const char* name;
        QString unit;
        QString prefix, suffix;
    };
    const Shape shapes[] = {
        {"one long run of words", QStringLiteral("word "), QString(), QString()},
        {"one long word", QStringLiteral("x"), QString(), QString()},
        {"a row of many cells", QStringLiteral("<td>x</td>"), QStringLiteral("<table><tr>"), QStringLiteral("</tr></table>")},
        {"a column of many rows", QStringLiteral("<tr><td>x</td></tr>"), QStringLiteral("<table>"), QStringLiteral("</table>")},
        {"many opened tables", QStringLiteral("<table>"), QString(), QStringLiteral("</table>")},
    };
    CPPHtmlDrawer big;
    big.SetTextFontSource([family] { return TooltipTextFont{family, 9, false}; });
    big.SetMaxWidth(212);
    QImage bigCanvas(300, 4096, QImage::Format_ARGB32_Premultiplied);
    auto timeShape = [&](const Shape& shape, int count) {
        const QString markup = shape.prefix + shape.unit.repeated(count) + shape.suffix;
        QElapsedTimer t;
        t.start();
        const QSize s = big.MeasureMarkup(markup, 96);
        QPainter p(&bigCanvas);
        big.DrawMarkup(p, QRect(QPoint(0, 0), s.boundedTo(QSize(212, 4096))));
        return double(t.nsecsElapsed()) / 1e6;
    };
    for (const Shape& shape : shapes) {
        const int count = 40000 / int(shape.unit.size());
        const double small = timeShape(shape, count);
        const double large = timeShape(shape, 8 * count);
        std::printf("%-24s %8.1f ms at %d chars, %8.1f ms at 8x; ratio %.1f (8 = linear)\n", shape.name, small,
                    count * int(shape.unit.size()), large, large / small);
    }
    return 0;
}
