#include "imagetools/BmpFile.h"

#include "core/DialogRun.h"
#include "core/FolderHelper.h"
#include "core/MessageBox.h"
#include "platform/AtomicFile.h"
#include "platform/PrivateFolder.h"
#include "platform/RegularFile.h"

#include <QFile>
#include <QFileDialog>
#include <QFileInfo>

#include <QtEndian>
#include <cerrno>
#include <climits>
#include <new>
#include <unistd.h>

namespace {

void Put16(QByteArray& b, int at, uint16_t v)
{
    qToLittleEndian(v, b.data() + at);
}
void Put32(QByteArray& b, int at, uint32_t v)
{
    qToLittleEndian(v, b.data() + at);
}

// The BMP file of a picture into `b`; 0, or EFBIG when its pixel data does not fit the format's
// 32-bit sizes, ENOMEM when the file cannot be held in memory.
int EncodeInto(const QImage& input, QByteArray& b)
{
    b.clear();
    constexpr qint64 kHeaderBytes = 54;
    const qint64 w = input.width(), h = input.height();
    const qint64 stride = (w * 24 + 31) / 32 * 4;
    const qint64 size = stride * h;
    if (kHeaderBytes + size > qint64(UINT32_MAX))
        return EFBIG;
    QImage image;
    try {
        image = input.convertToFormat(QImage::Format_RGB32);
        b = QByteArray(kHeaderBytes + size, '\0');
    } catch (const std::bad_alloc&) {
        b.clear();
        return ENOMEM;
    }
    if (image.isNull() != input.isNull()) {
        b.clear();
        return ENOMEM;
    }
    b[0] = 'B';
    b[1] = 'M';
    Put32(b, 2, uint32_t(kHeaderBytes + size));
    Put32(b, 10, uint32_t(kHeaderBytes));
    Put32(b, 14, 40);
    Put32(b, 18, uint32_t(w));
    Put32(b, 22, uint32_t(h));
    Put16(b, 26, 1);
    Put16(b, 28, 24);
    Put32(b, 34, uint32_t(size));
    for (qint64 y = 0; y < h; ++y) {
        const QRgb* row = reinterpret_cast<const QRgb*>(image.constScanLine(int(h - 1 - y)));
        char* line = b.data() + kHeaderBytes + stride * y;
        for (qint64 x = 0; x < w; ++x) {
            line[3 * x] = char(qBlue(row[x]));
            line[3 * x + 1] = char(qGreen(row[x]));
            line[3 * x + 2] = char(qRed(row[x]));
        }
    }
    return 0;
}

} // namespace

QByteArray EncodeBmp24(const QImage& image)
{
    QByteArray b;
    EncodeInto(image, b);
    return b;
}

WriteResult SaveBmp24(const QString& path, const QImage& image)
{
    QByteArray b;
    if (const int error = EncodeInto(image, b))
        return error;
    return WriteFileAtomically(path, b);
}

bool SaveBmpOrSayWhy(QString path, const QImage& image)
{
    if (QFileInfo(path).suffix().isEmpty())
        path += QStringLiteral(".bmp");
    const WriteResult result = SaveBmp24(path, image);
    if (result.failed())
        QuvMessageBox(QStringLiteral("创建位图文件失败，请确认文件路径是否正确！\n%1\n%2").arg(path, WriteFailureReason(path, result)));
    return result.ok();
}

QString WriteHandOffPicture(const QImage& image, const QString& name, const QString& failureMessage)
{
    if (image.isNull()) {
        QuvMessageBox(failureMessage);
        return {};
    }
    QString why;
    const QString folder = HandOffFolder(&why);
    const QString path = folder + QLatin1Char('/') + name;
    if (!folder.isEmpty()) {
        // An earlier hand-off goes first: the picture is a new file of this user's.
        const QByteArray encoded = QFile::encodeName(path);
        WriteResult result = ::unlink(encoded.constData()) != 0 && errno != ENOENT ? errno : 0;
        if (result.ok())
            result = SaveBmp24(path, image);
        if (result.failed())
            why = QStringLiteral("%1\n%2").arg(path, WriteFailureReason(path, result));
    }
    if (!why.isEmpty()) {
        QuvMessageBox(QStringLiteral("%1\n%2").arg(failureMessage, why));
        return {};
    }
    return path;
}

void HandOverPicture(const QImage& image, const std::function<void(const QString& path)>& receiver,
                     const QString& failureMessage)
{
    if (image.isNull())
        return;
    const QString path = WriteHandOffPicture(image, QStringLiteral("tempEdit.bmp"), failureMessage);
    if (!path.isEmpty() && receiver)
        receiver(path);
}

QImage LoadPictureFile(const QString& path)
{
    return ReadPictureFile(path);
}

QString AskBmpSavePath(QWidget* parent, const QString& title, const QString& suggested, const QString& filter)
{
    QFileDialog dlg(parent, title, suggested, filter);
    dlg.setAcceptMode(QFileDialog::AcceptSave);
    dlg.setDefaultSuffix(QStringLiteral("bmp"));
    if (!DialogAccepted(dlg) || dlg.selectedFiles().isEmpty())
        return {};
    QString path = dlg.selectedFiles().first();
    if (QFileInfo(path).suffix().isEmpty())
        path += QStringLiteral(".bmp");
    return path;
}
