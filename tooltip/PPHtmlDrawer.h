// Renderer of the tooltip markup: a small HTML-like language with style sheets, images, links
// and tables. A text is handled in two passes by the same code: MeasureMarkup computes the size
// and records the line layout, DrawMarkup paints into a rectangle of that size using the
// recorded lines, so what is measured is what is painted.
//
// All glyphs are drawn in one text font (the editor font, or the one a TextFontSource gives);
// tags change colours, backgrounds, alignment, borders and links, not the glyphs.
#pragma once

#include "tooltip/HtmlState.h"
#include "tooltip/PPDrawManager.h"

#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QString>
#include <QUrl>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class QPainter;

// The face, size in points and weight of the font all tooltip text is drawn in.
struct TooltipTextFont {
    QString face;
    int pointSize = 11;
    bool bold = false;
};

// Images and strings the markup names by resource identifier (idres). The program hands one
// in; without it such references count as missing.
class TooltipResources {
public:
    virtual ~TooltipResources() = default;
    virtual QImage Bitmap(int id) const;
    virtual QImage Icon(int id, QSize size) const;
    virtual QString String(int id) const;
};

// The tooltip text of a command: the string resource's part after its first line break up to
// the next one; empty when missing or without a line break.
QString TooltipTextOfCommand(const TooltipResources& resources, int commandId);

class CPPHtmlDrawer {
public:
    CPPHtmlDrawer();
    virtual ~CPPHtmlDrawer() = default;

    // --- settings ---
    void SetMaxWidth(int width) { m_maxWidth = std::clamp(width, 0, kMaxMarkupLength); }
    int MaxWidth() const { return m_maxWidth; }
    void SetTabWidth(int width) { m_tabWidth = std::clamp(width, 1, kMaxMarkupLength); }
    void SetNewlineAsBreak(bool on) { m_newlineAsBreak = on; }
    void EnableColors(bool on) { m_colorsEnabled = on; }
    void SetDisabledColor(COLORREF c) { m_disabledColor = c; }
    COLORREF DisabledColor() const { return m_disabledColor; }
    using TextFontSource = std::function<TooltipTextFont()>;
    void SetTextFontSource(TextFontSource source) { m_fontSource = std::move(source); }
    void SetResources(std::shared_ptr<const TooltipResources> resources);
    // Icons for "ilst" tags without a source of their own.
    void SetImageList(std::vector<QImage> icons, QSize iconSize);
    void SetShadow(int offsetX, int offsetY, int softX, int softY, int darkness, bool gradient);
    // Called with the new ordinal (-2: none) whenever the link under the mouse changes.
    void SetHotLinkNotify(std::function<void(int ordinal)> notify) { m_hotNotify = std::move(notify); }
    // Receives clicks on "msg" links: the target and the caller's parameter.
    void SetLinkHandler(std::function<void(const QString& target, qintptr param)> handler) { m_linkHandler = std::move(handler); }
    // Opens http/https link targets; the desktop's browser by default.
    void SetUrlOpener(std::function<bool(const QUrl&)> opener) { m_urlOpener = std::move(opener); }

    // --- style sheets ---
    // Replaces the rule table; an empty text loads the built-in sheet.
    void ParseStyleSheet(const QString& text = QString());
    void StoreRule(const QString& selector, const QString& declarations);
    QString FindRule(const QString& selector) const;
    void ApplyNamedRule(const QString& selector, HtmlState& state);
    void ApplyDeclarations(const QString& declarations, HtmlState& state);
    static QString BuiltinStyleSheet();

    // --- values ---
    int ToPixels(const QString& text, int current, bool htmlSizes) const;
    COLORREF ColorByName(const QString& name, COLORREF fallback) const;
    COLORREF ParseColorValue(const QString& text, COLORREF fallback) const;

    // --- passes ---
    // Measures the markup for a device of the given resolution (dots per inch).
    QSize MeasureMarkup(const QString& markup, int dpi = 96);
    // Paints the last measured markup into the rectangle (its size should be the measured one).
    QSize DrawMarkup(QPainter& painter, const QRect& rect);

    // --- links and animation ---
    int FindHotArea(const QPoint& point) const;
    void ActivateHotArea(int index, qintptr param);
    // Follows the mouse over the link areas; true when the hand cursor is wanted.
    bool TrackHotArea(const QPoint& point);
    bool StepAnimations();
    int HotLink() const { return m_hotLink; }
    qintptr LastLinkParam() const { return m_lastLinkParam; }

    // --- state (also for the tooltip window and tests) ---
    void ResetState();
    void PushState();
    bool PopState();
    HtmlState& State() { return m_state; }
    const QString& Text() const { return m_text; }
    const std::vector<HtmlLine>& Lines() const { return m_lines; }
    const std::vector<HtmlHotArea>& HotAreas() const { return m_hotAreas; }
    const std::vector<HtmlAnimation>& Animations() const { return m_animations; }
    const std::vector<HtmlTableGrid>& Tables() const { return m_tables; }
    int TextHeight() const { return m_tmHeight; }
    // The text font for the device resolution.
    QFont TextFont(int dpi) const;
    CPPDrawManager& DrawManager() { return m_drawManager; }

private:
    struct ImageSpec;
    struct Rect {
        int left = 0, top = 0, right = 0, bottom = 0;
    };

