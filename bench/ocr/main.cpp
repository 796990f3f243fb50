// Recognises a 1080 x 2400 screen of text in 20 glyphs with a 20-entry dictionary, against the
// reference work of finding the same 20 glyphs by template matching: the colour mask (inRange)
// and one squared-difference match (TM_SQDIFF) per entry, one thread. Prints both medians and
//   ratio <ours / reference> target <target>
#include "maker/DictFile.h"
#include "maker/Glyphs.h"
#include "maker/TextRecogniser.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <vector>

namespace {

constexpr int kWidth = 1080, kHeight = 2400, kEntries = 20, kRuns = 7;
constexpr double kTarget = 1.0;
const QRgb kInk = qRgb(0xFF, 0x80, 0x00);

// Random 9 x 11 glyphs with a closed frame, so each is one shape and all differ.
std::vector<QImage> MakeGlyphs(std::mt19937& random)
{
    std::vector<QImage> glyphs;
    while (int(glyphs.size()) < kEntries) {
        QImage g(9, 11, QImage::Format_RGB32);
        for (int y = 0; y < 11; ++y)
            for (int x = 0; x < 9; ++x) {
                const bool frame = x == 0 || y == 0 || x == 8 || y == 10;
                g.setPixel(x, y, frame || random() % 2 ? 0xFFFFFFFFu : 0xFF000000u);
            }
        const bool seen = std::any_of(glyphs.begin(), glyphs.end(), [&](const QImage& o) { return o == g; });
        if (!seen)
            glyphs.push_back(g);
    }
    return glyphs;
}

template <typename F>
double Median(F&& run)
{
    std::vector<double> ms;
    for (int i = 0; i < kRuns; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        run();
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    }
    std::sort(ms.begin(), ms.end());
    return ms[ms.size() / 2];
}

} // namespace

int main()
{
    std::mt19937 random(7);
    const std::vector<QImage> glyphs = MakeGlyphs(random);
    std::vector<DictEntry> list;
    for (int i = 0; i < kEntries; ++i) {
        DictEntry e = EncodeGlyph(glyphs[size_t(i)]).entry;
        e.text = QString(QChar(u'一' + i));
        list.push_back(e);
    }
    const QByteArray dictionary = EncodeDictionary(list, DictMode::Android).bytes;

    // Lines of text: 13 pixels apart in each line, 24 pixels between lines.
    QImage screen(kWidth, kHeight, QImage::Format_RGB32);
    screen.fill(qRgb(0x18, 0x18, 0x30));
    int placed = 0;
    for (int y = 8; y + 11 < kHeight; y += 24)
        for (int x = 8; x + 9 < kWidth; x += 13, ++placed) {
            const QImage& g = glyphs[random() % kEntries];
            for (int gy = 0; gy < 11; ++gy)
                for (int gx = 0; gx < 9; ++gx)
                    if ((g.pixel(gx, gy) & 0xFFFFFF) == 0xFFFFFF)
                        screen.setPixel(x + gx, y + gy, kInk);
        }

    QString text;
    const double ours = Median([&] { text = RecogniseText(screen, dictionary, "0,0,1080,2400", "FF8000-101010", 1.0); });
    const int lines = int(text.count(QStringLiteral("\r\n"))) + 1;

    cv::setNumThreads(1);
    const cv::Mat bgra(kHeight, kWidth, CV_8UC4, const_cast<uchar*>(screen.constBits()), size_t(screen.bytesPerLine()));
    std::vector<cv::Mat> templates;
    for (const QImage& g : glyphs) {
        cv::Mat t(11, 9, CV_8U);
        for (int y = 0; y < 11; ++y)
            for (int x = 0; x < 9; ++x)
                t.at<uchar>(y, x) = (g.pixel(x, y) & 0xFFFFFF) == 0xFFFFFF ? 255 : 0;
        templates.push_back(t);
    }
    size_t found = 0;
    const double reference = Median([&] {
        cv::Mat mask, result;
        cv::inRange(bgra, cv::Scalar(0x00, 0x70, 0xEF, 0), cv::Scalar(0x10, 0x90, 0xFF, 255), mask);
        found = 0;
        for (const cv::Mat& t : templates) {
            cv::matchTemplate(mask, t, result, cv::TM_SQDIFF);
            found += size_t(cv::countNonZero(result < 255.0 * 255.0 / 2)); // less than one dot differs
        }
    });

    std::printf("screen %dx%d, %d glyphs in %d lines, %d entries\n", kWidth, kHeight, placed, lines, kEntries);
    std::printf("ours (ocr):                     %8.1f ms  (%lld characters)\n", ours, static_cast<long long>(text.size()));
    std::printf("reference (inRange+matchTemplate): %8.1f ms  (%zu matches)\n", reference, found);
    std::printf("ratio %.2f target %.2f\n", ours / reference, kTarget);
    return 0;
}
