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

} // namespace quvtest
