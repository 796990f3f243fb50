// The device log reader: recognition of the runtime-error rows on a table of log lines, and the
// reader thread against a stand-in bridge program whose output is known.
#include "QuvTest.h"
#include <QTest>
#include "device/AdbLogcat.h"
#include "device/AdbRunner.h"
#include "device/DeviceGlobals.h"
#include "device/SourceLineMap.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <mutex>

namespace {
struct Fixture {
    Fixture()
    {
        dir = quvtest::TestTempDir();
        a = dir + QStringLiteral("/A.t");
        b = dir + QStringLiteral("/B.t");
        quvtest::WriteFileBytes(a, "a\n");
        quvtest::WriteFileBytes(b, "b\n");
        map.SetMarker(QStringLiteral("BeginHoldupLogcat+123"));
        map.SetRanges({{a, 2, 12}, {b, 12, 30}});
    }
    QString dir, a, b;
    LineMapStore map;
};
} // namespace

TEST(LogcatScanner, MarkerErrorsAndMapping)
{
    Fixture f;
    LogcatScanner scanner(f.map);
    struct Step {
        const char* line;
        QString row; // empty: no row
    };
    const QString unmatched = QStringLiteral("未匹配到相应错误处理方案,请手动处理! \r\n");
    const Step steps[] = {
        {"D/DEBUG ( 1): LUA_ERRRUN failed = x.t:15: before the marker", {}},
        {"D/DEBUG ( 1): BeginHoldupLogcat+123", {}},
        {"D/DEBUG ( 1): LUA_ERRRUN failed = x.t:15: attempt to call a nil value",
         QStringLiteral("LUA_ERRRUN failed = %1:4:attempt to call a nil value").arg(f.b)},
        // Only the first error after a marker.
        {"D/DEBUG ( 1): LUA_ERRRUN failed = x.t:3: second", {}},
        {"D/DEBUG ( 1): BeginHoldupLogcat+123", {}},
        {"D/DEBUG ( 1): LUA_ERRRUN failed = [C]: bad argument", unmatched + QStringLiteral("LUA_ERRRUN failed = [C]: bad argument")},
        {"D/DEBUG ( 1): BeginHoldupLogcat+123", {}},
        {"D/DEBUG ( 1): attempt to yield across a C-call boundary", {}},
        {"D/DEBUG ( 1): LUA_ERRRUN failed = x.t:3: after C-call", {}},
        {"D/DEBUG ( 1): BeginHoldupLogcat+123", {}},
        {"D/DEBUG ( 1): LUA_ERRRUN failed = x.t:99: outside every range", {}},
        {"D/DEBUG ( 1): BeginHoldupLogcat+123", {}},
        {"D/DEBUG ( 1): LUA_ERRRUN failed = x.t:2: first line of A", QStringLiteral("LUA_ERRRUN failed = %1:1:first line of A").arg(f.a)},
    };
    for (const Step& s : steps) {
        const auto row = scanner.Feed(QString::fromUtf8(s.line));
        EXPECT_EQ(row ? row->text : QString(), s.row) << s.line;
        if (row) {
            EXPECT_TRUE(row->link);
        }
    }
    // A file that is gone gives no row.
    QFile::remove(f.b);
    scanner.Feed(QStringLiteral("BeginHoldupLogcat+123"));
    EXPECT_FALSE(scanner.Feed(QStringLiteral("LUA_ERRRUN failed = x.t:15: gone")));
}

// A stand-in for the bridge: "logcat -c" does nothing; the log command prints CR LF lines in two
// pieces and ends, so the pipe breaks.
// A mapped file whose path holds place markers keeps them in the row.
TEST(LogcatScanner, PathsWithPlaceMarkersStayWhole)
{
    const QString dir = quvtest::TestTempDir() + QStringLiteral("/proj%2Fdemo");
    QDir().mkpath(dir);
    const QString file = dir + QStringLiteral("/%1.t");
    quvtest::WriteFileBytes(file, "a\n");
    LineMapStore map;
    map.SetMarker(QStringLiteral("BeginHoldupLogcat+1"));
    map.SetRanges({{file, 2, 12}});
    LogcatScanner scanner(map);
    EXPECT_FALSE(scanner.Feed(QStringLiteral("D/DEBUG ( 1): BeginHoldupLogcat+1")).has_value());
    const auto row = scanner.Feed(QStringLiteral("D/DEBUG ( 1): LUA_ERRRUN failed = x.t:3: boom %2"));
    ASSERT_TRUE(row.has_value());
    EXPECT_EQ(row->text, QStringLiteral("LUA_ERRRUN failed = ") + file + QStringLiteral(":2:boom %2"));
}

