#include "imagetools/BmpFile.h"

#include "core/FolderHelper.h"
#include "core/MessageBox.h"
#include "platform/AtomicFile.h"

#include <QFile>
#include <QFileDialog>
#include <QFileInfo>

#include <QtEndian>

namespace {

void Put16(QByteArray& b, int at, uint16_t v)
{
    qToLittleEndian(v, b.data() + at);
}
void Put32(QByteArray& b, int at, uint32_t v)
{
    qToLittleEndian(v, b.data() + at);
}

} // namespace

QByteArray EncodeBmp24(const QImage& input)
{
    const QImage image = input.convertToFormat(QImage::Format_RGB32);
    const int w = image.width(), h = image.height();
    const uint32_t stride = uint32_t((w * 24 + 31) / 32) * 4;
    const uint32_t size = stride * uint32_t(h);
    QByteArray b(54 + qsizetype(size), '\0');
    b[0] = 'B';
    b[1] = 'M';
    Put32(b, 2, 54 + size);
    Put32(b, 10, 54);
    Put32(b, 14, 40);
    Put32(b, 18, uint32_t(w));
    Put32(b, 22, uint32_t(h));
    Put16(b, 26, 1);
    Put16(b, 28, 24);
    Put32(b, 34, size);
    for (int y = 0; y < h; ++y) {
        const QRgb* row = reinterpret_cast<const QRgb*>(image.constScanLine(h - 1 - y));
        char* out = b.data() + 54 + qsizetype(stride) * y;
        for (int x = 0; x < w; ++x) {
            out[3 * x] = char(qBlue(row[x]));
            out[3 * x + 1] = char(qGreen(row[x]));
            out[3 * x + 2] = char(qRed(row[x]));
        }
    }
    return b;
}

int SaveBmp24(const QString& path, const QImage& image)
{
    return WriteFileAtomically(path, EncodeBmp24(image));
}

QString WriteHandOffPicture(const QImage& image, const QString& name, const QString& failureMessage)
{
    const QString folder = HandOffFolder();
    const QString path = folder + QLatin1Char('/') + name;
    if (folder.isEmpty() || image.isNull() || (QFile::exists(path) && !QFile::remove(path)) ||
        SaveBmp24(path, image) != 0) {
        QuvMessageBox(failureMessage);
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

QString AskBmpSavePath(QWidget* parent, const QString& title, const QString& suggested, const QString& filter)
{
    QFileDialog dlg(parent, title, suggested, filter);
    dlg.setAcceptMode(QFileDialog::AcceptSave);
    dlg.setDefaultSuffix(QStringLiteral("bmp"));
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty())
        return {};
    QString path = dlg.selectedFiles().first();
    if (QFileInfo(path).suffix().isEmpty())
        path += QStringLiteral(".bmp");
    return path;
}
