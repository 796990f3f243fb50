#include "core/DebugBlock.h"

#include "platform/AtomicFile.h"
#include "platform/CodePage.h"

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <semaphore.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

void MyBreakPointInfo::setFielName(const QString& file)
{
    const qsizetype n = std::min<qsizetype>(file.size(), kBreakpointFileNameLength);
    for (qsizetype i = 0; i < n; ++i)
        fileName[i] = file.at(i).unicode();
    for (qsizetype i = n; i <= kBreakpointFileNameLength; ++i)
        fileName[i] = 0;
}

QString MyBreakPointInfo::getDebugFileName() const
{
    qsizetype n = 0;
    while (n <= kBreakpointFileNameLength && fileName[n] != 0)
        ++n;
    return codepage::FromUtf16Units(std::u16string_view(fileName, static_cast<size_t>(n)));
}

namespace {
QString PosixName(const QString& name)
{
    return QLatin1Char('/') + name;
}

// Creates a named semaphore that only this user can open. A leftover object of the same name can
// only come from a dead process that had our process id; it is removed and the creation repeated.
sem_t* CreateEvent(const QString& name)
{
    const QByteArray n = PosixName(name).toUtf8();
    for (int attempt = 0; attempt < 2; ++attempt) {
        sem_t* s = sem_open(n.constData(), O_CREAT | O_EXCL, 0600, 0);
        if (s != SEM_FAILED)
            return s;
        if (errno != EEXIST)
            return nullptr;
        sem_unlink(n.constData());
    }
    return nullptr;
}
} // namespace

QString CDebugBlock::MapName(int pid) { return QStringLiteral("FMapdebuger%1").arg(pid); }
QString CDebugBlock::LibEventName(int pid) { return QStringLiteral("LibEdebuger%1").arg(pid); }
QString CDebugBlock::RunnerEventName(int pid) { return QStringLiteral("WinEdebuger%1").arg(pid); }

CDebugBlock::~CDebugBlock()
{
    Destroy();
}

bool CDebugBlock::Create(int pid, int32_t frameWindow)
{
    Destroy();
    mapName_ = MapName(pid);
    libName_ = LibEventName(pid);
    winName_ = RunnerEventName(pid);
    error_.clear();
    libEvent_ = CreateEvent(libName_);
    winEvent_ = CreateEvent(winName_);

    const QByteArray n = PosixName(mapName_).toUtf8();
    int fd = -1;
    for (int attempt = 0; attempt < 2 && fd < 0; ++attempt) {
        fd = shm_open(n.constData(), O_CREAT | O_EXCL | O_RDWR, 0600);
        if (fd < 0 && errno == EEXIST)
            shm_unlink(n.constData());
        else if (fd < 0)
            break;
    }
    if (fd < 0) {
        error_ = SystemErrorText(errno);
        return false;
    }
    // The creation mode is filtered by the umask; make the owner-only mode explicit.
    fchmod(fd, 0600);
    if (ftruncate(fd, sizeof(DebugMapBlock)) != 0) {
        error_ = SystemErrorText(errno);
        close(fd);
        shm_unlink(n.constData());
        return false;
    }
    void* p = mmap(nullptr, sizeof(DebugMapBlock), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    close(fd);
    if (p == MAP_FAILED) {
        error_ = SystemErrorText(errno);
        shm_unlink(n.constData());
        return false;
    }
    block_ = static_cast<DebugMapBlock*>(p);
    block_->frameWindow = frameWindow;
    block_->runnerState = -1;
    return true;
}

void CDebugBlock::Destroy()
{
    if (block_) {
        munmap(block_, sizeof(DebugMapBlock));
        block_ = nullptr;
        shm_unlink(PosixName(mapName_).toUtf8().constData());
    }
    for (auto [event, name] : {std::pair{&libEvent_, libName_}, std::pair{&winEvent_, winName_}}) {
        if (*event) {
            sem_close(static_cast<sem_t*>(*event));
            sem_unlink(PosixName(name).toUtf8().constData());
            *event = nullptr;
        }
    }
}

void CDebugBlock::RemoveNames()
{
    if (block_)
        shm_unlink(PosixName(mapName_).toUtf8().constData());
    for (auto [event, name] : {std::pair{libEvent_, libName_}, std::pair{winEvent_, winName_}})
        if (event)
            sem_unlink(PosixName(name).toUtf8().constData());
}

bool CDebugBlock::WaitRunnerEvent(int timeoutMs)
{
    if (!winEvent_)
        return false;
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    ts.tv_sec += timeoutMs / 1000;
    ts.tv_nsec += static_cast<long>(timeoutMs % 1000) * 1000000L;
    if (ts.tv_nsec >= 1000000000L) {
        ts.tv_sec += 1;
        ts.tv_nsec -= 1000000000L;
    }
    while (sem_timedwait(static_cast<sem_t*>(winEvent_), &ts) != 0) {
        if (errno != EINTR)
            return false;
    }
    return true;
}

void CDebugBlock::SignalRunnerEvent()
{
    if (!winEvent_)
        return;
    // Auto-reset: at most one pending signal.
    int value = 0;
    sem_getvalue(static_cast<sem_t*>(winEvent_), &value);
    if (value == 0)
        sem_post(static_cast<sem_t*>(winEvent_));
}
