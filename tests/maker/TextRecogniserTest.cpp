#include "DictEntryPrint.h"
#include "GlyphArt.h"
#include "QuvTest.h"
#include "maker/ColourRules.h"
#include "maker/DictFile.h"
#include "maker/Glyphs.h"
#include "maker/TextRecogniser.h"
#include "platform/LeadingInteger.h"

#include <gtest/gtest.h>

using glyphart::Art;
using glyphart::Stamp;

namespace {

const QRgb kInk = qRgb(0xFF, 0x80, 0x00);
const QString kColour = QStringLiteral("FF8000-101010");

QImage Mouth()
{
    return Art({"###", "#.#", "#.#", "#.#", "###"});
}
QImage Cross()
{
    return Art({"..#..", "..#..", "#####", "..#..", "..#.."});
}
QImage River() // three strokes: one glyph of three shapes
{
    return Art({"#.#.#", "#.#.#", "#.#.#", "#.#.#", "#.#.#"});
}
QImage Block()
{
    QImage b(10, 10, QImage::Format_RGB32);
    b.fill(0xFFFFFFFFu);
    return b;
}

QImage Screen(int w = 60, int h = 40)
{
    QImage s(w, h, QImage::Format_RGB32);
    s.fill(qRgb(0x20, 0x20, 0x40));
    return s;
}

// The dictionary the maker page would write for glyphs named in order.
QByteArray Dictionary(const std::vector<std::pair<QString, QImage>>& glyphs, DictMode mode = DictMode::Pc)
{
    std::vector<DictEntry> list;
    for (const auto& [text, image] : glyphs) {
        const std::vector<DictEntry> extracted = ExtractGlyphs(image, false, {});
        EXPECT_EQ(extracted.size(), 1u);
        DictEntry e = extracted.front();
        e.text = text;
        list.push_back(e);
    }
    const DictEncoding enc = EncodeDictionary(list, mode);
    EXPECT_TRUE(enc.ok);
    return enc.bytes;
}

} // namespace

TEST(TextRecogniserTest, ReadsBackAPictureWithTheDictionaryMadeFromIt)
{
    QImage screen = Screen();
    Stamp(screen, Mouth(), 4, 3, kInk);
    Stamp(screen, Cross(), 10, 3, kInk);
    Stamp(screen, River(), 18, 2, kInk);
    Stamp(screen, Cross(), 6, 20, kInk);
    Stamp(screen, Mouth(), 14, 21, kInk);

    // The page's way: binarise, extract every shape, name them.
    const std::vector<DictEntry> extracted = ExtractGlyphs(Binarize(screen, ParseColourDescription(kColour)), true, {});
    ASSERT_EQ(extracted.size(), 3u); // 口, 十 and one stroke of 川
    const QByteArray dictionary = Dictionary({{"口", Mouth()}, {"十", Cross()}, {"川", River()}});

    for (DictMode mode : {DictMode::Pc, DictMode::Android}) {
        const QByteArray bytes = mode == DictMode::Pc ? dictionary
                                                      : Dictionary({{"口", Mouth()}, {"十", Cross()}, {"川", River()}}, mode);
        EXPECT_EQ(RecogniseText(screen, bytes, "0,0,2000,2000", kColour, 1.0), QStringLiteral("口十川\r\n十口"));
    }
    struct Find {
        const char* text;
        const char* at;
    };
    for (const Find& f : {Find{"十", "10,3"}, Find{"川", "18,2"}, Find{"十口", "6,20"}, Find{"口十川", "4,3"},
                          Find{"口口", "-1,-1"}, Find{"月", "-1,-1"}})
        EXPECT_EQ(FindTextOnScreen(screen, dictionary, "0,0,2000,2000", QString::fromUtf8(f.text), kColour, 1.0),
                  QString::fromLatin1(f.at)) << f.text;
    // The region keeps to the second line; positions stay screen positions.
    EXPECT_EQ(RecogniseText(screen, dictionary, " 0, 15,60,40", kColour, 1.0), QStringLiteral("十口"));
    EXPECT_EQ(FindTextOnScreen(screen, dictionary, "-50,15,9999,9999", QStringLiteral("口"), kColour, 1.0), "14,21");
}

TEST(TextRecogniserTest, SimilarityIsTheShareOfEqualDots)
{
    const QByteArray dictionary = Dictionary({{"块", Block()}});
    struct Case {
        int cleared; // interior dots of the 10 x 10 block turned off
        double similarity;
        bool found;
    };
    const Case cases[] = {
        {0, 1.0, true}, {1, 1.0, false}, {10, 0.9, true}, {11, 0.9, false}, {20, 0.8, true},
        {30, 0.7, true}, {31, 0.7, false}, {40, 0.6, true}, {50, 0.5, true}, {51, 0.5, false},
    };
    for (const Case& c : cases) {
        QImage screen = Screen(30, 20);
        Stamp(screen, Block(), 5, 5, kInk);
        for (int k = 0; k < c.cleared; ++k)
            screen.setPixel(6 + k % 8, 6 + k / 8, qRgb(0, 0, 0));
        EXPECT_EQ(RecogniseText(screen, dictionary, "0,0,30,20", kColour, c.similarity), c.found ? "块" : "")
            << c.cleared << " at " << c.similarity;
    }
}

