// Extraction of a downloaded archive (zip, 7z, rar, tar; compressed tar too) into a
// folder, for packages that come from outside. The whole listing is judged from the archive's
// headers, without their data, before anything is written; any entry it refuses refuses the
// archive:
//  - every entry must be a plain file or folder with a relative path that stays inside the target:
//    an absolute path, a ".." part, a link or a device entry is refused;
//  - its path, with the target folder in front, must be one the system takes: at most
//    kMostPathBytes bytes in the file-name encoding, no folder or file name over kMostNameBytes;
//  - no entry may replace an earlier one or lie under an earlier file;
//  - the files and folders it makes (folders implied by a deeper path count) may be at most
//    kMostArchiveEntries, and the files' listed sizes may come to at most kMostExtractedBytes (Lua
//    data tables compress a hundred times and more, so the archive's own size sets no limit).
// The judgement costs time and memory in proportion to the listing, however deep its paths go; but
// the reader of a format may lay out the whole listing before the first entry is judged (a 7z
// header of a few kilobytes declares millions of files), so a package from outside is unpacked by
// quv-unpack, a process of its own with limits on its memory and time (see kMostUnpackMemory).
// Then the data is written, and a broken or truncated archive, any reader warning (a checksum, a
// listing that disagrees with itself) or a file whose data is not exactly its listed size fails
// the extraction. The target must be an empty folder: on a failure while writing it may hold part
// of the archive, and the caller throws it away.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>
#include <climits>
#include <optional>
#include <stop_token>

// The most the files of an archive may come to: 256 MiB. A plug-in library is scripts and their
// data tables; a file of a gigabyte is refused from its listing, before its data is read through.
constexpr qint64 kMostExtractedBytes = qint64(256) << 20;
// The most files and folders an archive may make, folders implied by a deeper path counted.
constexpr qint64 kMostArchiveEntries = 10000;
// The longest path the system takes, in bytes without its closing zero, and the longest name of a
// folder or file in it.
constexpr qint64 kMostPathBytes = PATH_MAX - 1;
constexpr qint64 kMostNameBytes = NAME_MAX;
// What the unpacking program (quv-unpack, which runs ExtractArchiveSecurely in a process of its own)
// may take: address space beyond what it holds when it starts, and seconds of processor time (the
// caller gives it as many seconds of the clock). A reader that lays out a listing whole (a 7z header
// of a few kilobytes may declare millions of files) fails its allocation at the limit instead.
constexpr qint64 kMostUnpackMemory = qint64(88) << 20;
constexpr int kMostUnpackSeconds = 30;

// What became of an archive: extracted, or why not.
struct ArchiveOutcome {
    enum Kind {
        kExtracted,
        kRefused,    // broken, or an entry that may not be written: `reason` says which
        kTooLarge,   // `amount`: the bytes the files would at least come to (over kMostExtractedBytes)
        kTooMany,    // `amount`: the files and folders it would at least make (over kMostArchiveEntries)
        kOverMemory, // reading it needs more memory than it may take (`amount`, when known)
        kOverTime,   // reading it takes longer than it may (`amount` seconds)
        kNotWritten, // the target folder could not take it (a full disk, a folder that cannot be made)
        kFailed,     // the unpacking program could not run or gave no report
        kStopped,    // the stop token was set
    };
    Kind kind = kRefused;
    QString reason; // in the words of the reader or the system; empty when extracted
    qint64 amount = 0;
    QStringList files; // kExtracted: the relative paths of the files written

    bool Ok() const { return kind == kExtracted; }
    static ArchiveOutcome Of(Kind kind, const QString& reason, qint64 amount = 0)
    {
        ArchiveOutcome o;
        o.kind = kind;
        o.reason = reason;
        o.amount = amount;
        return o;
    }
};

// Extracts the archive into the empty folder `targetDir`. Extracted only when every entry was and at
// least one file was among them. The token stops the extraction at the next entry or block of data
// (the target possibly holding part of the archive).
ArchiveOutcome ExtractArchiveSecurely(const QString& archivePath, const QString& targetDir, const std::stop_token& stop = {});

// Whether an entry name may be extracted: relative, no "." or ".." part, no empty name.
bool IsSafeArchivePath(const QString& name);

// The report of the unpacking program on its standard output: one line
//   "quv-unpack 1 KIND AMOUNT REASON\n"
// KIND a word of the kind ("extracted", "refused", "too-large", "too-many", "memory", "time",
// "not-written", "failed", "stopped"), AMOUNT a decimal number from 0 to 2^63-1 without leading zeros,
// REASON the reason's UTF-8 bytes (at most kMostReportReasonBytes) in lower-case hexadecimal, empty
// when there is none. The files are not reported. Anything else is no report.
constexpr qsizetype kMostReportReasonBytes = 2048;
constexpr qsizetype kMostReportBytes = 64 + 2 * kMostReportReasonBytes;
QByteArray FormatArchiveReport(const ArchiveOutcome& outcome);
std::optional<ArchiveOutcome> ParseArchiveReport(QByteArrayView report);
