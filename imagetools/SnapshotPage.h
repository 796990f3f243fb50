// The image assistant's snapshot pages and their tab control.
//  - A page shows one picture at its true size in its picture view (top-left, on grey), scrolled by
//    its two bars or by dragging with the left button. A line step is a seventieth of the picture's
//    side; page steps do nothing. Arrow keys on a bar move the mouse cursor instead.
//  - The context menu sends the pixel under the right-click to one of the colour picker's rows or
//    hands the picture to the dictionary maker or the bitmap editor (through the private hand-off
//    folder; a failed write says so and hands nothing over).
//  - The tab control numbers snapshot pages "快照#N"; the first page never closes, and closing the
//    second of two pages renumbers (see CMyMFCTabCtrl).
#pragma once

#include <QDateTime>
#include <QImage>
#include <QPoint>
#include <QRect>
#include <QTabWidget>
#include <QWidget>
#include <functional>

class QScrollBar;

// The picture view of the page made last and the scroll position of the page painted last; the
// range capture reads them.
extern QRect g_rcPictureView;
extern int g_nPictureScrollX;
extern int g_nPictureScrollY;

// "QUV" + year, month, day and hour without leading zeros + minute and second with two digits.
QString SuggestedSaveName(const QDateTime& time);

class CMyShowImageDlg : public QWidget {
    Q_OBJECT
public:
    explicit CMyShowImageDlg(QWidget* parent = nullptr);

    // Loads an image file; a failure shows why and leaves the page empty. True when loaded.
    bool OpenPicture(const QString& path);
    // Asks for a file name and writes the picture there as a 24-bit BMP.
    void SavePicture();
    // Writes the picture to the hand-off folder and gives the file to makeDictionary.
    void MakeDictionary();
    // Writes the picture to the hand-off folder and gives the file to editPicture.
    void EditPicture();
    void ShowContextMenu(const QPoint& screenPos);

    const QImage& Picture() const { return picture_; }
    // The part of the page the picture is shown in.
    QRect ViewRect() const { return view_; }
    QPoint ScrollPos() const;
    QScrollBar* HorizontalBar() const { return hbar_; }
    QScrollBar* VerticalBar() const { return vbar_; }

    // Set by the assistant.
    std::function<void(const QPoint& screenPos, int row)> takePoint; // row 0..9
    std::function<void(const QString& path)> makeDictionary;
    std::function<void(const QString& path)> editPicture;
    std::function<void(int dx, int dy)> moveCursor;
    // The save-file dialog: suggested name -> chosen path, empty when cancelled (tests replace it).
    std::function<QString(const QString& suggested)> chooseSavePath;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void UpdateRanges();
    void OnBarAction(QScrollBar* bar, int action);

    QPoint anchor_;
    QImage picture_;
    QRect view_;
    QScrollBar* hbar_;
    QScrollBar* vbar_;
};

class CMyMFCTabCtrl : public QTabWidget {
    Q_OBJECT
public:
    explicit CMyMFCTabCtrl(QWidget* parent = nullptr);

    // A new page at the end, labelled as given; not activated.
    CMyShowImageDlg* AddPage(const QString& label);
    CMyShowImageDlg* ActivePage() const;
    CMyShowImageDlg* Page(int index) const;
    // Closes the tab if it may be closed (see the file comment); the first tab becomes active.
    void CloseTab(int index);

    // The number after "快照#" of the next snapshot page.
    int pageCounter = 0;
    // Set on every page made here.
    std::function<void(CMyShowImageDlg*)> pageMade;

private:
    void UpdateCloseButtons();
};
