#include "QuvTest.h"
#include "core/Md5Checksum.h"

#include <QCryptographicHash>
#include <QDir>
#include <gtest/gtest.h>

namespace {
QString Digest(const std::string& data)
{
    CMD5Checksum md5;
    md5.Update(data.data(), data.size());
    return md5.Final();
}
} // namespace

TEST(Md5, Rfc1321Vectors)
{
    const std::pair<std::string, QString> cases[] = {
        {"", QStringLiteral("D41D8CD98F00B204E9800998ECF8427E")},
        {"a", QStringLiteral("0CC175B9C0F1B6A831C399E269772661")},
        {"abc", QStringLiteral("900150983CD24FB0D6963F7D28E17F72")},
        {"message digest", QStringLiteral("F96B697D7CB7938D525A2F31AAF161D0")},
        {"abcdefghijklmnopqrstuvwxyz", QStringLiteral("C3FCD3D76192E4007DFB496CCA67E13B")},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
         QStringLiteral("D174AB98D277D9F5A5611C2C9F419D9F")},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         QStringLiteral("57EDF4A22BE3C955AC49DA2E2107B67A")},
    };
    for (const auto& [in, digest] : cases)
        EXPECT_EQ(Digest(in), digest) << in;
}

TEST(Md5, PiecewiseUpdatesMatchOneUpdate)
{
    std::string data;
    for (int i = 0; i < 300; ++i)
        data.push_back(static_cast<char>(i * 7));
    for (size_t piece : {1u, 3u, 63u, 64u, 65u, 200u}) {
        CMD5Checksum md5;
        for (size_t at = 0; at < data.size(); at += piece)
            md5.Update(data.data() + at, std::min(piece, data.size() - at));
        EXPECT_EQ(md5.Final(), Digest(data)) << piece;
    }
}

TEST(Md5, FilesAroundPaddingAndReadBoundaries)
{
    for (int size : {0, 55, 56, 63, 64, 1024, 1025, 5000}) {
        std::string bytes;
        for (int i = 0; i < size; ++i)
            bytes.push_back(static_cast<char>((i * 31 + 7) & 0xFF));
        const QString path = quvtest::TestTempDir() + QStringLiteral("/f%1.bin").arg(size);
        quvtest::WriteFileBytes(path, bytes);
        const QString expected = QString::fromLatin1(
            QCryptographicHash::hash(QByteArray(bytes.data(), size), QCryptographicHash::Md5).toHex().toUpper());
        EXPECT_EQ(GetFileMD5(path), expected) << size;
    }
}

TEST(Md5, UnreadableFilesGiveEmptyText)
{
    EXPECT_EQ(GetFileMD5(quvtest::TestTempDir() + QStringLiteral("/missing.bin")), QString());
    EXPECT_EQ(GetFileMD5(quvtest::TestTempDir()), QString()); // a folder
    EXPECT_EQ(GetFileMD5(QString()), QString());
}

// A named pipe, a folder or a socket has no digest, and nothing waits for a program to write to
// the pipe.
TEST(Md5, AnythingButARegularFileHasNoDigest)
{
    const QStringList paths = quvtest::MakeNonRegularFiles(quvtest::TestTempDir() + QStringLiteral("/odd"));
    ASSERT_EQ(paths.size(), 3);
    for (const QString& path : paths) {
        QString digest = QStringLiteral("stale");
        EXPECT_TRUE(quvtest::ReturnsWithoutAWriter(paths[0], [&] { digest = GetFileMD5(path); })) << path.toStdString();
        EXPECT_EQ(digest, QString()) << path.toStdString();
    }
}
