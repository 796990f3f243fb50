// Reads an archive back with libarchive for tests: entry names (UTF-8 decoded), contents, kinds,
// listed sizes and permission bits, in archive order. An archive that cannot be read whole, or
// that the reader warns about, gives ok == false.
#pragma once

#include "QuvTest.h"

#include <QByteArray>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QString>
#include <archive.h>
#include <archive_entry.h>
#include <QStringList>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace quvtest {

struct ArchiveEntry {
    QString name;
    QByteArray data;
    unsigned perm = 0;
    bool folder = false;
    qint64 size = -1; // as listed; -1 when the archive lists none
};
struct ArchiveContents {
    bool ok = false;
    std::vector<ArchiveEntry> entries;
    QStringList Names() const
    {
        QStringList n;
        for (const auto& e : entries)
            n << e.name;
        return n;
    }
};

inline ArchiveContents ReadArchive(const QString& path)
{
    ArchiveContents out;
    archive* a = archive_read_new();
    archive_read_support_format_all(a);
    archive_read_support_filter_all(a);
    if (archive_read_open_filename(a, path.toLocal8Bit().constData(), 16384) != ARCHIVE_OK) {
        archive_read_free(a);
        return out;
    }
    archive_entry* e = nullptr;
    int rc = ARCHIVE_OK;
    while ((rc = archive_read_next_header(a, &e)) == ARCHIVE_OK) {
        ArchiveEntry entry;
        const char* u = archive_entry_pathname_utf8(e);
        entry.name = u ? QString::fromUtf8(u) : QString::fromLocal8Bit(archive_entry_pathname(e));
        entry.perm = archive_entry_perm(e);
        entry.folder = archive_entry_filetype(e) == AE_IFDIR;
        entry.size = archive_entry_size_is_set(e) ? archive_entry_size(e) : -1;
        char buf[8192];
        la_ssize_t n;
        while ((n = archive_read_data(a, buf, sizeof buf)) > 0)
            entry.data.append(buf, static_cast<qsizetype>(n));
        if (n < 0)
            break;
        out.entries.push_back(entry);
    }
    out.ok = rc == ARCHIVE_EOF;
    archive_read_free(a);
    return out;
}

// An entry of MakeArchive: a file with its data, or a folder.
struct NewArchiveEntry {
    std::string name;
    std::string data;
    bool folder = false;
};

// The bytes of an archive of the entries, in order, in libarchive's format `format` ("zip",
// "ustar", "7zip"); a zip is stored instead of deflated when asked; gzip-filtered when asked.
inline std::string MakeArchive(const char* format, const std::vector<NewArchiveEntry>& entries, bool store = false,
                               bool gzip = false)
{
    std::string out;
    archive* a = archive_write_new();
    archive_write_set_format_by_name(a, format);
    if (store)
        archive_write_set_format_option(a, "zip", "compression", "store");
    if (gzip)
        archive_write_add_filter_gzip(a);
    archive_write_set_bytes_in_last_block(a, 1);
    const auto write = [](archive*, void* to, const void* bytes, size_t n) -> la_ssize_t {
        static_cast<std::string*>(to)->append(static_cast<const char*>(bytes), n);
        return la_ssize_t(n);
    };
    archive_write_open(a, &out, nullptr, write, nullptr);
    for (const NewArchiveEntry& n : entries) {
        archive_entry* e = archive_entry_new();
        archive_entry_set_pathname(e, n.name.c_str());
        archive_entry_set_filetype(e, n.folder ? AE_IFDIR : AE_IFREG);
        archive_entry_set_perm(e, n.folder ? 0755 : 0644);
        archive_entry_set_size(e, n.folder ? 0 : la_int64_t(n.data.size()));
        archive_write_header(a, e);
        if (!n.folder)
            archive_write_data(a, n.data.data(), n.data.size());
        archive_entry_free(e);
    }
    archive_write_close(a);
    archive_write_free(a);
    return out;
}

// `files` empty files and then `folders` folders, for archives of many entries that stay small.
inline std::vector<NewArchiveEntry> EmptyEntries(int files, int folders = 0)
{
    std::vector<NewArchiveEntry> entries;
    entries.reserve(size_t(files + folders));
    for (int i = 0; i < files; ++i)
        entries.push_back({"f" + std::to_string(i) + ".lua", ""});
    for (int i = 0; i < folders; ++i)
        entries.push_back({"d" + std::to_string(i), "", true});
    return entries;
}

// The path of `last` at the end of `depth` folders "a".
inline std::string DeepPath(int depth, const std::string& last)
{
    std::string path;
    path.reserve(size_t(depth) * 2 + last.size());
    for (int i = 0; i < depth; ++i)
        path += "a/";
    return path + last;
}

