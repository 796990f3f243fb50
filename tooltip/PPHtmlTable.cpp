// Tables of the tooltip markup: a grid with column and row spans, spacing, padding, borders,
// background effects and tiled background pictures. The measure pass records the grid, the
// draw pass stretches, aligns and paints it.
#include "tooltip/HtmlMarkup.h"
#include "tooltip/PPHtmlDrawer.h"

#include <QPainter>

using namespace htmlmarkup;

QString CPPHtmlDrawer::TagAttributes(const QString& blockText, QString* content)
{
    const int gt = int(blockText.indexOf(QLatin1Char('>')));
    const QString tag = gt < 0 ? blockText.mid(1) : blockText.mid(1, gt - 1);
    *content = gt < 0 ? QString() : blockText.mid(gt + 1);
    QString name, attributes;
    SplitTag(tag, &name, &attributes);
    return attributes;
}

std::vector<QString> CPPHtmlDrawer::SplitBlocks(const QString& text, const QString& openTag, const QString& closeTag)
{
    std::vector<QString> blocks;
    int pos = 0;
    const int n = int(text.size());
    while (pos < n) {
        const int start = FindOutsideTables(text, openTag, pos);
        if (start < 0)
            break;
        int end = FindOutsideTables(text, closeTag, start + int(openTag.size()));
        if (end < 0)
            end = n;
        blocks.push_back(text.mid(start, end - start));
        pos = end + int(closeTag.size()) + 1;
    }
    return blocks;
}

std::pair<int, int> CPPHtmlDrawer::ReadTableAttributes(const QString& attributes, HtmlState& st, bool tableLevel)
{
    if (attributes.isEmpty())
        return {1, 1};
    int colSpan = 1, rowSpan = 1;
    QString an, av;
    int pos = 0;
    while (NextAttribute(attributes, &pos, &an, &av)) {
        if (tableLevel && an == QLatin1String("cellpadding")) {
            st.cellPadding = ToPixels(av, st.cellPadding, false);
        } else if (tableLevel && an == QLatin1String("cellspacing")) {
            st.cellSpacing = ToPixels(av, st.cellSpacing, false);
        } else if (tableLevel && an == QLatin1String("background")) {
            st.bgImage = av;
        } else if (an == QLatin1String("rowspan")) {
            rowSpan = ToPixels(av, 1, false);
        } else if (an == QLatin1String("colspan")) {
            colSpan = ToPixels(av, 1, false);
        } else if (an == QLatin1String("border")) {
            st.borderWidth = ToPixels(av, st.borderWidth, false);
            if (st.borderWidth == 0)
                st.borderStyle = 0;
            else if (st.borderStyle == 0)
                st.borderStyle = 1;
        } else if (an == QLatin1String("borderstyle")) {
            st.borderStyle = BorderStyleOf(av, st.borderStyle);
            if (st.borderStyle != 0 && st.borderWidth == 0)
                st.borderWidth = 1;
        } else if (an == QLatin1String("bordercolor")) {
            const COLORREF c = m_colorsEnabled ? ParseColorValue(av, st.borderLightColor) : m_disabledColor;
            st.borderLightColor = st.borderDarkColor = c;
        } else if (an == QLatin1String("bordercolorlight")) {
            st.borderLightColor = m_colorsEnabled ? ParseColorValue(av, st.borderLightColor) : m_disabledColor;
        } else if (an == QLatin1String("bordercolordark")) {
            st.borderDarkColor = m_colorsEnabled ? ParseColorValue(av, st.borderDarkColor) : m_disabledColor;
        } else if (an == QLatin1String("bgcolor")) {
            if (m_colorsEnabled) {
                st.bkColor = ParseColorValue(av, st.bkColor);
                if (st.bgEffect == -1)
                    st.bgEffect = 0;
            }
        } else if (an == QLatin1String("bgmidcolor")) {
            if (m_colorsEnabled)
                st.bgMidColor = ParseColorValue(av, st.bgMidColor);
        } else if (an == QLatin1String("bgendcolor")) {
            if (m_colorsEnabled)
                st.bgEndColor = ParseColorValue(av, st.bgEndColor);
        } else if (an == QLatin1String("bgeffect")) {
            if (m_colorsEnabled && !av.isEmpty()) {
                static const char* names[] = {"solid", "hgradient", "vgradient", "hcgradient", "vcgradient",
                                              "3hgradient", "3vgradient", "noise", "diagshade", "hshade",
                                              "vshade", "hbump", "vbump", "softbump", "hardbump", "metal"};
                int effect = -2;
                if (av == QLatin1String("transparent"))
                    effect = -1;
                for (int i = 0; i < 16 && effect == -2; ++i)
                    if (av == QLatin1String(names[i]))
                        effect = i;
                st.bgEffect = effect == -2 ? ToPixels(av, st.bgEffect, false) : effect;
            }
        } else if (an == QLatin1String("align")) {
            st.hAlign = HAlignOf(av, st.hAlign);
        } else if (an == QLatin1String("valign")) {
            st.vAlign = VAlignOf(av, st.vAlign);
        } else if (an == QLatin1String("width")) {
            st.boxWidth = ToPixels(av, st.boxWidth, false);
        } else if (an == QLatin1String("height")) {
            st.boxHeight = ToPixels(av, st.boxHeight, false);
        }
    }
    if (st.borderStyle == 0 || st.borderWidth == 0)
        st.borderStyle = st.borderWidth = 0;
    if (st.borderStyle != 0 && st.borderStyle != 1)
        st.borderWidth = 1;
    if (!tableLevel && st.borderWidth != 0)
        st.borderWidth = 1;
    st.borderWidth = std::clamp(st.borderWidth, 0, kMaxImageSide);
    st.cellPadding = std::clamp(st.cellPadding, 0, kMaxImageSide);
    st.cellSpacing = std::clamp(st.cellSpacing, 0, kMaxImageSide);
    st.boxWidth = std::clamp(st.boxWidth, 0, kMaxMarkupLength);
    st.boxHeight = std::clamp(st.boxHeight, 0, kMaxMarkupLength);
    return {std::clamp(colSpan, 1, kMaxTableSpan), std::clamp(rowSpan, 1, kMaxTableSpan)};
}

