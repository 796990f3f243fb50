// The image tools' one BMP writer: uncompressed bottom-up 24-bit, a 14-byte file header and a
// 40-byte info header (resolutions and colour counts 0), rows padded to four bytes.
#pragma once

#include "platform/WriteResult.h"

#include <QByteArray>
#include <QImage>
#include <QString>
#include <functional>

class QWidget;

// The file's bytes; empty for a picture the format cannot hold (pixel data and headers over the
// 32-bit sizes of its fields, 4 GiB) or that does not fit in memory.
QByteArray EncodeBmp24(const QImage& image);
// Writes through the atomic file writer: done, or the errno value of the failed step (EFBIG for a
// picture too large for the format, ENOMEM when it does not fit in memory). Nothing is written on
// failure, except where a write into the file itself was cut short: the result then names the copy
// that holds the picture whole.
WriteResult SaveBmp24(const QString& path, const QImage& image);
// Saves a picture where the user chose to (".bmp" added to a name without a suffix) with SaveBmp24.
// A failure shows "创建位图文件失败，请确认文件路径是否正确！" followed by the file, the system's reason
// and where a copy holds the picture whole, and gives false.
bool SaveBmpOrSayWhy(QString path, const QImage& image);
// The picture in the file at the path (any format the toolkit reads, told by its content); null
// when it does not load. Only a regular file is opened, without waiting: a named pipe or a device
// chosen in a file dialog would otherwise hold the interface thread until another program acts.
QImage LoadPictureFile(const QString& path);
// The save-file dialog for a picture (default suffix "bmp"): the chosen path, with ".bmp" added
// when it has no suffix; empty when cancelled.
QString AskBmpSavePath(QWidget* parent, const QString& title, const QString& suggested, const QString& filter);
// Writes a picture as NAME in the private hand-off folder, for another tool to open: its path. The
// old file is removed first, so a failed write never leaves a stale picture for the receiver:
// without a picture it shows the failure message, without a folder or when the write fails the
// failure message with the system's reason (naming the folder or the file), and gives an empty path.
QString WriteHandOffPicture(const QImage& image, const QString& name,
                            const QString& failureMessage = QStringLiteral("保存失败"));
// Hands a picture to another tool: writes it as "tempEdit.bmp" (WriteHandOffPicture) and gives the
// receiver that path; nothing is handed over when the write fails. Nothing without a picture.
void HandOverPicture(const QImage& image, const std::function<void(const QString& path)>& receiver,
                     const QString& failureMessage = QStringLiteral("保存失败"));
