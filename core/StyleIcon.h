// The style's standard icons, made without decoding a picture. The icon asks the application's
// style for its picture when it is first drawn, so building a window that shows many of them costs
// nothing until it paints. Where the style draws the icon from its own small, medium and large
// picture files, a drawing of at most 32 device pixels reads only the small and medium files (the
// large one is what makes the style's icon slow to make); it draws exactly what the style's icon
// draws at that size.
#pragma once

#include <QIcon>
#include <QStyle>

QIcon DeferredStyleIcon(QStyle::StandardPixmap which);
