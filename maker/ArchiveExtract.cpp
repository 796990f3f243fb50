#include "maker/ArchiveExtract.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <archive.h>
#include <archive_entry.h>
#include <limits>
#include <memory>

namespace {

struct ReaderDeleter {
    void operator()(archive* a) const { archive_read_free(a); }
};
struct WriterDeleter {
    void operator()(archive* a) const { archive_write_free(a); }
};

QString ArchiveError(archive* a, const QString& fallback)
{
    const char* s = archive_error_string(a);
    return s && *s ? QString::fromUtf8(s) : fallback;
}

using Reader = std::unique_ptr<archive, ReaderDeleter>;

// A reader of the formats a package may come in, opened on the file; null (with the reason) when it
// cannot be. The formats are read where their readers need the archive's closing index: a cut-off
// file is refused instead of giving the entries before the cut. (A zip is read through its central
// directory.)
Reader OpenReader(const QString& path, QString* error)
{
    Reader in(archive_read_new());
    if (!in) {
        *error = QStringLiteral("out of memory");
        return nullptr;
    }
    archive_read_support_format_zip_seekable(in.get());
    archive_read_support_format_7zip(in.get());
    archive_read_support_format_rar(in.get());
    archive_read_support_format_rar5(in.get());
    archive_read_support_format_tar(in.get());
    archive_read_support_filter_all(in.get());
    if (archive_read_open_filename(in.get(), QFile::encodeName(path).constData(), 64 * 1024) != ARCHIVE_OK) {
        *error = ArchiveError(in.get(), QStringLiteral("cannot open the archive"));
        return nullptr;
    }
    return in;
}

// The entries of the archive, counted from their headers up to `most` + 1, without reading their
// data: a zip or 7z lists its entries apart from their data and a tar's data is sought past, so the
// count takes the same time whatever the entries hold (only a compressed tar is read through). A
// reader error ends the count; the extraction then says what it is.
qint64 CountEntries(const QString& path, qint64 most)
{
    QString error;
    const Reader in = OpenReader(path, &error);
    qint64 count = 0;
    archive_entry* entry = nullptr;
    while (in && count <= most && archive_read_next_header(in.get(), &entry) == ARCHIVE_OK)
        ++count;
    return count;
}

bool Fail(QString* error, const QString& why)
{
    if (error)
        *error = why;
    return false;
}

// The paths the entries so far have taken: files, and folders named or implied by a deeper path.
class TakenPaths {
public:
    // Takes the path, or says why it would replace an earlier entry or lie under an earlier file.
    QString Take(const QString& path, bool folder)
    {
        // The folders the path lies in, outermost first.
        QStringList above;
        const QStringList parts = path.split(u'/');
        for (qsizetype i = 0; i + 1 < parts.size(); ++i)
            above << (i ? above.last() + u'/' : QString()) + parts[i];
        for (const QString& outer : above)
            if (files_.contains(outer))
                return QStringLiteral("%1 lies under the file %2 of the archive").arg(path, outer);
        if (files_.contains(path) || (!folder && folders_.contains(path)))
            return QStringLiteral("%1 would replace an earlier entry of the archive").arg(path);
        for (const QString& outer : above)
            folders_.insert(outer);
        (folder ? folders_ : files_).insert(path);
        return QString();
    }

private:
    QSet<QString> files_, folders_;
};

} // namespace

bool IsSafeArchivePath(const QString& name)
{
    QString n = name;
    n.replace(u'\\', u'/');
    if (n.isEmpty() || n.startsWith(u'/') || (n.size() >= 2 && n[1] == u':'))
        return false;
    const QStringList parts = n.split(u'/', Qt::SkipEmptyParts);
    if (parts.isEmpty())
        return false;
    for (const QString& part : parts)
        if (part == u"." || part == u"..")
            return false;
    return true;
}

