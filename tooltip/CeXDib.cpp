#include "tooltip/CeXDib.h"

#include <QPainter>

bool CCeXDib::Allocate(int width, int height)
{
    Release();
    if (width <= 0 || height <= 0)
        return false;
    m_image = QImage(width, height, QImage::Format_Indexed8);
    if (m_image.isNull())
        return false;
    QVector<QRgb> table(256, qRgb(0, 0, 0));
    m_image.setColorTable(table);
    m_image.fill(0);
    return true;
}

void CCeXDib::Release()
{
    m_image = QImage();
}

void CCeXDib::SetPaletteEntry(int index, COLORREF colour)
{
    if (m_image.isNull() || index < 0 || index > 255)
        return;
    m_image.setColor(index, qRgb(RedOf(colour), GreenOf(colour), BlueOf(colour)));
}

COLORREF CCeXDib::PaletteEntry(int index) const
{
    if (m_image.isNull() || index < 0 || index > 255)
        return 0;
    const QRgb c = m_image.color(index);
    return MakeRgb(qRed(c), qGreen(c), qBlue(c));
}

void CCeXDib::TintPalette(COLORREF colour, int percent)
{
    if (m_image.isNull())
        return;
    const int p = std::clamp(percent, 0, 100);
    for (int i = 0; i < 256; ++i) {
        const COLORREF e = PaletteEntry(i);
        SetPaletteEntry(i, MakeRgb((RedOf(colour) * p + RedOf(e) * (100 - p)) / 100,
                                   (GreenOf(colour) * p + GreenOf(e) * (100 - p)) / 100,
                                   (BlueOf(colour) * p + BlueOf(e) * (100 - p)) / 100));
    }
}

void CCeXDib::Render(QPainter& dc, int x, int y) const
{
    if (m_image.isNull())
        return;
    dc.save();
    dc.setCompositionMode(QPainter::CompositionMode_Source);
    dc.drawImage(x, y, m_image.convertToFormat(QImage::Format_ARGB32));
    dc.restore();
}
