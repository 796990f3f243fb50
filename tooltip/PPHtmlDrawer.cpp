#include "tooltip/PPHtmlDrawer.h"

#include "core/Settings.h"
#include "platform/LeadingInteger.h"
#include "platform/RegularFile.h"
#include "tooltip/HtmlMarkup.h"
#include "tooltip/SysColors.h"

#include <QDesktopServices>
#include <QGuiApplication>
#include <QPainter>
#include <QRegularExpression>

using namespace htmlmarkup;

namespace {

enum TagId {
    kTagBold = 1,
    kTagIndent = 2,
    kTagItalic = 3,
    kTagUnderline = 4,
    kTagStrike = 5,
    kTagFont = 6,
    kTagHr = 7,
    kTagBr = 8,
    kTagTab = 9,
    kTagLeft = 10,
    kTagCenter = 11,
    kTagRight = 12,
    kTagJustify = 13,
    kTagBaseline = 14,
    kTagTop = 15,
    kTagVCenter = 16,
    kTagBottom = 17,
    kTagBmp = 18,
    kTagIcon = 19,
    kTagIlst = 20,
    kTagString = 21,
    kTagStyled = 22,
    kTagSpan = 23,
    kTagLink = 24,
};

// Tooltip glyphs use the editor font settings.
TooltipTextFont DefaultTextFont()
{
    return TooltipTextFont{g_strFontFace, g_nFontSize, g_bFontBold};
}

int CountSpaces(const QString& s)
{
    return int(s.count(QLatin1Char(' ')));
}

QString TrimRight(const QString& s)
{
    int n = int(s.size());
    while (n > 0 && s.at(n - 1).isSpace())
        --n;
    return s.left(n);
}


int HtmlSize(int v)
{
    static const int sizes[] = {8, 10, 12, 14, 18, 24, 36};
    return sizes[v - 1];
}

} // namespace

QImage TooltipResources::Bitmap(int) const { return QImage(); }
QImage TooltipResources::Icon(int, QSize) const { return QImage(); }
QString TooltipResources::String(int) const { return QString(); }

QString TooltipTextOfCommand(const TooltipResources& resources, int commandId)
{
    const QString s = resources.String(commandId);
    const int nl = int(s.indexOf(QLatin1Char('\n')));
    if (nl < 0)
        return QString();
    const int next = int(s.indexOf(QLatin1Char('\n'), nl + 1));
    return next < 0 ? s.mid(nl + 1) : s.mid(nl + 1, next - nl - 1);
}

CPPHtmlDrawer::CPPHtmlDrawer()
    : m_resources(std::make_shared<TooltipResources>())
{
    const auto tag = [this](const char* name, int id, const char* pairing) {
        m_tags[QString::fromLatin1(name)] = {id, QString::fromLatin1(pairing)};
    };
    tag("b", kTagBold, "bold");
    tag("indent", kTagIndent, "indent");
    tag("i", kTagItalic, "italic");
    tag("em", kTagItalic, "italic");
    tag("u", kTagUnderline, "underline");
    tag("s", kTagStrike, "strikeout");
    tag("strike", kTagStrike, "strikeout");
    tag("font", kTagFont, "font");
    tag("hr", kTagHr, "");
    tag("br", kTagBr, "");
    tag("t", kTagTab, "");
    tag("left", kTagLeft, "left");
    tag("center", kTagCenter, "center");
    tag("right", kTagRight, "right");
    tag("justify", kTagJustify, "justify");
    tag("baseline", kTagBaseline, "baseline");
    tag("top", kTagTop, "top");
    tag("vcenter", kTagVCenter, "vcenter");
    tag("middle", kTagVCenter, "vcenter");
    tag("bottom", kTagBottom, "bottom");
    tag("bmp", kTagBmp, "");
    tag("icon", kTagIcon, "");
    tag("ilst", kTagIlst, "");
    tag("string", kTagString, "");
    for (const char* n : {"body", "h1", "h2", "h3", "h4", "h5", "h6", "code", "pre", "big", "small", "sub", "sup"})
        tag(n, kTagStyled, n);
    tag("span", kTagSpan, "span");
    tag("a", kTagLink, "link");

    m_colours = FixedColourNames();
    const std::pair<const char*, int> system[] = {
        {"activeborder", kColorActiveBorder}, {"activecaption", kColorActiveCaption},
        {"appworkspace", kColorAppWorkspace}, {"background", kColorBackground},
        {"buttonface", kColorBtnFace}, {"buttonhighlight", kColorBtnHighlight},
        {"buttonshadow", kColorBtnShadow}, {"buttontext", kColorBtnText},
        {"captiontext", kColorCaptionText}, {"graytext", kColorGrayText},
        {"highlight", kColorHighlight}, {"highlighttext", kColorHighlightText},
        {"inactiveborder", kColorInactiveBorder}, {"inactivecaption", kColorInactiveCaption},
        {"infobackground", kColorInfoBk}, {"infotext", kColorInfoText},
        {"menu", kColorMenu}, {"menutext", kColorMenuText},
        {"scrollbar", kColorScrollbar}, {"threeddarkshadow", kColor3DDkShadow},
        {"threedface", kColorBtnFace}, {"threedhighlight", kColorBtnHighlight},
        {"threedlightshadow", kColor3DLight}, {"threedshadow", kColorBtnShadow},
        {"window", kColorWindow}, {"windowframe", kColorWindowFrame},
        {"windowtext", kColorWindowText}, {"inactivecaptiontext", kColorInactiveCaptionText},
    };
    for (const auto& [name, index] : system)
        m_colours[QString::fromLatin1(name)] = SysColor(index);
    m_disabledColor = SysColor(kColorBtnShadow);

    // Default font fields come from the desktop's interface font.
    const QFont ui = QGuiApplication::font();
    HtmlState d;
    const int px = ui.pixelSize() > 0 ? ui.pixelSize() : MulDiv(ui.pointSize() > 0 ? ui.pointSize() : 10, 96, 72);
    d.height = -px;
    d.weight = int(ui.weight());
    d.italic = ui.italic() ? 1 : 0;
    d.underline = ui.underline() ? 1 : 0;
    d.strikeOut = ui.strikeOut() ? 1 : 0;
    d.faceName = ui.family();
    if (d.faceName == QLatin1String("Segoe UI"))
        d.height += d.height < 0 ? -1 : 1;
    m_defaultState = d;

    m_urlOpener = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
    ParseStyleSheet();
    ResetState();
}

void CPPHtmlDrawer::SetResources(std::shared_ptr<const TooltipResources> resources)
{
    m_resources = resources ? std::move(resources) : std::make_shared<TooltipResources>();
}

void CPPHtmlDrawer::SetImageList(std::vector<QImage> icons, QSize iconSize)
{
    m_imageList = std::move(icons);
    m_imageListSize = iconSize;
}

