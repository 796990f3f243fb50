#include "maker/ArchiveExtract.h"

#include "platform/Failure.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <archive.h>
#include <archive_entry.h>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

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

const QString kStopped = QStringLiteral("the extraction was stopped");

// A name as a reason shows it: whole when short, else its start and its end, so that a hostile name
// of thousands of characters does not fill the message.
QString Shown(const QString& name)
{
    constexpr qsizetype kEnd = 60;
    if (name.size() <= 3 * kEnd)
        return name;
    // (Never half of a character that takes two UTF-16 units.)
    const qsizetype head = name[kEnd - 1].isHighSurrogate() ? kEnd - 1 : kEnd;
    const qsizetype tail = name[name.size() - kEnd].isLowSurrogate() ? kEnd - 1 : kEnd;
    return QStringLiteral("%1...%2 (%3 characters)").arg(name.left(head), name.right(tail), QString::number(name.size()));
}

// The parts of a path between its "/", empty parts skipped, each seen in place without a string of
// its own.
auto PathParts(QStringView path)
{
    return path.tokenize(u'/', Qt::SkipEmptyParts);
}

// The paths the entries so far take: files, and folders named or implied by a deeper path. Each is
// kept once, as the number of the folder it lies in and its own name, so the record grows with the
// listing however deep its paths go, and a path is looked up part by part.
class TakenPaths {
public:
    // Takes the path (parts between "/", none empty), or says why it would replace an earlier entry
    // or lie under an earlier file.
    QString Take(const QString& path, bool folder)
    {
        qint32 in = -1; // the folder reached so far; -1 the target
        auto parts = PathParts(path);
        for (auto part = parts.begin(); part != parts.end(); ++part) {
            const qsizetype end = part->data() - path.data() + part->size();
            const bool last = end == path.size();
            // (The part is looked up in place.)
            const auto found = numbers_.constFind({in, QString::fromRawData(part->data(), part->size())});
            if (found == numbers_.cend()) {
                // The rest of the path is new: the folders it implies, then itself.
                for (; part != parts.end(); ++part) {
                    const auto number = qint32(isFile_.size());
                    numbers_.insert({in, part->toString()}, number);
                    isFile_.push_back(!folder && part->data() + part->size() == path.data() + path.size());
                    in = number;
                }
                return QString();
            }
            if (isFile_[size_t(*found)] && !last)
                return QStringLiteral("%1 lies under the file %2 of the archive").arg(Shown(path), Shown(path.left(end)));
            if (last && (isFile_[size_t(*found)] || !folder))
                return QStringLiteral("%1 would replace an earlier entry of the archive").arg(Shown(path));
            in = *found;
        }
        return QString(); // a folder named again
    }

    // How many files and folders are taken.
    qint64 Count() const { return qint64(isFile_.size()); }

private:
    QHash<std::pair<qint32, QString>, qint32> numbers_; // by the folder a path lies in and its name
    std::vector<bool> isFile_;                           // by number
};

// An entry of the listing, judged.
struct Entry {
    QString name;      // as the archive names it
    QString relative;  // its path below the target
    QByteArray target; // the path written, as the system gets it
    bool folder = false;
    qint64 size = 0; // a file's, as listed
};

// Why an archive is refused; the size its files would at least come to or the number of files and
// folders it would at least make, where that is why.
struct Refusal {
    QString why;
    qint64 tooLarge = 0;
    qint64 tooMany = 0;
};

// The entries of an archive in order, each judged from its header, on its own and against those
// before it, before its data is read.
class Listing {
public:
    Listing(const QString& archivePath, const QString& root, const std::stop_token& stop)
        : root_(root), rootBytes_(QFile::encodeName(root).size()), stop_(stop)
    {
        in_ = OpenReader(archivePath, &refusal_.why);
    }

    // The next entry. False at the end of the archive, or when it is refused: then Refused() says why.
    bool Next(Entry* entry)
    {
        if (!in_ || !refusal_.why.isEmpty())
            return false;
        if (stop_.stop_requested())
            return Refuse(kStopped);
        archive_entry* header = nullptr;
        const int r = archive_read_next_header(in_.get(), &header);
        if (r == ARCHIVE_EOF)
            return false;
        // A warning (a checksum, sizes of the listing that disagree) fails the archive as well.
        if (r != ARCHIVE_OK)
            return Refuse(ArchiveError(in_.get(), QStringLiteral("broken archive")));
        return Judge(header, entry);
    }

