// Text recognition on any picture bytes, dictionary, region, colour, similarity and text to find:
// an answer every time, within a work bound that grows with the picture and the number of entries
// but not with the entries' length; finding agrees with recognising.
// Input: dictionary, region, colour, similarity, text, separated by 0x01, then the picture: the
// picture comes last so that it may hold the byte 0x01 (every PNG does).
#include "FuzzSupport.h"

#include "maker/TextRecogniser.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>

namespace {

// Pictures larger than this are not recognised here: the bound keeps each input quick.
constexpr qint64 kMostPixels = 128 * 128;

QByteArray Png(const QImage& image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

constexpr int kParts = 6;
constexpr int kPicture = kParts - 1;

std::string Seed(const QByteArrayList& parts)
{
    return parts.join('\x01').toStdString();
}

} // namespace

std::vector<std::string> FuzzSeeds()
{
    FuzzTempDir(); // the application object
    // A mouth (口) twice, and a stray dot, in white on black.
    QImage screen(24, 12, QImage::Format_RGB32);
    screen.fill(Qt::black);
    for (int x0 : {2, 12})
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 3; ++x)
                if (y == 0 || y == 4 || x != 1)
                    screen.setPixel(x0 + x, 3 + y, 0xFFFFFFFFu);
    screen.setPixel(20, 1, 0xFFFFFFFFu);
    const QByteArray png = Png(screen);
    const QByteArray dict = "FC7E$\xbf\xda$0.0.12$5\r\n8$a$0.0.1$1\r\n";
    const std::vector<std::string> seeds = {
        Seed({dict, "0,0,2000,2000", "FFFFFF-000000", "1.0", "\xe5\x8f\xa3", png}),
        Seed({dict, "0,0,-2147483648,5", "FFFFFF-000000", "0.7", "a", png}),
        Seed({"\xef\xbb\xbf" "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF$w$0.0.9$11\r\n8$a$0.0.1$1\r\n",
              "-99999999999,0,99999999999,12", "FFFFFF-101010|000000-000000", "0.5", "aa", png}),
        Seed({"F8$7$0.0.5$5\r\n", "2,2,24,12", "FFFFFF", "0.6", "7", png}),
    };
    // Every seed reaches the recogniser with its whole picture.
    for (const std::string& s : seeds) {
        const auto parts = FuzzSplit(reinterpret_cast<const uint8_t*>(s.data()), s.size(), kParts);
        FUZZ_CHECK(parts[kPicture] == png && !QImage::fromData(parts[kPicture]).isNull(), QStringLiteral("a seed's picture is cut"));
    }
    return seeds;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzTempDir();
    const std::vector<QByteArray> parts = FuzzSplit(data, size, kParts);
    QBuffer buffer;
    buffer.setData(parts[kPicture]);
    QImageReader reader(&buffer);
    const QSize declared = reader.size();
    if (declared.isValid() && qint64(declared.width()) * declared.height() > kMostPixels)
        return 0;
    const QImage screen = reader.read();
    if (qint64(screen.width()) * screen.height() > kMostPixels)
        return 0;
    const QByteArray& dictionary = parts[0];
    const QString region = QString::fromUtf8(parts[1]);
    const QString colour = QString::fromUtf8(parts[2]);
    const double similarity = QString::fromUtf8(parts[3]).trimmed().toDouble();
    const QString text = QString::fromUtf8(parts[4]);

    RecognitionWork work;
    const QString read = RecogniseText(screen, dictionary, region, colour, similarity, &work);
    // Each comparison costs no more than the picture's dots, and there are no more comparisons
    // than runs of shapes at each dot times entries, whatever the entries' length.
    const qint64 pixels = qint64(screen.width()) * screen.height();
    const qint64 entries = dictionary.count('\n') + 1;
    FUZZ_CHECK(work.dotsCompared <= work.comparisons * pixels,
               QStringLiteral("%1 dots in %2 comparisons").arg(work.dotsCompared).arg(work.comparisons));
    FUZZ_CHECK(work.comparisons <= 64 * pixels * entries, QStringLiteral("%1 comparisons").arg(work.comparisons));

    const QString found = FindTextOnScreen(screen, dictionary, region, text, colour, similarity);
    if (text.isEmpty() || read.startsWith(QStringLiteral("错误:"))) {
        FUZZ_CHECK(found.startsWith(QStringLiteral("错误:")) == (read.startsWith(QStringLiteral("错误:")) || text.isEmpty()),
                   read + QStringLiteral(" / ") + found);
        return 0;
    }
    if (text.contains(u'\r') || text.contains(u'\n'))
        return 0;
    bool inALine = false;
    for (const QString& line : read.split(QStringLiteral("\r\n")))
        inALine = inALine || line.contains(text);
    FUZZ_CHECK(inALine == (found != QStringLiteral("-1,-1")), read + QStringLiteral(" / ") + found);
    return 0;
}
