#include "maker/ArchiveExtract.h"

#include "platform/Failure.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QStringDecoder>
#include <algorithm>
#include <archive.h>
#include <archive_entry.h>
#include <cerrno>
#include <cstring>
#include <iterator>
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

using Outcome = ArchiveOutcome;

Outcome Failed(Outcome::Kind kind, const QString& why, qint64 amount = 0)
{
    return Outcome::Of(kind, why, amount);
}

QString SystemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// Why the reader failed. A failed allocation (the reader sets ENOMEM, or leaves the C library's
// ENOMEM of its failed allocation) is the memory the archive would take, not a broken archive.
Outcome ReadFailure(archive* a, const QString& fallback)
{
    const bool memory = archive_errno(a) == ENOMEM || errno == ENOMEM;
    return Failed(memory ? Outcome::kOverMemory : Outcome::kRefused, ArchiveError(a, fallback));
}

// Why the writer failed: what it could not write and the system's reason.
Outcome WriteFailure(archive* out, const QString& what)
{
    QString why = QStringLiteral("cannot write %1").arg(what);
    const char* said = archive_error_string(out);
    if (said && *said)
        why += QStringLiteral(": ") + QString::fromUtf8(said);
    const int error = archive_errno(out);
    if (error > 0 && !why.contains(SystemError(error)))
        why += QStringLiteral(" (%1)").arg(SystemError(error));
    return Failed(Outcome::kNotWritten, why);
}

using Reader = std::unique_ptr<archive, ReaderDeleter>;

// A reader of the formats a package may come in, opened on the file; null (with the reason) when it
// cannot be. The formats are read where their readers need the archive's closing index: a cut-off
// file is refused instead of giving the entries before the cut. (A zip is read through its central
// directory.)
Reader OpenReader(const QString& path, Outcome* failure)
{
    Reader in(archive_read_new());
    if (!in) {
        *failure = Failed(Outcome::kOverMemory, QStringLiteral("out of memory"));
        return nullptr;
    }
    archive_read_support_format_zip_seekable(in.get());
    archive_read_support_format_7zip(in.get());
    archive_read_support_format_rar(in.get());
    archive_read_support_format_rar5(in.get());
    archive_read_support_format_tar(in.get());
    archive_read_support_filter_all(in.get());
    errno = 0;
    if (archive_read_open_filename(in.get(), QFile::encodeName(path).constData(), 64 * 1024) != ARCHIVE_OK) {
        *failure = ReadFailure(in.get(), QStringLiteral("cannot open the archive"));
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

// The entries of an archive in order, each judged from its header, on its own and against those
// before it, before its data is read.
class Listing {
public:
    Listing(const QString& archivePath, const QString& root, const std::stop_token& stop)
        : root_(root), rootBytes_(QFile::encodeName(root).size()), stop_(stop)
    {
        in_ = OpenReader(archivePath, &refusal_);
        refused_ = !in_;
    }

    // The next entry. False at the end of the archive, or when it is refused: then Refused() says why.
    bool Next(Entry* entry)
    {
        if (refused_)
            return false;
        if (stop_.stop_requested())
            return Refuse(Failed(Outcome::kStopped, kStopped));
        archive_entry* header = nullptr;
        errno = 0;
        const int r = archive_read_next_header(in_.get(), &header);
        if (r == ARCHIVE_EOF)
            return false;
        // A warning (a checksum, sizes of the listing that disagree) fails the archive as well.
        if (r != ARCHIVE_OK)
            return Refuse(ReadFailure(in_.get(), QStringLiteral("broken archive")));
        return Judge(header, entry);
    }

    // Set once the archive is refused: why.
    std::optional<Outcome> Refused() const { return refused_ ? std::optional<Outcome>(refusal_) : std::nullopt; }
    archive* In() const { return in_.get(); }
    // How many files the entries so far list.
    qint64 Files() const { return files_; }

private:
    bool Refuse(Outcome refusal)
    {
        refusal_ = std::move(refusal);
        refused_ = true;
        return false;
    }
    bool Refuse(const QString& why) { return Refuse(Failed(Outcome::kRefused, why)); }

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
                const qint64 atLeast = e->size > std::numeric_limits<qint64>::max() - listed_ ? std::numeric_limits<qint64>::max()
                                                                                             : listed_ + e->size;
                return Refuse(Failed(Outcome::kTooLarge,
                                     QStringLiteral("the archive would extract to at least %1 bytes, more than %2")
                                         .arg(atLeast)
                                         .arg(kMostExtractedBytes),
                                     atLeast));
            }
            listed_ += e->size;
            ++files_;
        }
        const QString clash = taken_.Take(e->relative, e->folder);
        if (!clash.isEmpty())
            return Refuse(clash);
        // A package of a million empty files, or of files each at the end of its own chain of
        // folders, would take as many inodes, and minutes.
        if (taken_.Count() > kMostArchiveEntries)
            return Refuse(Failed(Outcome::kTooMany,
                                 QStringLiteral("the archive would make at least %1 files and folders, more than %2")
                                     .arg(taken_.Count())
                                     .arg(kMostArchiveEntries),
                                 taken_.Count()));
        return true;
    }

    const QString root_;
    const qsizetype rootBytes_;
    const std::stop_token stop_;
    Reader in_;
    Outcome refusal_;
    bool refused_ = false;
    TakenPaths taken_;
    qint64 listed_ = 0; // what the files so far list
    qint64 files_ = 0;
};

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

