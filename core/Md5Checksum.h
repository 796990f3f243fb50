// MD5 message digest.
//  - CMD5Checksum: Update() with any number of byte blocks, then Final() gives the 16 digest bytes as
//    32 upper-case hexadecimal characters. One object serves one digest.
//  - GetFileMD5(path): the digest of a whole file, read in 1,024-byte blocks; an empty text when the file
//    cannot be opened or a read fails. Never throws.
#pragma once

#include <QCryptographicHash>
#include <QString>
#include <cstddef>

class CMD5Checksum {
public:
    CMD5Checksum();
    virtual ~CMD5Checksum() = default;

    void Update(const void* data, size_t count);
    QString Final();

private:
    QCryptographicHash m_hash;
};

QString GetFileMD5(const QString& path);
