// Reads an archive back with libarchive for tests: entry names (UTF-8 decoded), contents and
// permission bits, in archive order. An unreadable archive gives ok == false.
#pragma once

#include <QByteArray>
#include <QString>
#include <archive.h>
#include <archive_entry.h>
#include <vector>
#include <QStringList>

namespace quvtest {

struct ArchiveEntry {
    QString name;
    QByteArray data;
    unsigned perm = 0;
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

} // namespace quvtest
