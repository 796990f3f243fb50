// The one way the image tools see the screen: a grab of the primary screen in device pixels
// (points times the device pixel ratio), the cursor in device pixels, whether a key is down, and
// the windows of other programs.
//  - On X11 (QT_QPA_PLATFORM=xcb) the real screen, cursor, keyboard and windows, asked over the
//    toolkit's own connection with requests that answer errors in their replies (an error never
//    reaches an error handler).
//  - Elsewhere (offscreen, Wayland) the program's own visible windows drawn on black, back to
//    front (stays-on-top windows above the others, pop-ups above all, and within each the one
//    last shown or activated in front), the
//    toolkit's cursor, and the keys the program's windows saw pressed and not yet released; no
//    foreign windows.
//  - Tests install a PictureScreen.
#pragma once

#include <QImage>
#include <QPoint>
#include <QRect>
#include <QString>
#include <memory>
#include <optional>
#include <set>

class QWidget;

// A top-level window of some program as the window finder sees it. On X11 the id is the X window
// id of the client window (the one the window manager marks with WM_STATE).
struct ForeignWindow {
    quint32 id = 0;
    QString title;     // _NET_WM_NAME, else WM_NAME; at most 1,024 characters
    QString className; // the class part of WM_CLASS; at most 1,024 characters
    QRect client;      // the client area in screen device pixels
};

class ScreenSource {
public:
    virtual ~ScreenSource() = default;
    virtual QImage Grab() = 0;
    virtual QPoint CursorPos() = 0;
    virtual void SetCursorPos(const QPoint& pos) = 0;
    virtual bool IsKeyDown(int qtKey) = 0;

    // Whether windows of other programs can be found and described here.
    virtual bool HasForeignWindows() { return false; }
    // The client window under the cursor (the root window where there is none).
    virtual std::optional<ForeignWindow> WindowUnderCursor() { return std::nullopt; }
    // The window with this id; none when the id names no window (any more).
    virtual std::optional<ForeignWindow> DescribeWindow(quint32) { return std::nullopt; }
    // Whether the display still shows this top-level window of ours: after hide() the display
    // takes it away a little later (and a window manager later still, with its frame).
    virtual bool IsOnDisplay(const QWidget* window);
};

// The source in use: the installed one, else the platform's, made on first use.
ScreenSource& CurrentScreenSource();
// Replaces the source in use (tests); an empty pointer returns to the platform's.
void InstallScreenSource(std::unique_ptr<ScreenSource> source);

// Device pixels per point of the primary screen.
qreal PrimaryScreenRatio();
// The screen as it is now (a grab from the source in use), marked with the primary screen's ratio
// so that drawn at (0, 0) it fills a window that covers that screen.
QImage FreezeScreen();
// Makes a full-screen dialog frameless and topmost, over the primary screen.
void CoverPrimaryScreen(QWidget* dialog);

// A fixed picture as the screen, a cursor kept here and keys set by the test.
class PictureScreen : public ScreenSource {
public:
    explicit PictureScreen(QImage picture) : picture_(std::move(picture)) {}
    QImage Grab() override
    {
        ++grabs;
        return picture_;
    }
    QPoint CursorPos() override { return cursor_; }
    void SetCursorPos(const QPoint& pos) override { cursor_ = pos; }
    bool IsKeyDown(int qtKey) override { return keys_.count(qtKey) != 0; }
    void SetKeyDown(int qtKey, bool down)
    {
        if (down)
            keys_.insert(qtKey);
        else
            keys_.erase(qtKey);
    }
    int grabs = 0;

private:
    QImage picture_;
    QPoint cursor_;
    std::set<int> keys_;
};