ArchiveOutcome ExtractArchiveSecurely(const QString& archivePath, const QString& targetDir, const std::stop_token& stop)
{
    // The paths are judged as written, the target named without links in front.
    const QString root = QFileInfo(targetDir).canonicalFilePath();
    if (root.isEmpty() || !QFileInfo(root).isDir())
        return Failed(Outcome::kNotWritten, QStringLiteral("no target folder %1").arg(targetDir));
    if (!QDir(root).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System))
        return Failed(Outcome::kNotWritten, QStringLiteral("the target folder is not empty"));

    // The whole listing first, from the headers alone: a zip or 7z lists its entries apart from
    // their data and a tar's data is sought past, so this takes the same time whatever the entries
    // hold (only a compressed tar is read through).
    {
        Listing listing(archivePath, root, stop);
        Entry entry;
        while (listing.Next(&entry)) {
        }
        if (const auto refused = listing.Refused())
            return *refused;
        if (!listing.Files())
            return Failed(Outcome::kRefused, QStringLiteral("the archive holds no file"));
    }

    std::unique_ptr<archive, WriterDeleter> out(archive_write_disk_new());
    if (!out)
        return Failed(Outcome::kOverMemory, QStringLiteral("out of memory"));
    // Every entry is a plain file or folder and the target was empty and is named without links, so
    // no link lies on a path written: libarchive's own check for links (which looks at every folder
    // of a path again, thousands of system calls for each file of a deep path) would find none.
    // ".." is refused again, and no file that exists is written over.
    archive_write_disk_set_options(out.get(), ARCHIVE_EXTRACT_SECURE_NODOTDOT | ARCHIVE_EXTRACT_NO_OVERWRITE);

    // The entries again, judged again as they come (the archive reads the same, or is refused),
    // now with their data.
    Listing listing(archivePath, root, stop);
    archive* in = listing.In();
    Outcome done;
    done.kind = Outcome::kExtracted;
    Entry entry;
    while (listing.Next(&entry)) {
        const QString name = Shown(entry.name);
        archive_entry* header = archive_entry_new();
        if (!header)
            return Failed(Outcome::kOverMemory, QStringLiteral("out of memory"));
        const std::unique_ptr<archive_entry, void (*)(archive_entry*)> owned(header, archive_entry_free);
        archive_entry_set_pathname(header, entry.target.constData());
        archive_entry_set_filetype(header, entry.folder ? AE_IFDIR : AE_IFREG);
        archive_entry_set_perm(header, entry.folder ? 0755 : 0644);
        if (!entry.folder)
            archive_entry_set_size(header, entry.size);
        if (archive_write_header(out.get(), header) != ARCHIVE_OK)
            return WriteFailure(out.get(), name);
        if (!entry.folder) {
            const void* block = nullptr;
            size_t size = 0;
            la_int64_t offset = 0;
            la_int64_t written = 0;
            for (;;) {
                // (Between the blocks of one file too: a file of many blocks takes a while.)
                if (stop.stop_requested())
                    return Failed(Outcome::kStopped, kStopped);
                errno = 0;
                const int d = archive_read_data_block(in, &block, &size, &offset);
                if (d == ARCHIVE_EOF)
                    break;
                if (d != ARCHIVE_OK)
                    return ReadFailure(in, QStringLiteral("broken entry %1").arg(name));
                // The data follows on without holes and ends where the listing says.
                if (offset != written || la_int64_t(size) > entry.size - written)
                    return Failed(Outcome::kRefused, QStringLiteral("%1 holds other data than the archive lists").arg(name));
                if (archive_write_data_block(out.get(), block, size, offset) != ARCHIVE_OK)
                    return WriteFailure(out.get(), name);
                written += la_int64_t(size);
            }
            if (written != entry.size)
                return Failed(Outcome::kRefused, QStringLiteral("%1 holds %2 bytes, the archive lists %3")
                                                     .arg(name, QString::number(written), QString::number(entry.size)));
            done.files << entry.relative;
        }
        if (archive_write_finish_entry(out.get()) != ARCHIVE_OK)
            return WriteFailure(out.get(), name);
    }
    if (const auto refused = listing.Refused())
        return *refused;
    if (archive_write_close(out.get()) != ARCHIVE_OK)
        return WriteFailure(out.get(), QStringLiteral("the last entry"));
    return done;
}

