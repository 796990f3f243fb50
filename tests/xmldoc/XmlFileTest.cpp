#include "QuvTest.h"
#include "platform/CodePage.h"
#include "xmldoc/XmlDocumentW.h"

#include <QDir>
#include <gtest/gtest.h>

using quvtest::ReadFileBytes;
using quvtest::TestTempDir;
using quvtest::WriteFileBytes;

namespace {

QString Path(const char* name)
{
    return TestTempDir() + QLatin1Char('/') + QLatin1String(name);
}

const QString kChinese = QStringLiteral("<a>中文</a>");

struct ReadCase {
    const char* name;
    std::string bytes;
    QString text;
    unsigned bomFlag;
    const char* log;
};

std::string Utf16(const QString& s, bool big)
{
    std::string out;
    for (QChar c : s) {
        const char lo = static_cast<char>(c.unicode() & 0xFF), hi = static_cast<char>(c.unicode() >> 8);
        out += big ? std::string{hi, lo} : std::string{lo, hi};
    }
    return out;
}

std::vector<ReadCase> ReadCases()
{
    const std::string gbkDecl = "<?xml version=\"1.0\" encoding=\"GB2312\"?><a>\xD6\xD0\xCE\xC4</a>";
    return {
        {"utf8 without mark", "<a>\xE4\xB8\xAD\xE6\x96\x87</a>", kChinese, 0,
         "<read encoding=\"UTF-8\" length=\"13\"/><converted_to encoding=\"UTF-16\" length=\"9\"/>"},
        {"utf8 with mark", "\xEF\xBB\xBF<a>\xE4\xB8\xAD\xE6\x96\x87</a>", kChinese, kXmlDocUtf8Bom,
         "<bom encoding=\"UTF-8\"/><read encoding=\"UTF-8\" length=\"13\"/><converted_to encoding=\"UTF-16\" length=\"9\"/>"},
        {"only a mark", "\xEF\xBB\xBF", QString(), kXmlDocUtf8Bom, "<bom encoding=\"UTF-8\"/><read encoding=\"UTF-8\" length=\"0\"/>"},
        {"utf16le with a zero unit", "\xFF\xFE" + Utf16(QStringLiteral("<a>中"), false) + std::string("\0\0", 2) +
                                         Utf16(QStringLiteral("文</a>"), false),
         kChinese, kXmlDocUtf16LeFile,
         "<bom encoding=\"UTF-16LE\"/><read encoding=\"UTF-16LE\" length=\"10\"/><nulls_removed count=\"1\"/>"},
        {"utf16be", "\xFE\xFF" + Utf16(kChinese, true), kChinese, kXmlDocUtf16BeFile,
         "<bom encoding=\"UTF-16BE\"/><read encoding=\"UTF-16BE\" length=\"9\"/><endian_swap/>"},
        {"declared gb2312", gbkDecl, "<?xml version=\"1.0\" encoding=\"GB2312\"?>" + kChinese, 0,
         "<read encoding=\"GB2312\" length=\"50\"/><converted_to encoding=\"UTF-16\" length=\"48\"/>"},
        {"declared gbk, zero byte removed", std::string("<?xml version='1.0' encoding='gbk'?><a>\xD6\xD0\0\xCE\xC4</a>", 48),
         "<?xml version='1.0' encoding='gbk'?>" + kChinese, 0,
         "<read encoding=\"gbk\" length=\"48\"/><nulls_removed count=\"1\"/><converted_to encoding=\"UTF-16\" length=\"45\"/>"},
        {"ansi fallback", "\xD6\xD0\xCE\xC4 text", QStringLiteral("中文 text"), 0,
         "<read encoding=\"\" length=\"9\"/><utf8_detection/><converted_to encoding=\"UTF-16\" length=\"7\"/>"},
        {"utf8 detected without lt", "\xE4\xB8\xAD\xE6\x96\x87", QStringLiteral("中文"), 0,
         "<read encoding=\"UTF-8\" length=\"6\"/><utf8_detection count=\"2\"/><converted_to encoding=\"UTF-16\" length=\"2\"/>"},
        {"lt means utf8 whatever follows", "<a>\xD6\xD0</a>", QStringLiteral("<a>\uFFFD\uFFFD</a>"), 0,
         "<read encoding=\"UTF-8\" length=\"9\"/><converted_to encoding=\"UTF-16\" length=\"9\"/>"},
        {"html meta charset", "<html><head><meta http-equiv=\"content-type\" content=\"text/html; charset=gbk\"></head>\xD6\xD0</html>",
         "<html><head><meta http-equiv=\"content-type\" content=\"text/html; charset=gbk\"></head>中</html>", 0,
         "<read encoding=\"gbk\" length=\"93\"/><converted_to encoding=\"UTF-16\" length=\"92\"/>"},
    };
}

TEST(XmlTextFile, EveryReadingPath)
{
    for (const ReadCase& c : ReadCases()) {
        SCOPED_TRACE(c.name);
        const QString path = Path("in.xml");
        WriteFileBytes(path, c.bytes);
        QString text, log;
        unsigned flags = kXmlDocIgnoreCase | kXmlDocBomMask;  // the mark bits are replaced, the rest kept
        ASSERT_TRUE(CXmlDocumentW::ReadTextFile(path, text, &log, &flags));
        EXPECT_EQ(text, c.text);
        EXPECT_EQ(flags, kXmlDocIgnoreCase | c.bomFlag);
        EXPECT_EQ(log.toStdString(), c.log);
    }
}

TEST(XmlTextFile, LoadAndSaveKeepTheBytes)
{
    // A document saved after loading is written in the encoding and with the mark it was read with.
    const std::string files[] = {
        "\xEF\xBB\xBF<?xml version='1.0'?>\r\n<a>\xE4\xB8\xAD</a>\r\n",
        "<?xml version='1.0'?>\r\n<a>\xE4\xB8\xAD</a>\r\n",
        "\xFF\xFE" + Utf16(QStringLiteral("<a>中</a>"), false),
        "\xFE\xFF" + Utf16(QStringLiteral("<a>中</a>"), true),
        "<?xml version=\"1.0\" encoding=\"gb2312\"?><a>\xD6\xD0</a>",
    };
    for (const std::string& bytes : files) {
        const QString in = Path("load.xml"), out = Path("save.xml");
        WriteFileBytes(in, bytes);
        for (int build = 0; build < 2; ++build) {
            bool loaded, saved;
            if (build == 0) {
                CXmlDocumentW doc;
                loaded = doc.LoadFile(in);
                saved = doc.SaveFile(out);
            } else {
                CXmlDocumentA doc;
                loaded = doc.LoadFile(in);
                saved = doc.SaveFile(out);
            }
            EXPECT_TRUE(loaded);
            EXPECT_TRUE(saved);
            EXPECT_EQ(ReadFileBytes(out), bytes) << "build " << build;
        }
    }
}

// A text that begins with U+FEFF or U+FFFE after the file's mark keeps that character, reads back
// whole and is saved to the same bytes; the character swaps nothing.
TEST(XmlTextFile, ACharacterLikeAMarkAfterTheMarkIsText)
{
    const QString body = QStringLiteral("<a>中</a>");
    const QString feff(QChar(0xFEFF)), fffe(QChar(0xFFFE));
    const struct {
        const char* name;
        std::string bytes;
        QString text;
    } cases[] = {
        {"utf16le, U+FEFF", "\xFF\xFE" + Utf16(feff + body, false), feff + body},
        {"utf16le, U+FFFE", "\xFF\xFE" + Utf16(fffe + body, false), fffe + body},
        {"utf16be, U+FEFF", "\xFE\xFF" + Utf16(feff + body, true), feff + body},
        {"utf8, U+FEFF", "\xEF\xBB\xBF\xEF\xBB\xBF<a>\xE4\xB8\xAD</a>", feff + body},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFileBytes(Path("mark.xml"), c.bytes);
        CXmlDocumentW doc;
        EXPECT_TRUE(doc.LoadFile(Path("mark.xml"))) << doc.GetResult().toStdString();
        EXPECT_EQ(doc.GetDocument(), c.text);
        ASSERT_TRUE(doc.SaveFile(Path("again.xml")));
        EXPECT_EQ(ReadFileBytes(Path("again.xml")), c.bytes);
    }
    // The 8-bit build reads the rest of the text as it stands (GBK holds no U+FFFE).
    WriteFileBytes(Path("mark.xml"), "\xFF\xFE" + Utf16(fffe + body, false));
    CXmlDocumentA narrow;
    narrow.LoadFile(Path("mark.xml"));
    EXPECT_EQ(narrow.GetDocument(), "?<a>\xD6\xD0</a>");
}

TEST(XmlTextFile, WritingChoosesTheDeclaredEncoding)
{
    const struct {
        const char* name;
        QString text;
        std::string bytes;
        bool loss;
    } cases[] = {
        {"no declaration is utf8", QStringLiteral("<a>中</a>"), "<a>\xE4\xB8\xAD</a>", false},
        {"gb2312 is code page 936", QStringLiteral("<?xml version='1.0' encoding='gb2312'?><a>中</a>"),
         "<?xml version='1.0' encoding='gb2312'?><a>\xD6\xD0</a>", false},
        {"unknown name means the system code page", QStringLiteral("<?xml version='1.0' encoding='klingon'?><a>中</a>"),
         "<?xml version='1.0' encoding='klingon'?><a>\xD6\xD0</a>", false},
        {"latin1 cannot hold chinese", QStringLiteral("<?xml version='1.0' encoding='latin1'?><a>é中</a>"),
         "<?xml version='1.0' encoding='latin1'?><a>\xE9?</a>", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QString log;
        unsigned flags = 0;
        ASSERT_TRUE(CXmlDocumentW::WriteTextFile(c.text, Path("w.xml"), &log, &flags));
        EXPECT_EQ(ReadFileBytes(Path("w.xml")), c.bytes);
        EXPECT_EQ(log.contains("<conversion_loss/>"), c.loss) << log.toStdString();
    }
}

TEST(XmlTextFile, WideAndSevenBitEncodingsReadBackWhateverTheMarkFlag)
{
    // A document declaring one of these is saved in it; the file's first bytes tell the reader so
    // before it believes the declaration. UTF-16 and UTF-32 files always start with their mark.
    const struct {
        const char* declared;
        std::string mark;
    } cases[] = {
        {"UTF-16", "\xFF\xFE"},
        {"utf-16le", "\xFF\xFE"},
        {"UTF-16BE", "\xFE\xFF"},
        {"UTF-32", std::string("\xFF\xFE\0\0", 4)},
        {"UTF-32BE", std::string("\0\0\xFE\xFF", 4)},
        {"UTF-7", ""},
    };
    for (const auto& c : cases) {
        for (const unsigned flags : {0u, unsigned(kXmlDocUtf8Bom)}) {
            SCOPED_TRACE(std::string(c.declared) + (flags ? " with the UTF-8 mark flag" : ""));
            const QString text = QStringLiteral("<?xml version=\"1.0\" encoding=\"%1\"?>\r\n<a b=\"1\">中文 &amp; é 😀</a>\r\n")
                                     .arg(QLatin1String(c.declared));
            CXmlDocumentW out(text);
            out.SetDocFlags(flags);
            ASSERT_TRUE(out.SaveFile(Path("wide.xml"))) << out.GetResult().toStdString();
            // The mark flag of a file read with the UTF-8 mark wins over the declaration.
            const std::string mark = flags ? std::string("\xEF\xBB\xBF") : c.mark;
            if (!mark.empty())
                EXPECT_EQ(ReadFileBytes(Path("wide.xml")).substr(0, mark.size()), mark);
            CXmlDocumentW in;
            EXPECT_TRUE(in.LoadFile(Path("wide.xml"))) << in.GetResult().toStdString();
            EXPECT_EQ(in.GetDocument(), text) << in.GetResult().toStdString();
            EXPECT_EQ(in.ElementCount(), 1);
            // Saved again as it was read, the file is the same.
            ASSERT_TRUE(in.SaveFile(Path("again.xml")));
            EXPECT_EQ(ReadFileBytes(Path("again.xml")), ReadFileBytes(Path("wide.xml")));
        }
    }
}

TEST(XmlTextFile, FirstBytesDecideBeforeTheDeclaration)
{
    const QString body = QStringLiteral("<ProjInfo><Version>中</Version></ProjInfo>");
    const QString utf16Decl = QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-16\"?>") + body;
    const QString utf8Decl = QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>") + body;
    const QByteArray utf16DeclBytes = utf16Decl.toUtf8();
    const struct {
        const char* name;
        std::string bytes;
        QString text;
    } cases[] = {
        // A common mislabel: UTF-8 bytes that declare UTF-16.
        {"utf8 declaring utf-16", std::string(utf16DeclBytes.constData(), utf16DeclBytes.size()), utf16Decl},
        {"utf-16le without a mark", Utf16(utf16Decl, false), utf16Decl},
        {"utf-16be without a mark", Utf16(utf16Decl, true), utf16Decl},
        {"utf-16le without a mark declaring utf-8", Utf16(utf8Decl, false), utf8Decl},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFileBytes(Path("first.xml"), c.bytes);
        CXmlDocumentW doc;
        EXPECT_TRUE(doc.LoadFile(Path("first.xml"))) << doc.GetResult().toStdString();
        EXPECT_EQ(doc.GetDocument(), c.text) << doc.GetResult().toStdString();
        EXPECT_EQ(doc.ElementCount(), 2);
    }
}

TEST(XmlTextFile, FileErrorsCarryTheSystemMessageAndKeepTheOldFile)
{
    QString text = "stale", log;
    EXPECT_FALSE(CXmlDocumentW::ReadTextFile(Path("missing/in.xml"), text, &log));
    EXPECT_TRUE(text.isEmpty());
    EXPECT_EQ(log, "<file_error msg=\"No such file or directory\" n=\"2\"/>");

    EXPECT_FALSE(CXmlDocumentW::WriteTextFile("<a/>", Path("missing/out.xml"), &log));
    EXPECT_EQ(log, "<file_error msg=\"No such file or directory\" n=\"2\"/>");

    // A write that cannot finish leaves the existing file as it was: neither the file nor its
    // folder may be written (a folder alone would not stop it: the file is then written in place).
    const QString dir = Path("ro");
    WriteFileBytes(dir + "/keep.xml", "<old/>");
    bool wrote = true;
    {
        quvtest::ReadOnlyFolder readOnly(dir);
        wrote = CXmlDocumentW::WriteTextFile("<new/>", dir + "/keep.xml", &log);
    }
    EXPECT_FALSE(wrote);
    // The failure ends the log, whichever step of the write met it.
    EXPECT_TRUE(log.endsWith("<file_error msg=\"Permission denied\" n=\"13\"/>")) << log.toStdString();
    EXPECT_EQ(ReadFileBytes(dir + "/keep.xml"), "<old/>");

    CXmlDocumentW doc;
    EXPECT_FALSE(doc.LoadFile(Path("missing/in.xml")));
    EXPECT_TRUE(doc.GetResult().startsWith("<file_error"));
}

// A named pipe, a folder or a socket where a document should be is refused at once by both
// builds, with words naming what stands there; nothing waits for a program to write to the pipe.
TEST(XmlTextFile, AnythingButARegularFileIsRefusedWithoutWaiting)
{
    const QStringList paths = quvtest::MakeNonRegularFiles(Path("odd"));
    ASSERT_EQ(paths.size(), 3);
    const char* const kinds[] = {"命名管道", "文件夹", "套接字"};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(paths[i].toStdString());
        const QString words = QStringLiteral("不是普通文件,而是") + QString::fromUtf8(kinds[i]);
        QString text = "stale", log;
        std::string narrowText = "stale", narrowLog;
        CXmlDocumentW doc;
        bool read = true, narrowRead = true, loaded = true;
        EXPECT_TRUE(quvtest::ReturnsWithoutAWriter(paths[0], [&] {
            read = CXmlDocumentW::ReadTextFile(paths[i], text, &log);
            narrowRead = CXmlDocument<char>::ReadTextFile(paths[i], narrowText, &narrowLog);
            loaded = doc.LoadFile(paths[i]);
        }));
        EXPECT_FALSE(read || narrowRead || loaded);
        EXPECT_TRUE(text.isEmpty() && narrowText.empty());
        EXPECT_EQ(log, "<file_error msg=\"" + words + "\"/>");
        EXPECT_EQ(codepage::ToUnicode(narrowLog.data(), narrowLog.size(), codepage::kSystem), log);
        EXPECT_EQ(doc.GetResult(), log);
    }
}