TEST(AdbLogcat, ReadsLinesAcrossPiecesAndDoesNotSpinOnABrokenPipe)
{
    Fixture f;
    const QString script = f.dir + QStringLiteral("/fake-adb");
    const QString counter = f.dir + QStringLiteral("/starts");
    quvtest::WriteFileBytes(script, QStringLiteral(
        "#!/bin/sh\n"
        "case \"$*\" in *\"logcat -c\"*) exit 0;; esac\n"
        "echo x >> '%1'\n"
        "printf 'D/DEBUG ( 1): BeginHoldupLogcat+123\\r\\nD/DEBUG ( 1): LUA_ERRRUN failed = x.t:13: '\n"
        "sleep 0.1\n"
        "printf 'boom\\r\\n'\n").arg(counter).toStdString());
    QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    SetAdbPath(script);
    SetCurrentDevice(QStringLiteral("127.0.0.1:5555"));

    std::mutex mutex;
    QStringList rows;
    CAdbLogcat reader(f.map, [&](const QString& text, bool) {
        std::lock_guard lock(mutex);
        rows << text;
    });
    reader.enabled = true;
    ASSERT_TRUE(reader.Start());
    ASSERT_TRUE(quvtest::WaitUntil([&] {
        std::lock_guard lock(mutex);
        return !rows.isEmpty();
    }, quvtest::kWorkLimitMs));
    {
        std::lock_guard lock(mutex);
        EXPECT_EQ(rows.first(), QStringLiteral("LUA_ERRRUN failed = %1:2:boom").arg(f.b));
    }
    // The command ended; the reader starts it again only after a pause, not in a tight loop.
    QTest::qWait(1500);
    const qsizetype starts = QString::fromStdString(quvtest::ReadFileBytes(counter)).count(u'x');
    EXPECT_GE(starts, 1);
    EXPECT_LE(starts, 3);
    reader.enabled = false;
    EXPECT_TRUE(quvtest::WaitUntil([&] { return !reader.CommandRunning(); }, quvtest::kEventLimitMs));
    reader.StopAndWait();
    SetCurrentDevice(QString());
}

// A current device whose serial is no single safe argument never reaches the bridge: the reader
// says it cannot start and ends.
TEST(AdbLogcat, ABadSerialStartsNoCommand)
{
    Fixture f;
    const QString script = f.dir + QStringLiteral("/fake-adb");
    const QString counter = f.dir + QStringLiteral("/starts");
    quvtest::WriteFileBytes(script, QStringLiteral("#!/bin/sh\necho \"$*\" >> '%1'\n").arg(counter).toStdString());
    QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    SetAdbPath(script);
    SetCurrentDevice(QStringLiteral("127.0.0.1:5555\n-P"));
    std::mutex mutex;
    QStringList rows;
    CAdbLogcat reader(f.map, [&](const QString& text, bool) {
        std::lock_guard lock(mutex);
        rows << text;
    });
    reader.enabled = true;
    ASSERT_TRUE(reader.Start());
    ASSERT_TRUE(quvtest::WaitUntil([&] {
        std::lock_guard lock(mutex);
        return !rows.isEmpty();
    }, quvtest::kWorkLimitMs));
    reader.StopAndWait();
    EXPECT_TRUE(rows.first().startsWith(QStringLiteral("logcat 启动失败"))) << rows.first().toStdString();
    EXPECT_FALSE(QFileInfo::exists(counter)) << quvtest::ReadFileBytes(counter);
    SetCurrentDevice(QString());
}
