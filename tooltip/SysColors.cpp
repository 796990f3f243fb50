#include "tooltip/SysColors.h"

#include <QGuiApplication>
#include <QPalette>

COLORREF SysColor(int index)
{
    const QPalette pal = QGuiApplication::palette();
    auto c = [&](QPalette::ColorRole role, QPalette::ColorGroup group = QPalette::Active) {
        return FromQColor(pal.color(group, role));
    };
    switch (index) {
    case kColorScrollbar: return c(QPalette::Button);
    case kColorBackground: return c(QPalette::Dark);
    case kColorActiveCaption: return c(QPalette::Highlight);
    case kColorInactiveCaption: return c(QPalette::Highlight, QPalette::Inactive);
    case kColorMenu: return c(QPalette::Window);
    case kColorWindow: return c(QPalette::Base);
    case kColorWindowFrame: return c(QPalette::Shadow);
    case kColorMenuText: return c(QPalette::WindowText);
    case kColorWindowText: return c(QPalette::Text);
    case kColorCaptionText: return c(QPalette::HighlightedText);
    case kColorActiveBorder: return c(QPalette::Window);
    case kColorInactiveBorder: return c(QPalette::Window, QPalette::Inactive);
    case kColorAppWorkspace: return c(QPalette::Mid);
    case kColorHighlight: return c(QPalette::Highlight);
    case kColorHighlightText: return c(QPalette::HighlightedText);
    case kColorBtnFace: return c(QPalette::Button);
    case kColorBtnShadow: return c(QPalette::Dark);
    case kColorGrayText: return c(QPalette::Text, QPalette::Disabled);
    case kColorBtnText: return c(QPalette::ButtonText);
    case kColorInactiveCaptionText: return c(QPalette::WindowText, QPalette::Inactive);
    case kColorBtnHighlight: return c(QPalette::Light);
    case kColor3DDkShadow: return c(QPalette::Shadow);
    case kColor3DLight: return c(QPalette::Midlight);
    case kColorInfoText: return c(QPalette::ToolTipText);
    case kColorInfoBk: return c(QPalette::ToolTipBase);
    default: return 0;
    }
}