TEST(XmlTextFile, LoadOfAMalformedFileIsFalseButUsable)
{
    WriteFileBytes(Path("bad.xml"), "<a><b>text</a>");
    CXmlDocumentW doc;
    EXPECT_FALSE(doc.LoadFile(Path("bad.xml")));
    EXPECT_FALSE(doc.GetResult().contains("file_error"));
    EXPECT_TRUE(doc.GetResult().contains("unended_start_tag"));
    ASSERT_TRUE(doc.FindChildElement("b"));
    EXPECT_EQ(doc.GetChildTagName(), "b");
}

TEST(XmlTextFile, DeclaredEncodingAndUtf8Check)
{
    EXPECT_EQ(CXmlDocumentW::GetDeclaredEncoding("<?xml version='1.0' encoding='Big5'?><a/>"), "Big5");
    EXPECT_EQ(CXmlDocumentW::GetDeclaredEncoding("<?XML encoding=\"x\"?>"), "x");
    EXPECT_EQ(CXmlDocumentW::GetDeclaredEncoding(" <?xml version='1.0' encoding='Big5'?>"), "");
    EXPECT_EQ(CXmlDocumentW::GetDeclaredEncoding("<?xml version='1.0'?><a/>"), "");
    EXPECT_EQ(CXmlDocumentW::GetDeclaredEncoding("<body><meta http-equiv='Content-Type' content='charset=gbk'>"), "");
    EXPECT_EQ(CXmlDocumentW::GetDeclaredEncoding("<html><head></head><meta http-equiv='Content-Type' content='charset=gbk'>"), "");

    const struct {
        std::string bytes;
        bool ok;
        int sequences;
        bool cut;
    } cases[] = {
        {"plain ascii", true, 0, false},
        {"\xE4\xB8\xAD x \xC3\xA9", true, 2, false},
        {"\xE4\xB8", true, 0, true},
        {"\xD6\xD0\xCE\xC4", false, 0, false},  // GBK: trail bytes are not continuation bytes
        {"\xF8\x88\x80\x80\x80", false, 0, false},
        {"\x80", false, 0, false},
        {std::string("ok\0\xFF", 4), true, 0, false},  // stops at a zero byte
    };
    for (const auto& c : cases) {
        int n = -1;
        bool cut = true;
        EXPECT_EQ(DetectUtf8(c.bytes.data(), c.bytes.size(), &n, &cut), c.ok) << c.bytes;
        if (c.ok) {
            EXPECT_EQ(n, c.sequences) << c.bytes;
            EXPECT_EQ(cut, c.cut) << c.bytes;
        }
    }
    EXPECT_EQ(CodePageFromName(""), 0);
    EXPECT_EQ(CodePageFromName("GBK"), 936);
    EXPECT_EQ(CodePageFromName("UTF-32BE"), 65005);
    EXPECT_EQ(CodePageFromName("utf-32be"), 12001);
    EXPECT_EQ(CodePageFromName("cp1256 "), 1256);
    EXPECT_EQ(CodePageFromName("nonsense"), -1);
    EXPECT_EQ(CodePageFromName(std::string(120, 'a')), -1);
}

} // namespace