void CPPHtmlDrawer::SetShadow(int offsetX, int offsetY, int softX, int softY, int darkness, bool gradient)
{
    m_shadowOffsetX = offsetX;
    m_shadowOffsetY = offsetY;
    m_shadowSoftX = softX;
    m_shadowSoftY = softY;
    m_shadowDarkness = std::clamp(darkness, 0, 100);
    m_gradientShadow = gradient;
    const int g = MulDiv(255, m_shadowDarkness, 100);
    m_shadowColor = MakeRgb(g, g, g);
}

// ---------------------------------------------------------------------------------------------
// State and style sheets

void CPPHtmlDrawer::ResetState()
{
    m_state = m_defaultState;
}

void CPPHtmlDrawer::PushState()
{
    m_stack.push_back(m_state);
}

bool CPPHtmlDrawer::PopState()
{
    bool restored = false;
    if (!m_stack.empty() && m_stack.back().name == m_state.name) {
        m_state = m_stack.back();
        m_stack.pop_back();
        restored = true;
    }
    m_state.name.clear();
    return restored;
}

QString CPPHtmlDrawer::BuiltinStyleSheet()
{
    static const char* rules[][2] = {
        {"body", "font-size: 10pt; color:black; font-family:Verdana"},
        {"p", "font-size: 10pt; color:black; font-family:Verdana; font-weight:bold"},
        {"h1", "font-size: 14pt; color:black; font-family:Verdana; font-weight:bold"},
        {"h2", "font-size: 13pt; color:#ff9900; font-family:Verdana; font-weight:bold"},
        {"h3", "font-size: 12pt; color:#ff9900; font-family:Arial; font-weight:bold"},
        {"h4", "font-size: 10pt; color:black; font-family:Verdana; font-weight:bold"},
        {"h5", "font-size: 9pt; color:#ff9900; font-family:Verdana; font-weight:bold"},
        {"h6", "font-size: 65%; color:#626262; font-family:Verdana; font-weight:normal"},
        {"pre", "font-size: 9pt; font-family:\"Courier\"; background-color:#fbedbb"},
        {"code", "color:#990000; font-family:Arial"},
        {"a:hover", "text-decoration:underline; color:blue"},
        {"sub", "font-size:65%; vertical-align:bottom"},
        {"sup", "font-size:65%; vertical-align:top"},
        {"big", "font-size:125%"},
        {"small", "font-size:75%"},
        {".cpp-comment", "color:green; font-style:italic"},
    };
    QString sheet;
    for (const auto& r : rules)
        sheet += QString::fromLatin1(r[0]) + QStringLiteral(" {") + QString::fromLatin1(r[1]) + QStringLiteral("}\r\n");
    return sheet;
}

void CPPHtmlDrawer::ParseStyleSheet(const QString& textIn)
{
    const QString text = textIn.isEmpty() ? BuiltinStyleSheet() : textIn;
    m_rules.clear();
    const int n = int(text.size());
    int i = 0;
    while (i < n) {
        while (i < n && !(text.at(i).isLetterOrNumber() || text.at(i) == QLatin1Char('.')))
            ++i;
        if (i >= n)
            return;
        const int start = i;
        while (i < n && text.at(i) != QLatin1Char(' ') && text.at(i) != QLatin1Char('{'))
            ++i;
        if (i >= n)
            return;
        const QString selector = text.mid(start, i - start);
        const int open = int(text.indexOf(QLatin1Char('{'), i));
        if (open < 0)
            return;
        const int close = int(text.indexOf(QLatin1Char('}'), open + 1));
        if (close < 0)
            return;
        const QString declarations = text.mid(open + 1, close - open - 1);
        if (!selector.isEmpty() && !declarations.isEmpty())
            StoreRule(selector, declarations);
        i = close + 1;
    }
}

void CPPHtmlDrawer::StoreRule(const QString& selector, const QString& declarations)
{
    m_rules[selector.toLower()] = declarations;
}

QString CPPHtmlDrawer::FindRule(const QString& selector) const
{
    const auto it = m_rules.find(selector.toLower());
    return it == m_rules.end() ? QString() : it->second;
}

void CPPHtmlDrawer::ApplyNamedRule(const QString& selector, HtmlState& state)
{
    const QString rule = FindRule(selector);
    if (!rule.isEmpty())
        ApplyDeclarations(rule, state);
}

void CPPHtmlDrawer::ApplyDeclarations(const QString& declarationsIn, HtmlState& st)
{
    const QString text = declarationsIn.toLower();
    const int n = int(text.size());
    int i = 0;
    auto isWordStart = [&](int k) { return text.at(k).isLetterOrNumber() || text.at(k) == QLatin1Char('.'); };
    while (i < n) {
        while (i < n && !isWordStart(i))
            ++i;
        if (i >= n)
            return;
        const int ps = i;
        while (i < n && text.at(i) != QLatin1Char(' ') && text.at(i) != QLatin1Char(':'))
            ++i;
        const QString prop = text.mid(ps, i - ps);
        while (i < n && text.at(i) == QLatin1Char(' '))
            ++i;
        QString value;
        if (i < n && text.at(i) == QLatin1Char(':')) {
            ++i;
            while (i < n && (text.at(i) == QLatin1Char(' ') || text.at(i) == QLatin1Char(';')))
                ++i;
            if (i < n && text.at(i) == QLatin1Char('"')) {
                const int close = int(text.indexOf(QLatin1Char('"'), i + 1));
                const int end = close < 0 ? n : close;
                value = text.mid(i + 1, end - i - 1);
                i = close < 0 ? n : close + 1;
            } else {
                const int semi = int(text.indexOf(QLatin1Char(';'), i));
                const int end = semi < 0 ? n : semi;
                value = text.mid(i, end - i);
                i = end;
            }
        }
        if (prop == QLatin1String("font-size")) {
            st.height = ToPixels(value, st.height, true);
        } else if (prop == QLatin1String("font-family")) {
            if (!value.isEmpty())
                st.faceName = value;
        } else if (prop == QLatin1String("font-style")) {
            if (value.isEmpty() || value == QLatin1String("normal"))
                st.italic = 0;
            else if (value == QLatin1String("italic") || value == QLatin1String("oblique"))
                st.italic = 1;
        } else if (prop == QLatin1String("font-weight")) {
            if (value.isEmpty() || value == QLatin1String("normal"))
                st.weight = 400;
            else if (value == QLatin1String("bold"))
                st.weight = 700;
            else if (value == QLatin1String("bolder"))
                st.weight = 900;
            else if (value == QLatin1String("lighter"))
                st.weight = 100;
            else
                st.weight = LeadingInteger(value);
        } else if (prop == QLatin1String("text-align")) {
            st.hAlign = HAlignOf(value, st.hAlign);
        } else if (prop == QLatin1String("text-transform")) {
            if (value.isEmpty() || value == QLatin1String("none"))
                st.textTransform = 0;
            else if (value == QLatin1String("uppercase"))
                st.textTransform = 1;
            else if (value == QLatin1String("lowercase"))
                st.textTransform = 2;
            else if (value == QLatin1String("capitalize"))
                st.textTransform = 3;
        } else if (prop == QLatin1String("color")) {
            st.textColor = m_colorsEnabled ? ParseColorValue(value, st.textColor) : m_disabledColor;
        } else if (prop == QLatin1String("background-color")) {
            if (value.isEmpty() || value == QLatin1String("transparent") || !m_colorsEnabled) {
                st.bkMode = 1;
            } else {
                st.bkMode = 2;
                st.bkColor = ParseColorValue(value, st.bkColor);
            }
        } else if (prop == QLatin1String("text-decoration")) {
            const QString v = value.isEmpty() ? QStringLiteral("none") : value;
            for (const QString& word : v.split(QRegularExpression(QStringLiteral("[ ,]")), Qt::SkipEmptyParts)) {
                if (word == QLatin1String("none"))
                    st.underline = st.strikeOut = st.overline = 0;
                else if (word == QLatin1String("underline"))
                    st.underline = 1;
                else if (word == QLatin1String("line-through"))
                    st.strikeOut = 1;
                else if (word == QLatin1String("overline"))
                    st.overline = 1;
            }
        } else if (prop == QLatin1String("vertical-align")) {
            st.vAlign = VAlignOf(value, st.vAlign);
        } else if (prop == QLatin1String("border-color")) {
            const COLORREF c = m_colorsEnabled ? ParseColorValue(value, st.borderLightColor) : m_disabledColor;
            st.borderLightColor = st.borderDarkColor = c;
        } else if (prop == QLatin1String("border-width") || prop == QLatin1String("size")) {
            if (value == QLatin1String("thin"))
                st.borderWidth = MulDiv(75, st.borderWidth, 100);
            else if (value == QLatin1String("thick"))
                st.borderWidth = MulDiv(125, st.borderWidth, 100);
            else if (value != QLatin1String("medium"))
                st.borderWidth = ToPixels(value, st.borderWidth, false);
            if (st.borderWidth == 0)
                st.borderStyle = 0;
            else if (st.borderStyle == 0)
                st.borderStyle = 1;
        } else if (prop == QLatin1String("border-style")) {
            st.borderStyle = BorderStyleOf(value, st.borderStyle);
            if (st.borderStyle != 0 && st.borderWidth == 0)
                st.borderWidth = 1;
        } else if (prop == QLatin1String("margin")) {
            st.cellPadding = ToPixels(value, st.cellPadding, false);
        } else if (prop == QLatin1String("padding")) {
            st.cellSpacing = ToPixels(value, st.cellSpacing, false);
        }
    }
}