    const Refusal& Refused() const { return refusal_; }
    archive* In() const { return in_.get(); }
    // How many files the entries so far list.
    qint64 Files() const { return files_; }

private:
    bool Refuse(const QString& why)
    {
        refusal_.why = why;
        return false;
    }

    bool Judge(archive_entry* header, Entry* e)
    {
        const char* utf8 = archive_entry_pathname_utf8(header);
        e->name = utf8 ? QString::fromUtf8(utf8) : QString::fromLocal8Bit(archive_entry_pathname(header));
        if (!IsSafeArchivePath(e->name))
            return Refuse(QStringLiteral("unsafe path in the archive: %1").arg(Shown(e->name)));
        const mode_t type = archive_entry_filetype(header);
        if ((type != AE_IFREG && type != AE_IFDIR) || archive_entry_hardlink(header) || archive_entry_symlink(header))
            return Refuse(QStringLiteral("not a plain file or folder: %1").arg(Shown(e->name)));
        e->folder = type == AE_IFDIR;

        QString separated = e->name;
        separated.replace(u'\\', u'/');
        e->relative.clear();
        e->relative.reserve(separated.size());
        for (const QStringView part : PathParts(separated)) {
            if (!e->relative.isEmpty())
                e->relative.append(u'/');
            e->relative.append(part);
        }
        // The path as the system gets it, the target folder in front.
        e->target = QFile::encodeName(root_ + u'/' + e->relative);
        if (e->target.size() > kMostPathBytes)
            return Refuse(QStringLiteral("%1 would be a path of %2 bytes in the target folder, longer than the %3 the system takes")
                              .arg(Shown(e->name), QString::number(e->target.size()), QString::number(kMostPathBytes)));
        for (qsizetype from = rootBytes_ + 1; from < e->target.size();) {
            qsizetype to = e->target.indexOf('/', from);
            if (to < 0)
                to = e->target.size();
            if (to - from > kMostNameBytes)
                return Refuse(QStringLiteral("%1 holds a name of %2 bytes, longer than the %3 the system takes")
                                  .arg(Shown(e->name), QString::number(to - from), QString::number(kMostNameBytes)));
            from = to + 1;
        }

        if (!e->folder) {
            if (!archive_entry_size_is_set(header))
                return Refuse(QStringLiteral("the archive lists no size for %1").arg(Shown(e->name)));
            e->size = archive_entry_size(header);
            if (e->size > kMostExtractedBytes - listed_) {
                // (A listing may give any size a 64-bit number holds.)
                refusal_.tooLarge = e->size > std::numeric_limits<qint64>::max() - listed_ ? std::numeric_limits<qint64>::max()
                                                                                          : listed_ + e->size;
                return Refuse(QStringLiteral("the archive would extract to at least %1 bytes, more than %2")
                                  .arg(refusal_.tooLarge)
                                  .arg(kMostExtractedBytes));
            }
            listed_ += e->size;
            ++files_;
        }
        const QString clash = taken_.Take(e->relative, e->folder);
        if (!clash.isEmpty())
            return Refuse(clash);
        // A package of a million empty files, or of files each at the end of its own chain of
        // folders, would take as many inodes, and minutes.
        if (taken_.Count() > kMostArchiveEntries) {
            refusal_.tooMany = taken_.Count();
            return Refuse(QStringLiteral("the archive would make at least %1 files and folders, more than %2")
                              .arg(refusal_.tooMany)
                              .arg(kMostArchiveEntries));
        }
        return true;
    }

    const QString root_;
    const qsizetype rootBytes_;
    const std::stop_token stop_;
    Reader in_;
    Refusal refusal_;
    TakenPaths taken_;
    qint64 listed_ = 0; // what the files so far list
    qint64 files_ = 0;
};

bool Refuse(const Refusal& refusal, QString* error, qint64* tooLarge, qint64* tooMany)
{
    if (tooLarge)
        *tooLarge = refusal.tooLarge;
    if (tooMany)
        *tooMany = refusal.tooMany;
    return Fail(error, refusal.why);
}

} // namespace

bool IsSafeArchivePath(const QString& name)
{
    QString n = name;
    n.replace(u'\\', u'/');
    if (n.isEmpty() || n.startsWith(u'/') || (n.size() >= 2 && n[1] == u':'))
        return false;
    bool any = false;
    for (const QStringView part : PathParts(n)) {
        if (part == u"." || part == u"..")
            return false;
        any = true;
    }
    return any;
}

