// The colour picker beside the image assistant's snapshot tabs. Control ids are the object names
// of the controls. Arrow keys in its controls move the mouse cursor by a pixel and keep their
// usual meaning there.
//  - Every 100 ms, while it is visible, it samples the snapshot page under the cursor (only inside
//    the page's picture view; over a scroll bar, the tab strip or anything else it keeps its last
//    sample): picture coordinates, a magnifier of the page's rendering around the cursor, and the
//    colour in several notations.
//  - Ctrl+1 .. Ctrl+9, Ctrl+0 store the sample in rows 1 .. 10 and tick them, while held (every
//    100 ms) and at once on the key press; a page's context menu sets a row from the pixel under
//    the right-click without ticking it.
//  - The ticked rows make the multi-point colour-find text, relative to row 1; the range field
//    holds the PC capture's range. Both copy to the clipboard.
#pragma once

#include <QImage>
#include <QPoint>
#include <QString>
#include <QWidget>
#include <array>
#include <optional>

class CMyImageAssistantDlg;
class CColorPictureCtrl;
class CMyShowImageDlg;
class QCheckBox;
class QLabel;
class QLineEdit;
class QTimer;

// One row of the picker as its edits read.
struct PickRow {
    bool ticked = false;
    QString coordinate; // "x,y"
    QString colour;     // "RRGGBB"
    QString tolerance;  // "RRGGBB"
};

// "x,y" -> (x, y), each side read as a C integer (leading blanks and a sign, up to the first other
// character; nothing readable is 0). Without a comma x is 0 and y is read from the whole text.
QPoint ParsePoint(const QString& text);

// The multi-point colour-find text of the ten rows: "C1-T1" in double quotes, and when other rows
// are ticked a comma and "dx|dy|C-T,..." in double quotes, offsets from row 1. Empty when row 1
// is not ticked; no value (keep the shown text) when row 1 has no coordinate.
std::optional<QString> MultiPointText(const std::array<PickRow, 10>& rows);

// The range text without its size suffix: the part before the first " 宽".
QString RangeWithoutSize(const QString& range);

class CMyPickColorDlg : public QWidget {
    Q_OBJECT
public:
    static constexpr int kRows = 10;

    explicit CMyPickColorDlg(CMyImageAssistantDlg* assistant);

    // From a page's context menu: the pixel under the screen point, which must lie on a snapshot
    // page, into row index 0 .. 9 (row 1 .. 10; any other index row 1), not ticked.
    void TakePointIntoRow(const QPoint& screenPos, int index);
    void BuildMultiPointText();
    void StoreSampleInRow(int index);
    void ShowColourAtCoordinate();
    void SetRangeText(const QString& text);
    void CopyRangeText();
    void CopyMultiPointText();
    void ClearRows();
    void SyncTolerances();

    // The two timers' work, once: the sample under the cursor, and the Ctrl+digit rows held.
    void SampleUnderCursor();
    void PollHotKeys();

    QPoint CurrentPoint() const { return point_; }
    // 0x00BBGGRR.
    quint32 CurrentColour() const { return colour_; }
    // The magnifier as last drawn.
    QImage Magnifier() const { return magnifier_; }
    PickRow Row(int index) const;

    template <typename T = QWidget>
    T* Control(int id) const
    {
        return findChild<T*>(QString::number(id));
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    CMyShowImageDlg* PageAt(const QPoint& screenPos) const;
    void ShowMagnifier(CMyShowImageDlg* page, const QPoint& clientPos);
    void ShowColourTexts(quint32 bgr);
    void OnCoordinateEdited(QLineEdit* edit);
    void CopyText(const QString& text);

    CMyImageAssistantDlg* assistant_;
    QPoint point_;
    quint32 colour_ = 0;
    QImage magnifier_;
    QLabel* magnifierFrame_;
    CColorPictureCtrl* currentSwatch_;
    CColorPictureCtrl* lookupSwatch_;
    QLineEdit* x_;
    QLineEdit* y_;
    struct RowControls {
        QLineEdit* coordinate;
        CColorPictureCtrl* swatch;
        QLineEdit* colour;
        QCheckBox* tick;
        QLineEdit* tolerance;
    };
    std::array<RowControls, kRows> rows_{};
    QTimer* sampleTimer_;
    QTimer* hotKeyTimer_;
};
