#include "maker/DictionaryFile.h"

#include "platform/AtomicFile.h"
#include "platform/RegularFile.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace {

QString Absolute(const QString& path)
{
    return QFileInfo(path).absoluteFilePath();
}

bool Identify(const QString& path, dev_t& device, ino_t& inode)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return false;
    device = st.st_dev;
    inode = st.st_ino;
    return true;
}

bool ReadBytes(const QString& path, QByteArray& bytes, QString& why)
{
    return ReadDictionaryBytes(path, bytes, &why) == DictBytes::Read;
}

QString Unreadable(const QString& path, const QString& why)
{
    return QStringLiteral("字库文件无法读取:%1\r\n%2").arg(path, why);
}

} // namespace

DictBytes ReadDictionaryBytes(const QString& path, QByteArray& bytes, QString* why)
{
    bytes.clear();
    QFile file;
    if (!OpenRegularFileForReading(path, file, why))
        return DictBytes::CannotOpen;
    // In pieces, so that a small file costs no buffer of the limit's size.
    constexpr qint64 kPiece = 1 << 16;
    for (;;) {
        const qint64 room = kMaxDictionaryFileBytes + 1 - bytes.size();
        if (room <= 0)
            break;
        const qsizetype at = bytes.size();
        bytes.resize(at + qsizetype(std::min(room, kPiece)));
        const qint64 n = file.read(bytes.data() + at, bytes.size() - at);
        bytes.resize(at + qsizetype(std::max<qint64>(n, 0)));
        if (n <= 0)
            break;
    }
    if (bytes.size() > kMaxDictionaryFileBytes) {
        bytes.clear();
        if (why)
            *why = QStringLiteral("文件超过%1 MB,不予读取").arg(kMaxDictionaryFileBytes / (1024 * 1024));
        return DictBytes::TooLarge;
    }
    // A read that fails part-way must not pass for a shorter file.
    if (file.error() != QFileDevice::NoError) {
        bytes.clear();
        if (why)
            *why = file.errorString();
        return DictBytes::Failed;
    }
    return DictBytes::Read;
}

std::optional<DictMode> StoredDictionaryMode(const QString& path)
{
    QFile file;
    if (!OpenRegularFileForReading(path, file))
        return std::nullopt;
    const QByteArray start = file.read(3);
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;
    return HasUtf8Mark(start) ? DictMode::Android : DictMode::Pc;
}

DictionaryFile::Read DictionaryFile::Load(const QString& path)
{
    Read read;
    if (!QFileInfo::exists(path)) {
        const WriteResult created = CreateFileAtomically(path, QByteArray());
        if (created.failed() && created.error() != EEXIST)
            read.messages << QStringLiteral("字库文件创建失败:%1\r\n%2").arg(path, created.Reason());
    }
    QByteArray bytes;
    QString why;
    if (ReadBytes(path, bytes, why)) {
        read.readable = true;
        read.content = ParseDictionary(bytes);
        read.whole = read.content.Whole();
        if (!read.whole)
            read.messages << QStringLiteral("字库文件未能完整读取:%1\r\n%2").arg(path, DescribeReadProblems(read.content));
    } else {
        read.messages << Unreadable(path, why);
    }
    readOnlyPath_.clear();
    readOnlyIdentified_ = false;
    // Where no file stands there is nothing unread to keep.
    if (!read.whole && QFileInfo::exists(path)) {
        readOnlyPath_ = Absolute(path);
        readOnlyIdentified_ = Identify(path, readOnlyDevice_, readOnlyInode_);
    }
    return read;
}

bool DictionaryFile::IsReadOnly(const QString& path) const
{
    if (readOnlyPath_.isEmpty() || path.isEmpty())
        return false;
    if (Absolute(path) == readOnlyPath_)
        return true;
    dev_t device = 0;
    ino_t inode = 0;
    return readOnlyIdentified_ && Identify(path, device, inode) && device == readOnlyDevice_ && inode == readOnlyInode_;
}

QString DictionaryFile::ReadOnlyRefusal(const QString& path) const
{
    return QStringLiteral("字库文件未能完整读取,为免丢失未读的内容,此文件不会被改写:%1\r\n"
                          "请用“字库另存为”把字库保存到另一个文件。")
        .arg(path);
}

QString DictionaryFile::Save(const QString& path, const std::vector<DictEntry>& entries, DictMode mode)
{
    // A pipe, folder or device in the file's place stays as it is.
    if (const QString other = NonRegularFileText(path); !other.isEmpty())
        return QStringLiteral("字库文件保存失败:%1\r\n%2").arg(path, other);
    if (IsReadOnly(path))
        return ReadOnlyRefusal(path);
    const DictEncoding encoded = EncodeDictionary(entries, mode);
    if (!encoded.ok)
        return QStringLiteral("字库文件保存失败:%1\r\n%2").arg(path, encoded.refusal);
    QByteArray current;
    QString why;
    if (ReadBytes(path, current, why) && current == encoded.bytes)
        return QString();
    if (const WriteResult result = WriteFileAtomically(path, encoded.bytes); result.failed())
        return QStringLiteral("字库文件保存失败:%1\r\n%2").arg(path, WriteFailureReason(path, result));
    return QString();
}

QString DictionaryFile::Convert(const QString& path, DictMode to)
{
    if (!QFileInfo::exists(path))
        return QString();
    if (const QString other = NonRegularFileText(path); !other.isEmpty())
        return QStringLiteral("字库文件转换失败:%1\r\n%2").arg(path, other);
    if (IsReadOnly(path))
        return ReadOnlyRefusal(path);
    QByteArray bytes;
    QString why;
    if (!ReadBytes(path, bytes, why))
        return Unreadable(path, why);
    const DictConversion converted = ConvertDictionary(bytes, to);
    if (!converted.ok)
        return QStringLiteral("字库文件转换失败:%1\r\n%2").arg(path, converted.refusal);
    if (!converted.changed)
        return QString();
    if (const WriteResult result = WriteFileAtomically(path, converted.bytes); result.failed())
        return QStringLiteral("字库文件保存失败:%1\r\n%2").arg(path, WriteFailureReason(path, result));
    return QString();
}