bool ExtractArchiveSecurely(const QString& archivePath, const QString& targetDir, QStringList* extracted, QString* error,
                            qint64* tooLarge, qint64* tooMany, const std::stop_token& stop)
{
    if (tooLarge)
        *tooLarge = 0;
    if (tooMany)
        *tooMany = 0;
    // The paths are judged as written, the target named without links in front.
    const QString root = QFileInfo(targetDir).canonicalFilePath();
    if (root.isEmpty() || !QFileInfo(root).isDir())
        return Fail(error, QStringLiteral("no target folder"));
    if (!QDir(root).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System))
        return Fail(error, QStringLiteral("the target folder is not empty"));

    // The whole listing first, from the headers alone: a zip or 7z lists its entries apart from
    // their data and a tar's data is sought past, so this takes the same time whatever the entries
    // hold (only a compressed tar is read through).
    {
        Listing listing(archivePath, root, stop);
        Entry entry;
        while (listing.Next(&entry)) {
        }
        if (!listing.Refused().why.isEmpty())
            return Refuse(listing.Refused(), error, tooLarge, tooMany);
        if (!listing.Files())
            return Fail(error, QStringLiteral("the archive holds no file"));
    }

    std::unique_ptr<archive, WriterDeleter> out(archive_write_disk_new());
    if (!out)
        return Fail(error, QStringLiteral("out of memory"));
    // Every entry is a plain file or folder and the target was empty and is named without links, so
    // no link lies on a path written: libarchive's own check for links (which looks at every folder
    // of a path again, thousands of system calls for each file of a deep path) would find none.
    // ".." is refused again, and no file that exists is written over.
    archive_write_disk_set_options(out.get(), ARCHIVE_EXTRACT_SECURE_NODOTDOT | ARCHIVE_EXTRACT_NO_OVERWRITE);

    // The entries again, judged again as they come (the archive reads the same, or is refused),
    // now with their data.
    Listing listing(archivePath, root, stop);
    archive* in = listing.In();
    QStringList files;
    Entry entry;
    while (listing.Next(&entry)) {
        const QString name = Shown(entry.name);
        archive_entry* header = archive_entry_new();
        if (!header)
            return Fail(error, QStringLiteral("out of memory"));
        const std::unique_ptr<archive_entry, void (*)(archive_entry*)> owned(header, archive_entry_free);
        archive_entry_set_pathname(header, entry.target.constData());
        archive_entry_set_filetype(header, entry.folder ? AE_IFDIR : AE_IFREG);
        archive_entry_set_perm(header, entry.folder ? 0755 : 0644);
        if (!entry.folder)
            archive_entry_set_size(header, entry.size);
        if (archive_write_header(out.get(), header) != ARCHIVE_OK)
            return Fail(error, ArchiveError(out.get(), QStringLiteral("cannot write %1").arg(name)));
        if (!entry.folder) {
            const void* block = nullptr;
            size_t size = 0;
            la_int64_t offset = 0;
            la_int64_t written = 0;
            for (;;) {
                if (stop.stop_requested())
                    return Fail(error, kStopped);
                const int d = archive_read_data_block(in, &block, &size, &offset);
                if (d == ARCHIVE_EOF)
                    break;
                if (d != ARCHIVE_OK)
                    return Fail(error, ArchiveError(in, QStringLiteral("broken entry %1").arg(name)));
                // The data follows on without holes and ends where the listing says.
                if (offset != written || la_int64_t(size) > entry.size - written)
                    return Fail(error, QStringLiteral("%1 holds other data than the archive lists").arg(name));
                if (archive_write_data_block(out.get(), block, size, offset) != ARCHIVE_OK)
                    return Fail(error, ArchiveError(out.get(), QStringLiteral("cannot write %1").arg(name)));
                written += la_int64_t(size);
            }
            if (written != entry.size)
                return Fail(error, QStringLiteral("%1 holds %2 bytes, the archive lists %3")
                                       .arg(name, QString::number(written), QString::number(entry.size)));
            if (extracted)
                files << entry.relative;
        }
        if (archive_write_finish_entry(out.get()) != ARCHIVE_OK)
            return Fail(error, ArchiveError(out.get(), QStringLiteral("cannot write %1").arg(name)));
    }
    if (!listing.Refused().why.isEmpty())
        return Refuse(listing.Refused(), error, tooLarge, tooMany);
    if (archive_write_close(out.get()) != ARCHIVE_OK)
        return Fail(error, ArchiveError(out.get(), QStringLiteral("cannot finish the extraction")));
    if (extracted)
        *extracted = files;
    return true;
}