int CPPHtmlDrawer::ToPixels(const QString& textIn, int current, bool htmlSizes) const
{
    const QString text = textIn.trimmed();
    if (text.isEmpty())
        return current;
    if (text.endsWith(QLatin1Char('%')))
        return ClampInt(MulDiv(current, LeadingInteger(text.left(text.size() - 1)), 100), -kMaxMarkupLength, kMaxMarkupLength);
    QString rest = text;
    bool negative = false;
    if (rest.startsWith(QLatin1Char('+')) || rest.startsWith(QLatin1Char('-'))) {
        negative = rest.startsWith(QLatin1Char('-'));
        rest = rest.mid(1);
    }
    const qint64 n = LeadingInteger(rest);
    qint64 result;
    const QString unit = rest.size() >= 2 ? rest.right(2) : QString();
    const qint64 d = m_dpi;
    if (unit == QLatin1String("px"))
        result = n;
    else if (unit == QLatin1String("ex"))
        result = n * m_tmHeight; // the extent of "x" is one text line high
    else if (unit == QLatin1String("em"))
        result = n * m_tmHeight;
    else if (unit == QLatin1String("in"))
        result = n * d;
    else if (unit == QLatin1String("cm"))
        result = qint64(double(n * d) / 2.54);
    else if (unit == QLatin1String("mm"))
        result = qint64(double(n * d) / 25.4);
    else if (unit == QLatin1String("pt"))
        result = n * d / 72;
    else if (unit == QLatin1String("pc"))
        result = n * d / 6;
    else {
        qint64 v = CIntegerLiteral(rest);
        if (negative)
            v = -v;
        if (htmlSizes && v >= 1 && v <= 7)
            v = HtmlSize(int(v));
        result = v;
    }
    return ClampInt(result, -kMaxMarkupLength, kMaxMarkupLength);
}

COLORREF CPPHtmlDrawer::ColorByName(const QString& name, COLORREF fallback) const
{
    if (!m_colorsEnabled)
        return m_disabledColor;
    const auto it = m_colours.find(name);
    return it == m_colours.end() ? fallback : it->second;
}

COLORREF CPPHtmlDrawer::ParseColorValue(const QString& text, COLORREF fallback) const
{
    if (text.isEmpty())
        return fallback;
    if (text.at(0) == QLatin1Char('#')) {
        if (text.size() != 7)
            return fallback;
        // Exactly six hexadecimal digits: no sign, blank or "0x" among them.
        uint v = 0;
        for (int i = 1; i < 7; ++i) {
            const int digit = DigitValue(text.at(i), 16);
            if (digit < 0)
                return fallback;
            v = v * 16 + uint(digit);
        }
        return MakeRgb(int((v >> 16) & 0xFF), int((v >> 8) & 0xFF), int(v & 0xFF));
    }
    if (text.at(0).unicode() >= '0' && text.at(0).unicode() <= '9')
        return COLORREF(CIntegerLiteral(text)) & 0xFFFFFFFFu;
    return ColorByName(text, fallback);
}

// ---------------------------------------------------------------------------------------------
// Device-context side

QFont CPPHtmlDrawer::TextFont(int dpi) const
{
    const TooltipTextFont textFont = m_fontSource ? m_fontSource() : DefaultTextFont();
    QFont f(textFont.face);
    f.setPixelSize(std::max(1, MulDiv(std::clamp(textFont.pointSize, 1, 500) * 10, dpi, 720)));
    f.setWeight(textFont.bold ? QFont::Bold : QFont::Normal);
    f.setItalic(false);
    f.setUnderline(false);
    f.setStrikeOut(false);
    f.setKerning(false);
    return f;
}

void CPPHtmlDrawer::ApplyStateToDC()
{
    m_dcBkMode = m_state.bkMode;
    m_dcTextColor = m_state.textColor;
    m_dcBkColor = m_state.bkColor;
}

int CPPHtmlDrawer::Extent(const QString& text) const
{
    if (text.isEmpty() || !m_metrics)
        return 0;
    return m_metrics->horizontalAdvance(text) + JustExtraBefore(text, int(text.size()));
}

// Extra justification pixels given to the spaces of text before index.
int CPPHtmlDrawer::JustExtraBefore(const QString& text, int index) const
{
    if (m_justBreaks <= 0 || m_justExtra == 0)
        return 0;
    const int per = m_justExtra / m_justBreaks;
    const int rem = m_justExtra % m_justBreaks;
    int extra = 0, k = 0;
    for (int i = 0; i < index && i < text.size(); ++i)
        if (text.at(i) == QLatin1Char(' ')) {
            extra += per + (k < rem ? 1 : (k < -rem ? -1 : 0));
            ++k;
        }
    return extra;
}