QSize CPPHtmlDrawer::RenderTable(const QString& text, const Rect& rect)
{
    const int index = ++m_tableIndex;
    ++m_tableDepth;
    QString content;
    const QString attributes = TagAttributes(text, &content);
    const std::vector<QString> rowTexts = SplitBlocks(content, QStringLiteral("<tr"), QStringLiteral("</tr"));

    HtmlTableGrid grid;
    if (m_pass == 1) {
        int columns = 0;
        for (const QString& row : rowTexts) {
            QString rowContent;
            TagAttributes(row, &rowContent);
            qint64 sum = 0;
            for (const QString& cell : SplitBlocks(rowContent, QStringLiteral("<td"), QStringLiteral("</td"))) {
                QString cellContent;
                HtmlState scratch = m_state;
                sum += ReadTableAttributes(TagAttributes(cell, &cellContent), scratch, false).first;
            }
            columns = std::max(columns, ClampInt(sum, 0, kMaxTableCells));
        }
        grid.rows = std::min<int>(int(rowTexts.size()), kMaxTableCells);
        grid.columns = std::min(columns, kMaxTableCells / std::max(1, grid.rows));
        grid.cells.assign(size_t(grid.rows) * size_t(grid.columns), HtmlCellInfo{});
        grid.columnWidths.assign(size_t(grid.columns), 0);
        grid.fixedColumns.assign(size_t(grid.columns), 0);
        grid.rowHeights.assign(size_t(grid.rows), 0);
        if (m_tables.size() <= size_t(index))
            m_tables.resize(size_t(index) + 1);
    } else if (index >= 0 && size_t(index) < m_tables.size()) {
        grid = m_tables[size_t(index)];
    }

    m_state.name = QStringLiteral("table");
    PushState();
    ApplyNamedRule(QStringLiteral("table"), m_state);
    ReadTableAttributes(attributes, m_state, true);
    ApplyStateToDC();

    const int s = m_state.cellSpacing;
    const int borderAdd = m_state.borderStyle == 6 ? 6 : 2 * m_state.borderWidth;
    Rect content_ = rect;
    QSize size;
    if (m_pass == 0) {
        qint64 W = qint64(s) + grid.columns - 1 + borderAdd;
        for (int w : grid.columnWidths)
            W += w + s;
        qint64 H = qint64(s) + grid.rows - 1 + borderAdd;
        for (int h : grid.rowHeights)
            H += h + s;
        const int available = rect.right - rect.left;
        if (W < available) {
            int diff = int(available - W);
            int free = 0;
            for (int f : grid.fixedColumns)
                free += f == 0 ? 1 : 0;
            for (int c = 0; c < grid.columns && free > 0; ++c) {
                if (grid.fixedColumns[size_t(c)])
                    continue;
                const int take = diff / free;
                grid.columnWidths[size_t(c)] += take;
                diff -= take;
                W += take;
                --free;
            }
        }
        int x = rect.left;
        if (W < available) {
            if (m_state.hAlign == 1)
                x = rect.left + int(available - W) / 2;
            else if (m_state.hAlign == 2)
                x = rect.right - int(W);
        }
        const int w = ClampInt(W, 0, kMaxLayoutExtent), h = ClampInt(H, 0, kMaxLayoutExtent);
        const Rect table{x, rect.top, x + w, rect.top + h};
        if (m_painter && w > 0 && h > 0) {
            if (m_state.bgEffect >= 0)
                m_drawManager.FillBackground(*m_painter, m_state.bgEffect, QRect(table.left, table.top, w, h), m_state.bkColor,
                                             m_state.bgMidColor, m_state.bgEndColor, 5, 0);
            else if (!m_state.bgImage.isEmpty())
                DrawBackgroundImage(table, m_state.bgImage);
            if (m_state.borderStyle != 0 && m_state.borderWidth >= 1) {
                const COLORREF light = m_colorsEnabled ? m_state.borderLightColor : m_disabledColor;
                const COLORREF dark = m_colorsEnabled ? m_state.borderDarkColor : m_disabledColor;
                m_drawManager.PaintFrame(*m_painter, table.left, table.top, table.right - 1, table.bottom - 1, light, dark,
                                         m_state.borderStyle, m_state.borderWidth);
            }
        }
        const int inset = m_state.borderStyle == 6 ? 3 : m_state.borderWidth;
        content_ = Rect{table.left + inset, table.top + inset, table.right - inset, table.bottom - inset};
        size = QSize(w, h);
    }

    if (grid.rows > 0 && grid.columns > 0) {
        qint64 heightsAbove = 0;
        for (int r = 0; r < grid.rows && size_t(r) < rowTexts.size(); ++r) {
            RenderTableRow(rowTexts[size_t(r)], content_, grid, r, heightsAbove);
            heightsAbove += grid.rowHeights[size_t(r)];
        }
    }

    if (m_pass == 1) {
        const int C = grid.columns, R = grid.rows;
        // Spans never exceed kMaxTableSpan: larger ones do not occur.
        for (int span = 1; span <= std::min(C, kMaxTableSpan); ++span)
            for (int r = 0; r < R; ++r)
                for (int c = 0; c < C; ++c) {
                    const HtmlCellInfo& cell = grid.At(r, c);
                    if (cell.colSpan != span)
                        continue;
                    if (span == 1) {
                        grid.columnWidths[size_t(c)] = std::max(grid.columnWidths[size_t(c)], cell.cellWidth);
                        if (cell.fixed)
                            grid.fixedColumns[size_t(c)] = 1;
                        continue;
                    }
                    const int n = std::min(span, C - c);
                    qint64 sum = 0;
                    for (int k = 0; k < n; ++k) {
                        sum += grid.columnWidths[size_t(c + k)];
                        if (cell.fixed)
                            grid.fixedColumns[size_t(c + k)] = 1;
                    }
                    if (sum < cell.cellWidth) {
                        const int diff = int(cell.cellWidth - sum);
                        for (int k = 0; k < n; ++k)
                            grid.columnWidths[size_t(c + k)] += diff / n;
                        grid.columnWidths[size_t(c + n - 1)] += diff % n;
                    }
                }
        for (int span = 1; span <= std::min(R, kMaxTableSpan); ++span)
            for (int r = 0; r < R; ++r)
                for (int c = 0; c < C; ++c) {
                    const HtmlCellInfo& cell = grid.At(r, c);
                    if (cell.rowSpan != span)
                        continue;
                    if (span == 1) {
                        grid.rowHeights[size_t(r)] = std::max(grid.rowHeights[size_t(r)], cell.cellHeight);
                        continue;
                    }
                    const int n = std::min(span, R - r);
                    qint64 sum = 0;
                    for (int k = 0; k < n; ++k)
                        sum += grid.rowHeights[size_t(r + k)];
                    if (sum < cell.cellHeight) {
                        const int diff = int(cell.cellHeight - sum);
                        for (int k = 0; k < n; ++k)
                            grid.rowHeights[size_t(r + k)] += diff / n;
                        grid.rowHeights[size_t(r)] += diff % n;
                    }
                }
        qint64 W = qint64(C + 1) * s + C - 1 + borderAdd;
        for (int w : grid.columnWidths)
            W += w;
        qint64 H = qint64(R + 1) * s + R - 1 + borderAdd;
        for (int h : grid.rowHeights)
            H += h;
        size = QSize(ClampInt(W, 0, kMaxLayoutExtent), ClampInt(H, 0, kMaxLayoutExtent));
    }

    if (index >= 0 && size_t(index) < m_tables.size())
        m_tables[size_t(index)] = std::move(grid);
    m_state.name = QStringLiteral("table");
    if (PopState())
        ApplyStateToDC();
    --m_tableDepth;
    return size;
}