TEST(TextRecogniserTest, BestScoreWinsThenTheEarlierEntry)
{
    QImage screen = Screen(20, 10);
    Stamp(screen, Mouth(), 2, 2, kInk);
    // A mouth with a filled middle row is near, the mouth itself is equal.
    const QImage nearMouth = Art({"###", "#.#", "###", "#.#", "###"});
    EXPECT_EQ(RecogniseText(screen, Dictionary({{"日", nearMouth}, {"口", Mouth()}}), "0,0,20,10", kColour, 0.8), "口");
    // Two entries of the same glyph: the first of the file.
    EXPECT_EQ(RecogniseText(screen, Dictionary({{"甲", Mouth()}, {"乙", Mouth()}}), "0,0,20,10", kColour, 1.0), "甲");
}

TEST(TextRecogniserTest, BadRequestsGiveAnErrorText)
{
    QImage screen = Screen();
    Stamp(screen, Mouth(), 4, 3, kInk);
    const QByteArray dictionary = Dictionary({{"口", Mouth()}});
    struct Case {
        const char* region;
        QByteArray dictionary;
        double similarity;
    };
    const Case cases[] = {
        {"0,0,2000", dictionary, 1.0},       // three numbers
        {"0,0,2000,2000,1", dictionary, 1.0}, // five
        {"", dictionary, 1.0},
        {"5,5,5,5", dictionary, 1.0},         // empty
        {"100,100,200,200", dictionary, 1.0}, // off the screen
        {"0,0,2000,2000", QByteArray(), 1.0},
        {"0,0,2000,2000", "FC7E$$0.0.12$5\r\n", 1.0}, // no named entry
        {"0,0,2000,2000", dictionary, 0.4},
        {"0,0,2000,2000", dictionary, 1.1},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(RecogniseText(screen, c.dictionary, c.region, kColour, c.similarity).startsWith("错误:")) << c.region;
        EXPECT_TRUE(FindTextOnScreen(screen, c.dictionary, c.region, "口", kColour, c.similarity).startsWith("错误:")) << c.region;
    }
    EXPECT_TRUE(RecogniseText(QImage(), dictionary, "0,0,9,9", kColour, 1.0).startsWith("错误:"));
    EXPECT_TRUE(FindTextOnScreen(screen, dictionary, "0,0,9,9", "", kColour, 1.0).startsWith("错误:"));
}

