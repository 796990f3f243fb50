#include "QuvTest.h"

#include "core/DebugBlock.h"

#include <QString>
#include <fcntl.h>
#include <semaphore.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {
bool ShmExists(const QString& name)
{
    const int fd = shm_open(("/" + name).toUtf8().constData(), O_RDONLY, 0);
    if (fd < 0)
        return false;
    close(fd);
    return true;
}
const int kFakePid = 0x7ff00000 + (getpid() & 0xfffff); // never a live process id here
} // namespace

TEST(DebugBlock, IsCreatedPrivateZeroedAndRemovedAgain)
{
    {
        CDebugBlock block;
        ASSERT_TRUE(block.Create(kFakePid, 0x1234)) << block.Error().toStdString();
        EXPECT_EQ(block.BlockName(), QStringLiteral("FMapdebuger%1").arg(kFakePid));
        EXPECT_LE(block.BlockName().size(), 31);

        const int fd = shm_open(("/" + block.BlockName()).toUtf8().constData(), O_RDONLY, 0);
        ASSERT_GE(fd, 0);
        struct stat st {};
        ASSERT_EQ(fstat(fd, &st), 0);
        close(fd);
        EXPECT_EQ(st.st_size, 134692);
        EXPECT_EQ(st.st_mode & 0777, 0600u);

        const DebugMapBlock* b = block.Block();
        EXPECT_EQ(b->frameWindow, 0x1234);
        EXPECT_EQ(b->runnerState, -1);
        EXPECT_EQ(b->breakpointCount, 0);
        EXPECT_EQ(b->breakpoints[255].line, 0);
        // Bytes as an outside reader sees them: little-endian int32 at fixed offsets.
        const auto* bytes = reinterpret_cast<const unsigned char*>(b);
        EXPECT_EQ(bytes[134680], 0xff);
        EXPECT_EQ(bytes[0], 0x34);
        EXPECT_EQ(bytes[1], 0x12);
        EXPECT_TRUE(block.HasRunnerEvent());
    }
    EXPECT_FALSE(ShmExists(QStringLiteral("FMapdebuger%1").arg(kFakePid)));
}

TEST(DebugBlock, LeftoverOfADeadProcessWithTheSameIdIsReplaced)
{
    const QByteArray name = QStringLiteral("/FMapdebuger%1").arg(kFakePid).toUtf8();
    const int fd = shm_open(name.constData(), O_CREAT | O_RDWR, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, 16), 0);
    close(fd);
    CDebugBlock block;
    ASSERT_TRUE(block.Create(kFakePid, 1));
    struct stat st {};
    const int again = shm_open(name.constData(), O_RDONLY, 0);
    ASSERT_GE(again, 0);
    fstat(again, &st);
    close(again);
    EXPECT_EQ(st.st_size, 134692);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(DebugBlock, BreakpointRecordKeepsPathAndLine)
{
    MyBreakPointInfo r;
    r.setFielName(QStringLiteral("c:/proj/脚本/main.t"));
    r.setLineNum(17);
    EXPECT_EQ(r.getDebugFileName(), QStringLiteral("c:/proj/脚本/main.t"));
    EXPECT_EQ(r.getDebugLineNum(), 17);
    // A path longer than the field is cut and stays terminated.
    r.setFielName(QString(400, QLatin1Char('p')));
    EXPECT_EQ(r.getDebugFileName().size(), 259);
    EXPECT_EQ(r.fileName[259], 0);
}

TEST(DebugBlock, RunnerEventIsAutoReset)
{
    CDebugBlock block;
    ASSERT_TRUE(block.Create(kFakePid, 0));
    EXPECT_FALSE(block.WaitRunnerEvent(20));
    block.SignalRunnerEvent();
    block.SignalRunnerEvent(); // a second signal before a wait does not accumulate
    EXPECT_TRUE(block.WaitRunnerEvent(1000));
    EXPECT_FALSE(block.WaitRunnerEvent(20));
    std::thread t([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        block.SignalRunnerEvent();
    });
    EXPECT_TRUE(block.WaitRunnerEvent(5000));
    t.join();
}

// Shut-down removes the names first; the block and its events stay usable until destroyed.
TEST(DebugBlock, NamesGoBeforeTheBlock)
{
    CDebugBlock block;
    ASSERT_TRUE(block.Create(kFakePid, 7)) << block.Error().toStdString();
    block.RemoveNames();
    EXPECT_FALSE(ShmExists(block.BlockName()));
    for (const QString& event : {block.LibEventName(), block.RunnerEventName()}) {
        sem_t* s = sem_open(("/" + event).toUtf8().constData(), 0);
        EXPECT_EQ(s, SEM_FAILED) << event.toStdString();
        if (s != SEM_FAILED)
            sem_close(s);
    }
    block.Block()->runnerState = 3;
    EXPECT_EQ(block.Block()->runnerState, 3);
    block.SignalRunnerEvent();
    EXPECT_TRUE(block.WaitRunnerEvent(1000));
    block.Destroy();
}