void CPPHtmlDrawer::RenderTableRow(const QString& text, const Rect& content, HtmlTableGrid& grid, int row, qint64 heightsAbove)
{
    QString rowContent;
    const QString attributes = TagAttributes(text, &rowContent);
    m_state.name = QStringLiteral("tr");
    PushState();
    ApplyNamedRule(QStringLiteral("tr"), m_state);
    ReadTableAttributes(attributes, m_state, false);
    ApplyStateToDC();

    const int C = grid.columns, R = grid.rows;
    int c = 0;
    // Sum of the widths of the columns left of widthsColumn; cells come left to right.
    qint64 widthsLeft = 0;
    int widthsColumn = 0;
    for (const QString& cellText : SplitBlocks(rowContent, QStringLiteral("<td"), QStringLiteral("</td"))) {
        while (c < C && grid.At(row, c).colSpan == -1)
            ++c;
        if (c >= C)
            break;
        HtmlCellInfo& record = grid.At(row, c);
        Rect cell{};
        if (m_pass == 0) {
            const qint64 s = m_state.cellSpacing;
            const int cs = std::clamp(record.colSpan, 1, C - c);
            const int rs = std::clamp(record.rowSpan, 1, R - row);
            for (; widthsColumn < c; ++widthsColumn)
                widthsLeft += grid.columnWidths[size_t(widthsColumn)];
            const qint64 left = content.left + s + widthsLeft + c * (s + 1);
            const qint64 top = content.top + s + heightsAbove + row * (s + 1);
            qint64 right = left + (cs - 1) * (s + 1), bottom = top + (rs - 1) * (s + 1);
            for (int k = 0; k < cs; ++k)
                right += grid.columnWidths[size_t(c + k)];
            for (int k = 0; k < rs; ++k)
                bottom += grid.rowHeights[size_t(row + k)];
            cell = Rect{ClampInt(left, -kMaxLayoutExtent, kMaxLayoutExtent), ClampInt(top, -kMaxLayoutExtent, kMaxLayoutExtent),
                        ClampInt(right, -kMaxLayoutExtent, kMaxLayoutExtent), ClampInt(bottom, -kMaxLayoutExtent, kMaxLayoutExtent)};
        }
        RenderTableCell(cellText, cell, record);
        if (m_pass == 1) {
            // Spans are clipped to the grid.
            record.colSpan = std::clamp(record.colSpan, 1, C - c);
            record.rowSpan = std::clamp(record.rowSpan, 1, R - row);
            for (int k = 1; k < record.colSpan; ++k)
                grid.At(row, c + k).colSpan = grid.At(row, c + k).rowSpan = -1;
            for (int k = 1; k < record.rowSpan; ++k)
                grid.At(row + k, c).colSpan = grid.At(row + k, c).rowSpan = -1;
        }
        c += std::max(1, record.colSpan);
    }
    m_state.name = QStringLiteral("tr");
    if (PopState())
        ApplyStateToDC();
}

