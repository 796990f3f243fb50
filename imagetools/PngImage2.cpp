#include "imagetools/PngImage2.h"

#include <QPainter>

bool CPngImage2::LoadFromResource(int id)
{
    Q_INIT_RESOURCE(images);
    if (IsLoaded())
        return false;
    QImage image;
    if (!image.load(QStringLiteral(":/imagetools/%1.png").arg(id), "PNG"))
        return false;
    m_image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    return true;
}

bool CPngImage2::Draw(QPainter& painter, int x, int y) const
{
    if (!IsLoaded())
        return false;
    painter.drawImage(QPointF(x, y), m_image);
    return true;
}

bool CPngImage2::DrawPart(QPainter& painter, int x, int y, int width, int height, int srcX, int srcY, int srcWidth,
                          int srcHeight) const
{
    if (!IsLoaded())
        return false;
    painter.drawImage(QRectF(x, y, width, height), m_image, QRectF(srcX, srcY, srcWidth, srcHeight));
    return true;
}
