// The one way the image tools see the screen: a grab of the primary screen in device pixels
// (points times the device pixel ratio), the cursor in device pixels, and whether a key is down.
//  - On X11 (QT_QPA_PLATFORM=xcb) the real screen, cursor and keyboard.
//  - Elsewhere (offscreen, Wayland) the program's own visible windows drawn on black, the
//    toolkit's cursor, and the keys the program's windows saw pressed and not yet released.
//  - Tests install a PictureScreen.
#pragma once

#include <QImage>
#include <QPoint>
#include <memory>
#include <set>

class ScreenSource {
public:
    virtual ~ScreenSource() = default;
    virtual QImage Grab() = 0;
    virtual QPoint CursorPos() = 0;
    virtual void SetCursorPos(const QPoint& pos) = 0;
    virtual bool IsKeyDown(int qtKey) = 0;
};

// The source in use: the installed one, else the platform's, made on first use.
ScreenSource& CurrentScreenSource();
// Replaces the source in use (tests); an empty pointer returns to the platform's.
void InstallScreenSource(std::unique_ptr<ScreenSource> source);

class QWidget;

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
