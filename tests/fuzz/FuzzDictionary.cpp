// Character dictionary files, any bytes:
//  - whatever the writer produces from a read reads back whole to the same entries in the mode it
//    was written in, and writing that read again gives the same bytes; a write it refuses says why;
//  - a conversion reads back to the entries of the original, and converting again changes nothing;
//  - through the page's file: it reads what the parser reads, and a read that is not whole leaves
//    the file read-only, so neither a write nor a conversion changes a byte of it.
#include "FuzzSupport.h"

#include "../maker/DictSamples.h"
#include "maker/DictFile.h"
#include "maker/DictionaryFile.h"

#include <QFile>

namespace {

QString Describe(const std::vector<DictEntry>& entries)
{
    QStringList lines;
    for (const DictEntry& e : entries)
        lines << e.matrix + u'$' + e.text + u'$' + e.count + u'$' + e.height;
    return lines.join(QStringLiteral(" | "));
}

void WriteBytes(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
        FuzzFail("the test file could not be written", path);
}

QByteArray ReadBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void CheckWrites(const DictReadResult& read)
{
    for (DictMode mode : {DictMode::Pc, DictMode::Android}) {
        const DictEncoding written = EncodeDictionary(read.entries, mode);
        if (!written.ok) {
            FUZZ_CHECK(!written.refusal.isEmpty() && written.bytes.isEmpty(), written.refusal);
            continue;
        }
        const DictReadResult back = ParseDictionary(written.bytes);
        FUZZ_CHECK(back.Whole(), DescribeReadProblems(back));
        FUZZ_CHECK(back.mode == mode, QStringLiteral("written as %1, read as %2").arg(int(mode)).arg(int(back.mode)));
        FUZZ_CHECK(back.entries == read.entries, Describe(read.entries) + QStringLiteral(" -> ") + Describe(back.entries));
        FUZZ_CHECK(EncodeDictionary(back.entries, mode).bytes == written.bytes, QString::fromLatin1(written.bytes.toHex()));
    }
}

void CheckConversions(const QByteArray& bytes, const DictReadResult& read)
{
    for (DictMode to : {DictMode::Pc, DictMode::Android}) {
        const DictConversion converted = ConvertDictionary(bytes, to);
        if (!converted.ok) {
            FUZZ_CHECK(!converted.refusal.isEmpty() && converted.bytes.isEmpty(), converted.refusal);
            continue;
        }
        if (!converted.changed)
            continue;
        FUZZ_CHECK(read.Whole(), QStringLiteral("a file that did not read whole was converted"));
        const DictReadResult back = ParseDictionary(converted.bytes);
        FUZZ_CHECK(back.Whole(), DescribeReadProblems(back));
        FUZZ_CHECK(back.mode == to, QString::fromLatin1(converted.bytes.toHex()));
        FUZZ_CHECK(back.entries == read.entries, Describe(read.entries) + QStringLiteral(" -> ") + Describe(back.entries));
        const DictConversion again = ConvertDictionary(converted.bytes, to);
        FUZZ_CHECK(again.ok && !again.changed, again.refusal);
    }
}

void CheckFile(const QByteArray& bytes, const DictReadResult& read)
{
    const QString path = FuzzTempDir() + QStringLiteral("/dict.txt");
    WriteBytes(path, bytes);
    DictionaryFile file;
    const DictionaryFile::Read loaded = file.Load(path);
    FUZZ_CHECK(loaded.whole == read.Whole() && loaded.content.entries == read.entries, loaded.messages.join(u'|'));
    FUZZ_CHECK(loaded.whole == loaded.messages.isEmpty(), loaded.messages.join(u'|'));
    if (!loaded.whole) {
        FUZZ_CHECK(file.IsReadOnly(path), path);
        for (DictMode mode : {DictMode::Pc, DictMode::Android}) {
            const QString saved = file.Save(path, read.entries, mode);
            const QString converted = file.Convert(path, mode);
            FUZZ_CHECK(!saved.isEmpty() && !converted.isEmpty(), saved + converted);
        }
        FUZZ_CHECK(ReadBytes(path) == bytes, QStringLiteral("a file that did not read whole was written"));
    }
    // A whole read is saved back with the encoder CheckWrites covers; the disk write is left out
    // here, as each one waits for the disk.
}

} // namespace

std::vector<std::string> FuzzSeeds()
{
    const auto s = [](const QByteArray& b) { return b.toStdString(); };
    return {
        s(dictsamples::PcStartsLikeAMark()),
        s(dictsamples::LineShortAfterCrRemoval()),
        s(dictsamples::AndroidLineShortAsPc()),
        "FC7E$\xBF\xDA$0.0.12$5\r\nE$b$0.0.3$3\r\n",
        "\xEF\xBB\xBF" "FC7E$\xE5\x8F\xA3$0.0.12$5\r\n8$\xF0\x9F\x98\x80$0.0.1$1\r\n",
        "1F00$99\r\n\r\n\nA$b$c$d$e\n",
        "FC7E$a$0.0.12$5\r\nxx\r\nE$tail$0.0.3$3",
        "",
    };
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const DictReadResult read = ParseDictionary(bytes);
    FUZZ_CHECK(read.Whole() == DescribeReadProblems(read).isEmpty(), DescribeReadProblems(read));
    CheckWrites(read);
    CheckConversions(bytes, read);
    CheckFile(bytes, read);
    return 0;
}
