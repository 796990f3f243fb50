// The image tools' one BMP writer: uncompressed bottom-up 24-bit, a 14-byte file header and a
// 40-byte info header (resolutions and colour counts 0), rows padded to four bytes.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

QByteArray EncodeBmp24(const QImage& image);
// Writes through the atomic file writer; 0 or the errno value of the failed step.
int SaveBmp24(const QString& path, const QImage& image);
