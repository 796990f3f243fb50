// The report of the unpacking program, as the plug-in update reads it from the program's output: any
// bytes are read without harm; a report that reads is written back to exactly the same bytes (one
// way to write each outcome, so nothing else passes for one), and every outcome written reads back
// as itself.
#include "FuzzSupport.h"

#include "maker/ArchiveExtract.h"

std::vector<std::string> FuzzSeeds()
{
    const auto report = [](ArchiveOutcome::Kind kind, const char* reason, qint64 amount) {
        ArchiveOutcome o;
        o.kind = kind;
        o.reason = QString::fromUtf8(reason);
        o.amount = amount;
        return FormatArchiveReport(o).toStdString();
    };
    return {
        report(ArchiveOutcome::kExtracted, "", 0),
        report(ArchiveOutcome::kTooMany, "the archive would make at least 10001 files and folders, more than 10000", 10001),
        report(ArchiveOutcome::kOverMemory, "Couldn't allocate memory", qint64(88) << 20),
        report(ArchiveOutcome::kNotWritten, "cannot write 名字.lua: Write failed (No space left on device)", 0),
        report(ArchiveOutcome::kTooLarge, "x", 9223372036854775807LL),
        "quv-unpack 1 refused 0 zz\n",
        "quv-unpack 1 time 030 \n",
    };
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const std::optional<ArchiveOutcome> read = ParseArchiveReport(bytes);
    if (read) {
        FUZZ_CHECK(read->amount >= 0, QString::number(read->amount));
        FUZZ_CHECK(read->files.isEmpty(), QString());
        FUZZ_CHECK(FormatArchiveReport(*read) == bytes, QString::fromLatin1(bytes.toHex()));
    }
    // The input as a reason of each kind: written, it reads back the same (cut to what a report holds).
    ArchiveOutcome o;
    o.kind = ArchiveOutcome::Kind(size % (ArchiveOutcome::kStopped + 1));
    o.reason = QString::fromUtf8(bytes).remove(QChar(0));
    o.amount = qint64(size) * 7919;
    const QByteArray written = FormatArchiveReport(o);
    FUZZ_CHECK(written.size() <= kMostReportBytes, QString::number(written.size()));
    const std::optional<ArchiveOutcome> back = ParseArchiveReport(written);
    FUZZ_CHECK(back && back->kind == o.kind && back->amount == o.amount, QString::fromLatin1(written));
    const qsizetype reasonBytes = o.reason.toUtf8().size();
    if (reasonBytes <= kMostReportReasonBytes)
        FUZZ_CHECK(back->reason == o.reason, QString::fromLatin1(written));
    else
        FUZZ_CHECK(o.reason.startsWith(back->reason) && back->reason.toUtf8().size() > kMostReportReasonBytes - 4,
                   QString::fromLatin1(written));
    return 0;
}
