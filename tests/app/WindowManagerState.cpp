#include "WindowManagerState.h"

#include "QuvTest.h"

#include <QGuiApplication>
#include <QProcess>
#include <QWidget>
#include <QWindow>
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

// The window-list property of the root window (of the display's first screen, the only one of
// the virtual display).
std::vector<quint32> RootWindows(const char* name)
{
    xcb_connection_t* c = Connection();
    if (!c)
        return {};
    const xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(c));
    if (!screens.rem)
        return {};
    const std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> atom(
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, uint16_t(std::strlen(name)), name), nullptr), &std::free);
    if (!atom || atom->atom == XCB_NONE)
        return {};
    const std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> value(
        xcb_get_property_reply(c, xcb_get_property(c, 0, screens.data->root, atom->atom, XCB_ATOM_WINDOW, 0, 4096), nullptr),
        &std::free);
    if (!value || value->format != 32)
        return {};
    const auto* ids = static_cast<const quint32*>(xcb_get_property_value(value.get()));
    return std::vector<quint32>(ids, ids + xcb_get_property_value_length(value.get()) / 4);
}

} // namespace

bool Framed()
{
    return QGuiApplication::platformName() == QLatin1String("xcb") && qEnvironmentVariableIsSet("QUV_WINDOW_MANAGER");
}

std::vector<quint32> ClientStacking()
{
    return RootWindows("_NET_CLIENT_LIST_STACKING");
}

quint32 ActiveWindow()
{
    const std::vector<quint32> active = RootWindows("_NET_ACTIVE_WINDOW");
    return active.empty() ? 0 : active.front();
}

quint32 XWindow(const QWidget* window)
{
    const QWindow* handle = window ? window->windowHandle() : nullptr;
    return handle ? quint32(handle->winId()) : 0;
}

int StackIndex(const QWidget* window)
{
    const quint32 id = XWindow(window);
    const std::vector<quint32> stacking = ClientStacking();
    for (size_t i = 0; i < stacking.size(); ++i)
        if (id && stacking[i] == id)
            return int(i);
    return -1;
}

bool ClickThroughServer(QWidget* widget, QPoint pos)
{
    const QPoint at = (QPointF(widget->mapToGlobal(pos)) * widget->devicePixelRatioF()).toPoint();
    QProcess xdotool;
    xdotool.start(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(at.x()),
                                              QString::number(at.y()), QStringLiteral("click"), QStringLiteral("1")});
    return xdotool.waitForFinished(quvtest::kEventLimitMs) && xdotool.exitStatus() == QProcess::NormalExit && xdotool.exitCode() == 0;
}

} // namespace wmtest
