#include "maker/DictionaryFile.h"

#include "platform/AtomicFile.h"

#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace {

QString ErrorText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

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

// The file's bytes when it can be read whole within the size limit; otherwise why not.
bool ReadBytes(const QString& path, QByteArray& bytes, QString& why)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        why = file.errorString();
        return false;
    }
    if (file.size() > kMaxDictionaryFileBytes) {
        why = QStringLiteral("文件超过%1 MB,不予读取").arg(kMaxDictionaryFileBytes / (1024 * 1024));
        return false;
    }
    bytes = file.readAll();
    // A read that fails part-way must not pass for a shorter file.
    if (file.error() != QFileDevice::NoError) {
        why = file.errorString();
        bytes.clear();
        return false;
    }
    return true;
}

QString Unreadable(const QString& path, const QString& why)
{
    return QStringLiteral("字库文件无法读取:%1\r\n%2").arg(path, why);
}

} // namespace

DictionaryFile::Read DictionaryFile::Load(const QString& path)
{
    Read read;
    if (!QFileInfo::exists(path)) {
        const int error = CreateFileAtomically(path, QByteArray());
        if (error && error != EEXIST)
            read.messages << QStringLiteral("字库文件创建失败:%1\r\n%2").arg(path, ErrorText(error));
    }
    QByteArray bytes;
    QString why;
    if (ReadBytes(path, bytes, why)) {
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
    if (IsReadOnly(path))
        return ReadOnlyRefusal(path);
    const DictEncoding encoded = EncodeDictionary(entries, mode);
    if (!encoded.ok)
        return QStringLiteral("字库文件保存失败:%1\r\n%2").arg(path, encoded.refusal);
    QByteArray current;
    QString why;
    if (ReadBytes(path, current, why) && current == encoded.bytes)
        return QString();
    if (const int error = WriteFileAtomically(path, encoded.bytes))
        return QStringLiteral("字库文件保存失败:%1\r\n%2").arg(path, ErrorText(error));
    return QString();
}

QString DictionaryFile::Convert(const QString& path, DictMode to)
{
    if (!QFileInfo::exists(path))
        return QString();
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
    if (const int error = WriteFileAtomically(path, converted.bytes))
        return QStringLiteral("字库文件保存失败:%1\r\n%2").arg(path, ErrorText(error));
    return QString();
}
