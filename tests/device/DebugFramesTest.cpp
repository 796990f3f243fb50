// The debug channel's frame codec and the breakpoint table: byte layouts, round trips and the
// table's add/remove/clear sequences.
#include "QuvTest.h"
#include "core/DebugBlock.h"
#include "device/DeviceBreakpointTable.h"
#include "device/DebugFrames.h"

#include <gtest/gtest.h>
#include <QtEndian>

namespace {
int32_t IntAt(const QByteArray& b, qsizetype at)
{
    return qFromLittleEndian<int32_t>(reinterpret_cast<const uchar*>(b.constData() + at));
}
} // namespace

TEST(DebugFrames, HeaderBytesAndRoundTrip)
{
    const QByteArray bytes = EncodeDebugHeader({kDebugMsgPaused, 0x01020304, -1});
    EXPECT_EQ(bytes, QByteArray::fromHex("06000000" "04030201" "ffffffff"));
    const auto h = DecodeDebugHeader(bytes);
    ASSERT_TRUE(h);
    EXPECT_EQ(h->type, kDebugMsgPaused);
    EXPECT_EQ(h->size, 0x01020304);
    EXPECT_EQ(h->tag, -1);
    EXPECT_FALSE(DecodeDebugHeader(bytes.left(11)));
    EXPECT_EQ(EncodeDebugFrame(kDebugMsgStepOver, 0), QByteArray::fromHex("040000000000000000000000"));
}

TEST(DebugFrames, BreakpointPacketLayout)
{
    // An empty table is count 0 and nothing but zero bytes.
    const QByteArray empty = EncodeBreakpointPacket({});
    ASSERT_EQ(empty.size(), 134148);
    EXPECT_EQ(empty.count('\0'), 134148);

    const std::vector<BreakpointEntry> two = {{QStringLiteral("/p/源/a.t"), 3}, {QStringLiteral("/p/b.t"), 12}};
    const QByteArray packet = EncodeBreakpointPacket(two);
    ASSERT_EQ(packet.size(), 134148);
    EXPECT_EQ(IntAt(packet, 0), 2);
    EXPECT_EQ(IntAt(packet, 4), 3);
    EXPECT_EQ(packet.mid(8, 11), QStringLiteral("/p/源/a.t").toUtf8() + QByteArray(1, '\0'));
    EXPECT_EQ(IntAt(packet, 4 + 524), 12);
    EXPECT_EQ(packet.mid(8 + 524, 6), QByteArrayLiteral("/p/b.t"));
    EXPECT_EQ(DecodeBreakpointPacket(packet), two);

    // A path that cannot keep its terminator in the 520-byte field is left out, not cut.
    const std::vector<BreakpointEntry> longPath = {{QString(519, u'x'), 1}, {QString(520, u'y'), 2}, {QStringLiteral("/c.t"), 3}};
    const auto back = DecodeBreakpointPacket(EncodeBreakpointPacket(longPath));
    ASSERT_TRUE(back);
    ASSERT_EQ(back->size(), 2u);
    EXPECT_EQ((*back)[0].file.size(), 519);
    EXPECT_EQ((*back)[1].line, 3);

    // A packet of the wrong size or with an impossible count is refused.
    EXPECT_FALSE(DecodeBreakpointPacket(packet.left(100)));
    QByteArray bad = empty;
    qToLittleEndian<int32_t>(257, reinterpret_cast<uchar*>(bad.data()));
    EXPECT_FALSE(DecodeBreakpointPacket(bad));
}

TEST(DebugFrames, FileFrameNameFieldAndPausedBody)
{
    const QByteArray bytes("7z-archive");
    const QByteArray frame = EncodeFileFrame(QStringLiteral("tap.rc"), bytes, 42);
    ASSERT_EQ(frame.size(), 12 + 260 + bytes.size());
    EXPECT_EQ(IntAt(frame, 0), 8);
    EXPECT_EQ(IntAt(frame, 4), bytes.size()); // the file's bytes only
    EXPECT_EQ(IntAt(frame, 8), 42);
    EXPECT_EQ(frame.mid(12, 3), QByteArray("ta\0", 3));
    const auto body = DecodeFileBody(frame.mid(12));
    ASSERT_TRUE(body);
    EXPECT_EQ(body->name, QStringLiteral("ta"));
    EXPECT_EQ(body->bytes, bytes);

    // A long multi-byte name is cut on a character boundary and keeps its terminator.
    const QByteArray longFrame = EncodeFileFrame(QString(200, u'名') + QStringLiteral(".bin"), {}, 0);
    const auto longBody = DecodeFileBody(longFrame.mid(12));
    ASSERT_TRUE(longBody);
    EXPECT_EQ(longBody->name, QString(86, u'名'));
    EXPECT_EQ(longFrame.at(12 + 259), '\0');

    const auto at = DecodePausedBody(EncodePausedBody(17, QStringLiteral("/p/源/b.t")));
    ASSERT_TRUE(at);
    EXPECT_EQ(at->line, 17);
    EXPECT_EQ(at->file, QStringLiteral("/p/源/b.t"));
    EXPECT_FALSE(DecodePausedBody(QByteArray(3, '\0')));
}

