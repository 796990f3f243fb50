#include "imagetools/ScreenSource.h"

#include <QApplication>
#include <QCursor>
#include <QKeyEvent>
#include <QPainter>
#include <QScreen>
#include <QWidget>
#include <algorithm>
#include <deque>
#include <string>
#include <unordered_map>
#include <utility>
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

constexpr int kMaxNameCharacters = 1024;

// Replies of the toolkit's X connection, freed with the reply. An error comes back in the reply
// call and is dropped there: none of these requests reaches an error handler.
template <typename Reply>
struct XReply {
    Reply* reply = nullptr;
    explicit XReply(Reply* r) : reply(r) {}
    XReply(const XReply&) = delete;
    XReply& operator=(const XReply&) = delete;
    ~XReply() { free(reply); }
    Reply* operator->() const { return reply; }
    explicit operator bool() const { return reply != nullptr; }
};

template <typename Reply, typename Cookie>
Reply* Ask(xcb_connection_t* c, Reply* (*answer)(xcb_connection_t*, Cookie, xcb_generic_error_t**), Cookie cookie)
{
    xcb_generic_error_t* error = nullptr;
    Reply* reply = answer(c, cookie, &error);
    free(error);
    return reply;
}

xcb_connection_t* X11Connection()
{
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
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
        xcb_connection_t* c = X11Connection();
        const std::vector<uint32_t> wanted = KeySyms(qtKey);
        if (!c || wanted.empty())
            return false;
        const xcb_setup_t* setup = xcb_get_setup(c);
        const int first = setup->min_keycode, count = setup->max_keycode - setup->min_keycode + 1;
        const XReply map(Ask(c, xcb_get_keyboard_mapping_reply, xcb_get_keyboard_mapping(c, setup->min_keycode, uint8_t(count))));
        const XReply keys(Ask(c, xcb_query_keymap_reply, xcb_query_keymap(c)));
        if (!map || !keys)
            return false;
        const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(map.reply);
        const int per = map->keysyms_per_keycode;
        bool down = false;
        for (int k = 0; k < count && !down; ++k) {
            for (int j = 0; j < per; ++j) {
                if (std::find(wanted.begin(), wanted.end(), syms[k * per + j]) != wanted.end()) {
                    const int code = first + k;
                    down = (keys->keys[code / 8] >> (code % 8)) & 1;
                    break;
                }
            }
        }
        return down;
    }

    bool HasForeignWindows() override { return X11Connection() != nullptr; }

    std::optional<ForeignWindow> WindowUnderCursor() override
    {
        xcb_connection_t* c = X11Connection();
        const xcb_window_t root = Root(c);
        if (!root)
            return std::nullopt;
        const XReply pointer(Ask(c, xcb_query_pointer_reply, xcb_query_pointer(c, root)));
        if (!pointer)
            return std::nullopt;
        return DescribeWindow(pointer->child == XCB_NONE ? root : ClientWindow(c, pointer->child));
    }

    std::optional<ForeignWindow> DescribeWindow(quint32 id) override
    {
        xcb_connection_t* c = X11Connection();
        const xcb_window_t root = Root(c);
        if (!root || id == XCB_NONE)
            return std::nullopt;
        // Attributes first: they answer only for windows (geometry answers for pixmaps as well).
        const XReply attributes(Ask(c, xcb_get_window_attributes_reply, xcb_get_window_attributes(c, id)));
        const XReply geometry(Ask(c, xcb_get_geometry_reply, xcb_get_geometry(c, id)));
        const XReply origin(Ask(c, xcb_translate_coordinates_reply, xcb_translate_coordinates(c, id, root, 0, 0)));
        if (!attributes || !geometry || !origin)
            return std::nullopt;
        ForeignWindow w;
        w.id = id;
        w.client = QRect(origin->dst_x, origin->dst_y, geometry->width, geometry->height);
        const xcb_atom_t utf8 = Atom(c, "UTF8_STRING");
        QString title = Text(Property(c, id, Atom(c, "_NET_WM_NAME")), utf8);
        if (title.isEmpty())
            title = Text(Property(c, id, XCB_ATOM_WM_NAME), utf8);
        w.title = title.left(kMaxNameCharacters);
        // WM_CLASS holds the instance name and then the class name, each ended by a zero byte.
        const QList<QByteArray> names = Property(c, id, XCB_ATOM_WM_CLASS).bytes.split('\0');
        if (names.size() >= 2)
            w.className = QString::fromLatin1(names[1]).left(kMaxNameCharacters);
        return w;
    }

    bool IsOnDisplay(const QWidget* window) override
    {
        xcb_connection_t* c = X11Connection();
        if (!c || !window || !window->internalWinId())
            return ScreenSource::IsOnDisplay(window);
        // The window and, under a window manager, the frame around it (the ancestor that is a
        // child of the root) must both be mapped.
        xcb_window_t w = xcb_window_t(window->internalWinId());
        for (int depth = 0; depth < 64; ++depth) {
            const XReply attributes(Ask(c, xcb_get_window_attributes_reply, xcb_get_window_attributes(c, w)));
            if (!attributes || attributes->map_state == XCB_MAP_STATE_UNMAPPED)
                return false;
            const XReply tree(Ask(c, xcb_query_tree_reply, xcb_query_tree(c, w)));
            if (!tree || tree->parent == XCB_NONE || tree->parent == tree->root)
                return bool(tree);
            w = tree->parent;
        }
        return true;
    }