// Inputs at the edges: region numbers anywhere in the int range, an entry of 65,000 digits, a
// dictionary over the size limit, and shapes whose ink is far from an entry's dot count.
TEST(TextRecogniserTest, ExtremeRegionsEntriesAndInk)
{
    // 2,500 single dots, every other pixel of a 100 x 100 region.
    QImage dots = Screen(100, 100);
    for (int y = 0; y < 100; y += 2)
        for (int x = 0; x < 100; x += 2)
            dots.setPixel(x, y, kInk);
    QStringList rows;
    for (int k = 0; k < 50; ++k)
        rows << QString(50, u'a');
    // One dot "a" and an entry "w" of 65,000 digits that claims nine dots.
    const QByteArray hugeEntry = QByteArray::fromStdString(quvtest::ReadFileBytes(quvtest::SourceDir() + "/tests/maker/fixtures/dict-one-huge-entry.txt"));
    ASSERT_GT(hugeEntry.size(), 65000);

    QImage mouth = Screen(20, 10);
    Stamp(mouth, Mouth(), 2, 2, kInk);
    const QByteArray mouthDict = Dictionary({{"口", Mouth()}});
    // One stray pixel of the text colour against a 7 of ten dots in a 5 x 6 box: 21 of the 30 dots
    // agree, most of them blank.
    QImage stray = Screen(20, 10);
    stray.setPixel(4, 4, kInk);
    const QImage seven = Art({"#####", "....#", "...#.", "..#..", "..#..", "..#.."});
    QImage sevenShort = Screen(20, 10); // the 7 less one dot of its stem
    Stamp(sevenShort, Art({"#####", "....#", "...#.", "..#..", "..#.."}), 2, 2, kInk);

    const struct {
        const char* name;
        QImage screen;
        QByteArray dictionary;
        QString region;
        double similarity;
        QString answer;
    } cases[] = {
        {"x2 at the int minimum", mouth, mouthDict, "0,0,-2147483648,5", 1.0, "错误:范围不在屏幕之内"},
        {"x2 beyond the int range", mouth, mouthDict, "0,0,-99999999999,5", 1.0, "错误:范围不在屏幕之内"},
        {"y2 at the int minimum", mouth, mouthDict, "0,0,5,-2147483648", 1.0, "错误:范围不在屏幕之内"},
        {"x1 at the int maximum", mouth, mouthDict, "2147483647,0,-2147483648,5", 1.0, "错误:范围不在屏幕之内"},
        {"the whole int range", mouth, mouthDict, "-2147483648,-2147483648,2147483647,2147483647", 1.0, "口"},
        {"beyond the range both ways", mouth, mouthDict, "-99999999999,-99999999999,99999999999,99999999999", 1.0, "口"},
        {"an entry of 65,000 digits", dots, hugeEntry, "0,0,100,100", 1.0, rows.join("\r\n")},
        {"an entry of 65,000 digits, low similarity", dots, hugeEntry, "0,0,100,100", 0.5, rows.join("\r\n")},
        {"a dictionary over the limit", mouth, mouthDict + QByteArray(kMaxDictionaryFileBytes, '\n'), "0,0,20,10", 1.0,
         "错误:字库文件过大"},
        {"a stray pixel is no 7", stray, Dictionary({{"7", seven}}), "0,0,20,10", 0.7, ""},
        {"a stray pixel is no 7 at the lowest similarity", stray, Dictionary({{"7", seven}}), "0,0,20,10", 0.5, ""},
        {"a 7 short of one dot still is", sevenShort, Dictionary({{"7", seven}}), "0,0,20,10", 0.8, "7"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RecognitionWork work;
        EXPECT_EQ(RecogniseText(c.screen, c.dictionary, c.region, kColour, c.similarity, &work), c.answer);
        // Comparing a glyph with an entry costs no more than the picture's dots, however long the
        // entry.
        EXPECT_LE(work.dotsCompared, work.comparisons * c.screen.width() * c.screen.height());
    }
}

TEST(TextRecogniserTest, RegionAndSimilarityTexts)
{
    struct Case {
        const char* text;
        bool ok;
        RegionValues v;
    };
    const Case cases[] = {
        {"10,20,300,400", true, {10, 20, 300, 400}},
        {"300,400,10,20", true, {300, 400, 10, 20}},
        {"a,b,c,d", true, {0, 0, 0, 0}},
        {" 1, -2,+3,4x", true, {1, -2, 3, 4}},
        {"1,2,3", false, {}},
        {"1,2,3,4,5", false, {}},
        {"", false, {}},
        {"99999999999,0,0,0", true, {INT_MAX, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        const auto v = ParseRegionText(QString::fromLatin1(c.text));
        ASSERT_EQ(v.has_value(), c.ok) << c.text;
        if (v) {
            EXPECT_EQ(v->x1, c.v.x1) << c.text;
            EXPECT_EQ(v->y1, c.v.y1) << c.text;
            EXPECT_EQ(v->x2, c.v.x2) << c.text;
            EXPECT_EQ(v->y2, c.v.y2) << c.text;
        }
    }
    // Hexadecimal, as window handles are typed.
    struct Hex {
        const char* text;
        int value;
    };
    for (const Hex& h : {Hex{"1A2B", 0x1A2B}, Hex{" 0x1a2bz", 0x1A2B}, Hex{"-ff", -255}, Hex{"0x", 0}, Hex{"0xg", 0},
                         Hex{"g1", 0}, Hex{"FFFFFFFF", INT_MAX}, Hex{"-80000001", INT_MIN}})
        EXPECT_EQ(ReadLeadingInteger(QString::fromLatin1(h.text), 16), h.value) << h.text;
    EXPECT_EQ(ReadLeadingInteger(u"1A2B"), 1);
    for (const char* ok : {"1.0", "1", " 0.9 ", "0.5"})
        EXPECT_TRUE(ParseSimilarity(QString::fromLatin1(ok))) << ok;
    for (const char* bad : {"1.00", "0.55", "0.4", "", "x"})
        EXPECT_FALSE(ParseSimilarity(QString::fromLatin1(bad))) << bad;
}

TEST(TextRecogniserTest, CutsResultsAtACharacterBoundary)
{
    const QString text = QStringLiteral("ab😀c");
    EXPECT_EQ(CutAtCharacterBoundary(text, 3), "ab");
    EXPECT_EQ(CutAtCharacterBoundary(text, 4), QStringLiteral("ab😀"));
    EXPECT_EQ(CutAtCharacterBoundary(text, 10), text);
    EXPECT_EQ(CutAtCharacterBoundary(text, 0), "");
}
