// The window manager's stacking of the program's windows and its desktops, as an X11 window
// manager tells its clients (EWMH), and the request that stacks one window above another. A raise
// of a window is a request the window manager may turn down (it keeps programs from pushing windows
// in front of the one the user works in, and under load it sometimes judges a program's raise so);
// a restack against a sibling, sent as a pager or a tool sends it, it follows. Where the program
// does not run on X11 (the offscreen platform, Wayland), no window manager is asked or watched: the
// answers say that nothing is known and requests do nothing.
// Every call is made on the interface thread.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

class QObject;
class QWindow;

namespace wm {

// The window manager's stacking of the windows of a screen (_NET_CLIENT_LIST_STACKING) as it is
// when read: read once, for every comparison of one look.
class StackingOrder {
public:
    // Of the screen of `window`; empty when the window has no X window or the manager tells none.
    explicit StackingOrder(const QWindow* window);
    // Whether `window` stands above `other`; nothing when the order does not list both.
    std::optional<bool> Above(const QWindow* window, const QWindow* other) const;

private:
    std::vector<uint32_t> order_; // bottom first
};

// Asks the window manager to stack `window` directly below `sibling` (_NET_RESTACK_WINDOW, from a
// pager). A window manager that keeps windows in layers (those that stay on top above the others)
// moves it within its own layer only, and one that places it at the bottom of that layer rather
// than next to the sibling still puts it below the sibling where both share the layer. False when
// there is no window manager to ask or a window has no X window yet.
bool RestackBelow(const QWindow* window, const QWindow* sibling);

// Whether the window is on the desktop that the window manager shows, or on all of them
// (_NET_WM_DESKTOP against _NET_CURRENT_DESKTOP); true when the manager does not say.
bool OnShownDesktop(const QWindow* window);

// Calls `changed` on the interface thread, for as long as `owner` lives, after the window manager
// restacked its windows, showed another desktop or moved a window of the program to another
// desktop (a burst of such changes calls it once).
void WatchWindowManager(QObject* owner, std::function<void()> changed);

} // namespace wm
