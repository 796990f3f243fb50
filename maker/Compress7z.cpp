#include "maker/Compress7z.h"

#include "platform/AtomicFile.h"
#include "platform/Failure.h"

#include <QFile>
#include <QHash>
#include <QFileInfo>
#include <QSet>
#include <archive.h>
#include <archive_entry.h>
#include <cstring>
#include <memory>

namespace {

struct ArchiveWriterDeleter {
    void operator()(archive* a) const { archive_write_free(a); }
};
struct EntryDeleter {
    void operator()(archive_entry* e) const { archive_entry_free(e); }
};

la_ssize_t WriteToFile(archive*, void* client, const void* buffer, size_t length)
{
    auto* out = static_cast<AtomicFile*>(client);
    if (out->Write(QByteArrayView(static_cast<const char*>(buffer), static_cast<qsizetype>(length))).failed())
        return -1;
    return static_cast<la_ssize_t>(length);
}

QString ArchiveError(archive* a)
{
    const char* s = archive_error_string(a);
    return s ? QString::fromUtf8(s) : QStringLiteral("unknown archive error");
}

// Files are read and compared in blocks of this size.
constexpr int kBlock = 1 << 16;

struct ArchiveReaderDeleter {
    void operator()(archive* a) const { archive_read_free(a); }
};

unsigned PermissionBits(QFileDevice::Permissions p)
{
    unsigned mode = 0;
    if (p & QFileDevice::ReadOwner) mode |= 0400;
    if (p & QFileDevice::WriteOwner) mode |= 0200;
    if (p & QFileDevice::ExeOwner) mode |= 0100;
    if (p & QFileDevice::ReadGroup) mode |= 0040;
    if (p & QFileDevice::WriteGroup) mode |= 0020;
    if (p & QFileDevice::ExeGroup) mode |= 0010;
    if (p & QFileDevice::ReadOther) mode |= 0004;
    if (p & QFileDevice::WriteOther) mode |= 0002;
    if (p & QFileDevice::ExeOther) mode |= 0001;
    return mode;
}

// Adds the file's data, exactly `size` bytes of it, to the entry just begun.
bool WriteFileData(archive* a, QFile& in, qint64 size, QString* error)
{
    QByteArray block(kBlock, Qt::Uninitialized);
    qint64 total = 0;
    for (;;) {
        const qint64 n = in.read(block.data(), block.size());
        if (n < 0)
            return Fail(error, QStringLiteral("cannot read %1: %2").arg(in.fileName(), in.errorString()));
        if (n == 0 || (total += n) > size)
            break;
        if (archive_write_data(a, block.constData(), size_t(n)) != n)
            return Fail(error, ArchiveError(a));
    }
    if (total != size)
        return Fail(error, QStringLiteral("%1 changed while it was packed").arg(in.fileName()));
    return true;
}

// The archive of the entries, in order; `onlyNew`: only where no file of its name exists yet.
bool WriteArchive(const QString& archivePath, const QList<PackEntry>& entries, bool onlyNew, QString* error)
{
    if (archivePath.isEmpty())
        return Fail(error, QStringLiteral("no archive path"));

    QSet<QString> names;
    for (const PackEntry& entry : entries) {
        if (entry.name.isEmpty())
            return Fail(error, QStringLiteral("not a file: %1").arg(entry.source));
        if (names.contains(entry.name))
            return Fail(error, QStringLiteral("two files named %1").arg(entry.name));
        names.insert(entry.name);
    }

    AtomicFile out(archivePath);
    if (const WriteResult opened = out.Open(); opened.failed())
        return Fail(error, QStringLiteral("cannot create %1: %2").arg(archivePath, opened.Reason()));

    std::unique_ptr<archive, ArchiveWriterDeleter> a(archive_write_new());
    if (!a || archive_write_set_format_7zip(a.get()) != ARCHIVE_OK)
        return Fail(error, QStringLiteral("7z format not available"));
    if (archive_write_open2(a.get(), &out, nullptr, WriteToFile, nullptr, nullptr) != ARCHIVE_OK)
        return Fail(error, ArchiveError(a.get()));

    for (const PackEntry& entry : entries) {
        QFile in(entry.source);
        const QFileInfo info(entry.source);
        if (entry.folder ? !info.isDir() : !info.isFile())
            return Fail(error, QStringLiteral("cannot read %1: not a %2").arg(entry.source, entry.folder ? "folder" : "file"));
        if (!entry.folder && !in.open(QIODevice::ReadOnly))
            return Fail(error, QStringLiteral("cannot read %1: %2").arg(entry.source, in.errorString()));
        const qint64 size = entry.folder ? 0 : in.size();

        std::unique_ptr<archive_entry, EntryDeleter> e(archive_entry_new());
        archive_entry_set_pathname_utf8(e.get(), entry.name.toUtf8().constData());
        archive_entry_set_filetype(e.get(), entry.folder ? AE_IFDIR : AE_IFREG);
        // Keep the read/write/execute bits as they are on disk.
        archive_entry_set_perm(e.get(), PermissionBits(info.permissions()));
        archive_entry_set_size(e.get(), size);
        archive_entry_set_mtime(e.get(), info.lastModified().toSecsSinceEpoch(), 0);
        if (archive_write_header(a.get(), e.get()) != ARCHIVE_OK)
            return Fail(error, ArchiveError(a.get()));
        if (!entry.folder && !WriteFileData(a.get(), in, size, error))
            return false;
    }
    if (archive_write_close(a.get()) != ARCHIVE_OK)
        return Fail(error, ArchiveError(a.get()));
    // A write into the archive itself cut short names the copy that holds the whole archive.
    if (const WriteResult committed = onlyNew ? out.CommitNew() : out.Commit(); committed.failed())
        return Fail(error, QStringLiteral("cannot write %1: %2").arg(archivePath, committed.Reason()));
    return true;
}

// Whether the data of the archive's current entry is the bytes the entry's file holds.
bool SameData(archive* a, const PackEntry& entry, QString* error)
{
    QFile in(entry.source);
    if (!in.open(QIODevice::ReadOnly))
        return Fail(error, QStringLiteral("cannot read %1: %2").arg(entry.source, in.errorString()));
    QByteArray packed(kBlock, Qt::Uninitialized);
    QByteArray onDisk(kBlock, Qt::Uninitialized);
    for (;;) {
        const la_ssize_t n = archive_read_data(a, packed.data(), size_t(packed.size()));
        if (n < 0)
            return Fail(error, QStringLiteral("cannot read %1 from the archive: %2").arg(entry.name, ArchiveError(a)));
        const qint64 m = in.read(onDisk.data(), n == 0 ? 1 : n);
        if (m < 0)
            return Fail(error, QStringLiteral("cannot read %1: %2").arg(entry.source, in.errorString()));
        if (n == 0 && m == 0)
            return true;
        if (m != n || std::memcmp(packed.constData(), onDisk.constData(), size_t(n)) != 0)
            return Fail(error, QStringLiteral("the archive's %1 differs from %2").arg(entry.name, entry.source));
    }
}

} // namespace

