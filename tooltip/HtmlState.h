// The drawing state of the tooltip markup renderer: what tags and style rules change and what
// text, backgrounds, borders and links are drawn with.
#pragma once

#include "tooltip/TooltipTypes.h"

#include <QString>

struct HtmlState {
    QString name; // pairing name of the tag that saved this state; empty between tags
    int height = 14;
    int weight = 400;
    int italic = 0;
    int underline = 0;
    int strikeOut = 0;
    int overline = 0;
    QString faceName;
    COLORREF textColor = 0;
    COLORREF bkColor = 0xFFFFFF;
    COLORREF borderLightColor = 0;
    COLORREF borderDarkColor = 0;
    COLORREF bgMidColor = 0xFFFFFF;
    COLORREF bgEndColor = 0xFFFFFF;
    int bkMode = 1; // 1 transparent, 2 opaque
    int bgEffect = -1;
    QString bgImage;
    int hAlign = 0; // 0 left, 1 centre, 2 right, 3 justified
    int vAlign = 3; // 0 top, 1 middle, 2 bottom, 3 baseline
    int borderStyle = 0;
    int borderWidth = 0;
    int boxWidth = 0;
    int boxHeight = 0;
    int textTransform = 0;
    int cellPadding = 2;
    int cellSpacing = 0;
    int indent = 0;
    int linkKind = 0; // 0 none, 1 href, 2 msg
    QString linkTarget;
};

// One laid-out line: recorded by the measure pass, read back by the draw pass.
struct HtmlLine {
    int width = 0;
    int height = 0;
    int descent = 0;
    int percent = 0;
    int align = 0;
    int breaks = 0;
    int justify = 0;
};

struct HtmlHotArea {
    int left = 0, top = 0, right = 0, bottom = 0;
    int linkKind = 0;
    int ordinal = 0;
    QString linkTarget;
};

struct HtmlAnimation {
    int frame = 0;
    int count = 0;
    int tick = 0;
    int speed = 0;
};

struct HtmlCellInfo {
    int colSpan = 0;
    int rowSpan = 0;
    int contentWidth = 0;
    int contentHeight = 0;
    int cellWidth = 0;
    int cellHeight = 0;
    int fixed = 0;
};

struct HtmlTableGrid {
    int rows = 0;
    int columns = 0;
    std::vector<HtmlCellInfo> cells; // rows x columns
    std::vector<int> columnWidths;
    std::vector<int> rowHeights;
    std::vector<int> fixedColumns;

    HtmlCellInfo& At(int r, int c) { return cells[size_t(r) * size_t(columns) + size_t(c)]; }
    const HtmlCellInfo& At(int r, int c) const { return cells[size_t(r) * size_t(columns) + size_t(c)]; }
};
