#include "core/Md5Checksum.h"

#include "platform/RegularFile.h"

#include <QByteArrayView>
#include <QFile>

CMD5Checksum::CMD5Checksum() : m_hash(QCryptographicHash::Md5)
{
}

void CMD5Checksum::Update(const void* data, size_t count)
{
    m_hash.addData(QByteArrayView(static_cast<const char*>(data), static_cast<qsizetype>(count)));
}

QString CMD5Checksum::Final()
{
    return QString::fromLatin1(m_hash.result().toHex().toUpper());
}

QString GetFileMD5(const QString& path)
{
    QFile file;
    if (!OpenRegularFileForReading(path, file))
        return QString();
    CMD5Checksum md5;
    char block[1024];
    for (;;) {
        const qint64 n = file.read(block, sizeof(block));
        if (n < 0)
            return QString();
        if (n == 0)
            break;
        md5.Update(block, static_cast<size_t>(n));
    }
    return md5.Final();
}
