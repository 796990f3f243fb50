// quv-unpack ARCHIVE FOLDER: extracts the archive into the empty folder as ExtractArchiveSecurely
// does, within limits set first: kMostUnpackMemory of address space beyond what the process holds
// at its start, kMostUnpackSeconds of processor time (SIGXCPU then ends it), no file over
// kMostExtractedBytes. Its one line of output is the report (FormatArchiveReport); standard error
// goes nowhere, so that nothing a library prints can pass for a report. Exit code 0 when extracted,
// 1 when not, 2 when called wrongly. It dies with the thread that started it (PR_SET_PDEATHSIG), so
// that a caller that is killed leaves no extraction running.
#include "maker/ArchiveExtract.h"

#include <QFile>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <new>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

// The address space the process holds now (its VmSize), 0 when unknown.
rlim_t AddressSpaceNow()
{
    FILE* f = std::fopen("/proc/self/statm", "re");
    if (!f)
        return 0;
    unsigned long pages = 0;
    const bool read = std::fscanf(f, "%lu", &pages) == 1;
    std::fclose(f);
    return read ? rlim_t(pages) * rlim_t(::sysconf(_SC_PAGESIZE)) : 0;
}

// Lowers the soft limit (never raises it: a limit the caller set stays) and the hard one with it.
bool Lower(int resource, rlim_t soft, rlim_t hard)
{
    rlimit now{};
    if (::getrlimit(resource, &now) != 0)
        return false;
    rlimit lower{std::min(soft, now.rlim_cur), std::min(hard, now.rlim_max)};
    lower.rlim_cur = std::min(lower.rlim_cur, lower.rlim_max);
    return ::setrlimit(resource, &lower) == 0;
}

bool WriteAll(int fd, const QByteArray& bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

int Report(const ArchiveOutcome& outcome)
{
    return WriteAll(STDOUT_FILENO, FormatArchiveReport(outcome)) && outcome.Ok() ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null >= 0)
        ::dup2(null, STDERR_FILENO);
    if (argc != 3)
        return 2;
    // A write past the file limit fails with EFBIG, which the extraction reports.
    std::signal(SIGXFSZ, SIG_IGN);
    const rlim_t space = AddressSpaceNow();
    if (space == 0 || !Lower(RLIMIT_AS, space + rlim_t(kMostUnpackMemory), space + rlim_t(kMostUnpackMemory))
        || !Lower(RLIMIT_CPU, rlim_t(kMostUnpackSeconds), rlim_t(kMostUnpackSeconds) + 1)
        || !Lower(RLIMIT_FSIZE, rlim_t(kMostExtractedBytes), RLIM_INFINITY))
        return Report(ArchiveOutcome::Of(ArchiveOutcome::kFailed, QStringLiteral("cannot set the limits of the extraction")));

    ArchiveOutcome outcome;
    try {
        outcome = ExtractArchiveSecurely(QFile::decodeName(argv[1]), QFile::decodeName(argv[2]));
    } catch (const std::bad_alloc&) {
        outcome = ArchiveOutcome::Of(ArchiveOutcome::kOverMemory, QStringLiteral("out of memory"));
    }
    if (outcome.kind == ArchiveOutcome::kOverMemory)
        outcome.amount = kMostUnpackMemory;
    return Report(outcome);
}
