// Top-level windows that fit the screen: room for the window manager's frame around a window,
// the largest client size whose frame fits the available area of a screen, and the width a
// window needs for its title to show whole in its title bar.
#pragma once

#include <QSize>

class QScreen;
class QTreeView;
class QWidget;

// What a window manager adds around a client area: borders on both sides, and a title bar and
// borders above and below. Kept generous, so that a frame of another theme fits as well.
constexpr QSize kWindowFrameRoom(16, 48);

// The largest client size of a top-level window on `screen` (the primary screen when null) whose
// frame still fits the screen's available area (without panels and docks).
QSize ClientRoom(const QScreen* screen = nullptr);

// Makes a window that is not shown yet fit the available area of the screen it will open on:
// its size at most ClientRoom (and its minimum too), its position centred there. A window that
// scrolls or shrinks its contents can be made smaller than its layout asks for.
void FitWindowToScreen(QWidget* window);

// Widens the columns of a list that are too narrow for their header or a row's text to show it
// whole; columns wide enough keep their width.
void WidenColumnsToContents(QTreeView* list);

// The client width a window needs for the title bar to show its whole title beside the window
// manager's icon and buttons.
int TitleBarWidth(const QString& title);