TEST(BreakpointTable, AddRemoveClearSequencesInTheBlock)
{
    DebugMapBlock block{};
    CDeviceBreakpointTable table(&block);
    const QString f = QStringLiteral("/p/a.t");
    const QString g = QStringLiteral("/p/b.t");
    const auto entries = [&] { return table.Entries(); };

    // Duplicates are kept; removing one leaves the other.
    EXPECT_TRUE(table.Add(f, 3));
    EXPECT_TRUE(table.Add(f, 3));
    EXPECT_TRUE(table.Remove(f, 3));
    EXPECT_EQ(entries(), (std::vector<BreakpointEntry>{{f, 3}}));
    EXPECT_FALSE(table.Remove(f, 4));
    EXPECT_FALSE(table.Remove(f.toUpper(), 3)); // exact text comparison

    // Removing the middle one moves the third down; the block's fields follow.
    table.Add(g, 5);
    table.Add(f, 9);
    EXPECT_TRUE(table.Remove(g, 5));
    EXPECT_EQ(entries(), (std::vector<BreakpointEntry>{{f, 3}, {f, 9}}));
    EXPECT_EQ(block.breakpointCount, 2);
    EXPECT_EQ(block.breakpoints[1].getDebugLineNum(), 9);

    table.Clear();
    EXPECT_TRUE(entries().empty());
    EXPECT_EQ(block.breakpoints[0].getDebugFileName(), QString());

    // 256 fit, the 257th is refused silently.
    for (int i = 1; i <= 256; ++i)
        ASSERT_TRUE(table.Add(f, i));
    EXPECT_FALSE(table.Add(f, 257));
    EXPECT_EQ(block.breakpointCount, 256);
    EXPECT_TRUE(quvtest::MessageBoxRecorder::Instance().Calls().empty());
}

TEST(BreakpointTable, LiveChangesAreResentAndFailuresReported)
{
    quvtest::MessageBoxRecorder::Instance().Clear();
    CDeviceBreakpointTable table(nullptr);
    std::vector<std::vector<BreakpointEntry>> sent;
    bool deviceAnswers = true;
    table.SetResend([&](const std::vector<BreakpointEntry>& entries) {
        sent.push_back(entries);
        return deviceAnswers;
    });
    EXPECT_TRUE(table.Add(QStringLiteral("/a.t"), 1));
    deviceAnswers = false;
    // The table keeps the change although the device did not get it.
    EXPECT_FALSE(table.Add(QStringLiteral("/a.t"), 2));
    EXPECT_EQ(table.Records().size(), 2);
    deviceAnswers = true;
    table.Clear();
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0].size(), 1u);
    EXPECT_EQ(sent[1].size(), 2u);
    EXPECT_TRUE(sent[2].empty()); // a cleared table reaches the device empty
    const auto calls = quvtest::MessageBoxRecorder::Instance().Calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].text, QStringLiteral("错误:发送断点内容失败。"));
}

// A renamed script's records take the new name where they stand, and a live session gets the
// table once; a rename that moves nothing sends nothing.
TEST(BreakpointTable, ARenameMovesTheRecordsInPlaceAndIsResentOnce)
{
    CDeviceBreakpointTable table(nullptr);
    const QString f = QStringLiteral("/p/util.t");
    const QString g = QStringLiteral("/p/main.t");
    const QString h = QStringLiteral("/p/helper.t");
    table.Add(f, 3);
    table.Add(g, 5);
    table.Add(f, 9);
    std::vector<std::vector<BreakpointEntry>> sent;
    table.SetResend([&](const std::vector<BreakpointEntry>& entries) {
        sent.push_back(entries);
        return true;
    });

    EXPECT_TRUE(table.Rename(f, h));
    const std::vector<BreakpointEntry> moved{{h, 3}, {g, 5}, {h, 9}};
    EXPECT_EQ(table.Entries(), moved);
    EXPECT_EQ(sent, std::vector<std::vector<BreakpointEntry>>{moved});
    EXPECT_TRUE(table.Rename(f, h));
    EXPECT_EQ(sent.size(), 1u);
}
