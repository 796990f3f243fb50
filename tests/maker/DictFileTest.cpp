#include "DictEntryPrint.h"
#include "maker/DictFile.h"

#include <gtest/gtest.h>

namespace {

QByteArray B(const char* bytes)
{
    return QByteArray(bytes);
}

const DictEntry kMouth{QStringLiteral("口"), QStringLiteral("FC7E"), QStringLiteral("0.0.12"), QStringLiteral("5")};

} // namespace

TEST(DictFileTest, WritesTheGoldenBytesOfBothModes)
{
    const DictEncoding pc = EncodeDictionary({kMouth}, DictMode::Pc);
    ASSERT_TRUE(pc.ok);
    EXPECT_EQ(pc.bytes, B("FC7E$\xBF\xDA$0.0.12$5\r\n"));
    const DictEncoding android = EncodeDictionary({kMouth}, DictMode::Android);
    ASSERT_TRUE(android.ok);
    EXPECT_EQ(android.bytes, B("\xEF\xBB\xBF" "FC7E$\xE5\x8F\xA3$0.0.12$5\r\n"));
    EXPECT_EQ(EncodeDictionary({}, DictMode::Pc).bytes, QByteArray());
    EXPECT_EQ(EncodeDictionary({}, DictMode::Android).bytes, B("\xEF\xBB\xBF"));
}

TEST(DictFileTest, ReadsLinesAsTheFormatCutsThem)
{
    struct Case {
        const char* name;
        QByteArray bytes;
        std::vector<DictEntry> entries;
        bool whole;
    };
    const Case cases[] = {
        {"six bytes and CR LF", B("AB$c$d\r\n"), {{"c", "AB", "", "d"}}, true},
        {"five bytes and CR LF", B("AB$cd\r\n"), {}, false},
        {"missing fields", B("1F00$99\r\n"), {{"", "1F00", "", "99"}}, true},
        {"rest in the last field", B("A$b$c$d$e\r\n"), {{"b", "A", "c", "d$e"}}, true},
        {"no separator", B("FC7E0.0.12\r\n"), {}, false},
        {"last line without line feed", B("FC7E$a$0.0.12$5\r\nFC7E$b$0.0.12$5"), {{"a", "FC7E", "0.0.12", "5"}}, false},
        {"NUL byte", QByteArray("FC7E$a\0b$0.0.1$5\r\n", 18), {}, false},
        {"bad GBK bytes", B("FC7E$\xFF\xFF$0.0.12$5\r\n"), {}, false},
        {"bad UTF-8 bytes", B("\xEF\xBB\xBF" "FC7E$\xC3$0.0.12$5\r\n"), {}, false},
        {"empty lines", B("\r\n\nFC7E$a$0.0.1$5\n"), {{"a", "FC7E", "0.0.1", "5"}}, true},
        {"huge line", QByteArray(kMaxDictionaryLineBytes + 1, 'F') + "$a$b$c\r\n", {}, false},
    };
    for (const Case& c : cases) {
        const DictReadResult r = ParseDictionary(c.bytes);
        EXPECT_EQ(r.entries, c.entries) << c.name;
        EXPECT_EQ(r.Whole(), c.whole) << c.name;
        EXPECT_EQ(DescribeReadProblems(r).isEmpty(), c.whole) << c.name;
    }
    EXPECT_EQ(ParseDictionary(B("\xEF\xBB\xBF")).mode, DictMode::Android);
    EXPECT_EQ(ParseDictionary(B("FC7E$a$0.0.1$5\r\n")).mode, DictMode::Pc);
    EXPECT_TRUE(DescribeReadProblems(ParseDictionary(B("x\r\nAB$cd\r\n"))).contains(QStringLiteral("第1行")));
}

TEST(DictFileTest, RoundTripsByteForByte)
{
    const std::vector<DictEntry> list = {
        kMouth,
        {QStringLiteral("你好"), QStringLiteral("FFE0"), QStringLiteral("0.0.11"), QStringLiteral("15")},
        {QString(), QStringLiteral("8"), QStringLiteral("0.0.1"), QStringLiteral("1")},
        {QStringLiteral("a,b"), QStringLiteral("F"), QStringLiteral("0.0.4"), QStringLiteral("4")},
    };
    for (DictMode mode : {DictMode::Pc, DictMode::Android}) {
        const DictEncoding written = EncodeDictionary(list, mode);
        ASSERT_TRUE(written.ok);
        const DictReadResult read = ParseDictionary(written.bytes);
        EXPECT_TRUE(read.Whole());
        EXPECT_EQ(read.mode, mode);
        EXPECT_EQ(read.entries, list);
        EXPECT_EQ(EncodeDictionary(read.entries, read.mode).bytes, written.bytes);
    }
}

TEST(DictFileTest, PcModeRefusesCharactersGbkLacksNamingOne)
{
    const std::vector<DictEntry> list = {kMouth, {QStringLiteral("笑😀"), "F", "0.0.4", "4"}};
    const DictEncoding pc = EncodeDictionary(list, DictMode::Pc);
    EXPECT_FALSE(pc.ok);
    EXPECT_TRUE(pc.bytes.isEmpty());
    EXPECT_TRUE(pc.refusal.contains(QStringLiteral("😀"))) << pc.refusal.toStdString();
    EXPECT_TRUE(EncodeDictionary(list, DictMode::Android).ok);

    for (const char* bad : {"a$b", "a\nb", "a\rb"}) {
        const DictEncoding e = EncodeDictionary({{QString::fromLatin1(bad), "F", "0.0.4", "4"}}, DictMode::Android);
        EXPECT_FALSE(e.ok) << bad;
    }
}

TEST(DictFileTest, ConvertsBetweenTheEncodings)
{
    const QByteArray pc = B("FC7E$\xBF\xDA$0.0.12$5\r\n");
    const QByteArray android = B("\xEF\xBB\xBF" "FC7E$\xE5\x8F\xA3$0.0.12$5\r\n");
    struct Case {
        const char* name;
        QByteArray from;
        DictMode to;
        bool ok;
        bool changed;
        QByteArray bytes;
    };
    const Case cases[] = {
        {"PC to Android", pc, DictMode::Android, true, true, android},
        {"Android to PC", android, DictMode::Pc, true, true, pc},
        {"already Android", android, DictMode::Android, true, false, {}},
        {"already PC", pc, DictMode::Pc, true, false, {}},
        {"too short", B("ab"), DictMode::Android, true, false, {}},
        {"emoji to PC", B("\xEF\xBB\xBF" "F$\xF0\x9F\x98\x80$0.0.4$4\r\n"), DictMode::Pc, false, false, {}},
        {"NUL kept out", QByteArray("F$a\0b$0.0.4$4\r\n", 15), DictMode::Android, false, false, {}},
        {"bad GBK", B("F$\x81$0.0.4$4\r\n"), DictMode::Android, false, false, {}},
    };
    for (const Case& c : cases) {
        const DictConversion r = ConvertDictionary(c.from, c.to);
        EXPECT_EQ(r.ok, c.ok) << c.name;
        EXPECT_EQ(r.changed, c.changed) << c.name;
        EXPECT_EQ(r.bytes, c.bytes) << c.name;
        EXPECT_EQ(r.refusal.isEmpty(), c.ok) << c.name;
    }
}