void CPPHtmlDrawer::TextOut(int x, int y, const QString& text)
{
    if (!m_painter || text.isEmpty())
        return;
    QPainter& p = *m_painter;
    if (m_dcBkMode == 2)
        p.fillRect(QRect(x, y, Extent(text), m_tmHeight), ToQColor(m_dcBkColor));
    p.setPen(ToQColor(m_dcTextColor));
    const int baseline = y + m_tmAscent;
    if (m_justBreaks <= 0 || m_justExtra == 0 || !text.contains(QLatin1Char(' '))) {
        p.drawText(QPoint(x, baseline), text);
        return;
    }
    // Justified: each word at its stretched position.
    int i = 0;
    const int n = int(text.size());
    while (i < n) {
        while (i < n && text.at(i) == QLatin1Char(' '))
            ++i;
        int j = i;
        while (j < n && text.at(j) != QLatin1Char(' '))
            ++j;
        if (j > i)
            p.drawText(QPoint(x + m_metrics->horizontalAdvance(text.left(i)) + JustExtraBefore(text, i), baseline),
                       text.mid(i, j - i));
        i = j;
    }
}

void CPPHtmlDrawer::AddHotArea(int left, int top, int right, int bottom)
{
    m_hotAreas.push_back(HtmlHotArea{left, top, right, bottom, m_state.linkKind, m_linkCounter, m_state.linkTarget});
}

// ---------------------------------------------------------------------------------------------
// Passes

QSize CPPHtmlDrawer::MeasureMarkup(const QString& markup, int dpi)
{
    m_painter = nullptr;
    m_dpi = dpi > 0 ? dpi : 96;
    SetJustification(0, 0);
    m_text = ExpandEntities(markup.left(kMaxMarkupLength), m_newlineAsBreak);
    if (m_text.isEmpty())
        return QSize(0, 0);
    m_pass = 1;
    m_tables.clear();
    QSize size = RenderMarkup(Rect{0, 0, m_maxWidth, 0});
    if (size.width() == 0 && size.height() == 0) {
        m_text.clear();
        return QSize(0, 0);
    }
    if (m_maxWidth != 0 && size.width() > m_maxWidth)
        size.setWidth(m_maxWidth);
    return QSize(size.width() + 1, size.height() + 1);
}

QSize CPPHtmlDrawer::DrawMarkup(QPainter& painter, const QRect& rect)
{
    if (m_text.isEmpty())
        return QSize(0, 0);
    painter.save();
    m_painter = &painter;
    m_pass = 0;
    const QSize size = RenderMarkup(Rect{rect.left(), rect.top(), rect.left() + rect.width(), rect.top() + rect.height()});
    m_painter = nullptr;
    m_pass = 1;
    painter.restore();
    return size;
}

QSize CPPHtmlDrawer::RenderMarkup(const Rect& rect)
{
    if (m_pass == 1) {
        m_hotAreas.clear();
        m_lines.clear();
        m_animations.clear();
        m_breaks.clear();
    }
    m_breakCursor = 0;
    m_lineIndex = 0;
    m_tableIndex = -1;
    m_tableDepth = 0;
    m_linkCounter = -1;
    m_animationIndex = -1;
    m_stack.clear();
    ResetState();
    ApplyNamedRule(QStringLiteral("body"), m_state);
    m_font = TextFont(m_dpi);
    m_metrics.emplace(m_font);
    m_tmHeight = m_metrics->height();
    m_tmAscent = m_metrics->ascent();
    if (m_painter)
        m_painter->setFont(m_font);
    ApplyStateToDC();
    const QSize size = RenderBlocks(m_text, rect);
    if (m_pass == 1 && m_lines.size() > size_t(m_lineIndex))
        m_lines.resize(size_t(m_lineIndex)); // the last line start that no line followed
    m_stack.clear();
    SetJustification(0, 0);
    return size;
}

// Paragraphs and the tables between them, one below the other.
QSize CPPHtmlDrawer::RenderBlocks(const QString& text, Rect rect)
{
    static const QString tableTag = QStringLiteral("<table");
    int width = 0, height = 0;
    int pos = 0;
    const int n = int(text.size());
    while (true) {
        // Too deeply nested, a table's text stays in the paragraph, where its tags are ignored.
        const int table = m_tableDepth < kMaxTableDepth ? FindTag(text, tableTag, pos) : -1;
        const QString paragraph = text.mid(pos, (table < 0 ? n : table) - pos);
        const QSize ps = RenderParagraph(paragraph, rect);
        width = std::max(width, ps.width());
        height = AddExtent(height, ps.height());
        rect.top = AddExtent(rect.top, ps.height());
        if (table < 0)
            break;
        const int end = FindTableEnd(text, table);
        const QSize ts = RenderTable(text.mid(table, end - table), rect);
        width = std::max(width, ts.width());
        height = AddExtent(height, ts.height());
        rect.top = AddExtent(rect.top, ts.height());
        if (end >= n)
            break;
        pos = end;
    }
    return QSize(width, height);
}

QSize CPPHtmlDrawer::RenderParagraph(const QString& text, const Rect& rect)
{
    const QString body = QStringLiteral("<body>") + text + QStringLiteral("</body>");
    m_para = rect;
    const int paragraphWidth = rect.right - rect.left;
    m_y = rect.top;
    const int firstLine = m_lineIndex;
    m_resultWidth = 0;
    m_x = StartLine(rect.left);
    int pos = 0;
    const int n = int(body.size());
    while (pos < n) {
        const RunAndTag rt = NextRunAndTag(body, pos);
        pos = rt.pos;
        if (!rt.run.isEmpty()) {
            QString run = rt.run;
            switch (m_state.textTransform) {
            case 1: run = run.toUpper(); break;
            case 2: run = run.toLower(); break;
            case 3:
                run = run.toLower();
                for (int i = 0; i < run.size(); ++i)
                    if ((i == 0 || run.at(i - 1) == QLatin1Char(' ')) && run.at(i).unicode() >= 'a' && run.at(i).unicode() <= 'z')
                        run[i] = QChar(run.at(i).unicode() - 'a' + 'A');
                break;
            default: break;
            }
            RenderRun(run, paragraphWidth);
        }
        if (!rt.tag.isEmpty())
            HandleTag(rt.tag);
    }
    if (m_x != m_lineStartX) {
        m_line.justify = 0;
        EndLine(rect.left, 1);
    }
    SetJustification(0, 0);
    const int height = m_y - rect.top;
    int width = m_resultWidth;
    for (int i = firstLine; i < m_lineIndex && i < int(m_lines.size()); ++i)
        if (m_lines[size_t(i)].percent)
            width = std::max(width, AddExtent(m_lines[size_t(i)].width, MulDiv(m_lines[size_t(i)].percent, width, 100)));
    return QSize(width, height);
}

