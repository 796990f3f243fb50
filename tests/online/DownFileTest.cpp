#include "OnlineTestSupport.h"
#include "QuvTest.h"
#include "online/Dlg_DownFile.h"
#include "online/DownFile.h"

#include <QDir>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <atomic>
#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>
#include <optional>
#include <thread>

using websim::Fault;

namespace {

const std::string kOld = "old contents";

std::string Payload(size_t n)
{
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i)
        s[i] = char((i * 131 + 7) & 0xff);
    return s;
}

struct DownFixture : ::testing::Test {
    void SetUp() override
    {
        sim = onlinetest::StartSim();
        ASSERT_TRUE(sim);
        target = quvtest::TestTempDir() + "/dl/target.bin";
        quvtest::WriteFileBytes(target, kOld);
    }
    QString Url(const std::string& name) const { return QString::fromStdString(sim->BaseUrl() + "/files/" + name); }
    // Runs one download without a dialog, polling the busy flag as the callers do; without an
    // expected MD5 (nullopt) the download is one that checks none.
    int Download(const QString& url, const std::optional<QString>& md5)
    {
        CDownFile d;
        if (md5)
            d.SetDownload(url, target, *md5);
        else
            d.SetDownload(url, target);
        EXPECT_TRUE(d.Start(nullptr));
        EXPECT_TRUE(quvtest::WaitUntil([&] { return !d.IsBusy(); }, quvtest::kEventLimitMs));
        d.Wait();
        return d.GetResult();
    }
    // Only the target itself is left in its folder: no temporary file stays behind.
    void ExpectNoLeftovers() const
    {
        EXPECT_EQ(QDir(quvtest::TestTempDir() + "/dl").entryList(QDir::Files | QDir::Hidden), QStringList({"target.bin"}));
    }
    std::unique_ptr<websim::WebSim> sim;
    QString target;
};

} // namespace

TEST_F(DownFixture, OutcomesReplaceTheTargetOnlyWhenWholeAndChecked)
{
    const std::string body = Payload(16384);
    const QString md5 = QString::fromStdString(websim::WebSim::Md5Hex(body));
    const std::optional<QString> noCheck;
    struct Case {
        const char* name;
        Fault fault;
        std::optional<QString> md5; // nullopt: a download that checks no MD5
        int result;
    } cases[] = {
        {"exact 16 KiB", Fault::None, md5, CDownFile::kDone},
        {"MD5 in capitals", Fault::None, md5.toUpper(), CDownFile::kDone},
        {"chunked", Fault::NoLength, md5, CDownFile::kDone},
        {"ended by the close, MD5 right", Fault::Unframed, md5, CDownFile::kDone},
        {"cut by the close", Fault::UnframedCut, md5, CDownFile::kMd5Mismatch},
        {"wrong MD5", Fault::None, QString(32, 'A'), CDownFile::kMd5Mismatch},
        {"placeholder MD5", Fault::None, QStringLiteral("null"), CDownFile::kNoMd5},
        {"ten characters", Fault::None, QStringLiteral("0123456789"), CDownFile::kNoMd5},
        {"31 digits", Fault::None, md5.left(31), CDownFile::kNoMd5},
        {"empty MD5", Fault::None, QString(), CDownFile::kNoMd5},
        {"broken halfway", Fault::DroppedBody, md5, CDownFile::kFailed},
        {"404", Fault::NotFound, md5, CDownFile::kFailed},
        {"500", Fault::ServerError, md5, CDownFile::kFailed},
        // Without an MD5, only a body whose end is told counts as whole.
        {"unchecked, length", Fault::None, noCheck, CDownFile::kDone},
        {"unchecked, chunked", Fault::NoLength, noCheck, CDownFile::kDone},
        {"unchecked, ended by the close", Fault::Unframed, noCheck, CDownFile::kNotWhole},
        {"unchecked, cut by the close", Fault::UnframedCut, noCheck, CDownFile::kNotWhole},
    };
    for (const auto& c : cases) {
        quvtest::WriteFileBytes(target, kOld);
        sim->SetFile("f.bin", body);
        sim->SetFault("/files/", c.fault);
        sim->ClearJournal();
        EXPECT_EQ(Download(Url("f.bin"), c.md5), c.result) << c.name;
        EXPECT_EQ(quvtest::ReadFileBytes(target), c.result == CDownFile::kDone ? body : kOld) << c.name;
        // Without a usable MD5 nothing is fetched.
        EXPECT_EQ(sim->Journal().empty(), c.result == CDownFile::kNoMd5) << c.name;
        ExpectNoLeftovers();
    }
}