// A Lua data table of `bytes` bytes or a little more, row after row of the same numbers: such tables
// compress several hundred times.
inline std::string LuaDataTable(size_t bytes)
{
    std::string table = "return {\n";
    while (table.size() < bytes)
        table += "  {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},\n";
    return table + "}\n";
}

// A ustar archive of one file that lists `size` bytes and holds none: the listing alone, as a
// reader sees it before the data.
inline std::string TarListingOnly(const char* name, qint64 size)
{
    std::string header(512, '\0');
    const auto put = [&header](size_t at, const std::string& field) { header.replace(at, field.size(), field); };
    put(0, name);
    put(100, "0000644");
    put(108, "0000000");
    put(116, "0000000");
    char octal[16];
    std::snprintf(octal, sizeof octal, "%011llo", static_cast<unsigned long long>(size));
    put(124, octal);
    put(136, "00000000000");
    put(156, "0");
    put(257, std::string("ustar\0" "00", 8));
    put(148, "        ");
    unsigned sum = 0;
    for (unsigned char c : header)
        sum += c;
    std::snprintf(octal, sizeof octal, "%06o", sum);
    header.replace(148, 7, std::string(octal, 6) + '\0');
    return header + std::string(1024, '\0');
}

// What a folder holds at every level, to compare a tree with what an archive of it gives back: one
// line per entry by its path below the folder, a file with its bytes, a folder by its kind, a link
// by its target.
inline std::string TreeListing(const QString& folder)
{
    std::vector<std::string> lines;
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo fi = it.nextFileInfo();
        std::string line = QDir(folder).relativeFilePath(fi.filePath()).toStdString();
        if (fi.isSymLink())
            line += " -> " + LinkText(fi.filePath());
        else
            line += fi.isDir() ? "/" : fi.isFile() ? "=" + ReadFileBytes(fi.filePath()) : std::string(" (other)");
        lines.push_back(line);
    }
    std::sort(lines.begin(), lines.end());
    std::string all;
    for (const std::string& line : lines)
        all += line + "\n";
    return all;
}

// One stream of libarchive's filter `filter` ("bzip2", "xz", "lzma"), written piece by piece: the
// bytes it compresses, and the stream once finished.
class RawCompressor {
public:
    explicit RawCompressor(const char* filter, const char* level = nullptr) : a_(archive_write_new())
    {
        archive_write_set_format_raw(a_);
        archive_write_add_filter_by_name(a_, filter);
        if (level)
            archive_write_set_filter_option(a_, filter, "compression-level", level);
        archive_write_set_bytes_in_last_block(a_, 1);
        const auto write = [](archive*, void* to, const void* data, size_t n) -> la_ssize_t {
            static_cast<std::string*>(to)->append(static_cast<const char*>(data), n);
            return la_ssize_t(n);
        };
        archive_write_open(a_, &out_, nullptr, write, nullptr);
        archive_entry* e = archive_entry_new();
        archive_entry_set_pathname(e, "raw");
        archive_entry_set_filetype(e, AE_IFREG);
        archive_write_header(a_, e);
        archive_entry_free(e);
    }
    ~RawCompressor() { archive_write_free(a_); }
    RawCompressor(const RawCompressor&) = delete;
    RawCompressor& operator=(const RawCompressor&) = delete;

    // Compresses the bytes `times` times over.
    void Put(const std::string& bytes, quint64 times = 1)
    {
        for (quint64 i = 0; i < times; ++i)
            archive_write_data(a_, bytes.data(), bytes.size());
        in_ += bytes.size() * times;
    }
    quint64 BytesIn() const { return in_; }
    std::string Finish()
    {
        archive_write_close(a_);
        return out_;
    }

private:
    archive* a_;
    std::string out_;
    quint64 in_ = 0;
};

// The bytes compressed as one stream of `filter`, the bytes `repeat` times over.
inline std::string Compressed(const char* filter, const std::string& bytes, size_t repeat = 1)
{
    RawCompressor c(filter);
    c.Put(bytes, repeat);
    return c.Finish();
}

// A compressed tar (filter "bzip2" or "xz") of one file `name` of `bytes` zero bytes (a multiple of
// 16 MiB): a few kilobytes, made in a moment as streams one after another (each reader takes them as
// one), the zeros of 16 MiB compressed once.
inline std::string CompressedTarOfZeros(const char* filter, const char* name, qint64 bytes)
{
    constexpr qint64 kChunk = qint64(16) << 20;
    const std::string chunk = Compressed(filter, std::string(1 << 20, '\0'), size_t(kChunk >> 20));
    const std::string listing = TarListingOnly(name, bytes);
    std::string out = Compressed(filter, listing.substr(0, 512));
    for (qint64 i = 0; i < bytes / kChunk; ++i)
        out += chunk;
    return out + Compressed(filter, std::string(1024, '\0'));
}

