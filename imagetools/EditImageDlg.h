// The image assistant's bitmap editor page: one picture at an integer zoom (1, 2, 4, 6 ... 14) in a
// scrolled view, a selection (a rectangle or the pixels of a colour, plain or inverted), a square
// brush, a paint bucket that fills the selection, a colour picker, an auto-crop of uniform borders,
// and saving or handing the picture to the dictionary maker. The tools are chosen on the tool panel.
//  - Selections are kept at picture size: the rectangle in zoomed coordinates (multiples of the
//    factor, rescaled with the zoom), the colour selection as a one-bit mask of picture pixels, so
//    a zoom keeps it whole and a fill paints exactly the selected pixels.
//  - Painting draws only the part of the picture the view shows, scaled, and the outline of the
//    selection within it (a marching pattern of diagonal stripes).
//  - A picture that does not load leaves the edited one as it was. Settings: [EDITIMAGE] magic
//    (tolerance 0..100) and color (fill colour RRGGBB).
#pragma once

#include <QBrush>
#include <QImage>
#include <QPoint>
#include <QRect>
#include <QRegion>
#include <QWidget>
#include <functional>

class CMyButtonCollection;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollBar;
class QTimer;

// The zoom factor of a zoom step 1..8: 1, 2, 4, 6 ... 14.
int EditZoomFactor(int step);

// The pixels of a picture that one selection covers.
class SelectionMask {
public:
    SelectionMask() = default;
    SelectionMask(int width, int height);
    bool IsNull() const { return bits_.isNull(); }
    bool Contains(int x, int y) const
    {
        return x >= 0 && y >= 0 && x < bits_.width() && y < bits_.height() && (bits_.constScanLine(y)[x >> 3] >> (x & 7)) & 1;
    }
    void Set(int x, int y) { bits_.scanLine(y)[x >> 3] |= uchar(1u << (x & 7)); }
    void FillRect(const QRect& r);
    void Invert() { bits_.invertPixels(); }
    void Unite(const SelectionMask& other);
    // The selected pixels of `area` as picture-pixel rectangles, rows from the top.
    QRegion Region(const QRect& area) const;

private:
    QImage bits_;
};

// Every pixel whose red, green and blue each lie within `tolerance` of `colour`.
SelectionMask MatchColour(const QImage& picture, QRgb colour, int tolerance);
// The one-pixel outline of a region in the editor's way: the region less itself moved by (1, 1),
// with the region less itself moved by (-1, -1).
QRegion RegionOutline(const QRegion& region);
// The eight phases of the marching outline: bitmap 487 tiled 2 x 2 and cut at x offsets 0..7.
QImage OutlinePattern(int phase);
// The content rectangle inside a border of the top-left pixel's colour; empty when none differs.
QRect ContentRect(const QImage& picture);

class CEditImageDlg : public QWidget {
    Q_OBJECT
public:
    enum Tool { kMove = 0, kRectangle, kWand, kBrush, kBucket, kPicker };

    explicit CEditImageDlg(QWidget* parent = nullptr);

    // The tool panel whose buttons the page marks and enables.
    void SetPanel(CMyButtonCollection* panel) { panel_ = panel; }

    // Loads a BMP file; an empty path asks for one. A file that does not load changes nothing.
    void LoadPicture(const QString& path);
    void SelectRectangleTool();
    void SelectWandTool();
    // Move, brush, bucket and colour picker, as the tool panel chooses them.
    void SetTool(int tool);
    void ZoomIn();
    void ZoomOut();
    void ZoomOriginal();
    void AutoCrop();
    void OnSave();
    void OnHandToDictionary();
    void OnInvert();

    bool HasPicture() const { return !picture_.isNull(); }
    const QImage& Picture() const { return picture_; }
    int CurrentTool() const { return tool_; }
    int PreviousTool() const { return previousTool_; }
    int ZoomStep() const { return step_; }
    int ZoomFactor() const { return factor_; }
    // The rectangle selection in zoomed coordinates, normalised; empty when there is none.
    QRect SelectionRect() const;
    bool Inverted() const { return inverted_; }
    const SelectionMask& WandSelection() const { return wand_; }
    QRgb FillColour() const { return fill_; }
    QWidget* View() const { return view_; }
    QScrollBar* HorizontalBar() const { return hbar_; }
    QScrollBar* VerticalBar() const { return vbar_; }
    // The part of the view that shows picture.
    QRect VisibleRect() const;
    // Draws the view as it is shown (the grey ground, the visible part of the picture, the overlay).
    void Render(QPainter& p);

    template <typename T = QWidget>
    T* Control(int id) const
    {
        return findChild<T*>(QString::number(id));
    }

    // Set by the assistant; tests replace the file dialogs.
    std::function<void(const QString& path)> handToDictionary;
    std::function<QString()> chooseOpenPath;
    std::function<QString()> chooseSavePath;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void LayOutPicture(bool resetPositions);
    void AfterZoom();
    void MarkPanelTool(int tool);
    void UpdateCursor(const QPoint& pos);
    QPoint PicturePixel(const QPoint& viewPoint) const;
    QPoint SnappedPoint(const QPoint& viewPoint) const;
    void OnPress(const QPoint& pos, Qt::KeyboardModifiers mods);
    void OnDrag(const QPoint& pos);
    // A selection tool starts with nothing selected and the selection not inverted.
    void StartSelecting(int tool);
    void RunWand(bool add);
    void PaintBrush(const QPoint& viewPoint);
    void FillSelection();
    SelectionMask FillMask() const;
    void StartOutline();
    void StopOutline();
    void OnFillColourText();
    void OnToleranceText();
    bool ReadTolerance(int& tolerance) const;
    void OnAltKeys();
    void DrawOverlay(QPainter& p, const QPoint& scroll);
    void DrawRegion(QPainter& p, const QRegion& region, const QPoint& brushOrigin);
    void Repaint();

    CMyButtonCollection* panel_ = nullptr;
    QImage picture_;
    QRect anchorCorner_; // anchor (top-left) and opposite corner (bottom-right), not normalised
    bool hasRect_ = false;
    QPoint lastMouse_;
    QPoint cursorPos_{-1, -1};
    int step_ = 1;
    int factor_ = 1;
    int previousFactor_ = 1;
    bool buttonDown_ = false;
    int tool_ = kMove;
    int previousTool_ = kMove;
    int brushSize_ = 1;
    QRgb fill_ = qRgb(0, 0, 0);
    QRgb wandColour_ = qRgb(0, 0, 0);
    bool inverted_ = false;
    SelectionMask wand_;
    int phase_ = 1;
    QBrush patterns_[8]; // the outline's phases

    QWidget* view_;
    QScrollBar* hbar_;
    QScrollBar* vbar_;
    QComboBox* brushCombo_;
    QLineEdit* fillEdit_;
    QLineEdit* toleranceEdit_;
    QWidget* swatch_;
    QLabel* zoomLabel_;
    QPushButton* toDictionary_;
    QPushButton* load_;
    QPushButton* save_;
    QPushButton* invert_;
    QTimer* outlineTimer_;
    QTimer* keyTimer_;
};
