#include "imagetools/ScreenSource.h"

#include <QApplication>
#include <QCursor>
#include <QKeyEvent>
#include <QPainter>
#include <QScreen>
#include <QWidget>
#include <algorithm>
#include <vector>
#include <xcb/xcb.h>

qreal PrimaryScreenRatio()
{
    const QScreen* s = QGuiApplication::primaryScreen();
    return s ? s->devicePixelRatio() : 1.0;
}

QImage FreezeScreen()
{
    QImage image = CurrentScreenSource().Grab().convertToFormat(QImage::Format_RGB32);
    image.setDevicePixelRatio(PrimaryScreenRatio());
    return image;
}

void CoverPrimaryScreen(QWidget* dialog)
{
    dialog->setWindowFlags(dialog->windowFlags() | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::Tool);
    if (const QScreen* s = QGuiApplication::primaryScreen())
        dialog->setGeometry(s->geometry());
}

namespace {

QPoint CursorInPixels()
{
    return (QPointF(QCursor::pos()) * PrimaryScreenRatio()).toPoint();
}

void SetCursorInPixels(const QPoint& pos)
{
    QCursor::setPos((QPointF(pos) / PrimaryScreenRatio()).toPoint());
}

// The real X11 screen.
class X11Screen : public ScreenSource {
public:
    QImage Grab() override
    {
        QScreen* s = QGuiApplication::primaryScreen();
        return s ? s->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32) : QImage();
    }
    QPoint CursorPos() override { return CursorInPixels(); }
    void SetCursorPos(const QPoint& pos) override { SetCursorInPixels(pos); }
    bool IsKeyDown(int qtKey) override
    {
        auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
        xcb_connection_t* c = x11 ? x11->connection() : nullptr;
        const std::vector<uint32_t> wanted = KeySyms(qtKey);
        if (!c || wanted.empty())
            return false;
        const xcb_setup_t* setup = xcb_get_setup(c);
        const int first = setup->min_keycode, count = setup->max_keycode - setup->min_keycode + 1;
        xcb_get_keyboard_mapping_reply_t* map =
            xcb_get_keyboard_mapping_reply(c, xcb_get_keyboard_mapping(c, setup->min_keycode, uint8_t(count)), nullptr);
        xcb_query_keymap_reply_t* keys = xcb_query_keymap_reply(c, xcb_query_keymap(c), nullptr);
        bool down = false;
        if (map && keys) {
            const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(map);
            const int per = map->keysyms_per_keycode;
            for (int k = 0; k < count && !down; ++k) {
                for (int j = 0; j < per; ++j) {
                    if (std::find(wanted.begin(), wanted.end(), syms[k * per + j]) != wanted.end()) {
                        const int code = first + k;
                        down = (keys->keys[code / 8] >> (code % 8)) & 1;
                        break;
                    }
                }
            }
        }
        free(map);
        free(keys);
        return down;
    }

private:
    // The X key symbols of a key: either Ctrl key for Control.
    static std::vector<uint32_t> KeySyms(int qtKey)
    {
        if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F12)
            return {0xFFBE + uint32_t(qtKey - Qt::Key_F1)};
        if (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9)
            return {uint32_t(qtKey)}; // the same codes as the X symbols of the digits
        if (qtKey == Qt::Key_Control)
            return {0xFFE3, 0xFFE4};
        return {};
    }
};

// The program's own windows as the screen, and the keys they saw.
class OwnWindowsScreen : public ScreenSource, public QObject {
public:
    OwnWindowsScreen() { qApp->installEventFilter(this); }
    QImage Grab() override
    {
        QScreen* s = QGuiApplication::primaryScreen();
        if (!s)
            return QImage();
        const qreal ratio = PrimaryScreenRatio();
        QImage image((QSizeF(s->geometry().size()) * ratio).toSize(), QImage::Format_RGB32);
        image.fill(Qt::black);
        QPainter p(&image);
        p.scale(ratio, ratio);
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible() && !w->isMinimized())
                p.drawPixmap(w->geometry().topLeft() - s->geometry().topLeft(), w->grab());
        return image;
    }
    QPoint CursorPos() override { return CursorInPixels(); }
    void SetCursorPos(const QPoint& pos) override { SetCursorInPixels(pos); }
    bool IsKeyDown(int qtKey) override { return keys_.count(qtKey) != 0; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Keys released while another program has the keyboard never reach us: none is down then.
        if (event->type() == QEvent::ApplicationStateChange &&
            static_cast<QApplicationStateChangeEvent*>(event)->applicationState() != Qt::ApplicationActive)
            keys_.clear();
        if ((event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) && watched->isWidgetType()) {
            const auto* k = static_cast<QKeyEvent*>(event);
            if (event->type() == QEvent::KeyPress)
                keys_.insert(k->key());
            else if (!k->isAutoRepeat())
                keys_.erase(k->key());
        }
        return false;
    }

private:
    std::set<int> keys_;
};

std::unique_ptr<ScreenSource> g_installed;
std::unique_ptr<ScreenSource> g_platform;

} // namespace

ScreenSource& CurrentScreenSource()
{
    if (g_installed)
        return *g_installed;
    if (!g_platform) {
        if (QGuiApplication::platformName() == QLatin1String("xcb"))
            g_platform = std::make_unique<X11Screen>();
        else
            g_platform = std::make_unique<OwnWindowsScreen>();
    }
    return *g_platform;
}

void InstallScreenSource(std::unique_ptr<ScreenSource> source)
{
    g_installed = std::move(source);
}
