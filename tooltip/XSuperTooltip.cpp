#include "tooltip/XSuperTooltip.h"

#include <QApplication>

namespace {

constexpr int kDefaultWidth = 212;

QString Hex3(int r, int g, int b)
{
    return QString::asprintf("%02X%02X%02X", r & 0xFF, g & 0xFF, b & 0xFF);
}

// A rule colour: 195/255 of each channel of the colour, rounded.
QString RuleColour(COLORREF c)
{
    return Hex3(MulDiv(RedOf(c), 195, 255), MulDiv(GreenOf(c), 195, 255), MulDiv(BlueOf(c), 195, 255));
}

} // namespace

CXSuperTooltip::CXSuperTooltip(std::unique_ptr<TooltipTimers> timers)
    : CPPToolTip(std::move(timers))
    , m_fadeSetting([] { return QApplication::isEffectEnabled(Qt::UI_FadeTooltip); })
{
}

void CXSuperTooltip::SetDefaultStyle()
{
    SetMargins(6, 4);
    SetCorners(2, 2);
    SetAnchor(0, 0, 16);
    SetBorder(0x767676, 1, 1);
    SetNotifyWindow(Owner());
    SetShadow(5, 5, 3, 3, 20, true);
    Drawer().SetMaxWidth(kDefaultWidth);
    SetDelayTime(60000, kDelayShow);
    SetDelayTime(m_fadeSetting && m_fadeSetting() ? 80 : 0, kDelayFadeOut);
}

QString CXSuperTooltip::BuildBody(const QString& body, bool hasHeader, bool headerRule, bool hasBodyImage)
{
    QString out;
    int consumed = 0;
    int pos = 0;
    const int n = int(body.size());
    while (pos <= n) {
        // TakeLine: up to the next line feed, which is not part of the line.
        const int lf = int(body.indexOf(QLatin1Char('\n'), pos));
        const int end = lf < 0 ? n : lf;
        const QString line = body.mid(pos, end - pos).trimmed();
        if (consumed > 0)
            out += QStringLiteral("\r\n");
        if (!line.isEmpty()) {
            if (hasHeader && !hasBodyImage) {
                const bool bold = consumed == 0 && headerRule;
                out += (bold ? QStringLiteral("<b>") : QStringLiteral("<indent>")) + QStringLiteral("\r\n") + line
                       + (bold ? QStringLiteral("</b>") : QStringLiteral("</indent>"));
            } else {
                if (consumed > 0)
                    out += QStringLiteral("\r\n");
                out += line;
            }
        }
        if (lf < 0)
            break;
        consumed = lf + 1;
        pos = lf + 1;
    }
    return out;
}

QString CXSuperTooltip::AddTool(const SuperTooltipInfo& info)
{
    SetDefaultStyle();
    const int width = info.width == 0 ? kDefaultWidth : info.width;
    Drawer().SetMaxWidth(width);
    if (!info.window)
        return QString();
    if (mode == 0 && info.body.isEmpty())
        return QString();

    TooltipTool tool;
    tool.id = info.id;
    tool.given = 30; // effect, direction and behaviour given (and the colours)
    tool.direction = 0;
    tool.effect = CPPDrawManager::kEffectHShade;
    tool.granularity = 0;
    tool.behaviour = info.behaviour;
    tool.virtualKey = info.key;
    tool.keyWParam = info.keyWParam;
    tool.colourBegin = info.colourBegin;
    tool.colourMiddle = info.colourMiddle;
    tool.colourEnd = info.colourEnd;
    tool.cursorOffset = true;
    tool.transparency = 0;

    QString header = info.header, body = info.body, footer = info.footer;
    header.replace(QLatin1Char('\r'), QLatin1Char(' '));
    body.replace(QLatin1Char('\r'), QLatin1Char(' '));
    footer.replace(QLatin1Char('\r'), QLatin1Char(' '));

    const QString font = QStringLiteral("<font color=#") + Hex3(RedOf(info.textColour), GreenOf(info.textColour), BlueOf(info.textColour))
                         + QStringLiteral(">");
    QString m = font;
    if (!header.isEmpty()) {
        m += QStringLiteral("<b>") + header + QStringLiteral("</b>");
        if (info.headerRule)
            m += QStringLiteral("<br><hr color=#") + RuleColour(info.colourBegin) + QStringLiteral(">");
        else
            m += QStringLiteral("\r\n");
    }
    if (info.bodyImage) {
        Drawer().SetMaxWidth(width + 100);
        m += QStringLiteral("<br><table><tr><td width=98>") + QStringLiteral("<bmp idres=%1>").arg(info.bodyImage)
             + QStringLiteral("</td><td width=190>");
    }
    m += BuildBody(body, !header.isEmpty(), info.headerRule != 0, info.bodyImage != 0) + QStringLiteral("</font>");
    if (info.bodyImage)
        m += QStringLiteral("</td></tr></table>");
    if (!footer.isEmpty()) {
        if (info.footerRule)
            m += QStringLiteral("<br><hr color=#") + RuleColour(info.colourEnd) + QStringLiteral(">");
        else
            m += QStringLiteral("\r\n");
        if (info.footerImage) {
            m += QStringLiteral("\r\n<table>\r\n") + QStringLiteral("<tr>\r\n")
                 + QStringLiteral("<td width=20><ilst idres=%1 mask cx=16 cy=16 width=100% height=100%></td><br>\r\n").arg(info.footerImage)
                 + QStringLiteral("<td><b>") + font + footer + QStringLiteral("</b></td>") + QStringLiteral("</font>")
                 + QStringLiteral("</tr></table>");
        } else {
            m += QStringLiteral("\r\n<b>") + footer + QStringLiteral("</b>\r\n");
        }
    } else if (info.bodyImage) {
        m += QStringLiteral("\r\n");
    }
    tool.text = m;
    SetTool(info.window, tool);
    return m;
}