private:
    struct PropertyValue {
        xcb_atom_t type = XCB_NONE;
        QByteArray bytes;
    };

    // The X key symbols of a key: function keys, digits, letters (their upper-case symbol, on the
    // shifted level of every letter key), and either Ctrl or Alt key.
    static std::vector<uint32_t> KeySyms(int qtKey)
    {
        if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F12)
            return {0xFFBE + uint32_t(qtKey - Qt::Key_F1)};
        if (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9)
            return {uint32_t(qtKey)}; // the same codes as the X symbols of the digits
        if (qtKey == Qt::Key_Control)
            return {0xFFE3, 0xFFE4};
        if (qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z)
            return {uint32_t(qtKey)};
        if (qtKey == Qt::Key_Alt)
            return {0xFFE9, 0xFFEA}; // Alt_L, Alt_R
        return {};
    }

    // The root window of the display's screen (the screen number of DISPLAY, 0 without one).
    static xcb_window_t Root(xcb_connection_t* c)
    {
        if (!c)
            return XCB_NONE;
        const QByteArray display = qgetenv("DISPLAY");
        const int dot = display.lastIndexOf('.'), colon = display.lastIndexOf(':');
        int screen = dot > colon && colon >= 0 ? display.mid(dot + 1).toInt() : 0;
        xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
        xcb_window_t root = it.rem ? it.data->root : XCB_NONE;
        for (; it.rem && screen >= 0; --screen, xcb_screen_next(&it))
            root = it.data->root;
        return root;
    }

    // An existing atom (none when no client has made it yet: then no window has the property).
    xcb_atom_t Atom(xcb_connection_t* c, const std::string& name)
    {
        if (const auto it = atoms_.find(name); it != atoms_.end())
            return it->second;
        const XReply reply(Ask(c, xcb_intern_atom_reply, xcb_intern_atom(c, 1, uint16_t(name.size()), name.data())));
        if (!reply || reply->atom == XCB_NONE)
            return XCB_NONE;
        atoms_[name] = reply->atom;
        return reply->atom;
    }

    // The first 4 KiB of a property; an empty value when the window lacks it.
    static PropertyValue Property(xcb_connection_t* c, xcb_window_t w, xcb_atom_t property)
    {
        if (property == XCB_NONE)
            return {};
        const XReply reply(Ask(c, xcb_get_property_reply, xcb_get_property(c, 0, w, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 1024)));
        if (!reply || reply->type == XCB_NONE)
            return {};
        return {reply->type, QByteArray(static_cast<const char*>(xcb_get_property_value(reply.reply)),
                                        xcb_get_property_value_length(reply.reply))};
    }

    static QString Text(const PropertyValue& p, xcb_atom_t utf8)
    {
        QByteArray bytes = p.bytes;
        while (bytes.endsWith('\0'))
            bytes.chop(1);
        if (p.type == XCB_ATOM_STRING)
            return QString::fromLatin1(bytes);
        if (p.type != XCB_NONE && p.type == utf8)
            return QString::fromUtf8(bytes);
        return QString::fromLocal8Bit(bytes);
    }

    // The client window of a top-level window: the window itself or the first window below it
    // (breadth first) that the window manager marked with WM_STATE; the top-level window when
    // none is marked (no window manager).
    xcb_window_t ClientWindow(xcb_connection_t* c, xcb_window_t top)
    {
        const xcb_atom_t wmState = Atom(c, "WM_STATE");
        if (wmState == XCB_NONE)
            return top;
        std::deque<xcb_window_t> queue{top};
        for (int visited = 0; !queue.empty() && visited < 4096; ++visited) {
            const xcb_window_t w = queue.front();
            queue.pop_front();
            const XReply state(Ask(c, xcb_get_property_reply, xcb_get_property(c, 0, w, wmState, XCB_GET_PROPERTY_TYPE_ANY, 0, 0)));
            if (state && state->type != XCB_NONE)
                return w;
            const XReply tree(Ask(c, xcb_query_tree_reply, xcb_query_tree(c, w)));
            if (!tree)
                continue;
            const xcb_window_t* children = xcb_query_tree_children(tree.reply);
            queue.insert(queue.end(), children, children + xcb_query_tree_children_length(tree.reply));
        }
        return top;
    }

    std::unordered_map<std::string, xcb_atom_t> atoms_;
};