bool Pack7z(const QString& archivePath, const QStringList& files, QString* error)
{
    QList<PackEntry> entries;
    for (const QString& f : files)
        entries.append({f, QFileInfo(f).fileName()});
    return WriteArchive(archivePath, entries, false, error);
}

bool Pack7zEntries(const QString& archivePath, const QList<PackEntry>& entries, QString* error)
{
    return WriteArchive(archivePath, entries, true, error);
}

bool ArchiveHoldsEntries(const QString& archivePath, const QList<PackEntry>& entries, QString* error)
{
    QHash<QString, const PackEntry*> expected;
    for (const PackEntry& entry : entries)
        expected.insert(entry.name, &entry);
    std::unique_ptr<archive, ArchiveReaderDeleter> a(archive_read_new());
    if (!a || archive_read_support_format_7zip(a.get()) != ARCHIVE_OK)
        return Fail(error, QStringLiteral("7z format not available"));
    if (archive_read_open_filename(a.get(), QFile::encodeName(archivePath).constData(), kBlock) != ARCHIVE_OK)
        return Fail(error, QStringLiteral("cannot read %1: %2").arg(archivePath, ArchiveError(a.get())));
    archive_entry* e = nullptr;
    int rc = ARCHIVE_OK;
    while ((rc = archive_read_next_header(a.get(), &e)) == ARCHIVE_OK) {
        const char* utf8 = archive_entry_pathname_utf8(e);
        QString name = utf8 ? QString::fromUtf8(utf8) : QString();
        if (name.endsWith(u'/'))
            name.chop(1);
        const PackEntry* want = expected.take(name);
        if (!want)
            return Fail(error, QStringLiteral("%1 holds %2, which was not packed or is there twice").arg(archivePath, name));
        const bool folder = archive_entry_filetype(e) == AE_IFDIR;
        if (folder != want->folder)
            return Fail(error, QStringLiteral("%1 holds %2 as a %3").arg(archivePath, name, folder ? "folder" : "file"));
        if (!folder && !SameData(a.get(), *want, error))
            return false;
    }
    if (rc != ARCHIVE_EOF)
        return Fail(error, QStringLiteral("cannot read %1: %2").arg(archivePath, ArchiveError(a.get())));
    for (const PackEntry& entry : entries)
        if (expected.contains(entry.name))
            return Fail(error, QStringLiteral("%1 lacks %2").arg(archivePath, entry.name));
    return true;
}

bool ParseCompress7zArgument(const QString& argument, QString* archivePath, QStringList* files)
{
    const QStringList parts = argument.split(QLatin1Char('*'));
    if (parts.size() < 2 || parts.front() != QLatin1String("u") || parts.at(1).isEmpty())
        return false;
    if (archivePath)
        *archivePath = parts.at(1);
    if (files) {
        files->clear();
        for (qsizetype i = 2; i < parts.size(); ++i) {
            if (!parts.at(i).isEmpty())
                files->append(parts.at(i));
        }
    }
    return true;
}

bool Compress7z(const QString& argument, QString* error)
{
    QString archivePath;
    QStringList files;
    if (!ParseCompress7zArgument(argument, &archivePath, &files))
        return Fail(error, QStringLiteral("bad packing command: %1").arg(argument));
    return Pack7z(archivePath, files, error);
}
