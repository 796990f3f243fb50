#include "platform/WindowStacking.h"

#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <QGuiApplication>
#include <QObject>
#include <QWindow>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>
#include <xcb/xcb.h>

namespace wm {

namespace {

constexpr uint32_t kAllDesktops = 0xFFFFFFFFu;
constexpr uint32_t kFromPager = 2; // the source indication of a pager or another tool acting for the user

template <typename T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

template <typename T>
Reply<T> Own(T* reply)
{
    return Reply<T>(reply, &std::free);
}

xcb_connection_t* Connection()
{
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

// The atom of the name, made once (atoms last as long as the display).
xcb_atom_t Atom(xcb_connection_t* c, const char* name)
{
    static std::unordered_map<std::string, xcb_atom_t> atoms;
    if (const auto it = atoms.find(name); it != atoms.end())
        return it->second;
    const auto reply = Own(xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr));
    if (!reply || reply->atom == XCB_NONE)
        return XCB_NONE;
    return atoms[name] = reply->atom;
}

// The X window of a window that has one (a window not yet created has none, and gets none here).
xcb_window_t XWindowOf(const QWindow* window)
{
    return window && window->handle() ? xcb_window_t(window->winId()) : xcb_window_t(XCB_NONE);
}

// The root window of the window's screen.
xcb_window_t RootOf(xcb_connection_t* c, xcb_window_t window)
{
    const auto tree = Own(xcb_query_tree_reply(c, xcb_query_tree(c, window), nullptr));
    return tree ? tree->root : xcb_window_t(XCB_NONE);
}

// The 32-bit values of a property of the window; empty when it has none of the type.
std::vector<uint32_t> Values(xcb_connection_t* c, xcb_window_t window, xcb_atom_t property, xcb_atom_t type)
{
    const auto reply = Own(xcb_get_property_reply(c, xcb_get_property(c, 0, window, property, type, 0, 1u << 16), nullptr));
    if (!reply || reply->format != 32)
        return {};
    const auto* values = static_cast<const uint32_t*>(xcb_get_property_value(reply.get()));
    return std::vector<uint32_t>(values, values + xcb_get_property_value_length(reply.get()) / 4);
}

// Hands the window manager's changes to the watch's owner: the properties it sets on the root
// window for its stacking and the shown desktop, and on a client window for that window's desktop.
class Watch : public QObject, public QAbstractNativeEventFilter {
public:
    Watch(QObject* owner, xcb_connection_t* c, std::function<void()> changed)
        : QObject(owner), changed_(std::move(changed)),
          stacking_(Atom(c, "_NET_CLIENT_LIST_STACKING")), shownDesktop_(Atom(c, "_NET_CURRENT_DESKTOP")),
          desktop_(Atom(c, "_NET_WM_DESKTOP"))
    {
        // The toolkit selects the changes of the properties of its own windows and of the root
        // window; should it not select the root's, they are selected here (each client has a mask
        // of its own on a window: it is added to).
        for (xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c)); it.rem; xcb_screen_next(&it)) {
            const auto attributes = Own(xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, it.data->root), nullptr));
            if (attributes && !(attributes->your_event_mask & XCB_EVENT_MASK_PROPERTY_CHANGE)) {
                const uint32_t mask = attributes->your_event_mask | XCB_EVENT_MASK_PROPERTY_CHANGE;
                xcb_change_window_attributes(c, it.data->root, XCB_CW_EVENT_MASK, &mask);
            }
        }
        xcb_flush(c);
        qApp->installNativeEventFilter(this);
    }
    ~Watch() override
    {
        if (qApp)
            qApp->removeNativeEventFilter(this);
    }

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override
    {
        if (eventType != "xcb_generic_event_t")
            return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        if ((event->response_type & ~0x80) != XCB_PROPERTY_NOTIFY)
            return false;
        const xcb_atom_t atom = reinterpret_cast<const xcb_property_notify_event_t*>(event)->atom;
        if (atom != XCB_NONE && (atom == stacking_ || atom == shownDesktop_ || atom == desktop_) && !pending_) {
            // Told once the toolkit has handled the events at hand (its own of the same change too).
            pending_ = true;
            QMetaObject::invokeMethod(
                this,
                [this] {
                    pending_ = false;
                    changed_();
                },
                Qt::QueuedConnection);
        }
        return false;
    }

private:
    std::function<void()> changed_;
    const xcb_atom_t stacking_;
    const xcb_atom_t shownDesktop_;
    const xcb_atom_t desktop_;
    bool pending_ = false;
};

} // namespace

StackingOrder::StackingOrder(const QWindow* window)
{
    xcb_connection_t* c = Connection();
    const xcb_window_t id = XWindowOf(window);
    if (c && id)
        order_ = Values(c, RootOf(c, id), Atom(c, "_NET_CLIENT_LIST_STACKING"), XCB_ATOM_WINDOW);
}

std::optional<bool> StackingOrder::Above(const QWindow* window, const QWindow* other) const
{
    const xcb_window_t id = XWindowOf(window);
    const xcb_window_t otherId = XWindowOf(other);
    const auto at = std::find(order_.cbegin(), order_.cend(), id);
    const auto otherAt = std::find(order_.cbegin(), order_.cend(), otherId);
    if (!id || !otherId || at == order_.cend() || otherAt == order_.cend())
        return std::nullopt;
    return at > otherAt;
}

bool RestackBelow(const QWindow* window, const QWindow* sibling)
{
    xcb_connection_t* c = Connection();
    const xcb_window_t id = XWindowOf(window);
    const xcb_window_t siblingId = XWindowOf(sibling);
    if (!c || !id || !siblingId)
        return false;
    const xcb_window_t root = RootOf(c, id);
    if (!root)
        return false;
    xcb_client_message_event_t request{};
    request.response_type = XCB_CLIENT_MESSAGE;
    request.format = 32;
    request.window = id;
    request.type = Atom(c, "_NET_RESTACK_WINDOW");
    request.data.data32[0] = kFromPager;
    request.data.data32[1] = siblingId;
    request.data.data32[2] = XCB_STACK_MODE_BELOW;
    xcb_send_event(c, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&request));
    xcb_flush(c);
    return true;
}

bool OnShownDesktop(const QWindow* window)
{
    xcb_connection_t* c = Connection();
    const xcb_window_t id = XWindowOf(window);
    if (!c || !id)
        return true;
    const std::vector<uint32_t> desktop = Values(c, id, Atom(c, "_NET_WM_DESKTOP"), XCB_ATOM_CARDINAL);
    if (desktop.empty() || desktop.front() == kAllDesktops)
        return true;
    const std::vector<uint32_t> shown = Values(c, RootOf(c, id), Atom(c, "_NET_CURRENT_DESKTOP"), XCB_ATOM_CARDINAL);
    return shown.empty() || shown.front() == desktop.front();
}

void WatchWindowManager(QObject* owner, std::function<void()> changed)
{
    if (xcb_connection_t* c = owner ? Connection() : nullptr)
        new Watch(owner, c, std::move(changed));
}

} // namespace wm