// The program's own windows as the screen, and the keys they saw.
class OwnWindowsScreen : public ScreenSource, public QObject {
public:
    // Which keys are down and which window came to the front last are only seen as the events
    // reach any of the program's windows, so the filter is the application's. It only watches:
    // every event, keys included, goes on untouched.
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
        std::vector<QWidget*> shown;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible() && !w->isMinimized())
                shown.push_back(w);
        // Back to front, as a window system stacks them (the toolkit lists its windows in no order).
        std::stable_sort(shown.begin(), shown.end(), [this](QWidget* a, QWidget* b) { return StackKey(a) < StackKey(b); });
        for (QWidget* w : shown)
            p.drawPixmap(w->geometry().topLeft() - s->geometry().topLeft(), w->grab());
        return image;
    }
    QPoint CursorPos() override { return CursorInPixels(); }
    void SetCursorPos(const QPoint& pos) override { SetCursorInPixels(pos); }
    bool IsKeyDown(int qtKey) override { return keys_.count(qtKey) != 0; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // A window comes to the front of its layer when it is shown or activated.
        if ((event->type() == QEvent::Show || event->type() == QEvent::WindowActivate) && watched->isWidgetType()
            && static_cast<QWidget*>(watched)->isWindow())
            fronted_[watched] = ++frontings_;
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
    // Layer (normal, stays on top, pop-ups and tips), then the last time it came to the front.
    std::pair<int, quint64> StackKey(QWidget* w) const
    {
        const Qt::WindowType type = w->windowType();
        const int layer = type == Qt::Popup || type == Qt::ToolTip || type == Qt::SplashScreen ? 2
                          : w->windowFlags().testFlag(Qt::WindowStaysOnTopHint)              ? 1
                                                                                               : 0;
        const auto it = fronted_.find(w);
        return {layer, it == fronted_.end() ? 0 : it->second};
    }

    std::set<int> keys_;
    // Windows gone keep their entry; one made later at the same address gets a new one when shown.
    std::unordered_map<const QObject*, quint64> fronted_;
    quint64 frontings_ = 0;
};

std::unique_ptr<ScreenSource> g_installed;
std::unique_ptr<ScreenSource> g_platform;

} // namespace

bool ScreenSource::IsOnDisplay(const QWidget* window)
{
    return window && window->isVisible();
}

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