    QSize RenderMarkup(const Rect& rect);
    QSize RenderBlocks(const QString& text, Rect rect);
    QSize RenderParagraph(const QString& text, const Rect& rect);
    void RenderRun(const QString& run, int paragraphWidth);
    void WrapRun(const QString& run, int start, int available, int* pieceLength, int* restStart);
    int FittingPrefix(const QString& run, int start, int width) const;
    int DrawPiece(QString piece, int cx, int ty);
    int StartLine(int left);
    void EndLine(int left, int count);
    int PlaceText(int y, int textHeight);
    int PlaceImage(int y, int imageHeight);
    void HandleTag(const QString& tag);
    void ApplyTagEffect(int id, const QString& name, const QString& attributes);
    void DoBreak(const QString& attributes);
    void DoTab(const QString& attributes);
    void DoRule(const QString& attributes);
    void DoImage(int id, const QString& attributes);
    void DoString(const QString& attributes);
    void PlaceImageSlot(int drawnWidth, int drawnHeight, const ImageSpec& picture, const std::function<void(int x, int y, int style, bool shadow)>& paint);
    void ApplyStateToDC();
    void AddHotArea(int left, int top, int right, int bottom);
    void OpenLinkTarget(const QString& target);

    // Tables
    QSize RenderTable(const QString& text, const Rect& rect);
    // heightsAbove: the sum of the heights of the rows above this one.
    void RenderTableRow(const QString& text, const Rect& content, HtmlTableGrid& grid, int row, qint64 heightsAbove);
    void RenderTableCell(const QString& text, const Rect& cell, HtmlCellInfo& record);
    std::pair<int, int> ReadTableAttributes(const QString& attributes, HtmlState& state, bool tableLevel);
    void DrawBackgroundImage(const Rect& rect, const QString& image);
    static std::vector<QString> SplitBlocks(const QString& text, const QString& openTag, const QString& closeTag);
    static QString TagAttributes(const QString& blockText, QString* content);
    // The picture in an image file that the markup names; null unless it is a plain file (a pipe
    // or a device would block the reading).
    static QImage ReadImageFile(const QString& path, const char* format);

    // Text measuring with the justification in force.
    int Extent(const QString& text) const;
    int JustExtraBefore(const QString& text, int index) const;
    void SetJustification(int extra, int breaks) { m_justExtra = extra; m_justBreaks = breaks; }
    void TextOut(int x, int y, const QString& text);

    // settings
    int m_maxWidth = 0;
    int m_tabWidth = 32;
    bool m_newlineAsBreak = true;
    bool m_colorsEnabled = true;
    COLORREF m_disabledColor = 0;
    TextFontSource m_fontSource;
    std::shared_ptr<const TooltipResources> m_resources;
    std::vector<QImage> m_imageList;
    QSize m_imageListSize;
    int m_shadowOffsetX = 4, m_shadowOffsetY = 4, m_shadowSoftX = 7, m_shadowSoftY = 7, m_shadowDarkness = 50;
    bool m_gradientShadow = true;
    COLORREF m_shadowColor = MakeRgb(128, 128, 128);
    std::function<void(int)> m_hotNotify;
    std::function<void(const QString&, qintptr)> m_linkHandler;
    std::function<bool(const QUrl&)> m_urlOpener;

    // tables of the vocabulary
    std::map<QString, std::pair<int, QString>> m_tags;
    std::map<QString, COLORREF> m_colours;
    std::map<QString, QString> m_rules;

    // pass state
    QString m_text;
    QPainter* m_painter = nullptr;
    int m_pass = 1; // 1 measure, 0 draw
    int m_dpi = 96;
    QFont m_font;
    std::optional<QFontMetrics> m_metrics;
    int m_tmHeight = 0, m_tmAscent = 0;
    int m_justExtra = 0, m_justBreaks = 0;
    int m_dcBkMode = 1;
    COLORREF m_dcTextColor = 0, m_dcBkColor = 0xFFFFFF;

    HtmlState m_state;
    HtmlState m_defaultState;
    std::vector<HtmlState> m_stack;

    Rect m_para;
    int m_x = 0, m_y = 0, m_lineStartX = 0, m_resultWidth = 0;
    HtmlLine m_line;
    std::vector<HtmlLine> m_lines;
    int m_lineIndex = 0;
    int m_remainWidth = 0, m_remainBreaks = 0;
    // Line breaks the measure pass chose, in order; the draw pass replays them so that both
    // passes break every line at the same place.
    std::vector<int> m_breaks;
    size_t m_breakCursor = 0;

    std::vector<HtmlHotArea> m_hotAreas;
    int m_linkCounter = -1;
    int m_hotLink = -2;
    qintptr m_lastLinkParam = 0;
    std::vector<HtmlAnimation> m_animations;
    int m_animationIndex = -1;
    std::vector<HtmlTableGrid> m_tables;
    int m_tableIndex = -1;
    int m_tableDepth = 0; // tables open around the text being rendered

    CPPDrawManager m_drawManager;
};