// A download that fails on the way says why after the caller's own message, run alone as the
// catalogue and the cloud phone's picture run it or in the strip as the runtime and the plug-in
// do; the old file stays.
TEST_F(DownFixture, AFailedTransferSaysWhyAfterTheCallersMessage)
{
    const std::string body = Payload(20000);
    const QString md5 = QString::fromStdString(websim::WebSim::Md5Hex(body));
    const QString message = QStringLiteral("图片下载失败\r\n检查网络后重新下载");
    const QString before = message + u'\n';
    const onlinetest::FailingTransfers failing(*sim, "f.bin", body);
    for (const auto& c : failing.Cases()) {
        SCOPED_TRACE(c.name);
        const auto environment = c.Environment();
        CDownFile d;
        d.SetDownload(QString::fromStdString(c.url), target, md5);
        ASSERT_TRUE(d.Start(nullptr));
        ASSERT_TRUE(d.Wait(quvtest::kEventLimitMs));
        EXPECT_EQ(d.GetResult(), CDownFile::kFailed);
        const QString alone = DownloadFailureMessage(message, d.Outcome());
        EXPECT_TRUE(c.Said(alone, before)) << alone.toStdString();

        CDlg_DownFile strip;
        strip.SetDownload(QString::fromStdString(c.url), target, md5);
        QSignalSpy done(&strip, &QDialog::finished);
        strip.open();
        ASSERT_TRUE(done.wait(quvtest::kEventLimitMs));
        EXPECT_EQ(done.at(0).at(0).toInt(), int(QDialog::Rejected));
        const QString inStrip = DownloadFailureMessage(message, strip.Outcome());
        EXPECT_TRUE(c.Said(inStrip, before)) << inStrip.toStdString();
        EXPECT_EQ(quvtest::ReadFileBytes(target), kOld);
    }
}

TEST_F(DownFixture, UnreachableServerAndMissingFolderFail)
{
    const QString url = QStringLiteral("http://127.0.0.1:%1/files/x").arg(onlinetest::ClosedPort());
    const struct {
        QString url;
        QString why; // how the reason begins
    } cases[] = {
        {url, QStringLiteral("网络错误: ")},
        {QStringLiteral("file:///etc/hostname"), QStringLiteral("网络错误: ")}, // only http and https are fetched
        {QStringLiteral("http://[::1"), QStringLiteral("无效的URL: http://[::1")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url.toStdString());
        CDownFile d;
        d.SetDownload(c.url, target);
        ASSERT_TRUE(d.Start(nullptr));
        ASSERT_TRUE(d.Wait(quvtest::kEventLimitMs));
        EXPECT_EQ(d.GetResult(), CDownFile::kFailed);
        EXPECT_TRUE(d.Outcome().reason.startsWith(c.why)) << d.Outcome().reason.toStdString();
        EXPECT_EQ(quvtest::ReadFileBytes(target), kOld);
    }
    ExpectNoLeftovers();
}

TEST_F(DownFixture, StoppedDownloadEndsSoonAndKeepsTheOldFile)
{
    // The reply is held until the fault is lifted: only the stop ends the download.
    sim->SetFile("slow.bin", Payload(1000));
    sim->SetFault("/files/", Fault::Held);
    CDownFile d;
    d.SetDownload(Url("slow.bin"), target);
    ASSERT_TRUE(d.Start(nullptr));
    d.Terminate();
    EXPECT_TRUE(d.Wait(quvtest::kEventLimitMs));
    EXPECT_EQ(d.GetResult(), 0);
    EXPECT_EQ(d.Outcome().reason, QString()) << "a stop is no failure to explain";
    EXPECT_EQ(quvtest::ReadFileBytes(target), kOld);
}

TEST_F(DownFixture, StripClosesWithOkWhenTheFileArrived)
{
    const std::string body = Payload(16384);
    sim->SetFile("f.bin", body);
    CDlg_DownFile dlg;
    dlg.SetDownload(Url("f.bin"), target, QString::fromStdString(websim::WebSim::Md5Hex(body)));
    QSignalSpy done(&dlg, &QDialog::finished);
    dlg.open();
    ASSERT_TRUE(done.wait(quvtest::kEventLimitMs));
    EXPECT_EQ(done.at(0).at(0).toInt(), int(QDialog::Accepted));
    EXPECT_EQ(dlg.Result(), 1);
    EXPECT_EQ(dlg.ProgressBar()->value(), 100);
    EXPECT_EQ(quvtest::ReadFileBytes(target), body);
}