// Number of characters of run from start that fit into width (the longest prefix that is not
// wider); all of them when the rest fits. A probe grows until it no longer fits and is then
// halved, so that about one line of text is measured however long the run is.
int CPPHtmlDrawer::FittingPrefix(const QString& run, int start, int width) const
{
    const int n = int(run.size()) - start;
    if (width < 0 || n <= 0)
        return 0;
    int lo = 0, hi = 64;
    while (true) {
        if (hi >= n) {
            if (Extent(run.mid(start, n)) <= width)
                return n;
            hi = n;
            break;
        }
        if (Extent(run.mid(start, hi)) > width)
            break;
        lo = hi;
        hi *= 2;
    }
    while (hi - lo > 1) {
        const int mid = lo + (hi - lo) / 2;
        if (Extent(run.mid(start, mid)) <= width)
            lo = mid;
        else
            hi = mid;
    }
    return lo;
}

void CPPHtmlDrawer::RenderRun(const QString& run, int paragraphWidth)
{
    // The run is walked by position: each line takes a piece, the rest stays in place.
    const int n = int(run.size());
    int start = 0;
    while (start < n) {
        SetJustification(0, 0);
        const int ty = PlaceText(m_y, m_tmHeight);
        int pieceLength = -1, restStart = -1;
        if (m_pass == 1) {
            const int available = m_para.right - m_x;
            if (m_maxWidth != 0 && paragraphWidth != 0)
                WrapRun(run, start, available, &pieceLength, &restStart);
            m_breaks.push_back(pieceLength);
            m_breaks.push_back(restStart);
        } else if (m_breakCursor + 1 < m_breaks.size()) {
            pieceLength = m_breaks[m_breakCursor];
            restStart = m_breaks[m_breakCursor + 1];
            m_breakCursor += 2;
        }
        QString piece;
        if (pieceLength < 0) {
            piece = run.mid(start);
            start = n;
        } else {
            piece = run.mid(start, pieceLength);
            start = std::min(n, start + restStart);
        }
        int cx = Extent(piece);
        if (m_pass == 1) {
            m_line.align = m_state.hAlign;
            m_line.breaks += CountSpaces(piece);
        } else if (cx != 0) {
            cx = DrawPiece(piece, cx, ty);
        }
        m_x = AddExtent(m_x, cx);
        if (start < n) {
            m_line.justify = 1;
            EndLine(m_para.left, 1);
        }
    }
}

// Splits the run from start when it does not fit: the piece is the next *pieceLength
// characters, the rest starts *restStart characters after start; both stay -1 when the rest
// fits. Breaks after the last break character that fits; on an empty line a word is cut by
// characters (at least one); otherwise the whole rest goes to the next line.
void CPPHtmlDrawer::WrapRun(const QString& run, int start, int available, int* pieceLength, int* restStart)
{
    static const QString breakChars = QStringLiteral(" -.,!:;)}]?");
    const int n = int(run.size()) - start;
    const int fit = FittingPrefix(run, start, available);
    if (fit >= n && available >= 0)
        return;
    if (available >= 0) {
        // The text before a break character fits when the character lies within the fitting prefix.
        int lastFit = -1;
        for (int i = std::min(fit, n - 1); i >= 0 && lastFit < 0; --i)
            if (breakChars.contains(run.at(start + i)))
                lastFit = i;
        if (lastFit >= 0) {
            int pe = lastFit + 1;
            while (pe > 0 && run.at(start + pe - 1).isSpace())
                --pe;
            int rs = lastFit + 1;
            while (rs < n && run.at(start + rs).isSpace())
                ++rs;
            *pieceLength = pe;
            *restStart = rs;
            return;
        }
    }
    if (m_x == m_lineStartX) {
        *pieceLength = *restStart = std::max(1, fit);
        return;
    }
    *pieceLength = 0;
    *restStart = 0;
}

int CPPHtmlDrawer::DrawPiece(QString piece, int cx, int ty)
{
    if (cx == m_remainWidth && piece.endsWith(QLatin1Char(' '))) {
        const QString trimmed = TrimRight(piece);
        const int w = Extent(trimmed);
        m_remainBreaks = CountSpaces(trimmed);
        m_remainWidth -= cx - w;
        cx = w;
        piece = trimmed;
    }
    if (m_line.align == 3 && m_line.justify)
        SetJustification((m_para.right - m_x) - m_remainWidth, m_remainBreaks);
    m_remainWidth -= cx;
    const int width = Extent(piece);
    if (m_state.linkKind != 0)
        AddHotArea(m_x, ty, m_x + width, ty + m_tmHeight);
    TextOut(m_x, ty, piece);
    if (m_state.overline && m_painter)
        m_drawManager.PaintLine(*m_painter, m_x, ty, m_x + width, ty, m_state.textColor, CPPDrawManager::kLineSolid,
                                m_state.weight >= 700 ? 2 : 1);
    m_remainBreaks -= CountSpaces(piece);
    return width;
}

int CPPHtmlDrawer::StartLine(int left)
{
    if (m_pass == 1) {
        m_line = HtmlLine{};
        m_line.align = m_state.hAlign;
        if (m_lines.size() <= size_t(m_lineIndex))
            m_lines.resize(size_t(m_lineIndex) + 1);
        m_lineStartX = left + m_state.indent;
        return m_lineStartX;
    }
    m_line = (m_lineIndex >= 0 && size_t(m_lineIndex) < m_lines.size()) ? m_lines[size_t(m_lineIndex)] : HtmlLine{};
    const int available = m_para.right - left;
    m_remainWidth = m_line.width;
    m_remainBreaks = m_line.breaks;
    int width = m_line.width;
    if (m_line.percent)
        width = AddExtent(width, MulDiv(available, m_line.percent, 100));
    if (m_line.align == 3 && m_line.justify)
        SetJustification(available - width, m_line.breaks);
    else
        SetJustification(0, 0);
    int x = left + m_state.indent;
    if (m_line.align == 1)
        x += (available - width) / 2;
    else if (m_line.align == 2)
        x += available - width;
    m_lineStartX = x;
    return x;
}

void CPPHtmlDrawer::EndLine(int left, int count)
{
    if (m_pass == 1) {
        if (m_line.height == 0)
            m_line.height = m_tmHeight;
        m_resultWidth = std::max(m_resultWidth, m_x - left);
        m_line.width = m_x - left;
        m_line.height = AddExtent(m_line.height, m_line.descent);
        if (size_t(m_lineIndex) < m_lines.size())
            m_lines[size_t(m_lineIndex)] = m_line;
    }
    ++m_lineIndex;
    m_y = AddExtent(m_y, int64_t(m_line.height) * std::max(count, 1));
    m_x = StartLine(left);
}