void CPPHtmlDrawer::RenderTableCell(const QString& text, const Rect& cell, HtmlCellInfo& record)
{
    if (m_pass == 1)
        record.contentWidth = record.contentHeight = 0;
    QString content;
    const QString attributes = TagAttributes(text, &content);
    m_state.name = QStringLiteral("td");
    PushState();
    ApplyNamedRule(QStringLiteral("td"), m_state);
    m_state.boxWidth = m_state.boxHeight = 0;
    const auto [colSpan, rowSpan] = ReadTableAttributes(attributes, m_state, false);
    ApplyStateToDC();
    if (m_pass == 1) {
        record.colSpan = colSpan;
        record.rowSpan = rowSpan;
        record.contentWidth = m_state.boxWidth;
        record.fixed = m_state.boxWidth > 0 ? 1 : 0;
    }
    const int pad = m_state.borderWidth + m_state.cellPadding;
    Rect inner = cell;
    if (m_pass == 0) {
        const int w = cell.right - cell.left, h = cell.bottom - cell.top;
        if (m_painter && w > 0 && h > 0) {
            if (m_state.bgEffect >= 0)
                m_drawManager.FillBackground(*m_painter, m_state.bgEffect, QRect(cell.left, cell.top, w, h), m_state.bkColor,
                                             m_state.bgMidColor, m_state.bgEndColor, 5, 0);
            if (m_state.borderStyle != 0) {
                const COLORREF light = m_colorsEnabled ? m_state.borderLightColor : m_disabledColor;
                const COLORREF dark = m_colorsEnabled ? m_state.borderDarkColor : m_disabledColor;
                m_drawManager.PaintFrame(*m_painter, cell.left, cell.top, cell.right - 1, cell.bottom - 1, dark, light,
                                         m_state.borderStyle, 1);
            }
        }
        inner = Rect{cell.left + pad, cell.top + pad, cell.right - pad, cell.bottom - pad};
        const int available = inner.bottom - inner.top;
        if (m_state.vAlign == 1)
            inner.top += (available - record.contentHeight) / 2;
        else if (m_state.vAlign == 2)
            inner.top = inner.bottom - record.contentHeight;
    }
    const QSize blocks = RenderBlocks(content, inner);
    if (m_pass == 1) {
        record.contentWidth = std::max(record.contentWidth, blocks.width());
        record.contentHeight = AddExtent(record.contentHeight, blocks.height());
        record.cellWidth = ClampInt(qint64(std::max(record.contentWidth, m_state.boxWidth)) + 2 * qint64(pad), 0, kMaxLayoutExtent);
        record.cellHeight = ClampInt(qint64(std::max(record.contentHeight, m_state.boxHeight)) + 2 * qint64(pad), 0, kMaxLayoutExtent);
    }
    m_state.name = QStringLiteral("td");
    if (PopState())
        ApplyStateToDC();
}