TEST_F(DownFixture, StripResultsForBadDownloads)
{
    const std::string body = Payload(20000);
    const QString md5 = QString::fromStdString(websim::WebSim::Md5Hex(body));
    struct Case {
        const char* name;
        Fault fault;
        QString md5;
        int closedWith;
        int result;
    } cases[] = {
        {"wrong MD5", Fault::None, QString(32, 'b'), QDialog::Accepted, 5},
        {"404 before any data", Fault::NotFound, md5, QDialog::Rejected, 0},
        {"no MD5: nothing fetched", Fault::None, QString(), QDialog::Rejected, 6},
        {"cut by the close", Fault::UnframedCut, md5, QDialog::Accepted, 5},
    };
    sim->SetFile("f.bin", body);
    for (const auto& c : cases) {
        sim->SetFault("/files/", c.fault);
        CDlg_DownFile dlg;
        dlg.SetDownload(Url("f.bin"), target, c.md5);
        QSignalSpy done(&dlg, &QDialog::finished);
        dlg.open();
        ASSERT_TRUE(done.wait(quvtest::kEventLimitMs)) << c.name;
        EXPECT_EQ(done.at(0).at(0).toInt(), c.closedWith) << c.name;
        EXPECT_EQ(dlg.Result(), c.result) << c.name;
        EXPECT_EQ(quvtest::ReadFileBytes(target), kOld) << c.name;
    }
}

TEST_F(DownFixture, BrokenStripWaitsForCancelAndIgnoresEscAndEnter)
{
    sim->SetFile("f.bin", Payload(200000));
    sim->SetFault("/files/", Fault::DroppedBody);
    CDlg_DownFile dlg;
    dlg.SetDownload(Url("f.bin"), target, QString::fromStdString(websim::WebSim::Md5Hex(Payload(200000))));
    QSignalSpy done(&dlg, &QDialog::finished);
    dlg.open();
    ASSERT_TRUE(quvtest::WaitUntil([&] { return !dlg.IsDownloading(); }, quvtest::kEventLimitMs));
    QTest::keyClick(&dlg, Qt::Key_Escape);
    QTest::keyClick(&dlg, Qt::Key_Return);
    QCoreApplication::processEvents();
    EXPECT_TRUE(done.isEmpty());
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_GT(dlg.ProgressBar()->value(), 0);
    EXPECT_LT(dlg.ProgressBar()->value(), 100);
    EXPECT_TRUE(dlg.SpeedLabel()->text().startsWith(QString::fromUtf8("正在下载文件  下载速度:")));
    QTest::mouseClick(dlg.CancelButton(), Qt::LeftButton);
    ASSERT_EQ(done.size(), 1);
    EXPECT_EQ(done.at(0).at(0).toInt(), int(QDialog::Rejected));
    EXPECT_EQ(dlg.Result(), 0);
    EXPECT_EQ(quvtest::ReadFileBytes(target), kOld);
}

TEST_F(DownFixture, CancelDuringASlowDownloadKeepsTheOldFile)
{
    // The reply is held; the hold is lifted only when the dialog has not gone within the limit, as
    // happens when it waits for its download to end.
    sim->SetFile("f.bin", Payload(1000));
    sim->SetFault("/files/", Fault::Held);
    std::atomic<bool> lifted{false};
    {
        struct LiftWhenLate {
            std::mutex m;
            std::condition_variable cv;
            bool gone = false;
            std::thread watch;
            ~LiftWhenLate()
            {
                {
                    std::lock_guard<std::mutex> l(m);
                    gone = true;
                }
                cv.notify_all();
                watch.join();
            }
        } late; // destroyed after the dialog
        late.watch = std::thread([&] {
            std::unique_lock<std::mutex> l(late.m);
            if (!late.cv.wait_for(l, std::chrono::milliseconds(quvtest::kEventLimitMs), [&] { return late.gone; })) {
                lifted = true;
                sim->ReleaseHeld();
            }
        });
        CDlg_DownFile dlg;
        dlg.SetDownload(Url("f.bin"), target, QString::fromStdString(websim::WebSim::Md5Hex(Payload(1000))));
        QSignalSpy done(&dlg, &QDialog::finished);
        dlg.open();
        QTest::mouseClick(dlg.CancelButton(), Qt::LeftButton);
        ASSERT_EQ(done.size(), 1);
        EXPECT_EQ(done.at(0).at(0).toInt(), int(QDialog::Rejected));
    }
    EXPECT_FALSE(lifted.load()); // the worker is not waited out to its end
    EXPECT_EQ(quvtest::ReadFileBytes(target), kOld);
}