bool ExtractArchiveSecurely(const QString& archivePath, const QString& targetDir, QStringList* extracted, QString* error,
                            qint64* tooLarge, qint64* tooMany)
{
    if (tooLarge)
        *tooLarge = 0;
    if (tooMany)
        *tooMany = 0;
    QString why;
    const Reader in = OpenReader(archivePath, &why);
    if (!in)
        return Fail(error, why);
    // Counted before anything is written: a package of a million empty files would otherwise take
    // as many inodes, and minutes, before it were refused.
    if (const qint64 entries = CountEntries(archivePath, kMostArchiveEntries); entries > kMostArchiveEntries) {
        if (tooMany)
            *tooMany = entries;
        return Fail(error, QStringLiteral("the archive holds at least %1 entries, more than %2").arg(entries).arg(kMostArchiveEntries));
    }
    std::unique_ptr<archive, WriterDeleter> out(archive_write_disk_new());
    if (!out)
        return Fail(error, QStringLiteral("out of memory"));
    // Entry names are checked below to be relative before the target folder is put in front of
    // them, so the written paths are absolute; the flags still refuse ".." and any link on the way.
    archive_write_disk_set_options(out.get(), ARCHIVE_EXTRACT_SECURE_NODOTDOT | ARCHIVE_EXTRACT_SECURE_SYMLINKS);

    // The link check looks at every part of the written path: the target is named without links.
    const QString root = QFileInfo(targetDir).canonicalFilePath();
    if (root.isEmpty())
        return Fail(error, QStringLiteral("no target folder"));
    qint64 total = 0;
    TakenPaths taken;
    QStringList files;
    for (;;) {
        archive_entry* entry = nullptr;
        const int r = archive_read_next_header(in.get(), &entry);
        if (r == ARCHIVE_EOF)
            break;
        // A warning (a checksum, sizes of the listing that disagree) fails the archive as well.
        if (r != ARCHIVE_OK)
            return Fail(error, ArchiveError(in.get(), QStringLiteral("broken archive")));
        const char* utf8 = archive_entry_pathname_utf8(entry);
        const QString name = utf8 ? QString::fromUtf8(utf8) : QString::fromLocal8Bit(archive_entry_pathname(entry));
        if (!IsSafeArchivePath(name))
            return Fail(error, QStringLiteral("unsafe path in the archive: %1").arg(name));
        const mode_t type = archive_entry_filetype(entry);
        if ((type != AE_IFREG && type != AE_IFDIR) || archive_entry_hardlink(entry) || archive_entry_symlink(entry))
            return Fail(error, QStringLiteral("not a plain file or folder: %1").arg(name));

        QString relative = name;
        relative.replace(u'\\', u'/');
        relative = relative.split(u'/', Qt::SkipEmptyParts).join(u'/');
        const QString clash = taken.Take(relative, type == AE_IFDIR);
        if (!clash.isEmpty())
            return Fail(error, clash);
        const la_int64_t listed = archive_entry_size_is_set(entry) ? archive_entry_size(entry) : -1;
        if (type == AE_IFREG && listed < 0)
            return Fail(error, QStringLiteral("the archive lists no size for %1").arg(name));
        if (type == AE_IFREG && listed > kMostExtractedBytes - total) {
            // (A listing may give any size a 64-bit number holds.)
            const qint64 atLeast = listed > std::numeric_limits<qint64>::max() - total ? std::numeric_limits<qint64>::max()
                                                                                      : total + listed;
            if (tooLarge)
                *tooLarge = atLeast;
            return Fail(error, QStringLiteral("the archive would extract to at least %1 bytes, more than %2")
                                   .arg(atLeast)
                                   .arg(kMostExtractedBytes));
        }

        const QByteArray target = QFile::encodeName(root + u'/' + relative);
        archive_entry_set_pathname(entry, target.constData());
        archive_entry_set_perm(entry, type == AE_IFDIR ? 0755 : 0644);
        if (archive_write_header(out.get(), entry) != ARCHIVE_OK)
            return Fail(error, ArchiveError(out.get(), QStringLiteral("cannot write %1").arg(name)));
        if (type == AE_IFREG) {
            const void* block = nullptr;
            size_t size = 0;
            la_int64_t offset = 0;
            la_int64_t written = 0;
            for (;;) {
                const int d = archive_read_data_block(in.get(), &block, &size, &offset);
                if (d == ARCHIVE_EOF)
                    break;
                if (d != ARCHIVE_OK)
                    return Fail(error, ArchiveError(in.get(), QStringLiteral("broken entry %1").arg(name)));
                // The data follows on without holes and ends where the listing says.
                if (offset != written || la_int64_t(size) > listed - written)
                    return Fail(error, QStringLiteral("%1 holds other data than the archive lists").arg(name));
                if (archive_write_data_block(out.get(), block, size, offset) != ARCHIVE_OK)
                    return Fail(error, ArchiveError(out.get(), QStringLiteral("cannot write %1").arg(name)));
                written += la_int64_t(size);
            }
            if (written != listed)
                return Fail(error, QStringLiteral("%1 holds %2 bytes, the archive lists %3").arg(name).arg(written).arg(listed));
            total += written;
            files << relative;
        }
        if (archive_write_finish_entry(out.get()) != ARCHIVE_OK)
            return Fail(error, ArchiveError(out.get(), QStringLiteral("cannot write %1").arg(name)));
    }
    if (archive_write_close(out.get()) != ARCHIVE_OK)
        return Fail(error, ArchiveError(out.get(), QStringLiteral("cannot finish the extraction")));
    if (files.isEmpty())
        return Fail(error, QStringLiteral("the archive holds no file"));
    if (extracted)
        *extracted = files;
    return true;
}