int CPPHtmlDrawer::PlaceText(int y, int textHeight)
{
    if (m_pass == 1) {
        m_line.height = std::max(m_line.height, m_tmAscent);
        m_line.descent = std::max(m_line.descent, textHeight - m_tmAscent);
        return y;
    }
    switch (m_state.vAlign) {
    case 0: return y;
    case 1: return y + (m_line.height - m_tmHeight) / 2;
    case 2: return y + m_line.height - m_tmAscent;
    default: return y + m_line.height - m_tmAscent - m_line.descent;
    }
}

int CPPHtmlDrawer::PlaceImage(int y, int imageHeight)
{
    if (m_pass == 1) {
        m_line.height = std::max(m_line.height, imageHeight);
        return y;
    }
    switch (m_state.vAlign) {
    case 0: return y;
    case 1: return y + (m_line.height - imageHeight) / 2;
    case 2: return y + m_line.height - imageHeight;
    default: return y + m_line.height - m_line.descent - imageHeight;
    }
}

// ---------------------------------------------------------------------------------------------
// Tags

void CPPHtmlDrawer::HandleTag(const QString& tag)
{
    QString name, attributes;
    SplitTag(tag, &name, &attributes);
    const bool closing = name.startsWith(QLatin1Char('/'));
    if (closing)
        name = name.mid(1);
    const auto it = m_tags.find(name);
    if (it == m_tags.end())
        return;
    const int id = it->second.first;
    const QString& pairing = it->second.second;
    if (!pairing.isEmpty()) {
        m_state.name = pairing;
        if (!closing) {
            PushState();
            ApplyTagEffect(id, name, attributes);
        } else {
            PopState();
        }
        ApplyStateToDC();
        m_state.name.clear();
        return;
    }
    switch (id) {
    case kTagBr: DoBreak(attributes); break;
    case kTagTab: DoTab(attributes); break;
    case kTagHr: DoRule(attributes); break;
    case kTagBmp:
    case kTagIcon:
    case kTagIlst: DoImage(id, attributes); break;
    case kTagString: DoString(attributes); break;
    default: break;
    }
}

void CPPHtmlDrawer::ApplyTagEffect(int id, const QString& name, const QString& attributes)
{
    HtmlState& st = m_state;
    QString an, av;
    int pos = 0;
    switch (id) {
    case kTagBold: st.weight = std::min(st.weight * 2, 900); break;
    case kTagIndent:
        st.indent = 10;
        while (NextAttribute(attributes, &pos, &an, &av))
            if (an == QLatin1String("size"))
                st.indent = ToPixels(av, 10, true);
        break;
    case kTagItalic: st.italic = !st.italic; break;
    case kTagUnderline: st.underline = !st.underline; break;
    case kTagStrike: st.strikeOut = !st.strikeOut; break;
    case kTagFont:
        while (NextAttribute(attributes, &pos, &an, &av)) {
            if (an == QLatin1String("face")) {
                st.faceName = TextFont(m_dpi).family();
            } else if (an == QLatin1String("size")) {
                st.height = ToPixels(av, st.height, true);
            } else if (an == QLatin1String("color")) {
                st.textColor = m_colorsEnabled ? ParseColorValue(av, st.textColor) : m_disabledColor;
            } else if (an == QLatin1String("style")) {
                bool flag = true;
                for (QChar c : av) {
                    switch (c.unicode()) {
                    case '-': flag = false; continue;
                    case '+': flag = true; continue;
                    case 'b': st.weight = flag ? 700 : 400; break;
                    case 'i': st.italic = flag; break;
                    case 'u': st.underline = flag; break;
                    case 's': st.strikeOut = flag; break;
                    case 'o': st.overline = flag; break;
                    default: continue;
                    }
                    flag = true;
                }
            } else if (an == QLatin1String("weight")) {
                ApplyDeclarations(QStringLiteral("font-weight:") + av, st);
            } else if (an == QLatin1String("bkgnd")) {
                if (av.isEmpty() || av == QLatin1String("transparent") || !m_colorsEnabled) {
                    st.bkMode = 1;
                } else {
                    st.bkMode = 2;
                    st.bkColor = ParseColorValue(av, st.bkColor);
                }
            }
        }
        break;
    case kTagLeft: st.hAlign = 0; break;
    case kTagCenter: st.hAlign = 1; break;
    case kTagRight: st.hAlign = 2; break;
    case kTagJustify: st.hAlign = 3; break;
    case kTagBaseline: st.vAlign = 3; break;
    case kTagTop: st.vAlign = 0; break;
    case kTagVCenter: st.vAlign = 1; break;
    case kTagBottom: st.vAlign = 2; break;
    case kTagStyled: ApplyNamedRule(name, st); break;
    case kTagSpan:
        while (NextAttribute(attributes, &pos, &an, &av))
            if (an == QLatin1String("class"))
                ApplyNamedRule(QStringLiteral(".") + av, st);
        break;
    case kTagLink:
        st.linkKind = 2;
        st.linkTarget.clear();
        while (NextAttribute(attributes, &pos, &an, &av)) {
            if (an == QLatin1String("href")) {
                st.linkKind = 1;
                st.linkTarget = av;
            } else if (an == QLatin1String("msg")) {
                st.linkKind = 2;
                st.linkTarget = av;
            }
        }
        ++m_linkCounter;
        ApplyNamedRule(m_linkCounter == m_hotLink ? QStringLiteral("a:hover") : QStringLiteral("a:link"), st);
        break;
    default: break;
    }
}

static int CountOf(const CPPHtmlDrawer& d, const QString& attributes)
{
    if (attributes.isEmpty())
        return 1;
    return std::clamp(d.ToPixels(attributes.mid(1), 1, false), 0, kMaxMarkupCount);
}

void CPPHtmlDrawer::DoBreak(const QString& attributes)
{
    m_line.justify = 0;
    EndLine(m_para.left, CountOf(*this, attributes));
}

void CPPHtmlDrawer::DoTab(const QString& attributes)
{
    int n = CountOf(*this, attributes);
    const int r = (m_x - m_para.left) % m_tabWidth;
    if (r != 0) {
        m_x = AddExtent(m_x, m_tabWidth - (r < 0 ? r + m_tabWidth : r));
        n = std::max(0, n - 1);
    }
    m_x = AddExtent(m_x, int64_t(n) * m_tabWidth);
}