namespace {

const char* const kReportHead = "quv-unpack 1 ";

// The words of the kinds in a report, by kind.
constexpr const char* kKindWords[] = {"extracted", "refused", "too-large", "too-many", "memory",
                                      "time",      "not-written", "failed", "stopped"};
static_assert(std::size(kKindWords) == ArchiveOutcome::kStopped + 1);

} // namespace

QByteArray FormatArchiveReport(const ArchiveOutcome& outcome)
{
    QByteArray reason = outcome.reason.toUtf8();
    if (reason.size() > kMostReportReasonBytes) {
        // Cut before a character, never inside one.
        qsizetype cut = kMostReportReasonBytes;
        while (cut > 0 && (uchar(reason[cut]) & 0xC0) == 0x80)
            --cut;
        reason.truncate(cut);
    }
    return QByteArray(kReportHead) + kKindWords[outcome.kind] + ' ' + QByteArray::number(std::max<qint64>(outcome.amount, 0))
           + ' ' + reason.toHex() + '\n';
}

std::optional<ArchiveOutcome> ParseArchiveReport(QByteArrayView report)
{
    if (report.size() > kMostReportBytes || !report.startsWith(kReportHead) || !report.endsWith('\n'))
        return std::nullopt;
    const QByteArrayView rest = report.sliced(qstrlen(kReportHead)).chopped(1);
    const qsizetype space1 = rest.indexOf(' ');
    const qsizetype space2 = space1 < 0 ? -1 : rest.indexOf(' ', space1 + 1);
    if (space2 < 0)
        return std::nullopt;
    const QByteArrayView word = rest.first(space1);
    const QByteArrayView number = rest.sliced(space1 + 1, space2 - space1 - 1);
    const QByteArrayView hex = rest.sliced(space2 + 1);

    ArchiveOutcome outcome;
    const auto kind = std::find_if(std::begin(kKindWords), std::end(kKindWords), [&](const char* w) { return word == QByteArrayView(w); });
    if (kind == std::end(kKindWords))
        return std::nullopt;
    outcome.kind = ArchiveOutcome::Kind(kind - std::begin(kKindWords));
    // A decimal number of at most 19 digits without a leading zero (0 itself apart): every value up
    // to 2^63 - 1 written one way only.
    if (number.isEmpty() || number.size() > 19 || (number.size() > 1 && number[0] == '0'))
        return std::nullopt;
    for (const char c : number)
        if (c < '0' || c > '9')
            return std::nullopt;
    bool ok = false;
    outcome.amount = number.toLongLong(&ok);
    if (!ok)
        return std::nullopt;
    if (hex.size() % 2 || hex.size() > 2 * kMostReportReasonBytes)
        return std::nullopt;
    for (const char c : hex)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return std::nullopt;
    const QByteArray utf8 = QByteArray::fromHex(hex.toByteArray());
    QStringDecoder decode(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    outcome.reason = decode(utf8);
    if (decode.hasError() || outcome.reason.contains(QChar(0)))
        return std::nullopt;
    return outcome;
}
