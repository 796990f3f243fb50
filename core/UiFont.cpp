#include "core/UiFont.h"

#include <QStringList>

QFont UiFont()
{
    QFont f;
    f.setFamilies({QStringLiteral("新宋体"), QStringLiteral("NSimSun"), QStringLiteral("Noto Serif CJK SC"),
                   QStringLiteral("Noto Sans CJK SC"), QStringLiteral("WenQuanYi Zen Hei")});
    f.setPixelSize(12);
    f.setWeight(QFont::Normal);
    return f;
}
