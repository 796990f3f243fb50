#include "WindowManagerState.h"

#include "QuvTest.h"

#include <QCursor>
#include <QGuiApplication>
#include <QProcess>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <xcb/xcb.h>

namespace wmtest {

namespace {

xcb_connection_t* Connection()
{
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

xcb_atom_t Atom(xcb_connection_t* c, const char* name)
{
    const std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> atom(
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, uint16_t(std::strlen(name)), name), nullptr), &std::free);
    return atom ? atom->atom : xcb_atom_t(XCB_NONE);
}

// A property of 32-bit values of the window (the root window of the display's first screen, the
// only one of the virtual display, when `window` is 0), of the type named (a window list when none).
std::vector<quint32> Property(quint32 window, const char* name, const char* type = nullptr)
{
    xcb_connection_t* c = Connection();
    if (!c)
        return {};
    if (!window) {
        const xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(c));
        if (!screens.rem)
            return {};
        window = screens.data->root;
    }
    const xcb_atom_t atom = Atom(c, name);
    const xcb_atom_t kind = type ? Atom(c, type) : xcb_atom_t(XCB_ATOM_WINDOW);
    if (atom == XCB_NONE || kind == XCB_NONE)
        return {};
    const std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> value(
        xcb_get_property_reply(c, xcb_get_property(c, 0, window, atom, kind, 0, 4096), nullptr), &std::free);
    if (!value || value->format != 32)
        return {};
    const auto* ids = static_cast<const quint32*>(xcb_get_property_value(value.get()));
    return std::vector<quint32>(ids, ids + xcb_get_property_value_length(value.get()) / 4);
}

quint32 First(const std::vector<quint32>& values, quint32 none)
{
    return values.empty() ? none : values.front();
}

} // namespace

bool Framed()
{
    return QGuiApplication::platformName() == QLatin1String("xcb") && qEnvironmentVariableIsSet("QUV_WINDOW_MANAGER");
}

std::vector<quint32> ClientStacking()
{
    return Property(0, "_NET_CLIENT_LIST_STACKING");
}

quint32 ActiveWindow()
{
    return First(Property(0, "_NET_ACTIVE_WINDOW"), 0);
}

quint32 XWindow(const QWidget* window)
{
    const QWindow* handle = window ? window->windowHandle() : nullptr;
    return handle ? quint32(handle->winId()) : 0;
}

int StackIndex(const QWidget* window)
{
    return StackIndexOf(XWindow(window));
}

int StackIndexOf(quint32 id)
{
    const std::vector<quint32> stacking = ClientStacking();
    for (size_t i = 0; i < stacking.size(); ++i)
        if (id && stacking[i] == id)
            return int(i);
    return -1;
}

quint32 Desktop(const QWidget* window)
{
    const quint32 id = XWindow(window);
    return id ? First(Property(id, "_NET_WM_DESKTOP", "CARDINAL"), kNoDesktop) : kNoDesktop;
}

quint32 CurrentDesktop()
{
    return First(Property(0, "_NET_CURRENT_DESKTOP", "CARDINAL"), kNoDesktop);
}

bool Iconic(const QWidget* window)
{
    constexpr quint32 kIconicState = 3;
    const quint32 id = XWindow(window);
    return id && First(Property(id, "WM_STATE", "WM_STATE"), 0) == kIconicState;
}

bool StaysAbove(const QWidget* window)
{
    const quint32 id = XWindow(window);
    xcb_connection_t* c = Connection();
    if (!id || !c)
        return false;
    const std::vector<quint32> state = Property(id, "_NET_WM_STATE", "ATOM");
    return std::find(state.cbegin(), state.cend(), Atom(c, "_NET_WM_STATE_ABOVE")) != state.cend();
}

bool SyncWithWindowManager()
{
    xcb_connection_t* c = Connection();
    if (!c)
        return false;
    const xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(c));
    if (!screens.rem)
        return false;
    const xcb_window_t root = screens.data->root;
    const xcb_window_t probe = xcb_generate_id(c);
    xcb_create_window(c, XCB_COPY_FROM_PARENT, probe, root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0,
                      nullptr);
    xcb_client_message_event_t request{};
    request.response_type = XCB_CLIENT_MESSAGE;
    request.format = 32;
    request.window = probe;
    request.type = Atom(c, "_NET_REQUEST_FRAME_EXTENTS");
    xcb_send_event(c, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&request));
    xcb_flush(c);
    const bool answered =
        quvtest::WaitUntil([probe] { return !Property(probe, "_NET_FRAME_EXTENTS", "CARDINAL").empty(); }, quvtest::kEventLimitMs);
    xcb_destroy_window(c, probe);
    xcb_flush(c);
    return answered;
}

bool Xdotool(const QStringList& arguments)
{
    QProcess xdotool;
    xdotool.start(QStringLiteral("xdotool"), arguments);
    return xdotool.waitForFinished(quvtest::kEventLimitMs) && xdotool.exitStatus() == QProcess::NormalExit && xdotool.exitCode() == 0;
}

bool ClickThroughServer(QWidget* widget, QPoint pos)
{
    const QPoint at = (QPointF(widget->mapToGlobal(pos)) * widget->devicePixelRatioF()).toPoint();
    // A move with --sync waits for the pointer to move: to where it already is, it would wait for
    // xdotool's own limit.
    if (QCursor::pos() == at)
        return Xdotool({QStringLiteral("click"), QStringLiteral("1")});
    return Xdotool({QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(at.x()), QString::number(at.y()),
                    QStringLiteral("click"), QStringLiteral("1")});
}

} // namespace wmtest