// A 7z archive of a few kilobytes whose packed header declares `files` empty files, each named "a":
// a reader that lays out the listing whole takes memory and time in proportion to `files`.
inline std::string SevenZipDeclaringFiles(quint64 files)
{
    const auto crc32 = [](const std::string& bytes) {
        quint32 c = 0xFFFFFFFFu;
        for (const unsigned char b : bytes) {
            c ^= b;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        }
        return c ^ 0xFFFFFFFFu;
    };
    const auto little = [](quint64 v, int n) {
        std::string s;
        for (int i = 0; i < n; ++i)
            s += char((v >> (8 * i)) & 0xFF);
        return s;
    };
    // A 7z number: one byte below 0x80, else 0xFF and eight bytes.
    const auto number = [&](quint64 v) { return v < 0x80 ? std::string(1, char(v)) : "\xFF" + little(v, 8); };

    // The header: kHeader, kFilesInfo with the number of files, kEmptyStream and kEmptyFile (every
    // bit set), kName (not external) with the names, kEnd, kEnd. Its names repeat, so it is made
    // piece by piece straight into the compressor.
    RawCompressor header("lzma", "1");
    const quint64 bitBytes = (files + 7) / 8;
    const std::string ones(4096, '\xFF');
    header.Put("\x01\x05" + number(files));
    for (const char property : {'\x0E', '\x0F'}) {
        header.Put(std::string(1, property) + number(bitBytes));
        header.Put(ones, bitBytes / ones.size());
        header.Put(ones.substr(0, bitBytes % ones.size()));
    }
    header.Put("\x11" + number(1 + 4 * files) + std::string(1, '\0'));
    std::string names;
    for (int i = 0; i < 1024; ++i)
        names += std::string("a\0\0\0", 4);
    header.Put(names, files / 1024);
    header.Put(names.substr(0, 4 * (files % 1024)));
    header.Put(std::string(2, '\0'));
    const quint64 headerBytes = header.BytesIn();
    std::string packed = header.Finish();
    // The compressor wrote the .lzma form: five bytes of coder properties, eight of size, the stream.
    const std::string properties = packed.substr(0, 5);
    packed.erase(0, 13);

    // The encoded header: the packed stream right after the signature header, one LZMA folder.
    const std::string next = "\x17\x06" + number(0) + number(1) + "\x09" + number(packed.size()) + std::string(1, '\0') + "\x07\x0B"
                             + number(1) + std::string(1, '\0') + number(1) + "\x23\x03\x01\x01" + number(5) + properties + "\x0C"
                             + number(headerBytes) + std::string(2, '\0');
    const std::string start = little(packed.size(), 8) + little(next.size(), 8) + little(crc32(next), 4);
    return std::string("7z\xBC\xAF\x27\x1C\x00\x04", 8) + little(crc32(start), 4) + start + packed + next;
}


// Packages whose judgement must take bounded memory and time whatever their headers declare: the
// hostile ones (7z archives declaring 2, 10 and 20 million files, a bzip2 and an xz tar of one
// gibibyte of zeros), then ordinary ones of 10,000 entries (9,000 files and 1,000 folders).
struct BoundedPackage {
    const char* name;
    std::function<std::string()> make;
};
inline std::vector<BoundedPackage> BoundedPackages()
{
    return {
        {"SevenZipDeclaringTwoMillionFiles", [] { return SevenZipDeclaringFiles(2000000); }},
        {"SevenZipDeclaringTenMillionFiles", [] { return SevenZipDeclaringFiles(10000000); }},
        {"SevenZipDeclaringTwentyMillionFiles", [] { return SevenZipDeclaringFiles(20000000); }},
        {"TarBzip2OfAGibibyteOfZeros", [] { return CompressedTarOfZeros("bzip2", "zeros.lua", qint64(1) << 30); }},
        {"TarXzOfAGibibyteOfZeros", [] { return CompressedTarOfZeros("xz", "zeros.lua", qint64(1) << 30); }},
        {"ZipOfTenThousandEntries", [] { return MakeArchive("zip", EmptyEntries(9000, 1000)); }},
        {"TarOfTenThousandEntries", [] { return MakeArchive("ustar", EmptyEntries(9000, 1000)); }},
    };
}

} // namespace quvtest