void CPPHtmlDrawer::DoRule(const QString& attributes)
{
    HtmlState rule = m_state;
    rule.borderWidth = 1;
    ApplyNamedRule(QStringLiteral("hr"), rule);
    int thickness = rule.borderWidth;
    COLORREF colour = rule.textColor;
    int width = 100;
    bool percent = true;
    QString an, av;
    int pos = 0;
    while (NextAttribute(attributes, &pos, &an, &av)) {
        if (an == QLatin1String("width")) {
            percent = av.trimmed().endsWith(QLatin1Char('%'));
            width = ToPixels(av, percent ? 100 : 0, false);
        } else if (an == QLatin1String("size")) {
            thickness = ToPixels(av, thickness, false);
        } else if (an == QLatin1String("color")) {
            colour = m_colorsEnabled ? ParseColorValue(av, colour) : m_disabledColor;
        }
    }
    thickness = std::clamp(thickness, 0, kMaxImageSide);
    width = std::clamp(width, 0, percent ? 10000 : kMaxMarkupLength);
    if (m_pass == 1) {
        int ruleWidth = width;
        if (percent) {
            m_line.percent = AddExtent(m_line.percent, width);
            ruleWidth = 1;
        }
        m_line.align = m_state.hAlign;
        m_line.height = std::max(m_line.height, thickness + 8);
        m_y = AddExtent(m_y, 2);
        m_x = AddExtent(m_x, ruleWidth);
        return;
    }
    const int length = percent ? std::max(0, MulDiv(m_para.right - m_para.left, width, 100)) : width;
    m_y = AddExtent(m_y, 2);
    if (m_painter) {
        const int mid = m_y + m_line.height / 2;
        m_drawManager.PaintLine(*m_painter, m_x, mid, m_x + length, mid, colour, CPPDrawManager::kLineSolid, thickness);
        const int mid2 = m_y + 1 + m_line.height / 2;
        m_drawManager.PaintLine(*m_painter, m_x, mid2, m_x + length, mid2, 0xFFFFFF, CPPDrawManager::kLineSolid, thickness);
    }
    m_x = AddExtent(m_x, length);
}

struct CPPHtmlDrawer::ImageSpec {
    int index = 0, idres = 0, iddll = 0, handle = 0, cx = 0, cy = 0, width = 100, height = 100, speed = 0, style = 0,
        hotstyle = 0;
    bool hasIdres = false, hasIddll = false, hasHandle = false, hasCx = false, hasCy = false;
    bool mask = false, widthPercent = true, heightPercent = true;
    COLORREF maskColour = MakeRgb(255, 0, 255);
    QString file, srcdll;
};

void CPPHtmlDrawer::DoImage(int id, const QString& attributes)
{
    ImageSpec picture;
    QString an, av;
    int pos = 0;
    const int shadowFlag = m_gradientShadow ? CPPDrawManager::kStyleBlurShadow : CPPDrawManager::kStyleShadow;
    auto styleOf = [&](const QString& letters) {
        int s = 0;
        for (QChar c : letters) {
            if (c == QLatin1Char('g'))
                s |= CPPDrawManager::kStyleGrey;
            else if (c == QLatin1Char('d'))
                s |= CPPDrawManager::kStyleDarker;
            else if (c == QLatin1Char('l'))
                s |= CPPDrawManager::kStyleLighter;
            else if (c == QLatin1Char('s') && (m_shadowOffsetX != 0 || m_shadowOffsetY != 0))
                s |= shadowFlag;
        }
        return s;
    };
    while (NextAttribute(attributes, &pos, &an, &av)) {
        const int number = ToPixels(av, 0, false);
        if (an == QLatin1String("index")) {
            picture.index = number;
        } else if (an == QLatin1String("idres")) {
            picture.idres = number;
            picture.hasIdres = true;
        } else if (an == QLatin1String("iddll")) {
            picture.iddll = number;
            picture.hasIddll = true;
        } else if (an == QLatin1String("srcdll")) {
            picture.srcdll = av;
        } else if (an == QLatin1String("handle")) {
            picture.handle = number;
            picture.hasHandle = true;
        } else if (an == QLatin1String("file")) {
            picture.file = av;
        } else if (an == QLatin1String("cx")) {
            picture.cx = number;
            picture.hasCx = true;
        } else if (an == QLatin1String("cy")) {
            picture.cy = number;
            picture.hasCy = true;
        } else if (an == QLatin1String("width") || an == QLatin1String("height")) {
            const bool pct = av.trimmed().endsWith(QLatin1Char('%'));
            const int v = ToPixels(av, pct ? 100 : 0, false);
            if (an == QLatin1String("width")) {
                picture.width = v;
                picture.widthPercent = pct;
            } else {
                picture.height = v;
                picture.heightPercent = pct;
            }
        } else if (an == QLatin1String("speed")) {
            picture.speed = number;
        } else if (an == QLatin1String("mask")) {
            picture.mask = true;
            picture.maskColour = ParseColorValue(av, picture.maskColour);
        } else if (an == QLatin1String("style")) {
            picture.style = styleOf(av);
        } else if (an == QLatin1String("hotstyle")) {
            picture.hotstyle = styleOf(av);
        }
    }
    auto scaled = [](int natural, int value, bool pct) {
        return std::clamp(pct ? MulDiv(natural, value, 100) : value, 0, kMaxImageSide);
    };
    // Images in other modules (iddll, srcdll) and raw handles are never loaded: they count as
    // missing, like an image that cannot be found.
    auto loadBitmap = [&]() -> QImage {
        if (picture.hasIdres)
            return m_resources->Bitmap(picture.idres);
        if (!picture.file.isEmpty())
            return ReadImageFile(picture.file, "BMP");
        return QImage();
    };
    CPPDrawManager& dm = m_drawManager;
    const bool maskOn = picture.mask;
    const COLORREF maskColour = picture.maskColour;
    const int sdx = m_shadowOffsetX, sdy = m_shadowOffsetY, ssx = m_shadowSoftX, ssy = m_shadowSoftY;
    const COLORREF shadowColour = m_colorsEnabled ? m_shadowColor : m_disabledColor;

    if (id == kTagBmp) {
        const QImage bmp = loadBitmap();
        if (bmp.isNull())
            return;
        const int w = scaled(bmp.width(), picture.width, picture.widthPercent);
        const int h = scaled(bmp.height(), picture.height, picture.heightPercent);
        PlaceImageSlot(w, h, picture, [&](int x, int y, int style, bool shadow) {
            dm.PaintBitmap(*m_painter, x, y, w, h, bmp, maskOn, maskColour, style, shadow, sdx, sdy, ssx, ssy, shadowColour);
        });
    } else if (id == kTagIcon) {
        const int rw = scaled(32, picture.width, picture.widthPercent);
        const int rh = scaled(32, picture.height, picture.heightPercent);
        QImage icon;
        if (picture.hasIdres)
            icon = m_resources->Icon(picture.idres, QSize(rw, rh));
        else if (!picture.file.isEmpty())
            icon = ReadImageFile(picture.file, "ICO");
        if (icon.isNull() || rw <= 0 || rh <= 0)
            return;
        if (icon.size() != QSize(rw, rh))
            icon = CPPDrawManager::ResizeIcon(icon, rw, rh);
        const int w = icon.width(), h = icon.height();
        PlaceImageSlot(w, h, picture, [&](int x, int y, int style, bool shadow) {
            dm.PaintIcon(*m_painter, x, y, w, h, icon, style, shadow, sdx, sdy, ssx, ssy, shadowColour);
        });
    } else {
        const bool hasSource = picture.hasIdres || !picture.file.isEmpty() || picture.hasIddll || picture.hasHandle;
        if (hasSource) {
            const QImage strip = loadBitmap();
            if (strip.isNull())
                return;
            int cx = picture.cx, cy = picture.cy;
            if (picture.hasCx) {
                if (!picture.hasCy)
                    cy = cx;
            } else {
                if (!picture.hasCy)
                    cy = std::min(strip.width(), strip.height());
                cx = cy;
            }
            if (cx <= 0 || cy <= 0)
                return;
            const int columns = strip.width() / cx, rows = strip.height() / cy;
            const int w = scaled(cx, picture.width, picture.widthPercent);
            const int h = scaled(cy, picture.height, picture.heightPercent);
            int index = picture.index;
            if (picture.speed != 0) {
                if (m_pass == 1) {
                    m_animations.push_back(HtmlAnimation{picture.index, columns * rows, 0, picture.speed});
                } else {
                    ++m_animationIndex;
                    if (m_animationIndex >= 0 && size_t(m_animationIndex) < m_animations.size())
                        index = m_animations[size_t(m_animationIndex)].frame;
                }
            }
            PlaceImageSlot(w, h, picture, [&](int x, int y, int style, bool shadow) {
                if (columns > 0 && rows > 0 && index >= 0 && index < columns * rows)
                    dm.PaintStripCell(*m_painter, x, y, w, h, strip, index, cx, cy, maskOn, maskColour, style, shadow, sdx,
                                      sdy, ssx, ssy, shadowColour);
            });
        } else {
            if (picture.index < 0 || size_t(picture.index) >= m_imageList.size())
                return;
            const QImage icon = m_imageList[size_t(picture.index)];
            const QSize natural = m_imageListSize.isValid() ? m_imageListSize : icon.size();
            const int w = scaled(natural.width(), picture.width, picture.widthPercent);
            const int h = scaled(natural.height(), picture.height, picture.heightPercent);
            PlaceImageSlot(w, h, picture, [&](int x, int y, int style, bool shadow) {
                dm.PaintIcon(*m_painter, x, y, w, h, icon, style, shadow, sdx, sdy, ssx, ssy, shadowColour);
            });
        }
    }
}

