// What the window manager of an X display makes of the program's windows, as it tells every
// client on the root window (EWMH): the order in which it stacks its clients and the window it has
// made active. And a click made through the X server, as the author's mouse makes it.
#pragma once

#include <QPoint>
#include <QStringList>
#include <QtGlobal>
#include <vector>

class QWidget;

namespace wmtest {

// Whether a window manager frames the windows of this display (scripts/virtual-display.sh
// --window-manager names it in QUV_WINDOW_MANAGER).
bool Framed();

// The clients the window manager stacks, bottom first (_NET_CLIENT_LIST_STACKING).
std::vector<quint32> ClientStacking();
// The window the window manager has made active (_NET_ACTIVE_WINDOW); 0 when none.
quint32 ActiveWindow();
// The X window of a shown top-level widget as it stands now (the toolkit may have made it anew).
quint32 XWindow(const QWidget* window);
// The place of the window in the stacking order, bottom 0; -1 when the manager does not list it.
int StackIndex(const QWidget* window);
// The same for an X window, another program's too.
int StackIndexOf(quint32 window);
// Whether the window asks the window manager to keep it above the ordinary windows
// (_NET_WM_STATE_ABOVE in its state).
bool StaysAbove(const QWidget* window);

// The desktop the window manager shows the window on (_NET_WM_DESKTOP), and the one it shows now
// (_NET_CURRENT_DESKTOP); kNoDesktop when it does not say.
inline constexpr quint32 kNoDesktop = 0xFFFFFFFEu;
quint32 Desktop(const QWidget* window);
quint32 CurrentDesktop();
// Whether the window manager has made the window an icon (WM_STATE IconicState): it is not shown.
bool Iconic(const QWidget* window);

// Runs xdotool with the arguments, which asks the X server and the window manager as the author's
// mouse, keys and desktop pager do; false when it failed.
bool Xdotool(const QStringList& arguments);
// Waits until the window manager has handled every request made before this call (it answers
// requests in order: a request for the frame extents of a window of the test's own is answered
// last); false when it did not answer.
bool SyncWithWindowManager();
// A click of the left button on `pos` of the widget, made through the X server (XTest, by
// xdotool) rather than handed to the toolkit: the window manager sees it as the author's, and gives
// the focus to a window that it opens, as it does on a desktop. False when the click failed.
bool ClickThroughServer(QWidget* widget, QPoint pos);

} // namespace wmtest
