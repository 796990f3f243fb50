#include "DictEntryPrint.h"
#include "DictSamples.h"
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

// Writing a list that a whole read gave: either the bytes read back to the same entries in the same
// mode, or the write is refused naming the line that would not.
TEST(DictFileTest, WhatIsWrittenReadsBackToTheSameEntriesOrIsRefused)
{
    struct Case {
        const char* name;
        QByteArray file;
        DictMode mode;
        const char* refusalNames; // empty when the write is sound
    };
    const QByteArray mouthPc = B("FC7E$\xBF\xDA$0.0.12$5\r\n");
    const Case cases[] = {
        {"PC file that would start like a mark", dictsamples::PcStartsLikeAMark(), DictMode::Pc, "EF BB BF"},
        {"the same list as Android", dictsamples::PcStartsLikeAMark(), DictMode::Android, ""},
        {"line short once its CRs are gone, PC", dictsamples::LineShortAfterCrRemoval(), DictMode::Pc, "a$$$"},
        {"line short once its CRs are gone, Android", dictsamples::LineShortAfterCrRemoval(), DictMode::Android, "a$$$"},
        {"a line that grows too long in UTF-8", B("F$") + QByteArray(30000, '\xBF').replace("\xBF", "\xBF\xDA") + B("$0.0.1$1\r\n"),
         DictMode::Android, "过长"},
        {"the same line in GBK", B("F$") + QByteArray(30000, '\xBF').replace("\xBF", "\xBF\xDA") + B("$0.0.1$1\r\n"), DictMode::Pc, ""},
        {"a plain entry", mouthPc, DictMode::Android, ""},
    };
    for (const Case& c : cases) {
        const DictReadResult read = ParseDictionary(c.file);
        ASSERT_TRUE(read.Whole()) << c.name;
        ASSERT_FALSE(read.entries.empty()) << c.name;
        const DictEncoding written = EncodeDictionary(read.entries, c.mode);
        if (*c.refusalNames) {
            EXPECT_FALSE(written.ok) << c.name;
            EXPECT_TRUE(written.bytes.isEmpty()) << c.name;
            EXPECT_TRUE(written.refusal.contains(QStringLiteral("第1行"))) << c.name << ": " << written.refusal.toStdString();
            EXPECT_TRUE(written.refusal.contains(QString::fromUtf8(c.refusalNames))) << c.name << ": " << written.refusal.toStdString();
            continue;
        }
        ASSERT_TRUE(written.ok) << c.name << ": " << written.refusal.toStdString();
        const DictReadResult back = ParseDictionary(written.bytes);
        EXPECT_TRUE(back.Whole()) << c.name;
        EXPECT_EQ(back.mode, c.mode) << c.name;
        EXPECT_EQ(back.entries, read.entries) << c.name;
    }
}

// A conversion gives a file that reads back to the entries the original reads to, or none at all.
TEST(DictFileTest, ConversionsReadBackToTheSameEntriesOrAreRefused)
{
    // The text of the PC sample's entry, first in an Android file: in GBK it starts with EF BB BF.
    const DictReadResult pcSample = ParseDictionary(dictsamples::PcStartsLikeAMark());
    ASSERT_EQ(pcSample.entries.size(), 1u);
    const DictEntry& marked = pcSample.entries.front();
    const QByteArray androidMarkInGbk = B("\xEF\xBB\xBF") + (marked.matrix + "$x$0.0.1$1\r\n").toUtf8();
    const QByteArray wideGbk = B("F$") + QByteArray(30000, '\xBF').replace("\xBF", "\xBF\xDA") + B("$0.0.1$1\r\n");
    struct Case {
        const char* name;
        QByteArray from;
        DictMode to;
        const char* refusalNames; // empty when the conversion is sound
    };
    const Case cases[] = {
        {"Android line short in GBK", dictsamples::AndroidLineShortAsPc(), DictMode::Pc, "第1行"},
        {"Android file that would start like a mark in GBK", androidMarkInGbk, DictMode::Pc, "EF BB BF"},
        {"GBK line too long in UTF-8", wideGbk, DictMode::Android, "过长"},
        {"a file that does not read whole", B("FC7E$a$0.0.12$5\r\nxx\r\n"), DictMode::Android, "第2行"},
        {"a file without a last line feed", B("FC7E$a$0.0.12$5\r\nFC7E$b$0.0.12$5"), DictMode::Android, "换行符"},
        {"PC file with a leading empty line to Android", dictsamples::PcStartsLikeAMark(), DictMode::Android, ""},
    };
    for (const Case& c : cases) {
        const DictConversion r = ConvertDictionary(c.from, c.to);
        if (*c.refusalNames) {
            EXPECT_FALSE(r.ok) << c.name;
            EXPECT_TRUE(r.bytes.isEmpty()) << c.name;
            EXPECT_TRUE(r.refusal.contains(QString::fromUtf8(c.refusalNames))) << c.name << ": " << r.refusal.toStdString();
            continue;
        }
        ASSERT_TRUE(r.ok) << c.name << ": " << r.refusal.toStdString();
        const QByteArray result = r.changed ? r.bytes : c.from;
        const DictReadResult back = ParseDictionary(result);
        EXPECT_TRUE(back.Whole()) << c.name;
        EXPECT_EQ(back.mode, c.to) << c.name;
        EXPECT_EQ(back.entries, ParseDictionary(c.from).entries) << c.name;
    }
}
