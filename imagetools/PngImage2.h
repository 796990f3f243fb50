// A PNG picture compiled into the program (imagetools/images.qrc, named by its resource number),
// drawn with its alpha channel.
#pragma once

#include <QImage>

class QPainter;

class CPngImage2 {
public:
    virtual ~CPngImage2() = default;

    // Loads ":/imagetools/<id>.png"; false when a picture is already loaded or the resource is
    // missing or not a picture.
    bool LoadFromResource(int id);
    // The whole picture at its natural size with its top-left at (x, y); false without a picture.
    bool Draw(QPainter& painter, int x, int y) const;
    // The source rectangle stretched into the destination rectangle; false without a picture.
    bool DrawPart(QPainter& painter, int x, int y, int width, int height, int srcX, int srcY, int srcWidth,
                  int srcHeight) const;
    void Free() { m_image = QImage(); }
    bool IsLoaded() const { return !m_image.isNull(); }

private:
    QImage m_image;
};