QImage CPPHtmlDrawer::ReadImageFile(const QString& path, const char* format)
{
    return ReadPictureFile(path, format);
}

void CPPHtmlDrawer::PlaceImageSlot(int w, int h, const ImageSpec& picture,
                                   const std::function<void(int x, int y, int style, bool shadow)>& paint)
{
    const int shadowBits = CPPDrawManager::kStyleShadow | CPPDrawManager::kStyleBlurShadow;
    const bool castsShadow = ((picture.style | picture.hotstyle) & shadowBits) != 0;
    const int slotW = w + (castsShadow ? m_shadowOffsetX : 0);
    const int slotH = h + (castsShadow ? m_shadowOffsetY : 0);
    bool wrap = false;
    if (m_pass == 1) {
        wrap = m_maxWidth != 0 && m_para.right - m_para.left != 0 && slotW > m_para.right - m_x;
        m_breaks.push_back(wrap ? 1 : 0);
    } else if (m_breakCursor < m_breaks.size()) {
        wrap = m_breaks[m_breakCursor++] != 0;
    }
    if (wrap) {
        m_line.justify = 1;
        EndLine(m_para.left, 1);
    }
    m_remainWidth -= slotW;
    if (m_pass == 1)
        m_line.align = m_state.hAlign;
    const int iy = PlaceImage(m_y, h);
    if (m_pass == 0 && w != 0 && h != 0 && m_painter) {
        if (m_state.linkKind != 0)
            AddHotArea(m_x, iy, m_x + slotW, iy + slotH);
        int style = (m_state.linkKind != 0 && m_linkCounter == m_hotLink) ? picture.hotstyle : picture.style;
        if (!m_colorsEnabled)
            style = (style & shadowBits) | CPPDrawManager::kStyleOneColour;
        paint(m_x, iy, style, (style & shadowBits) != 0);
    }
    m_x = AddExtent(m_x, slotW);
}

void CPPHtmlDrawer::DoString(const QString& attributes)
{
    QString an, av;
    int pos = 0, id = 0;
    while (NextAttribute(attributes, &pos, &an, &av))
        if (an == QLatin1String("idres") || an == QLatin1String("iddll"))
            id = ToPixels(av, 0, false);
    const QString text = m_resources->String(id);
    if (text.isEmpty())
        return;
    SetJustification(0, 0);
    const int cx = Extent(text);
    const int ty = PlaceText(m_y, m_tmHeight);
    if (m_pass == 0) {
        if (m_state.linkKind != 0)
            AddHotArea(m_x, ty, m_x + cx, ty + m_tmHeight);
        TextOut(m_x, ty, text);
    }
    m_x = AddExtent(m_x, cx);
}

// ---------------------------------------------------------------------------------------------
// Links and animation

int CPPHtmlDrawer::FindHotArea(const QPoint& p) const
{
    for (size_t i = 0; i < m_hotAreas.size(); ++i) {
        const HtmlHotArea& a = m_hotAreas[i];
        if (p.x() >= a.left && p.x() <= a.right && p.y() >= a.top && p.y() <= a.bottom)
            return int(i);
    }
    return -1;
}

bool CPPHtmlDrawer::TrackHotArea(const QPoint& point)
{
    const int index = FindHotArea(point);
    if (index < 0) {
        if (m_hotLink != -2) {
            m_hotLink = -2;
            if (m_hotNotify)
                m_hotNotify(-2);
        }
        return false;
    }
    const HtmlHotArea& a = m_hotAreas[size_t(index)];
    if (a.ordinal != m_hotLink) {
        m_hotLink = a.ordinal;
        if (m_hotNotify)
            m_hotNotify(m_hotLink);
    }
    return !a.linkTarget.isEmpty();
}

void CPPHtmlDrawer::ActivateHotArea(int index, qintptr param)
{
    if (index < 0 || size_t(index) >= m_hotAreas.size())
        return;
    const HtmlHotArea a = m_hotAreas[size_t(index)];
    if (a.linkTarget.isEmpty())
        return;
    if (a.linkKind == 1) {
        OpenLinkTarget(a.linkTarget);
    } else if (a.linkKind == 2) {
        m_lastLinkParam = param;
        if (m_linkHandler)
            m_linkHandler(a.linkTarget, param);
    }
}

void CPPHtmlDrawer::OpenLinkTarget(const QString& target)
{
    // Only web addresses are opened, by the desktop; nothing from the markup reaches a command line.
    const QUrl url(target.trimmed(), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")) || url.host().isEmpty())
        return;
    if (m_urlOpener)
        m_urlOpener(url);
}

bool CPPHtmlDrawer::StepAnimations()
{
    bool changed = false;
    for (HtmlAnimation& a : m_animations) {
        if (a.count <= 0)
            continue;
        if (++a.tick >= a.speed) {
            a.tick = 0;
            a.frame = (a.frame + 1) % a.count;
            changed = true;
        }
    }
    return changed;
}