void CPPHtmlDrawer::DrawBackgroundImage(const Rect& rect, const QString& image)
{
    if (!m_colorsEnabled || image.size() <= 5 || !m_painter)
        return;
    int i = 0;
    const int n = int(image.size());
    while (i < n && image.at(i) != QLatin1Char(' ') && image.at(i) != QLatin1Char(':'))
        ++i;
    const QString kind = image.left(i);
    while (i < n && (image.at(i) == QLatin1Char(' ') || image.at(i) == QLatin1Char(':') || image.at(i) == QLatin1Char(';')))
        ++i;
    QString value;
    if (i < n && image.at(i) == QLatin1Char('"')) {
        const int close = int(image.indexOf(QLatin1Char('"'), i + 1));
        value = image.mid(i + 1, (close < 0 ? n : close) - i - 1);
    } else {
        const int semi = int(image.indexOf(QLatin1Char(';'), i));
        value = image.mid(i, (semi < 0 ? n : semi) - i);
    }
    QImage bmp;
    if (kind == QLatin1String("idres"))
        bmp = m_resources->Bitmap(ToPixels(value, 0, false));
    else if (kind == QLatin1String("file"))
        bmp = ReadImageFile(value, "BMP");
    if (bmp.isNull())
        return;
    m_drawManager.TileFromImage(*m_painter, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top, bmp, 0, 0,
                                bmp.width(), bmp.height());
}
